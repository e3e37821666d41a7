// ZFBITREV, the bit-order reverser: every byte with its bits in reverse
// order, which changes the fill order (tag 266) of black-and-white data
// from 2 (the first pixel in the low bit) to 1 (in the high bit) and
// back. It takes the bytes as they come, so compressed fax data (G3,
// modified Huffman, G4) is reversed as well as plain rows.

#include <array>

#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFBITREV Version 1.0");
ZEL_TEXT(129, "+Bit-Order Reverser");
ZEL_TEXT(150, "+Bit-Order Reverser");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

constexpr std::array<uint8_t, 256> kReversed = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (i & (1u << bit)) r |= 0x80u >> bit;
        table[i] = static_cast<uint8_t>(r);
    }
    return table;
}();

class ReverseBytes final : public Conversion {
public:
    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        while (size > 0 && !out.failed()) {
            const size_t n = std::min<size_t>(size, ZEL_FILTER_BUFFER_MAX);
            uint8_t *target = out.Reserve(n);
            for (size_t i = 0; i < n; ++i) target[i] = kReversed[data[i]];
            out.Commit(n);
            data += n;
            size -= n;
        }
        return out.status();
    }
    int32_t End(Output &) override { return 0; }
};

class Reverser final : public Filter {
public:
    std::vector<Form> Forms() const override {
        std::vector<Form> forms;
        for (int32_t from : {2, 1})
            for (int32_t compression : {1, 3, 2, 4})
                forms.push_back({{{kFillOrder, from, 3 - from},
                                  {kSamplesPerPixel, 1, 1},
                                  {kBitsPerSample, 1, 1},
                                  {kCompression, compression, compression}}});
        return forms;
    }
    StartResult Start(const Zone &) override { return std::make_unique<ReverseBytes>(); }
};

}  // namespace

ZEL_FILTER_MAIN(Reverser)
