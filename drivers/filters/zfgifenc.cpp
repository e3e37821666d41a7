// ZFGIFENC, the GIF encoder over giflib: uncompressed rows to GIF image
// data (compression 50005), one image per zone. GIF data is what a GIF
// file holds of an image after its descriptor: the LZW code size byte,
// the LZW codes in sub-blocks of at most 255 bytes, each after its
// length byte, and the empty block that ends them; rows top to bottom,
// not interlaced. The colour table is not part of it: the tags give it
// (the photometric, or the colour map of a palette), and the GIF file
// packer writes it into the file.
// - One sample of 1, 2, 4 or 8 bits (photometric 0, 1, 3 or 50000): the
//   samples are the colour indices.
// - 8-bit RGB or BGR: each pixel becomes the index of the nearest colour
//   of the kit's 8-bit palette (the palette converter's), and the output
//   is labelled a palette image of 8 bits with that colour map.
// giflib writes a whole file; what comes before the image data (header,
// screen, colour table, image descriptor: sizes known beforehand) and
// the trailer after it are left out. GIF holds at most 65535 rows of
// 65535 pixels; the height comes first, so rows of an unknown length
// wait until the zone ends.

#include <gif_lib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "imgkit/imgkit.h"
#include "kit/pixels.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFGIFENC Version 1.0");
ZEL_TEXT(129, "+GIF Encoder");
ZEL_TEXT(150, "+GIF Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;
using zelkit::HeightFirst;

constexpr int32_t kCompressionGif = 50005;

// What giflib writes goes to the zone's output, but the bytes in front of
// the image data and the trailer.
struct Sink {
    Output *out = nullptr;
    uint64_t skip = 0;     // bytes still to leave out
    bool closing = false;  // EGifCloseFile writes the trailer only
};
int WriteOut(GifFileType *gif, const GifByteType *data, int n) {
    auto *sink = static_cast<Sink *>(gif->UserData);
    if (n <= 0 || sink->closing) return n;
    size_t at = 0;
    if (sink->skip > 0) {
        at = static_cast<size_t>(std::min<uint64_t>(sink->skip, static_cast<uint64_t>(n)));
        sink->skip -= at;
    }
    sink->out->Write(data + at, static_cast<size_t>(n) - at);
    return sink->out->failed() ? 0 : n;
}

class GifRows final : public HeightFirst {
public:
    GifRows(const Format &in, const PixelReader &reader)
        : HeightFirst(in.RowBytes(), in.Length()),
          reader_(reader),
          width_(in.Width()),
          bits_(in.Samples() == 3 ? 8 : in.Bits()),
          colour_(in.Samples() == 3),
          line_(width_),
          rgb_(colour_ ? size_t{width_} * 3 : 0) {}
    ~GifRows() override { Close(); }

private:
    void Close() {
        if (!gif_) return;
        sink_.closing = true;
        int error = 0;
        EGifCloseFile(gif_, &error);
        gif_ = nullptr;
    }

    int32_t Begin(uint32_t height, Output &out) override {
        if (height > 0xFFFF) return ZEL_FILTER_ERR_FORMAT;
        sink_.out = &out;
        int error = 0;
        gif_ = EGifOpen(&sink_, WriteOut, &error);
        if (!gif_) return ZERR_NO_MEMORY;
        // giflib needs a colour table; its entries do not matter here.
        const int count = 1 << std::max<uint32_t>(bits_, 1);
        ColorMapObject *map = GifMakeMapObject(count, nullptr);
        if (!map) return ZERR_NO_MEMORY;
        sink_.skip = 6 + 7 + 3 * uint64_t(count) + 10;
        const bool ok = EGifPutScreenDesc(gif_, static_cast<int>(width_), static_cast<int>(height), 8, 0, map) == GIF_OK &&
                        EGifPutImageDesc(gif_, 0, 0, static_cast<int>(width_), static_cast<int>(height), false,
                                         nullptr) == GIF_OK;
        GifFreeMapObject(map);
        return ok ? out.status() : Failed(out);
    }

    int32_t Take(const uint8_t *rows, size_t count, Output &out) override {
        sink_.out = &out;
        const size_t step = static_cast<size_t>(rowBytes());
        for (size_t k = 0; k < count; ++k) {
            const uint8_t *row = rows + k * step;
            if (colour_) {
                reader_.Rgb(row, rgb_.data());
                for (uint32_t x = 0; x < width_; ++x)
                    line_[x] = NearestCube(rgb_[3 * x], rgb_[3 * x + 1], rgb_[3 * x + 2]);
            } else {
                zelimg::Unpack(row, width_, bits_, line_.data());
            }
            if (EGifPutLine(gif_, line_.data(), static_cast<int>(width_)) != GIF_OK) return Failed(out);
        }
        return out.status();
    }

    int32_t Done(Output &out) override {
        sink_.out = &out;
        Close();
        return out.status();
    }

    int32_t Failed(Output &out) const { return out.failed() ? out.status() : ZERR_CONTROL_SOFTWARE; }

    const PixelReader reader_;
    const uint32_t width_, bits_;
    const bool colour_;
    std::vector<GifPixelType> line_;
    std::vector<uint8_t> rgb_;
    Sink sink_;
    GifFileType *gif_ = nullptr;
};

class Encoder final : public Filter {
public:
    std::vector<Form> Forms() const override { return {{{{259, 1, kCompressionGif}, {1688, kAny, 1}}}}; }

    int32_t Describe(const Format &in, const Form &, Format &out) override {
        PixelReader reader;
        if (!Codable(in, &reader)) return ZEL_FILTER_ERR_FORMAT;
        if (in.Samples() == 3) {
            out.Set(kSamplesPerPixel, 1);
            out.Set(kBitsPerSample, 8);
            out.Set(kPhotometric, kPhotometricPalette);
            out.colorMap = zelimg::CubeColourMap();
        }
        return 0;
    }

    StartResult Start(const Zone &zone) override {
        PixelReader reader;
        if (!Codable(zone.in, &reader)) return nullptr;
        return std::make_unique<GifRows>(zone.in, reader);
    }

private:
    static bool Codable(const Format &in, PixelReader *reader) {
        if (in.Width() == 0 || in.Width() > 0xFFFF || in.Length() > 0xFFFF) return false;
        return reader->Init(in);
    }
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
