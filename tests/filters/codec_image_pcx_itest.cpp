// The PCX encoders, decoder and the PCX and DCX file packers (ZFPCXENC,
// ZFPCXINV, ZFPCXDEC, ZFPCXF, ZFDCX) against references we did not
// write: PIL and ImageMagick read the files to the scanner's colours, the
// decoder reads the scan lines of files PIL wrote to PIL's pixels, the
// round trips give back the rows, and a feeder's stack makes a DCX file
// of its pages.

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

// Runs the same page three ways: coded, for its status and tag; without the encoder, for the
// expected colours; and packed into a file for the foreign readers. The expected colours therefore
// don't rest on the encoder or the packer.
TEST(PcxFile, PilAndImageMagickReadTheFilesToTheScannersColours) {
    TempDir dir;
    struct Case {
        const char *name;
        const char *before;  // filters in front of the encoder
        const char *encoder;
        int samples, bits;
        const char *pil;  // PIL's mode
    } cases[] = {
        // A bilevel PCX shows 1 as white (the packer turns data of 1 =
        // black over), as PIL reads it; ImageMagick takes 1 as black
        // whatever the header says, and is left out for one bit.
        {"black and white, inverted to PCX's 1 = white", "", "ZFPCXINV", 1, 1, "1"},
        {"black and white, 1 = black", "", "ZFPCXENC", 1, 1, "1"},
        {"gray", "", "ZFPCXENC", 1, 8, "L"},
        {"gray, 0 = white", "ZFINVERT|", "ZFPCXENC", 1, 8, "P"},
        {"gray, inverted to 0 = black", "ZFINVERT|", "ZFPCXINV", 1, 8, "L"},
        {"4-bit gray in four planes", "ZFGRAY,4|", "ZFPCXENC", 1, 8, "P"},
        {"a 4-bit palette", "ZFPAL,4|", "ZFPCXENC", 3, 8, "P"},
        {"an 8-bit palette", "ZFPAL,8|", "ZFPCXENC", 3, 8, "P"},
        {"line-planar colour", "ZFPLANAR|", "ZFPCXENC", 3, 8, "RGB"},
        {"interleaved colour", "", "ZFPCXENC", 3, 8, "RGB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string front = std::string(c.before) + c.encoder;
        // The width is odd and no multiple of eight: a bilevel row of 333 pixels fills 41 bytes
        // and five bits, so the last byte's three spare bits must not show up as pixels.
        const auto mode = Mode(c.samples, c.bits, 333, 251);
        const Received coded = RunTestscan(front, mode);
        const Received rows = RunFront(c.before, mode);
        const Received file = RunTestscan(front + "|ZFPCXF", mode, 2000);
        ASSERT_EQ(rows.status, 0);
        ASSERT_EQ(coded.status, 0);
        ASSERT_EQ(file.status, 0) << ZelErrorNumber(file.status);
        EXPECT_EQ(coded.tag(259), 50000);
        const Bytes expected = ColoursOf(rows);
        {
            const PilImage pil = PilReads(dir, file.bytes);
            EXPECT_EQ(pil.description, std::string("PCX ") + c.pil + " 333x251 1");
            ASSERT_EQ(pil.frames.size(), 1u);
            EXPECT_TRUE(pil.frames[0] == expected);
        }
        if (c.bits == 1) continue;
        const std::vector<Pnm> magick = MagickReads(dir, file.bytes, "pcx");
        ASSERT_EQ(magick.size(), 1u);
        EXPECT_EQ(magick[0].width, 333u);
        EXPECT_EQ(magick[0].height, 251u);
        EXPECT_TRUE(magick[0].pixels == expected);
    }
}

TEST(PcxFile, TwoBitsAreTwoPlanesAndTheResolutionIsInTheHeader) {
    TempDir dir;
    // Two bits a pixel, high bits first: 0x1B is 00 01 10 11, the pixels 0 1 2 3. 13 pixels take
    // 26 bits, so each row is four bytes whose last one holds a single pixel in its top two bits.
    Picture p = Image({{256, 13}, {257, 3}, {258, 2}, {277, 1}, {262, 1}}, {0x1B, 0xE4, 0x55, 0x80,  // 0123 3210 1111 2
                                                                            0xFF, 0x00, 0xAA, 0x40, 0x1B, 0x1B, 0x1B, 0xC0});
    // The two resolutions differ, so that a header with them exchanged would be seen in the dpi
    // PIL prints.
    p.xResolution = std::make_pair(200, 1);
    p.yResolution = std::make_pair(100, 1);
    const Received file = RunFilters("ZFPCXENC|ZFPCXF", p, {1});
    ASSERT_EQ(file.status, 0);
    const PilImage pil = PilReads(dir, file.bytes);
    EXPECT_EQ(pil.description, "PCX P 13x3 1");
    ASSERT_EQ(pil.frames.size(), 1u);
    EXPECT_TRUE(pil.frames[0] == RgbOf(p.bytes, p.tags));
    WriteBytes(dir.file("r.pcx"), file.bytes);
    const Command c = Python(dir, "import sys\nfrom PIL import Image\nprint(Image.open(sys.argv[1]).info['dpi'])\n",
                             {dir.file("r.pcx")});
    EXPECT_EQ(c.output, "(200, 100)\n");
}

// The scan lines of a PCX file: what follows the 128-byte header, less
// the 769 bytes of a 256-colour palette at the end.
Bytes ScanLines(const Bytes &pcx, bool palette) {
    // A file too short for its header and palette gives no lines, which also keeps the two
    // iterators below from crossing; with a palette the least is 128 + 769 = 897 bytes.
    if (pcx.size() < 128 + (palette ? 769u : 0u)) return {};
    return Bytes(pcx.begin() + 128, pcx.end() - (palette ? 769 : 0));
}

TEST(PcxDecoder, ReadsTheScanLinesOfFilesPilWrote) {
    TempDir dir;
    struct Case {
        const char *name;
        const char *mode;
        int32_t width, height;
        Tags tags;
        bool palette;
    } cases[] = {
        {"1 bit", "1", 37, 19, {{258, 1}, {262, 50000}}, false},
        {"gray", "L", 61, 20, {{258, 8}, {262, 1}}, true},
        {"a palette", "P", 40, 10, {{258, 8}, {262, 3}}, true},
        {"colour, line-planar", "RGB", 33, 12, {{258, 8}, {277, 3}, {284, 5000}}, false},
        {"colour, interleaved", "RGB", 34, 12, {{258, 8}, {277, 3}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string m = c.mode;
        const size_t channels = m == "RGB" ? 3 : 1;
        const size_t rowBytes = m == "1" ? (size_t(c.width) + 7) / 8 : size_t(c.width) * channels;
        Bytes raw = Noise(rowBytes * c.height, unsigned(c.width));
        // Clears the spare bits of each row's last byte, which PIL doesn't keep and which would
        // make the comparison fail. For 37 pixels five bits are used, and 0xFF00 >> 5 cut to a
        // byte is 0xF8. The width must not be a multiple of eight, or the mask would be 0 and wipe
        // eight pixels.
        if (m == "1")
            for (int32_t y = 0; y < c.height; ++y) raw[y * rowBytes + rowBytes - 1] &= uint8_t(0xFF00u >> (c.width % 8));
        WriteBytes(dir.file("raw"), raw);
        const Command made = Python(dir,
                                    "import sys\nfrom PIL import Image\n"
                                    "im = Image.frombytes(sys.argv[1], (int(sys.argv[2]), int(sys.argv[3])), open(sys.argv[4], 'rb').read())\n"
                                    "if sys.argv[1] == 'P': im.putpalette(bytes(range(256)) * 3)\n"
                                    "im.save(sys.argv[5], 'PCX')\n",
                                    {c.mode, std::to_string(c.width), std::to_string(c.height), dir.file("raw"),
                                     dir.file("pil.pcx")});
        ASSERT_EQ(made.status, 0) << made.output;
        Tags tags = c.tags;
        tags[256] = c.width;
        tags[257] = c.height;
        tags[259] = 50000;
        Bytes expected = raw;
        // PCX stores a colour line as its red, then its green, then its blue samples. The case
        // that asks for line-planar rows expects this order kept; the interleaved one expects the
        // decoder to weave the three back into pixels, which is the raw order.
        if (c.tags.count(284)) {  // line-planar
            expected.clear();
            for (int32_t y = 0; y < c.height; ++y)
                for (size_t k = 0; k < 3; ++k)
                    for (int32_t x = 0; x < c.width; ++x) expected.push_back(raw[(size_t(y) * c.width + x) * 3 + k]);
        }
        // The decoder takes scan lines only and learns size and form from the tags, so the header
        // and the palette are cut away first.
        const Bytes lines = ScanLines(ReadBytes(dir.file("pil.pcx")), c.palette);
        // Pieces of one byte part every run's count from its value, so the decoder has to carry
        // its state from buffer to buffer.
        for (size_t chunk : {size_t{1}, size_t{4096}}) {
            const Received got = RunFilters("ZFPCXDEC", Image(tags, lines), {chunk});
            ASSERT_EQ(got.status, 0) << ZelErrorNumber(got.status);
            EXPECT_EQ(got.tag(259), 1);
            EXPECT_TRUE(got.bytes == expected);
        }
    }
}

TEST(Pcx, EveryFormGoesThroughTheCodecAndComesBackTheSame) {
    struct Case {
        const char *name;
        const char *before;
        const char *encoder;
        const char *after;  // what the round trip gives back the rows of
        int samples, bits;
    } cases[] = {
        {"black and white", "", "ZFPCXENC", "", 1, 1},
        {"black and white, inverted", "", "ZFPCXINV", "ZFINVERT", 1, 1},
        {"gray", "", "ZFPCXENC", "", 1, 8},
        {"gray, inverted", "", "ZFPCXINV", "ZFINVERT", 1, 8},
        {"4-bit gray", "ZFGRAY,4|", "ZFPCXENC", "", 1, 8},
        {"4-bit gray, inverted", "ZFGRAY,4|", "ZFPCXINV", "ZFINVERT", 1, 8},
        {"a palette", "ZFPAL,8|", "ZFPCXENC", "", 3, 8},
        {"line-planar colour", "ZFPLANAR|", "ZFPCXENC", "", 3, 8},
        {"interleaved colour, back line-planar", "", "ZFPCXENC", "ZFPLANAR", 3, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto mode = Mode(c.samples, c.bits, 1001, 777);
        // Names the pipe that makes the expected rows: the same filters in front, then what
        // matches the codec's effect on the rows, such as ZFINVERT for the inverting encoder.
        std::string reference = std::string(c.before) + c.after;
        // With nothing behind the front filters a bar is left over, as in "ZFPAL,8|", and is taken
        // off. The test for empty comes first because back() needs a character.
        if (!reference.empty() && reference.back() == '|') reference.pop_back();
        const Received rows = RunTestscan(reference, mode);
        const Received back = RunTestscan(std::string(c.before) + c.encoder + "|ZFPCXDEC", mode, 777);
        ASSERT_EQ(rows.status, 0);
        ASSERT_EQ(back.status, 0) << ZelErrorNumber(back.status);
        EXPECT_TRUE(back.bytes == rows.bytes);
        // TESTSCAN sends no photometric: the pipe's rules give it.
        const int32_t photometric = rows.tag(262) != Received::kAbsent ? rows.tag(262) : c.samples == 3 ? 2 : c.bits == 1 ? 0 : 1;
        // A reference may carry no tag 262, read as kAbsent, and the value is then chosen by form:
        // 2 for colour, 0 for one bit, 1 for gray.
        EXPECT_EQ(back.tag(262), photometric);
    }
}

// A byte with its two top bits set is a count, in the low six bits, for the byte that follows;
// others stand for themselves. So 1, 2, 0xC2, 0xC5, 0xC4, 9 is 1, 2, twice 0xC5, four times 9. A
// value of 0xC0 or more has to be written as a run, even a single one.
TEST(PcxDecoder, RunsAcrossRowsDecodeAndDamageAnswersAnError) {
    // Two rows of 4 gray pixels (bytes per line 4): a run of 6 crosses
    // from the first row into the second.
    const Tags tags = {{256, 4}, {257, 2}, {258, 8}, {277, 1}, {259, 50000}};
    Tags open = tags;
    // Without the length the decoder can't tell a missing row from the end of the image, so it is
    // a part row that counts as short.
    open.erase(257);
    struct Case {
        const char *name;
        Bytes data;
        Tags tags;
        int32_t error;
        // What must come out even when the data ends early: whole rows are delivered, a part row
        // is not. The five bytes 1 to 5 give the first row of four, and the 5 is held back.
        Bytes rows;
    } cases[] = {
        {"literals and runs", {1, 2, 0xC2, 0xC5, 0xC4, 9}, tags, 0, {1, 2, 0xC5, 0xC5, 9, 9, 9, 9}},
        {"a run across the rows", {7, 0xC6, 8, 3}, tags, 0, {7, 8, 8, 8, 8, 8, 8, 3}},
        {"a zero run", {0xC0, 5, 0xC8, 1}, tags, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"bytes after the image", {0xC8, 6, 0xFF, 0xFF, 1}, tags, 0, {6, 6, 6, 6, 6, 6, 6, 6}},
        {"a run past the image", {0xFF, 6}, tags, 0, {6, 6, 6, 6, 6, 6, 6, 6}},
        {"cut short", {1, 2, 3, 4, 5}, tags, ZEL_FILTER_ERR_SHORT, {1, 2, 3, 4}},
        {"a count without its byte", {1, 2, 3, 4, 0xC4}, tags, ZEL_FILTER_ERR_SHORT, {1, 2, 3, 4}},
        {"nothing", {}, tags, ZEL_FILTER_ERR_SHORT, {}},
        {"no length: the rows that came", {0xC8, 3}, open, 0, {3, 3, 3, 3, 3, 3, 3, 3}},
        {"no length: a part row", {0xC6, 3}, open, ZEL_FILTER_ERR_SHORT, {3, 3, 3, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t chunk : {size_t{1}, size_t{100}}) {
            const Received got = RunFilters("ZFPCXDEC", Image(c.tags, c.data), {chunk});
            EXPECT_EQ(ZelErrorNumber(got.status), c.error);
            EXPECT_EQ(got.bytes, c.rows);
        }
    }
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFPCXDEC", Image({{256, 4}, {257, 1}, {258, 16}, {259, 50000}}, Bytes(8))).status),
              ZEL_FILTER_ERR_FORMAT);
}

TEST(PcxFile, ThePackerCountsTheRowsAndCutsWhatFollowsThem) {
    TempDir dir;
    const Picture gray = Image({{256, 9}, {257, 5}, {258, 8}, {277, 1}}, Noise(45, 3));
    const Received coded = RunFilters("ZFPCXENC", gray);
    ASSERT_EQ(coded.status, 0);
    Tags tags = {{256, 9}, {257, 5}, {258, 8}, {277, 1}, {262, 1}, {259, 50000}, {1688, 1}};
    Tags open = tags;
    open.erase(257);
    Bytes after = coded.bytes;
    // The added bytes are a run of three and one single value. They come after the last row is
    // complete and must not disturb the picture PIL reads.
    after.insert(after.end(), {0xC3, 1, 2});
    struct Case {
        const char *name;
        Bytes data;
        Tags tags;
        int32_t error;
    } cases[] = {
        {"the length known", coded.bytes, tags, 0},
        {"no length", coded.bytes, open, 0},
        {"more than the image", after, tags, 0},
        {"a row short", Bytes(coded.bytes.begin(), coded.bytes.end() - 3), tags, ZEL_FILTER_ERR_SHORT},
        {"a row short, no length", Bytes(coded.bytes.begin(), coded.bytes.end() - 3), open, ZEL_FILTER_ERR_SHORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Four bytes at a time are less than a row, so the packer has to keep its count of rows
        // across buffers.
        const Received file = RunFilters("ZFPCXF", Image(c.tags, c.data), {4});
        EXPECT_EQ(ZelErrorNumber(file.status), c.error);
        if (c.error == 0) {
            const PilImage pil = PilReads(dir, file.bytes);
            // In the case without a length, the 5 in this size can only come from the packer
            // counting the rows in the coded data.
            EXPECT_EQ(pil.description, "PCX L 9x5 1");
            ASSERT_EQ(pil.frames.size(), 1u);
            EXPECT_TRUE(pil.frames[0] == RgbOf(gray.bytes, {{256, 9}, {258, 8}}));
        }
    }
}

TEST(PcxFile, AStackGivesAPcxFileForEachPageAndOneDcxFile) {
    // PIL reads bilevel DCX pages (its 8-bit pages look for their palette
    // at the end of the whole file), ImageMagick gray ones (it takes a
    // bilevel PCX's 1 as black): a stack of each.
    TempDir dir;
    for (int bits : {1, 8}) {
        SCOPED_TRACE(bits);
        // The length is 0, so the test doesn't fix the height of the sheets and works it out below
        // from the size of the plain page.
        const auto mode = Mode(1, bits, 700, 0);
        const Stack plain = ScanFeeder("", 3, mode);
        const Stack pcx = ScanFeeder("ZFPCXENC|ZFPCXF", 3, mode);
        const Stack dcx = ScanFeeder("ZFPCXENC|ZFDCX", 3, mode);
        ASSERT_EQ(plain.status, 0);
        ASSERT_EQ(pcx.status, 0) << ZelErrorNumber(pcx.status);
        ASSERT_EQ(dcx.status, 0) << ZelErrorNumber(dcx.status);
        ASSERT_EQ(plain.zones.size(), 3u);
        ASSERT_EQ(pcx.zones.size(), 3u);
        ASSERT_EQ(dcx.zones.size(), 3u);
        EXPECT_NE(plain.zones[0], plain.zones[1]) << "the sheets carry their numbers";
        std::vector<Bytes> colours;
        for (const Bytes &page : plain.zones)
            colours.push_back(RgbOf(page, {{256, 700}, {258, bits}, {262, bits == 1 ? 0 : 1}}));
        // A bilevel row of 700 pixels is 87 and a half bytes, rounded up to 88; the page's size
        // divided by that is its height.
        const size_t rowBytes = bits == 1 ? (700 + 7) / 8 : 700;
        const std::string size = "700x" + std::to_string(plain.zones[0].size() / rowBytes);
        const std::string pilMode = bits == 1 ? "1 " : "L ";
        EXPECT_TRUE(pcx.end.empty()) << "a PCX file is a zone's";
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const PilImage one = PilReads(dir, pcx.zones[i]);
            EXPECT_EQ(one.description, "PCX " + pilMode + size + " 1");
            ASSERT_EQ(one.frames.size(), 1u);
            EXPECT_TRUE(one.frames[0] == colours[i]);
            EXPECT_TRUE(dcx.zones[i].empty()) << "a DCX page waits for the end of the stack";
        }
        // The DCX file, once, as the stack ends: its table names the pages
        // at their offsets, one after another behind it.
        const Bytes &file = dcx.end;
        // The table is an identifier of four bytes and 1024 offsets of four, so the first page
        // starts at 4 + 4096 = 4100. Stopping here on a shorter file keeps the reads of the table
        // inside the buffer.
        ASSERT_GT(file.size(), 4112u);
        // Reads four bytes, low byte first. The top byte is widened to unsigned before its shift,
        // as 0x80 or more moved up by 24 doesn't fit an int.
        auto at32 = [&](size_t at) {
            return static_cast<uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t{file[at + 3]} << 24);
        };
        EXPECT_EQ(at32(0), 987654321u);
        EXPECT_EQ(at32(4), 4100u);
        EXPECT_GT(at32(8), at32(4));
        EXPECT_GT(at32(12), at32(8));
        // The entry behind the last page is 0 and ends the table: three pages fill the offsets at
        // 4, 8 and 12.
        EXPECT_EQ(at32(16), 0u);
        EXPECT_EQ(file[at32(12)], 0x0A) << "the third page starts with a PCX header";
        if (bits == 8) {
            const std::vector<Pnm> magick = MagickReads(dir, file, "dcx");
            ASSERT_EQ(magick.size(), 3u);
            for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(magick[i].pixels == colours[i]) << "page " << i;
            continue;
        }
        const PilImage all = PilReads(dir, file);
        EXPECT_EQ(all.description, "DCX 1 " + size + " 3");
        ASSERT_EQ(all.frames.size(), 3u);
        for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(all.frames[k] == colours[k]) << "page " << k;
    }
}

}  // namespace
}  // namespace zel::test
