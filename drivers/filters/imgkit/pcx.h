// PCX, which no maintained library in Debian writes: the layout of an
// image's scan lines in planes, their run-length coding, the decoding of
// the runs, and the file's header and palette. The PCX encoders, the
// decoder and the PCX and DCX file packers share it.
//
// PCX data (compression 50000) are the coded scan lines of a PCX file,
// without its header and its palette: for each row, each plane's bytes
// (bytesPerLine of them, an even number, the pad bits and bytes 0) coded
// as runs, a byte of 0xC0 or more being a count (its low six bits) for
// the byte after it, any other byte standing for itself. The planes:
// - one sample of 1 or 8 bits: one plane of those bits;
// - one sample of 2 or 4 bits: that many planes of 1 bit, the first the
//   samples' lowest bits (the 4- and 16-colour form of PCX);
// - three 8-bit samples, line-planar (284 = 5000) or interleaved: three
//   planes, red, green and blue.
#ifndef ZEL_DRIVERS_FILTERS_IMGKIT_PCX_H
#define ZEL_DRIVERS_FILTERS_IMGKIT_PCX_H

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "imgkit.h"

namespace zelimg {

struct PcxLayout {
    uint32_t width = 0;
    uint32_t samples = 1, bits = 1;  // of the rows
    bool interleaved = false;        // three samples side by side (else line-planar)
    uint32_t planes = 1, bitsPerPlane = 1, bytesPerLine = 0;
    uint64_t LineBytes() const { return uint64_t{planes} * bytesPerLine; }
};
// The layout of a format's rows in PCX, or nullopt for a format PCX does
// not hold (or wider than its 65535 pixels).
std::optional<PcxLayout> PcxLayoutOf(const Format &rows);

// Rows to PCX data, one row after another; invert turns every sample's
// bits over first (the inverting encoder).
class PcxCoder {
public:
    PcxCoder(const PcxLayout &layout, bool invert);
    // The most bytes one row codes to.
    size_t Bound() const { return static_cast<size_t>(layout_.LineBytes() * 2); }
    // Codes row to out (Bound() bytes at least); the bytes written.
    size_t Code(const uint8_t *row, uint8_t *out);

private:
    PcxLayout layout_;
    bool invert_;
    std::vector<uint8_t> line_;  // the planes of one row
};

// The conversion of the PCX encoders: each row coded as it comes.
class PcxRows final : public zelkit::RowConversion {
public:
    PcxRows(const Format &in, const PcxLayout &layout, bool invert)
        : RowConversion(in.RowBytes(), in.Length()), coder_(layout, invert) {}

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &out) override;
    PcxCoder coder_;
};

// Where decoded rows go.
class PcxRowSink {
public:
    virtual ~PcxRowSink() = default;
    // A row of n bytes; a negative answer stops the decoding with it.
    virtual int32_t Row(const uint8_t *row, size_t n) = 0;
};

// PCX data back to rows, as they arrive.
class PcxDecoder {
public:
    // rows: the image's length, 0 when unknown.
    PcxDecoder(const PcxLayout &layout, uint32_t rows);
    // The rows the data make go to sink. Once the image is complete, the
    // rest is not looked at.
    int32_t Put(const uint8_t *data, size_t size, PcxRowSink &sink);
    // 0 once the image is complete (with an unknown length: on a row's
    // end), else ZEL_FILTER_ERR_SHORT.
    int32_t End() const;
    uint64_t rows() const { return done_; }

private:
    PcxLayout layout_;
    uint32_t length_;
    std::vector<uint8_t> line_, row_;
    size_t filled_ = 0;
    uint64_t done_ = 0;
    bool counting_ = false;  // the byte before was a count
    uint32_t count_ = 0;
};

// Counts the rows of PCX data without making them: what a file packer
// needs for the header of data of an unknown length.
class PcxCounter {
public:
    explicit PcxCounter(uint64_t lineBytes) : lineBytes_(lineBytes) {}
    void Put(const uint8_t *data, size_t size);
    uint64_t bytes() const { return bytes_; }
    bool Whole() const { return !counting_ && bytes_ % lineBytes_ == 0; }
    uint64_t Rows() const { return bytes_ / lineBytes_; }

private:
    uint64_t lineBytes_;
    uint64_t bytes_ = 0;  // decoded bytes
    bool counting_ = false;
    uint32_t count_ = 0;
};

// A PCX file's 128-byte header for rows of the format (its layout
// given), height rows high.
std::vector<uint8_t> PcxHeader(const Format &rows, const PcxLayout &layout, uint32_t height);
// What follows the data: the 256-colour palette (0x0C and 768 values) of
// an 8-bit one-plane image; nothing for the others.
std::vector<uint8_t> PcxTrailer(const Format &rows, const PcxLayout &layout);

// The PCX data of a zone packed into a PCX file: the header (the height
// learnt from the data when the tags have none), the data checked row by
// row as they pass, the palette. With a known length the file goes to
// the output as the data come; otherwise the data wait in a ByteStore.
// With keep, the file is appended to *keep instead of going out (the DCX
// packer's pages).
//
// PCX readers take a bilevel image's 1 as white and pass by the colours
// of its header: bilevel data of photometric 0 (1 = black) are coded
// again with their bits turned over, so that the file shows the picture
// wherever it is read.
class PcxFile final : private PcxRowSink {
public:
    PcxFile(const Format &rows, const PcxLayout &layout, zelkit::ByteStore *keep = nullptr);
    int32_t Put(const uint8_t *data, size_t size, Output &out);
    int32_t End(Output &out);

private:
    int32_t Row(const uint8_t *row, size_t n) override;
    // Coded rows of the file, in order.
    int32_t Body(const uint8_t *data, size_t size);
    int32_t Emit(const uint8_t *data, size_t size);
    uint64_t RowsSeen() const;

    Format rows_;  // as the file has them
    PcxLayout layout_;
    zelkit::ByteStore *keep_;
    bool started_ = false;
    PcxCounter counter_;
    std::unique_ptr<PcxDecoder> recode_;  // bilevel data turned over
    std::unique_ptr<PcxCoder> coder_;
    std::vector<uint8_t> coded_;
    Output *out_ = nullptr;
    zelkit::ByteStore held_;
};

}  // namespace zelimg

#endif
