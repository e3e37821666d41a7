// The automatic pipe's chains to and from the JPEG, JPEG 2000, GIF, PCX,
// DCX, PICT and PDA forms, found among the modules of the build's driver
// directory, run behind TESTSCAN: each chain the conversion table gives
// takes the scanner's data, ends in the form asked for, and what comes out
// is read by the form's reference (djpeg, opj_decompress, PIL,
// ImageMagick), or finds its way back to the scanner's rows.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <string>
#include <vector>

#include "codec_image_support.h"
#include "filter_pipe.h"

namespace zel::test {
namespace {

using namespace image;

// What a reference program makes of a file: its kind and size, as one
// line ("PIL: JPEG RGB 501x333 1", "opj_decompress: 501x333").
std::string Reference(const TempDir &dir, const std::string &how, const Bytes &file) {
    if (how == "pil") return PilReads(dir, file).description;
    if (how == "opj") {
        WriteBytes(dir.file("f.jp2"), file);
        const Command c = Shell("opj_decompress -quiet -i " + dir.file("f.jp2") + " -o " + dir.file("f.ppm"));
        const Pnm pnm = ReadPnm(ReadBytes(dir.file("f.ppm")));
        return c.status == 0 ? std::to_string(pnm.width) + "x" + std::to_string(pnm.height) : c.output;
    }
    const std::vector<Pnm> images = MagickReads(dir, file, how);
    return images.size() == 1 ? std::to_string(images[0].width) + "x" + std::to_string(images[0].height) : "none";
}

TEST(ImageCodecChains, TheTablesChainsRunOnTheseModules) {
    BuildModules modules;
    TempDir dir;
    const std::vector<int32_t> colour = TagList({{259, 1}, {277, 3}, {258, 8}, {262, 2}});
    const std::vector<int32_t> gray = TagList({{259, 1}, {277, 1}, {258, 8}, {262, 1}});
    const std::vector<int32_t> bilevel = TagList({{259, 1}, {277, 1}, {258, 1}, {262, 0}});
    struct Case {
        const char *name;
        const std::vector<int32_t> *source;
        std::vector<int32_t> target;
        const char *chain;
        int32_t compression;
        const char *reference;  // "pil", "opj", or ImageMagick's name of the format
        const char *read;
    } cases[] = {
        // The table reaches JPEG from RGB through the 8-bit palette first
        // (as cheap as the colour-order swapper, and found before it).
        {"JPEG of colour", &colour, TagList({{259, 6}}), "ZFPAL,8|ZFJPGENC", 6, "pil", "JPEG RGB 501x333 1"},
        {"a JFIF file of gray", &gray, TagList({{259, 50014}}), "ZFJPGENC,W", 50014, "pil", "JPEG L 501x333 1"},
        {"progressive JPEG", &colour, TagList({{259, 50015}}), "ZFPAL,8|ZFJPGENC,P", 50015, "pil", "JPEG RGB 501x333 1"},
        {"JPEG 2000 of colour", &colour, TagList({{259, 50016}}), "ZFSWAP|ZFQUAD|ZFJ2KENC", 50016, "opj", "501x333"},
        {"a GIF file of gray", &gray, TagList({{259, 50005}, {1687, 0x8C355}}), "ZFGIFENC|ZFGIFF", 50005, "pil",
         "GIF L 501x333 1"},
        {"a PCX file of black and white", &bilevel, TagList({{259, 50000}, {1687, 0x1C350}}), "ZFPCXENC|ZFPCXF", 50000,
         "pil", "PCX 1 501x333 1"},
        {"a DCX file of gray", &gray, TagList({{259, 50000}, {1687, 0x5C350}}), "ZFPCXENC|ZFDCX", 50000, "dcx", "501x333"},
        {"a PDA file", &bilevel, TagList({{1687, 0x20001}}), "ZFPDA", 1, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char text[ZEL_AUTOPIPE_TEXT_SIZE] = {};
        ASSERT_GT(ZelAutoPipeMakeEx(c.source->data(), c.target.data(), text, sizeof text), 0);
        EXPECT_STREQ(text, c.chain);
        const int32_t samples = c.source == &colour ? 3 : 1, bits = c.source == &bilevel ? 1 : 8;
        const Received r = RunTestscan(text, Mode(samples, bits, 501, 333));
        ASSERT_EQ(r.status, 0) << ZelErrorNumber(r.status);
        EXPECT_EQ(r.tag(259), c.compression);
        if (*c.reference) {
            EXPECT_EQ(Reference(dir, c.reference, r.bytes), c.read);
        } else {
            EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.begin() + 4), "PDA\x1A");
        }
    }
}

TEST(ImageCodecChains, CodedDataFindTheirWayBackToRows) {
    BuildModules modules;
    struct Case {
        const char *name;
        int samples, bits;
        const char *encode;  // what makes the coded form of the page
        int32_t compression;
        const char *chain;   // what the pipe finds back to rows
        const char *after;   // the page in the form the chain ends in
    } cases[] = {
        {"GIF", 1, 8, "ZFGIFENC", 50005, "ZFGIFDEC", ""},
        {"PCX", 1, 1, "ZFPCXENC", 50000, "ZFPCXDEC", ""},
        {"JPEG 2000", 3, 8, "ZFSWAP|ZFQUAD|ZFJ2KENC", 50016, "ZFJ2KDEC", "ZFSWAP|ZFQUAD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto mode = Mode(c.samples, c.bits, 401, 300);
        const Received coded = RunTestscan(c.encode, mode);
        ASSERT_EQ(coded.status, 0);
        std::vector<int32_t> source = TagList({{259, c.compression}, {277, c.samples}, {258, c.bits}});
        std::vector<int32_t> target = c.compression == 50016 ? TagList({{259, 50001}}) : TagList({{259, 1}});
        char text[ZEL_AUTOPIPE_TEXT_SIZE] = {};
        ASSERT_GT(ZelAutoPipeMakeEx(source.data(), target.data(), text, sizeof text), 0);
        EXPECT_STREQ(text, c.chain);
        Tags tags = {{256, 401}, {257, 300}, {258, coded.tag(258)}, {277, coded.tag(277)}, {259, c.compression}};
        if (coded.tag(262) != Received::kAbsent) tags[262] = coded.tag(262);
        Picture picture = Image(tags, coded.bytes);
        picture.colorMap = coded.colorMap;
        const Received back = RunFilters(text, picture);
        ASSERT_EQ(back.status, 0) << ZelErrorNumber(back.status);
        EXPECT_TRUE(back.bytes == RunTestscan(c.after, mode).bytes);
    }
}

}  // namespace
}  // namespace zel::test
