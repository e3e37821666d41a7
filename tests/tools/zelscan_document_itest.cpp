// zelscan's document pages: --deskew, --clean and --skip-blank through the
// image processor that the automatic pipe places, and searchable PDF
// files of --ocr, on TESTSCAN's document page; pdftotext and pdfimages
// (poppler-utils) read the PDF files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bilevel_page.h"
#include "tools/document_words.h"
#include "tools/zelscan_cli.h"

namespace zelscan::test {
namespace {

namespace fs = std::filesystem;

// TESTSCAN's document page (drivers/testscan/README.md): turned by skew
// hundredths of a degree, with specks and a border.
std::vector<std::string> Document(int skew, int specks = 0, int border = 0) {
    return {"-s", "0x706=1", "-s", "0x707=" + std::to_string(skew), "-s", "0x708=" + std::to_string(specks),
            "-s", "0x709=" + std::to_string(border)};
}

std::vector<std::string> Args(std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The heights of the bands of rows that hold black between the margins:
// one per text line when the lines are level.
std::vector<int32_t> TextBands(const Image &page) {
    // TIFF pages in black and white are 0 = white (photometric 0) here.
    zel::test::Bilevel bilevel(page.pixels, static_cast<int32_t>(page.width), static_cast<int32_t>(page.length),
                               page.photometric == 1);
    return bilevel.Bands(300, 2250);
}

TEST(ZelscanDocument, CleanTurnsAGrayScanOfATurnedNoisyPageIntoItsLevelLines) {
    Sandbox box;
    Result plain = box.Run(Args({"-q", "-m", "bw", "-o", box.path("turned.tiff")}, Document(300)));
    ASSERT_EQ(plain.status, 0) << plain.err;
    Result run = box.Run(Args({"-v", "-m", "gray", "--clean", "-c", "g4", "-o", box.path("clean.tiff")}, Document(300, 3, 60)));
    ASSERT_EQ(run.status, 0) << run.err;
    // -v names the chain: the image processor binarizes the gray page and
    // cleans it; libtiff codes the rows.
    EXPECT_NE(run.err.find("behind the pipe TESTSCAN|ZFIMGPRC,39"), std::string::npos) << run.err;

    std::vector<Image> turned = ReadTiff(box.path("turned.tiff")), clean = ReadTiff(box.path("clean.tiff"));
    ASSERT_EQ(turned.size(), 1u);
    ASSERT_EQ(clean.size(), 1u);
    EXPECT_EQ(clean[0].bitsPerSample, 1);
    EXPECT_EQ(clean[0].compression, 4);
    EXPECT_LT(TextBands(turned[0]).size(), 9u);
    EXPECT_EQ(TextBands(clean[0]).size(), 9u);
    // Border and specks gone: nothing black along the edges.
    zel::test::Bilevel page(clean[0].pixels, 2550, 3300, clean[0].photometric == 1);
    EXPECT_EQ(page.Ink(0, 0, 2550, 100) + page.Ink(0, 3200, 2550, 3300), 0);
}

TEST(ZelscanDocument, DeskewAloneLeavesSpecksAndBorder) {
    Sandbox box;
    Result run = box.Run(Args({"-q", "-m", "bw", "--deskew", "-o", box.path("level.tiff")}, Document(-300, 3, 60)));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Image> pages = ReadTiff(box.path("level.tiff"));
    ASSERT_EQ(pages.size(), 1u);
    zel::test::Bilevel page(pages[0].pixels, 2550, 3300, pages[0].photometric == 1);
    // The border turned with the page: still black near the corners' edges.
    EXPECT_GT(page.Ink(0, 1500, 60, 1800), 10000);
}

TEST(ZelscanDocument, SkipBlankLeavesTheBlankSheetOfFiveOut) {
    Sandbox box;
    const std::vector<std::string> feeder = {"--model", "Test Feeder", "-s", "0x705=5", "-s", "0x70A=3", "-n", "all", "-m", "bw"};
    Result all = box.Run(Args(Args({"-q", "-o", box.path("all.tiff")}, feeder), Document(0)));
    ASSERT_EQ(all.status, 0) << all.err;
    Result run = box.Run(Args(Args({"-v", "--skip-blank", "-c", "g4", "-o", box.path("kept.tiff")}, feeder), Document(0)));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("page 3 is blank: left out"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("wrote 4 pages to " + box.path("kept.tiff") + " (1 page blank, left out)"), std::string::npos)
        << run.err;

    std::vector<Image> every = ReadTiff(box.path("all.tiff")), kept = ReadTiff(box.path("kept.tiff"));
    ASSERT_EQ(every.size(), 5u);
    ASSERT_EQ(kept.size(), 4u);
    // The sheets kept are 1, 2, 4 and 5, as they were scanned.
    const size_t sheets[] = {0, 1, 3, 4};
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].pixels, every[sheets[i]].pixels) << "page " << i + 1;
}

TEST(ZelscanDocument, OcrMakesAPdfWhoseWordsPdftotextFindsUnderTheUnchangedImage) {
    Sandbox box;
    Result plain = box.Run(Args({"-q", "-m", "gray", "-o", box.path("plain.pdf")}, Document(0)));
    ASSERT_EQ(plain.status, 0) << plain.err;
    Result run = box.Run(Args({"-q", "-m", "gray", "--ocr", "eng", "-o", box.path("text.pdf")}, Document(0)));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    Result text = box.RunProgram("/usr/bin/pdftotext", {box.path("text.pdf"), "-"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_GE(FoundShare(text.out), 0.9) << text.out;
    EXPECT_EQ(FoundShare(box.RunProgram("/usr/bin/pdftotext", {box.path("plain.pdf"), "-"}).out), 0.0);

    // Where the words are: "Annual" an inch from the left edge, its
    // baseline an inch and a quarter from the top (72 points to an inch).
    Result boxes = box.RunProgram("/usr/bin/pdftotext", {"-bbox", box.path("text.pdf"), "-"});
    const size_t at = boxes.out.find(">Annual<");
    ASSERT_NE(at, std::string::npos) << boxes.out;
    const std::string line = boxes.out.substr(boxes.out.rfind("<word", at), at - boxes.out.rfind("<word", at));
    const double xMin = std::atof(line.c_str() + line.find("xMin=\"") + 6);
    const double yMax = std::atof(line.c_str() + line.find("yMax=\"") + 6);
    EXPECT_NEAR(xMin, 72, 4) << line;
    EXPECT_NEAR(yMax, 90, 8) << line;

    // The page's image is the same with its text as without: pdfimages
    // writes each file's one image as the same PNM file.
    ASSERT_EQ(box.RunProgram("/usr/bin/pdfimages", {box.path("plain.pdf"), box.path("plain")}).status, 0);
    ASSERT_EQ(box.RunProgram("/usr/bin/pdfimages", {box.path("text.pdf"), box.path("text")}).status, 0);
    std::string a, b;
    for (const std::string &name : box.Files()) {
        if (name.rfind("plain-000.", 0) == 0) a = zel::test::ReadFile(box.path(name));
        if (name.rfind("text-000.", 0) == 0) b = zel::test::ReadFile(box.path(name));
    }
    EXPECT_GT(a.size(), 2550u * 3300u);
    EXPECT_EQ(a, b);
}

TEST(ZelscanDocument, OcrOfACleanedStackReadsEveryPage) {
    Sandbox box;
    Result run = box.Run(Args({"-q", "--model", "Test Feeder", "-s", "0x705=2", "-n", "all", "-m", "gray", "--clean",
                               "--ocr", "eng", "-o", box.path("stack.pdf")},
                              Document(300, 3, 60)));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *page : {"1", "2"}) {
        Result text = box.RunProgram("/usr/bin/pdftotext", {"-f", page, "-l", page, box.path("stack.pdf"), "-"});
        ASSERT_EQ(text.status, 0);
        EXPECT_NE(text.out.find(std::string("This is sheet number ") + page + " of the stack."), std::string::npos)
            << text.out;
    }
}

TEST(ZelscanDocument, RefusedCombinations) {
    Sandbox box;
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--ocr", "eng", "-o", "page.tiff"}, "--ocr makes searchable PDF files"},
        {{"--ocr", "../eng", "-o", "page.pdf"}, "names of Tesseract's languages"},
        {{"--ocr", "eng", "-c", "g4", "-o", "page.pdf"}, "leave out -c g4"},
        {{"--clean", "-c", "jpeg", "-o", "page.tiff"}, "make black and white pages"},
    };
    for (const auto &c : cases) {
        Result run = box.Run(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(box.path("page.pdf")));
    // Language data that is not installed: the run fails before it scans.
    Result missing = box.Run({"--ocr", "qqq", "-o", "page.pdf"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("tesseract-ocr-"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(box.path("page.pdf")));
}

}  // namespace
}  // namespace zelscan::test
