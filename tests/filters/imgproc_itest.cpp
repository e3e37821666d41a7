// The image processor ZFIMGPRC through the real loader: TESTSCAN's
// document page (real text, turned, with specks and a dark border, a blank
// sheet in a stack) and pages of the test's own in front of it, what the
// sink gets behind it measured against the scanner's own clean page.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cmath>
#include <string>
#include <vector>

#include "filters/filter_pipe.h"
#include "filters/imgproc_support.h"
#include "support/captured_errors.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

std::string Processor(uint32_t operations) { return "ZFIMGPRC," + std::to_string(operations); }

const ScannedPage &OnlyPage(const ScannedStack &stack) {
    static const ScannedPage none;
    EXPECT_EQ(stack.status, 0);
    EXPECT_EQ(stack.pages.size(), 1u);
    return stack.pages.empty() ? none : stack.pages.front();
}

// ---- Deskew ------------------------------------------------------------------

// The text's bands in the projection profile of the text column (the left
// inch and the border left out).
std::vector<int32_t> TextBands(const ScannedPage &page) {
    Bilevel image(page.bytes, kPageWidth, kPageLength);
    EXPECT_TRUE(image.ok());
    if (!image.ok()) return {};
    return image.Bands(300, 2250);
}

TEST(ImageProcessorDeskew, TurnedPagesComeOutLevelWithTheSkewMeasured) {
    const std::vector<int32_t> level = TextBands(OnlyPage(ScanStack("", {})));
    ASSERT_EQ(level.size(), static_cast<size_t>(kTextLines));
    const int32_t tallest = *std::max_element(level.begin(), level.end());

    for (int32_t skew : {300, -300, 150, -450, 700, -1000}) {
        SCOPED_TRACE("skew " + std::to_string(skew));
        const ScannedPage turned = OnlyPage(ScanStack("", {.skew = skew}));
        // Turned, the lines run into each other in the profile.
        EXPECT_LT(TextBands(turned).size(), static_cast<size_t>(kTextLines));

        const ScannedPage page = OnlyPage(ScanStack(Processor(ZEL_IP_DESKEW), {.skew = skew}));
        EXPECT_NEAR(page.tag(ZEL_IP_TAG_SKEW), skew, 20);
        EXPECT_EQ(page.tag(256), kPageWidth);
        EXPECT_EQ(page.tag(257), kPageLength);
        EXPECT_EQ(page.note, "");
        const std::vector<int32_t> bands = TextBands(page);
        ASSERT_EQ(bands.size(), static_cast<size_t>(kTextLines));
        for (int32_t height : bands) EXPECT_LE(height, tallest + 4);
    }
}

TEST(ImageProcessorDeskew, ALevelPageIsMeasuredAndLeftAsItIs) {
    const ScannedPage plain = OnlyPage(ScanStack("", {}));
    const ScannedPage page = OnlyPage(ScanStack(Processor(ZEL_IP_DESKEW), {}));
    EXPECT_NEAR(page.tag(ZEL_IP_TAG_SKEW), 0, 5);
    EXPECT_EQ(page.bytes, plain.bytes);
}

TEST(ImageProcessorDeskew, APageWithoutTextIsNotTurnedAndSaysWhy) {
    const ScannedPage blank = OnlyPage(ScanStack("", {.skew = 300, .blankPage = 1}));
    const ScannedPage page = OnlyPage(ScanStack(Processor(ZEL_IP_DESKEW), {.skew = 300, .blankPage = 1}));
    EXPECT_EQ(page.tag(ZEL_IP_TAG_SKEW), ScannedPage::kAbsent);
    EXPECT_EQ(page.note, "no text lines to measure the skew on: not turned");
    EXPECT_EQ(page.bytes, blank.bytes);
}

// ---- Specks and the border -----------------------------------------------------

struct Difference {
    int64_t left = 0;    // black in the page that the reference has white: what stayed of the noise
    int64_t lost = 0;    // black of the reference that the page lost
    int64_t noise = 0;   // black the noisy page has and the reference not
    int64_t ink = 0;     // black of the reference
};

Difference Compare(const ScannedPage &reference, const ScannedPage &noisy, const ScannedPage &cleaned) {
    Bilevel a(reference.bytes, kPageWidth, kPageLength), b(noisy.bytes, kPageWidth, kPageLength),
        c(cleaned.bytes, kPageWidth, kPageLength);
    Difference d;
    if (!a.ok() || !b.ok() || !c.ok()) {
        ADD_FAILURE() << "pages of the wrong size";
        return d;
    }
    for (int32_t y = 0; y < kPageLength; ++y)
        for (int32_t x = 0; x < kPageWidth; ++x) {
            const bool ref = a.Black(x, y), noisyBlack = b.Black(x, y), out = c.Black(x, y);
            d.ink += ref;
            d.noise += noisyBlack && !ref;
            d.left += out && !ref;
            d.lost += ref && !out;
        }
    return d;
}

TEST(ImageProcessorDespeckle, SpecksUpToTheSizeGoAndTheTextStays) {
    struct Case {
        int32_t speck;      // TESTSCAN's speck size
        uint32_t size;      // the argument's speck size, 0: a hundredth of an inch (3 pixels)
        bool gone;
    } cases[] = {{1, 0, true}, {3, 0, true}, {3, 3, true}, {4, 3, false}, {4, 4, true}, {2, 1, false}};
    const ScannedPage clean = OnlyPage(ScanStack("", {}));
    for (const Case &c : cases) {
        SCOPED_TRACE("specks of " + std::to_string(c.speck) + ", size " + std::to_string(c.size));
        const ScannedPage noisy = OnlyPage(ScanStack("", {.speckSize = c.speck}));
        const ScannedPage page =
            OnlyPage(ScanStack(Processor(ZEL_IP_DESPECKLE | ZEL_IP_SPECK_SIZE(c.size)), {.speckSize = c.speck}));
        const Difference d = Compare(clean, noisy, page);
        EXPECT_EQ(d.noise, 120 * c.speck * c.speck);  // TESTSCAN's specks, all of them
        if (c.gone) {
            EXPECT_EQ(d.left, 0);
        } else {
            EXPECT_EQ(d.left, d.noise);
        }
        // Text strokes: every pixel of the clean page's text is kept.
        EXPECT_EQ(d.lost, 0);
        EXPECT_GT(d.ink, 100000);
    }
}

TEST(ImageProcessorBorder, TheDarkBorderGoesAndTheTextStays) {
    struct Case {
        int32_t border, skew;
        uint32_t operations;
    } cases[] = {
        {60, 0, ZEL_IP_BORDER},
        {150, 0, ZEL_IP_BORDER},
        {60, 300, ZEL_IP_BORDER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("border " + std::to_string(c.border) + ", skew " + std::to_string(c.skew));
        const ScannedPage clean = OnlyPage(ScanStack("", {.skew = c.skew}));
        const ScannedPage dark = OnlyPage(ScanStack("", {.skew = c.skew, .border = c.border}));
        const ScannedPage page = OnlyPage(ScanStack(Processor(c.operations), {.skew = c.skew, .border = c.border}));
        const Difference d = Compare(clean, dark, page);
        // At least the band inside each edge was dark.
        EXPECT_GT(d.noise, int64_t{2} * c.border * (kPageWidth + kPageLength) / 2);
        EXPECT_EQ(d.left, 0);
        EXPECT_EQ(d.lost, 0);
    }
}

TEST(ImageProcessorClean, ATurnedNoisyPageWithABorderComesOutAsTheCleanLevelPage) {
    const ScannedPage page = OnlyPage(ScanStack(Processor(ZEL_IP_CLEAN), {.skew = 300, .speckSize = 3, .border = 60}));
    EXPECT_NEAR(page.tag(ZEL_IP_TAG_SKEW), 300, 20);
    const std::vector<int32_t> bands = TextBands(page);
    EXPECT_EQ(bands.size(), static_cast<size_t>(kTextLines));
    // No argument is the same as deskew, despeckle and border.
    const ScannedPage unnamed = OnlyPage(ScanStack("ZFIMGPRC", {.skew = 300, .speckSize = 3, .border = 60}));
    EXPECT_EQ(unnamed.bytes, page.bytes);
    // Nothing but the text is left: the page's black lies in the text block.
    Bilevel image(page.bytes, kPageWidth, kPageLength);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.Ink(), image.Ink(250, 250, 2300, 1200));
}

// ---- Blank pages -------------------------------------------------------------------

TEST(ImageProcessorBlankPages, TheBlankSheetOfFiveIsReportedOrDropped) {
    const DocumentPage stack{.speckSize = 3, .border = 60, .blankPage = 3, .sheets = 5};
    const ScannedStack told = ScanStack(Processor(ZEL_IP_DETECT_BLANK), stack);
    ASSERT_EQ(told.status, 0);
    EXPECT_EQ(told.pagesScanned, 5);
    ASSERT_EQ(told.pages.size(), 5u);
    for (size_t i = 0; i < told.pages.size(); ++i) EXPECT_EQ(told.pages[i].tag(ZEL_IP_TAG_BLANK), i == 2 ? 1 : 0) << i;
    EXPECT_EQ(told.dropped, ScannedPage::kAbsent);

    const ScannedStack dropped = ScanStack(Processor(ZEL_IP_DROP_BLANK), stack);
    ASSERT_EQ(dropped.status, 0);
    EXPECT_EQ(dropped.pagesScanned, 5);
    ASSERT_EQ(dropped.pages.size(), 4u);
    for (const ScannedPage &page : dropped.pages) {
        EXPECT_EQ(page.tag(ZEL_IP_TAG_BLANK), 0);
        // The sheets that stayed, in their order: their text is there.
        EXPECT_GT(Bilevel(page.bytes, kPageWidth, kPageLength).Ink(250, 250, 2300, 1200), 100000);
    }
    // Pages 1, 2, 4, 5 are the scanner's own, unchanged.
    const ScannedStack plain = ScanStack("", stack);
    ASSERT_EQ(plain.pages.size(), 5u);
    EXPECT_EQ(dropped.pages[0].bytes, plain.pages[0].bytes);
    EXPECT_EQ(dropped.pages[1].bytes, plain.pages[1].bytes);
    EXPECT_EQ(dropped.pages[2].bytes, plain.pages[3].bytes);
    EXPECT_EQ(dropped.pages[3].bytes, plain.pages[4].bytes);
    EXPECT_EQ(dropped.dropped, 1);
}

TEST(ImageProcessorBlankPages, AStackOfBlankSheetsReachesTheSinkAsNoPages) {
    const ScannedStack stack = ScanStack(Processor(ZEL_IP_DROP_BLANK | ZEL_IP_CLEAN), {.blankPage = 1, .sheets = 1});
    EXPECT_EQ(stack.status, 0);
    EXPECT_EQ(stack.pagesScanned, 1);
    EXPECT_TRUE(stack.pages.empty());
    EXPECT_EQ(stack.dropped, 1);
}

// ---- Gray pages -----------------------------------------------------------------------

TEST(ImageProcessorBinarize, GrayPagesBecomeTheirTextInBlackAndWhite) {
    // TESTSCAN's gray document turned: binarized, cleaned and level.
    const ScannedPage page =
        OnlyPage(ScanStack(Processor(ZEL_IP_BINARIZE | ZEL_IP_CLEAN), {.bits = 8, .skew = 300, .border = 60}));
    EXPECT_EQ(page.tag(258), 1);
    EXPECT_EQ(page.tag(262), 0);
    EXPECT_NEAR(page.tag(ZEL_IP_TAG_SKEW), 300, 20);
    EXPECT_EQ(TextBands(page).size(), static_cast<size_t>(kTextLines));
    Bilevel image(page.bytes, kPageWidth, kPageLength);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.Ink(), image.Ink(250, 250, 2300, 1200));
    // The gray page as it is, without the bit, is not for the processor.
    EXPECT_EQ(ZelErrorNumber(ScanStack(Processor(ZEL_IP_CLEAN), {.bits = 8}).status), ZEL_FILTER_ERR_FORMAT);
}

// A page of the test's own: a gray ramp of paper from white on the left to
// dark gray on the right, with strokes of 45% of the paper's gray.
Picture ShadedPage(int32_t photometric) {
    constexpr int32_t w = 400, h = 200;
    Picture p;
    p.tags = {{256, w}, {257, h}, {258, 8}, {277, 1}, {262, photometric}};
    p.xResolution = p.yResolution = std::make_pair(300, 1);
    p.bytes.resize(w * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int paper = 250 - x * 150 / w;  // 250 to 100
            const bool stroke = (x % 40 >= 10 && x % 40 < 16) && y >= 40 && y < 160;
            const int gray = stroke ? paper * 45 / 100 : paper;
            p.bytes[y * w + x] = static_cast<uint8_t>(photometric == 1 ? gray : 255 - gray);
        }
    return p;
}

TEST(ImageProcessorBinarize, TheThresholdFollowsThePaperWhereAFixedOneCannot) {
    for (int32_t photometric : {1, 0}) {
        SCOPED_TRACE("photometric " + std::to_string(photometric));
        const Received out = RunFilters(Processor(ZEL_IP_BINARIZE), ShadedPage(photometric), {.chunk = 999});
        ASSERT_EQ(out.status, 0);
        EXPECT_EQ(out.tag(258), 1);
        EXPECT_EQ(out.tag(262), 0);
        Bilevel image(out.bytes, 400, 200);
        ASSERT_TRUE(image.ok());
        int64_t strokes = 0, strokeInk = 0, paper = 0, paperInk = 0;
        for (int32_t y = 50; y < 150; ++y)
            for (int32_t x = 0; x < 400; ++x) {
                const int within = x % 40;
                if (within >= 11 && within < 15) {
                    ++strokes;
                    strokeInk += image.Black(x, y);
                } else if (within >= 22 && within < 36) {
                    ++paper;
                    paperInk += image.Black(x, y);
                }
            }
        // Every stroke black, the paper white, the dark paper on the right
        // (gray 100 to 130, where a threshold of 128 would blacken it) too.
        EXPECT_EQ(strokeInk, strokes);
        EXPECT_EQ(paperInk, 0);
    }
}

// ---- Pages the operations cannot use --------------------------------------------------

Picture Bilevels(int32_t w, int32_t h, uint8_t fill, int32_t photometric = 0) {
    Picture p;
    p.tags = {{256, w}, {257, h}, {258, 1}, {277, 1}, {262, photometric}};
    p.bytes.assign(static_cast<size_t>((w + 7) / 8) * h, fill);
    return p;
}

TEST(ImageProcessorUnusable, PagesPassAsTheyCameWithANote) {
    struct Case {
        const char *name;
        Picture picture;
        uint32_t operations;
        const char *note;
        int32_t blank;
    } cases[] = {
        {"too small", Bilevels(64, 80, 0x81), ZEL_IP_CLEAN | ZEL_IP_DETECT_BLANK, "too small to clean: left as it came", 0},
        {"all black", Bilevels(800, 600, 0xFF), ZEL_IP_CLEAN | ZEL_IP_DROP_BLANK, "mostly black: left as it came", 0},
        {"all black, 0 = black", Bilevels(800, 600, 0x00, 1), ZEL_IP_CLEAN, "mostly black: left as it came",
         ScannedPage::kAbsent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScannedStack stack = ScanPicture(Processor(c.operations), c.picture);
        ASSERT_EQ(stack.status, 0);
        ASSERT_EQ(stack.pages.size(), 1u);
        const ScannedPage &page = stack.pages.front();
        EXPECT_EQ(page.bytes, c.picture.bytes);
        EXPECT_EQ(page.note, c.note);
        EXPECT_EQ(page.tag(ZEL_IP_TAG_BLANK), c.blank);
        EXPECT_EQ(page.tag(ZEL_IP_TAG_SKEW), ScannedPage::kAbsent);
        EXPECT_EQ(page.tag(262), c.picture.tags.at(262));
    }
}

TEST(ImageProcessorUnusable, AGrayPageTooSmallForTheAdaptiveThresholdTakesAFixedOne) {
    Picture p;
    p.tags = {{256, 20}, {257, 10}, {258, 8}, {277, 1}, {262, 1}};
    for (int i = 0; i < 200; ++i) p.bytes.push_back(static_cast<uint8_t>(i % 20 < 10 ? 127 : 128));
    const ScannedStack stack = ScanPicture(Processor(ZEL_IP_BINARIZE | ZEL_IP_CLEAN), p);
    ASSERT_EQ(stack.status, 0);
    ASSERT_EQ(stack.pages.size(), 1u);
    EXPECT_EQ(stack.pages[0].note,
              "too small for the adaptive threshold: gray below 128 is black; too small to clean: left as it came");
    // Gray 127 black, 128 white: each row 10 black pixels, 10 white.
    std::vector<uint8_t> rows;
    for (int y = 0; y < 10; ++y) rows.insert(rows.end(), {0xFF, 0xC0, 0x00});
    EXPECT_EQ(stack.pages[0].bytes, rows);
}

// Leptonica tells of what it meets on standard error unless it is asked
// not to; a filter must not write to the application's.
TEST(ImageProcessorUnusable, NothingReachesStandardError) {
    CapturedErrors errors;
    Picture tiny;
    tiny.tags = {{256, 20}, {257, 10}, {258, 8}, {277, 1}, {262, 1}};
    tiny.bytes.assign(200, 40);
    const int32_t everything = ZEL_IP_CLEAN | ZEL_IP_DROP_BLANK | ZEL_IP_BINARIZE;
    ScanPicture(Processor(everything), tiny);
    ScanPicture(Processor(everything), Bilevels(800, 600, 0xFF));
    ScanPicture(Processor(everything), Bilevels(800, 600, 0x00));
    ScanPicture(Processor(everything), Bilevels(100, 100, 0x55));
    ScanStack(Processor(everything), {.skew = 1000, .speckSize = 3, .border = 200});
    ScanStack(Processor(everything), {.bits = 8, .skew = -1000, .border = 200, .blankPage = 1});
    EXPECT_EQ(errors.Text(), "");
}

// ---- The argument ------------------------------------------------------------------

TEST(ImageProcessorArgument, BitsInDecimalOrHexadecimalAndNothingElse) {
    struct Case {
        const char *element;
        bool loads;
    } cases[] = {
        {"ZFIMGPRC", true},        {"ZFIMGPRC,7", true},     {"ZFIMGPRC,0x27", true},
        {"ZFIMGPRC,0X0327", true}, {"ZFIMGPRC,0", true},     {"ZFIMGPRC,65343", true},
        {"ZFIMGPRC,64", false},    {"ZFIMGPRC,65536", false}, {"ZFIMGPRC,-1", false},
        {"ZFIMGPRC,clean", false}, {"ZFIMGPRC,7,8", false},  {"ZFIMGPRC,0x", false},
        {"ZFIMGPRC, 7", false},
    };
    for (const Case &c : cases) {
        FilterPipe filters(c.element);
        if (c.loads) {
            EXPECT_EQ(filters.status(), 0) << c.element;
        } else {
            EXPECT_EQ(ZelErrorNumber(filters.status()), ZEL_FILTER_ERR_ARGUMENT) << c.element;
        }
    }
}

}  // namespace
}  // namespace zel::test
