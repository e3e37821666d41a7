// What the image codec filters (JPEG, JPEG 2000, GIF, PCX and the file
// packers PCX, DCX, GIF, PICT, PDA) share beyond the filter kit: colour
// tables of one-sample formats, resolutions in whole dots per inch,
// samples packed and unpacked, and the little- and big-endian numbers of
// file headers.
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

}  // namespace zelimg

#endif
