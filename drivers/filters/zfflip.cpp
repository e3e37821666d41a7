// ZFFLIP, the flipper: the image upside down (the last row first), which
// turns flip state 1 into 7 (tag 276) and back. It needs the whole image
// before its first row can go: the rows wait in a RowStore (memory, then
// a temporary file, so the image size has no limit of its own) and go
// out as soon as the last one is in.

#include <memory>

#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFFLIP Version 1.0");
ZEL_TEXT(129, "+Flipper");
ZEL_TEXT(150, "+Flipper");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class FlipRows final : public RowConversion {
public:
    explicit FlipRows(const Format &in)
        : RowConversion(in.RowBytes(), in.Length()), store_(in.RowBytes()), scratch_(new uint8_t[in.RowBytes()]) {}

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &) override { return store_.Append(rows, count); }
    int32_t Finish(Output &out) override {
        const size_t n = static_cast<size_t>(rowBytes());
        for (uint64_t k = store_.size(); k-- > 0 && !out.failed();) {
            const uint8_t *row = store_.Row(k, scratch_.get());
            if (!row) return ZEL_FILTER_ERR_TEMPFILE;
            out.Pass(row, n);
        }
        return out.status();
    }
    RowStore store_;
    std::unique_ptr<uint8_t[]> scratch_;
};

class Flipper final : public Filter {
public:
    std::vector<Form> Forms() const override {
        std::vector<Form> forms;
        for (int32_t from : {1, 7})
            forms.push_back({{{kCompression, 1, 1},
                              {kBitsPerSample, 8, 8},
                              {kSamplesPerPixel, 3, 3},
                              {kPlanar, 1, 1},
                              {kFlipState, from, 8 - from},
                              {kPrepared, kAny, 1}}});
        for (int32_t from : {1, 7})
            forms.push_back({{{kCompression, 1, 1}, {kSamplesPerPixel, 1, 1}, {kFlipState, from, 8 - from}, {kPrepared, kAny, 1}}});
        return forms;
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<FlipRows>(zone.in); }
};

}  // namespace

ZEL_FILTER_MAIN(Flipper)
