// ZFPBENC, the PackBits encoder: uncompressed rows to PackBits
// (compression 32773), each row coded on its own as TIFF has it: a run of
// 2 to 128 equal bytes as 1 - n and the byte, other bytes as n - 1 and up
// to 128 of them. Two equal bytes within other bytes stay literal, where
// a run would cost as much.

#include <algorithm>

#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPBENC Version 1.0");
ZEL_TEXT(129, "+PackBits Encoder");
ZEL_TEXT(150, "+PackBits Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

// Codes n bytes; returns the bytes written to out, which holds at least
// n + (n + 127) / 128.
size_t PackBits(const uint8_t *in, size_t n, uint8_t *out) {
    uint8_t *start = out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 3 || (run == 2 && (i + 2 == n || i == 0))) {
            *out++ = static_cast<uint8_t>(1 - static_cast<int>(run));
            *out++ = in[i];
            i += run;
            continue;
        }
        // Literal bytes up to the next run of three (or the row's end).
        size_t literal = 0;
        while (i + literal < n && literal < 128) {
            const size_t at = i + literal;
            if (at + 2 < n && in[at] == in[at + 1] && in[at] == in[at + 2]) break;
            ++literal;
        }
        *out++ = static_cast<uint8_t>(literal - 1);
        std::copy(in + i, in + i + literal, out);
        out += literal;
        i += literal;
    }
    return static_cast<size_t>(out - start);
}

class PackRows final : public RowConversion {
public:
    explicit PackRows(const Format &in) : RowConversion(in.RowBytes(), in.Length()) {}

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &out) override {
        const size_t n = static_cast<size_t>(rowBytes());
        const size_t most = n + (n + 127) / 128;
        for (size_t k = 0; k < count && !out.failed(); ++k) {
            uint8_t *target = out.Reserve(most);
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
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    std::unique_ptr<Conversion> Start(const Zone &zone) override { return std::make_unique<PackRows>(zone.in); }
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
