// ZFJ2KENC, the JPEG 2000 encoder over OpenJPEG: 8-bit colour or gray
// rows to a JP2 file per zone (compression 50016), coded without loss
// (the reversible 5-3 wavelet, one quality layer, the reversible colour
// transform for colour), as opj_compress codes by default. Its input is
// the conversion table's, BGR rows padded to four bytes (compression
// 50001, photometric 120), and besides it BGR and RGB rows of either
// compression and gray rows (photometric 1); colour leaves as RGB
// (photometric 2), gray as gray.
//
// The image goes to OpenJPEG in tiles of the image's width and up to 512
// rows, each coded as its rows are in, so memory follows a tile and not
// the image. The file's boxes (signature, file type, the header with the
// image's size, its colour space, sRGB or gray, and its resolution) are
// written here, the codestream box last with the length 0 that runs to
// the end of the file: what lets the codestream go out as OpenJPEG makes
// it, since its length is known only at the end.

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imgkit/imgkit.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFJ2KENC Version 1.0");
ZEL_TEXT(129, "+JPEG 2000 Encoder");
ZEL_TEXT(150, "+JPEG 2000 Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;
using zelimg::Be16;
using zelimg::Be32;
using zelkit::HeightFirst;

constexpr int32_t kCompressionJpeg2000 = 50016;
constexpr uint32_t kTileRows = 512;

enum Case { kBgr = 1, kRgb, kGray };

void Quiet(const char *, void *) {}

// The boxes in front of the codestream.
std::vector<uint8_t> Jp2Boxes(uint32_t width, uint32_t height, uint32_t components, uint32_t xDpi, uint32_t yDpi) {
    std::vector<uint8_t> b = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    Be32(b, 20);
    b.insert(b.end(), {'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    // Resolution as grid points per metre: dpi x 100 / 254 x 10^2 (or
    // x 10 / 254 x 10^3 above 655 dpi, for 16 bits).
    std::vector<uint8_t> res;
    if (xDpi && yDpi) {
        auto part = [](uint32_t dpi, uint16_t *n, int8_t *e) {
            if (dpi * 100 <= 0xFFFF) *n = static_cast<uint16_t>(dpi * 100), *e = 2;
            else *n = static_cast<uint16_t>(dpi * 10), *e = 3;
        };
        uint16_t vn, hn;
        int8_t ve, he;
        part(yDpi, &vn, &ve);
        part(xDpi, &hn, &he);
        Be32(res, 8 + 18);
        res.insert(res.end(), {'r', 'e', 's', ' '});
        Be32(res, 18);
        res.insert(res.end(), {'r', 'e', 's', 'c'});
        Be16(res, vn);
        Be16(res, 254);
        Be16(res, hn);
        Be16(res, 254);
        res.push_back(static_cast<uint8_t>(ve));
        res.push_back(static_cast<uint8_t>(he));
    }
    Be32(b, static_cast<uint32_t>(8 + 22 + 15 + res.size()));
    b.insert(b.end(), {'j', 'p', '2', 'h'});
    Be32(b, 22);
    b.insert(b.end(), {'i', 'h', 'd', 'r'});
    Be32(b, height);
    Be32(b, width);
    Be16(b, components);
    b.insert(b.end(), {7, 7, 0, 0});  // 8 bits unsigned; JPEG 2000 coded; colour space known; no rights
    Be32(b, 15);
    b.insert(b.end(), {'c', 'o', 'l', 'r', 1, 0, 0});
    Be32(b, components == 3 ? 16 : 17);  // sRGB, greyscale
    b.insert(b.end(), res.begin(), res.end());
    b.insert(b.end(), {0, 0, 0, 0, 'j', 'p', '2', 'c'});
    return b;
}

// The codestream goes straight to the zone's output; OpenJPEG's encoder
// writes it in order and never seeks back (no TLM markers).
struct Sink {
    Output *out = nullptr;
    uint64_t written = 0;
};
OPJ_SIZE_T WriteOut(void *buffer, OPJ_SIZE_T n, void *user) {
    auto *sink = static_cast<Sink *>(user);
    sink->out->Write(buffer, n);
    if (sink->out->failed()) return static_cast<OPJ_SIZE_T>(-1);
    sink->written += n;
    return n;
}
OPJ_OFF_T NoSkip(OPJ_OFF_T, void *) { return -1; }
OPJ_BOOL SeekHere(OPJ_OFF_T at, void *user) {
    return at >= 0 && static_cast<uint64_t>(at) == static_cast<Sink *>(user)->written;
}

class J2kRows final : public HeightFirst {
public:
    J2kRows(const Format &in, int form)
        : HeightFirst(RowBytesOf(in), in.Length()),
          form_(form),
          width_(in.Width()),
          components_(form == kGray ? 1 : 3),
          xDpi_(zelimg::Dpi(in.xResolution)),
          yDpi_(zelimg::Dpi(in.yResolution)) {}
    ~J2kRows() override {
        if (stream_) opj_stream_destroy(stream_);
        if (codec_) opj_destroy_codec(codec_);
        if (image_) opj_image_destroy(image_);
    }

    // Rows padded to four bytes for compression 50001.
    static uint64_t RowBytesOf(const Format &in) {
        const uint64_t bytes = in.RowBytes();
        return in.Value(kCompression) == kCompressionQuadRows ? (bytes + 3) / 4 * 4 : bytes;
    }

private:
    int32_t Begin(uint32_t height, Output &out) override {
        height_ = height;
        tileRows_ = std::min(height, kTileRows);
        opj_cparameters_t p;
        opj_set_default_encoder_parameters(&p);
        p.tcp_numlayers = 1;
        p.tcp_rates[0] = 0;
        p.cp_disto_alloc = 1;
        p.tcp_mct = components_ == 3 ? 1 : 0;
        p.tile_size_on = OPJ_TRUE;
        p.cp_tdx = static_cast<int>(width_);
        p.cp_tdy = static_cast<int>(tileRows_);
        // As many levels as the tile allows, up to opj_compress's six.
        int levels = 1;
        while (levels < 6 && (std::min(width_, tileRows_) >> levels) > 0) ++levels;
        p.numresolution = levels;

        opj_image_cmptparm_t parts[3];
        std::memset(parts, 0, sizeof parts);
        for (uint32_t c = 0; c < components_; ++c) {
            parts[c].dx = parts[c].dy = 1;
            parts[c].w = width_;
            parts[c].h = height;
            parts[c].prec = 8;
            parts[c].sgnd = 0;
        }
        image_ = opj_image_tile_create(components_, parts, components_ == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
        if (!image_) return ZERR_NO_MEMORY;
        image_->x0 = image_->y0 = 0;
        image_->x1 = width_;
        image_->y1 = height;
        codec_ = opj_create_compress(OPJ_CODEC_J2K);
        if (!codec_) return ZERR_NO_MEMORY;
        opj_set_error_handler(codec_, Quiet, nullptr);
        opj_set_warning_handler(codec_, Quiet, nullptr);
        opj_set_info_handler(codec_, Quiet, nullptr);
        if (!opj_setup_encoder(codec_, &p, image_)) return ZEL_FILTER_ERR_FORMAT;

        const std::vector<uint8_t> boxes = Jp2Boxes(width_, height, components_, xDpi_, yDpi_);
        out.Write(boxes.data(), boxes.size());
        sink_.out = &out;
        stream_ = opj_stream_create(size_t{1} << 20, OPJ_FALSE);
        if (!stream_) return ZERR_NO_MEMORY;
        opj_stream_set_user_data(stream_, &sink_, nullptr);
        opj_stream_set_write_function(stream_, WriteOut);
        opj_stream_set_skip_function(stream_, NoSkip);
        opj_stream_set_seek_function(stream_, SeekHere);
        if (!opj_start_compress(codec_, image_, stream_)) return Failed(out);
        tile_.assign(size_t{width_} * tileRows_ * components_, 0);
        return out.status();
    }

    int32_t Take(const uint8_t *rows, size_t count, Output &out) override {
        sink_.out = &out;
        const size_t step = static_cast<size_t>(rowBytes());
        for (size_t k = 0; k < count; ++k) {
            const uint8_t *row = rows + k * step;
            const size_t plane = size_t{width_} * TileHeight(tile_index_);
            uint8_t *at = tile_.data() + size_t{width_} * inTile_;
            if (form_ == kGray) {
                std::memcpy(at, row, width_);
            } else {
                // Planar, red first.
                const size_t red = form_ == kBgr ? 2 : 0, blue = 2 - red;
                uint8_t *r = at, *g = at + plane, *b = at + 2 * plane;
                for (uint32_t x = 0; x < width_; ++x, row += 3) {
                    r[x] = row[red];
                    g[x] = row[1];
                    b[x] = row[blue];
                }
            }
            if (++inTile_ == TileHeight(tile_index_)) {
                if (!opj_write_tile(codec_, tile_index_, tile_.data(), static_cast<OPJ_UINT32>(plane * components_),
                                    stream_))
                    return Failed(out);
                ++tile_index_;
                inTile_ = 0;
            }
        }
        return out.status();
    }

    int32_t Done(Output &out) override {
        sink_.out = &out;
        if (!opj_end_compress(codec_, stream_)) return Failed(out);
        return out.status();
    }

    uint32_t TileHeight(uint32_t index) const { return std::min(tileRows_, height_ - index * tileRows_); }
    int32_t Failed(Output &out) const { return out.failed() ? out.status() : ZERR_CONTROL_SOFTWARE; }

    const int form_;
    const uint32_t width_, components_, xDpi_, yDpi_;
    uint32_t height_ = 0, tileRows_ = 0, tile_index_ = 0, inTile_ = 0;
    opj_image_t *image_ = nullptr;
    opj_codec_t *codec_ = nullptr;
    opj_stream_t *stream_ = nullptr;
    Sink sink_;
    std::vector<uint8_t> tile_;
};

class Encoder final : public Filter {
public:
    std::vector<Form> Forms() const override {
        constexpr int32_t A = kAny, J = kCompressionJpeg2000, Q = kCompressionQuadRows;
        return {
            {{{259, Q, J}, {262, 120, 2}, {284, 1, 1}, {1688, A, 1}}, kBgr},
            {{{259, 1, J}, {262, 120, 2}, {284, 1, 1}, {1688, A, 1}}, kBgr},
            {{{259, 1, J}, {262, 2, 2}, {284, 1, 1}, {1688, A, 1}}, kRgb},
            {{{259, Q, J}, {262, 2, 2}, {284, 1, 1}, {1688, A, 1}}, kRgb},
            {{{259, 1, J}, {262, 1, 1}, {1688, A, 1}}, kGray},
            {{{259, Q, J}, {262, 1, 1}, {1688, A, 1}}, kGray},
        };
    }
    int32_t Describe(const Format &in, const Form &form, Format &) override {
        return Codable(in, form.id) ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        if (!Codable(zone.in, zone.form.id)) return nullptr;
        return std::make_unique<J2kRows>(zone.in, zone.form.id);
    }

private:
    static bool Codable(const Format &in, int form) {
        // The codestream's sizes are 32-bit; a tile's planes stay in memory.
        if (in.Width() == 0 || in.Bits() != 8 || in.RowBytes() == 0) return false;
        if (uint64_t{in.Width()} * kTileRows * 3 > (uint64_t{1} << 31)) return false;
        return in.Samples() == (form == kGray ? 1u : 3u);
    }
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
