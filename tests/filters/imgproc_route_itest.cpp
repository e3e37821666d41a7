// The image-processing route of the automatic pipe on the build's modules:
// ZelAutoPipeVorn with an image-processing request asks the
// image-processing module ZELIP2DL.DLL (loaded through the module loader)
// for the chain up to the image processor, searches the rest, and what the
// chain makes of TESTSCAN's document is a TIFF file that libtiff reads:
// black and white, CCITT G4, level, clean, without the blank sheet.

#include <gtest/gtest.h>

#include <tiffio.h>
#include <zel/zel.h>

#include <string>
#include <vector>

#include "filters/autopipe_sandbox.h"
#include "filters/filter_pipe.h"
#include "filters/imgproc_support.h"

namespace zel::test {
namespace {

constexpr int32_t kG4Tiff = 0x30004;

struct Chain {
    int32_t filters = 0;
    std::string text;
};

// The chain ZelAutoPipeVorn finds for TESTSCAN in a mode; the scanner's
// mode is as it was afterwards.
Chain Route(int32_t samples, int32_t bits, const std::vector<int32_t> &target) {
    FilterPipe scanner("TESTSCAN");
    EXPECT_EQ(scanner.status(), 0);
    EXPECT_EQ(ZelTagSetLong(scanner.head(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, samples), 0);
    EXPECT_EQ(ZelTagSetLong(scanner.head(), ZEL_TAG_BITS_PER_SAMPLE, 0, bits), 0);
    Chain chain;
    char text[ZEL_AUTOPIPE_TEXT_SIZE] = "x";
    chain.filters = ZelAutoPipeVorn(scanner.head(), target.data(), text);
    chain.text = text;
    int32_t after = 0;
    EXPECT_EQ(ZelTagGetLong(scanner.head(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, &after), 0);
    EXPECT_EQ(after, samples);
    EXPECT_EQ(ZelTagGetLong(scanner.head(), ZEL_TAG_BITS_PER_SAMPLE, 0, &after), 0);
    EXPECT_EQ(after, bits);
    return chain;
}

TEST(ImageProcessingRoute, TheChainFromEachModeOfTheScanner) {
    BuildModules modules;
    struct Case {
        int32_t samples, bits;
        std::vector<int32_t> target;
        int32_t filters;
        const char *text;
    } cases[] = {
        // Colour: gray, then the image processor binarizes (bit 0x20) and
        // cleans; G4 from its runs, and the TIFF file.
        {3, 8, Tags({{ZEL_AUTOPIPE_TAG_IP_REQUEST, ZEL_IP_CLEAN}, {1687, kG4Tiff}}), 4,
         "ZFGRAY,8|ZFIMGPRC,39|ZFRUNS|ZFG4ENC|ZFTIFF"},
        {1, 8, Tags({{ZEL_AUTOPIPE_TAG_IP_REQUEST, ZEL_IP_CLEAN}, {1687, kG4Tiff}}), 4,
         "ZFIMGPRC,39|ZFRUNS|ZFG4ENC|ZFTIFF"},
        {1, 1, Tags({{ZEL_AUTOPIPE_TAG_IP_REQUEST, ZEL_IP_CLEAN}, {1687, kG4Tiff}}), 4,
         "ZFIMGPRC,7|ZFRUNS|ZFG4ENC|ZFTIFF"},
        // Nothing after it: black and white rows are what was asked for.
        {1, 1, Tags({{ZEL_AUTOPIPE_TAG_IP_REQUEST, ZEL_IP_DESKEW | ZEL_IP_SPECK_SIZE(4)}}), 1, "ZFIMGPRC,1025"},
        // The image processor's argument in the target does not place a
        // second one.
        {1, 8,
         Tags({{ZEL_AUTOPIPE_TAG_IP_REQUEST, ZEL_IP_DROP_BLANK}, {ZEL_AUTOPIPE_TAG_IP_ARGUMENT, 3}, {259, 4}}), 3,
         "ZFIMGPRC,48|ZFRUNS|ZFG4ENC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Chain chain = Route(c.samples, c.bits, c.target);
        EXPECT_EQ(chain.filters, c.filters);
        EXPECT_EQ(chain.text, c.text);
    }
}

TEST(ImageProcessingRoute, RequestsItCannotServeFailAsTheRouteDoes) {
    BuildModules modules;
    // A bit the image processor does not know.
    EXPECT_EQ(Route(1, 1, Tags({{ZEL_AUTOPIPE_TAG_IP_REQUEST, 0x40}, {259, 4}})).filters, ZERR_UNKNOWN);
    EXPECT_EQ(Route(1, 1, Tags({{ZEL_AUTOPIPE_TAG_IP_REQUEST, 0x10000}})).filters, ZERR_UNKNOWN);
    // No request: the usual route, which has no image processor in it.
    const Chain plain = Route(1, 1, Tags({{ZEL_AUTOPIPE_TAG_IP_REQUEST, 0}, {259, 4}}));
    EXPECT_EQ(plain.text, "ZFRUNS|ZFG4ENC");
}

// The module names installed modules only: without the image processor
// in the directories the table is built from, there is no route.
TEST(ImageProcessingRoute, WithoutTheImageProcessorInstalledThereIsNoRoute) {
    AutopipeSandbox sandbox;
    for (const char *file : {"ZELIP2DL.DLL", "testscan.zln", "zfgray.zln", "zfruns.zln", "zfg4enc.zln"})
        AutopipeSandbox::InstallFile(std::string(ZEL_TEST_DRIVER_DIR) + "/" + file, sandbox.drivers);
    const std::vector<int32_t> target = Tags({{ZEL_AUTOPIPE_TAG_IP_REQUEST, ZEL_IP_CLEAN}, {259, 4}});
    {
        FilterPipe scanner("TESTSCAN", sandbox.drivers.c_str());
        ASSERT_EQ(scanner.status(), 0);
        char text[ZEL_AUTOPIPE_TEXT_SIZE];
        EXPECT_EQ(ZelAutoPipeVorn(scanner.head(), target.data(), text), ZERR_UNKNOWN);
        EXPECT_STREQ(text, "");
    }
    ZelAutoPipeDone();
    AutopipeSandbox::InstallFile(std::string(ZEL_TEST_DRIVER_DIR) + "/zfimgprc.zln", sandbox.drivers);
    FilterPipe scanner("TESTSCAN", sandbox.drivers.c_str());
    ASSERT_EQ(scanner.status(), 0);
    char text[ZEL_AUTOPIPE_TEXT_SIZE];
    EXPECT_EQ(ZelAutoPipeVorn(scanner.head(), target.data(), text), 3);
    EXPECT_STREQ(text, "ZFIMGPRC,39|ZFRUNS|ZFG4ENC");
}

// ---- What the chains make ---------------------------------------------------

struct TiffPage {
    uint32_t width = 0, length = 0;
    uint16_t bits = 0, samples = 0, compression = 0, photometric = 0;
    std::vector<uint8_t> rows;
};

std::vector<TiffPage> ReadTiff(const std::vector<uint8_t> &file) {
    TempDir dir;
    WriteFile(dir.file("scan.tif"), std::string(file.begin(), file.end()));
    std::vector<TiffPage> pages;
    TIFF *in = TIFFOpen(dir.file("scan.tif").c_str(), "r");
    EXPECT_NE(in, nullptr);
    if (!in) return pages;
    do {
        TiffPage page;
        TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(in, TIFFTAG_IMAGELENGTH, &page.length);
        TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &page.bits);
        TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
        TIFFGetField(in, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &page.photometric);
        const tmsize_t line = TIFFScanlineSize(in);
        page.rows.resize(static_cast<size_t>(line) * page.length);
        for (uint32_t y = 0; y < page.length; ++y)
            EXPECT_EQ(TIFFReadScanline(in, page.rows.data() + y * line, y, 0), 1) << "row " << y;
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(in));
    TIFFClose(in);
    return pages;
}

std::vector<uint8_t> FileOf(const ScannedStack &stack) {
    std::vector<uint8_t> file;
    for (const ScannedPage &page : stack.pages) file.insert(file.end(), page.bytes.begin(), page.bytes.end());
    return file;
}

void ExpectCleanLevelText(const TiffPage &page) {
    EXPECT_EQ(page.width, static_cast<uint32_t>(kPageWidth));
    EXPECT_EQ(page.length, static_cast<uint32_t>(kPageLength));
    EXPECT_EQ(page.bits, 1);
    EXPECT_EQ(page.samples, 1);
    EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(page.photometric, PHOTOMETRIC_MINISWHITE);
    Bilevel image(page.rows, kPageWidth, kPageLength);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.Bands(300, 2250).size(), static_cast<size_t>(kTextLines));
    EXPECT_GT(image.Ink(), 100000);
    EXPECT_EQ(image.Ink(), image.Ink(250, 250, 2300, 1200));
}

TEST(ImageProcessingRoute, AColourScanOfATurnedNoisyPageBecomesACleanLevelG4Tiff) {
    BuildModules modules;
    const Chain chain = Route(3, 8, Tags({{ZEL_AUTOPIPE_TAG_IP_REQUEST, ZEL_IP_CLEAN}, {1687, kG4Tiff}}));
    ASSERT_EQ(chain.text, "ZFGRAY,8|ZFIMGPRC,39|ZFRUNS|ZFG4ENC|ZFTIFF");
    const ScannedStack stack =
        ScanStack(chain.text, {.samples = 3, .bits = 8, .skew = 300, .speckSize = 3, .border = 60});
    ASSERT_EQ(stack.status, 0);
    ASSERT_EQ(stack.pages.size(), 1u);
    // The findings came through the encoder and the packer.
    EXPECT_NEAR(stack.pages[0].tag(ZEL_IP_TAG_SKEW), 300, 20);
    const std::vector<TiffPage> pages = ReadTiff(FileOf(stack));
    ASSERT_EQ(pages.size(), 1u);
    ExpectCleanLevelText(pages[0]);
}

TEST(ImageProcessingRoute, TheBlankSheetOfAStackOfFiveIsNotInTheFile) {
    BuildModules modules;
    const Chain chain = Route(
        1, 1, Tags({{ZEL_AUTOPIPE_TAG_IP_REQUEST, ZEL_IP_CLEAN | ZEL_IP_DROP_BLANK}, {1687, kG4Tiff}}));
    ASSERT_EQ(chain.text, "ZFIMGPRC,23|ZFRUNS|ZFG4ENC|ZFTIFF");
    const ScannedStack stack =
        ScanStack(chain.text, {.skew = -200, .speckSize = 2, .border = 40, .blankPage = 3, .sheets = 5});
    ASSERT_EQ(stack.status, 0);
    EXPECT_EQ(stack.pagesScanned, 5);
    EXPECT_EQ(stack.dropped, 1);
    const std::vector<TiffPage> pages = ReadTiff(FileOf(stack));
    ASSERT_EQ(pages.size(), 4u);
    for (const TiffPage &page : pages) ExpectCleanLevelText(page);
}

}  // namespace
}  // namespace zel::test
