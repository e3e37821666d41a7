// Number text and byte transforms.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include <zel/numtext.h>

namespace {

// Checks number text in both directions, decimal and hexadecimal, and the transforms that reverse
// or invert the bits of each byte. The print tests run tables of cases into a buffer filled with
// '#', so the byte after the text shows whether a terminator was written. Width 0 prints as many
// digits as the value needs and terminates them, while another width writes exactly that many
// digits and no terminator. Scans stop at the first character that does not belong to the number,
// and values too large wrap at 32 bits.
struct PrintCase {
    int32_t value;
    uint16_t width;
    const char *text;  // the characters written
    bool terminated;
};

TEST(PrintDecimal, FreeAndFixedForms) {
    const PrintCase cases[] = {
        {0, 0, "0", true},
        {-7, 0, "-7", true},
        {INT32_MIN, 0, "-2147483648", true},
        {INT32_MAX, 0, "2147483647", true},
        {1234567, 0, "1234567", true},
        {42, 5, "00042", false},
        {12345, 3, "345", false},
        {0, 1, "0", false},
        {-42, 4, "0042", false},  // the fixed form writes the magnitude's digits
        {INT32_MIN, 10, "2147483648", false},
    };
    // A fixed width pads with zeros or drops the leading digits: 42 in five gives "00042", 12345
    // in three gives "345".
    for (const PrintCase &c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        char *end = ZelPrintDecimalLong(buffer, c.value, c.width);
        size_t n = std::strlen(c.text);
        EXPECT_EQ(std::string(buffer, n), c.text) << c.value << "/" << c.width;
        // The returned pointer is just past the last character, on the terminator if there is one,
        // so calls can be chained to append text.
        EXPECT_EQ(end, buffer + n);
        EXPECT_EQ(buffer[n], c.terminated ? '\0' : '#') << c.value << "/" << c.width;
        // The longest text is "-2147483648": 11 characters and a terminator, so the constant must
        // be at least 12.
        EXPECT_LE(n + 1, static_cast<size_t>(ZEL_DECIMAL_TEXT_SIZE));
    }
}

TEST(PrintHex, FreeAndFixedForms) {
    struct Case {
        uint32_t value;
        uint16_t width;
        const char *text;
        bool terminated;
    } cases[] = {
        {0, 0, "0", true},
        {255, 0, "FF", true},
        {0xFFFFFFFFu, 0, "FFFFFFFF", true},
        {0xFFFFFFFFu, 2, "FF", false},
        {0xABC, 6, "000ABC", false},
    };
    // Digits are upper case, and a width keeps the low ones: 0xFFFFFFFF in two is "FF".
    for (const auto &c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        char *end = ZelPrintHexLong(buffer, c.value, c.width);
        size_t n = std::strlen(c.text);
        EXPECT_EQ(std::string(buffer, n), c.text);
        EXPECT_EQ(end, buffer + n);
        EXPECT_EQ(buffer[n], c.terminated ? '\0' : '#');
    }
}

TEST(ScanDecimal, SignsDigitsLimitsAndWrapping) {
    struct Case {
        const char *text;
        uint16_t max;
        int32_t value;
    } cases[] = {
        {"-2147483648", 0, INT32_MIN},
        {"2147483647", 0, INT32_MAX},
        {"-12", 0, -12},
        {"-7", 0, -7},
        {"123abc", 0, 123},
        {"12345", 2, 12},
        {"-12345", 2, -12},  // the sign does not count against the limit
        {" 5", 0, 0},
        {"+5", 0, 0},
        {"-", 0, 0},
        {"", 0, 0},
        {"4294967297", 0, 1},          // wraps around at 32 bits
        {"2147483648", 0, INT32_MIN},  // one past the largest value
        {"-2147483649", 0, INT32_MAX},
    };
    // A limit of 0 means no limit. Wrapping keeps the low 32 bits: 4294967297 is 2^32 + 1 and
    // gives 1, and -2147483649 is one below the smallest value and gives the largest.
    for (const auto &c : cases) EXPECT_EQ(ZelScanDecimalLong(c.text, c.max), c.value) << c.text;
    EXPECT_EQ(ZelScanDecimalLong(nullptr, 0), 0);
}

TEST(ScanHex, DigitsOfBothCasesAndNothingElse) {
    // 1 * 256 + 10 * 16 + 15 = 431.
    EXPECT_EQ(ZelScanHexLong("1aF", 0), 431u);
    // No "0x" prefix is understood: the scan takes the 0 and stops at the 'x'.
    EXPECT_EQ(ZelScanHexLong("0x10", 0), 0u);
    EXPECT_EQ(ZelScanHexLong("FFFFFFFF", 0), 0xFFFFFFFFu);
    EXPECT_EQ(ZelScanHexLong("123456789", 0), 0x23456789u);  // wraps at 32 bits
    EXPECT_EQ(ZelScanHexLong("abcdef", 3), 0xABCu);
    EXPECT_EQ(ZelScanHexLong("-1", 0), 0u);
    EXPECT_EQ(ZelScanHexLong("g", 0), 0u);
}

TEST(ShortNames, BehaveAsTheLongForms) {
    char a[16], b[16];
    ZelPrintDecimal(a, -99, 0);
    ZelPrintDecimalLong(b, -99, 0);
    EXPECT_STREQ(a, b);
    ZelPrintHex(a, 0xBEEF, 0);
    EXPECT_STREQ(a, "BEEF");
    EXPECT_EQ(ZelScanDecimal("-31", 0), -31);
    EXPECT_EQ(ZelScanHex("1f", 0), 31u);
}

TEST(ByteTransforms, ReverseAndInvertInPlaceOrNot) {
    unsigned char src[] = {0x01, 0x80, 0xF0, 0x03, 0x0F};
    unsigned char dst[5] = {};
    ZelMemReverse(dst, src, 5);
    // Bits are reversed within each byte while the bytes keep their places: 0x03 is 00000011 and
    // becomes 11000000, or 0xC0.
    const unsigned char reversed[] = {0x80, 0x01, 0x0F, 0xC0, 0xF0};
    EXPECT_EQ(std::memcmp(dst, reversed, 5), 0);
    // Source and destination may be the same buffer.
    ZelMemReverse(src, src, 5);
    EXPECT_EQ(std::memcmp(src, reversed, 5), 0);

    unsigned char inv[] = {0x00, 0x0F};
    ZelMemInvert(inv, inv, 2);
    EXPECT_EQ(inv[0], 0xFF);
    EXPECT_EQ(inv[1], 0xF0);

    unsigned char untouched[2] = {0x11, 0x22};
    // A count of 0 succeeds and must leave the destination as it was.
    EXPECT_EQ(ZelMemReverse(untouched, src, 0), 0);
    EXPECT_EQ(ZelMemInvert(untouched, src, 0), 0);
    EXPECT_EQ(untouched[0], 0x11);
    EXPECT_EQ(untouched[1], 0x22);

    // Every byte reverses into a byte that reverses back.
    for (int b = 0; b < 256; ++b) {
        // The first call writes to another byte and the second works in place, so both ways are
        // covered for all 256 values.
        unsigned char one = static_cast<unsigned char>(b), two;
        ZelMemReverse(&two, &one, 1);
        ZelMemReverse(&two, &two, 1);
        EXPECT_EQ(two, one);
    }
}

}  // namespace
