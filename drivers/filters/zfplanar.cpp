// ZFPLANAR, the line-planar arranger: interleaved 8-bit RGB rows to
// line-planar ones (planar configuration 5000): each row becomes its red
// samples, then its green, then its blue.

#include "kit/zelfilter.h"

// Arranger matches the form and turns away formats without a row size, then gives each zone a
// PlanarRows, which rearranges one row at a time. Input and output rows have the same size, since
// samples only move, and nothing is carried from row to row.
ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPLANAR Version 1.0");
ZEL_TEXT(129, "+Line-Planar Arranger");
ZEL_TEXT(150, "+Line-Planar Arranger");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class PlanarRows final : public RowMap {
public:
    explicit PlanarRows(const Format &in) : RowMap(in.RowBytes(), in.RowBytes(), in.Length()), width_(in.Width()) {}

private:
    void MapRow(const uint8_t *in, uint8_t *out) override {
        // The planes lie end to end, width_ bytes each: at width 4, red fills bytes 0 to 3, green
        // 4 to 7 and blue 8 to 11. The size_t keeps the doubled width from wrapping in 32 bits.
        uint8_t *red = out, *green = out + width_, *blue = out + 2 * size_t{width_};
        for (uint32_t x = 0; x < width_; ++x, in += 3) {
            red[x] = in[0];
            green[x] = in[1];
            blue[x] = in[2];
        }
    }
    uint32_t width_;
};

class Arranger final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{kCompression, 1, 1},
                  {kPhotometric, 2, 2},
                  {kBitsPerSample, 8, 8},
                  {kSamplesPerPixel, 3, 3},
                  {kPlanar, 1, kPlanarLines},
                  {kPrepared, kAny, 1}}}};
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<PlanarRows>(zone.in); }
};

}  // namespace

ZEL_FILTER_MAIN(Arranger)
