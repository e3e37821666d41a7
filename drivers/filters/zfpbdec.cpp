// ZFPBDEC, the PackBits decoder: PackBits (compression 32773) back to
// uncompressed rows. The codes may run across rows (a strip's worth of
// rows coded together decodes as well as rows coded one by one); the
// no-op code 128 is skipped. Codes that would write past the image answer
// "The compressed image data is damaged."; once the image is complete,
// bytes after it are not looked at. A zone that ends before the image is
// complete answers "The image data ended before the image was complete.".

#include <algorithm>
#include <cstring>

#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPBDEC Version 1.0");
ZEL_TEXT(129, "+PackBits Decoder");
ZEL_TEXT(150, "+PackBits Decoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class Unpack final : public Conversion {
public:
    // total: the image's bytes, 0 when its length is unknown.
    Unpack(uint64_t rowBytes, uint64_t total) : rowBytes_(rowBytes), total_(total) {}

    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        const uint8_t *end = data + size;
        while (data < end && !out.failed()) {
            if (total_ != 0 && made_ == total_) return 0;  // complete: the rest is not image data
            if (literal_ > 0) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(literal_, end - data));
                if (int32_t r = Emit(data, n, out)) return r;
                data += n;
                literal_ -= static_cast<uint32_t>(n);
                continue;
            }
            if (repeat_ > 0) {
                uint8_t *target = out.Reserve(repeat_);
                std::memset(target, *data++, repeat_);
                out.Commit(repeat_);
                made_ += repeat_;
                repeat_ = 0;
                continue;
            }
            const auto code = static_cast<int8_t>(*data++);
            if (code >= 0) literal_ = static_cast<uint32_t>(code) + 1;
            else if (code != -128) repeat_ = static_cast<uint32_t>(1 - code);
            // A code whose bytes would not fit the image is damage, even
            // where the bytes it names never come.
            if (total_ != 0 && literal_ + repeat_ > total_ - made_) return ZEL_FILTER_ERR_DAMAGED;
        }
        return out.status();
    }

    int32_t End(Output &) override {
        // With no length the rows the codes made are the image: at least one.
        const bool complete = total_ != 0 ? made_ == total_
                                          : made_ > 0 && made_ % rowBytes_ == 0 && literal_ == 0 && repeat_ == 0;
        return complete ? 0 : ZEL_FILTER_ERR_SHORT;
    }

private:
    int32_t Emit(const uint8_t *bytes, size_t n, Output &out) {
        if (total_ != 0 && n > total_ - made_) return ZEL_FILTER_ERR_DAMAGED;
        out.Write(bytes, n);
        made_ += n;
        return out.status();
    }

    uint64_t rowBytes_, total_;
    uint64_t made_ = 0;
    uint32_t literal_ = 0, repeat_ = 0;
};

class Decoder final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{kCompression, kCompressionPackBits, 1}, {kPrepared, kAny, 1}}}};
    }
    int32_t Describe(const Format &, const Form &, Format &out) override {
        return out.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        return std::make_unique<Unpack>(zone.out.RowBytes(), zone.out.RowBytes() * zone.out.Length());
    }
};

}  // namespace

ZEL_FILTER_MAIN(Decoder)
