// ZFPBENC, the PackBits encoder: uncompressed rows to PackBits
// (compression 32773, kit/packbits.h), each row coded on its own as TIFF
// has it.

#include "kit/packbits.h"
#include "kit/zelfilter.h"

// Whole rows handed over by RowConversion are packed straight into space reserved in the output,
// with no buffer of the filter's own between them.
ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPBENC Version 1.0");
ZEL_TEXT(129, "+PackBits Encoder");
ZEL_TEXT(150, "+PackBits Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class PackRows final : public RowConversion {
public:
    explicit PackRows(const Format &in) : RowConversion(in.RowBytes(), in.Length()) {}

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &out) override {
        const size_t n = static_cast<size_t>(rowBytes());
        // Packing can lengthen a row: 128 bytes without repeats take 129, as a code byte goes
        // before them.
        const size_t most = PackBitsBound(n);
        for (size_t k = 0; k < count && !out.failed(); ++k) {
            uint8_t *target = out.Reserve(most);
            // The coded size is known only after packing, so the worst case is reserved and just
            // the bytes made are committed.
            out.Commit(PackBits(rows + k * n, n, target));
        }
        return out.status();
    }
};

class Encoder final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{kCompression, 1, kCompressionPackBits}, {kPrepared, kAny, 1}}}};
    }
    // A row size of 0 is refused, since Rows steps through its input by that size.
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<PackRows>(zone.in); }
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
