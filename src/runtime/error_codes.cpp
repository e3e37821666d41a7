// The number of an error code in any of its forms (runtime/error_codes.h).

#include "runtime/error_codes.h"

#include <zel/errors.h>

using namespace zel::errors;

ZEL_API int32_t ZEL_CALL ZelErrorNumber(int32_t code) {
    if (code >= 0) return 0;
    uint16_t high = HighHalf(code);
    if (high == 0xFFFF) return code;
    if (high == kSystemResultHigh) {
        uint16_t low = LowHalf(code);
        return low >= 0x200 ? -static_cast<int32_t>(low) : ZERR_COM;
    }
    return static_cast<int16_t>(high);
}
