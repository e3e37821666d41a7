// What the image codec filters (JPEG, JPEG 2000, GIF, PCX and the file
// packers PCX, DCX, GIF, PICT, PDA) share beyond the filter kit: bytes
// kept in order with reads from anywhere, row conversions that need the
// height before the first row, colour tables of one-sample formats, and
// the little- and big-endian numbers of file headers.
#ifndef ZEL_DRIVERS_FILTERS_IMGKIT_IMGKIT_H
#define ZEL_DRIVERS_FILTERS_IMGKIT_IMGKIT_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kit/pixels.h"
#include "kit/zelfilter.h"

namespace zelimg {

using zelkit::Format;
using zelkit::Output;

// ---- Bytes in order -------------------------------------------------------

// Bytes kept in arrival order, in memory up to the kit's budget and then
// in the kit's temporary file (a RowStore of 64 KiB rows and a tail), with
// reads of any range: what a decoder over a library that pulls its input
// needs, and a packer that sends a page once its size is known.
class ByteStore {
public:
    static constexpr size_t kChunk = size_t{1} << 16;

    ByteStore();
    uint64_t size() const { return rows_.size() * kChunk + tail_.size(); }
    // 0, ZERR_NO_MEMORY or ZEL_FILTER_ERR_TEMPFILE.
    int32_t Append(const uint8_t *data, size_t n);
    // Copies n bytes from offset; false when the range passes the end or
    // the temporary file cannot be read.
    bool Read(uint64_t offset, uint8_t *data, size_t n) const;
    // Everything, in order, to out: out's status, or ZEL_FILTER_ERR_TEMPFILE.
    int32_t WriteTo(Output &out) const;

private:
    zelkit::RowStore rows_;
    std::vector<uint8_t> tail_;
    mutable std::unique_ptr<uint8_t[]> scratch_;
};

// ---- Row conversions that need the height first ------------------------------

// Rows for a coder whose header gives the image's height before the data
// (JPEG, JPEG 2000, GIF, PICT): with a known length, Begin comes with the
// first rows and the rows go straight on; with an unknown one the rows
// wait in a RowStore until the zone ends, and then go through the same
// calls. An image of no rows answers ZEL_FILTER_ERR_SHORT.
class HeightFirst : public zelkit::RowConversion {
public:
    HeightFirst(uint64_t rowBytes, uint32_t rows) : RowConversion(rowBytes, rows) {}

protected:
    virtual int32_t Begin(uint32_t height, Output &out) = 0;
    // count whole rows, rowBytes() apart, in order.
    virtual int32_t Take(const uint8_t *rows, size_t count, Output &out) = 0;
    // After the last row.
    virtual int32_t Done(Output &out) = 0;

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &out) final;
    int32_t Finish(Output &out) final;

    bool begun_ = false;
    std::unique_ptr<zelkit::RowStore> store_;
};

// A conversion that answers one error: for Start, when what is wrong is
// known only then and is not the format.
class Refuse final : public zelkit::Conversion {
public:
    explicit Refuse(int32_t error) : error_(error) {}
    int32_t Put(const uint8_t *, size_t, Output &) override { return error_; }
    int32_t End(Output &) override { return error_; }

private:
    int32_t error_;
};

// ---- Colours -----------------------------------------------------------------

// The colour of each index of a one-sample format (1, 2, 4 or 8 bits:
// photometric 0, 1, 3 with its colour map, or 50000), 2^bits of them,
// red, green, blue; nullopt for any other format.
std::optional<std::vector<uint8_t>> IndexColours(const Format &in);

// The kit's 8-bit palette (the palette converter's: the 6 x 6 x 6 cube,
// then 40 grays) as a colour map of 256 entries (tag 320's layout), and
// as 768 values red, green, blue.
std::vector<uint16_t> CubeColourMap();
std::array<uint8_t, 768> CubeColours();

// Whole dots per inch of a resolution, rounded; 0 without one or above
// 65535.
uint32_t Dpi(const std::optional<zelkit::Rational> &resolution);

// One-sample rows of 1, 2, 4 or 8 bits as one byte per sample, and back
// (the high bits of each byte first; pad bits of a packed row 0).
void Unpack(const uint8_t *row, uint32_t width, uint32_t bits, uint8_t *samples);
void Pack(const uint8_t *samples, uint32_t width, uint32_t bits, uint8_t *row);

// ---- Numbers in headers ----------------------------------------------------------

inline void Le16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Le32(std::vector<uint8_t> &b, uint32_t v) {
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
inline void Be16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void Be32(std::vector<uint8_t> &b, uint32_t v) {
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}
inline uint32_t GetLe16(const uint8_t *at) { return at[0] | uint32_t{at[1]} << 8; }
inline uint32_t GetLe32(const uint8_t *at) { return GetLe16(at) | GetLe16(at + 2) << 16; }
inline uint32_t GetBe16(const uint8_t *at) { return uint32_t{at[0]} << 8 | at[1]; }
inline uint32_t GetBe32(const uint8_t *at) { return GetBe16(at) << 16 | GetBe16(at + 2); }

// ---- PackBits ----------------------------------------------------------------

// Codes n bytes as PackBits (a run of 2 to 128 equal bytes as 1 - n and
// the byte, other bytes as n - 1 and up to 128 of them); returns the bytes
// written to out, which holds at least PackBitsBound(n).
size_t PackBits(const uint8_t *in, size_t n, uint8_t *out);
inline size_t PackBitsBound(size_t n) { return n + (n + 127) / 128; }

}  // namespace zelimg

#endif
