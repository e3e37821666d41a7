// ZFJBGRUN, the JBIG encoder from runs: the run form (compression 50002)
// to one JBIG image (compression 34661) per zone, through jbigkit. The
// argument is the template: 3 (the default) or 2, as faxkit/jbigenc.h
// says; the image is kept until its last row, since JBIG is coded from
// the whole plane.

#include "faxkit/jbigenc.h"
#include "kit/runform.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFJBGRUN Version 1.0");
ZEL_TEXT(129, "+JBIG Encoder from Runs");
ZEL_TEXT(150, "+JBIG Encoder from Runs");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;
using namespace zelfax;

class RunsToJbig final : public Conversion, private RunReader::Sink {
public:
    RunsToJbig(const Format &in, int lines) : reader_(in.Width(), in.Length()), planes_(in.Width(), in.Length(), 1), lines_(lines) {}

    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        if (int32_t r = reader_.Put(data, size, *this)) return r;
        if (reader_.complete() && !coded_) return Code(out);
        return 0;
    }
    int32_t End(Output &out) override {
        if (int32_t r = reader_.End()) return r;
        return coded_ ? 0 : Code(out);
    }

private:
    int32_t Row(const uint8_t *row) override {
        planes_.AddBits(row);
        return 0;
    }
    int32_t Code(Output &out) {
        coded_ = true;
        return planes_.Code(lines_, out);
    }

    RunReader reader_;
    JbigPlanes planes_;
    int lines_;
    bool coded_ = false;
};

class Encoder final : public Filter {
public:
    int32_t SetArgument(std::string_view argument) override {
        JbigArgument a;
        if (argument.empty()) a.lines = 3;
        else if (!ParseJbigArgument(argument, false, 1, false, &a)) return ZEL_FILTER_ERR_ARGUMENT;
        lines_ = a.lines;
        return 0;
    }
    std::vector<Form> Forms() const override {
        return {{{{kCompression, kCompressionRuns, kCompressionJbig},
                  {kJbigTemplate, kAny, lines_},
                  {kJbigDiffused, kAny, 0},
                  {kPrepared, kAny, 1}}}};
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.Bits() == 1 && in.Samples() == 1 && in.Width() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        return std::make_unique<RunsToJbig>(zone.in, lines_);
    }

private:
    int lines_ = 3;
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
