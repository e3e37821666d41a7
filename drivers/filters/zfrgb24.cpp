// ZFRGB24, the 24-bit colour expander: images to interleaved 8-bit RGB.
// - One sample of 8 or 4 bits, gray (either photometric) or a palette:
//   each pixel its gray or its colour map's colour (the map's 16-bit
//   values' high bytes).
// - Line-planar RGB rows (planar configuration 5000) interleaved.
// - Planar RGB (configuration 2: the whole red plane, then the green,
//   then the blue): the red and green planes wait in a RowStore until the
//   blue rows come, so the length must be known.

#include <memory>

#include "kit/pixels.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFRGB24 Version 1.0");
ZEL_TEXT(129, "+24-Bit Colour Expander");
ZEL_TEXT(150, "+24-Bit Colour Expander");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

enum Case { kFromOneSample = 1, kFromLines = 2, kFromPlanes = 3 };

class IndexRows final : public RowMap {
public:
    IndexRows(const Format &in, const Format &out, const PixelReader &reader)
        : RowMap(in.RowBytes(), out.RowBytes(), in.Length()), reader_(reader) {}

private:
    void MapRow(const uint8_t *in, uint8_t *out) override { reader_.Rgb(in, out); }
    PixelReader reader_;
};

void Interleave(const uint8_t *red, const uint8_t *green, const uint8_t *blue, uint32_t width, uint8_t *out) {
    for (uint32_t x = 0; x < width; ++x, out += 3) {
        out[0] = red[x];
        out[1] = green[x];
        out[2] = blue[x];
    }
}

class LineRows final : public RowMap {
public:
    explicit LineRows(const Format &in) : RowMap(in.RowBytes(), in.RowBytes(), in.Length()), width_(in.Width()) {}

private:
    void MapRow(const uint8_t *in, uint8_t *out) override {
        Interleave(in, in + width_, in + 2 * size_t{width_}, width_, out);
    }
    uint32_t width_;
};

// The three planes come as 3 x length rows of one sample each.
class PlaneRows final : public RowConversion {
public:
    explicit PlaneRows(const Format &in)
        : RowConversion(in.Width(), 3 * in.Length()),
          width_(in.Width()),
          length_(in.Length()),
          store_(in.Width()),
          red_(new uint8_t[in.Width()]),
          green_(new uint8_t[in.Width()]) {}

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &out) override {
        for (size_t k = 0; k < count && !out.failed(); ++k) {
            const uint8_t *row = rows + k * size_t{width_};
            const uint64_t index = rowsSeen() + k;
            if (index < 2 * uint64_t{length_}) {
                if (int32_t r = store_.Append(row, 1)) return r;
                continue;
            }
            const uint64_t y = index - 2 * uint64_t{length_};
            const uint8_t *red = store_.Row(y, red_.get());
            const uint8_t *green = store_.Row(length_ + y, green_.get());
            if (!red || !green) return ZEL_FILTER_ERR_TEMPFILE;
            const size_t n = size_t{width_} * 3;
            uint8_t *target = out.Reserve(n);
            Interleave(red, green, row, width_, target);
            out.Commit(n);
        }
        return out.status();
    }
    uint32_t width_, length_;
    RowStore store_;
    std::unique_ptr<uint8_t[]> red_, green_;
};

class Expander final : public Filter {
public:
    std::vector<Form> Forms() const override {
        constexpr int32_t A = kAny;
        return {
            {{{259, 1, 1}, {262, A, 2}, {-999, A, 1}, {258, 8, 8}, {277, 1, 3}, {1688, A, 1}}, kFromOneSample},
            {{{259, 1, 1}, {262, A, 2}, {258, 4, 8}, {277, 1, 3}, {1688, A, 1}}, kFromOneSample},
            {{{259, 1, 1}, {262, 2, 2}, {258, 8, 8}, {277, 3, 3}, {284, 5000, 1}, {1688, 1, 1}}, kFromLines},
            {{{259, 1, 1}, {262, 2, 2}, {258, 8, 8}, {277, 3, 3}, {284, 2, 1}, {1688, 1, 1}}, kFromPlanes},
        };
    }

    int32_t Describe(const Format &in, const Form &form, Format &out) override {
        out.colorMap.clear();
        if (form.id == kFromOneSample) {
            PixelReader reader;
            return reader.Init(in) ? 0 : ZEL_FILTER_ERR_FORMAT;
        }
        if (in.Width() == 0 || out.RowBytes() == 0) return ZEL_FILTER_ERR_FORMAT;
        if (form.id == kFromPlanes && (in.Length() == 0 || in.Length() > 0x55555555u)) return ZEL_FILTER_ERR_FORMAT;
        return 0;
    }

    StartResult Start(const Zone &zone) override {
        switch (zone.form.id) {
        case kFromOneSample: {
            PixelReader reader;
            if (!reader.Init(zone.in)) return nullptr;
            return std::make_unique<IndexRows>(zone.in, zone.out, reader);
        }
        case kFromLines:
            return std::make_unique<LineRows>(zone.in);
        default:
            return std::make_unique<PlaneRows>(zone.in);
        }
    }
};

}  // namespace

ZEL_FILTER_MAIN(Expander)
