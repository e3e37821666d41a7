// PackBits, the run-length code of TIFF (compression 32773) and of
// QuickDraw's pixel maps: a run of 2 to 128 equal bytes is coded as 1 - n
// and the byte, other bytes as n - 1 and up to 128 of them. The PackBits
// encoder codes each row with it, the PICT packer each row of a pixel map.
#ifndef ZEL_DRIVERS_FILTERS_KIT_PACKBITS_H
#define ZEL_DRIVERS_FILTERS_KIT_PACKBITS_H

#include <cstddef>
#include <cstdint>

namespace zelkit {

// The most bytes n bytes code to.
inline constexpr size_t PackBitsBound(size_t n) { return n + (n + 127) / 128; }

// Codes n bytes to out, which holds at least PackBitsBound(n); the bytes
// written. Two equal bytes within other bytes stay literal, where a run
// would cost as much (unless they start or end the bytes).
size_t PackBits(const uint8_t *in, size_t n, uint8_t *out);

}  // namespace zelkit

#endif
