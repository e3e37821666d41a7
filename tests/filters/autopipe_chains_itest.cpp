// Chains that ZelAutoPipeMake makes of the filter modules installed in the
// build's driver directory, loaded behind TESTSCAN with ZelDrvLoadInitPipe
// and scanned through: what reaches the sink, decoded by the reference of
// its form (libtiff's PackBits codec, zlib's inflate, PIL reading the BMP),
// is the scanner's own page converted.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "filter_pipe.h"
#include "filter_references.h"
#include "filters/autopipe_sandbox.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

// Asks ZelAutoPipeMake for a chain from a source format to a target format, checks its text, runs
// TESTSCAN through it and judges what the sink received. The first suite scans the page twice,
// without and with the chain, and hands both results to a check for that conversion. The later
// tests look at the tags that reach the sink and at packers that refuse packed input. The width is
// no multiple of 8, so one-bit rows end in a partly used byte.
constexpr int32_t kWidth = 601, kLength = 433;

// The formats of TESTSCAN's data.
const std::vector<int32_t> kGrayPage = Tags({{259, 1}, {277, 1}, {258, 8}, {262, 1}});
const std::vector<int32_t> kColourPage = Tags({{259, 1}, {277, 3}, {258, 8}, {262, 2}, {284, 1}});

// Returns a setter that puts the scanner in 8-bit mode with the given samples per pixel. It
// captures the count by value, so it can be kept and called later.
std::function<void(const ZelDrvHandle *)> Mode(int32_t samples) {
    return [=](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, samples), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, 8), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, kWidth), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, kLength), 0);
    };
}

// Checks what the chain gave against the page the scanner gives without it.
using Check = std::function<void(const Received &page, const Received &converted)>;

void OneBitThreshold(const Received &page, const Received &bits) {
    EXPECT_EQ(bits.tag(258), 1);
    // Rounds up to whole bytes: 608 / 8 = 76, with 7 unused bits at the end of each row.
    const size_t rowBytes = (kWidth + 7) / 8;
    ASSERT_EQ(bits.bytes.size(), rowBytes * kLength);
    size_t wrong = 0;
    for (size_t y = 0; y < kLength; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            // The middle of the range counts as white: 128 gives a 1 bit, 127 a 0.
            const unsigned white = page.bytes[y * kWidth + x] >= 128;
            // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 7 - 2 =
            // 5. Mismatches are counted and reported once, not per pixel.
            wrong += ((bits.bytes[y * rowBytes + x / 8] >> (7 - x % 8)) & 1u) != white;
        }
    EXPECT_EQ(wrong, 0u);
}

void Luma(const Received &page, const Received &gray) {
    EXPECT_EQ(gray.tag(277), 1);
    ASSERT_EQ(gray.bytes.size() * 3, page.bytes.size());
    size_t off = 0;
    for (size_t i = 0; i < gray.bytes.size(); ++i) {
        const double luma = 0.299 * page.bytes[3 * i] + 0.587 * page.bytes[3 * i + 1] + 0.114 * page.bytes[3 * i + 2];
        // Accepts the weighted sum rounded to the nearest integer, with a little slack for
        // floating point. For (10, 20, 30) the sum is 18.15, so 18 passes and 19, which is 0.85
        // away, does not.
        off += std::abs(gray.bytes[i] - luma) > 0.5 + 1e-3;
    }
    EXPECT_EQ(off, 0u);
}

void NearestOfThePalette(const Received &page, const Received &indexed) {
    EXPECT_EQ(indexed.tag(262), 3);
    ASSERT_EQ(indexed.tag(258), 8);
    ASSERT_EQ(indexed.colorMap.size(), 3u * 256);
    ASSERT_EQ(indexed.bytes.size() * 3, page.bytes.size());
    // Squared RGB distance between a page pixel and a palette entry. The map holds 256 values of
    // one channel, then the next, so channel k of an entry is at k * 256 + index; the shift brings
    // its 16 bits down to the page's 8.
    auto distance = [&](size_t pixel, size_t index) {
        double d = 0;
        for (size_t k = 0; k < 3; ++k) {
            const double c = (indexed.colorMap[k * 256 + index] >> 8) - double(page.bytes[3 * pixel + k]);
            d += c * c;
        }
        return d;
    };
    size_t notNearest = 0;
    for (size_t pixel = 0; pixel < indexed.bytes.size(); ++pixel) {
        // Starts above any possible distance, which is at most 3 * 255 * 255 = 195075.
        double best = 1e9;
        for (size_t i = 0; i < 256; ++i) best = std::min(best, distance(pixel, i));
        // Only a strictly greater distance counts as wrong, so any of several equally near entries
        // is accepted.
        notNearest += distance(pixel, indexed.bytes[pixel]) > best;
    }
    EXPECT_EQ(notNearest, 0u);
}

void Swapped(const Received &page, const Received &bgr) {
    EXPECT_EQ(bgr.tag(262), 120);
    ASSERT_EQ(bgr.bytes.size(), page.bytes.size());
    // Compares the outer two bytes of each pixel crosswise and the middle one in place.
    size_t wrong = 0;
    for (size_t i = 0; i < page.bytes.size(); i += 3)
        wrong += bgr.bytes[i] != page.bytes[i + 2] || bgr.bytes[i + 1] != page.bytes[i + 1] ||
                 bgr.bytes[i + 2] != page.bytes[i];
    EXPECT_EQ(wrong, 0u);
}

void Flipped(const Received &page, const Received &flipped) {
    EXPECT_EQ(flipped.tag(276), 7);
    const size_t row = 3 * kWidth;
    ASSERT_EQ(flipped.bytes.size(), row * kLength);
    size_t wrong = 0;
    // Row y must equal page row 432 - y, with the pixels inside the row in unchanged order.
    for (size_t y = 0; y < kLength; ++y)
        wrong += !std::equal(flipped.bytes.begin() + y * row, flipped.bytes.begin() + (y + 1) * row,
                             page.bytes.begin() + (kLength - 1 - y) * row);
    EXPECT_EQ(wrong, 0u) << "rows not in reverse order";
}

// Compares the decoded page, not the coded bytes, so any valid PackBits coding of it passes.
void LibtiffDecodesThePage(const Received &page, const Received &coded) {
    EXPECT_EQ(coded.tag(259), 32773);
    TempDir dir;
    EXPECT_EQ(LibtiffDecodes(dir, coded.bytes, kWidth, kLength, 1, 8), page.bytes);
}

void ZlibInflatesThePage(const Received &page, const Received &coded) {
    EXPECT_EQ(coded.tag(259), 50013);
    // Set by ZlibInflate; starting from false, the check below fails unless the helper confirms
    // it.
    bool exact = false;
    EXPECT_EQ(ZlibInflate(coded.bytes, &exact), page.bytes);
    EXPECT_TRUE(exact) << "one whole zlib stream";
}

void PilReadsThePage(const Received &page, const Received &bmp) {
    EXPECT_EQ(bmp.tag(259), 50006);
    TempDir dir;
    // PIL undoes the BMP's own row order, channel order and padding, so its RGB bytes can be
    // compared directly with the scanner's page.
    PilImage image = PilReads(dir, bmp.bytes);
    EXPECT_EQ(image.description, "BMP RGB " + std::to_string(kWidth) + "x" + std::to_string(kLength));
    EXPECT_EQ(image.rgb, page.bytes);
}

// One conversion: the page to scan, the format asked for, the exact chain text expected and the
// check for the result.
struct ChainCase {
    const char *name;
    int32_t samples;  // of the scanner's page
    std::vector<int32_t> target;
    const char *chain;
    Check check;
};

// GoogleTest finds this by argument-dependent lookup to print a parameter, so it must stay in the
// namespace of ChainCase.
void PrintTo(const ChainCase &c, std::ostream *out) { *out << c.name; }

class MadeChains : public ::testing::TestWithParam<ChainCase> {};

TEST_P(MadeChains, GiveThePageConverted) {
    const ChainCase &c = GetParam();
    AutopipeSandbox sandbox;
    // Must come before the chain is made, which draws on the filter modules in this directory.
    ASSERT_EQ(ZelDrvSetSysDir(ZEL_TEST_DRIVER_DIR), 0);
    // Must describe the same page that Mode sets up below, or the chain would be made for other
    // data than it gets.
    const std::vector<int32_t> &source = c.samples == 3 ? kColourPage : kGrayPage;
    char chain[ZEL_AUTOPIPE_TEXT_SIZE];
    ASSERT_EQ(ZelAutoPipeMake(source.data(), c.target.data(), chain), 1);
    ASSERT_STREQ(chain, c.chain);

    // The empty chain gives the reference page. Both runs use the same settings, and the checks
    // rely on the scanner giving the same page each time.
    const Received page = RunTestscan("", Mode(c.samples));
    const Received converted = RunTestscan(chain, Mode(c.samples));
    ASSERT_EQ(page.status, 0);
    ASSERT_EQ(ZelErrorNumber(converted.status), 0) << chain;
    // The checks index into the page without testing its size, so it is settled here: 601 * 433 *
    // 3 = 780699 bytes for colour.
    ASSERT_EQ(page.bytes.size(), size_t(kWidth) * kLength * c.samples);
    c.check(page, converted);
}

// A target may name just the tags that matter to it, as Flip does with 276 alone.
INSTANTIATE_TEST_SUITE_P(
    Testscan, MadeChains,
    ::testing::Values(ChainCase{"GrayToOneBit", 1, Tags({{258, 1}, {259, 1}}), "ZFGRAY,1", OneBitThreshold},
                      ChainCase{"ColourToGray", 3, Tags({{277, 1}, {258, 8}, {262, 1}}), "ZFGRAY,8", Luma},
                      ChainCase{"ColourToPalette", 3, Tags({{277, 1}, {258, 8}, {262, 3}}), "ZFPAL,8",
                                NearestOfThePalette},
                      ChainCase{"RgbToBgr", 3, Tags({{262, 120}}), "ZFSWAP", Swapped},
                      ChainCase{"Flip", 3, Tags({{276, 7}}), "ZFFLIP", Flipped},
                      ChainCase{"PackBits", 1, Tags({{259, 32773}}), "ZFPBENC", LibtiffDecodesThePage},
                      ChainCase{"Deflate", 1, Tags({{259, 50013}}), "ZFZIPENC", ZlibInflatesThePage},
                      ChainCase{"Bmp", 3, Tags({{259, 50006}}), "ZFBMPENC", PilReadsThePage}));

// The tags of the table that travel with the data besides the layout: a
// packer's file packing (1687), JBIG's template and diffusion (1824,
// 1826) and G3's options (292) reach the sink as the chain's last filter
// set them, so that a driver behind a packer knows it is given a file.
TEST(MadeChainsTell, TheDriversBehindTheFormatOfTheTarget) {
    AutopipeSandbox sandbox;
    ASSERT_EQ(ZelDrvSetSysDir(ZEL_TEST_DRIVER_DIR), 0);
    // Unlike the two pages above, this format has one bit per sample and 0 for tag 262.
    const std::vector<int32_t> bilevel = Tags({{259, 1}, {277, 1}, {258, 1}, {262, 0}});
    struct Case {
        const char *name;
        const std::vector<int32_t> *source;
        std::vector<int32_t> target;
        const char *chain;
        std::vector<std::pair<uint16_t, int32_t>> told;  // tags besides the target's
    } cases[] = {
        {"G4 TIFF", &bilevel, Tags({{259, 4}, {1687, 0x30004}}), "ZFRUNS|ZFG4ENC|ZFTIFF", {}},
        {"G3 TIFF", &bilevel, Tags({{259, 3}, {1687, 0x30003}}), "ZFRUNS|ZFG3ENC|ZFTIFF", {{292, 5}}},
        {"PackBits TIFF", &kGrayPage, Tags({{259, 32773}, {1687, 0x38005}}), "ZFPBENC|ZFTIFF", {}},
        {"PDA", &kGrayPage, Tags({{1687, 0x20001}}), "ZFPDA", {}},
        {"DCX", &bilevel, Tags({{259, 50000}, {1687, 0x5C350}}), "ZFPCXENC|ZFDCX", {}},
        {"GIF", &kGrayPage, Tags({{259, 50005}, {1687, 0x8C355}}), "ZFGIFENC|ZFGIFF", {}},
        {"JBIG from runs", &bilevel, Tags({{259, 34661}, {1824, 2}, {1826, 0}}), "ZFRUNS|ZFJBGRUN,2", {}},
        {"JBIG from gray", &kGrayPage, Tags({{259, 34661}, {258, 3}, {1824, 3}, {1826, 1}}), "ZFJBG8,33E", {}},
        {"G3 data", &bilevel, Tags({{259, 3}}), "ZFRUNS|ZFG3ENC", {{292, 5}, {1687, Received::kAbsent}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char chain[ZEL_AUTOPIPE_TEXT_SIZE] = {};
        ASSERT_GT(ZelAutoPipeMake(c.source->data(), c.target.data(), chain), 0);
        ASSERT_STREQ(chain, c.chain);
        // Compares addresses, not contents: a bilevel case must point at this very vector, as an
        // equal copy would be scanned with 8 bits.
        const int32_t bits = c.source == &bilevel ? 1 : 8;
        const Received r = RunTestscan(chain, [&](const ZelDrvHandle *scanner) {
            // Sets 8 bits among the rest, so the bit depth of the case has to be set after it.
            Mode(1)(scanner);
            ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, bits), 0);
            // Two-dimensional G3 with EOLs on byte boundaries: a set through
            // the scanner reaches the G3 encoder and the packer.
            if (std::string(chain).find("ZFG3ENC") != std::string::npos) {
                ASSERT_EQ(ZelTagSetLong(scanner, 292, 0, 5), 0);
            }
        });
        ASSERT_EQ(ZelErrorNumber(r.status), 0);
        EXPECT_FALSE(r.bytes.empty());
        // A target holds its number of pairs, then each tag and its value. For the G4 case that is
        // 2, 259, 4, 1687, 0x30004, and i = 1 reads elements 3 and 4.
        for (size_t i = 0; i < static_cast<size_t>(c.target[0]); ++i) {
            const auto tag = static_cast<uint16_t>(c.target[1 + 2 * i]);
            EXPECT_EQ(r.tag(tag), c.target[2 + 2 * i]) << "tag " << tag;
        }
        // kAbsent as the value asks that the tag be missing, as 1687 must be when G3 data reach
        // the sink without a packer.
        for (const auto &[tag, value] : c.told) EXPECT_EQ(r.tag(tag), value) << "tag " << tag;
    }
}

// What a packer made is a file: no packer takes it again (the table's
// input value of 1687 is 1, not packed), whatever the compression inside.
TEST(MadeChainsTell, APackerRefusesWhatIsPackedAlready) {
    // These pipes are written out by hand, not made from a target, so that a packer really does
    // follow another. The lone ZFPDA at the end shows that the scanner's page itself is acceptable
    // and that the packing causes the refusal.
    for (const char *pipe : {"ZFTIFF|ZFPDA", "ZFPDA|ZFTIFF", "ZFTIFF|ZFPICT", "ZFPCXENC|ZFPCXF|ZFDCX"}) {
        SCOPED_TRACE(pipe);
        const Received r = RunTestscan(pipe, Mode(1));
        EXPECT_EQ(ZelErrorNumber(r.status), ZEL_FILTER_ERR_FORMAT);
    }
    // Unpacked data of the same form go in.
    EXPECT_EQ(RunTestscan("ZFPDA", Mode(1)).status, 0);
}

}  // namespace
}  // namespace zel::test
