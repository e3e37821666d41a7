// ZFDOUBLE, the line doubler: every row sent twice, for a scanner that
// delivers half the vertical resolution (tag 1684 becomes 0). The length
// and the vertical resolution told on are doubled with it.

#include <cstring>

#include "kit/zelfilter.h"

// Doubles an image's height without changing its pixels. Describe settles the output format or
// refuses the input; Start then gives a zone its DoubleRows, which writes rows as they arrive and
// holds none back.
ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFDOUBLE Version 1.0");
ZEL_TEXT(129, "+Line Doubler");
ZEL_TEXT(150, "+Line Doubler");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class DoubleRows final : public RowConversion {
public:
    explicit DoubleRows(const Format &in) : RowConversion(in.RowBytes(), in.Length()) {}

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &out) override {
        const size_t n = static_cast<size_t>(rowBytes());
        // The two copies leave side by side: rows A, B go out as A, A, B, B.
        for (size_t k = 0; k < count; ++k) {
            out.Write(rows + k * n, n);
            out.Write(rows + k * n, n);
        }
        return out.status();
    }
};

class Doubler final : public Filter {
public:
    std::vector<Form> Forms() const override { return {{{{kCompression, 1, 1}, {kDoubleLines, 1, 0}}}}; }
    int32_t Describe(const Format &in, const Form &, Format &out) override {
        // Twice 0x3FFFFFFF is 0x7FFFFFFE, which still fits an int32_t, so the cast below keeps its
        // value.
        if (in.RowBytes() == 0 || in.Length() > 0x3FFFFFFFu) return ZEL_FILTER_ERR_FORMAT;
        if (in.Has(kImageLength)) out.Set(kImageLength, static_cast<int32_t>(2 * in.Length()));
        if (in.yResolution) {
            Rational y = *in.yResolution;
            // 200/1 becomes 400/1; where doubling the numerator would overflow, halving an even
            // denominator gives the same ratio.
            if (y.numerator <= 0x3FFFFFFF && y.numerator >= -0x3FFFFFFF)
                y.numerator *= 2;
            else if (y.denominator % 2 == 0)
                y.denominator /= 2;
            out.yResolution = y;
        }
        return 0;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<DoubleRows>(zone.in); }
};

}  // namespace

ZEL_FILTER_MAIN(Doubler)
