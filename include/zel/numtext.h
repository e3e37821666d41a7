/**
 * @file zel/numtext.h
 * @brief 32-bit numbers as decimal or hexadecimal text and back, and two
 * byte transforms for image data.
 */
#ifndef ZEL_NUMTEXT_H
#define ZEL_NUMTEXT_H

#include "platform.h"

/**
 * @defgroup zel_numtext Number text and byte transforms
 * @brief Numbers to text and back without locale, blanks or prefixes; bit
 * reversal and inversion of bytes.
 *
 * Buffer sizes: the free form (width 0) writes at most
 * ::ZEL_DECIMAL_TEXT_SIZE bytes (decimal, sign and terminator included) or
 * ::ZEL_HEX_TEXT_SIZE bytes (hexadecimal); the fixed form (width w > 0)
 * writes exactly w bytes and no terminator. Nothing is allocated; no
 * function fails. Every function may be called from any thread.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** Bytes the free form of ZelPrintDecimalLong() writes at most:
 *  "-2147483648" and the terminator. */
#define ZEL_DECIMAL_TEXT_SIZE 12
/** Bytes the free form of ZelPrintHexLong() writes at most: "FFFFFFFF" and
 *  the terminator. */
#define ZEL_HEX_TEXT_SIZE 9

/**
 * @brief Writes a signed number as decimal text.
 * @param[out] buffer  receives the text: with @p width 0 at most
 *                     ::ZEL_DECIMAL_TEXT_SIZE bytes, with @p width w exactly
 *                     w bytes. Not null.
 * @param value        the number.
 * @param width        0: the shortest text, "-" before a negative value,
 *                     terminated. w > 0: exactly w digits, zero-filled on the
 *                     left, higher digits dropped (12345 with width 3 is
 *                     "345"), no sign (a negative value is written as the
 *                     digits of its magnitude) and no terminator.
 * @return with width 0 a pointer at the terminator written; with width w,
 *         @p buffer + w.
 */
ZEL_API char *ZEL_CALL ZelPrintDecimalLong(char *buffer, int32_t value, uint16_t width);

/**
 * @brief Writes an unsigned number as hexadecimal text, digits 0-9 and A-F.
 * @param[out] buffer  receives the text: with @p width 0 at most
 *                     ::ZEL_HEX_TEXT_SIZE bytes, with @p width w exactly w
 *                     bytes. Not null.
 * @param value        the number.
 * @param width        0: the shortest text ("0" for 0), terminated. w > 0:
 *                     exactly w digits, zero-filled on the left, higher
 *                     digits dropped, no terminator.
 * @return with width 0 a pointer at the terminator written; with width w,
 *         @p buffer + w.
 */
ZEL_API char *ZEL_CALL ZelPrintHexLong(char *buffer, uint32_t value, uint16_t width);

/**
 * @brief Reads a decimal number: an optional "-" and digits.
 *
 * Stops at the first character that is not a digit (blanks and "+" end the
 * number at once) or after @p maxDigits digits. The value wraps around at
 * 32 bits; "-2147483648" reads exactly.
 * @param text       the text, or null (answer 0).
 * @param maxDigits  the most digits read (the sign does not count); 0 means
 *                   1000.
 * @return the number; 0 for a text without digits ("-" alone included).
 */
ZEL_API int32_t ZEL_CALL ZelScanDecimalLong(const char *text, uint16_t maxDigits);

/**
 * @brief Reads a hexadecimal number: digits 0-9, A-F and a-f, no sign and
 *        no "0x".
 *
 * Stops at the first other character or after @p maxDigits characters.
 * The value wraps around at 32 bits.
 * @param text       the text, or null (answer 0).
 * @param maxDigits  the most digits read; 0 means 1000.
 * @return the number; 0 for a text without digits ("0x10" reads 0).
 */
ZEL_API uint32_t ZEL_CALL ZelScanHexLong(const char *text, uint16_t maxDigits);

/**
 * @brief A second name of ZelPrintDecimalLong().
 * @param[out] buffer  receives the text, as for ZelPrintDecimalLong().
 * @param value        the number.
 * @param width        0, or the exact number of digits.
 * @return as ZelPrintDecimalLong().
 */
ZEL_API char *ZEL_CALL ZelPrintDecimal(char *buffer, int32_t value, uint16_t width);

/**
 * @brief A second name of ZelPrintHexLong().
 * @param[out] buffer  receives the text, as for ZelPrintHexLong().
 * @param value        the number.
 * @param width        0, or the exact number of digits.
 * @return as ZelPrintHexLong().
 */
ZEL_API char *ZEL_CALL ZelPrintHex(char *buffer, uint32_t value, uint16_t width);

/**
 * @brief A second name of ZelScanDecimalLong().
 * @param text       the text, or null.
 * @param maxDigits  the most digits read; 0 means 1000.
 * @return as ZelScanDecimalLong().
 */
ZEL_API int32_t ZEL_CALL ZelScanDecimal(const char *text, uint16_t maxDigits);

/**
 * @brief A second name of ZelScanHexLong().
 * @param text       the text, or null.
 * @param maxDigits  the most digits read; 0 means 1000.
 * @return as ZelScanHexLong().
 */
ZEL_API uint32_t ZEL_CALL ZelScanHex(const char *text, uint16_t maxDigits);

/**
 * @brief Reverses the bit order of every byte: `dst[i]` is `src[i]` with bit
 *        0 as bit 7 and so on (0x01 becomes 0x80, 0x0F becomes 0xF0).
 * @param[out] dst  receives @p count bytes; may be @p src (in place).
 * @param src       @p count bytes.
 * @param count     the number of bytes; 0 touches nothing.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelMemReverse(void *dst, const void *src, uint16_t count);

/**
 * @brief Inverts every byte: `dst[i]` is 255 - `src[i]`.
 * @param[out] dst  receives @p count bytes; may be @p src (in place).
 * @param src       @p count bytes.
 * @param count     the number of bytes; 0 touches nothing.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelMemInvert(void *dst, const void *src, uint16_t count);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_NUMTEXT_H */
