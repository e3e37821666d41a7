// ZFZIPENC, the deflate encoder: uncompressed rows to one zlib stream
// (RFC 1950: deflate with zlib's header and checksum) per zone,
// compression 50013, through zlib at its default level. The stream ends
// with the image's last row, or with the zone when the length is unknown.

#include <zlib.h>

#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFZIPENC Version 1.0");
ZEL_TEXT(129, "+Deflate Encoder");
ZEL_TEXT(150, "+Deflate Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class DeflateRows final : public RowConversion {
public:
    explicit DeflateRows(const Format &in) : RowConversion(in.RowBytes(), in.Length()) {}
    ~DeflateRows() override {
        if (ready_) deflateEnd(&stream_);
    }
    int32_t Init() {
        ready_ = deflateInit(&stream_, Z_DEFAULT_COMPRESSION) == Z_OK;
        return ready_ ? 0 : ZERR_NO_MEMORY;
    }

private:
    int32_t Deflate(const uint8_t *data, size_t size, int flush, Output &out) {
        stream_.next_in = const_cast<Bytef *>(data);
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            uint8_t *target = out.Reserve(ZEL_FILTER_BUFFER_MAX);
            stream_.next_out = target;
            stream_.avail_out = ZEL_FILTER_BUFFER_MAX;
            const int z = deflate(&stream_, flush);
            if (z == Z_STREAM_ERROR) return ZERR_CONTROL_SOFTWARE;
            out.Commit(ZEL_FILTER_BUFFER_MAX - stream_.avail_out);
            if (out.failed()) return out.status();
            if (flush == Z_FINISH ? z == Z_STREAM_END : stream_.avail_out != 0) return 0;
        }
    }

    int32_t Rows(const uint8_t *rows, size_t count, Output &out) override {
        // zlib counts in uInt: a huge run of rows goes in pieces.
        const uint64_t bytes = rowBytes() * count;
        for (uint64_t at = 0; at < bytes;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - at, 1u << 30));
            if (int32_t r = Deflate(rows + at, n, Z_NO_FLUSH, out)) return r;
            at += n;
        }
        return 0;
    }
    int32_t Finish(Output &out) override { return Deflate(nullptr, 0, Z_FINISH, out); }

    z_stream stream_{};
    bool ready_ = false;
};

class Encoder final : public Filter {
public:
    std::vector<Form> Forms() const override { return {{{{kCompression, 1, kCompressionDeflate}}}}; }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        auto conversion = std::make_unique<DeflateRows>(zone.in);
        if (conversion->Init() != 0) throw std::bad_alloc();
        return conversion;
    }
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
