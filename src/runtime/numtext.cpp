// Number text and byte transforms. All arithmetic on the 32-bit values is
// done unsigned, so that wrapping around at 32 bits is defined.

#include <zel/numtext.h>

#include <array>

namespace {

// Converts 32-bit values to and from decimal and hexadecimal text, and reverses or inverts the
// bits of byte runs. Both printers end in PrintUnsigned, which takes only a magnitude, so the
// decimal one deals with the sign first. The scanners stop at the first character that is not a
// digit and report no error. The byte transforms share no state with the text half beyond a table
// built at compile time.
constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr std::array<uint8_t, 256> MakeReversalTable() {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        // Bit n moves to bit 7 - n: 0x01 becomes 0x80, and 0x06 becomes 0x60.
        for (unsigned bit = 0; bit < 8; ++bit)
            if (b & (1u << bit)) r |= 0x80u >> bit;
        table[b] = static_cast<uint8_t>(r);
    }
    return table;
}
constexpr std::array<uint8_t, 256> kReversed = MakeReversalTable();

// Writes magnitude in base: the shortest form (width 0, terminated) or
// exactly width digits (no terminator). Returns the end.
char *PrintUnsigned(char *buffer, uint32_t magnitude, uint32_t base, uint16_t width) {
    if (width > 0) {
        // Filling from the right pads with zeros and drops high digits that do not fit: 1234 in
        // base 10 gives "001234" at width 6 and "34" at width 2. The index is signed so that the
        // loop can end at -1.
        for (int i = width - 1; i >= 0; --i) {
            buffer[i] = kHexDigits[magnitude % base];
            magnitude /= base;
        }
        return buffer + width;
    }
    char digits[32];
    int n = 0;
    // Digits come out lowest first, so they are collected here and copied back reversed. Testing
    // after the first pass makes 0 print as "0".
    do {
        digits[n++] = kHexDigits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    char *out = buffer;
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

ZEL_API char *ZEL_CALL ZelPrintDecimalLong(char *buffer, int32_t value, uint16_t width) {
    // The magnitude of the most negative value is 2147483648, which fits an
    // unsigned 32-bit number.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The fixed-width form has no place for a sign: -5 at width 3 gives "005".
    if (width > 0) return PrintUnsigned(buffer, magnitude, 10, width);
    char *out = buffer;
    if (value < 0) *out++ = '-';
    return PrintUnsigned(out, magnitude, 10, 0);
}

ZEL_API char *ZEL_CALL ZelPrintHexLong(char *buffer, uint32_t value, uint16_t width) {
    return PrintUnsigned(buffer, value, 16, width);
}

ZEL_API int32_t ZEL_CALL ZelScanDecimalLong(const char *text, uint16_t maxDigits) {
    if (!text) return 0;
    unsigned limit = maxDigits ? maxDigits : 1000;
    bool negative = false;
    // The sign is not counted against maxDigits: "-123" with a limit of 2 reads as -12.
    if (*text == '-') {
        negative = true;
        ++text;
    }
    uint32_t value = 0;
    for (unsigned i = 0; i < limit && text[i] >= '0' && text[i] <= '9'; ++i) {
        uint32_t digit = static_cast<uint32_t>(text[i] - '0');
        // Subtracting each digit builds the negative value directly: "-12" goes 0, -1, -12 modulo
        // 2^32.
        value = negative ? value * 10u - digit : value * 10u + digit;
    }
    return static_cast<int32_t>(value);
}

ZEL_API uint32_t ZEL_CALL ZelScanHexLong(const char *text, uint16_t maxDigits) {
    if (!text) return 0;
    unsigned limit = maxDigits ? maxDigits : 1000;
    uint32_t value = 0;
    for (unsigned i = 0; i < limit; ++i) {
        // No prefix is skipped: "0x1F" stops at the 'x' and gives 0.
        int digit = HexDigit(text[i]);
        if (digit < 0) break;
        value = value * 16u + static_cast<uint32_t>(digit);
    }
    return value;
}

ZEL_API char *ZEL_CALL ZelPrintDecimal(char *buffer, int32_t value, uint16_t width) {
    return ZelPrintDecimalLong(buffer, value, width);
}
ZEL_API char *ZEL_CALL ZelPrintHex(char *buffer, uint32_t value, uint16_t width) {
    return ZelPrintHexLong(buffer, value, width);
}
ZEL_API int32_t ZEL_CALL ZelScanDecimal(const char *text, uint16_t maxDigits) {
    return ZelScanDecimalLong(text, maxDigits);
}
ZEL_API uint32_t ZEL_CALL ZelScanHex(const char *text, uint16_t maxDigits) {
    return ZelScanHexLong(text, maxDigits);
}

ZEL_API int32_t ZEL_CALL ZelMemReverse(void *dst, const void *src, uint16_t count) {
    auto *out = static_cast<uint8_t *>(dst);
    auto *in = static_cast<const uint8_t *>(src);
    // Each byte is read before its own slot is written, so dst may equal src.
    for (uint16_t i = 0; i < count; ++i) out[i] = kReversed[in[i]];
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelMemInvert(void *dst, const void *src, uint16_t count) {
    auto *out = static_cast<uint8_t *>(dst);
    auto *in = static_cast<const uint8_t *>(src);
    for (uint16_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(255u - in[i]);
    return 0;
}
