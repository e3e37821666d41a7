// zelscan with the library's own drivers in the pipe, through the real
// program: a page size chosen by name (the page-size driver in front of the
// virtual scanner), and CCITT pages made by the compression adapter behind
// it and written into the TIFF file as they come.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zelscan_cli.h"

namespace zelscan::test {
namespace {

// One page that the run must write; its pages as libtiff decodes them.
Image ScanPage(const Sandbox &box, std::vector<std::string> args) {
    args.insert(args.end(), {"-q", "--output", "page.tiff"});
    Result run = box.Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Image> pages = ReadTiff(box.path("page.tiff"));
    EXPECT_EQ(pages.size(), 1u) << run.err;
    return pages.empty() ? Image{} : pages[0];
}

// The strips of a one-page TIFF file as they are stored.
std::vector<std::vector<uint8_t>> RawStrips(const std::string &path) {
    std::vector<std::vector<uint8_t>> strips;
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return strips;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
        std::vector<uint8_t> strip(static_cast<size_t>(TIFFRawStripSize(tiff, s)));
        if (TIFFReadRawStrip(tiff, s, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) return {};
        strips.push_back(std::move(strip));
    }
    TIFFClose(tiff);
    return strips;
}

// ---- Page sizes ------------------------------------------------------------

// A page named in --set (by its settings name or its number) limits the
// virtual scanner's image as the page table says, at the resolution given;
// without one the scanner's own default page stays.
TEST(ZelscanPageSize, APageChosenByNameLimitsTheImage) {
    Sandbox box;
    struct Case {
        std::vector<std::string> args;
        uint32_t width, length;
    } const cases[] = {
        {{"--set", "PageSize=A4 Size - 210 x 297 mm"}, 2480, 3507},
        {{"-r", "150", "--set", "pagesize=A4 Size - 210 x 297 mm"}, 1240, 1753},
        {{"--set", "Tag 1294=Legal Size - 8.5 x 14 in"}, 2550, 4200},
        {{"--set", "0x50E=A5 Size - 148 x 210 mm"}, 1748, 2480},
        {{"--set", "PageSize=Scanner Default"}, 2550, 4200},
        {{}, kDefaultWidth, kDefaultLength},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-m", "bw"});
        SCOPED_TRACE(::testing::PrintToString(args));
        const Image page = ScanPage(box, args);
        EXPECT_EQ(page.width, c.width);
        EXPECT_EQ(page.length, c.length);
    }
    // The pages that fit the scanner's sheet of 8.5 x 14 inches.
    Result options = box.Run({"--options", "--set", "PageSize=Letter Size - 8.5 x 11 in"});
    ASSERT_EQ(options.status, 0) << options.err;
    EXPECT_NE(options.out.find("PageSize (tag 1294, 0x50E): \"Letter Size - 8.5 x 11 in\" (default \"Scanner "
                               "Default\")\n    page size\n    choices: \"Scanner Default\", \"Letter Size - 8.5 x 11 in\", "
                               "\"Legal Size - 8.5 x 14 in\", \"A Size - 216 x 279 mm\", \"A4 Size - 210 x 297 "
                               "mm\", \"A5 Size - 148 x 210 mm\", \"B5 Size - 176 x 250 mm\"\n"),
              std::string::npos)
        << options.out;
    EXPECT_NE(options.out.find("ImageLength (tag 257, 0x101): 3300 (default 3300)\n    height of the scan area, in "
                               "pixels at the vertical resolution; now 3300 pixels = 279.4 mm\n    choices: 1 to "
                               "3300 in steps of 1 (0.1..279.4 mm)\n"),
              std::string::npos)
        << options.out;
}

// ---- CCITT pages made in the pipe --------------------------------------------

// Asked to make CCITT pages in the pipe (--via=pipe; by default libtiff
// codes them, which is faster), zelscan puts the compression adapter
// behind the scanner, which makes G4 from the scanner's black and white
// rows through the run-length extractor and the G4 encoder (here their
// stand-ins, whose "code" is the rows with every byte marked), and stores
// what reaches it as the page's one strip, labelled G4; without an encoder
// installed, the pipe has no chain to G4.
TEST(ZelscanCompression, CcittPagesMadeInThePipeAreStoredAsTheyCome) {
    Sandbox box;
    const std::string drivers = box.path("drivers");
    std::filesystem::create_directories(drivers);
    std::filesystem::copy_file(std::string(ZEL_TEST_DRIVER_DIR) + "/testscan.zln", drivers + "/testscan.zln");
    box.SetEnv("ZEL_SYSDIR", drivers);
    const Image rows = ScanPage(box, {"-m", "bw", "-r", "100"});
    ASSERT_EQ(rows.compression, COMPRESSION_NONE);

    const Image fallback = ScanPage(box, {"-m", "bw", "-r", "100", "-c", "g4"});
    EXPECT_EQ(fallback.compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(fallback.pixels, rows.pixels) << "libtiff's own G4";
    EXPECT_GT(RawStrips(box.path("page.tiff")).size(), 1u);

    Result noChain = box.Run({"-q", "-m", "bw", "-r", "100", "-c", "g4", "--via=pipe", "-o", "coded.tiff"});
    EXPECT_EQ(noChain.status, 1);
    EXPECT_NE(noChain.err.find("the run-length extractor (ZFRUNS), G4 encoder (ZFG4ENC) are not installed"),
              std::string::npos)
        << noChain.err;
    for (const char *stem : {"ZFRUNS", "ZFG4ENC"})
        std::filesystem::copy_file(std::string(ZEL_TEST_FIXTURE_DIR) + "/compression/" + stem + ".zln",
                                   drivers + "/" + stem + ".zln", std::filesystem::copy_options::overwrite_existing);
    Result run = box.Run({"-q", "-m", "bw", "-r", "100", "-c", "g4", "--via=pipe", "-o", "coded.tiff"});
    ASSERT_EQ(run.status, 0) << run.err;
    TIFF *tiff = TIFFOpen(box.path("coded.tiff").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint16_t compression = 0, photometric = 0;
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFClose(tiff);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(rowsPerStrip, rows.length);
    const std::vector<std::vector<uint8_t>> strips = RawStrips(box.path("coded.tiff"));
    ASSERT_EQ(strips.size(), 1u);
    std::vector<uint8_t> marked = rows.pixels;
    for (uint8_t &byte : marked) byte ^= 0x41;  // the marks of ZFRUNS and ZFG4ENC
    EXPECT_EQ(strips[0], marked);

    // G3 has no encoder here: libtiff codes it.
    const Image g3 = ScanPage(box, {"-m", "bw", "-r", "100", "-c", "g3"});
    EXPECT_EQ(g3.compression, COMPRESSION_CCITTFAX3);
    EXPECT_EQ(g3.pixels, rows.pixels);
    // Gray pages are no CCITT pages, made in the pipe or not: refused when
    // the command line is read.
    run = box.Run({"-q", "-m", "gray", "-r", "100", "-c", "g4", "--via=pipe", "-o", "gray.tiff"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("CCITT G4 TIFF is for black and white pages only"), std::string::npos) << run.err;
}

// With the library's fax filters installed, -c g4 and -c g3 in the pipe
// take their pages from the compression adapter (one strip per page, as it
// came), and libtiff decodes them to the pixels of the uncompressed page.
TEST(ZelscanCompression, TheInstalledFaxFiltersMakeThePages) {
    Sandbox box;
    const Image rows = ScanPage(box, {"-m", "bw"});
    for (auto [method, tag] : {std::pair{"g4", uint16_t{COMPRESSION_CCITTFAX4}},
                               std::pair{"g3", uint16_t{COMPRESSION_CCITTFAX3}}}) {
        SCOPED_TRACE(method);
        const Image page = ScanPage(box, {"-m", "bw", "-c", method, "--via=pipe"});
        EXPECT_EQ(page.compression, tag);
        EXPECT_EQ(page.pixels, rows.pixels);
        EXPECT_EQ(RawStrips(box.path("page.tiff")).size(), 1u) << "made in the pipe";
    }
}

}  // namespace
}  // namespace zelscan::test
