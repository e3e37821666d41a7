// ZFINVERT, the inverter: gray or black-and-white rows with every sample
// turned into its opposite (v becomes 2^bits - 1 - v), which is what
// changes photometric 0 (0 = white) into 1 (0 = black) and back without
// changing the picture. The pad bits of a row stay 0.

#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFINVERT Version 1.0");
ZEL_TEXT(129, "+Inverter");
ZEL_TEXT(150, "+Inverter");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class InvertRows final : public RowMap {
public:
    explicit InvertRows(const Format &in)
        : RowMap(in.RowBytes(), in.RowBytes(), in.Length()),
          lastMask_(LastByteMask(uint64_t{in.Width()} * in.Bits())) {}

private:
    static uint8_t LastByteMask(uint64_t bits) {
        const unsigned used = static_cast<unsigned>(bits % 8);
        return used == 0 ? 0xFF : static_cast<uint8_t>(0xFF00u >> used);
    }
    void MapRow(const uint8_t *in, uint8_t *out) override {
        const size_t n = static_cast<size_t>(rowBytes());
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~in[i]);
        out[n - 1] &= lastMask_;
    }
    uint8_t lastMask_;
};

class Inverter final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {
            {{{kPhotometric, 1, 0}, {kCompression, 1, 1}}},
            {{{kPhotometric, 0, 1}, {kCompression, 1, 1}}},
        };
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.Samples() == 1 && in.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<InvertRows>(zone.in); }
};

}  // namespace

ZEL_FILTER_MAIN(Inverter)
