// ZFSWAP, the colour-order swapper: RGB rows (photometric 2) to BGR
// (photometric 120, the samples of each pixel in reversed order) and
// back, for 8 or 16 bits per sample.

#include <utility>

#include "kit/zelfilter.h"

// Exchanges the first and third samples of each pixel and leaves the middle one. That exchange
// undoes itself, so both forms of Swapper, RGB to BGR and back, start the same SwapRows, and the
// row size stays as it was.
ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFSWAP Version 1.0");
ZEL_TEXT(129, "+Colour Order Swapper");
ZEL_TEXT(150, "+Colour Order Swapper");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class SwapRows final : public RowMap {
public:
    explicit SwapRows(const Format &in)
        : RowMap(in.RowBytes(), in.RowBytes(), in.Length()), width_(in.Width()), sampleBytes_(in.Bits() / 8) {}

private:
    void MapRow(const uint8_t *in, uint8_t *out) override {
        if (sampleBytes_ == 1) {
            for (uint32_t x = 0; x < width_; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            return;
        }
        // Two-byte samples move as pairs, so the byte order within each sample is kept: input
        // bytes 0 1 2 3 4 5 come out as 4 5 2 3 0 1.
        for (uint32_t x = 0; x < width_; ++x, in += 6, out += 6) {
            out[0] = in[4], out[1] = in[5];
            out[2] = in[2], out[3] = in[3];
            out[4] = in[0], out[5] = in[1];
        }
    }
    uint32_t width_, sampleBytes_;
};

class Swapper final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {
            {{{kCompression, 1, 1}, {kPlanar, 1, 1}, {kPhotometric, 2, 120}, {kPrepared, kAny, 1}}},
            {{{kCompression, 1, 1}, {kPlanar, 1, 1}, {kPhotometric, 120, 2}, {kPrepared, kAny, 1}}},
        };
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        // The forms have no rule for samples or bits, so both are checked here. MapRow relies on
        // it: it steps three samples a pixel and takes any sample size other than one byte as two.
        const bool ok = in.Samples() == 3 && (in.Bits() == 8 || in.Bits() == 16) && in.RowBytes() > 0;
        return ok ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<SwapRows>(zone.in); }
};

}  // namespace

ZEL_FILTER_MAIN(Swapper)
