// ZFGRAY, the gray converter: any one-sample image (1, 4 or 8 bits, white
// or black as zero, or a palette) or an RGB image to gray of the bits its
// argument names, 8 (the default), 4 or 1, with 0 = black (photometric 1).
// Colour becomes its luminance (Luma); 8 bits become 4 rounded (ToFour);
// to one bit the dither of tag 0x5E0 applies: "Threshold" (the default)
// or "Error diffusion".

#include <array>

#include "kit/pixels.h"
#include "kit/zelfilter.h"

// Turns rows into gray one at a time. The argument fixes the output depth, and Forms offers only
// conversions to that depth. Describe tries a PixelReader on the input and refuses what it cannot
// read; Start sets up another, reads the dither setting from the zone's record and hands both to
// GrayRows. MapRow there takes one of three paths by output depth.
ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFGRAY Version 1.0");
ZEL_TEXT(129, "+Gray Converter");
ZEL_TEXT(150, "+Gray Converter");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

constexpr uint16_t kTagDither = 0x5E0;
const char *const kThreshold = "Threshold";
const char *const kErrorDiffusion = "Error diffusion";

class GrayRows final : public RowMap {
public:
    GrayRows(const Format &in, const Format &out, const PixelReader &reader, Dither dither)
        : RowMap(in.RowBytes(), out.RowBytes(), in.Length()),
          reader_(reader),
          bits_(out.Bits()),
          gray_(new uint8_t[reader.width()]),
          bilevel_(dither, reader.width()) {
        // Rounding is worked out once for all 256 gray values, so MapRow needs only a lookup per
        // pixel.
        for (unsigned v = 0; v < 256; ++v) four_[v] = ToFour(v);
    }

private:
    void MapRow(const uint8_t *in, uint8_t *out) override {
        // Eight-bit gray is written straight into the output row; the other depths go through an
        // intermediate row of one byte per pixel.
        if (bits_ == 8) {
            reader_.Gray(in, out);
            return;
        }
        const uint32_t w = reader_.width();
        // Read the row through the returned pointer, not through gray_, which is only the buffer
        // offered for it.
        const uint8_t *gray = reader_.GrayRow(in, gray_.get());
        if (bits_ == 1) {
            bilevel_.Row(gray, out);
            return;
        }
        uint32_t x = 0;
        // Two pixels share a byte, the left one in the high half. With w = 5 the loop packs pixels
        // 0-1 and 2-3, and pixel 4 goes below into a high half whose low half is zero.
        for (; x + 1 < w; x += 2) *out++ = static_cast<uint8_t>(four_[gray[x]] << 4 | four_[gray[x + 1]]);
        if (x < w) *out = static_cast<uint8_t>(four_[gray[x]] << 4);
    }

    PixelReader reader_;
    uint32_t bits_;
    std::unique_ptr<uint8_t[]> gray_;
    // Lives as long as the zone's conversion, because error diffusion carries state from one row
    // to the next.
    Bilevel bilevel_;
    std::array<uint8_t, 256> four_;
};

class GrayConverter final : public Filter {
public:
    // Only the exact texts pass: "08" is refused and leaves bits_ as it was, while an empty
    // argument sets it back to 8.
    int32_t SetArgument(std::string_view argument) override {
        if (argument.empty()) {
            bits_ = 8;
            return 0;
        }
        if (argument == "8" || argument == "4" || argument == "1") {
            bits_ = argument[0] - '0';
            return 0;
        }
        return ZEL_FILTER_ERR_ARGUMENT;
    }

    // Each entry is a tag, the value wanted of the input and the value the output gets. Every form
    // ends in photometric (262) 1 and one sample (277), with bits (258) equal to bits_.
    std::vector<Form> Forms() const override {
        constexpr int32_t A = kAny;
        switch (bits_) {
        case 8:
            return {
                {{{259, 1, 1}, {262, 2, 1}, {-999, 0, 0}, {258, 8, 8}, {277, 3, 1}, {284, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, 3, 1}, {258, 8, 8}, {277, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, A, 1}, {258, 4, 8}, {277, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, 1, 1}, {258, 1, 8}, {277, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, 0, 1}, {258, 1, 8}, {277, 1, 1}, {1688, A, 1}}},
            };
        case 4:
            return {
                {{{259, 1, 1}, {262, 1, 1}, {258, 1, 4}, {277, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, 0, 1}, {258, 1, 4}, {277, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, 2, 1}, {-999, 0, 0}, {258, 8, 4}, {277, 3, 1}, {284, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, 50000, 1}, {258, 1, 4}, {277, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, A, 1}, {258, 8, 4}, {277, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, 3, 1}, {258, 4, 4}, {277, 1, 1}, {1688, A, 1}}},
            };
        // Only 1 gets here, as SetArgument lets no other depth through.
        default:
            return {
                {{{259, 1, 1}, {262, 2, 1}, {258, 8, 1}, {277, 3, 1}, {284, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, A, 1}, {258, 8, 1}, {277, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, A, 1}, {258, 4, 1}, {277, 1, 1}, {1688, A, 1}}},
            };
        }
    }

    int32_t Describe(const Format &in, const Form &, Format &out) override {
        PixelReader reader;
        if (!reader.Init(in)) return ZEL_FILTER_ERR_FORMAT;
        // Gray output has no palette, so a palette image's colour map must not be passed on.
        out.colorMap.clear();
        return 0;
    }

    StartResult Start(const Zone &zone) override {
        PixelReader reader;
        if (!reader.Init(zone.in)) return nullptr;
        // Any text but the exact "Error diffusion" selects the threshold.
        const Dither dither = ReadText(zone.record, kTagDither, kThreshold) == kErrorDiffusion
                                  ? Dither::ErrorDiffusion
                                  : Dither::Threshold;
        return std::make_unique<GrayRows>(zone.in, zone.out, reader, dither);
    }

    int32_t CreateSettings(ZelDrvD *driver) override {
        // Offers the same constants that Start compares with, so the choice and its test stay in
        // step.
        return CreateTextSetting(driver, kTagDither, kFirstSettingChoice, 0, {kThreshold, kErrorDiffusion},
                                 kThreshold);
    }
    std::vector<uint16_t> SettingTags() const override { return {kTagDither}; }

private:
    int bits_ = 8;
};

}  // namespace

ZEL_FILTER_MAIN(GrayConverter)
