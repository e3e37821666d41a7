/*
 * zel/numtext.h - 32-bit numbers as decimal or hexadecimal text and back,
 * without locale, blanks or prefixes, and two byte transforms for image
 * data.
 *
 * Buffer sizes: the free form (width 0) writes at most
 * ZEL_DECIMAL_TEXT_SIZE bytes (decimal, sign and terminator included) or
 * ZEL_HEX_TEXT_SIZE bytes (hexadecimal); the fixed form (width w > 0)
 * writes exactly w bytes and no terminator.
 */
#ifndef ZEL_NUMTEXT_H
#define ZEL_NUMTEXT_H

#include "platform.h"

ZEL_EXTERN_C_BEGIN

#define ZEL_DECIMAL_TEXT_SIZE 12 /* "-2147483648" and terminator */
#define ZEL_HEX_TEXT_SIZE 9      /* "FFFFFFFF" and terminator */

/* Width 0: shortest text with "-" for negative values, terminated; returns
 * a pointer at the terminator. Width w > 0: exactly w digits, zero-filled
 * on the left, higher digits dropped, no sign and no terminator; returns
 * buffer + w (a negative value is written as the digits of its magnitude). */
ZEL_API char *ZEL_CALL ZelPrintDecimalLong(char *buffer, int32_t value, uint16_t width);
ZEL_API char *ZEL_CALL ZelPrintHexLong(char *buffer, uint32_t value, uint16_t width);
/* Reads an optional "-" and at most maxDigits digits (0 means 1000);
 * stops at the first other character. Wraps around at 32 bits. */
ZEL_API int32_t ZEL_CALL ZelScanDecimalLong(const char *text, uint16_t maxDigits);
ZEL_API uint32_t ZEL_CALL ZelScanHexLong(const char *text, uint16_t maxDigits);

ZEL_API char *ZEL_CALL ZelPrintDecimal(char *buffer, int32_t value, uint16_t width);
ZEL_API char *ZEL_CALL ZelPrintHex(char *buffer, uint32_t value, uint16_t width);
ZEL_API int32_t ZEL_CALL ZelScanDecimal(const char *text, uint16_t maxDigits);
ZEL_API uint32_t ZEL_CALL ZelScanHex(const char *text, uint16_t maxDigits);

/* dst[i] = src[i] with its bits in the opposite order / every bit flipped.
 * dst may be src. Return 0. */
ZEL_API int32_t ZEL_CALL ZelMemReverse(void *dst, const void *src, uint16_t count);
ZEL_API int32_t ZEL_CALL ZelMemInvert(void *dst, const void *src, uint16_t count);

ZEL_EXTERN_C_END

#endif /* ZEL_NUMTEXT_H */
