// The forms of an error code: plain (the negative number itself), packed
// (the number in the high half, the source of the error in the low half)
// and the system results of the component interface (high half 0x8004).
// Every layer that looks at a code's number uses these; the texts of the
// codes are in core/errors.cpp.
#ifndef ZEL_RUNTIME_ERROR_CODES_H
#define ZEL_RUNTIME_ERROR_CODES_H

#include <cstdint>

namespace zel::errors {

inline constexpr uint16_t kSystemResultHigh = 0x8004;

constexpr uint16_t HighHalf(int32_t code) { return static_cast<uint16_t>(static_cast<uint32_t>(code) >> 16); }
constexpr uint16_t LowHalf(int32_t code) { return static_cast<uint16_t>(static_cast<uint32_t>(code)); }

}  // namespace zel::errors

#endif
