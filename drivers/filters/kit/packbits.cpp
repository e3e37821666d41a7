/*
 * Codes a block of bytes in one pass, at each position choosing between a repeat of one byte and a
 * stretch of literals copied as they are.
 */
#include "packbits.h"

#include <cstring>

namespace zelkit {

size_t PackBits(const uint8_t *in, size_t n, uint8_t *out) {
    uint8_t *start = out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
        // A pair is coded as a run only at the start or end of the input, so 5 5 9 gives FF 05 00
        // 09.
        if (run >= 3 || (run == 2 && (i + 2 == n || i == 0))) {
            *out++ = static_cast<uint8_t>(1 - static_cast<int>(run));
            *out++ = in[i];
            i += run;
            continue;
        }
        // Literal bytes up to the next run of three (or the end).
        size_t literal = 0;
        while (i + literal < n && literal < 128) {
            const size_t at = i + literal;
            if (at + 2 < n && in[at] == in[at + 1] && in[at] == in[at + 2]) break;
            ++literal;
        }
        *out++ = static_cast<uint8_t>(literal - 1);
        std::memcpy(out, in + i, literal);
        out += literal;
        i += literal;
    }
    return static_cast<size_t>(out - start);
}

}  // namespace zelkit
