// ZFBMPENC, the BMP encoder: an uncompressed image to a BMP file
// (compression 50006), one file per zone: the 14-byte file header, a
// 40-byte BITMAPINFOHEADER, the colour table, then the rows from the
// bottom one up, each padded to a multiple of 4 bytes, as every BMP
// reader expects.
// - One sample of 1, 4 or 8 bits: the bits as they are, with a colour
//   table of 2^bits entries that gives each index its colour (gray from
//   the photometric, or the colour map of a palette).
// - Interleaved 8-bit RGB or BGR: 24 bits per pixel, blue first.
// The resolution (tags 282 and 283) becomes pixels per metre. The rows
// wait in a RowStore until the last one is in; the file goes out then.

#include <cstring>
#include <memory>

#include "kit/pixels.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFBMPENC Version 1.0");
ZEL_TEXT(129, "+BMP Encoder");
ZEL_TEXT(150, "+BMP Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

void Put16(uint8_t *at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
}

// Pixels per metre of a resolution in dots per inch, rounded; 0 without.
uint32_t PerMetre(const std::optional<Rational> &dpi) {
    if (!dpi || dpi->numerator <= 0 || dpi->denominator <= 0) return 0;
    const uint64_t n = static_cast<uint64_t>(dpi->numerator), d = static_cast<uint64_t>(dpi->denominator);
    return static_cast<uint32_t>(std::min<uint64_t>((n * 10000 + d * 127) / (d * 254), 0x7FFFFFFF));
}

class BmpRows final : public RowConversion {
public:
    BmpRows(const Format &in, const PixelReader &reader)
        : RowConversion(in.RowBytes(), in.Length()),
          reader_(reader),
          width_(in.Width()),
          bitCount_(in.Bits() * in.Samples()),
          stride_((uint64_t{in.Width()} * bitCount_ + 31) / 32 * 4),
          bgr_(in.Photometric() == kPhotometricBgr),
          xPerMetre_(PerMetre(in.xResolution)),
          yPerMetre_(PerMetre(in.yResolution)),
          store_(stride_),
          row_(new uint8_t[stride_]()),
          scratch_(new uint8_t[stride_]) {}

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &) override {
        const size_t inBytes = static_cast<size_t>(rowBytes());
        for (size_t k = 0; k < count; ++k) {
            const uint8_t *in = rows + k * inBytes;
            uint8_t *bmp = row_.get();
            if (bitCount_ == 24 && !bgr_) {
                for (uint32_t x = 0; x < width_; ++x, in += 3) {
                    bmp[3 * x] = in[2];
                    bmp[3 * x + 1] = in[1];
                    bmp[3 * x + 2] = in[0];
                }
            } else {
                std::memcpy(bmp, in, inBytes);
                if (const unsigned used = (uint64_t{width_} * bitCount_) % 8)
                    bmp[inBytes - 1] &= static_cast<uint8_t>(0xFF00u >> used);
            }
            if (int32_t r = store_.Append(bmp, 1)) return r;
        }
        return 0;
    }

    int32_t Finish(Output &out) override {
        const uint64_t height = store_.size();
        const uint32_t colours = bitCount_ <= 8 ? 1u << bitCount_ : 0;
        const uint64_t offset = 14 + 40 + uint64_t{colours} * 4;
        const uint64_t size = offset + stride_ * height;
        if (size > 0xFFFFFFFFu || height > 0x7FFFFFFF || width_ > 0x7FFFFFFF) return ZEL_FILTER_ERR_FORMAT;
        uint8_t head[14 + 40] = {'B', 'M'};
        Put32(head + 2, static_cast<uint32_t>(size));
        Put32(head + 10, static_cast<uint32_t>(offset));
        Put32(head + 14, 40);
        Put32(head + 18, width_);
        Put32(head + 22, static_cast<uint32_t>(height));
        Put16(head + 26, 1);
        Put16(head + 28, bitCount_);
        Put32(head + 34, static_cast<uint32_t>(stride_ * height));
        Put32(head + 38, xPerMetre_);
        Put32(head + 42, yPerMetre_);
        Put32(head + 46, colours);
        out.Write(head, sizeof head);
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t *c = &reader_.indexRgb()[3 * i];
            const uint8_t entry[4] = {c[2], c[1], c[0], 0};
            out.Write(entry, 4);
        }
        for (uint64_t y = height; y-- > 0 && !out.failed();) {
            const uint8_t *row = store_.Row(y, scratch_.get());
            if (!row) return ZEL_FILTER_ERR_TEMPFILE;
            out.Pass(row, static_cast<size_t>(stride_));
        }
        return out.status();
    }

    PixelReader reader_;
    uint32_t width_, bitCount_;
    uint64_t stride_;
    bool bgr_;
    uint32_t xPerMetre_, yPerMetre_;
    RowStore store_;
    std::unique_ptr<uint8_t[]> row_, scratch_;  // a BMP row (its padding stays 0), a row read back
};

bool Encodable(const Format &in, PixelReader &reader) {
    if (!reader.Init(in)) return false;
    return in.Samples() == 3 || in.Bits() == 1 || in.Bits() == 4 || in.Bits() == 8;
}

class Encoder final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{kCompression, 1, kCompressionBmp}, {kPrepared, kAny, 1}}}};
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        PixelReader reader;
        return Encodable(in, reader) ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        PixelReader reader;
        if (!Encodable(zone.in, reader)) return nullptr;
        return std::make_unique<BmpRows>(zone.in, reader);
    }
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
