// TESTSCAN's pages through the pixel filters, each checked against a
// reference worked out here from the scanner's own page: the BT.601 luma
// in floating point, a brute-force search of the palette the sink was
// told, the samples swapped by hand.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "filter_pipe.h"

namespace zel::test {
namespace {

// Each test scans the same area twice or more, once with an empty pipe and then through filters,
// and compares the received bytes pixel by pixel. The function returned here sets the page's
// layout on the scanner, and RunTestscan takes it along with the pipe. The plain page serves as
// the reference, so the runs being compared must share one area. Mismatches are counted and
// checked once after the loops, so a broken filter gives one failure rather than one per pixel.
std::function<void(const ZelDrvHandle *)> Area(int32_t samples, int32_t bits, int32_t width, int32_t length) {
    return [=](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, samples), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, bits), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, width), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, length), 0);
    };
}

TEST(TestscanChains, GrayToOneBitIsTheThreshold) {
    const auto gray = Area(1, 8, 2479, 3507);
    const Received page = RunTestscan("", gray);
    const Received bits = RunTestscan("ZFGRAY,1", gray);
    const Received inverted = RunTestscan("ZFGRAY,1|ZFINVERT", gray);
    ASSERT_EQ(page.status, 0);
    ASSERT_EQ(bits.status, 0);
    ASSERT_EQ(inverted.status, 0);
    // Inverting has to flip the bits and this tag together; a filter that changed only one of them
    // fails here or in the loop below.
    EXPECT_EQ(bits.tag(262), 1);
    EXPECT_EQ(inverted.tag(262), 0);
    // The width is deliberately not a multiple of 8: 2479 pixels take 310 bytes, and the last byte
    // of a row holds 7 pixels. Its lowest bit is padding, which the loops never look at.
    const size_t width = 2479, rowBytes = (width + 7) / 8;
    ASSERT_EQ(bits.bytes.size(), rowBytes * 3507);
    size_t wrong = 0, wrongInverted = 0;
    for (size_t y = 0; y < 3507; ++y)
        for (size_t x = 0; x < width; ++x) {
            const bool white = page.bytes[y * width + x] >= 128;
            const size_t at = y * rowBytes + x / 8;
            // The leftmost pixel is the highest bit: x = 10 lies in byte 1 of its row, at bit 5.
            const unsigned bit = 7 - x % 8;
            wrong += ((bits.bytes[at] >> bit) & 1u) != (white ? 1u : 0u);
            wrongInverted += ((inverted.bytes[at] >> bit) & 1u) != (white ? 0u : 1u);
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(wrongInverted, 0u);
}

TEST(TestscanChains, ColourToGrayIsTheLuma) {
    const auto colour = Area(3, 8, 1001, 1300);
    const Received page = RunTestscan("", colour);
    const Received gray = RunTestscan("ZFGRAY,8", colour);
    ASSERT_EQ(page.status, 0);
    ASSERT_EQ(gray.status, 0);
    ASSERT_EQ(gray.bytes.size() * 3, page.bytes.size());
    size_t off = 0;
    for (size_t i = 0; i < gray.bytes.size(); ++i) {
        const double luma = 0.299 * page.bytes[3 * i] + 0.587 * page.bytes[3 * i + 1] + 0.114 * page.bytes[3 * i + 2];
        // Pixel 10, 20, 30 has a luma of 18.15, so 18 passes and 19 counts as off. The extra 0.001
        // lets a luma on or very near a half round either way.
        off += std::abs(gray.bytes[i] - luma) > 0.5 + 1e-3;
    }
    EXPECT_EQ(off, 0u) << "every pixel within rounding of the luma";
}

TEST(TestscanChains, ColourToPaletteTakesTheNearestColourOfThePaletteItTells) {
    for (const char *pipe : {"ZFPAL,8", "ZFPAL,4"}) {
        SCOPED_TRACE(pipe);
        const auto colour = Area(3, 8, 311, 240);
        const Received page = RunTestscan("", colour);
        const Received indexed = RunTestscan(pipe, colour);
        ASSERT_EQ(page.status, 0);
        ASSERT_EQ(indexed.status, 0);
        EXPECT_EQ(indexed.tag(262), 3);
        const int bits = indexed.tag(258);
        // At 4 bits a row of 311 pixels takes 156 bytes, and the last byte carries a single pixel
        // in its high half.
        const size_t colours = size_t{1} << bits, rowBytes = (311 * bits + 7) / 8;
        ASSERT_EQ(indexed.colorMap.size(), 3 * colours);
        auto distance = [&](size_t pixel, size_t index) {
            double d = 0;
            for (int k = 0; k < 3; ++k) {
                // The map holds one whole channel after another: with 16 colours, entry 5 is at 5,
                // 21 and 37. Its values are wider than a sample, so only their high byte is
                // compared.
                const double c = (indexed.colorMap[k * colours + index] >> 8) - double(page.bytes[3 * pixel + k]);
                d += c * c;
            }
            return d;
        };
        size_t notNearest = 0;
        for (size_t y = 0; y < 240; ++y)
            for (size_t x = 0; x < 311; ++x) {
                const uint8_t byte = indexed.bytes[y * rowBytes + (bits == 8 ? x : x / 2)];
                const size_t index = bits == 8 ? byte : (x % 2 ? byte & 15 : byte >> 4);
                double best = 1e9;
                for (size_t i = 0; i < colours; ++i) best = std::min(best, distance(y * 311 + x, i));
                // Distances are compared, not indices, so any of several equally near colours is
                // accepted. They are sums of whole squares, which a double holds exactly.
                notNearest += distance(y * 311 + x, index) > best;
            }
        EXPECT_EQ(notNearest, 0u);
    }
}

TEST(TestscanChains, RgbToBgrSwapsTheFirstAndLastSample) {
    const auto colour = Area(3, 8, 2479, 400);
    const Received page = RunTestscan("", colour);
    const Received bgr = RunTestscan("ZFSWAP", colour);
    ASSERT_EQ(page.status, 0);
    ASSERT_EQ(bgr.status, 0);
    EXPECT_EQ(bgr.tag(262), 120);
    // Equal sizes let the loop use the same offsets in both pages.
    ASSERT_EQ(bgr.bytes.size(), page.bytes.size());
    size_t wrong = 0;
    for (size_t i = 0; i < page.bytes.size(); i += 3)
        wrong += bgr.bytes[i] != page.bytes[i + 2] || bgr.bytes[i + 1] != page.bytes[i + 1] || bgr.bytes[i + 2] != page.bytes[i];
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace zel::test
