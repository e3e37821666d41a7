// The scan area dialog's arithmetic: units through thousandths of an inch,
// the fields' texts both ways, the snap to a tag's grid, the uncompressed
// size, and where a preview image lies in the control. The values that
// once overflowed 32 bits, or were rounded relative to 0 instead of the
// minimum, are among the cases.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "dialogs/area_units.h"
#include "dialogs/preview.h"

namespace zel::dialogs {
namespace {

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr AreaUnit kIn = AreaUnit::Inches, kMm = AreaUnit::Millimetres, kPx = AreaUnit::Pixels;

TEST(AreaUnits, ConvertThroughThousandthsOfAnInchTruncatingAtEachDivision) {
    struct Case {
        int64_t v;
        AreaUnit from, to;
        Resolution r;
        int32_t expected;
    } cases[] = {
        {2550, kPx, kIn, {300, 1}, 8500},
        {2550, kPx, kMm, {300, 1}, 215900},
        {8500, kIn, kPx, {300, 1}, 2550},
        {215900, kMm, kPx, {300, 1}, 2550},
        {215900, kMm, kIn, {300, 1}, 8500},
        {2549, kPx, kIn, {300, 1}, 8496},   // 8496.67
        {8496, kIn, kPx, {300, 1}, 2548},   // 2548.8: a round trip loses a pixel
        {1200, kPx, kIn, {600, 2}, 4000},   // 300 dpi written as 600/2
        {7, kPx, kPx, {300, 1}, 7},
        {123, kIn, kIn, {0, 0}, 123},
        // Unreadable or broken resolutions count as 1/1.
        {3, kPx, kIn, {0, 1}, 3000},
        {3, kPx, kIn, {300, 0}, 3000},
        {3, kPx, kIn, {-300, 1}, 3000},
        // Products beyond 64 bits (a denominator of 2^31 - 1 times a
        // pixel count times 1000) saturate instead of wrapping.
        {kMax32, kPx, kIn, {kMax32, kMax32}, kMax32},
        {kMax32, kIn, kPx, {kMax32, 1}, kMax32},
        {int64_t{1} << 40, kIn, kMm, {300, 1}, kMax32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.v) + " from unit " + std::to_string(static_cast<int>(c.from)) + " to " +
                     std::to_string(static_cast<int>(c.to)));
        EXPECT_EQ(ConvertUnits(c.v, c.from, c.to, c.r), c.expected);
    }
}

TEST(AreaUnits, FieldTextsKeepTheFractionsDigitsWithoutTrailingZeros) {
    struct Case {
        int64_t v;
        AreaUnit unit;
        const char *text;
    } cases[] = {
        {8500, kIn, "8.5"},   {8000, kIn, "8.0"},   {8050, kIn, "8.05"},     {8005, kIn, "8.005"},
        {8055, kIn, "8.055"}, {0, kIn, "0.0"},      {999, kIn, "0.999"},     {10, kIn, "0.01"},
        {215900, kMm, "215.9"}, {2550, kPx, "2550"}, {0, kPx, "0"},          {-500, kIn, "-0.5"},
        {int64_t{kMax32}, kMm, "2147483.647"},
    };
    for (const Case &c : cases) EXPECT_EQ(FormatAreaValue(c.v, c.unit), c.text) << c.v;
}

TEST(AreaUnits, TypedTextsAreReadOverDigitsAndPoints) {
    struct Case {
        const char *text;
        uint64_t number, scale;
    } cases[] = {
        {"8.5", 85, 10},   {"8.50", 850, 100}, {"12abc", 12, 1}, {" 8", 0, 1},    {"", 0, 1},
        {"1.2.3", 123, 10}, {".5", 5, 10},     {"8.", 8, 1},     {"-3", 0, 1},
        // Only the first 50 characters count, and numbers saturate.
        {"99999999999999999999", 999'999'999'999'999, 1},
    };
    for (const Case &c : cases) {
        TypedNumber n = ReadTypedNumber(c.text);
        EXPECT_EQ(n.number, c.number) << c.text;
        EXPECT_EQ(n.scale, c.scale) << c.text;
    }
    EXPECT_EQ(ReadTypedNumber(std::string(50, '1') + "9").number, 999'999'999'999'999u);
    EXPECT_EQ(ReadTypedNumber(std::string(49, '0') + "79").number, 7u) << "the 51st character is not read";

    struct Value {
        const char *text;
        AreaUnit unit;
        int32_t expected;
    } values[] = {
        {"8.5", kIn, 8500},
        {"215.9", kMm, 215900},
        {"8.50", kIn, 8500},
        {"2550", kPx, 2550},
        {"25.5", kPx, 255},  // a point typed among pixels is passed over
        {"0.0005", kIn, 0},
        // x 1000 went beyond 32 bits: 4294968 x 1000 wrapped to 704.
        {"4294968", kIn, kMax32},
        {"9999999", kMm, kMax32},
        {"99999999999", kPx, kMax32},
    };
    for (const Value &v : values) EXPECT_EQ(TypedValue(v.text, v.unit), v.expected) << v.text;
}

TEST(AreaUnits, ValuesSnapToTheGridFromTheMinimumAndStayWithinIt) {
    TagRange fromOne{true, true, 1, 2550, 4};  // 1, 5, ..., 2549
    TagRange even{true, true, 0, 11, 2};       // 0, 2, ..., 10
    TagRange open{};                           // nothing readable
    struct Case {
        int64_t v;
        TagRange range;
        int32_t value;
        bool clamped;
    } cases[] = {
        {10, fromOne, 13, false},  // 12 is off the grid that starts at 1
        {13, fromOne, 13, false},  {1, fromOne, 1, false},     {0, fromOne, 1, true},
        {-5, fromOne, 1, true},    {2549, fromOne, 2549, false},
        {2550, fromOne, 2549, true},  // the maximum itself is off the grid
        {3000, fromOne, 2549, true},  {int64_t{1} << 40, fromOne, 2549, true},
        {11, even, 10, true},      {9, even, 10, false},       {10, even, 10, false},
        {77, open, 77, false},     {int64_t{1} << 40, open, kMax32, false},
        {5, {true, true, 3, 9, 0}, 5, false},  // a step of 0 counts as 1
        {5, {true, true, 7, 3, 1}, 7, true},   // a maximum below the minimum
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.v));
        Snapped s = SnapToRange(c.v, c.range);
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(s.clamped, c.clamped);
    }
}

TEST(AreaUnits, TheUncompressedSizeIsFormedIn64Bits) {
    EXPECT_EQ(UncompressedKilobytes(2550, 3300, 8, 1), 8217u);
    EXPECT_EQ(UncompressedKilobytes(2550, 3300, 8, 3), 24653u);
    EXPECT_EQ(UncompressedKilobytes(2550, 3300, 1, 1), 1027u);
    // 28.8 gigabits: 32 bits held 2.3 of them.
    EXPECT_EQ(UncompressedKilobytes(20000, 30000, 16, 3), 3515625u);
    EXPECT_EQ(UncompressedKilobytes(-1, 3300, 8, 1), 0u);
    EXPECT_EQ(UncompressedKilobytes(kMax32, kMax32, kMax32, kMax32), std::numeric_limits<uint64_t>::max());
}

TEST(AreaPreviewImage, LiesWhereItsPropertiesPutItOnThePage) {
    const Resolution dpi300{300, 1};
    struct Case {
        const char *what;
        PreviewImageInfo image;
        bool centred;
        Edges edges;
    } cases[] = {
        // 1275 pixels at 150 dpi are 2550 scanner pixels: the whole width.
        {"150 dpi on 300", {{150, 1}, {150, 1}, -1, -1, 1275, 2100}, false, {0, 0, 142, 234}},
        {"same resolution", {dpi300, dpi300, -1, -1, 600, 4200}, false, {0, 0, 34, 234}},
        {"centred across", {dpi300, dpi300, -1, -1, 600, 4200}, true, {54, 0, 88, 234}},
        {"a known position is not centred", {dpi300, dpi300, 300, 2100, 600, 1050}, true, {16, 117, 50, 175}},
        {"wider than the page starts at its edge", {dpi300, dpi300, -1, -1, 5100, 4200}, true, {0, 0, 284, 234}},
        {"a broken resolution counts as 1/1", {{0, 0}, {150, 0}, -1, -1, 2550, 4200}, false, {0, 0, 142, 234}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Resolution scanner = c.image.x.numerator == 0 ? Resolution{1, 1} : dpi300;
        EXPECT_EQ(ImageEdges(c.image, scanner, scanner, 2550, 4200, 142, 234, c.centred), c.edges);
    }
}

}  // namespace
}  // namespace zel::dialogs
