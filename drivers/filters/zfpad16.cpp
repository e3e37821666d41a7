// ZFPAD16, the width padder: every row widened to a multiple of 16
// pixels, the new pixels white (all sample bits 1 for photometric 1, RGB
// and BGR; 0 for photometric 0; 0, the first entry, for a palette), the
// image width told on as the padded one (tag 1686 becomes 1). Rows of
// interleaved samples and line-planar rows (each sample's row padded).

#include <cstring>

#include "kit/pixels.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPAD16 Version 1.0");
ZEL_TEXT(129, "+Width Padder");
ZEL_TEXT(150, "+Width Padder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

uint32_t Padded(uint32_t width) { return (width + 15u) / 16u * 16u; }

class PadRows final : public RowMap {
public:
    PadRows(const Format &in, const Format &out)
        : RowMap(in.RowBytes(), out.RowBytes(), in.Length()),
          planes_(in.Value(kPlanar) == kPlanarLines ? in.Samples() : 1),
          inBits_(uint64_t{in.Width()} * in.Bits() * (in.Samples() / planes_)),
          outBits_(uint64_t{out.Width()} * in.Bits() * (in.Samples() / planes_)),
          inPlane_(static_cast<size_t>(in.RowBytes() / planes_)),
          outPlane_(static_cast<size_t>(out.RowBytes() / planes_)),
          white_(in.Photometric() == kPhotometricBlackIsZero || in.Photometric() == kPhotometricRgb ||
                 in.Photometric() == kPhotometricBgr) {}

private:
    void MapRow(const uint8_t *in, uint8_t *out) override {
        for (uint32_t p = 0; p < planes_; ++p, in += inPlane_, out += outPlane_) {
            std::memcpy(out, in, inPlane_);
            std::memset(out + inPlane_, 0, outPlane_ - inPlane_);
            FillBits(out, inBits_, outBits_, white_);
        }
    }
    uint32_t planes_;
    uint64_t inBits_, outBits_;
    size_t inPlane_, outPlane_;
    bool white_;
};

class Padder final : public Filter {
public:
    std::vector<Form> Forms() const override { return {{{{kCompression, 1, 1}, {kPadded16, 0, 1}}}}; }
    int32_t Describe(const Format &in, const Form &, Format &out) override {
        const int32_t planar = in.Value(kPlanar);
        if (in.RowBytes() == 0 || in.Width() > 0x7FFFFFF0u || (planar != kPlanarChunky && planar != kPlanarLines))
            return ZEL_FILTER_ERR_FORMAT;
        out.Set(kImageWidth, static_cast<int32_t>(Padded(in.Width())));
        return out.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<PadRows>(zone.in, zone.out); }
};

}  // namespace

ZEL_FILTER_MAIN(Padder)
