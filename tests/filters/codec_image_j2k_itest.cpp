// The JPEG 2000 encoder and decoder (ZFJ2KENC, ZFJ2KDEC) against
// OpenJPEG's own programs: opj_decompress decodes the encoder's files to
// the scanner's pixels, without loss; the decoder decodes what
// opj_compress makes (one tile or many, lossless or not) to the pixels
// opj_decompress gets; the round trip gives back the rows; damaged files
// answer an error.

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

// opj_decompress's decoding of a file, as a PNM (gray or colour).
Pnm OpjDecompress(const TempDir &dir, const Bytes &file, const std::string &extension, bool gray) {
    const std::string in = dir.file("in." + extension), out = dir.file(gray ? "out.pgm" : "out.ppm");
    WriteBytes(in, file);
    // The tests call this again and again in one directory, so a run that writes nothing must not
    // leave the last case's picture to be read as its own.
    std::filesystem::remove(out);
    const Command c = Shell("opj_decompress -quiet -i " + in + " -o " + out);
    EXPECT_EQ(c.status, 0) << c.output;
    return ReadPnm(ReadBytes(out));
}

// BGR rows padded to four bytes of RGB (or gray) pixels.
Bytes QuadBgr(const Bytes &pixels, uint32_t width, int channels) {
    // Three bytes a pixel, rounded up to a multiple of four: 37 pixels are 111 bytes in a row of
    // 112, and 40 pixels are 120 with no padding.
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    const size_t height = pixels.size() / (size_t(width) * channels);
    // The padding bytes stay zero, and as the tests compare whole buffers, the decoder's padding
    // has to be zero as well.
    Bytes rows(stride * height, 0);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            const uint8_t *p = pixels.data() + (y * width + x) * channels;
            uint8_t *q = rows.data() + y * stride + 3 * x;
            // For colour the order is turned, so that RGB 1, 2, 3 becomes 3, 2, 1. For gray every
            // index is 0 and the one sample is written three times.
            q[0] = p[channels == 3 ? 2 : 0];
            q[1] = p[channels == 3 ? 1 : 0];
            q[2] = p[0];
        }
    return rows;
}

// Takes each page twice from the scanner, once raw and once through the encoder, and compares
// opj_decompress's pixels with the raw page. The filters in front change just the order and
// padding of the rows, so the raw page stays the reference.
TEST(Jpeg2000Encoder, OpjDecompressGivesBackTheScannersPixels) {
    TempDir dir;
    struct Case {
        const char *name;
        const char *before;
        int samples;
        int32_t width, length;
    } cases[] = {
        {"BGR in rows of four bytes", "ZFSWAP|ZFQUAD|", 3, 777, 501},
        {"BGR", "ZFSWAP|", 3, 1001, 1300},  // more than one tile of rows
        {"RGB", "", 3, 333, 45},
        {"gray", "", 1, 1275, 600},
        {"gray in rows of four bytes", "ZFQUAD|", 1, 99, 7},
        {"one pixel", "", 3, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto mode = Mode(c.samples, 8, c.width, c.length);
        const Received page = RunTestscan("", mode);
        const Received jp2 = RunTestscan(std::string(c.before) + "ZFJ2KENC", mode, 3000);
        ASSERT_EQ(page.status, 0);
        ASSERT_EQ(jp2.status, 0) << ZelErrorNumber(jp2.status);
        EXPECT_EQ(jp2.tag(259), 50016);
        EXPECT_EQ(jp2.tag(262), c.samples == 3 ? 2 : 1);
        const Pnm decoded = OpjDecompress(dir, jp2.bytes, "jp2", c.samples == 1);
        EXPECT_EQ(decoded.width, uint32_t(c.width));
        EXPECT_EQ(decoded.height, uint32_t(c.length));
        EXPECT_EQ(decoded.channels, c.samples);
        EXPECT_TRUE(decoded.pixels == page.bytes) << "without loss";
    }
    // The file's boxes as PIL reads them: the size, the mode of its colour
    // space and the resolution.
    const Received gray = RunTestscan("ZFJ2KENC", Mode(1, 8, 64, 32));
    WriteBytes(dir.file("g.jp2"), gray.bytes);
    // The file states its resolution per metre, so 300 dots per inch come back as a fraction and
    // have to be rounded before they are printed.
    const Command c = Python(dir,
                             "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                             "print(im.format, im.mode, im.size, [round(d) for d in im.info['dpi']])\n",
                             {dir.file("g.jp2")});
    EXPECT_EQ(c.output, "JPEG2000 L (64, 32) [300, 300]\n");
}

// The expected pixels come from opj_decompress and not from the source page, as a lossy file has
// no other exact reference. The decoder must then give the same values bit for bit, whatever the
// coding.
TEST(Jpeg2000Decoder, DecodesWhatOpjCompressMakesToThePixelsOpjDecompressGets) {
    TempDir dir;
    const Received colour = RunTestscan("", Mode(3, 8, 501, 333));
    const Received gray = RunTestscan("", Mode(1, 8, 301, 200));
    ASSERT_EQ(colour.status, 0);
    ASSERT_EQ(gray.status, 0);
    WriteBytes(dir.file("colour.ppm"), PnmFile({3, 501, 333, colour.bytes}));
    WriteBytes(dir.file("gray.pgm"), PnmFile({1, 301, 200, gray.bytes}));
    struct Case {
        const char *name;
        const char *source;
        const char *options;
        const char *extension;
        bool lossless;
    } cases[] = {
        {"one tile", "colour.ppm", "", "jp2", true},
        {"a bare codestream", "colour.ppm", "", "j2k", true},
        {"tiles", "colour.ppm", "-t 128,100", "jp2", true},
        {"tiles in another order", "colour.ppm", "-t 200,64 -p RPCL", "j2k", true},
        {"lossy, layers", "colour.ppm", "-r 40,20,10 -I", "jp2", false},
        {"gray", "gray.pgm", "-n 3", "jp2", true},
        {"gray tiles", "gray.pgm", "-t 64,64", "j2k", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool isGray = std::string(c.source) == "gray.pgm";
        const std::string file = dir.file(std::string("made.") + c.extension);
        const Command made = Shell(std::string("opj_compress -i ") + dir.file(c.source) + " -o " + file + " " + c.options);
        ASSERT_EQ(made.status, 0) << made.output;
        const Bytes coded = ReadBytes(file);
        const Pnm reference = OpjDecompress(dir, coded, c.extension, isGray);
        ASSERT_EQ(reference.channels, isGray ? 1 : 3);
        // Ties the reference itself to the scanner's page, so that a mistake in writing the PNM
        // can't pass unseen. A lossy file differs from its source and is left out.
        if (c.lossless) {
            EXPECT_TRUE(reference.pixels == (isGray ? gray : colour).bytes);
        }
        const Tags tags = {{256, int32_t(reference.width)}, {257, int32_t(reference.height)}, {258, 8},
                           {277, reference.channels}, {259, 50016}};
        for (size_t chunk : {size_t{1000}, size_t{65535}}) {
            const Received got = RunFilters("ZFJ2KDEC", Image(tags, coded), {chunk});
            ASSERT_EQ(got.status, 0) << ZelErrorNumber(got.status);
            EXPECT_EQ(got.tag(259), 50001);
            // Gray files are given out as three-sample rows too, so these tags don't depend on the
            // case; QuadBgr repeats the gray sample to match.
            EXPECT_EQ(got.tag(262), 120);
            EXPECT_EQ(got.tag(277), 3);
            EXPECT_TRUE(got.bytes == QuadBgr(reference.pixels, reference.width, reference.channels));
        }
    }
}

TEST(Jpeg2000, APageGoesThroughTheCodecAndComesBackTheSame) {
    struct Case {
        const char *name;
        int samples;
        int32_t width, length;
    } cases[] = {{"colour", 3, 1001, 1100}, {"gray", 1, 2549, 700}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto mode = Mode(c.samples, 8, c.width, c.length);
        // Colour is first turned into BGR rows padded to four bytes, the form the decoder gives
        // out, so the rows can be compared directly. Gray goes in as scanned and comes back as
        // three samples.
        const Received back = RunTestscan(std::string(c.samples == 1 ? "" : "ZFSWAP|ZFQUAD|") + "ZFJ2KENC|ZFJ2KDEC", mode);
        ASSERT_EQ(back.status, 0) << ZelErrorNumber(back.status);
        EXPECT_EQ(back.tag(259), 50001);
        EXPECT_EQ(back.tag(262), 120);
        if (c.samples == 3) {
            const Received rows = RunTestscan("ZFSWAP|ZFQUAD", mode);
            EXPECT_TRUE(back.bytes == rows.bytes) << "bit for bit";
        } else {
            const Received page = RunTestscan("", mode);
            EXPECT_TRUE(back.bytes == QuadBgr(page.bytes, uint32_t(c.width), 1)) << "gray, three equal samples";
        }
    }
    // Rows of an unknown length: the height comes with the zone's end.
    const Bytes noise = Noise(37 * 3 * 11, 4);
    // Tag 257 is left out, so the encoder can learn the height only from the data: 1221 bytes in
    // rows of 37 * 3 = 111 are 11 rows. Pieces of five bytes put buffer ends inside pixels and
    // rows.
    const Received open = RunFilters("ZFJ2KENC", Image({{256, 37}, {258, 8}, {277, 3}}, noise), {5});
    ASSERT_EQ(open.status, 0);
    // The height is given here, and a file whose header held another one would be answered with a
    // mismatch, so success also shows that the encoder wrote 11.
    const Received decoded = RunFilters("ZFJ2KDEC", Image({{256, 37}, {257, 11}, {259, 50016}}, open.bytes));
    ASSERT_EQ(decoded.status, 0);
    EXPECT_TRUE(decoded.bytes == QuadBgr(noise, 37, 3));
}

TEST(Jpeg2000Decoder, DamagedOrDisagreeingFilesAnswerAnError) {
    TempDir dir;
    const Bytes rgb = Noise(40 * 30 * 3, 11);
    WriteBytes(dir.file("n.ppm"), PnmFile({3, 40, 30, rgb}));
    ASSERT_EQ(Shell("opj_compress -i " + dir.file("n.ppm") + " -o " + dir.file("n.j2k") + " -n 3").status, 0);
    ASSERT_EQ(Shell("opj_compress -i " + dir.file("n.ppm") + " -o " + dir.file("n.jp2") + " -n 3").status, 0);
    const Bytes j2k = ReadBytes(dir.file("n.j2k")), jp2 = ReadBytes(dir.file("n.jp2"));
    // The codestream's SIZ marker: FF4F FF51, length, Rsiz, then the
    // image's size at 8 and 12 and (one tile) the tile's at 24 and 28.
    auto withSize = [&](uint32_t width, uint32_t height) {
        Bytes b = j2k;
        for (int k = 0; k < 4; ++k) {
            // Writes the numbers high byte first, as the codestream keeps them: a width of 41
            // becomes 0, 0, 0, 41. Image and tile change together, so the file still claims a
            // single tile.
            b[8 + k] = b[24 + k] = uint8_t(width >> (24 - 8 * k));
            b[12 + k] = b[28 + k] = uint8_t(height >> (24 - 8 * k));
        }
        return b;
    };
    // Tiles of one pixel each, and five components.
    auto withTiles = [&](uint32_t width, uint32_t height) {
        Bytes b = withSize(width, height);
        // Overwrites the tile size that withSize has set with 0, 0, 0, 1 in both directions, so an
        // image of 200 by 100 claims 20000 tiles.
        for (int k = 0; k < 4; ++k) b[24 + k] = b[28 + k] = k == 3 ? 1 : 0;
        return b;
    };
    Bytes five = j2k;
    // The number of components is a two-byte value at 40, behind the tile's size and offset; this
    // is its low byte, which was 3.
    five[41] = 5;
    Bytes flipped = j2k;
    // Leaves the first third with the main header and the two bytes of the end marker alone, so
    // the damage falls on what lies between them.
    for (size_t i = j2k.size() / 3; i < j2k.size() - 2; i += 7) flipped[i] ^= 0x5A;
    const Tags tags = {{256, 40}, {257, 30}, {258, 8}, {277, 3}, {259, 50016}};
    Tags open = tags;
    open.erase(257);
    struct Case {
        const char *name;
        Bytes file;
        Tags tags;
        // The flipped bits may also answer 0: entropy coded data can still decode, to other
        // pixels, without a sign that it was changed.
        std::vector<int32_t> errors;  // any of these
    } cases[] = {
        {"nothing", {}, tags, {ZEL_FILTER_ERR_SHORT}},
        {"noise", Noise(3000, 2), tags, {ZEL_FILTER_ERR_DAMAGED}},
        {"the signature only", Bytes(jp2.begin(), jp2.begin() + 12), tags, {ZEL_FILTER_ERR_DAMAGED}},
        {"cut in the header", Bytes(j2k.begin(), j2k.begin() + 30), tags, {ZEL_FILTER_ERR_DAMAGED}},
        {"cut in the data", Bytes(j2k.begin(), j2k.begin() + long(j2k.size() / 2)), tags, {ZEL_FILTER_ERR_DAMAGED}},
        {"flipped bits", flipped, tags, {ZEL_FILTER_ERR_DAMAGED, 0}},
        {"another width", withSize(41, 30), tags, {ZEL_FILTER_ERR_MISMATCH}},
        {"another height", withSize(40, 31), tags, {ZEL_FILTER_ERR_MISMATCH}},
        {"a huge image, the length known", withSize(40, 0x7FFFFFF0), tags, {ZEL_FILTER_ERR_MISMATCH}},
        {"a huge image, the length not known", withSize(40, 0x7FFFFFF0), open, {ZEL_FILTER_ERR_FORMAT}},
        {"twenty thousand tiles", withTiles(200, 100), {{256, 200}, {257, 100}, {259, 50016}}, {ZEL_FILTER_ERR_FORMAT}},
        {"five components", five, tags, {ZEL_FILTER_ERR_FORMAT}},
        {"a box running past the file", [&] {
             Bytes b = jp2;
             b[12 + 3] = 0xF0;  // the file type box's length
             return b;
         }(),
         tags, {ZEL_FILTER_ERR_DAMAGED}},
        {"gray tags for colour", j2k, {{256, 40}, {257, 30}, {277, 1}, {259, 50016}}, {ZEL_FILTER_ERR_MISMATCH}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Received got = RunFilters("ZFJ2KDEC", Image(c.tags, c.file));
        const int32_t error = ZelErrorNumber(got.status);
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end()) << error;
        // Holds for failures too: 40 pixels make rows of 120 bytes without padding, and 30 rows
        // are the most that may come out, however large the header says the image is.
        EXPECT_LE(got.bytes.size(), size_t{120} * 30);
    }
}

}  // namespace
}  // namespace zel::test
