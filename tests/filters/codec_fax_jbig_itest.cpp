// The JBIG encoders (ZFJBGRUN, ZFJBG4, ZFJBG8) against jbigkit's own
// tools: jbgtopbm decodes what they make to the pixels they were given
// (bit planes of gray in Gray code, as it reads them), and for the same
// image and options the bytes are the ones pbmtojbg -q makes.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "codec_fax_support.h"
#include "filter_pipe.h"
#include "support/test_env.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

using namespace fax;

// A file that can't be opened reads as no bytes, which callers meet as a failed parse or a failed
// comparison.
Bytes ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
// The stream closes on return, so the file is written out before a tool is started on it.
void WriteBytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A PNM image as jbgtopbm writes it (P4 or P5, maxval below 256).
struct Pnm {
    std::string kind;
    // A P4 header has no maxval, so the default of 1 stands for it.
    uint32_t width = 0, length = 0, maxval = 1;
    Bytes pixels;  // P4: rows of bits, 1 = black; P5: one byte a pixel
};
// Reads the header as words separated by white space, then takes the rest of the file as pixels.
// It does not check that there are as many pixels as the header promises, so the tests compare
// sizes or contents themselves.
std::optional<Pnm> ReadPnm(const Bytes &file) {
    std::string text(file.begin(), file.end());
    std::istringstream in(text);
    Pnm pnm;
    in >> pnm.kind >> pnm.width >> pnm.length;
    if (pnm.kind == "P5") in >> pnm.maxval;
    if (!in || (pnm.kind != "P4" && pnm.kind != "P5")) return std::nullopt;
    // One white-space byte parts the header from the pixels. In a file starting "P4\n1001 333\n"
    // reading stops at offset 11, and the pixels start at 12. Skipping white space in general
    // would swallow pixel bytes that happen to look like it.
    const auto start = static_cast<size_t>(in.tellg()) + 1;
    pnm.pixels.assign(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
    return pnm;
}

// jbgtopbm's picture of a JBIG image.
std::optional<Pnm> JbgToPbm(const Bytes &jbig) {
    TempDir dir;
    WriteBytes(dir.file("in.jbg"), jbig);
    const std::string command = "jbgtopbm " + dir.file("in.jbg") + " " + dir.file("out.pnm") + " 2>&1";
    // A tool that is absent or refuses the image gives a non-zero status, and the caller's
    // has_value check then fails the test.
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return ReadPnm(ReadBytes(dir.file("out.pnm")));
}

// The rows go behind the P4 header unchanged, so they must already be in its layout: eight pixels
// a byte, first pixel in the high bit, 1 for black, each row padded to a whole byte.
Bytes PbmToJbg(const Bytes &rows, uint32_t width, uint32_t length, const std::string &options) {
    TempDir dir;
    std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(length) + "\n";
    Bytes pbm(header.begin(), header.end());
    pbm.insert(pbm.end(), rows.begin(), rows.end());
    WriteBytes(dir.file("in.pbm"), pbm);
    const std::string command = "pbmtojbg -q " + options + " " + dir.file("in.pbm") + " " + dir.file("out.jbg");
    // No bytes can't equal a coded image, so a failed tool shows up as a failed comparison.
    if (std::system(command.c_str()) != 0) return {};
    return ReadBytes(dir.file("out.jbg"));
}

// Byte 19 of the image's header: its options, LRLTWO (0x40) among them;
// byte 2: its planes.
int Options(const Bytes &jbig) { return jbig.size() > 19 ? jbig[19] : -1; }
// Answers -1 for data too short to hold the byte, which matches no plane count.
int Planes(const Bytes &jbig) { return jbig.size() > 2 ? jbig[2] : -1; }

// Two independent checks: the pixels must survive the reference decoder, and the coded bytes must
// equal the reference encoder's. The second also catches a change of options or stripe layout that
// would still decode.
TEST(JbigFromRuns, JbgtopbmDecodesThePixelsAndPbmtojbgMakesTheSameBytes) {
    struct Case {
        const char *argument;
        // The LRLTWO bit expected in the header: argument 2 sets it, while 3 and no argument leave
        // it clear.
        int lrltwo;
        const char *options;  // pbmtojbg's for the same coding
    } cases[] = {{"", 0, ""}, {",3", 0, ""}, {",2", 0x40, "-p 92"}};
    const Bytes rows = BilevelRows(1001, 333, Kind::Text);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        const Received coded = RunFilters(std::string("ZFRUNS|ZFJBGRUN") + c.argument, BilevelPicture(1001, 333, rows), {999});
        ASSERT_EQ(coded.status, 0);
        EXPECT_EQ(coded.tag(259), 34661);
        // Only this bit is looked at here. The byte comparison below covers the rest of the
        // header.
        EXPECT_EQ(Options(coded.bytes) & 0x40, c.lrltwo);
        const std::optional<Pnm> pbm = JbgToPbm(coded.bytes);
        ASSERT_TRUE(pbm.has_value());
        EXPECT_EQ(pbm->kind, "P4");
        EXPECT_EQ(pbm->width, 1001u);
        EXPECT_EQ(pbm->length, 333u);
        // Rows of 1001 pixels take 126 bytes, so the 7 padding bits of each row must match as
        // well.
        EXPECT_TRUE(pbm->pixels == rows);
        EXPECT_TRUE(coded.bytes == PbmToJbg(rows, 1001, 333, c.options));
    }
}

// Covers two sources of rows: a page from TESTSCAN, whose length the test does not set, and a
// small picture with no length tag at all.
TEST(JbigFromRuns, TestscansPageWithAnUnknownLength) {
    auto page = [](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, 1), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, 2549), 0);
    };
    // The same page without filters is the reference the decoded pixels are held to, so both runs
    // need the same settings.
    const Received plain = RunTestscan("", page, 3000);
    const Received coded = RunTestscan("ZFRUNS|ZFJBGRUN,3", page, 3000);
    ASSERT_EQ(coded.status, 0);
    const std::optional<Pnm> pbm = JbgToPbm(coded.bytes);
    ASSERT_TRUE(pbm.has_value());
    EXPECT_TRUE(pbm->pixels == plain.bytes);

    Picture unknown = BilevelPicture(77, 19, BilevelRows(77, 19, Kind::Noise));
    // Without tag 257 the encoder can't learn the length from the format. The decoded image must
    // still say 19, the number of rows that came.
    unknown.tags.erase(257);
    const Received r = RunFilters("ZFRUNS|ZFJBGRUN", unknown);
    ASSERT_EQ(r.status, 0);
    const std::optional<Pnm> small = JbgToPbm(r.bytes);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->length, 19u);
    EXPECT_TRUE(small->pixels == unknown.bytes);
}

// A 4-bit or 8-bit gray picture: a ramp across, noise down.
Picture GrayPicture(uint32_t width, uint32_t length, uint32_t bits) {
    Picture p;
    p.tags = {{256, static_cast<int32_t>(width)}, {257, static_cast<int32_t>(length)}, {258, static_cast<int32_t>(bits)},
              {277, 1}, {262, 1}};
    const size_t rowBytes = RowBytes(width, bits);
    // The zero fill matters at 4 bits, where two pixels are ORed into one byte.
    p.bytes.assign(rowBytes * length, 0);
    // The fixed seed gives the same picture in every run.
    std::mt19937 random(2);
    const uint32_t top = (1u << bits) - 1;
    for (uint32_t y = 0; y < length; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // The ramp goes from 0 to top, and about one pixel in three is raised by one. In a
            // 4-bit row of 301 pixels, x = 150 gives 7 or 8. Without the min the last column could
            // reach 16 and spill out of its four bits. The width must be at least 2, as width - 1
            // divides.
            const uint32_t v = std::min(top, x * top / (width - 1) + (random() % 3 == 0 ? 1u : 0u));
            uint8_t *row = p.bytes.data() + y * rowBytes;
            if (bits == 8) row[x] = static_cast<uint8_t>(v);
            else row[x / 2] |= static_cast<uint8_t>(v << ((x % 2) ? 0 : 4));
        }
    }
    return p;
}
// The inverse of GrayPicture's packing: at 4 bits an even x is in the high half of its byte, an
// odd x in the low half.
uint32_t Sample(const Picture &p, uint32_t x, uint32_t y, uint32_t bits) {
    const uint32_t width = static_cast<uint32_t>(p.tags.at(256));
    const uint8_t *row = p.bytes.data() + y * RowBytes(width, bits);
    return bits == 8 ? row[x] : (row[x / 2] >> ((x % 2) ? 0 : 4)) & 0xF;
}

TEST(JbigFromGray, JbgtopbmDecodesTheHighBitsOfEachSample) {
    struct Case {
        // In these arguments the first digit picks the coding, 2 with LRLTWO and 3 without, and
        // the second the number of planes. With no argument ZFJBG4 keeps all 4 planes and leaves
        // LRLTWO off.
        const char *pipe;
        uint32_t inputBits, planes;
        bool lrltwo;
    } cases[] = {
        {"ZFJBG4,32", 4, 2, false}, {"ZFJBG4,23", 4, 3, true}, {"ZFJBG4,34", 4, 4, false},
        {"ZFJBG4", 4, 4, false},    {"ZFJBG8,35", 8, 5, false}, {"ZFJBG8,25", 8, 5, true},
        {"ZFJBG8,38", 8, 8, false}, {"ZFJBG8,31", 8, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pipe);
        const Picture gray = GrayPicture(301, 45, c.inputBits);
        const Received coded = RunFilters(c.pipe, gray, {1000});
        ASSERT_EQ(coded.status, 0);
        EXPECT_EQ(coded.tag(259), 34661);
        // The format handed on must give the planes kept, not the bits that came in.
        EXPECT_EQ(coded.tag(258), static_cast<int32_t>(c.planes));
        EXPECT_EQ(Planes(coded.bytes), static_cast<int>(c.planes));
        EXPECT_EQ((Options(coded.bytes) & 0x40) != 0, c.lrltwo);
        const std::optional<Pnm> pnm = JbgToPbm(coded.bytes);
        ASSERT_TRUE(pnm.has_value());
        ASSERT_EQ(pnm->width, 301u);
        ASSERT_EQ(pnm->length, 45u);
        // The low bits the encoder leaves out. For 5 planes of 8 bits this is 3, so a sample of
        // 200 must come back as 25.
        const uint32_t drop = c.inputBits - c.planes;
        // Counts mismatches over the 13545 pixels, so a bad plane gives one failure instead of
        // thousands.
        size_t wrong = 0;
        for (uint32_t y = 0; y < 45; ++y) {
            for (uint32_t x = 0; x < 301; ++x) {
                // A P4 row of 301 pixels takes 38 bytes. Pixel 10 is in byte 1, shifted down by 5.
                // P5 has one byte a pixel and no padding.
                const uint32_t want = Sample(gray, x, y, c.inputBits) >> drop;
                // One plane comes back as a PBM: 1 = black = the 1-bits.
                const uint32_t got = pnm->kind == "P4" ? (pnm->pixels[y * RowBytes(301) + x / 8] >> (7 - x % 8)) & 1
                                                       : pnm->pixels[y * 301 + x];
                wrong += want != got;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Single pixels can't be compared here, as error diffusion moves each pixel's rounding error to
// others. Only means over an area can be held to the source.
TEST(JbigFromGray, ErrorDiffusionKeepsTheGraysOnAverage) {
    // TESTSCAN's gray page reduced to 1, 2 and 4 bits: decoded, every
    // band of 16 rows keeps its mean within one percent, where keeping the
    // high bits alone loses up to half a level.
    auto gray = [](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, 8), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, 640), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, 480), 0);
    };
    const Received plain = RunTestscan("", gray);
    ASSERT_EQ(plain.status, 0);
    for (int planes : {1, 2, 4}) {
        SCOPED_TRACE(planes);
        // The first digit 3 leaves LRLTWO off, the second is the number of planes, and E asks for
        // error diffusion.
        const Received coded = RunTestscan("ZFJBG8,3" + std::to_string(planes) + "E", gray);
        ASSERT_EQ(coded.status, 0);
        const std::optional<Pnm> pnm = JbgToPbm(coded.bytes);
        ASSERT_TRUE(pnm.has_value());
        // The highest level, which maps back to 255. Two planes give 3, so the levels stand for 0,
        // 85, 170 and 255.
        const double top = (1 << planes) - 1;
        // Each band averages 16 rows of 640 pixels, 10240 in all. Checking 30 bands apart keeps an
        // error in one part of the page from being hidden by another.
        for (uint32_t band = 0; band < 480; band += 16) {
            double in = 0, out = 0;
            for (uint32_t y = band; y < band + 16; ++y) {
                for (uint32_t x = 0; x < 640; ++x) {
                    in += plain.bytes[y * 640 + x];
                    // 640 pixels fill exactly 80 bytes, so rows need no padding. With one plane a
                    // set bit is the bright level and counts as 255, although PBM calls it black.
                    const uint32_t v = pnm->kind == "P4" ? (pnm->pixels[y * 80 + x / 8] >> (7 - x % 8)) & 1
                                                         : pnm->pixels[y * 640 + x];
                    out += v * 255.0 / top;
                }
            }
            // 2.55 is one percent of the full range of 255.
            EXPECT_NEAR(out / (16 * 640), in / (16 * 640), 2.55) << "band at row " << band;
        }
    }
}

TEST(JbigEncoders, RefuseArgumentsOutsideTheirRange) {
    // Each argument breaks one rule: a coding digit other than 2 or 3, more planes than the sample
    // has bits, a plane count left out or given where none is taken, E on a filter without it, an
    // unknown letter, or E twice.
    for (const char *pipe : {"ZFJBGRUN,4", "ZFJBGRUN,34", "ZFJBG4,35", "ZFJBG4,32E", "ZFJBG4,12", "ZFJBG8,3",
                             "ZFJBG8,39", "ZFJBG8,34X", "ZFJBG8,34EE"}) {
        SCOPED_TRACE(pipe);
        FilterPipe filters(pipe);
        // The error must be there once the pipe is loaded, before any picture is run through it.
        EXPECT_EQ(ZelErrorNumber(filters.status()), ZEL_FILTER_ERR_ARGUMENT);
    }
    // A colour page is no gray.
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFJBG8,34E", Picture{{{256, 4}, {257, 1}, {258, 8}, {277, 3}}, {}, {}, {},
                                                                Bytes(12, 0)})
                                 .status),
              ZEL_FILTER_ERR_FORMAT);
}

}  // namespace
}  // namespace zel::test
