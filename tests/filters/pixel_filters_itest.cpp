// The pixel filters against hand-computed tables: each case is an image
// a memory scanner gives, the pipe text of the filters it goes through,
// and the bytes and tags that must reach the sink. Widths are odd where
// the format lets them be, and every case runs once more with the
// scanner's buffers 1 byte long, so that every row straddles buffers.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <string>
#include <vector>

#include "filter_pipe.h"
#include "support/test_env.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

using Tags = std::map<uint16_t, int32_t>;
using Bytes = std::vector<uint8_t>;

Picture Image(Tags tags, Bytes bytes, std::vector<uint16_t> colorMap = {}) {
    Picture p;
    p.tags = std::move(tags);
    p.bytes = std::move(bytes);
    p.colorMap = std::move(colorMap);
    return p;
}

// A colour map of 2^bits entries, black but for the given ones.
std::vector<uint16_t> Map(unsigned bits, std::initializer_list<std::tuple<unsigned, uint16_t, uint16_t, uint16_t>> entries) {
    const size_t n = size_t{1} << bits;
    std::vector<uint16_t> map(3 * n, 0);
    for (const auto &[i, r, g, b] : entries) {
        map[i] = r;
        map[n + i] = g;
        map[2 * n + i] = b;
    }
    return map;
}

struct Case {
    const char *name;
    const char *pipe;
    Picture in;
    Bytes out;
    Tags tags;  // tags the sink must see with these values (kAbsent: not at all)
};

void Check(const Case &c) {
    for (size_t chunk : {size_t{4096}, size_t{1}}) {
        SCOPED_TRACE(std::string(c.name) + " in buffers of " + std::to_string(chunk));
        const Received got = RunFilters(c.pipe, c.in, {chunk});
        ASSERT_EQ(got.status, 0) << ZelErrorNumber(got.status);
        EXPECT_EQ(got.bytes, c.out);
        for (const auto &[tag, value] : c.tags) EXPECT_EQ(got.tag(tag), value) << "tag " << tag;
    }
}

constexpr int32_t kAbsent = Received::kAbsent;
const Tags kGray8Out = {{258, 8}, {277, 1}, {262, 1}, {259, 1}, {1688, 1}};

// ---- ZFGRAY ---------------------------------------------------------------

TEST(GrayConverter, TurnsEveryFormOfItsTableIntoGray) {
    const std::vector<uint16_t> redBlue = Map(8, {{0, 65535, 0, 0}, {1, 0, 0, 65535}});
    const std::vector<uint16_t> whiteAt1 = Map(4, {{1, 65535, 65535, 65535}});
    const Case cases[] = {
        // Luma: red 76, green 150, blue 29, white 255, 128 gray 128,
        // (10, 20, 30) 18.
        {"RGB to 8 bits", "ZFGRAY,8",
         Image({{256, 3}, {257, 2}, {258, 8}, {277, 3}},
               {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 128, 128, 128, 10, 20, 30}),
         {76, 150, 29, 255, 128, 18}, {{258, 8}, {277, 1}, {262, 1}, {259, 1}, {284, 1}, {1688, 1}}},
        {"palette to 8 bits", "ZFGRAY", Image({{256, 3}, {257, 1}, {258, 8}, {277, 1}, {262, 3}}, {0, 1, 2}, redBlue),
         {76, 29, 0}, kGray8Out},
        {"4-bit black is zero to 8 bits", "ZFGRAY,8", Image({{256, 3}, {257, 1}, {258, 4}, {277, 1}, {262, 1}}, {0x0F, 0x80}),
         {0, 255, 136}, kGray8Out},
        {"4-bit white is zero to 8 bits", "ZFGRAY,8", Image({{256, 3}, {257, 1}, {258, 4}, {277, 1}, {262, 0}}, {0x0F, 0x80}),
         {255, 0, 119}, kGray8Out},
        {"1 bit, 1 black, to 8 bits", "ZFGRAY,8", Image({{256, 10}, {257, 1}, {258, 1}, {277, 1}}, {0xA0, 0xC0}),
         {0, 255, 0, 255, 255, 255, 255, 255, 0, 0}, kGray8Out},
        {"1 bit, 1 white, to 8 bits", "ZFGRAY,8", Image({{256, 10}, {257, 1}, {258, 1}, {277, 1}, {262, 1}}, {0xA0, 0xC0}),
         {255, 0, 255, 0, 0, 0, 0, 0, 255, 255}, kGray8Out},
        {"1 bit to 4 bits", "ZFGRAY,4", Image({{256, 3}, {257, 1}, {258, 1}, {277, 1}, {262, 1}}, {0xA0}), {0xF0, 0xF0},
         {{258, 4}, {262, 1}}},
        {"1 bit of a PCX palette to 4 bits", "ZFGRAY,4", Image({{256, 3}, {257, 1}, {258, 1}, {277, 1}, {262, 50000}}, {0xA0}),
         {0xF0, 0xF0}, {{258, 4}, {262, 1}}},
        // ToFour: 76 -> 4, 150 -> 9, 29 -> 2.
        {"RGB to 4 bits", "ZFGRAY,4", Image({{256, 3}, {257, 1}, {258, 8}, {277, 3}}, {255, 0, 0, 0, 255, 0, 0, 0, 255}),
         {0x49, 0x20}, {{258, 4}, {277, 1}, {262, 1}}},
        {"4-bit palette to 4 bits", "ZFGRAY,4", Image({{256, 3}, {257, 1}, {258, 4}, {277, 1}, {262, 3}}, {0x10, 0x10}, whiteAt1),
         {0xF0, 0xF0}, {{258, 4}, {262, 1}}},
        {"8 bits to 4 bits", "ZFGRAY,4", Image({{256, 5}, {257, 1}, {258, 8}, {277, 1}}, {0, 17, 100, 254, 255}),
         {0x01, 0x6F, 0xF0}, {{258, 4}}},
        // 4-bit 7, 8, 15, 0 are gray 119, 136, 255, 0: white from 128.
        {"4 bits to 1 bit", "ZFGRAY,1", Image({{256, 4}, {257, 1}, {258, 4}, {277, 1}}, {0x78, 0xF0}), {0x60},
         {{258, 1}, {262, 1}}},
        {"RGB to 1 bit", "ZFGRAY,1", Image({{256, 3}, {257, 1}, {258, 8}, {277, 3}}, {255, 0, 0, 0, 255, 0, 255, 255, 255}),
         {0x60}, {{258, 1}, {277, 1}, {262, 1}}},
    };
    for (const Case &c : cases) Check(c);
}

TEST(GrayConverter, RefusesWhatItsArgumentDoesNotTake) {
    // Gray 8 to gray 8 is no conversion of the table; 16 bits is none.
    const Picture gray8 = Image({{256, 2}, {257, 1}, {258, 8}, {277, 1}}, {1, 2});
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFGRAY,8", gray8).status), ZEL_FILTER_ERR_FORMAT);
    const Picture gray16 = Image({{256, 1}, {257, 1}, {258, 16}, {277, 1}}, {1, 2});
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFGRAY,1", gray16).status), ZEL_FILTER_ERR_FORMAT);
    const Picture noMap = Image({{256, 2}, {257, 1}, {258, 8}, {277, 1}, {262, 3}}, {1, 2});
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFGRAY,8", noMap).status), ZEL_FILTER_ERR_FORMAT) << "a palette without its map";
}

TEST(GrayConverter, ErrorDiffusionKeepsTheGrayLevelOfALargeArea) {
    // 64 x 64 of gray 64: a quarter of the pixels white, spread, where the
    // threshold makes none white.
    FilterPipe pipe("ZFGRAY,1");
    ASSERT_EQ(pipe.status(), 0);
    ASSERT_EQ(ZelTagSetAscii(pipe.head(), 0x5E0, "Error diffusion"), 0);
    const Picture flat = Image({{256, 64}, {257, 64}, {258, 8}, {277, 1}}, Bytes(64 * 64, 64));
    const Received got = RunThrough(&pipe, flat);
    ASSERT_EQ(got.status, 0);
    ASSERT_EQ(got.bytes.size(), 64u * 8);
    // Every 16 x 16 block holds about its share (64) of white pixels.
    size_t white = 0;
    for (size_t by = 0; by < 4; ++by) {
        for (size_t bx = 0; bx < 4; ++bx) {
            size_t inBlock = 0;
            for (size_t y = by * 16; y < by * 16 + 16; ++y)
                for (size_t i = bx * 2; i < bx * 2 + 2; ++i) inBlock += __builtin_popcount(got.bytes[y * 8 + i]);
            EXPECT_NEAR(static_cast<double>(inBlock), 256.0 * 64 / 255, 16) << bx << "," << by;
            white += inBlock;
        }
    }
    EXPECT_NEAR(static_cast<double>(white) / (64 * 64), 64.0 / 255, 0.01);
    EXPECT_EQ(RunFilters("ZFGRAY,1", flat).bytes, Bytes(64 * 8, 0)) << "threshold";
}

// ---- ZFPAL ----------------------------------------------------------------

TEST(PaletteConverter, MakesTheIndicesAndTheColourMapOfItsTable) {
    const Tags pal8 = {{258, 8}, {277, 1}, {262, 3}, {259, 1}, {1688, 1}};
    const Tags pal4 = {{258, 4}, {277, 1}, {262, 3}, {259, 1}, {1688, 1}};
    const Case cases[] = {
        {"gray to the 8-bit ramp", "ZFPAL,8", Image({{256, 3}, {257, 1}, {258, 8}, {277, 1}}, {0, 100, 255}),
         {0, 100, 255}, pal8},
        {"gray, white is zero, to the ramp", "ZFPAL", Image({{256, 3}, {257, 1}, {258, 8}, {277, 1}, {262, 0}}, {0, 100, 255}),
         {255, 155, 0}, pal8},
        {"4-bit palette kept in 8 bits", "ZFPAL,8",
         Image({{256, 3}, {257, 1}, {258, 4}, {277, 1}, {262, 3}}, {0x20, 0x10}, Map(4, {{2, 65535, 32768, 0}})),
         {2, 0, 1}, pal8},
        {"4-bit gray to the 8-bit ramp", "ZFPAL,8", Image({{256, 3}, {257, 1}, {258, 4}, {277, 1}}, {0x0F, 0x80}),
         {0, 255, 136}, pal8},
        // Cube: red (5,0,0) 180, white 215, 100 gray the cube's 102 (86),
        // (130,60,200) (3,1,4) 118; (90,95,100) the extra gray 96, 231.
        {"RGB to the cube and its grays", "ZFPAL,8",
         Image({{256, 6}, {257, 1}, {258, 8}, {277, 3}},
               {255, 0, 0, 0, 0, 0, 255, 255, 255, 100, 100, 100, 130, 60, 200, 90, 95, 100}),
         {180, 0, 215, 86, 118, 231}, pal8},
        // VGA: red 9, black 0, white 15, 100 gray the gray 8, (130,60,200)
        // purple 5, (90,95,100) gray 8.
        {"RGB to the 16 colours", "ZFPAL,4",
         Image({{256, 6}, {257, 1}, {258, 8}, {277, 3}},
               {255, 0, 0, 0, 0, 0, 255, 255, 255, 100, 100, 100, 130, 60, 200, 90, 95, 100}),
         {0x90, 0xF8, 0x58}, pal4},
        {"gray to the 4-bit ramp", "ZFPAL,4", Image({{256, 3}, {257, 1}, {258, 8}, {277, 1}}, {0, 100, 255}), {0x06, 0xF0},
         pal4},
        {"8-bit palette to the 16 colours", "ZFPAL,4",
         Image({{256, 3}, {257, 1}, {258, 8}, {277, 1}, {262, 3}}, {0, 1, 2},
               Map(8, {{0, 65535, 0, 0}, {1, 0, 0, 32896}, {2, 65535, 65535, 65535}})),
         {0x94, 0xF0}, pal4},
        {"4-bit gray, white is zero, to the 4-bit ramp", "ZFPAL,4",
         Image({{256, 3}, {257, 1}, {258, 4}, {277, 1}, {262, 0}}, {0x0F, 0x80}), {0xF0, 0x70}, pal4},
    };
    for (const Case &c : cases) Check(c);
}

TEST(PaletteConverter, TellsItsColourMap) {
    struct MapCase {
        const char *pipe;
        Picture in;
        size_t entries;
        std::vector<std::tuple<size_t, uint16_t, uint16_t, uint16_t>> expect;
    } cases[] = {
        {"ZFPAL,8", Image({{256, 1}, {257, 1}, {258, 8}, {277, 1}}, {7}), 256, {{0, 0, 0, 0}, {100, 25700, 25700, 25700}, {255, 65535, 65535, 65535}}},
        {"ZFPAL,4", Image({{256, 1}, {257, 1}, {258, 8}, {277, 1}}, {7}), 16, {{6, 26214, 26214, 26214}, {15, 65535, 65535, 65535}}},
        {"ZFPAL,8", Image({{256, 1}, {257, 1}, {258, 8}, {277, 3}}, {1, 2, 3}), 256,
         {{180, 65535, 0, 0}, {41, 13107, 0, 65535}, {216, 1542, 1542, 1542}, {231, 24672, 24672, 24672}, {255, 63993, 63993, 63993}}},
        {"ZFPAL,4", Image({{256, 1}, {257, 1}, {258, 8}, {277, 3}}, {1, 2, 3}), 16,
         {{0, 0, 0, 0}, {7, 49344, 49344, 49344}, {9, 65535, 0, 0}, {14, 0, 65535, 65535}}},
        {"ZFPAL,8", Image({{256, 1}, {257, 1}, {258, 4}, {277, 1}, {262, 3}}, {0x20}, Map(4, {{2, 65535, 32768, 0}})), 256,
         {{2, 65535, 32768, 0}, {3, 0, 0, 0}, {200, 0, 0, 0}}},
    };
    for (const MapCase &c : cases) {
        SCOPED_TRACE(c.pipe);
        const Received got = RunFilters(c.pipe, c.in);
        ASSERT_EQ(got.status, 0);
        ASSERT_EQ(got.colorMap.size(), 3 * c.entries);
        for (const auto &[i, r, g, b] : c.expect) {
            EXPECT_EQ(got.colorMap[i], r) << i;
            EXPECT_EQ(got.colorMap[c.entries + i], g) << i;
            EXPECT_EQ(got.colorMap[2 * c.entries + i], b) << i;
        }
    }
}

// ---- ZFRGB24, ZFSWAP, ZFPLANAR ------------------------------------------------

TEST(ColourExpander, TurnsEveryFormOfItsTableIntoInterleavedRgb) {
    const Tags rgb = {{258, 8}, {277, 3}, {262, 2}, {259, 1}, {1688, 1}};
    const Tags interleaved = {{258, 8}, {277, 3}, {262, 2}, {284, 1}, {259, 1}, {1688, 1}};
    const Case cases[] = {
        {"gray", "ZFRGB24", Image({{256, 2}, {257, 1}, {258, 8}, {277, 1}}, {0, 200}), {0, 0, 0, 200, 200, 200}, rgb},
        {"gray, white is zero", "ZFRGB24", Image({{256, 2}, {257, 1}, {258, 8}, {277, 1}, {262, 0}}, {0, 200}),
         {255, 255, 255, 55, 55, 55}, rgb},
        {"8-bit palette", "ZFRGB24",
         Image({{256, 2}, {257, 1}, {258, 8}, {277, 1}, {262, 3}}, {1, 0}, Map(8, {{1, 65535, 32768, 0}})),
         {255, 128, 0, 0, 0, 0}, rgb},
        {"4-bit gray", "ZFRGB24", Image({{256, 3}, {257, 1}, {258, 4}, {277, 1}}, {0x0F, 0x80}),
         {0, 0, 0, 255, 255, 255, 136, 136, 136}, rgb},
        {"line-planar", "ZFRGB24",
         Image({{256, 3}, {257, 2}, {258, 8}, {277, 3}, {284, 5000}, {1688, 1}},
               {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}),
         {1, 4, 7, 2, 5, 8, 3, 6, 9, 11, 14, 17, 12, 15, 18, 13, 16, 19}, interleaved},
        {"planar", "ZFRGB24",
         Image({{256, 3}, {257, 2}, {258, 8}, {277, 3}, {284, 2}, {1688, 1}},
               {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26}),
         {1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24, 5, 15, 25, 6, 16, 26}, interleaved},
    };
    for (const Case &c : cases) Check(c);
    // The planes' form needs the data prepared (tag 1688 = 1), as the
    // table has it.
    const Picture planes = Image({{256, 1}, {257, 1}, {258, 8}, {277, 3}, {284, 2}}, {1, 2, 3});
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFRGB24", planes).status), ZEL_FILTER_ERR_FORMAT);
}

TEST(ColourOrder, SwapperAndArrangerMoveSamplesAsTheirTablesSay) {
    const Case cases[] = {
        {"RGB to BGR", "ZFSWAP", Image({{256, 3}, {257, 1}, {258, 8}, {277, 3}}, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
         {3, 2, 1, 6, 5, 4, 9, 8, 7}, {{262, 120}, {1688, 1}}},
        {"BGR to RGB", "ZFSWAP", Image({{256, 1}, {257, 2}, {258, 8}, {277, 3}, {262, 120}}, {1, 2, 3, 4, 5, 6}),
         {3, 2, 1, 6, 5, 4}, {{262, 2}}},
        {"16-bit samples", "ZFSWAP", Image({{256, 1}, {257, 1}, {258, 16}, {277, 3}}, {1, 2, 3, 4, 5, 6}),
         {5, 6, 3, 4, 1, 2}, {{262, 120}, {258, 16}}},
        {"there and back", "ZFSWAP|ZFSWAP", Image({{256, 3}, {257, 1}, {258, 8}, {277, 3}}, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9}, {{262, 2}}},
        {"line-planar", "ZFPLANAR", Image({{256, 3}, {257, 1}, {258, 8}, {277, 3}}, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
         {1, 4, 7, 2, 5, 8, 3, 6, 9}, {{284, 5000}, {1688, 1}}},
        {"line-planar and back", "ZFPLANAR|ZFRGB24",
         Image({{256, 3}, {257, 1}, {258, 8}, {277, 3}}, {1, 2, 3, 4, 5, 6, 7, 8, 9}), {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {{284, 1}}},
    };
    for (const Case &c : cases) Check(c);
    const Picture gray = Image({{256, 3}, {257, 1}, {258, 8}, {277, 1}}, {1, 2, 3});
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFSWAP", gray).status), ZEL_FILTER_ERR_FORMAT);
}

// ---- ZFFLIP, ZFBITREV, ZFINVERT, ZFDOUBLE, ZFPAD16, ZFQUAD -------------------

TEST(RowFilters, MoveAndChangeRowsAsTheirTablesSay) {
    const Case cases[] = {
        {"flip gray", "ZFFLIP", Image({{256, 3}, {257, 3}, {258, 8}, {277, 1}}, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
         {7, 8, 9, 4, 5, 6, 1, 2, 3}, {{276, 7}, {1688, 1}}},
        {"flip back", "ZFFLIP", Image({{256, 1}, {257, 3}, {258, 1}, {277, 1}, {276, 7}}, {0x80, 0x00, 0x40}),
         {0x40, 0x00, 0x80}, {{276, 1}}},
        {"flip RGB", "ZFFLIP", Image({{256, 1}, {257, 2}, {258, 8}, {277, 3}}, {1, 2, 3, 4, 5, 6}), {4, 5, 6, 1, 2, 3},
         {{276, 7}}},
        {"flip twice", "ZFFLIP|ZFFLIP", Image({{256, 1}, {257, 3}, {258, 8}, {277, 1}}, {1, 2, 3}), {1, 2, 3}, {{276, 1}}},
        {"bit order 2 to 1", "ZFBITREV", Image({{256, 16}, {257, 1}, {258, 1}, {277, 1}, {266, 2}}, {0x01, 0x80}),
         {0x80, 0x01}, {{266, 1}}},
        {"bit order of G4 data", "ZFBITREV",
         Image({{256, 16}, {257, 1}, {258, 1}, {277, 1}, {266, 1}, {259, 4}}, {0x12, 0x34, 0x56}), {0x48, 0x2C, 0x6A},
         {{266, 2}, {259, 4}}},
        {"invert 1 bit, pad bits 0", "ZFINVERT", Image({{256, 10}, {257, 1}, {258, 1}, {277, 1}}, {0xF0, 0x40}),
         {0x0F, 0x80}, {{262, 1}}},
        {"invert 4 bits", "ZFINVERT", Image({{256, 3}, {257, 1}, {258, 4}, {277, 1}, {262, 1}}, {0x1E, 0x70}),
         {0xE1, 0x80}, {{262, 0}}},
        {"double", "ZFDOUBLE", Image({{256, 2}, {257, 2}, {258, 8}, {277, 1}, {1684, 1}}, {1, 2, 3, 4}),
         {1, 2, 1, 2, 3, 4, 3, 4}, {{257, 4}, {1684, 0}}},
        {"pad gray with white", "ZFPAD16", Image({{256, 3}, {257, 1}, {258, 8}, {277, 1}}, {1, 2, 3}),
         {1, 2, 3, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, {{256, 16}, {1686, 1}}},
        {"pad 1 bit, 1 black, with 0", "ZFPAD16", Image({{256, 10}, {257, 1}, {258, 1}, {277, 1}}, {0xFF, 0xFF}),
         {0xFF, 0xC0}, {{256, 16}}},
        {"pad 1 bit, 1 white, with 1", "ZFPAD16", Image({{256, 10}, {257, 1}, {258, 1}, {277, 1}, {262, 1}}, {0x00, 0x00}),
         {0x00, 0x3F}, {{256, 16}}},
        {"pad line-planar", "ZFPAD16",
         Image({{256, 15}, {257, 1}, {258, 8}, {277, 3}, {284, 5000}},
               {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}),
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 255, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 255,
          3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 255},
         {{256, 16}}},
        {"a width of 16 stays", "ZFPAD16", Image({{256, 16}, {257, 1}, {258, 1}, {277, 1}}, {0x12, 0x34}), {0x12, 0x34},
         {{256, 16}, {1686, 1}}},
        {"four-byte rows", "ZFQUAD", Image({{256, 10}, {257, 2}, {258, 1}, {277, 1}}, {0xFF, 0xC0, 0x12, 0x40}),
         {0xFF, 0xC0, 0, 0, 0x12, 0x40, 0, 0}, {{259, 50001}}},
        {"four-byte rows from two-byte rows", "ZFQUAD",
         Image({{256, 5}, {257, 2}, {258, 8}, {277, 1}, {259, 32771}}, {1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 0}),
         {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0}, {{259, 50001}}},
        {"four-byte rows back", "ZFQUAD|ZFBMPDEC", Image({{256, 5}, {257, 2}, {258, 8}, {277, 1}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {{259, 1}}},
    };
    for (const Case &c : cases) Check(c);
}

TEST(RowFilters, TheResolutionFollowsTheDoubledLines) {
    Picture fax = Image({{256, 8}, {257, 1}, {258, 1}, {277, 1}, {1684, 1}}, {0x5A});
    fax.xResolution = {204, 1};
    fax.yResolution = {98, 1};
    const Received got = RunFilters("ZFDOUBLE", fax);
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.bytes, (Bytes{0x5A, 0x5A}));
    EXPECT_EQ(got.yResolution, std::make_pair(196, 1));
    EXPECT_EQ(got.xResolution, std::make_pair(204, 1));
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFDOUBLE", Image({{256, 8}, {257, 1}, {258, 1}, {277, 1}}, {1})).status),
              ZEL_FILTER_ERR_FORMAT)
        << "lines that need no doubling";
}

TEST(RowFilters, TheFlipperTakesAPageLargerThanItsMemoryThroughATemporaryFile) {
    auto gray = [](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, 1), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, 8), 0);
    };
    const Received plain = RunTestscan("", gray);
    ASSERT_EQ(plain.status, 0);
    const size_t width = 2550, length = plain.bytes.size() / width;
    ASSERT_EQ(length, 3300u);
    TempDir scratch;
    ScopedEnv env("ZEL_FILTER_MEMORY", "1000000");  // 392 rows in memory, the rest in the file
    env.set("TMPDIR", scratch.str());
    const Received flipped = RunTestscan("ZFFLIP", gray);
    ASSERT_EQ(flipped.status, 0);
    ASSERT_EQ(flipped.bytes.size(), plain.bytes.size());
    size_t wrongRows = 0;
    for (size_t y = 0; y < length; ++y)
        wrongRows += !std::equal(flipped.bytes.begin() + y * width, flipped.bytes.begin() + (y + 1) * width,
                                 plain.bytes.begin() + (length - 1 - y) * width);
    EXPECT_EQ(wrongRows, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "the temporary file was never seen";
    // Where no temporary file can be made, the page cannot be flipped.
    env.set("TMPDIR", scratch.file("missing"));
    EXPECT_EQ(ZelErrorNumber(RunTestscan("ZFFLIP", gray).status), ZEL_FILTER_ERR_TEMPFILE);
}

TEST(RowFilters, AWholeImageGoesOutWithItsLastRowNotWithTheEndOfTheZone) {
    // With a known length the flipper delivers at its last row: a pull
    // that brings the last row returns with the image at the sink. With
    // an unknown length it can only deliver when the zone ends.
    const Picture known = Image({{256, 2}, {257, 3}, {258, 8}, {277, 1}}, {1, 2, 3, 4, 5, 6});
    RunOptions steps;
    steps.chunk = 2;
    steps.steps = true;
    const Received got = RunFilters("ZFFLIP", known, steps);
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.bytes, (Bytes{5, 6, 3, 4, 1, 2}));
    EXPECT_EQ(got.bytesBeforeEnd, 6u);
    Picture unknown = known;
    unknown.tags.erase(257);
    const Received late = RunFilters("ZFFLIP", unknown, steps);
    ASSERT_EQ(late.status, 0);
    EXPECT_EQ(late.bytes, (Bytes{5, 6, 3, 4, 1, 2}));
    EXPECT_EQ(late.bytesBeforeEnd, 0u);
}

}  // namespace
}  // namespace zel::test
