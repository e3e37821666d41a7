// The PICT file packer (ZFPICT) against ImageMagick, which reads the
// files to the scanner's colours: bitmaps, pixel maps with their colour
// tables and direct pixels, rows packed and rows too short to pack, and a
// file for each page of a feeder's stack.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <string>
#include <vector>

#include "codec_image_support.h"
#include "filter_pipe.h"
#include "support/test_env.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

using namespace image;

TEST(PictPacker, ImageMagickReadsTheFilesToTheScannersColours) {
    // Shared by the cases. MagickReads removes each image once it is read, so the count of one
    // below cannot include a file left by an earlier case.
    TempDir dir;
    struct Case {
        const char *name;
        const char *before;
        int samples, bits;
        // Widths pick how PICT stores a row. Rows under 8 bytes are not packed: 20 pixels of 1 bit
        // take 3. A packed row's count takes two bytes once the row is over 250 bytes, so gray 200
        // and 252 fall on either side, as do colour 62 and 67 at four bytes a pixel (248 and 268).
        int32_t width;
    } cases[] = {
        {"black and white", "", 1, 1, 333},
        {"black and white, 1 = white", "ZFINVERT|", 1, 1, 333},
        {"black and white, rows too short to pack", "", 1, 1, 20},
        {"gray", "", 1, 8, 333},
        {"gray, rows of one count byte", "", 1, 8, 200},
        {"gray, rows readers count differently", "", 1, 8, 229},
        {"gray, rows of two count bytes", "", 1, 8, 252},
        {"gray, 0 = white", "ZFINVERT|", 1, 8, 201},
        {"colour, rows of one count byte", "", 3, 8, 62},
        {"colour, rows of two count bytes", "", 3, 8, 67},
        {"4-bit gray", "ZFGRAY,4|", 1, 8, 333},
        {"an 8-bit palette", "ZFPAL,8|", 3, 8, 333},
        {"a 4-bit palette", "ZFPAL,4|", 3, 8, 97},
        {"colour", "", 3, 8, 333},
        {"colour, narrow", "", 3, 8, 1},
        {"BGR", "ZFSWAP|", 3, 8, 333},
        {"line-planar colour", "ZFPLANAR|", 3, 8, 301},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string front = c.before;
        const auto mode = Mode(c.samples, c.bits, c.width, 211);
        const Received rows = RunFront(front, mode);
        const Received pict = RunTestscan(front + "ZFPICT", mode, 3000);
        ASSERT_EQ(rows.status, 0);
        ASSERT_EQ(pict.status, 0) << ZelErrorNumber(pict.status);
        EXPECT_EQ(pict.tag(259), 1);
        EXPECT_EQ(pict.bytes.size() % 2, 0u) << "opcodes end on even bytes";
        const std::vector<Pnm> magick = MagickReads(dir, pict.bytes, "pict");
        ASSERT_EQ(magick.size(), 1u);
        EXPECT_EQ(magick[0].width, uint32_t(c.width));
        EXPECT_EQ(magick[0].height, 211u);
        // Both sides are 8-bit RGB: MagickReads triples gray values, and ColoursOf applies the
        // photometric, takes the high byte of palette entries and interleaves line-planar rows.
        EXPECT_TRUE(magick[0].pixels == ColoursOf(rows));
    }
}

TEST(PictPacker, RowsOfAnUnknownLengthMakeTheFileAtTheEnd) {
    TempDir dir;
    // No tag 257: 2040 bytes at 120 a row give the 17 rows expected below.
    const Picture p = Image({{256, 40}, {258, 8}, {277, 3}}, Noise(40 * 3 * 17, 5));
    const Received pict = RunFilters("ZFPICT", p, {7});
    ASSERT_EQ(pict.status, 0);
    const std::vector<Pnm> magick = MagickReads(dir, pict.bytes, "pict");
    ASSERT_EQ(magick.size(), 1u);
    EXPECT_EQ(magick[0].height, 17u);
    // The noise is already interleaved RGB, so it compares directly with no conversion.
    EXPECT_TRUE(magick[0].pixels == p.bytes);
}

TEST(PictPacker, AStackGivesAFileForEachPage) {
    TempDir dir;
    const auto mode = Mode(1, 8, 700, 0);
    const Stack plain = ScanFeeder("", 2, mode);
    const Stack picts = ScanFeeder("ZFPICT", 2, mode);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(picts.status, 0) << ZelErrorNumber(picts.status);
    ASSERT_EQ(picts.zones.size(), 2u);
    // Sheets that differ let the loop notice a page in the wrong file.
    EXPECT_NE(plain.zones[0], plain.zones[1]);
    for (size_t i = 0; i < 2; ++i) {
        // Each zone is read by itself, so it must be a complete file, unlike PDA zones, which are
        // joined first.
        const std::vector<Pnm> magick = MagickReads(dir, picts.zones[i], "pict");
        ASSERT_EQ(magick.size(), 1u);
        // The format is written out to match the mode above: 700 pixels of 8 bits, 0 = black.
        EXPECT_TRUE(magick[0].pixels == RgbOf(plain.zones[i], {{256, 700}, {258, 8}, {262, 1}})) << "page " << i;
    }
}

TEST(PictPacker, RefusesWhatPictDoesNotHold) {
    struct Case {
        const char *name;
        Tags tags;
        // In the uncompressed cases that expect a format error the count is exactly what the tags
        // call for, such as 8 for 4 pixels of 16 bits, so a short or long row cannot be the cause.
        // The last case needs 8 bytes and gets 7.
        size_t bytes;
        int32_t error;
    } cases[] = {
        {"16-bit gray", {{256, 4}, {257, 1}, {258, 16}}, 8, ZEL_FILTER_ERR_FORMAT},
        {"planes of a plane each", {{256, 4}, {257, 1}, {258, 8}, {277, 3}, {284, 2}}, 12, ZEL_FILTER_ERR_FORMAT},
        {"wider than 32767", {{256, 40000}, {257, 1}, {258, 8}}, 40000, ZEL_FILTER_ERR_FORMAT},
        {"compressed data", {{256, 4}, {257, 1}, {258, 8}, {259, 32773}}, 8, ZEL_FILTER_ERR_FORMAT},
        {"a palette without its map", {{256, 4}, {257, 1}, {258, 8}, {262, 3}}, 4, ZEL_FILTER_ERR_FORMAT},
        {"a row short", {{256, 4}, {257, 2}, {258, 8}}, 7, ZEL_FILTER_ERR_SHORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Image sets just tags and bytes, so the palette case reaches the packer with no colour
        // map.
        EXPECT_EQ(ZelErrorNumber(RunFilters("ZFPICT", Image(c.tags, Bytes(c.bytes, 7))).status), c.error);
    }
}

}  // namespace
}  // namespace zel::test
