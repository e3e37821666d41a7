/*
 * Codes each row of gray samples into JBIG bit planes, reduced to the bit depth of the argument.
 * The encoder object holds the argument: SetArgument replaces it, and Forms and Start read it, so
 * it has to be set before either is asked. Start gives each zone its own GrayToJbig, which
 * collects planes in Rows and writes the image in Finish. Nothing reaches the output before that.
 */
#include "jbiggray.h"

#include "kit/pixels.h"

namespace zelfax {

using namespace zelkit;

namespace {

class GrayToJbig final : public RowConversion {
public:
    GrayToJbig(const Format &in, int inputBits, const JbigArgument &argument)
        : RowConversion(in.RowBytes(), in.Length()),
          inputBits_(inputBits),
          argument_(argument),
          planes_(in.Width(), in.Length(), argument.planes),
          samples_(in.Width()),
          values_(in.Width()) {
        if (argument.diffused) diffuser_ = std::make_unique<Diffuser>(in.Width(), argument.planes);
    }

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &) override {
        const uint32_t width = planes_.width();
        // The shift that keeps the high bits: 8-bit input with 4 planes drops 4, so 0xB7 becomes
        // 0x0B; with as many planes as input bits it is 0.
        const int drop = inputBits_ - argument_.planes;
        for (size_t k = 0; k < count; ++k) {
            const uint8_t *row = rows + k * rowBytes();
            for (uint32_t x = 0; x < width; ++x) samples_[x] = static_cast<uint8_t>(SampleAt(row, x, inputBits_));
            if (diffuser_) {
                diffuser_->Row(samples_.data(), values_.data());
            } else {
                for (uint32_t x = 0; x < width; ++x) values_[x] = static_cast<uint8_t>(samples_[x] >> drop);
            }
            planes_.AddValues(values_.data());
        }
        return 0;
    }
    int32_t Finish(Output &out) override { return planes_.Code(argument_.lines, out); }

    int inputBits_;
    JbigArgument argument_;
    JbigPlanes planes_;
    std::vector<uint8_t> samples_, values_;
    std::unique_ptr<Diffuser> diffuser_;
};

}  // namespace

JbigGrayEncoder::JbigGrayEncoder(int inputBits, const char *defaultArgument) : inputBits_(inputBits) {
    ParseJbigArgument(defaultArgument, true, inputBits, inputBits == 8, &argument_);
}

int32_t JbigGrayEncoder::SetArgument(std::string_view argument) {
    // Parsed into a local so that a refused text leaves the argument in force untouched; an empty
    // one keeps it too.
    JbigArgument a;
    if (argument.empty()) return 0;
    if (!ParseJbigArgument(argument, true, inputBits_, inputBits_ == 8, &a)) return ZEL_FILTER_ERR_ARGUMENT;
    argument_ = a;
    return 0;
}

std::vector<Form> JbigGrayEncoder::Forms() const {
    return {{{{kCompression, 1, kCompressionJbig},
              {kBitsPerSample, inputBits_, argument_.planes},
              {kPrepared, kAny, 1},
              {kJbigTemplate, kAny, argument_.lines},
              {kJbigDiffused, kAny, argument_.diffused ? 1 : 0}}}};
}

int32_t JbigGrayEncoder::Describe(const Format &in, const Form &, Format &out) {
    // Palette indices have no order that fewer bits could keep.
    if (in.Samples() != 1 || in.Width() == 0 || in.RowBytes() == 0 || in.Photometric() == kPhotometricPalette)
        return ZEL_FILTER_ERR_FORMAT;
    // What goes out are gray levels, to which no colour map applies.
    out.colorMap.clear();
    return 0;
}

StartResult JbigGrayEncoder::Start(const Zone &zone) {
    return std::make_unique<GrayToJbig>(zone.in, inputBits_, argument_);
}

}  // namespace zelfax
