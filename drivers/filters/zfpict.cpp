// ZFPICT, the PICT file packer: uncompressed rows packed into a PICT file
// (QuickDraw picture, version 2), one file per zone, so a stack of pages
// gives a file for each page. No maintained library in Debian writes
// PICT.
//
// The file: 512 bytes of zeros (the file's own header), the picture's
// size word (0: readers of version 2 count the picture by its opcodes)
// and frame, the version 2 opcode and extended header with the
// resolution, the clip region of the frame, one image opcode with the
// rows, and the end opcode. The rows are coded with PackBits, each after
// its byte count (one byte, two for rows of more than 250 bytes); rows of
// less than 8 bytes stand as they are.
// - One bit: a bitmap (PackBitsRect), 1 = black as QuickDraw has it; rows
//   of photometric 1 or 50000 (1 = white) are turned over.
// - One sample of 2, 4 or 8 bits: a pixel map of that depth
//   (PackBitsRect) with its colour table: the gray of each index for
//   photometric 0 and 1, the colour map of a palette.
// - 8-bit RGB or BGR, interleaved or line-planar: direct pixels of 32 bits
//   (DirectBitsRect), each row's red, green and blue planes packed
//   together (pack type 4).
// Coordinates are 16-bit: at most 32767 rows of 32767 pixels. The frame
// comes first, so rows of an unknown length wait until the zone ends.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imgkit/imgkit.h"
#include "kit/packbits.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPICT Version 1.0");
ZEL_TEXT(129, "+PICT File Packer");
ZEL_TEXT(150, "+PICT File Packer");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;
using zelimg::Be16;
using zelimg::Be32;

constexpr uint32_t kMostSide = 0x7FFF;

enum class Kind { Indexed, Direct };

void Rect(std::vector<uint8_t> &b, uint32_t height, uint32_t width) {
    Be16(b, 0);
    Be16(b, 0);
    Be16(b, height);
    Be16(b, width);
}

class PictRows final : public zelkit::HeightFirst {
public:
    PictRows(const Format &in, std::vector<uint8_t> colours)
        : HeightFirst(in.RowBytes(), in.Length()),
          in_(in),
          width_(in.Width()),
          kind_(in.Samples() == 3 ? Kind::Direct : Kind::Indexed),
          colours_(std::move(colours)) {
        const uint64_t bytes = kind_ == Kind::Direct ? uint64_t{width_} * 3 : (uint64_t{width_} * in.Bits() + 7) / 8;
        // QuickDraw's rows are an even number of bytes (a direct row: four
        // bytes a pixel, of which the packed planes keep three).
        rowBytes_ = kind_ == Kind::Direct ? width_ * 4 : static_cast<uint32_t>((bytes + 1) / 2 * 2);
        if (kind_ == Kind::Indexed && rowBytes_ > 200 && rowBytes_ <= 250) rowBytes_ = 252;
        unpacked_.assign(kind_ == Kind::Direct ? size_t{width_} * 3 : rowBytes_, 0);
        packed_.resize(zelkit::PackBitsBound(unpacked_.size()));
        bgr_ = in.Photometric() == kPhotometricBgr;
        planar_ = in.Value(kPlanar) == kPlanarLines;
    }

private:
    int32_t Begin(uint32_t height, Output &out) override {
        if (height > kMostSide) return ZEL_FILTER_ERR_FORMAT;
        const uint32_t xDpi = zelimg::Dpi(in_.xResolution), yDpi = zelimg::Dpi(in_.yResolution);
        const uint32_t hRes = (xDpi ? xDpi : 72) << 16, vRes = (yDpi ? yDpi : 72) << 16;
        std::vector<uint8_t> b(512, 0);
        Be16(b, 0);
        Rect(b, height, width_);
        Be16(b, 0x0011);  // version 2
        Be16(b, 0x02FF);
        Be16(b, 0x0C00);  // extended header
        Be16(b, 0xFFFE);
        Be16(b, 0);
        Be32(b, hRes);
        Be32(b, vRes);
        Rect(b, height, width_);
        Be32(b, 0);
        Be16(b, 0x0001);  // the clip region: the frame
        Be16(b, 10);
        Rect(b, height, width_);
        if (kind_ == Kind::Direct) {
            Be16(b, 0x009A);
            Be32(b, 0x000000FF);  // the base address of a direct pixel map
        } else {
            Be16(b, 0x0098);
        }
        {
            const uint32_t bits = kind_ == Kind::Direct ? 32 : in_.Bits();
            Be16(b, rowBytes_ | 0x8000);
            Rect(b, height, width_);
            Be16(b, 0);                                // version
            Be16(b, kind_ == Kind::Direct ? 4 : 0);    // pack type
            Be32(b, 0);                                // pack size
            Be32(b, hRes);
            Be32(b, vRes);
            Be16(b, kind_ == Kind::Direct ? 16 : 0);   // pixel type: direct RGB, or indexed
            Be16(b, bits);                             // pixel size
            Be16(b, kind_ == Kind::Direct ? 3 : 1);    // components
            Be16(b, kind_ == Kind::Direct ? 8 : bits); // component size
            Be32(b, 0);                                // plane bytes
            Be32(b, 0);                                // colour table handle
            Be32(b, 0);                                // reserved
            if (kind_ == Kind::Indexed) {
                const uint32_t count = static_cast<uint32_t>(colours_.size() / 3);
                Be32(b, 0);  // seed
                Be16(b, 0);  // flags
                Be16(b, count - 1);
                for (uint32_t i = 0; i < count; ++i) {
                    Be16(b, i);
                    for (uint32_t k = 0; k < 3; ++k) Be16(b, colours_[3 * i + k] * 257u);
                }
            }
        }
        Rect(b, height, width_);  // source
        Rect(b, height, width_);  // destination
        Be16(b, 0);               // srcCopy
        out.Write(b.data(), b.size());
        return out.status();
    }

    int32_t Take(const uint8_t *rows, size_t count, Output &out) override {
        const size_t step = static_cast<size_t>(rowBytes());
        for (size_t k = 0; k < count && !out.failed(); ++k) {
            const uint8_t *row = rows + k * step;
            uint8_t *u = unpacked_.data();
            if (kind_ == Kind::Direct) {
                // Each row as its red, green and blue planes.
                const size_t w = width_;
                if (planar_) {
                    std::memcpy(u, row, 3 * w);
                } else {
                    const size_t red = bgr_ ? 2 : 0, blue = 2 - red;
                    for (size_t x = 0; x < w; ++x, row += 3) {
                        u[x] = row[red];
                        u[w + x] = row[1];
                        u[2 * w + x] = row[blue];
                    }
                }
            } else {
                const size_t bytes = static_cast<size_t>(in_.SampleRowBytes());
                std::memcpy(u, row, bytes);
                if (const unsigned used = (uint64_t{width_} * in_.Bits()) % 8)
                    u[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> used);
            }
            if (rowBytes_ < 8) {
                out.Write(u, unpacked_.size());
                dataBytes_ += unpacked_.size();
                continue;
            }
            const size_t n = zelkit::PackBits(u, unpacked_.size(), packed_.data());
            std::vector<uint8_t> countBytes;
            if (rowBytes_ > 250) Be16(countBytes, static_cast<uint32_t>(n));
            else countBytes.push_back(static_cast<uint8_t>(n));
            out.Write(countBytes.data(), countBytes.size());
            out.Write(packed_.data(), n);
            dataBytes_ += countBytes.size() + n;
        }
        return out.status();
    }

    int32_t Done(Output &out) override {
        std::vector<uint8_t> b;
        if (dataBytes_ % 2) b.push_back(0);  // opcodes start on even bytes
        Be16(b, 0x00FF);
        out.Write(b.data(), b.size());
        return out.status();
    }

    const Format in_;
    const uint32_t width_;
    const Kind kind_;
    const std::vector<uint8_t> colours_;
    uint32_t rowBytes_ = 0;
    bool bgr_ = false, planar_ = false;
    std::vector<uint8_t> unpacked_, packed_;
    uint64_t dataBytes_ = 0;
};

// The colours of the indices of a one-sample format; nothing for colour;
// nullopt for a format PICT does not take here.
std::optional<std::vector<uint8_t>> Colours(const Format &in) {
    if (in.Width() == 0 || in.Width() > kMostSide || in.Length() > kMostSide || in.RowBytes() == 0) return std::nullopt;
    if (in.Samples() == 3) {
        const int32_t photometric = in.Photometric(), planar = in.Value(kPlanar);
        const bool ok = in.Bits() == 8 && (photometric == kPhotometricRgb || photometric == kPhotometricBgr) &&
                        (planar == kPlanarChunky || (planar == kPlanarLines && photometric == kPhotometricRgb));
        if (!ok) return std::nullopt;
        return std::vector<uint8_t>();
    }
    if (in.Samples() != 1) return std::nullopt;
    return zelimg::IndexColours(in);
}

class Packer final : public Filter {
public:
    std::vector<Form> Forms() const override {
        // The table's form asks for data a filter prepared (1688 = 1);
        // the second takes a scanner's rows as well.
        return {
            {{{kCompression, 1, 1}, {kFilePacking, kNotPacked, FilePacking(kFilePict, 1)}, {kPrepared, 1, 1}}},
            {{{kCompression, 1, 1}, {kFilePacking, kNotPacked, FilePacking(kFilePict, 1)}, {kPrepared, kAny, 1}}},
        };
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return Colours(in) ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        auto colours = Colours(zone.in);
        if (!colours) return nullptr;
        return std::make_unique<PictRows>(zone.in, std::move(*colours));
    }
};

}  // namespace

ZEL_FILTER_MAIN(Packer)
