// ZFGIFDEC, the GIF decoder over giflib: GIF image data (compression
// 50005, as the GIF encoder writes it: the LZW code size byte, then the
// codes in sub-blocks up to an empty one) back to uncompressed rows of
// the tags' format, one sample of 1, 2, 4 or 8 bits, the colour indices
// as the samples. The colour table is the tags' (photometric, colour
// map) and passes unchanged.
//
// giflib reads a file: the decoder gives it a header, a screen and an
// image descriptor of the tags' size in front of the zone's data, which
// are kept and decoded when the zone ends (giflib pulls its input).
// Memory follows the data that came and one row. Codes of an index the
// image's bits cannot hold, or that break LZW's rules, answer "The
// compressed image data is damaged."; data that end early "The image data
// ended before the image was complete.". With no length in the tags, the
// image ends where its codes end.

#include <gif_lib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "imgkit/imgkit.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFGIFDEC Version 1.0");
ZEL_TEXT(129, "+GIF Decoder");
ZEL_TEXT(150, "+GIF Decoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;
using zelkit::ByteStore;

constexpr int32_t kCompressionGif = 50005;
constexpr uint32_t kMostSide = 0xFFFF;

// giflib's input: the file's head made here, then the kept data.
struct Source {
    std::vector<uint8_t> head;
    const ByteStore *data = nullptr;
    uint64_t at = 0;
};
int ReadIn(GifFileType *gif, GifByteType *buffer, int n) {
    auto *s = static_cast<Source *>(gif->UserData);
    int given = 0;
    while (given < n) {
        if (s->at < s->head.size()) {
            const size_t take = std::min<size_t>(static_cast<size_t>(n - given), s->head.size() - s->at);
            std::copy_n(s->head.begin() + static_cast<long>(s->at), take, buffer + given);
            s->at += take;
            given += static_cast<int>(take);
            continue;
        }
        const uint64_t offset = s->at - s->head.size();
        const uint64_t left = s->data->size() - offset;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(n - given)));
        if (take == 0 || !s->data->Read(offset, buffer + given, take)) break;
        s->at += take;
        given += static_cast<int>(take);
    }
    return given;
}

int32_t ErrorOf(int gifError) {
    switch (gifError) {
    case D_GIF_ERR_READ_FAILED: return ZEL_FILTER_ERR_SHORT;
    case D_GIF_ERR_NOT_ENOUGH_MEM: return ZERR_NO_MEMORY;
    default: return ZEL_FILTER_ERR_DAMAGED;
    }
}

class GifData final : public Conversion {
public:
    explicit GifData(const Format &out)
        : width_(out.Width()),
          length_(out.Length()),
          bits_(out.Bits()),
          rowBytes_(static_cast<size_t>(out.RowBytes())),
          line_(width_),
          row_(rowBytes_) {}
    ~GifData() override {
        if (gif_) {
            int error = 0;
            DGifCloseFile(gif_, &error);
        }
    }

    int32_t Put(const uint8_t *data, size_t size, Output &) override { return data_.Append(data, size); }

    int32_t End(Output &out) override {
        if (data_.size() == 0) return ZEL_FILTER_ERR_SHORT;
        const uint32_t height = length_ != 0 ? length_ : kMostSide;
        source_.head = {'G', 'I', 'F', '8', '9', 'a'};
        zelimg::Le16(source_.head, width_);
        zelimg::Le16(source_.head, height);
        source_.head.insert(source_.head.end(), {0, 0, 0, ','});  // no colour table
        zelimg::Le16(source_.head, 0);
        zelimg::Le16(source_.head, 0);
        zelimg::Le16(source_.head, width_);
        zelimg::Le16(source_.head, height);
        source_.head.push_back(0);  // no local table, not interlaced
        source_.data = &data_;
        int error = 0;
        gif_ = DGifOpen(&source_, ReadIn, &error);
        if (!gif_) return ErrorOf(error);
        GifRecordType type;
        if (DGifGetRecordType(gif_, &type) != GIF_OK || type != IMAGE_DESC_RECORD_TYPE ||
            DGifGetImageDesc(gif_) != GIF_OK)
            return ErrorOf(gif_->Error);
        return length_ != 0 ? Rows(out) : Pixels(out);
    }

private:
    // The image's rows when the tags give the length.
    int32_t Rows(Output &out) {
        for (uint32_t y = 0; y < length_ && !out.failed(); ++y) {
            if (DGifGetLine(gif_, line_.data(), static_cast<int>(width_)) != GIF_OK) return ErrorOf(gif_->Error);
            if (int32_t r = Emit(out)) return r;
        }
        return out.status();
    }

    // Pixel by pixel up to the end of the codes, when the length is not
    // known: a row the codes end in the middle of is short. (Lines of one
    // pixel: giflib's DGifGetPixel takes its pixel by value.)
    int32_t Pixels(Output &out) {
        for (uint32_t y = 0; y < kMostSide && !out.failed(); ++y) {
            for (uint32_t x = 0; x < width_; ++x) {
                if (DGifGetLine(gif_, &line_[x], 1) == GIF_OK) continue;
                if (gif_->Error != D_GIF_ERR_EOF_TOO_SOON) return ErrorOf(gif_->Error);
                return x == 0 && y > 0 ? out.status() : ZEL_FILTER_ERR_SHORT;
            }
            if (int32_t r = Emit(out)) return r;
        }
        return out.status();
    }

    int32_t Emit(Output &out) {
        const uint32_t top = (1u << bits_) - 1;
        for (uint32_t x = 0; x < width_; ++x)
            if (line_[x] > top) return ZEL_FILTER_ERR_DAMAGED;
        zelimg::Pack(line_.data(), width_, bits_, row_.data());
        out.Write(row_.data(), rowBytes_);
        return out.status();
    }

    const uint32_t width_, length_, bits_;
    const size_t rowBytes_;
    std::vector<GifPixelType> line_;
    std::vector<uint8_t> row_;
    ByteStore data_;
    Source source_;
    GifFileType *gif_ = nullptr;
};

class Decoder final : public Filter {
public:
    std::vector<Form> Forms() const override { return {{{{259, kCompressionGif, 1}, {1688, kAny, 1}}}}; }
    int32_t Describe(const Format &, const Form &, Format &out) override {
        const uint32_t bits = out.Bits();
        const bool oneSample = out.Samples() == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
        const bool fits = out.Width() > 0 && out.Width() <= kMostSide && out.Length() <= kMostSide;
        return oneSample && fits && out.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<GifData>(zone.out); }
};

}  // namespace

ZEL_FILTER_MAIN(Decoder)
