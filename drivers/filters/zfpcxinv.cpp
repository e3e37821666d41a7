// ZFPCXINV, the inverting PCX encoder: one sample of 1, 2, 4 or 8 bits of
// photometric 0 or 1 to PCX data (compression 50000, imgkit/pcx.h) with
// every sample turned over and the photometric with it (0 becomes 1, 1
// becomes 0): the same picture, coded as PCX readers take bilevel
// images, 1 for white.

#include "imgkit/imgkit.h"
#include "imgkit/pcx.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPCXINV Version 1.0");
ZEL_TEXT(129, "+PCX Encoder, Inverting");
ZEL_TEXT(150, "+PCX Encoder, Inverting");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

constexpr int32_t kCompressionPcx = 50000;

class Encoder final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {
            {{{259, 1, kCompressionPcx}, {262, 0, 1}, {1688, kAny, 1}}},
            {{{259, 1, kCompressionPcx}, {262, 1, 0}, {1688, kAny, 1}}},
        };
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.Samples() == 1 && zelimg::PcxLayoutOf(in) && in.Length() <= 0xFFFF ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        const auto layout = zelimg::PcxLayoutOf(zone.in);
        if (!layout || zone.in.Samples() != 1) return nullptr;
        return std::make_unique<zelimg::PcxRows>(zone.in, *layout, true);
    }
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
