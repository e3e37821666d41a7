// The coding filters against references we did not write: PackBits
// against libtiff's codec, deflate against zlib, BMP files against
// Python's PIL (Debian's python3-pil, through /usr/bin/python3); the run
// form against hand-computed tables. Round trips give back the bytes, and
// damaged input to every decoder answers an error.

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <zel/zel.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "filter_pipe.h"
#include "filter_references.h"
#include "support/test_env.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

using Tags = std::map<uint16_t, int32_t>;

// Runs hand-made pictures and scanned pages through the coding filters and compares the results
// with tables, libtiff, zlib and PIL. Image builds the input of RunFilters from tags and bytes,
// and Mode sets up the scanner for RunTestscan. An encoder's output goes to the outside reader and
// a decoder gets the outside writer's output, so a mistake shared by our own encoder and decoder
// cannot cancel out. Round trips through both come on top of that. The decoder tests also pair
// broken or incomplete input with the error number it must give.
Picture Image(Tags tags, Bytes bytes) {
    Picture p;
    p.tags = std::move(tags);
    p.bytes = std::move(bytes);
    return p;
}

Bytes Noise(size_t n, unsigned seed) {
    // The output of mt19937 for a given seed is fixed by the C++ standard, so a test sees the same
    // bytes in each run and on each platform.
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// TESTSCAN's page in a mode, with an odd width.
std::function<void(const ZelDrvHandle *)> Mode(int32_t samples, int32_t bits, int32_t width = 2549,
                                               int32_t length = 0) {
    return [=](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, samples), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, bits), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, width), 0);
        // A length of 0 means that the scanner's length tag is left alone. The tests then take the
        // number of rows from the received tag 257.
        if (length) {
            ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, length), 0);
        }
    };
}

struct ModeCase {
    const char *name;
    int32_t samples, bits, width, length;
};
// The widths give rows that do not end on a round number of bytes: 2549 pixels of 1 bit leave 3
// pad bits, and 777 pixels of colour make 2331 bytes.
const ModeCase kPages[] = {
    {"black and white", 1, 1, 2549, 0},
    {"gray", 1, 8, 1001, 900},
    {"colour", 3, 8, 777, 500},
};

// ---- Run lengths -----------------------------------------------------------

TEST(RunForm, RowsBecomeTheirRunsAndBack) {
    // A run is two bytes, the low one first, and a row starts with its white run. A row that
    // starts black therefore opens with a run of 0. A run over 65535 is split by an empty run of
    // the other colour: 70000 - 65535 = 4465, which is 0x1171 and stored as 0x71, 0x11.
    struct Case {
        const char *name;
        Picture rows;
        Bytes runs;
    } cases[] = {
        // 0011100000 and 1111111111: 2, 3, 5 and 0, 10.
        {"two rows", Image({{256, 10}, {257, 2}, {258, 1}, {277, 1}}, {0x38, 0x00, 0xFF, 0xC0}),
         {2, 0, 3, 0, 5, 0, 0, 0, 10, 0}},
        {"odd runs", Image({{256, 9}, {257, 1}, {258, 1}, {277, 1}}, {0x55, 0x00}),
         {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
        // 70000 white pixels: 65535, 0, 4465.
        {"a run longer than 65535", Image({{256, 70000}, {257, 1}, {258, 1}, {277, 1}}, Bytes(8750, 0)),
         {0xFF, 0xFF, 0, 0, 0x71, 0x11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Received runs = RunFilters("ZFRUNS", c.rows, {7});
        ASSERT_EQ(runs.status, 0);
        EXPECT_EQ(runs.bytes, c.runs);
        EXPECT_EQ(runs.tag(259), 50002);
        // The way back starts from the table and not from what ZFRUNS gave, so each filter is held
        // to the table by itself.
        Picture back = c.rows;
        back.tags[259] = 50002;
        back.bytes = c.runs;
        // 3 is not a multiple of the two bytes of a run, so a run can lie across two buffers.
        const Received rows = RunFilters("ZFUNRUNS", back, {3});
        ASSERT_EQ(rows.status, 0);
        EXPECT_EQ(rows.bytes, c.rows.bytes);
        EXPECT_EQ(rows.tag(259), 1);
        EXPECT_EQ(rows.tag(1685), 1);
    }
}

TEST(RunForm, APageGoesThroughTheRunsAndComesBackTheSame) {
    const Received plain = RunTestscan("", Mode(1, 1));
    ASSERT_EQ(plain.status, 0);
    const Received back = RunTestscan("ZFRUNS|ZFUNRUNS", Mode(1, 1));
    ASSERT_EQ(back.status, 0);
    EXPECT_TRUE(back.bytes == plain.bytes);
    EXPECT_EQ(back.tag(256), 2549);
    Picture noisy = Image({{256, 333}, {257, 41}, {258, 1}, {277, 1}}, Noise(42 * 41, 5));
    // 333 pixels take 42 bytes, so byte 41 is the last of its row and the one with padding. Runs
    // describe pixels only, so pad bits that were set could not come back and the comparison would
    // fail.
    for (size_t y = 0; y < 41; ++y) noisy.bytes[y * 42 + 41] &= 0xE0;  // pad bits 0
    EXPECT_EQ(RunFilters("ZFRUNS|ZFUNRUNS", noisy, {100}).bytes, noisy.bytes);
}

TEST(RunForm, DamagedRunsAnswerAnError) {
    // Rows are 10 pixels wide, and the runs of a row must add up to just that. 4 and 7 make 11 and
    // pass the edge, 4 alone leaves the row open, and a second 10 begins a row the length does not
    // allow.
    const Tags runs = {{256, 10}, {257, 1}, {258, 1}, {277, 1}, {259, 50002}};
    const Tags open = {{256, 10}, {258, 1}, {277, 1}, {259, 50002}};  // no length
    struct Case {
        const char *name;
        // Points at one of the two tables above, which outlive the cases.
        const Tags *tags;
        Bytes data;
        int32_t error;
    } cases[] = {
        {"past the width", &runs, {4, 0, 7, 0}, ZEL_FILTER_ERR_DAMAGED},
        {"an odd byte", &runs, {4, 0, 6}, ZEL_FILTER_ERR_SHORT},
        {"a row short", &runs, {4, 0}, ZEL_FILTER_ERR_SHORT},
        {"a row more", &runs, {10, 0, 10, 0}, ZEL_FILTER_ERR_LONG},
        {"nothing", &runs, {}, ZEL_FILTER_ERR_SHORT},
        // With no length the rows the data complete are the image: there
        // must be one, and no row begun with empty runs after the last.
        {"nothing, no length", &open, {}, ZEL_FILTER_ERR_SHORT},
        {"only an empty run, no length", &open, {0, 0}, ZEL_FILTER_ERR_SHORT},
        {"two empty runs, no length", &open, {0, 0, 0, 0}, ZEL_FILTER_ERR_SHORT},
        {"a row, then an empty run, no length", &open, {10, 0, 0, 0}, ZEL_FILTER_ERR_SHORT},
        {"two rows, no length", &open, {10, 0, 0, 0, 10, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second pipe puts two more filters behind the decoder. The error number must come out
        // the same, and not be replaced by one from a filter that was left with an incomplete
        // image.
        for (const char *pipe : {"ZFUNRUNS", "ZFUNRUNS|ZFRUNS|ZFG4ENC"}) {
            SCOPED_TRACE(pipe);
            EXPECT_EQ(ZelErrorNumber(RunFilters(pipe, Image(*c.tags, c.data)).status), c.error);
        }
    }
}

// ---- PackBits against libtiff ------------------------------------------------

// The raw strip libtiff's PackBits encoder makes of rows.
Bytes LibtiffEncodes(const TempDir &dir, const Bytes &rows, uint32_t width, uint32_t length, uint16_t samples,
                     uint16_t bits) {
    const std::string path = dir.file("plain.tif");
    TIFF *out = PackBitsTiff(path, width, length, samples, bits);
    if (!out) return {};
    TIFFWriteEncodedStrip(out, 0, const_cast<uint8_t *>(rows.data()), static_cast<tmsize_t>(rows.size()));
    // Closing writes out the strip and the directory, so the file has to be closed before it can
    // be opened again for the raw bytes.
    TIFFClose(out);
    TIFF *in = TIFFOpen(path.c_str(), "r");
    if (!in) return {};
    Bytes raw(static_cast<size_t>(TIFFRawStripSize(in, 0)));
    const tmsize_t n = TIFFReadRawStrip(in, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
    TIFFClose(in);
    // The buffer is cut to what was read. A failed read gives no bytes, which the caller takes as
    // a failure of the reference and not of the decoder.
    raw.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return raw;
}

TEST(PackBits, TheEncodersCodesAreTheOnesOfItsRules) {
    // A code byte n from 0 to 127 announces n + 1 literals, and a negative one announces 1 - n
    // copies of the next byte. Five times 0xAA is thus -4, or 0xFC. The pair at the end stays with
    // the literals before it: 0x04 covers 1, 2, 3, 0xBB, 0xBB.
    Bytes row = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3, 0xBB, 0xBB};
    Bytes ramp(129);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
    // One code holds at most 128 literals, so 129 bytes need 0x7F with the first 128 and then 0x00
    // with the one left over. Runs have the same limit: 130 equal bytes become 0x81 for 128 and
    // 0xFF for 2.
    Bytes rampCoded = {0x7F};
    rampCoded.insert(rampCoded.end(), ramp.begin(), ramp.begin() + 128);
    rampCoded.insert(rampCoded.end(), {0x00, 128});
    struct Case {
        const char *name;
        Picture rows;
        Bytes coded;
    } cases[] = {
        {"a run, literals and a pair", Image({{256, 10}, {257, 1}, {258, 8}, {277, 1}}, row),
         {0xFC, 0xAA, 0x04, 1, 2, 3, 0xBB, 0xBB}},
        {"a run of 130", Image({{256, 130}, {257, 1}, {258, 8}, {277, 1}}, Bytes(130, 0xAA)), {0x81, 0xAA, 0xFF, 0xAA}},
        {"129 literals", Image({{256, 129}, {257, 1}, {258, 8}, {277, 1}}, ramp), rampCoded},
        {"each row on its own", Image({{256, 2}, {257, 2}, {258, 8}, {277, 1}}, {5, 5, 5, 5}), {0xFF, 5, 0xFF, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs and literals may not depend on where a buffer ends. With a size of 3, the run of
        // five 0xAA still has to come out as one code.
        const Received got = RunFilters("ZFPBENC", c.rows, {3});
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(got.bytes, c.coded);
        EXPECT_EQ(got.tag(259), 32773);
    }
}

TEST(PackBits, LibtiffDecodesWhatTheEncoderMakes) {
    TempDir dir;
    for (const ModeCase &page : kPages) {
        SCOPED_TRACE(page.name);
        const Received plain = RunTestscan("", Mode(page.samples, page.bits, page.width, page.length));
        const Received coded = RunTestscan("ZFPBENC", Mode(page.samples, page.bits, page.width, page.length));
        ASSERT_EQ(plain.status, 0);
        ASSERT_EQ(coded.status, 0);
        // Pages that did not shrink would suggest that the encoder wrote little but literals,
        // which libtiff would decode just as well.
        EXPECT_LT(coded.bytes.size(), plain.bytes.size());
        const uint32_t length = static_cast<uint32_t>(coded.tag(257));
        EXPECT_TRUE(LibtiffDecodes(dir, coded.bytes, page.width, length, static_cast<uint16_t>(page.samples),
                                   static_cast<uint16_t>(page.bits)) == plain.bytes);
    }
}

TEST(PackBits, TheDecoderGivesBackWhatLibtiffCoded) {
    TempDir dir;
    for (const ModeCase &page : kPages) {
        SCOPED_TRACE(page.name);
        const Received plain = RunTestscan("", Mode(page.samples, page.bits, page.width, page.length));
        ASSERT_EQ(plain.status, 0);
        const uint32_t length = static_cast<uint32_t>(plain.tag(257));
        // These tags are written by hand, as no encoder filter stands in front of the decoder to
        // set the width, length and coding.
        Picture coded = Image({{256, page.width}, {257, static_cast<int32_t>(length)}, {258, page.bits},
                               {277, page.samples}, {259, 32773}},
                              LibtiffEncodes(dir, plain.bytes, page.width, length, static_cast<uint16_t>(page.samples),
                                             static_cast<uint16_t>(page.bits)));
        // Empty bytes mean that libtiff failed to make the reference, so the test stops before it
        // blames the decoder.
        ASSERT_FALSE(coded.bytes.empty());
        const Received got = RunFilters("ZFPBDEC", coded, {4096});
        ASSERT_EQ(got.status, 0);
        EXPECT_TRUE(got.bytes == plain.bytes);
        EXPECT_EQ(got.tag(259), 1);
    }
    const Received back = RunTestscan("ZFPBENC|ZFPBDEC", Mode(3, 8, 777, 500));
    const Received plain = RunTestscan("", Mode(3, 8, 777, 500));
    ASSERT_EQ(back.status, 0);
    EXPECT_TRUE(back.bytes == plain.bytes);
}

TEST(PackBits, TheDecoderTakesEveryCodeAndRefusesDamage) {
    // The image is one row of 6 bytes. 0xFE is -2 and gives three copies, and 0x02 gives three
    // literals, which fills it. 0xFA asks for 7 copies and 0x06 for 7 literals, one more than
    // there is room for. Once the 6 bytes are there, further data are passed over without an
    // error.
    const Tags six = {{256, 6}, {257, 1}, {258, 8}, {277, 1}, {259, 32773}};
    struct Case {
        const char *name;
        Bytes coded;
        int32_t error;
        Bytes rows;
    } cases[] = {
        {"a run, literals, a no-op", {0xFE, 7, 0x02, 1, 2, 3}, 0, {7, 7, 7, 1, 2, 3}},
        {"no-ops between", {0x80, 0xFE, 7, 0x80, 0x02, 1, 2, 3}, 0, {7, 7, 7, 1, 2, 3}},
        {"bytes after the image", {0xFB, 9, 0x00, 1}, 0, {9, 9, 9, 9, 9, 9}},
        {"a run past the image", {0xFA, 9}, ZEL_FILTER_ERR_DAMAGED, {}},
        {"literals past the image", {0x06, 1, 2, 3, 4, 5, 6, 7}, ZEL_FILTER_ERR_DAMAGED, {}},
        {"short", {0x05, 1, 2}, ZEL_FILTER_ERR_SHORT, {1, 2}},
        {"a run without its byte", {0xFE}, ZEL_FILTER_ERR_SHORT, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With buffers of one byte, a code and the bytes it speaks of arrive separately, so the
        // decoder has to remember the open code between them.
        const Received got = RunFilters("ZFPBDEC", Image(six, c.coded), {1});
        EXPECT_EQ(ZelErrorNumber(got.status), c.error);
        // For short data the bytes decoded before the end are still expected, such as the 1 and 2
        // of the six literals announced by 0x05. For damaged data it is left open how much came
        // out.
        if (c.error != ZEL_FILTER_ERR_DAMAGED) {
            EXPECT_EQ(got.bytes, c.rows);
        }
    }
}

// With no length in the tags a decoder's image is the rows its data make,
// and an image has a row: data that make none answer "The image data ended
// before the image was complete." (the zlib stream of nothing, codes that
// make no byte, no rows padded to four bytes).
TEST(RowDecoders, DataOfNoRowAreNoImage) {
    const uint8_t emptyZlib[] = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    struct Case {
        const char *pipe;
        int32_t compression;
        Bytes data;
        int32_t error;
    } cases[] = {
        {"ZFPBDEC", 32773, {}, ZEL_FILTER_ERR_SHORT},
        {"ZFPBDEC", 32773, {0x80, 0x80}, ZEL_FILTER_ERR_SHORT},
        {"ZFPBDEC", 32773, {0xFD, 5}, 0},
        {"ZFBMPDEC", 50001, {}, ZEL_FILTER_ERR_SHORT},
        {"ZFBMPDEC", 50001, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {"ZFZIPDEC", 50013, Bytes(std::begin(emptyZlib), std::end(emptyZlib)), ZEL_FILTER_ERR_SHORT},
        {"ZFZIPDEC", 50013, {}, ZEL_FILTER_ERR_SHORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pipe) + ", " + std::to_string(c.data.size()) + " bytes");
        // Without tag 257 a row is 4 bytes. 0xFD is -3 and repeats its byte four times, which is
        // just one row, and the 8 bytes of the BMP case are two.
        const Received got = RunFilters(c.pipe, Image({{256, 4}, {258, 8}, {277, 1}, {259, c.compression}}, c.data));
        EXPECT_EQ(ZelErrorNumber(got.status), c.error);
        if (c.error == 0) {
            // What comes out must be whole rows.
            EXPECT_EQ(got.bytes.size() % 4, 0u);
            EXPECT_FALSE(got.bytes.empty());
        }
    }
}

// ---- Deflate against zlib ----------------------------------------------------

Bytes ZlibCompress(const Bytes &data, int windowBits = 15) {
    // In zlib's convention 15 is the largest window with a zlib header, and adding 16 asks for a
    // gzip header instead. The caller's 31 is therefore the same window in a gzip stream.
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the most the stream can take, so the single call with Z_FINISH below
    // completes it and needs no loop.
    Bytes out(deflateBound(&stream, data.size()) + 64);
    stream.next_in = const_cast<Bytef *>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(Deflate, ZlibInflatesWhatTheEncoderMakes) {
    for (const ModeCase &page : kPages) {
        SCOPED_TRACE(page.name);
        const Received plain = RunTestscan("", Mode(page.samples, page.bits, page.width, page.length));
        const Received coded = RunTestscan("ZFZIPENC", Mode(page.samples, page.bits, page.width, page.length));
        ASSERT_EQ(plain.status, 0);
        ASSERT_EQ(coded.status, 0);
        EXPECT_EQ(coded.tag(259), 50013);
        // Starts as false, so the check below passes only if ZlibInflate sets it.
        bool exact = false;
        EXPECT_TRUE(ZlibInflate(coded.bytes, &exact) == plain.bytes);
        EXPECT_TRUE(exact) << "one zlib stream, nothing after it";
        for (size_t n : coded.buffers) EXPECT_LE(n, 65535u);
    }
}

TEST(Deflate, TheDecoderInflatesWhatZlibMakesAndRefusesDamage) {
    const Received plain = RunTestscan("", Mode(1, 8, 1001, 900));
    ASSERT_EQ(plain.status, 0);
    const Tags tags = {{256, 1001}, {257, 900}, {258, 8}, {277, 1}, {259, 50013}};
    const Bytes zlib = ZlibCompress(plain.bytes), gzip = ZlibCompress(plain.bytes, 31);
    Bytes damaged = zlib;
    // Flips four bits in the middle of the stream. If the rest still decodes to the right number
    // of bytes, the checksum at the end of the zlib stream no longer matches.
    damaged[damaged.size() / 2] ^= 0x55;
    Bytes trailing = zlib;
    trailing.insert(trailing.end(), {1, 2, 3});
    // Compressed, this is a valid stream of two pages. It must be refused because the tags allow
    // for one page of 1001 x 900 bytes, not because the coding is bad.
    Bytes doubled = plain.bytes;
    doubled.insert(doubled.end(), plain.bytes.begin(), plain.bytes.end());
    struct Case {
        const char *name;
        Bytes coded;
        int32_t error;
    } cases[] = {
        {"zlib", zlib, 0},
        {"gzip", gzip, 0},
        {"bytes after the stream", trailing, 0},
        {"damaged", damaged, ZEL_FILTER_ERR_DAMAGED},
        {"cut short", Bytes(zlib.begin(), zlib.begin() + static_cast<long>(zlib.size() / 2)), ZEL_FILTER_ERR_SHORT},
        {"more than the image holds", ZlibCompress(doubled), ZEL_FILTER_ERR_DAMAGED},
        {"less than the image holds", ZlibCompress(Bytes(plain.bytes.begin(), plain.bytes.end() - 1001)), ZEL_FILTER_ERR_SHORT},
        {"noise", Noise(5000, 9), ZEL_FILTER_ERR_DAMAGED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Received got = RunFilters("ZFZIPDEC", Image(tags, c.coded), {4000});
        EXPECT_EQ(ZelErrorNumber(got.status), c.error);
        if (c.error == 0) {
            EXPECT_TRUE(got.bytes == plain.bytes);
        }
        // Holds for the failing cases too: the stream of two pages may not push out more than the
        // 900900 bytes of the image.
        EXPECT_LE(got.bytes.size(), plain.bytes.size());
    }
    const Received back = RunTestscan("ZFZIPENC|ZFZIPDEC", Mode(3, 8, 777, 500));
    const Received colour = RunTestscan("", Mode(3, 8, 777, 500));
    ASSERT_EQ(back.status, 0);
    EXPECT_TRUE(back.bytes == colour.bytes);
}

// ---- BMP against PIL -----------------------------------------------------------

// A BMP file PIL writes of raw pixels in one of its modes.
Bytes PilWrites(const TempDir &dir, const std::string &mode, int width, int height, const Bytes &raw,
                const Bytes &palette = {}) {
    WriteFile(dir.file("pixels.raw"), std::string(raw.begin(), raw.end()));
    // Written for each mode, though the script opens it only for mode P. The arguments thus keep
    // the same positions throughout.
    WriteFile(dir.file("palette.raw"), std::string(palette.begin(), palette.end()));
    const int status = Python(dir,
                              "import sys\n"
                              "from PIL import Image\n"
                              "mode, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                              "im = Image.frombytes(mode, (w, h), open(sys.argv[4], 'rb').read())\n"
                              "if mode == 'P': im.putpalette(open(sys.argv[5], 'rb').read())\n"
                              "im.save(sys.argv[6], 'BMP')\n",
                              {mode, std::to_string(width), std::to_string(height), dir.file("pixels.raw"),
                               dir.file("palette.raw"), dir.file("out.bmp")});
    // A failure in Python comes back as no bytes, which the caller checks before it runs the
    // decoder.
    return status == 0 ? ReadBytes(dir.file("out.bmp")) : Bytes{};
}

TEST(Bmp, PilReadsWhatTheEncoderWrites) {
    TempDir dir;
    struct Case {
        const char *name;
        const char *before;  // filters in front of the encoder
        // outBits is the depth after the filters in front: ZFGRAY,4 turns samples of 8 bits into
        // 4, and the expected colours are worked out from those.
        int samples, bits, outBits;
        const char *pilMode;
    } cases[] = {
        // PIL calls a file whose first colour is white a palette image.
        {"black and white", "", 1, 1, 1, "P"},
        {"gray", "", 1, 8, 8, "L"},
        {"4-bit gray", "ZFGRAY,4|", 1, 8, 4, "P"},
        {"colour", "", 3, 8, 8, "RGB"},
        {"BGR", "ZFSWAP|", 3, 8, 8, "RGB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string front = c.before;
        const auto mode = Mode(c.samples, c.bits, 301, 203);
        // The front part ends in the bar that joins it to the encoder. The reference scan has no
        // encoder, so the bar is cut off: "ZFGRAY,4|" becomes "ZFGRAY,4".
        const Received rows = RunTestscan(front.empty() ? "" : front.substr(0, front.size() - 1), mode);
        const Received bmp = RunTestscan(front + "ZFBMPENC", mode);
        ASSERT_EQ(rows.status, 0);
        ASSERT_EQ(bmp.status, 0);
        EXPECT_EQ(bmp.tag(259), 50006);
        const PilImage pil = PilReads(dir, bmp.bytes);
        EXPECT_EQ(pil.description, std::string("BMP ") + c.pilMode + " 301x203");
        const int samples = c.samples;
        Bytes expected = ExpectedRgb(rows, c.outBits, samples, 301);
        // The reference rows went through ZFSWAP as well and hold blue first, while PIL gives red
        // first. The first and third bytes of each pixel change places before the comparison.
        if (front == "ZFSWAP|")
            for (size_t i = 0; i + 2 < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
        EXPECT_TRUE(pil.rgb == expected);
    }
}

TEST(Bmp, PilReadsAPaletteImageInItsColours) {
    TempDir dir;
    const Received indices = RunTestscan("ZFPAL,8", Mode(3, 8, 99, 61));
    const Received bmp = RunTestscan("ZFPAL,8|ZFBMPENC", Mode(3, 8, 99, 61));
    ASSERT_EQ(indices.status, 0);
    ASSERT_EQ(bmp.status, 0);
    // The map is 256 reds, 256 greens and 256 blues, and the loop below relies on that size for
    // its offsets.
    ASSERT_EQ(indices.colorMap.size(), 768u);
    Bytes expected;
    // Index 5 finds its colour in entries 5, 261 and 517. The entries have 16 bits and a BMP
    // colour has 8, so the high byte is what the file can hold.
    for (uint8_t i : indices.bytes)
        for (int k = 0; k < 3; ++k) expected.push_back(static_cast<uint8_t>(indices.colorMap[k * 256 + i] >> 8));
    const PilImage pil = PilReads(dir, bmp.bytes);
    EXPECT_EQ(pil.description, "BMP P 99x61");
    EXPECT_TRUE(pil.rgb == expected);
}

TEST(Bmp, TheDecoderReadsWhatPilWrites) {
    TempDir dir;
    // None of the row sizes is a multiple of the four bytes to which BMP pads its rows: 5 bytes at
    // 1 bit, 37 for gray and 111 for colour. The decoder has to drop the padding in each case.
    const int w = 37, h = 23;
    // One bit: our rows have 1 = black, PIL's mode "1" 1 = white.
    Bytes bits = Noise(5 * h, 3);
    for (int y = 0; y < h; ++y) bits[y * 5 + 4] &= 0xF8;  // 37 = 4 x 8 + 5
    // The same picture with its bits inverted for PIL. The mask on the fifth byte keeps the three
    // pad bits at 0, which the inversion would have set.
    Bytes pilBits = bits;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 5; ++i) pilBits[y * 5 + i] = static_cast<uint8_t>(~bits[y * 5 + i] & (i == 4 ? 0xF8 : 0xFF));
    const Bytes gray = Noise(size_t(w) * h, 4), rgb = Noise(size_t(w) * h * 3, 5), palette = Noise(768, 6);
    struct Case {
        const char *name;
        Bytes bmp;
        Tags tags;
        Bytes rows;
    } cases[] = {
        {"1 bit", PilWrites(dir, "1", w, h, pilBits), {{258, 1}, {277, 1}}, bits},
        {"gray", PilWrites(dir, "L", w, h, gray), {{258, 8}, {277, 1}}, gray},
        {"colour", PilWrites(dir, "RGB", w, h, rgb), {{258, 8}, {277, 3}}, rgb},
        {"palette", PilWrites(dir, "P", w, h, gray, palette), {{258, 8}, {277, 1}, {262, 3}}, gray},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bmp.empty());
        // The fields common to all cases are added here, so the table lists only what differs.
        // This is why the loop variable is not const.
        c.tags[256] = w;
        c.tags[257] = h;
        c.tags[259] = 50006;
        const Received got = RunFilters("ZFBMPDEC", Image(c.tags, c.bmp), {61});
        ASSERT_EQ(got.status, 0) << ZelErrorNumber(got.status);
        EXPECT_TRUE(got.bytes == c.rows);
        EXPECT_EQ(got.tag(259), 1);
    }
}

TEST(Bmp, EveryPageGoesThroughAFileAndComesBackTheSame) {
    struct Case {
        const char *name;
        const char *before;
        int samples, bits;
    } cases[] = {
        {"black and white", "", 1, 1}, {"gray", "", 1, 8},         {"4-bit gray", "ZFGRAY,4|", 1, 8},
        {"colour", "", 3, 8},          {"palette", "ZFPAL,8|", 3, 8}, {"4-bit palette", "ZFPAL,4|", 3, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string front = c.before;
        const auto mode = Mode(c.samples, c.bits, 1275, 1650);
        const Received rows = RunTestscan(front.empty() ? "" : front.substr(0, front.size() - 1), mode);
        const Received back = RunTestscan(front + "ZFBMPENC|ZFBMPDEC", mode);
        ASSERT_EQ(back.status, 0) << ZelErrorNumber(back.status);
        EXPECT_TRUE(back.bytes == rows.bytes);
        // Pixels alone do not prove a palette page, since its indices could come back with other
        // colours. The photometric value and the map must match too. The file stores 8 bits of
        // each colour, so the 16-bit entries have to be ones the decoder can rebuild from those.
        EXPECT_EQ(back.tag(262), rows.tag(262));
        EXPECT_EQ(back.colorMap, rows.colorMap);
    }
}

// A 3 x 2 24-bit BMP, top-down when height is negative, and its fields at
// their offsets for the damage cases.
Bytes SmallBmp(int32_t height) {
    // A file header of 14 bytes, an information header of 40 and two rows of 12, 78 bytes in all.
    // Fields that are not set below, such as the compression at 30, stay 0.
    Bytes f(14 + 40 + 2 * 12, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        // The low byte goes first, whatever the byte order of the machine.
        for (int k = 0; k < 4; ++k) f[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    f[0] = 'B', f[1] = 'M';
    put32(2, static_cast<uint32_t>(f.size()));
    // The pixels start right behind the two headers, 14 + 40 = 54.
    put32(10, 54);
    put32(14, 40);
    put32(18, 3);
    // A height of -2 becomes 0xFFFFFFFE, which read back as a signed number marks the rows as
    // stored from the top down.
    put32(22, static_cast<uint32_t>(height));
    f[26] = 1;
    f[28] = 24;
    // Rows as stored: blue, green, red; 9 bytes and 3 of padding.
    const uint8_t first[] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, second[] = {11, 12, 13, 14, 15, 16, 17, 18, 19};
    std::copy(std::begin(first), std::end(first), f.begin() + 54);
    // The second row starts 12 bytes after the first, 9 of pixels and 3 of padding: 54 + 12 = 66.
    std::copy(std::begin(second), std::end(second), f.begin() + 66);
    return f;
}

TEST(Bmp, TheDecoderTakesTopDownFilesAndRefusesDamage) {
    const Tags tags = {{256, 3}, {257, 2}, {258, 8}, {277, 3}, {259, 50006}};
    // Works on its own copy, so the two base files stay whole for the other cases. Only the listed
    // bytes change: {3} at 22 makes the height 3 because the three bytes above it are already 0.
    auto with = [](Bytes f, size_t at, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
        return f;
    };
    const Bytes bottomUp = SmallBmp(2), topDown = SmallBmp(-2);
    struct Case {
        const char *name;
        Bytes file;
        int32_t error;
        Bytes rows;
    } cases[] = {
        // Stored rows first {1..9}, then {11..19}; RGB out.
        {"bottom-up", bottomUp, 0, {13, 12, 11, 16, 15, 14, 19, 18, 17, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"top-down", topDown, 0, {3, 2, 1, 6, 5, 4, 9, 8, 7, 13, 12, 11, 16, 15, 14, 19, 18, 17}},
        {"a gap before the pixels", [&] {
             // The data offset moves to 58 along with the pixels. The size field still says 78
             // although the file now has 82 bytes, so this case also expects the decoder to accept
             // a size that does not match.
             Bytes f = with(bottomUp, 10, {58});
             f.insert(f.begin() + 54, {0, 0, 0, 0});
             return f;
         }(),
         0, {13, 12, 11, 16, 15, 14, 19, 18, 17, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"not BM", with(bottomUp, 0, {'B', 'N'}), ZEL_FILTER_ERR_DAMAGED, {}},
        {"an unknown header size", with(bottomUp, 14, {20}), ZEL_FILTER_ERR_DAMAGED, {}},
        {"two planes", with(bottomUp, 26, {2}), ZEL_FILTER_ERR_DAMAGED, {}},
        {"pixels inside the header", with(bottomUp, 10, {50}), ZEL_FILTER_ERR_DAMAGED, {}},
        {"another width", with(bottomUp, 18, {5}), ZEL_FILTER_ERR_MISMATCH, {}},
        {"another height", with(bottomUp, 22, {3}), ZEL_FILTER_ERR_MISMATCH, {}},
        {"a huge height", with(bottomUp, 22, {0, 0, 0, 0x40}), ZEL_FILTER_ERR_MISMATCH, {}},
        {"another depth", with(bottomUp, 28, {8}), ZEL_FILTER_ERR_MISMATCH, {}},
        {"run-length coded", with(bottomUp, 30, {1}), ZEL_FILTER_ERR_FORMAT, {}},
        {"cut in the header", Bytes(bottomUp.begin(), bottomUp.begin() + 30), ZEL_FILTER_ERR_SHORT, {}},
        {"cut in the pixels", Bytes(bottomUp.begin(), bottomUp.end() - 4), ZEL_FILTER_ERR_SHORT, {}},
        {"bytes after the pixels", [&] {
             Bytes f = topDown;
             // The rows are complete before these bytes come, so they must change neither the
             // result nor the status.
             f.insert(f.end(), 100, 0xEE);
             return f;
         }(),
         0, {3, 2, 1, 6, 5, 4, 9, 8, 7, 13, 12, 11, 16, 15, 14, 19, 18, 17}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With one byte at a time the header fields and the pixels are cut at each possible place,
        // while 4096 gives the whole file at once. Both must lead to the same answer.
        for (size_t chunk : {size_t{1}, size_t{4096}}) {
            const Received got = RunFilters("ZFBMPDEC", Image(tags, c.file), {chunk});
            EXPECT_EQ(ZelErrorNumber(got.status), c.error);
            if (c.error == 0) {
                EXPECT_EQ(got.bytes, c.rows);
            }
        }
    }
    // With no length in the tags the file's height holds; a header that
    // claims a billion rows gets only the rows its data has.
    Tags open = tags;
    open.erase(257);
    // The bytes make 0xC0000000, a height of minus 2 to the power of 30. Being negative it means
    // top-down, so the rows can be passed on as they are read.
    const Received claims = RunFilters("ZFBMPDEC", Image(open, with(topDown, 22, {0, 0, 0, 0xC0})));
    EXPECT_EQ(ZelErrorNumber(claims.status), ZEL_FILTER_ERR_SHORT);
    // The two rows that are there, 2 x 9 bytes without their padding, come out before the error.
    EXPECT_EQ(claims.bytes.size(), 18u);
    // At 8 bits a pixel the colour table has up to 256 entries of 4 bytes behind the headers. It
    // would end at 54 + 1024 = 1078, while the header places the pixels at 54.
    const Received palette = RunFilters("ZFBMPDEC", Image({{256, 3}, {257, 2}, {258, 8}, {277, 1}, {259, 50006}},
                                                          with(SmallBmp(2), 28, {8})));
    EXPECT_EQ(ZelErrorNumber(palette.status), ZEL_FILTER_ERR_DAMAGED) << "a colour table reaching past the data offset";
}

}  // namespace
}  // namespace zel::test
