// ZFPAL, the palette converter: gray, palette or RGB images to a palette
// image (photometric 3 with its colour map, tag 320) of the bits its
// argument names, 8 (the default) or 4.
// - Gray (photometric 0 or 1) becomes the gray ramp: with 8 bits index v
//   is gray v (0 = black), with 4 bits index ToFour(gray) is gray index x
//   17.
// - A 4-bit palette taken to 8 bits keeps its indices and colours.
// - RGB, and an 8-bit palette taken to 4 bits, take the nearest colour of
//   a fixed palette (the least sum of squared differences, the lowest
//   index on a tie): with 8 bits the 6 x 6 x 6 cube of levels 0, 51 ...
//   255 (index 36 r + 6 g + b) and, from index 216, the 40 grays k x 255
//   / 45 (rounded, k = 1 ... 44 but the multiples of 9, which the cube
//   has); with 4 bits the 16 colours of the VGA palette.

#include <array>
#include <cstring>

#include "kit/pixels.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPAL Version 1.0");
ZEL_TEXT(129, "+Palette Converter");
ZEL_TEXT(150, "+Palette Converter");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

enum class Mode { Ramp, Keep, Nearest };

std::vector<uint16_t> ColourMap(Mode mode, uint32_t bits, const Format &in) {
    const size_t count = size_t{1} << bits;
    std::vector<uint16_t> map(3 * count, 0);
    auto put = [&](size_t i, uint32_t r, uint32_t g, uint32_t b) {
        map[i] = static_cast<uint16_t>(r * 257);
        map[count + i] = static_cast<uint16_t>(g * 257);
        map[2 * count + i] = static_cast<uint16_t>(b * 257);
    };
    switch (mode) {
    case Mode::Ramp:
        for (size_t i = 0; i < count; ++i) put(i, static_cast<uint32_t>(i * 255 / (count - 1)), 0, 0);
        for (size_t i = 0; i < count; ++i) map[count + i] = map[2 * count + i] = map[i];
        break;
    case Mode::Keep: {
        const size_t inCount = in.colorMap.size() / 3;
        for (size_t i = 0; i < inCount; ++i) {
            map[i] = in.colorMap[i];
            map[count + i] = in.colorMap[inCount + i];
            map[2 * count + i] = in.colorMap[2 * inCount + i];
        }
        break;
    }
    case Mode::Nearest:
        if (bits == 4) {
            for (size_t i = 0; i < 16; ++i) put(i, kVgaPalette[i].r, kVgaPalette[i].g, kVgaPalette[i].b);
        } else {
            for (size_t i = 0; i < 216; ++i) put(i, i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51);
            for (size_t i = 0; i < kPaletteGrays.size(); ++i) put(216 + i, kPaletteGrays[i], kPaletteGrays[i], kPaletteGrays[i]);
        }
        break;
    }
    return map;
}

Mode ModeOf(const Format &in, uint32_t outBits) {
    const int32_t photometric = in.Photometric();
    if (in.Samples() == 3) return Mode::Nearest;
    if (photometric == kPhotometricPalette) return in.Bits() <= outBits ? Mode::Keep : Mode::Nearest;
    return Mode::Ramp;
}

class PaletteRows final : public RowMap {
public:
    PaletteRows(const Format &in, const Format &out, const PixelReader &reader)
        : RowMap(in.RowBytes(), out.RowBytes(), in.Length()),
          reader_(reader),
          mode_(ModeOf(in, out.Bits())),
          inBits_(in.Bits()),
          outBits_(out.Bits()),
          pixels_(new uint8_t[size_t{reader.width()} * 3]) {
        if (reader.indexed()) {
            // One output index per input index.
            const uint32_t count = 1u << inBits_;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t *c = &reader.indexRgb()[3 * i];
                switch (mode_) {
                case Mode::Ramp: index_[i] = outBits_ == 8 ? reader.indexGray()[i] : ToFour(reader.indexGray()[i]); break;
                case Mode::Keep: index_[i] = static_cast<uint8_t>(i); break;
                case Mode::Nearest: index_[i] = outBits_ == 8 ? NearestCube(c[0], c[1], c[2]) : NearestVga(c[0], c[1], c[2]); break;
                }
            }
        }
    }

private:
    void MapRow(const uint8_t *in, uint8_t *out) override {
        const uint32_t w = reader_.width();
        uint8_t *indices = outBits_ == 8 ? out : pixels_.get();
        if (reader_.indexed()) {
            for (uint32_t x = 0; x < w; ++x) indices[x] = index_[SampleAt(in, x, inBits_)];
        } else {
            uint8_t *rgb = pixels_.get();
            reader_.Rgb(in, rgb);
            for (uint32_t x = 0; x < w; ++x, rgb += 3)
                indices[x] = outBits_ == 8 ? NearestCube(rgb[0], rgb[1], rgb[2]) : NearestVga(rgb[0], rgb[1], rgb[2]);
        }
        if (outBits_ == 4) {
            uint32_t x = 0;
            for (; x + 1 < w; x += 2) *out++ = static_cast<uint8_t>(indices[x] << 4 | indices[x + 1]);
            if (x < w) *out = static_cast<uint8_t>(indices[x] << 4);
        }
    }

    PixelReader reader_;
    Mode mode_;
    uint32_t inBits_, outBits_;
    std::unique_ptr<uint8_t[]> pixels_;  // RGB of a row, or its 4-bit indices before packing
    std::array<uint8_t, 256> index_{};
};

class PaletteConverter final : public Filter {
public:
    int32_t SetArgument(std::string_view argument) override {
        if (argument.empty() || argument == "8") bits_ = 8;
        else if (argument == "4") bits_ = 4;
        else return ZEL_FILTER_ERR_ARGUMENT;
        return 0;
    }

    std::vector<Form> Forms() const override {
        constexpr int32_t A = kAny;
        if (bits_ == 8)
            return {
                {{{259, 1, 1}, {262, 1, 3}, {258, 8, 8}, {277, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, 0, 3}, {258, 8, 8}, {277, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, A, 3}, {258, 4, 8}, {277, 1, 1}, {1688, A, 1}}},
                {{{259, 1, 1}, {262, 2, 3}, {258, 8, 8}, {277, 3, 1}, {284, 1, 1}, {1688, A, 1}}},
            };
        return {
            {{{259, 1, 1}, {262, A, 3}, {258, 8, 4}, {277, 1, 1}, {1688, A, 1}}},
            {{{259, 1, 1}, {262, 1, 3}, {258, 4, 4}, {277, 1, 1}, {1688, A, 1}}},
            {{{259, 1, 1}, {262, 0, 3}, {258, 4, 4}, {277, 1, 1}, {1688, A, 1}}},
            {{{259, 1, 1}, {262, 2, 3}, {258, 8, 4}, {277, 3, 1}, {284, 1, 1}, {1688, A, 1}}},
        };
    }

    int32_t Describe(const Format &in, const Form &, Format &out) override {
        PixelReader reader;
        if (!reader.Init(in)) return ZEL_FILTER_ERR_FORMAT;
        out.colorMap = ColourMap(ModeOf(in, out.Bits()), out.Bits(), in);
        return 0;
    }

    StartResult Start(const Zone &zone) override {
        PixelReader reader;
        if (!reader.Init(zone.in)) return nullptr;
        return std::make_unique<PaletteRows>(zone.in, zone.out, reader);
    }

private:
    uint32_t bits_ = 8;
};

}  // namespace

ZEL_FILTER_MAIN(PaletteConverter)
