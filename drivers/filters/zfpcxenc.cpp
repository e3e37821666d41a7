// ZFPCXENC, the PCX encoder: uncompressed rows to PCX data (compression
// 50000: the run-coded scan lines of a PCX file, imgkit/pcx.h), each
// row's planes on their own; the photometric stays. It takes one sample
// of 1, 2, 4 or 8 bits (photometric 0, 1 or 3, and 50000 for one bit) and
// line-planar RGB, which is PCX's own colour layout, as the conversion
// table has them, and besides them interleaved RGB, which leaves as
// line-planar (PCX's planes are the samples' rows). The header and the
// palette are the PCX file packer's.

#include "imgkit/imgkit.h"
#include "imgkit/pcx.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPCXENC Version 1.0");
ZEL_TEXT(129, "+PCX Encoder");
ZEL_TEXT(150, "+PCX Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

constexpr int32_t kCompressionPcx = 50000;

class Encoder final : public Filter {
public:
    std::vector<Form> Forms() const override {
        constexpr int32_t A = kAny, P = kCompressionPcx;
        return {
            {{{259, 1, P}, {262, 0, 0}, {1688, A, 1}}},
            {{{259, 1, P}, {262, 1, 1}, {1688, A, 1}}},
            {{{259, 1, P}, {262, 2, 2}, {284, kPlanarLines, kPlanarLines}, {1688, A, 1}}},
            {{{259, 1, P}, {262, 3, 3}, {1688, A, 1}}},
            {{{259, 1, P}, {262, 2, 2}, {284, kPlanarChunky, kPlanarLines}, {1688, A, 1}}},
            {{{259, 1, P}, {262, kPhotometricPcxPalette, kPhotometricPcxPalette}, {1688, A, 1}}},
        };
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return zelimg::PcxLayoutOf(in) && in.Length() <= 0xFFFF ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        const auto layout = zelimg::PcxLayoutOf(zone.in);
        if (!layout) return nullptr;
        return std::make_unique<zelimg::PcxRows>(zone.in, *layout, false);
    }
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
