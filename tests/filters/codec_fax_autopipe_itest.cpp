// The automatic pipe's chains to the fax, LZW, JBIG and TIFF forms, found
// among the modules of the build's driver directory, run behind TESTSCAN:
// each chain the conversion table gives takes the scanner's data and ends
// in the form asked for.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <zel/zel.h>

#include <functional>
#include <string>
#include <vector>

#include "codec_fax_support.h"
#include "filter_pipe.h"

namespace zel::test {
namespace {

using namespace fax;

// Gives TESTSCAN a page of 1001 by 500 pixels. A width that is no multiple of eight leaves a
// one-bit row with 7 padding bits in its 126th byte. The ASSERTs sit in a lambda returning void,
// so a refused set leaves only the lambda, not the test that called it.
std::function<void(const ZelDrvHandle *)> Page(int32_t bits) {
    return [bits](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, bits), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, 1001), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, 500), 0);
    };
}

TEST(CodecChains, TheTablesChainsRunOnTheseModules) {
    BuildModules modules;
    // TIFF tag numbers: 259 compression, 277 samples per pixel, 258 bits per sample, 262
    // photometric. Both sources are uncompressed with one sample. In the bilevel one 0 is white,
    // in the gray one 0 is black.
    const std::vector<int32_t> bilevel = TagList({{259, 1}, {277, 1}, {258, 1}, {262, 0}});
    const std::vector<int32_t> gray = TagList({{259, 1}, {277, 1}, {258, 8}, {262, 1}});
    struct Case {
        const char *name;
        const std::vector<int32_t> *source;
        std::vector<int32_t> target;
        const char *chain;
        int32_t compression;
    } cases[] = {
        {"G4", &bilevel, TagList({{259, 4}}), "ZFRUNS|ZFG4ENC", 4},
        {"G3", &bilevel, TagList({{259, 3}}), "ZFRUNS|ZFG3ENC", 3},
        {"modified Huffman", &bilevel, TagList({{259, 2}}), "ZFRUNS|ZFMHENC", 2},
        {"LZW", &bilevel, TagList({{259, 5}}), "ZFLZWENC", 5},
        {"JBIG from runs", &bilevel, TagList({{259, 34661}, {1824, 2}, {1826, 0}}), "ZFRUNS|ZFJBGRUN,2", 34661},
        {"JBIG from gray", &gray, TagList({{259, 34661}, {258, 3}, {1824, 3}, {1826, 1}}), "ZFJBG8,33E", 34661},
        {"a G4 TIFF file", &bilevel, TagList({{259, 4}, {1687, 0x30004}}), "ZFRUNS|ZFG4ENC|ZFTIFF", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char text[ZEL_AUTOPIPE_TEXT_SIZE] = {};
        // Anything but a positive result stops the test, so a chain that was not made is never
        // compared or run.
        ASSERT_GT(ZelAutoPipeMakeEx(c.source->data(), c.target.data(), text, sizeof text), 0);
        EXPECT_STREQ(text, c.chain);
        // The source's address tells which page to ask for: 8 bits when the case points at gray, 1
        // bit otherwise. The page must agree with the tag list the chain was made from.
        const Received r = RunTestscan(text, Page(c.source == &gray ? 8 : 1));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.tag(259), c.compression);
        EXPECT_FALSE(r.bytes.empty());
    }
}

TEST(CodecChains, CodedDataFindTheirWayBackToRows) {
    BuildModules modules;
    const Bytes rows = BilevelRows(1001, 500, Kind::Text);
    struct Case {
        const char *name;
        uint16_t compression;
        // G3 and modified Huffman give the same chain text. What tells them apart at run time is
        // the compression tag, 3 or 2, passed with the picture.
        const char *chain;
    } cases[] = {
        {"G4", COMPRESSION_CCITTFAX4, "ZFG4DEC|ZFUNRUNS"},
        {"G3", COMPRESSION_CCITTFAX3, "ZFG3DEC|ZFUNRUNS"},
        {"modified Huffman", COMPRESSION_CCITTRLE, "ZFG3DEC|ZFUNRUNS"},
        {"LZW", COMPRESSION_LZW, "ZFLZWDEC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char text[ZEL_AUTOPIPE_TEXT_SIZE] = {};
        const std::vector<int32_t> source = TagList({{259, c.compression}, {277, 1}, {258, 1}, {262, 0}});
        // The target list is a temporary. It lives until the end of this full expression, so its
        // data pointer holds for the call but must not be kept beyond it.
        ASSERT_GT(ZelAutoPipeMakeEx(source.data(), TagList({{259, 1}}).data(), text, sizeof text), 0);
        EXPECT_STREQ(text, c.chain);
        StripFields f;
        f.width = 1001;
        f.length = 500;
        f.compression = c.compression;
        const Received back =
            RunFilters(text, BilevelPicture(1001, 500, LibtiffCodes(rows, f), {{259, c.compression}}));
        ASSERT_EQ(back.status, 0);
        EXPECT_EQ(back.tag(259), 1);
        // The whole buffer is compared, the padding bits at the end of each row included.
        EXPECT_TRUE(back.bytes == rows);
    }
}

}  // namespace
}  // namespace zel::test
