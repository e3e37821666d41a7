// ZFZIPDEC, the deflate decoder: a zlib stream (compression 50013; a gzip
// stream is taken as well) back to uncompressed rows, through zlib's
// inflate. Data that zlib finds damaged, or that would make more bytes
// than the image holds, answers "The compressed image data is damaged.";
// bytes after the stream's end are not looked at; a zone that ends before
// the stream and the image are complete answers "The image data ended
// before the image was complete.".

#include <zlib.h>

#include <algorithm>

#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFZIPDEC Version 1.0");
ZEL_TEXT(129, "+Deflate Decoder");
ZEL_TEXT(150, "+Deflate Decoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class Inflate final : public Conversion {
public:
    // total: the image's bytes, 0 when its length is unknown.
    Inflate(uint64_t rowBytes, uint64_t total) : rowBytes_(rowBytes), total_(total) {}
    ~Inflate() override {
        if (ready_) inflateEnd(&stream_);
    }
    int32_t Init() {
        ready_ = inflateInit2(&stream_, 15 + 32) == Z_OK;
        return ready_ ? 0 : ZERR_NO_MEMORY;
    }

    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        if (ended_) return 0;
        stream_.next_in = const_cast<Bytef *>(data);
        stream_.avail_in = static_cast<uInt>(size);
        while (!ended_ && !out.failed()) {
            // Never more room than the image has left: a stream that would
            // make more is found out by its next byte.
            size_t room = ZEL_FILTER_BUFFER_MAX;
            if (total_ != 0) room = static_cast<size_t>(std::min<uint64_t>(room, total_ - made_));
            uint8_t spare;
            uint8_t *target = room > 0 ? out.Reserve(room) : &spare;
            stream_.next_out = target;
            stream_.avail_out = room > 0 ? static_cast<uInt>(room) : 1;
            const int z = inflate(&stream_, Z_NO_FLUSH);
            const size_t made = (room > 0 ? room : 1) - stream_.avail_out;
            if (room == 0 && made > 0) return ZEL_FILTER_ERR_DAMAGED;
            if (room > 0) out.Commit(made);
            made_ += made;
            if (z == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (z == Z_DATA_ERROR || z == Z_NEED_DICT) return ZEL_FILTER_ERR_DAMAGED;
            if (z == Z_MEM_ERROR) return ZERR_NO_MEMORY;
            if (z == Z_BUF_ERROR || (stream_.avail_in == 0 && stream_.avail_out != 0)) break;  // wants more input
        }
        return out.status();
    }

    int32_t End(Output &) override {
        if (!ended_) return ZEL_FILTER_ERR_SHORT;
        // With no length the rows the stream made are the image: at least one.
        const bool complete = total_ != 0 ? made_ == total_ : made_ > 0 && made_ % rowBytes_ == 0;
        return complete ? 0 : ZEL_FILTER_ERR_SHORT;
    }

private:
    z_stream stream_{};
    bool ready_ = false, ended_ = false;
    uint64_t rowBytes_, total_, made_ = 0;
};

class Decoder final : public Filter {
public:
    std::vector<Form> Forms() const override { return {{{{kCompression, kCompressionDeflate, 1}}}}; }
    int32_t Describe(const Format &, const Form &, Format &out) override {
        return out.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        auto conversion = std::make_unique<Inflate>(zone.out.RowBytes(), zone.out.RowBytes() * zone.out.Length());
        if (conversion->Init() != 0) throw std::bad_alloc();
        return conversion;
    }
};

}  // namespace

ZEL_FILTER_MAIN(Decoder)
