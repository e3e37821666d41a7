// The GIF encoder, decoder and file packer (ZFGIFENC, ZFGIFDEC, ZFGIFF)
// against references we did not write: PIL and giflib's gif2rgb read
// the files to the scanner's colours, the decoder reads the image data
// of files PIL wrote to PIL's indices, the round trip gives back the
// rows, and damaged data answer an error.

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

// The image data of a GIF file's first image: code size, sub-blocks and
// the empty block; empty when the file is not one.
Bytes GifImageData(const Bytes &gif) {
    // Thirteen bytes are the signature and the screen descriptor, so past this test the flags at
    // offset 10 can be read.
    if (gif.size() < 13 || gif[0] != 'G') return {};
    size_t at = 13;
    // The low three bits give the size of the global palette, which stands before the first block:
    // flags of 0x87 make 3 << 8, or 768 bytes, and the blocks begin at 781.
    if (gif[10] & 0x80) at += 3u << ((gif[10] & 7) + 1);
    // Steps from one length byte to the next and then over the empty block. If the data end first,
    // the last increment still happens and leaves the position beyond the size, while a chain that
    // ends on the file's last byte leaves it equal to the size.
    auto skipBlocks = [&]() {
        while (at < gif.size() && gif[at] != 0) at += 1 + gif[at];
        ++at;
    };
    while (at < gif.size()) {
        // An extension is its introducer, a label and a chain of sub-blocks, so it can be passed
        // over without knowing its kind.
        if (gif[at] == 0x21) {
            at += 2;
            skipBlocks();
        } else if (gif[at] == 0x2C) {
            const uint8_t flags = gif[at + 9];
            at += 10;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            // The image data start at the code size byte. It is no block length, so the position
            // moves past it before the blocks are walked.
            const size_t start = at++;
            skipBlocks();
            // Only a chain without its empty block ends beyond the size; such an image counts as
            // none.
            if (at > gif.size()) return {};
            return Bytes(gif.begin() + long(start), gif.begin() + long(at));
        } else {
            // The trailer or an unknown byte before any image ends the search.
            return {};
        }
    }
    return {};
}

// giflib's gif2rgb: the file's pixels as RGB.
Bytes Gif2Rgb(const TempDir &dir, const Bytes &gif) {
    WriteBytes(dir.file("in.gif"), gif);
    const Command c = Shell("gif2rgb -1 -o " + dir.file("out.rgb") + " " + dir.file("in.gif"));
    // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns bytes.
    EXPECT_EQ(c.status, 0) << c.output;
    return ReadBytes(dir.file("out.rgb"));
}

std::string Size(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// The rows as they stand before the encoder, turned to RGB, are the measure for both readers. The
// width of 501 is no multiple of eight, so a row of one-bit pixels ends inside a byte: 62 full
// bytes and five pixels more.
TEST(GifEncoder, PilAndGif2rgbReadTheFilesToTheScannersColours) {
    TempDir dir;
    struct Case {
        const char *name;
        const char *before;
        int samples, bits;
        const char *pilMode;
    } cases[] = {
        {"black and white", "", 1, 1, "P"},
        {"gray", "", 1, 8, "L"},  // PIL's name for a palette of the gray ramp
        {"4-bit gray", "ZFGRAY,4|", 1, 8, "P"},
        {"a palette", "ZFPAL,8|", 3, 8, "P"},
        {"a 4-bit palette", "ZFPAL,4|", 3, 8, "P"},
        {"PCX black and white", "ZFINVERT|", 1, 1, "P"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string front = c.before;
        const auto mode = Mode(c.samples, c.bits, 501, 333);
        const Received rows = RunFront(front, mode);
        const Received gif = RunTestscan(front + "ZFGIFENC|ZFGIFF", mode, 4000);
        ASSERT_EQ(rows.status, 0);
        ASSERT_EQ(gif.status, 0) << ZelErrorNumber(gif.status);
        EXPECT_EQ(gif.tag(259), 50005);
        const Bytes expected = ColoursOf(rows);
        const PilImage pil = PilReads(dir, gif.bytes);
        EXPECT_EQ(pil.description, std::string("GIF ") + c.pilMode + " 501x333 1");
        ASSERT_EQ(pil.frames.size(), 1u);
        EXPECT_TRUE(pil.frames[0] == expected);
        EXPECT_TRUE(Gif2Rgb(dir, gif.bytes) == expected);
    }
}

// Colour goes to the encoder with no palette filter before it, so the encoder has to choose the
// palette itself. The run without the packer gives the palette from its tags, and the run with it
// gives the pixels gif2rgb shows.
TEST(GifEncoder, ColourTakesTheNearestColourOfThePaletteItTells) {
    TempDir dir;
    const auto mode = Mode(3, 8, 211, 150);
    const Received page = RunTestscan("", mode);
    const Received data = RunTestscan("ZFGIFENC", mode);
    const Received gif = RunTestscan("ZFGIFENC|ZFGIFF", mode);
    ASSERT_EQ(page.status, 0);
    ASSERT_EQ(gif.status, 0);
    EXPECT_EQ(data.tag(262), 3);
    EXPECT_EQ(data.tag(277), 1);
    EXPECT_EQ(data.tag(258), 8);
    // Three runs of 256 entries: the reds, then the greens, then the blues. The search below
    // indexes up to 767, so a shorter map has to stop the test here.
    ASSERT_EQ(data.colorMap.size(), 768u);
    const Bytes shown = Gif2Rgb(dir, gif.bytes);
    // The loop reads both buffers with one index, so their sizes have to agree first.
    ASSERT_EQ(shown.size(), page.bytes.size());
    size_t notNearest = 0;
    for (size_t i = 0; i < page.bytes.size(); i += 3) {
        auto distance = [&](int r, int g, int b) {
            const int dr = r - page.bytes[i], dg = g - page.bytes[i + 1], db = b - page.bytes[i + 2];
            return dr * dr + dg * dg + db * db;
        };
        // Above any distance that can occur, the largest being 3 * 255 * 255 = 195075.
        int best = 1 << 30;
        for (size_t k = 0; k < 256; ++k)
            best = std::min(best, distance(data.colorMap[k] >> 8, data.colorMap[256 + k] >> 8, data.colorMap[512 + k] >> 8));
        // Distances are compared, not colours, so where two palette entries lie equally near,
        // either one passes.
        notNearest += distance(shown[i], shown[i + 1], shown[i + 2]) > best;
    }
    EXPECT_EQ(notNearest, 0u);
}

// The files come from PIL's encoder, so a mistake shared by our own encoder and decoder cannot
// hide here. The comparison is of indices, not colours, which is why the palette given to PIL may
// hold anything.
TEST(GifDecoder, ReadsTheImageDataOfFilesPilWrote) {
    TempDir dir;
    struct Case {
        const char *name;
        int32_t width, height, bits;
        unsigned colours;
    } cases[] = {
        {"256 colours", 97, 61, 8, 256},
        {"16 colours in 4 bits", 50, 20, 4, 16},
        {"2 colours in 1 bit", 33, 17, 1, 2},
        {"one pixel", 1, 1, 8, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes indices = Noise(size_t(c.width) * c.height, unsigned(c.width));
        // Brings each index into the range the case's bits can hold, for instance 0 to 15 for 16
        // colours.
        for (uint8_t &v : indices) v = uint8_t(v % c.colours);
        WriteBytes(dir.file("indices.raw"), indices);
        // Interlacing would reorder the rows and optimizing could renumber the palette; with both
        // off, the file holds the indices as they were written.
        const Command made = Python(dir,
                                    "import sys\nfrom PIL import Image\n"
                                    "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
                                    "im = Image.frombytes('P', (w, h), open(sys.argv[3], 'rb').read())\n"
                                    "im.putpalette(bytes(range(256)) * 3)\n"
                                    "im.save(sys.argv[4], 'GIF', interlace=False, optimize=False)\n",
                                    {std::to_string(c.width), std::to_string(c.height), dir.file("indices.raw"),
                                     dir.file("pil.gif")});
        ASSERT_EQ(made.status, 0) << made.output;
        const Bytes data = GifImageData(ReadBytes(dir.file("pil.gif")));
        ASSERT_FALSE(data.empty());
        Bytes rows;
        // Rows are padded to whole bytes: 33 pixels of one bit take (33 + 7) / 8 = 5 bytes.
        const size_t rowBytes = (size_t(c.width) * c.bits + 7) / 8;
        for (int32_t y = 0; y < c.height; ++y) {
            Bytes row(rowBytes, 0);
            for (int32_t x = 0; x < c.width; ++x) {
                const unsigned v = indices[size_t(y) * c.width + x];
                // Narrower pixels are packed from the high bit down. With 4 bits, pixel 0 is
                // shifted by 4 and pixel 1 by 0 into the same byte; with 1 bit, pixel 9 goes to
                // byte 1, shifted by 6.
                if (c.bits == 8) row[x] = uint8_t(v);
                else row[x * c.bits / 8] |= uint8_t(v << (8 - c.bits - (x * c.bits) % 8));
            }
            rows.insert(rows.end(), row.begin(), row.end());
        }
        for (bool known : {true, false}) {
            SCOPED_TRACE(known ? "length known" : "length not known");
            Tags tags = {{256, c.width}, {258, c.bits}, {277, 1}, {262, 3}, {259, 50005}};
            // Without this tag the decoder has to find the number of rows from the codes alone.
            if (known) tags[257] = c.height;
            for (size_t chunk : {size_t{1}, size_t{4096}}) {
                const Received got = RunFilters("ZFGIFDEC", Image(tags, data), {chunk});
                ASSERT_EQ(got.status, 0) << ZelErrorNumber(got.status);
                EXPECT_EQ(got.tag(259), 1);
                EXPECT_TRUE(got.bytes == rows);
            }
        }
    }
}

// The widths at 1 and 4 bits leave the last byte of a row partly filled: 2549 pixels of one bit
// fill 318 bytes and five bits more. The photometric tag and the colour map have to come back
// along with the rows.
TEST(Gif, EveryPageGoesThroughTheCodecAndComesBackTheSame) {
    struct Case {
        const char *name;
        const char *before;
        int samples, bits;
        int32_t width;
    } cases[] = {
        {"black and white", "", 1, 1, 2549},
        {"gray", "", 1, 8, 1275},
        {"4-bit gray", "ZFGRAY,4|", 1, 8, 1001},
        {"a palette", "ZFPAL,8|", 3, 8, 777},
        {"a 4-bit palette", "ZFPAL,4|", 3, 8, 333},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string front = c.before;
        const auto mode = Mode(c.samples, c.bits, c.width, 900);
        const Received rows = RunFront(front, mode);
        const Received back = RunTestscan(front + "ZFGIFENC|ZFGIFDEC", mode, 1000);
        ASSERT_EQ(back.status, 0) << ZelErrorNumber(back.status);
        EXPECT_TRUE(back.bytes == rows.bytes);
        EXPECT_EQ(back.tag(262), rows.tag(262));
        EXPECT_EQ(back.colorMap, rows.colorMap);
    }
    // An unknown length on both sides: the encoder learns the height at
    // the end, the decoder where the codes end.
    Bytes gray = Noise(70 * 23, 3);
    const Received coded = RunFilters("ZFGIFENC", Image({{256, 70}, {258, 8}, {277, 1}}, gray), {9});
    ASSERT_EQ(coded.status, 0);
    // The height is missing from the coded page's tags too, so the decoder below is not told it
    // either.
    EXPECT_EQ(coded.tag(257), Received::kAbsent);
    const Received back = RunFilters("ZFGIFDEC", Image({{256, 70}, {258, 8}, {277, 1}, {259, 50005}}, coded.bytes));
    ASSERT_EQ(back.status, 0);
    EXPECT_TRUE(back.bytes == gray);
}

// Where the damage first shows depends on the data, so most cases accept either of two errors;
// what no case may do is succeed.
TEST(GifDecoder, DamagedDataAnswerAnError) {
    const Bytes gray = Noise(40 * 30, 8);
    const Received coded = RunFilters("ZFGIFENC", Image({{256, 40}, {257, 30}, {258, 8}, {277, 1}}, gray));
    ASSERT_EQ(coded.status, 0);
    const Bytes data = coded.bytes;
    Bytes wide = data;
    wide[0] = 12;  // a code size GIF does not have
    Bytes flipped = data;
    // Leaves the first five bytes and the last two whole, so decoding starts properly and meets
    // the damage on the way. A flipped byte may be a sub-block's length as well as part of a code.
    for (size_t i = 5; i < flipped.size() - 2; i += 9) flipped[i] ^= 0xA5;
    const Tags tags = {{256, 40}, {257, 30}, {258, 8}, {277, 1}, {259, 50005}};
    struct Case {
        const char *name;
        Bytes data;
        Tags tags;
        std::vector<int32_t> errors;
    } cases[] = {
        {"nothing", {}, tags, {ZEL_FILTER_ERR_SHORT}},
        {"cut short", Bytes(data.begin(), data.begin() + long(data.size() / 2)), tags, {ZEL_FILTER_ERR_SHORT}},
        {"a code size of 12", wide, tags, {ZEL_FILTER_ERR_SHORT, ZEL_FILTER_ERR_DAMAGED}},
        {"flipped bits", flipped, tags, {ZEL_FILTER_ERR_DAMAGED, ZEL_FILTER_ERR_SHORT}},
        {"noise", Noise(2000, 5), tags, {ZEL_FILTER_ERR_DAMAGED, ZEL_FILTER_ERR_SHORT}},
        {"more rows claimed than coded", data, {{256, 40}, {257, 31}, {258, 8}, {259, 50005}},
         {ZEL_FILTER_ERR_DAMAGED, ZEL_FILTER_ERR_SHORT}},
        {"indices past 4 bits", data, {{256, 40}, {257, 30}, {258, 4}, {259, 50005}}, {ZEL_FILTER_ERR_DAMAGED}},
        {"a huge height, the length not known", Noise(100, 6), {{256, 40}, {258, 8}, {259, 50005}},
         {ZEL_FILTER_ERR_DAMAGED, ZEL_FILTER_ERR_SHORT}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Received got = RunFilters("ZFGIFDEC", Image(c.tags, c.data));
        const int32_t error = ZelErrorNumber(got.status);
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end()) << error;
        // Whatever came out before the error may not exceed the 1200 bytes of the whole page, even
        // where more rows are claimed or the length is not known.
        EXPECT_LE(got.bytes.size(), gray.size());
    }
    // A 16-bit image is none that GIF holds.
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFGIFDEC", Image({{256, 4}, {257, 1}, {258, 16}, {259, 50005}}, data)).status),
              ZEL_FILTER_ERR_FORMAT);
}

// The same three sheets are scanned plain and packed, and each file is held against the plain page
// of the same position. The mode gives no length, so the expected height is worked out from the
// page's size: 850 bytes make one row.
TEST(GifPacker, AStackGivesAFileForEachPage) {
    TempDir dir;
    const Stack plain = ScanFeeder("", 3, Mode(1, 8, 850, 0));
    const Stack gifs = ScanFeeder("ZFGIFENC|ZFGIFF", 3, Mode(1, 8, 850, 0));
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(gifs.status, 0) << ZelErrorNumber(gifs.status);
    ASSERT_EQ(plain.zones.size(), 3u);
    ASSERT_EQ(gifs.zones.size(), 3u);
    // Were the pages alike, a file repeated or out of order would go unnoticed below.
    EXPECT_NE(plain.zones[0], plain.zones[1]) << "the sheets carry their numbers";
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const PilImage pil = PilReads(dir, gifs.zones[i]);
        EXPECT_EQ(pil.description, "GIF L " + Size(850, int32_t(plain.zones[i].size() / 850)) + " 1");
        ASSERT_EQ(pil.frames.size(), 1u);
        EXPECT_TRUE(pil.frames[0] == RgbOf(plain.zones[i], {{256, 850}, {258, 8}, {262, 1}}));
    }
}

TEST(GifPacker, RefusesDataItCannotPack) {
    const Received coded = RunFilters("ZFGIFENC", Image({{256, 16}, {257, 4}, {258, 8}, {277, 1}}, Noise(64, 1)));
    ASSERT_EQ(coded.status, 0);
    Bytes after = coded.bytes;
    // These stand behind the empty block that closes the image data.
    after.insert(after.end(), {1, 2, 3});
    const Tags tags = {{256, 16}, {257, 4}, {258, 8}, {277, 1}, {259, 50005}, {1688, 1}};
    Tags open = tags;
    // A GIF file states its height ahead of the image data, and without this tag the packer is not
    // told it.
    open.erase(257);
    Tags plain = tags;
    // The bytes stay the same and only the compression tag changes, so the refusal has to come
    // from the tag.
    plain[259] = 1;
    struct Case {
        const char *name;
        Bytes data;
        Tags tags;
        int32_t error;
    } cases[] = {
        {"bytes after the image", after, tags, 0},
        {"cut short", Bytes(coded.bytes.begin(), coded.bytes.end() - 1), tags, ZEL_FILTER_ERR_SHORT},
        {"a code size of 9", [&] {
             Bytes b = coded.bytes;
             b[0] = 9;
             return b;
         }(),
         tags, ZEL_FILTER_ERR_DAMAGED},
        {"no length", coded.bytes, open, ZEL_FILTER_ERR_MISMATCH},
        {"not GIF data", coded.bytes, plain, ZEL_FILTER_ERR_FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Received got = RunFilters("ZFGIFF", Image(c.tags, c.data), {3});
        EXPECT_EQ(ZelErrorNumber(got.status), c.error);
        if (c.error == 0) {
            // The semicolon, 0x3B, is the trailer that closes a GIF file.
            EXPECT_EQ(got.bytes.back(), ';');
            // Taking the file apart again has to give the encoder's bytes exactly, which shows
            // that the packer keeps the code size and the sub-blocks as they are and drops the
            // three bytes added above.
            EXPECT_TRUE(GifImageData(got.bytes) == coded.bytes) << "the image data and nothing after it";
        }
    }
}

}  // namespace
}  // namespace zel::test
