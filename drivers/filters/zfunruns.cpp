// ZFUNRUNS, the run-length expander: the run form (compression 50002,
// kit/runform.h) back to black-and-white rows. Runs that go past the width
// answer "The compressed image data is damaged."; rows beyond the image's
// length "There is more image data than the image holds."; a zone that
// ends inside a row, or before the image's last row, "The image data
// ended before the image was complete.".

#include "kit/runform.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFUNRUNS Version 1.0");
ZEL_TEXT(129, "+Run-Length Expander");
ZEL_TEXT(150, "+Run-Length Expander");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class ExpandRuns final : public Conversion, private RunReader::Sink {
public:
    explicit ExpandRuns(const Format &out)
        : reader_(out.Width(), out.Length()), rowBytes_(static_cast<size_t>(out.RowBytes())) {}

    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        out_ = &out;
        if (int32_t r = reader_.Put(data, size, *this)) return r;
        return out.status();
    }
    int32_t End(Output &) override { return reader_.End(); }

private:
    int32_t Row(const uint8_t *row) override {
        out_->Write(row, rowBytes_);
        return out_->status();
    }

    RunReader reader_;
    size_t rowBytes_;
    Output *out_ = nullptr;
};

class Expander final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{kCompression, kCompressionRuns, 1}, {kRunForm, kAny, 1}, {kPrepared, kAny, 1}}}};
    }
    int32_t Describe(const Format &in, const Form &, Format &out) override {
        return in.Bits() == 1 && in.Samples() == 1 && out.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<ExpandRuns>(zone.out); }
};

}  // namespace

ZEL_FILTER_MAIN(Expander)
