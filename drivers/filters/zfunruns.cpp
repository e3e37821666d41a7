// ZFUNRUNS, the run-length expander: the run form (compression 50002, see
// ZFRUNS) back to black-and-white rows. Runs that go past the width
// answer "The compressed image data is damaged."; rows beyond the image's
// length "There is more image data than the image holds."; a zone that
// ends inside a row, or before the image's last row, "The image data
// ended before the image was complete.".

#include <cstring>
#include <memory>

#include "kit/pixels.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFUNRUNS Version 1.0");
ZEL_TEXT(129, "+Run-Length Expander");
ZEL_TEXT(150, "+Run-Length Expander");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class ExpandRuns final : public Conversion {
public:
    explicit ExpandRuns(const Format &out)
        : width_(out.Width()),
          length_(out.Length()),
          rowBytes_(static_cast<size_t>(out.RowBytes())),
          row_(new uint8_t[rowBytes_]()) {}

    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        for (size_t i = 0; i < size; ++i) {
            if (!haveLow_) {
                low_ = data[i];
                haveLow_ = true;
                continue;
            }
            haveLow_ = false;
            if (int32_t r = Run(static_cast<uint32_t>(low_) | static_cast<uint32_t>(data[i]) << 8, out)) return r;
        }
        return out.status();
    }

    int32_t End(Output &) override {
        if (haveLow_ || x_ != 0 || (length_ != 0 && rows_ < length_)) return ZEL_FILTER_ERR_SHORT;
        return 0;
    }

private:
    int32_t Run(uint32_t length, Output &out) {
        if (length_ != 0 && rows_ == length_) return ZEL_FILTER_ERR_LONG;
        if (length > width_ - x_) return ZEL_FILTER_ERR_DAMAGED;
        if (bit_) FillBits(row_.get(), x_, x_ + length, true);
        x_ += length;
        bit_ ^= 1;
        if (x_ == width_) {
            out.Write(row_.get(), rowBytes_);
            std::memset(row_.get(), 0, rowBytes_);
            x_ = 0;
            bit_ = 0;
            ++rows_;
        }
        return out.status();
    }

    uint32_t width_, length_;
    size_t rowBytes_;
    std::unique_ptr<uint8_t[]> row_;
    uint32_t x_ = 0, rows_ = 0;
    unsigned bit_ = 0;
    uint8_t low_ = 0;
    bool haveLow_ = false;
};

class Expander final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{kCompression, kCompressionRuns, 1}, {kRunForm, kAny, 1}, {kPrepared, kAny, 1}}}};
    }
    int32_t Describe(const Format &in, const Form &, Format &out) override {
        return in.Bits() == 1 && in.Samples() == 1 && out.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    std::unique_ptr<Conversion> Start(const Zone &zone) override { return std::make_unique<ExpandRuns>(zone.out); }
};

}  // namespace

ZEL_FILTER_MAIN(Expander)
