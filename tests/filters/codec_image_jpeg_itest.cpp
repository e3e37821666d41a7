// The JPEG encoder (ZFJPGENC) against libjpeg-turbo's own programs: djpeg
// decodes every variant to the scanner's pixels within the error of the
// quality, cjpeg makes the same pixels of the same page, and PIL reads
// the JFIF marker, the resolution and the progressive scans of the
// variants.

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

constexpr uint16_t kTagQuality = 0x5E1;

// djpeg's decoding of a JPEG stream, as a PNM.
Pnm Djpeg(const TempDir &dir, const Bytes &jpeg) {
    WriteBytes(dir.file("in.jpg"), jpeg);
    const Command c = Shell("djpeg -pnm -outfile " + dir.file("out.pnm") + " " + dir.file("in.jpg"));
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_EQ(c.output, "") << "djpeg warns";
    return ReadPnm(ReadBytes(dir.file("out.pnm")));
}

// What PIL tells of a JPEG file's markers: "jfif" or "-", the unit and
// density, "progressive" or "baseline".
std::string PilMarkers(const TempDir &dir, const Bytes &jpeg) {
    WriteBytes(dir.file("m.jpg"), jpeg);
    const Command c = Python(dir,
                             "import sys\n"
                             "from PIL import Image\n"
                             "im = Image.open(sys.argv[1])\n"
                             "i = im.info\n"
                             "print('jfif' if 'jfif' in i else '-', i.get('jfif_unit', '-'), i.get('jfif_density', '-'),\n"
                             "      'progressive' if i.get('progressive') else 'baseline')\n",
                             {dir.file("m.jpg")});
    return c.status == 0 ? c.output.substr(0, c.output.find('\n')) : "PIL failed: " + c.output;
}

// The source's pixels as djpeg gives them back: gray as it is, colour as
// RGB (of a BGR, palette or RGB source).
Bytes Expected(const Received &source) {
    if (source.tag(277) != 3 && source.tag(262) != 3) return source.bytes;
    return ColoursOf(source);
}

TEST(JpegEncoder, DjpegDecodesEveryFormAndVariantToTheScannersPixels) {
    TempDir dir;
    struct Case {
        const char *name;
        const char *before;  // filters in front of the encoder
        int samples, bits;
        int32_t photometric;  // what the encoder's output keeps
    } cases[] = {
        {"gray", "", 1, 8, 1},
        {"gray, 0 = white", "ZFINVERT|", 1, 8, 0},
        {"RGB", "", 3, 8, 2},
        {"BGR", "ZFSWAP|", 3, 8, 120},
        {"8-bit palette", "ZFPAL,8|", 3, 8, 3},
    };
    struct Variant {
        const char *argument;
        int32_t compression;
        const char *markers;
    } variants[] = {
        {"", 6, "- - - baseline"},
        {",W", 50014, "jfif 1 (300, 300) baseline"},
        {",P", 50015, "jfif 1 (300, 300) progressive"},
    };
    for (const Case &c : cases) {
        const std::string front = c.before;
        const auto mode = Mode(c.samples, c.bits, 777, 501);
        const Received source = RunFront(front, mode);
        ASSERT_EQ(source.status, 0);
        const Bytes expected = Expected(source);
        for (const Variant &v : variants) {
            SCOPED_TRACE(std::string(c.name) + ", argument '" + v.argument + "'");
            const Received jpeg = RunTestscan(front + "ZFJPGENC" + v.argument, mode, 5000);
            ASSERT_EQ(jpeg.status, 0) << ZelErrorNumber(jpeg.status);
            EXPECT_EQ(jpeg.tag(259), v.compression);
            EXPECT_EQ(jpeg.tag(262), c.photometric);
            EXPECT_EQ(jpeg.tag(256), 777);
            EXPECT_EQ(jpeg.tag(257), 501);
            for (size_t n : jpeg.buffers) EXPECT_LE(n, 65535u);
            const Pnm decoded = Djpeg(dir, jpeg.bytes);
            EXPECT_EQ(decoded.width, 777u);
            EXPECT_EQ(decoded.height, 501u);
            EXPECT_EQ(decoded.channels, c.samples == 3 ? 3 : 1);
            // Quality 75 on a drawing of sharp edges, ramps and text.
            const Difference d = Compare(decoded.pixels, expected);
            EXPECT_LT(d.mean, c.samples == 3 ? 4.0 : 2.5);
            EXPECT_EQ(PilMarkers(dir, jpeg.bytes), v.markers);
        }
    }
}

TEST(JpegEncoder, TheJfifVariantDecodesToWhatCjpegMakesOfTheSamePage) {
    TempDir dir;
    for (int samples : {1, 3}) {
        SCOPED_TRACE(samples);
        const auto mode = Mode(samples, 8, 1201, 640);
        const Received page = RunTestscan("", mode);
        const Received jpeg = RunTestscan("ZFJPGENC,W", mode);
        ASSERT_EQ(page.status, 0);
        ASSERT_EQ(jpeg.status, 0);
        Pnm pnm{samples, 1201, 640, page.bytes};
        WriteBytes(dir.file("page.pnm"), PnmFile(pnm));
        const Command c = Shell("cjpeg -quality 75 -outfile " + dir.file("cjpeg.jpg") + " " + dir.file("page.pnm"));
        ASSERT_EQ(c.status, 0) << c.output;
        const Pnm ours = Djpeg(dir, jpeg.bytes), theirs = Djpeg(dir, ReadBytes(dir.file("cjpeg.jpg")));
        ASSERT_EQ(ours.channels, samples);
        EXPECT_TRUE(ours.pixels == theirs.pixels) << "the same coding as cjpeg's defaults at quality 75";
    }
}

TEST(JpegEncoder, TheQualityIsATagWithItsRangeAndSetsTheError) {
    TempDir dir;
    // The filter's tag and its choices; a set through the scanner reaches it.
    {
        FilterPipe pipe("TESTSCAN|ZFJPGENC");
        ASSERT_EQ(pipe.status(), 0);
        ZelDrvHandle encoder = pipe.element(1);
        int32_t value = 0;
        EXPECT_EQ(ZelTagGetLong(&encoder, kTagQuality, 0, &value), 0);
        EXPECT_EQ(value, 75);
        int32_t low = 0, high = 0;
        EXPECT_EQ(ZelChoiceGetLong(&encoder, kTagQuality, ZEL_CHOICE_FIRST, &low), 0);
        EXPECT_EQ(ZelChoiceGetLong(&encoder, kTagQuality, ZEL_CHOICE_LAST, &high), 0);
        EXPECT_EQ(low, 1);
        EXPECT_EQ(high, 100);
        EXPECT_EQ(ZelTagSetLong(pipe.head(), kTagQuality, 0, 40), 0);
        EXPECT_EQ(ZelTagGetLong(&encoder, kTagQuality, 0, &value), 0);
        EXPECT_EQ(value, 40);
    }
    const Received page = RunTestscan("", Mode(3, 8, 900, 700));
    ASSERT_EQ(page.status, 0);
    struct Case {
        int32_t quality;
        double meanBelow;
    } cases[] = {{10, 12.0}, {75, 4.0}, {100, 1.0}};
    size_t lastSize = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quality);
        const Received jpeg = RunTestscan("ZFJPGENC", ModeAnd(3, 8, 900, 700, {{kTagQuality, c.quality}}));
        ASSERT_EQ(jpeg.status, 0);
        EXPECT_GT(jpeg.bytes.size(), lastSize) << "a higher quality keeps more";
        lastSize = jpeg.bytes.size();
        const Difference d = Compare(Djpeg(dir, jpeg.bytes).pixels, page.bytes);
        EXPECT_LT(d.mean, c.meanBelow);
    }
    // A quality outside the range is refused, as a scanner refuses a value
    // outside its choices, through the scanner's handle as well; the tag
    // keeps its value and the file is the one of that value.
    const Bytes gray = Noise(64 * 16, 3);
    const Picture picture = Image({{256, 64}, {257, 16}, {258, 8}}, gray);
    FilterPipe pipe("ZFJPGENC");
    ASSERT_EQ(ZelTagSetLong(pipe.head(), kTagQuality, 0, 30), 0);
    const Bytes at30 = RunThrough(&pipe, picture).bytes;
    for (int32_t quality : {0, 101, -3, 250}) {
        SCOPED_TRACE(quality);
        EXPECT_EQ(ZelErrorNumber(ZelTagSetLong(pipe.head(), kTagQuality, 0, quality)), ZERR_BAD_SCANNER_PARAMS);
        int32_t value = 0;
        EXPECT_EQ(ZelTagGetLong(pipe.head(), kTagQuality, 0, &value), 0);
        EXPECT_EQ(value, 30);
    }
    EXPECT_TRUE(RunThrough(&pipe, picture).bytes == at30);
    FilterPipe behind("TESTSCAN|ZFJPGENC");
    EXPECT_EQ(ZelErrorNumber(ZelTagSetLong(behind.head(), kTagQuality, 0, 101)), ZERR_BAD_SCANNER_PARAMS);
}

TEST(JpegEncoder, RowsOfAnUnknownLengthAndRowsSplitAcrossBuffersMakeTheSameFile) {
    TempDir dir;
    const Bytes gray = Noise(333 * 91, 7);
    const Picture known = Image({{256, 333}, {257, 91}, {258, 8}, {277, 1}, {262, 1}}, gray);
    const Picture open = Image({{256, 333}, {258, 8}, {277, 1}, {262, 1}}, gray);
    const Received whole = RunFilters("ZFJPGENC,W", known, {65535});
    const Received split = RunFilters("ZFJPGENC,W", known, {1});
    const Received unknown = RunFilters("ZFJPGENC,W", open, {77});
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(split.status, 0);
    ASSERT_EQ(unknown.status, 0);
    EXPECT_TRUE(split.bytes == whole.bytes);
    EXPECT_TRUE(unknown.bytes == whole.bytes) << "the height is learnt at the end";
    const Pnm decoded = Djpeg(dir, unknown.bytes);
    EXPECT_EQ(decoded.width, 333u);
    EXPECT_EQ(decoded.height, 91u);
    // Noise is the worst case of JPEG; still every value near.
    EXPECT_LT(Compare(decoded.pixels, gray).mean, 40.0);
}

TEST(JpegEncoder, RefusesWhatItCannotCode) {
    struct Case {
        const char *name;
        std::string pipe;
        Tags tags;
        size_t bytes;
        int32_t error;
    } cases[] = {
        {"an unknown variant", "ZFJPGENC,X", {{256, 8}, {257, 1}, {258, 8}}, 8, ZEL_FILTER_ERR_ARGUMENT},
        {"one bit", "ZFJPGENC", {{256, 8}, {257, 1}, {258, 1}}, 1, ZEL_FILTER_ERR_FORMAT},
        {"4-bit gray", "ZFJPGENC", {{256, 8}, {257, 1}, {258, 4}, {262, 1}}, 4, ZEL_FILTER_ERR_FORMAT},
        {"16-bit colour", "ZFJPGENC", {{256, 2}, {257, 1}, {258, 16}, {277, 3}}, 12, ZEL_FILTER_ERR_FORMAT},
        {"line-planar colour", "ZFJPGENC", {{256, 4}, {257, 1}, {258, 8}, {277, 3}, {284, 5000}}, 12,
         ZEL_FILTER_ERR_FORMAT},
        {"a palette without its map", "ZFJPGENC", {{256, 4}, {257, 1}, {258, 8}, {262, 3}}, 4, ZEL_FILTER_ERR_FORMAT},
        {"wider than JPEG", "ZFJPGENC", {{256, 70000}, {257, 1}, {258, 8}}, 70000, ZEL_FILTER_ERR_FORMAT},
        {"a row short", "ZFJPGENC", {{256, 8}, {257, 2}, {258, 8}}, 15, ZEL_FILTER_ERR_SHORT},
        {"a row more", "ZFJPGENC", {{256, 8}, {257, 2}, {258, 8}}, 24, ZEL_FILTER_ERR_LONG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZelErrorNumber(RunFilters(c.pipe, Image(c.tags, Bytes(c.bytes, 0x80))).status), c.error);
    }
}

}  // namespace
}  // namespace zel::test
