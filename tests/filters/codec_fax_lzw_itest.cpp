// The LZW filters (ZFLZWENC, ZFLZWDEC) against libtiff's LZW codec as the
// reference, for TESTSCAN's pages in every mode and for odd rows, and
// with damaged streams.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <zel/zel.h>

#include <functional>
#include <random>
#include <string>

#include "codec_fax_support.h"
#include "filter_pipe.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

using namespace fax;

// Runs pages through the LZW filters and holds the bytes that come out against libtiff's. Settings
// and LzwFields describe the same kind of image twice, once as tags on the scanner and once as
// fields of a one-strip TIFF, so the two must agree for libtiff to cut the strip into the right
// rows. The first test goes from our encoder to libtiff and back through our decoder. The second
// feeds libtiff's streams to the decoder, and the third feeds it streams that must end in an
// error.
struct Mode {
    const char *name;
    int32_t samples, bits, width, length;
};
// A length of 0 leaves the length tag unset in Settings. The 1-bit width is odd on purpose of the
// row form: 2549 pixels take 319 bytes with 3 pad bits.
const Mode kModes[] = {
    {"black and white", 1, 1, 2549, 0},
    {"gray", 1, 8, 1001, 900},
    {"colour", 3, 8, 777, 500},
};

std::function<void(const ZelDrvHandle *)> Settings(const Mode &m) {
    // The mode is captured by value, so the callback does not depend on the caller's object. A
    // failed ASSERT leaves only this lambda, not the test that called it.
    return [m](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, m.samples), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, m.bits), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, m.width), 0);
        if (m.length) {
            ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, m.length), 0);
        }
    };
}

StripFields LzwFields(uint32_t width, uint32_t length, uint16_t bits, uint16_t samples) {
    StripFields f;
    f.width = width;
    f.length = length;
    f.bits = bits;
    f.samples = samples;
    f.compression = COMPRESSION_LZW;
    f.photometric = samples == 3 ? PHOTOMETRIC_RGB : bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    return f;
}

TEST(Lzw, LibtiffDecodesWhatTheEncoderMakesAndTheDecoderGivesItBack) {
    for (const Mode &m : kModes) {
        SCOPED_TRACE(m.name);
        const Received plain = RunTestscan("", Settings(m), 5000);
        ASSERT_EQ(plain.status, 0);
        const Received coded = RunTestscan("ZFLZWENC", Settings(m), 5000);
        ASSERT_EQ(coded.status, 0);
        EXPECT_EQ(coded.tag(259), 5);
        EXPECT_EQ(coded.tag(1688), 1);
        EXPECT_LT(coded.bytes.size(), plain.bytes.size());
        // The first mode sets no length, so the strip's length has to come from the tags that
        // arrived with the data.
        const auto length = static_cast<uint32_t>(coded.tag(257));
        const std::optional<Bytes> decoded = LibtiffDecodes(
            coded.bytes, LzwFields(static_cast<uint32_t>(m.width), length, static_cast<uint16_t>(m.bits),
                                   static_cast<uint16_t>(m.samples)));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == plain.bytes);
        const Received back = RunTestscan("ZFLZWENC|ZFLZWDEC", Settings(m), 5000);
        ASSERT_EQ(back.status, 0);
        EXPECT_EQ(back.tag(259), 1);
        EXPECT_TRUE(back.bytes == plain.bytes);
    }
}

TEST(Lzw, TheDecoderTakesLibtiffsStreamsWhateverTheBuffers) {
    std::mt19937 random(9);
    Bytes rows(37 * 61);
    // The remainder is taken first, so the bytes are the seven values 0, 37, 74 up to 222, and
    // none overflows.
    for (uint8_t &b : rows) b = static_cast<uint8_t>(random() % 7 * 37);  // repeats for LZW to find
    const Bytes coded = LibtiffCodes(rows, LzwFields(37, 61, 8, 1));
    ASSERT_FALSE(coded.empty());
    for (size_t chunk : {size_t{1}, size_t{13}, size_t{65535}}) {
        SCOPED_TRACE(chunk);
        Picture in;
        in.tags = {{256, 37}, {257, 61}, {258, 8}, {277, 1}, {259, 5}};
        in.bytes = coded;
        const Received back = RunFilters("ZFLZWDEC", in, {chunk});
        ASSERT_EQ(back.status, 0);
        EXPECT_TRUE(back.bytes == rows);
        in.tags.erase(257);  // an unknown length: the rows of the stream
        EXPECT_TRUE(RunFilters("ZFLZWDEC", in, {chunk}).bytes == rows);
    }
}

TEST(Lzw, DamagedStreamsAnswerAnError) {
    const Bytes rows = BilevelRows(1001, 120, Kind::Text);
    const Bytes coded = LibtiffCodes(rows, LzwFields(1001, 120, 1, 1));
    std::mt19937 random(4);
    Bytes noise(3000);
    for (uint8_t &b : noise) b = static_cast<uint8_t>(random());
    struct Case {
        const char *name;
        Bytes data;
        Tags tags;
    } cases[] = {
        {"truncated", Bytes(coded.begin(), coded.begin() + coded.size() / 2), {}},
        {"nothing", {}, {}},
        {"random bytes", noise, {}},
        {"a huge length", coded, {{257, 0x7FFFFFFF}}},
        {"more than ten times the image", Bytes(20000, 0x80), {{257, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tags tags = {{259, 5}};
        // The case's tags win over the defaults, and BilevelPicture lets them win over its own, so
        // {257, 1} turns the 120 rows into one row of 126 bytes.
        for (const auto &[tag, value] : c.tags) tags[tag] = value;
        const Received r = RunFilters("ZFLZWDEC", BilevelPicture(1001, 120, c.data, tags));
        const int32_t e = ZelErrorNumber(r.status);
        // Where a bad stream first goes wrong decides which of the three errors it gives, so each
        // of them is accepted.
        EXPECT_TRUE(e == ZEL_FILTER_ERR_DAMAGED || e == ZEL_FILTER_ERR_SHORT || e == ZEL_FILTER_ERR_LONG) << e;
    }
}

}  // namespace
}  // namespace zel::test
