// ZFJ2KDEC, the JPEG 2000 decoder over OpenJPEG: a JP2 file or a bare
// JPEG 2000 codestream (compression 50016) to BGR rows padded to four
// bytes (compression 50001, photometric 120), as the conversion table
// has it. Gray images come out with the three samples equal; components
// of other depths than 8 bits are scaled to 8.
//
// OpenJPEG reads its input where it likes, so the zone's data are kept
// (in memory, beyond the kit's budget in its temporary file) and decoded
// when the zone ends. Before OpenJPEG reads the header, its size marker
// is read here: the image's size must be the tags' (the width, the length
// when the tags give one; with none, at most 2^26 pixels), with at most
// 16384 tiles and one or three components, so that nothing a header
// claims is allocated. Then the header as OpenJPEG reads it: the number
// of components the tags give, when they give it; unsigned components of
// the image's full size, in sRGB, gray or an unnamed space. Then the image goes out in strips (an image of one tile: the
// strips are decoded one after another) or tile row by tile row, so
// memory follows a strip or a tile row and not the image. Damage that
// OpenJPEG meets answers "The compressed image data is damaged.".

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "imgkit/imgkit.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFJ2KDEC Version 1.0");
ZEL_TEXT(129, "+JPEG 2000 Decoder");
ZEL_TEXT(150, "+JPEG 2000 Decoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;
using zelkit::ByteStore;

constexpr int32_t kCompressionJpeg2000 = 50016;
constexpr uint32_t kStripRows = 512;
// With no length in the tags, the most the header may claim: OpenJPEG
// keeps a tile's samples as 32-bit numbers.
constexpr uint64_t kMostSamples = uint64_t{1} << 26;
// The most tiles a codestream may have: OpenJPEG keeps a few kilobytes of
// coding parameters for each tile as it reads the header.
constexpr uint64_t kMostTiles = 16384;

void Quiet(const char *, void *) {}

// Reads from the kept data for OpenJPEG.
struct Source {
    const ByteStore *data;
    uint64_t at = 0;
};
OPJ_SIZE_T ReadIn(void *buffer, OPJ_SIZE_T n, void *user) {
    auto *s = static_cast<Source *>(user);
    const uint64_t left = s->data->size() - s->at;
    if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, left));
    if (!s->data->Read(s->at, static_cast<uint8_t *>(buffer), take)) return static_cast<OPJ_SIZE_T>(-1);
    s->at += take;
    return take;
}
OPJ_OFF_T SkipIn(OPJ_OFF_T n, void *user) {
    auto *s = static_cast<Source *>(user);
    if (n < 0) {
        const uint64_t back = std::min<uint64_t>(static_cast<uint64_t>(-n), s->at);
        s->at -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const uint64_t ahead = std::min<uint64_t>(static_cast<uint64_t>(n), s->data->size() - s->at);
    s->at += ahead;
    return static_cast<OPJ_OFF_T>(ahead);
}
OPJ_BOOL SeekIn(OPJ_OFF_T to, void *user) {
    auto *s = static_cast<Source *>(user);
    if (to < 0 || static_cast<uint64_t>(to) > s->data->size()) return OPJ_FALSE;
    s->at = static_cast<uint64_t>(to);
    return OPJ_TRUE;
}

class J2kFile final : public Conversion {
public:
    explicit J2kFile(const Format &in, const Format &out)
        : width_(out.Width()),
          length_(in.Length()),
          samples_(in.Has(kSamplesPerPixel) ? static_cast<int32_t>(in.Samples()) : 0),
          rowBytes_(static_cast<size_t>((out.RowBytes() + 3) / 4 * 4)) {}
    ~J2kFile() override {
        if (stream_) opj_stream_destroy(stream_);
        if (codec_) opj_destroy_codec(codec_);
        if (image_) opj_image_destroy(image_);
    }

    int32_t Put(const uint8_t *data, size_t size, Output &) override { return data_.Append(data, size); }

    int32_t End(Output &out) override {
        if (data_.size() == 0) return ZEL_FILTER_ERR_SHORT;
        if (int32_t r = Open()) return r;
        if (int32_t r = CheckHeader()) return r;
        row_.assign(rowBytes_, 0);
        opj_codestream_info_v2_t *info = opj_get_cstr_info(codec_);
        if (!info) return ZERR_NO_MEMORY;
        const bool oneTile = info->tw == 1 && info->th == 1;
        opj_destroy_cstr_info(&info);
        return oneTile ? Strips(out) : Tiles(out);
    }

private:
    int32_t Open() {
        uint8_t magic[12] = {};
        if (!data_.Read(0, magic, std::min<uint64_t>(sizeof magic, data_.size()))) return ZEL_FILTER_ERR_TEMPFILE;
        static const uint8_t kJp2[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
        static const uint8_t kCodestream[4] = {0xFF, 0x4F, 0xFF, 0x51};
        OPJ_CODEC_FORMAT format;
        if (data_.size() >= 12 && std::memcmp(magic, kJp2, 12) == 0) format = OPJ_CODEC_JP2;
        else if (data_.size() >= 4 && std::memcmp(magic, kCodestream, 4) == 0) format = OPJ_CODEC_J2K;
        else return ZEL_FILTER_ERR_DAMAGED;
        if (int32_t r = CheckSize(format)) return r;
        codec_ = opj_create_decompress(format);
        if (!codec_) return ZERR_NO_MEMORY;
        opj_set_error_handler(codec_, Quiet, nullptr);
        opj_set_warning_handler(codec_, Quiet, nullptr);
        opj_set_info_handler(codec_, Quiet, nullptr);
        opj_dparameters_t p;
        opj_set_default_decoder_parameters(&p);
        if (!opj_setup_decoder(codec_, &p)) return ZERR_NO_MEMORY;
        stream_ = opj_stream_create(size_t{1} << 16, OPJ_TRUE);
        if (!stream_) return ZERR_NO_MEMORY;
        source_.data = &data_;
        opj_stream_set_user_data(stream_, &source_, nullptr);
        opj_stream_set_user_data_length(stream_, data_.size());
        opj_stream_set_read_function(stream_, ReadIn);
        opj_stream_set_skip_function(stream_, SkipIn);
        opj_stream_set_seek_function(stream_, SeekIn);
        if (!opj_read_header(stream_, codec_, &image_) || !image_) return ZEL_FILTER_ERR_DAMAGED;
        return 0;
    }

    // The codestream's size marker (SIZ), before OpenJPEG reads anything:
    // the image's size against the tags, the tiles and components within
    // what a scanner's page has, so that what the header claims is never
    // allocated.
    int32_t CheckSize(OPJ_CODEC_FORMAT format) const {
        uint64_t at = 0;
        if (format == OPJ_CODEC_JP2) {
            // The boxes in front of the codestream box.
            for (int box = 0;; ++box) {
                uint8_t head[16];
                if (box == 64 || !data_.Read(at, head, 8)) return ZEL_FILTER_ERR_DAMAGED;
                uint64_t length = zelimg::GetBe32(head), headBytes = 8;
                const uint32_t type = zelimg::GetBe32(head + 4);
                if (length == 1) {
                    if (!data_.Read(at + 8, head + 8, 8)) return ZEL_FILTER_ERR_DAMAGED;
                    length = uint64_t{zelimg::GetBe32(head + 8)} << 32 | zelimg::GetBe32(head + 12);
                    headBytes = 16;
                }
                if (type == 0x6A703263) {  // "jp2c"
                    at += headBytes;
                    break;
                }
                if (length < headBytes) return ZEL_FILTER_ERR_DAMAGED;
                at += length;
            }
        }
        uint8_t siz[42];
        if (!data_.Read(at, siz, sizeof siz) || zelimg::GetBe32(siz) != 0xFF4FFF51) return ZEL_FILTER_ERR_DAMAGED;
        const uint64_t x1 = zelimg::GetBe32(siz + 8), y1 = zelimg::GetBe32(siz + 12);
        const uint64_t x0 = zelimg::GetBe32(siz + 16), y0 = zelimg::GetBe32(siz + 20);
        const uint64_t tw = zelimg::GetBe32(siz + 24), th = zelimg::GetBe32(siz + 28);
        const uint64_t tx0 = zelimg::GetBe32(siz + 32), ty0 = zelimg::GetBe32(siz + 36);
        const uint32_t components = zelimg::GetBe16(siz + 40);
        if (x1 <= x0 || y1 <= y0 || tw == 0 || th == 0 || tx0 > x0 || ty0 > y0) return ZEL_FILTER_ERR_DAMAGED;
        if (x1 - x0 != width_ || (length_ != 0 && y1 - y0 != length_)) return ZEL_FILTER_ERR_MISMATCH;
        if (length_ == 0 && (x1 - x0) * (y1 - y0) > kMostSamples) return ZEL_FILTER_ERR_FORMAT;
        const uint64_t tiles = ((x1 - tx0 + tw - 1) / tw) * ((y1 - ty0 + th - 1) / th);
        if (tiles > kMostTiles || (components != 1 && components != 3)) return ZEL_FILTER_ERR_FORMAT;
        return 0;
    }

    int32_t CheckHeader() {
        const opj_image_t &im = *image_;
        if (im.x1 <= im.x0 || im.y1 <= im.y0) return ZEL_FILTER_ERR_DAMAGED;
        const uint64_t w = im.x1 - im.x0, h = im.y1 - im.y0;
        if (w != width_ || (length_ != 0 && h != length_)) return ZEL_FILTER_ERR_MISMATCH;
        if (im.numcomps != 1 && im.numcomps != 3) return ZEL_FILTER_ERR_FORMAT;
        if (samples_ != 0 && static_cast<uint32_t>(samples_) != im.numcomps) return ZEL_FILTER_ERR_MISMATCH;
        switch (im.color_space) {
        case OPJ_CLRSPC_UNKNOWN:
        case OPJ_CLRSPC_UNSPECIFIED:
        case OPJ_CLRSPC_SRGB:
        case OPJ_CLRSPC_GRAY:
            break;
        default:
            return ZEL_FILTER_ERR_FORMAT;
        }
        for (uint32_t c = 0; c < im.numcomps; ++c) {
            const opj_image_comp_t &comp = im.comps[c];
            if (comp.dx != 1 || comp.dy != 1 || comp.sgnd || comp.prec < 1 || comp.prec > 16)
                return ZEL_FILTER_ERR_FORMAT;
        }
        if (length_ == 0 && w * h > kMostSamples) return ZEL_FILTER_ERR_FORMAT;
        height_ = static_cast<uint32_t>(h);
        return 0;
    }

    // An 8-bit value of a component's sample.
    static uint8_t Eight(int32_t v, uint32_t prec) {
        const int32_t top = (1 << prec) - 1;
        v = std::clamp(v, 0, top);
        return prec == 8 ? static_cast<uint8_t>(v) : static_cast<uint8_t>((v * 255 + top / 2) / top);
    }

    // One output row from the components' samples at index at of each.
    void Emit(const int32_t *const planes[3], size_t at, Output &out) {
        const opj_image_t &im = *image_;
        uint8_t *p = row_.data();
        for (uint32_t x = 0; x < width_; ++x, p += 3) {
            if (im.numcomps == 1) {
                p[0] = p[1] = p[2] = Eight(planes[0][at + x], im.comps[0].prec);
            } else {
                p[2] = Eight(planes[0][at + x], im.comps[0].prec);
                p[1] = Eight(planes[1][at + x], im.comps[1].prec);
                p[0] = Eight(planes[2][at + x], im.comps[2].prec);
            }
        }
        out.Write(row_.data(), rowBytes_);
    }

    int32_t Strips(Output &out) {
        const opj_image_t &im = *image_;
        for (uint32_t y = 0; y < height_ && !out.failed(); y += kStripRows) {
            const uint32_t rows = std::min(kStripRows, height_ - y);
            if (!opj_set_decode_area(codec_, image_, static_cast<OPJ_INT32>(im.x0), static_cast<OPJ_INT32>(im.y0 + y),
                                     static_cast<OPJ_INT32>(im.x1), static_cast<OPJ_INT32>(im.y0 + y + rows)) ||
                !opj_decode(codec_, stream_, image_))
                return ZEL_FILTER_ERR_DAMAGED;
            const int32_t *planes[3] = {};
            for (uint32_t c = 0; c < im.numcomps; ++c) {
                if (!im.comps[c].data || im.comps[c].w != width_ || im.comps[c].h != rows) return ZEL_FILTER_ERR_DAMAGED;
                planes[c] = im.comps[c].data;
            }
            for (uint32_t k = 0; k < rows && !out.failed(); ++k) Emit(planes, size_t{k} * width_, out);
        }
        return out.status();
    }

    // Tiles in the codestream's order, each into the band of its tile row;
    // a band goes out when its tiles are in and the bands above it are out.
    int32_t Tiles(Output &out) {
        const opj_image_t &im = *image_;
        struct Band {
            uint32_t y0 = 0, rows = 0;
            uint64_t filled = 0;  // samples placed
            std::vector<int32_t> planes[3];
        };
        std::map<uint32_t, Band> bands;  // by first row
        uint32_t next = 0;               // the first row not out yet
        std::vector<uint8_t> tile;
        for (;;) {
            OPJ_UINT32 index = 0, size = 0, count = 0;
            OPJ_INT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            OPJ_BOOL more = OPJ_FALSE;
            if (!opj_read_tile_header(codec_, stream_, &index, &size, &x0, &y0, &x1, &y1, &count, &more))
                return ZEL_FILTER_ERR_DAMAGED;
            if (!more) break;
            if (count != im.numcomps || x0 < static_cast<OPJ_INT32>(im.x0) || y0 < static_cast<OPJ_INT32>(im.y0) ||
                x1 > static_cast<OPJ_INT32>(im.x1) || y1 > static_cast<OPJ_INT32>(im.y1) || x1 <= x0 || y1 <= y0)
                return ZEL_FILTER_ERR_DAMAGED;
            const uint32_t tw = static_cast<uint32_t>(x1 - x0), th = static_cast<uint32_t>(y1 - y0);
            const uint32_t bandY = static_cast<uint32_t>(y0) - im.y0;
            if (uint64_t{tw} * th * count > kMostSamples * 4) return ZEL_FILTER_ERR_FORMAT;
            tile.resize(size);
            if (!opj_decode_tile_data(codec_, index, tile.data(), size, stream_)) return ZEL_FILTER_ERR_DAMAGED;
            Band &band = bands[bandY];
            if (band.rows == 0) {
                if (bandY < next) return ZEL_FILTER_ERR_DAMAGED;  // a tile row that went out already
                band.y0 = bandY;
                band.rows = th;
                for (uint32_t c = 0; c < count; ++c) band.planes[c].assign(size_t{width_} * th, 0);
            }
            if (band.rows != th) return ZEL_FILTER_ERR_DAMAGED;
            // The tile's data: each component's samples in turn, one, two
            // or four bytes each by its depth.
            size_t at = 0;
            for (uint32_t c = 0; c < count; ++c) {
                const uint32_t prec = im.comps[c].prec, bytes = prec <= 8 ? 1 : prec <= 16 ? 2 : 4;
                if (size < at + size_t{tw} * th * bytes) return ZEL_FILTER_ERR_DAMAGED;
                for (uint32_t ty = 0; ty < th; ++ty) {
                    int32_t *target = band.planes[c].data() + size_t{ty} * width_ + (static_cast<uint32_t>(x0) - im.x0);
                    for (uint32_t tx = 0; tx < tw; ++tx, at += bytes) {
                        const uint8_t *s = tile.data() + at;
                        int32_t v = 0;
                        if (bytes == 1) v = s[0];
                        else if (bytes == 2) std::memcpy(&v, s, 2), v &= 0xFFFF;
                        else std::memcpy(&v, s, 4);
                        target[tx] = v;
                    }
                }
            }
            band.filled += uint64_t{tw} * th;
            while (!bands.empty() && bands.begin()->first == next &&
                   bands.begin()->second.filled >= uint64_t{width_} * bands.begin()->second.rows) {
                Band &done = bands.begin()->second;
                const int32_t *planes[3] = {done.planes[0].data(), done.planes[1].data(), done.planes[2].data()};
                for (uint32_t k = 0; k < done.rows && !out.failed(); ++k) Emit(planes, size_t{k} * width_, out);
                next += done.rows;
                bands.erase(bands.begin());
            }
        }
        if (next != height_) return ZEL_FILTER_ERR_DAMAGED;
        return out.status();
    }

    const uint32_t width_, length_;
    const int32_t samples_;
    const size_t rowBytes_;
    uint32_t height_ = 0;
    ByteStore data_;
    Source source_;
    opj_codec_t *codec_ = nullptr;
    opj_stream_t *stream_ = nullptr;
    opj_image_t *image_ = nullptr;
    std::vector<uint8_t> row_;
};

class Decoder final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{259, kCompressionJpeg2000, kCompressionQuadRows}, {262, kAny, kPhotometricBgr}, {1688, kAny, 1}}}};
    }
    int32_t Describe(const Format &, const Form &, Format &out) override {
        out.Set(kSamplesPerPixel, 3);
        out.Set(kBitsPerSample, 8);
        out.Set(kPlanar, kPlanarChunky);
        out.colorMap.clear();
        return out.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<J2kFile>(zone.in, zone.out); }
};

}  // namespace

ZEL_FILTER_MAIN(Decoder)
