// zelscan scanning with the virtual scanner, through the real program: the
// page of the README's scan command, modes, resolutions and areas, every
// output format and compression, tags set by name and number, stacks of a
// feeder, drivers chosen by option and by SETSCAN.INI, pipes, progress, and
// the failures that must leave no file behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "zelscan_cli.h"

namespace zelscan::test {
namespace {

using zel::test::ReadFile;
using zel::test::WriteFile;

// The arguments that `scripts/dev.sh scan` gives zelscan.
std::vector<std::string> ReadmeScanArguments() {
    const std::string script = ReadFile(std::string(ZEL_PROJECT_SOURCE_DIR) + "/scripts/dev.sh");
    std::smatch match;
    if (!std::regex_search(script, match, std::regex(R"(\nscan_arguments=\(([^)]*)\))"))) return {};
    std::istringstream words(match[1].str());
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    return args;
}

// A scan that must succeed and write one TIFF page.
Image ScanTiff(const Sandbox &box, std::vector<std::string> args) {
    args.insert(args.end(), {"--output", "scan.tiff"});
    Result run = box.Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Image> pages = ReadTiff(box.path("scan.tiff"));
    EXPECT_EQ(pages.size(), 1u) << run.err;
    return pages.empty() ? Image{} : pages[0];
}

// Checksums of the test scanner's pages, as its own tests pin them: the
// program must hand on exactly the scanner's bytes.
constexpr uint64_t kGray100 = 13922087197099612363ull;    // 850 x 1100, 8-bit gray
constexpr uint64_t kBw100 = 15360855487002569176ull;      // 850 x 1100, 1 bit
constexpr uint64_t kBwOrdered100 = 4591170143754029261ull;  // the same, ordered 4x4 dither
constexpr uint64_t kColour75 = 5130049449574819368ull;    // 637 x 825, RGB

TEST(ZelscanScan, TheReadmeScanCommandWritesTheDefaultPage) {
    const std::vector<std::string> args = ReadmeScanArguments();
    ASSERT_FALSE(args.empty()) << "scripts/dev.sh has no scan_arguments";
    Sandbox box;
    Result run = box.Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("wrote 1 page to page.tiff"), std::string::npos) << run.err;
    std::vector<Image> pages = ReadTiff(box.path("page.tiff"));
    ASSERT_EQ(pages.size(), 1u);
    const Image &page = pages[0];
    EXPECT_EQ(page.width, kDefaultWidth);
    EXPECT_EQ(page.length, kDefaultLength);
    EXPECT_EQ(page.samplesPerPixel, 1);
    EXPECT_EQ(page.bitsPerSample, 8);
    EXPECT_DOUBLE_EQ(page.xResolution, 300);
    EXPECT_DOUBLE_EQ(page.yResolution, 300);
    ASSERT_EQ(page.pixels.size(), size_t{kDefaultWidth} * kDefaultLength);
    // The drawing the right way round: a black frame, the gray ramp from
    // black on the left, the colour bars from white to black.
    auto at = [&](uint32_t x, uint32_t y) { return page.pixels[size_t{y} * kDefaultWidth + x]; };
    EXPECT_EQ(at(1000, 0), 0);
    EXPECT_EQ(at(0, 1000), 0);
    EXPECT_EQ(at(kDefaultWidth - 1, kDefaultLength - 1), 0);
    EXPECT_LT(at(100, 200), at(2400, 200));
    EXPECT_EQ(at(1275, 200), 127);
    EXPECT_EQ(at(100, 900), 255);
    EXPECT_EQ(at(2500, 900), 0);
    EXPECT_EQ(Fnv(page.pixels), 15317070583672090957ull) << Fnv(page.pixels);
    // Nothing but the page is left in the directory.
    EXPECT_EQ(box.Files(), std::vector<std::string>{"page.tiff"});
}

TEST(ZelscanScan, ModesAndResolutionsGiveTheScannersBytes) {
    struct Case {
        std::vector<std::string> args;
        uint32_t width, length;
        uint16_t samples, bits;
        double dpi;
        uint64_t checksum;
    } cases[] = {
        {{"--mode=gray", "--resolution=100"}, 850, 1100, 1, 8, 100, kGray100},
        {{"-m", "bw", "-r", "100"}, 850, 1100, 1, 1, 100, kBw100},
        {{"--mode=lineart", "--resolution=100x100"}, 850, 1100, 1, 1, 100, kBw100},
        {{"--mode=color", "--resolution=75"}, 637, 825, 3, 8, 75, kColour75},
        {{"--mode=colour", "-r75"}, 637, 825, 3, 8, 75, kColour75},
    };
    Sandbox box;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Image page = ScanTiff(box, c.args);
        EXPECT_EQ(page.width, c.width);
        EXPECT_EQ(page.length, c.length);
        EXPECT_EQ(page.samplesPerPixel, c.samples);
        EXPECT_EQ(page.bitsPerSample, c.bits);
        EXPECT_DOUBLE_EQ(page.xResolution, c.dpi);
        EXPECT_EQ(Fnv(page.pixels), c.checksum);
    }
    // Buffers of any size, ending inside rows, give the same page.
    EXPECT_EQ(Fnv(ScanTiff(box, {"-r", "100", "--set", "Tag 1794=777"}).pixels), kGray100);
    // Different resolutions across and down.
    Image page = ScanTiff(box, {"--resolution=100x200"});
    EXPECT_EQ(page.width, 850u);
    EXPECT_EQ(page.length, 2200u);
    EXPECT_DOUBLE_EQ(page.xResolution, 100);
    EXPECT_DOUBLE_EQ(page.yResolution, 200);
}

TEST(ZelscanScan, TheAreaIsMeasuredInMillimetres) {
    Sandbox box;
    // 10 mm at 100 dpi is 39.37 pixels: 39; 50 mm is 197, 20 mm 79, 30 mm 118.
    Image byArea = ScanTiff(box, {"-r", "100", "--area=10,20,50,30"});
    EXPECT_EQ(byArea.width, 197u);
    EXPECT_EQ(byArea.length, 118u);
    Image byTags = ScanTiff(box, {"-r", "100", "--set", "XPosition=39", "--set", "YPosition=79",
                                  "--set", "ImageWidth=197", "--set", "ImageLength=118"});
    EXPECT_EQ(byTags.pixels, byArea.pixels);
    // Named sheets, from the top left corner.
    Image a4 = ScanTiff(box, {"-r", "100", "--area", "A4"});
    EXPECT_EQ(a4.width, 827u);
    EXPECT_EQ(a4.length, 1169u);
    Image legal = ScanTiff(box, {"-r", "100", "-a", "legal"});
    EXPECT_EQ(legal.width, 850u);
    EXPECT_EQ(legal.length, 1400u);
    // A smaller area after a larger one, and one moved to the sheet's far
    // corner: each step of the change must stay on the sheet.
    Image corner = ScanTiff(box, {"-r", "100", "--area=205.9,345.6,10,10"});
    EXPECT_EQ(corner.width, 39u);
    EXPECT_EQ(corner.length, 39u);
}

TEST(ZelscanScan, EveryFormatHoldsTheSamePixels) {
    Sandbox box;
    const std::vector<std::string> colour = {"-m", "color", "-r", "75"};
    Image tiff = ScanTiff(box, colour);
    ASSERT_EQ(Fnv(tiff.pixels), kColour75);
    EXPECT_EQ(tiff.photometric, PHOTOMETRIC_RGB);

    struct Case {
        std::vector<std::string> args;  // besides the colour settings
        std::string file;
    } cases[] = {
        {{"-o", "scan.png"}, "scan.png"},
        {{"-o", "scan.ppm"}, "scan.ppm"},
        {{"-o", "scan.data", "--format=pnm"}, "scan.data"},
        {{"-o", "SCAN.PNM"}, "SCAN.PNM"},
        {{"-o", "scan.tif"}, "scan.tif"},
        {{"-o", "scan", "-f", "TIFF"}, "scan"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = colour;
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result run = box.Run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = ReadFile(box.path(c.file));
        std::vector<uint8_t> pixels;
        if (bytes.rfind("\x89PNG", 0) == 0) {
            std::optional<Image> png = ReadPng(box.path(c.file));
            ASSERT_TRUE(png);
            EXPECT_EQ(png->width, 637u);
            EXPECT_NEAR(png->xResolution, 75, 0.1);
            pixels = png->pixels;
        } else if (bytes.rfind("P6\n", 0) == 0) {
            std::vector<Image> pnm = ParsePnm(bytes);
            ASSERT_EQ(pnm.size(), 1u);
            pixels = pnm[0].pixels;
        } else {
            std::vector<Image> pages = ReadTiff(box.path(c.file));
            ASSERT_EQ(pages.size(), 1u);
            pixels = pages[0].pixels;
        }
        EXPECT_EQ(pixels, tiff.pixels);
    }

    // Without a file name the page is named after the format.
    for (const char *format : {"png", "pnm"}) {
        ASSERT_EQ(box.Run({"-r", "50", "-f", format}).status, 0);
        EXPECT_TRUE(std::filesystem::exists(box.path(std::string("page.") + format))) << format;
    }

    // Gray PNG and PGM, and black and white PBM, whose rows are the
    // scanner's own.
    ASSERT_EQ(box.Run({"-r", "100", "-o", "gray.png"}).status, 0);
    std::optional<Image> gray = ReadPng(box.path("gray.png"));
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->bitsPerSample, 8);
    EXPECT_EQ(Fnv(gray->pixels), kGray100);
    ASSERT_EQ(box.Run({"-r", "100", "-m", "bw", "-o", "bw.pbm"}).status, 0);
    std::vector<Image> bw = ParsePnm(ReadFile(box.path("bw.pbm")));
    ASSERT_EQ(bw.size(), 1u);
    EXPECT_EQ(bw[0].bitsPerSample, 1);
    EXPECT_EQ(Fnv(bw[0].pixels), kBw100);
}

TEST(ZelscanScan, StandardOutputTakesTheImage) {
    Sandbox box;
    Result pnm = box.Run({"-r", "100", "-f", "pnm", "-o", "-"});
    ASSERT_EQ(pnm.status, 0) << pnm.err;
    std::vector<Image> images = ParsePnm(pnm.out);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(Fnv(images[0].pixels), kGray100);
    // TIFF, which is written with seeks, is copied out when it is complete.
    Result tiff = box.Run({"-r", "100", "--output=-"});
    ASSERT_EQ(tiff.status, 0) << tiff.err;
    WriteFile(box.path("copy.tiff"), tiff.out);
    std::vector<Image> pages = ReadTiff(box.path("copy.tiff"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Fnv(pages[0].pixels), kGray100);
    EXPECT_NE(tiff.err.find("wrote 1 page to standard output"), std::string::npos) << tiff.err;
}

TEST(ZelscanScan, TiffCompressionsKeepThePixels) {
    Sandbox box;
    struct Case {
        const char *method;
        const char *mode;
        uint16_t tag;
        uint64_t checksum;
    } cases[] = {
        {"none", "gray", COMPRESSION_NONE, kGray100},
        {"lzw", "gray", COMPRESSION_LZW, kGray100},
        {"deflate", "gray", COMPRESSION_ADOBE_DEFLATE, kGray100},
        {"PackBits", "gray", COMPRESSION_PACKBITS, kGray100},
        {"g4", "bw", COMPRESSION_CCITTFAX4, kBw100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        Image page = ScanTiff(box, {"-r", "100", "-m", c.mode, "--compression", c.method});
        EXPECT_EQ(page.compression, c.tag);
        EXPECT_EQ(Fnv(page.pixels), c.checksum);
    }
    // G4 is for black and white only: with gray asked for, refused when
    // the command line is read; without a mode, it scans black and white.
    Result gray = box.Run({"-m", "gray", "-c", "g4", "-o", "g4.tiff"});
    EXPECT_EQ(gray.status, 2);
    EXPECT_NE(gray.err.find("CCITT G4 TIFF is for black and white pages only; use -m bw (not gray)"),
              std::string::npos)
        << gray.err;
    EXPECT_EQ(gray.err.find("page 1"), std::string::npos) << gray.err;
    EXPECT_FALSE(std::filesystem::exists(box.path("g4.tiff")));
    Image implied = ScanTiff(box, {"-r", "100", "-c", "g4"});
    EXPECT_EQ(implied.bitsPerSample, 1);
    EXPECT_EQ(Fnv(implied.pixels), kBw100);
}

TEST(ZelscanScan, TagsAreSetByNameOrNumber) {
    Sandbox box;
    struct Case {
        std::vector<std::string> sets;
        uint32_t width, length;
        double dpi;
    } cases[] = {
        {{"XResolution=100/1", "YResolution=100"}, 850, 1100, 100},
        {{"xresolution=200/2", "yResolution=100/1"}, 850, 1100, 100},
        {{"Tag 282=100", "tag 283=100/1"}, 850, 1100, 100},
        {{"282=100", "0x11B=100"}, 850, 1100, 100},
        {{"ImageWidth=300", "Tag 257=0x1F4"}, 300, 500, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sets[0]);
        std::vector<std::string> args;
        for (const std::string &set : c.sets) args.insert(args.end(), {"--set", set});
        Image page = ScanTiff(box, args);
        EXPECT_EQ(page.width, c.width);
        EXPECT_EQ(page.length, c.length);
        EXPECT_DOUBLE_EQ(page.xResolution, c.dpi);
    }
    // A text tag, in the order given after the mode.
    Image dithered = ScanTiff(box, {"-m", "bw", "-r", "100", "-s", "Dither=Ordered 4x4"});
    EXPECT_EQ(Fnv(dithered.pixels), kBwOrdered100);
}

TEST(ZelscanScan, AFeederStackBecomesOneFile) {
    Sandbox box;
    const std::vector<std::string> feeder = {"--model=Test Feeder", "-r", "75"};
    auto scan = [&](std::vector<std::string> more) {
        std::vector<std::string> args = feeder;
        args.insert(args.end(), more.begin(), more.end());
        return box.Run(args);
    };
    // Every sheet of the feeder (3 unless the test tag 0x705 says more).
    Result all = scan({"--pages=all", "-o", "stack.tiff"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.err.find("wrote 3 pages to stack.tiff"), std::string::npos) << all.err;
    std::vector<Image> pages = ReadTiff(box.path("stack.tiff"));
    ASSERT_EQ(pages.size(), 3u);
    // Each sheet shows its number, so the pages differ.
    EXPECT_NE(pages[0].pixels, pages[1].pixels);
    EXPECT_NE(pages[1].pixels, pages[2].pixels);
    for (const Image &page : pages) EXPECT_EQ(page.width, 637u);

    // Fewer pages than the stack holds, as PNM images one after another.
    Result two = scan({"-n", "2", "-o", "two.pgm"});
    ASSERT_EQ(two.status, 0) << two.err;
    std::vector<Image> images = ParsePnm(ReadFile(box.path("two.pgm")));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].pixels, pages[0].pixels);
    EXPECT_EQ(images[1].pixels, pages[1].pixels);

    Result five = scan({"-s", "Tag 1797=5", "-n", "all", "-o", "five.tiff"});
    ASSERT_EQ(five.status, 0) << five.err;
    EXPECT_EQ(ReadTiff(box.path("five.tiff")).size(), 5u);

    // -n asks for at most that many: the feeder's pages are written, and
    // the note says why there are fewer.
    Result short_ = scan({"-s", "Tag 1797=1", "-n", "2", "-o", "short.tiff"});
    EXPECT_EQ(short_.status, 0) << short_.err;
    EXPECT_NE(short_.err.find("wrote 1 page to short.tiff (the stack ended after 1 page of 2: No page was found in "
                              "the feeder.)"),
              std::string::npos)
        << short_.err;
    EXPECT_EQ(ReadTiff(box.path("short.tiff")).size(), 1u);
    // An empty feeder has no first page: no file, and its own exit status.
    Result empty = scan({"-s", "Tag 1797=0", "-n", "all", "-o", "empty.tiff"});
    EXPECT_EQ(empty.status, 4);
    EXPECT_NE(empty.err.find("No page was found in the feeder."), std::string::npos) << empty.err;
    EXPECT_FALSE(std::filesystem::exists(box.path("empty.tiff")));

    // The flatbed's stack holds one page.
    Result flatbed = box.Run({"-n", "all", "-r", "50", "-o", "flat.tiff"});
    ASSERT_EQ(flatbed.status, 0) << flatbed.err;
    EXPECT_EQ(ReadTiff(box.path("flat.tiff")).size(), 1u);
    Result more = box.Run({"-n", "2", "-r", "50", "-o", "more.tiff"});
    EXPECT_EQ(more.status, 0) << more.err;
    EXPECT_NE(more.err.find("(the stack ended after 1 page of 2: End of stack.)"), std::string::npos) << more.err;
    EXPECT_EQ(ReadTiff(box.path("more.tiff")).size(), 1u);
}

TEST(ZelscanScan, TheModelComesFromTheOptionOrTheDriversSection) {
    Sandbox box;
    // The feeder offers a list of resolutions, the flatbed a range.
    Result feeder = box.Run({"--model", "test feeder", "-r", "333", "-o", "x.tiff"});
    EXPECT_EQ(feeder.status, 2);
    EXPECT_NE(feeder.err.find("resolution 333 dpi is not one of 75, 100, 150, 200, 240, 300, 400, 600 dpi"),
              std::string::npos)
        << feeder.err;
    EXPECT_EQ(box.Run({"-r", "333", "-o", "x.tiff"}).status, 0);

    box.WriteSetscan("[TESTSCAN]\nModel=Test Feeder\n");
    Result configured = box.Run({"-n", "all", "-r", "75", "-o", "stack.tiff"});
    ASSERT_EQ(configured.status, 0) << configured.err;
    EXPECT_EQ(ReadTiff(box.path("stack.tiff")).size(), 3u);
    // The option wins over the section.
    Result flatbed = box.Run({"--model=Test Flatbed", "-n", "all", "-r", "50", "-o", "flat.tiff"});
    ASSERT_EQ(flatbed.status, 0) << flatbed.err;
    EXPECT_EQ(ReadTiff(box.path("flat.tiff")).size(), 1u);

    Result unknown = box.Run({"--model=Test Drum"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("Test Drum: Driver can't handle this type of scanner. (TESTSCAN has the models "
                               "\"Test Flatbed\", \"Test Feeder\")"),
              std::string::npos)
        << unknown.err;
    EXPECT_FALSE(std::filesystem::exists(box.path("page.tiff")));
}

// The example driver of the README scans a ramp of 256 x 100 pixels.
void ExpectHelloRamp(const Image &page) {
    ASSERT_EQ(page.width, 256u);
    ASSERT_EQ(page.length, 100u);
    EXPECT_DOUBLE_EQ(page.xResolution, 100);
    for (uint32_t y : {0u, 99u})
        for (uint32_t x : {0u, 128u, 255u}) EXPECT_EQ(page.pixels[size_t{y} * 256 + x], x);
}

TEST(ZelscanScan, TheDriverComesFromTheOptionOrSetscan) {
    Sandbox box;
    ExpectHelloRamp(ScanTiff(box, {"--driver-dir", ZEL_EXAMPLES_DIR, "--driver", "hello"}));
    ExpectHelloRamp(ScanTiff(box, {"--driver-dir=" ZEL_EXAMPLES_DIR, "-d", "HELLO.zln"}));
    // Scanner/Driver and Scanner/Directory of SETSCAN.INI.
    box.WriteSetscan("[Scanner]\nDriver=hello\nDirectory=" ZEL_EXAMPLES_DIR "\n");
    ExpectHelloRamp(ScanTiff(box, {}));
    // The option wins over the configuration; TESTSCAN is found in the
    // driver directory that SETSCAN.INI names only when it is there.
    Result testscan = box.Run({"-d", "TESTSCAN", "-o", "t.tiff"});
    EXPECT_EQ(testscan.status, 1);
    EXPECT_NE(testscan.err.find("cannot load the driver TESTSCAN: "), std::string::npos) << testscan.err;

    Sandbox clean;
    Result unknown = clean.Run({"--driver=NOSUCHDRIVER"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("zelscan: cannot load the driver NOSUCHDRIVER: File not found."),
              std::string::npos)
        << unknown.err;
    EXPECT_TRUE(clean.Files().empty());

    // A scanner chosen in SETSCAN.INI that cannot be told is no reason to
    // scan the virtual scanner in its place: the run fails with the cause.
    // The list is still shown, with none marked and the cause beside it.
    Sandbox pathChosen;
    pathChosen.WriteSetscan("[Scanner]\nDriver=" ZEL_EXAMPLES_DIR "/hello.zln\n");
    Result path = pathChosen.Run({"-o", "p.tiff"});
    EXPECT_EQ(path.status, 1);
    EXPECT_NE(path.err.find("the scanner chosen in SETSCAN.INI ([Scanner] Driver) is a path, not a driver name"),
              std::string::npos)
        << path.err;
    EXPECT_TRUE(pathChosen.Files().empty());
    Result listed = pathChosen.Run({"--list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("testscan  Test Feeder"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("* is the scanner zelscan uses"), std::string::npos) << listed.out;
    EXPECT_NE(listed.err.find("warning: the scanner chosen in SETSCAN.INI"), std::string::npos) << listed.err;
}

TEST(ZelscanScan, APipeRunsTheImageThroughItsFilters) {
    Sandbox box;
    Image plain = ScanTiff(box, {"-r", "100"});
    Image inverted = ScanTiff(box, {"--driver-dir", ZELSCAN_TEST_DRIVER_DIR, "--pipe", "TESTSCAN|invert", "-r", "100"});
    ASSERT_EQ(inverted.width, plain.width);
    ASSERT_EQ(inverted.pixels.size(), plain.pixels.size());
    std::vector<uint8_t> negative = plain.pixels;
    for (uint8_t &b : negative) b = static_cast<uint8_t>(~b);
    EXPECT_EQ(inverted.pixels, negative);
    // Twice inverted is the page itself; the model goes to the pipe's head.
    Image twice = ScanTiff(box, {"--driver-dir", ZELSCAN_TEST_DRIVER_DIR, "--pipe", "|TESTSCAN|invert|invert",
                                 "-r", "100"});
    EXPECT_EQ(twice.pixels, plain.pixels);
    Result feeder = box.Run({"--driver-dir", ZELSCAN_TEST_DRIVER_DIR, "--pipe", "TESTSCAN|invert",
                             "--model", "Test Feeder", "-n", "all", "-r", "75", "-o", "stack.tiff"});
    ASSERT_EQ(feeder.status, 0) << feeder.err;
    EXPECT_EQ(ReadTiff(box.path("stack.tiff")).size(), 3u);

    Result missing = box.Run({"--pipe", "TESTSCAN|nosuchfilter", "-o", "p.tiff"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot load the pipe TESTSCAN|nosuchfilter: "), std::string::npos)
        << missing.err;
    EXPECT_FALSE(std::filesystem::exists(box.path("p.tiff")));
}

TEST(ZelscanScan, ADriverThatBreaksTheDataRulesIsStopped) {
    struct Case {
        const char *behaviour;
        std::string message;
    } cases[] = {
        {"0", "zelscan: page 1: the driver sends no image data\n"},
        {"1", "zelscan: page 1: the driver sent the whole page but does not end it\n"},
        {"2", "zelscan: page 1: the scan delivered more bytes than its page of 16 x 4 pixels holds\n"},
        {"3", "zelscan: page 1: the scan ended after 2 of 4 rows of page 1\n"},
    };
    Sandbox box;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour);
        Result run = box.Run({"-q", "--driver-dir", ZELSCAN_TEST_DRIVER_DIR, "-d", "runaway", "--set",
                              std::string("Tag 1792=") + c.behaviour, "-o", "page.tiff"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_TRUE(box.Files().empty());
    }
}

TEST(ZelscanScan, AnInterruptedScanLeavesNoFile) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        Sandbox box;
        // One byte per buffer: a page that takes seconds.
        const pid_t child = box.Start({"-q", "-m", "color", "-r", "300", "--set", "Tag 1794=1", "-o", "page.tiff"});
        ASSERT_GT(child, 0);
        // Wait for the writer's temporary file, then interrupt.
        const bool writing = WaitUntil([&] {
            std::vector<std::string> files = box.Files();
            return !files.empty() && files[0].rfind(".page.tiff.", 0) == 0;
        });
        EXPECT_TRUE(writing);
        kill(child, signal);
        EXPECT_EQ(Sandbox::Wait(child), 128 + signal);
        EXPECT_TRUE(box.Files().empty());
    }
}

TEST(ZelscanScan, ProgressIsABarOnATerminalAndLinesElsewhere) {
    Sandbox box;
    Result lines = box.Run({"-r", "100", "-o", "a.tiff"});
    ASSERT_EQ(lines.status, 0);
    EXPECT_EQ(lines.err,
              "zelscan: page 1: 850 x 1100 pixels, 8-bit gray, 100 dpi\n"
              "zelscan: wrote 1 page to a.tiff\n");
    Result terminal = box.RunOnTerminal({"-r", "300", "-m", "color", "-n", "1", "-o", "b.tiff"});
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_NE(terminal.err.find("page 1: 2550 x 3300 pixels, colour, 300 dpi"), std::string::npos);
    // The bar is redrawn in place and ends full.
    EXPECT_NE(terminal.err.find("\r[.............................."), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find("\r[##############################] 100%"), std::string::npos) << terminal.err;
    EXPECT_GT(std::count(terminal.err.begin(), terminal.err.end(), '\r'), 10);
    // -p shows progress even with -q.
    Result forced = box.Run({"-q", "-p", "-r", "100", "-o", "d.tiff"});
    ASSERT_EQ(forced.status, 0);
    EXPECT_EQ(forced.err, lines.err.substr(0, lines.err.find("a.tiff")) + "d.tiff\n");
    // Quiet: nothing at all on success, the error on failure.
    Result quiet = box.Run({"-q", "-r", "100", "-o", "c.tiff"});
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    Result failing = box.Run({"--quiet", "-d", "NOSUCHDRIVER"});
    EXPECT_EQ(failing.status, 1);
    EXPECT_NE(failing.err.find("cannot load the driver"), std::string::npos);
}

TEST(ZelscanScan, AFailedScanLeavesNoFileAndTheOldOneIntact) {
    Sandbox box;
    WriteFile(box.path("page.tiff"), "the old page");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        // The test scanner jams after three buffers, at a page start, at
        // the end of a zone, or answers a chosen error: each cause has its
        // exit status.
        {{"-s", "Tag 1792=3"}, 3, "page 1: Paper jammed"},
        {{"-s", "Tag 1795=2"}, 3, "cannot start the scan: Paper jammed"},
        {{"-s", "Tag 1795=5", "-s", "Tag 1793=-4429"}, 5, "page 1: Scanner cover is open."},
        {{"-s", "Tag 1795=4", "-s", "Tag 1793=-4437"}, 6, "page 1: Scanner is busy"},
        {{"-s", "Tag 1795=4", "-s", "Tag 1793=-4430"}, 1, "page 1: Bad or fading scanner lamp."},
        {{"--set", "XResolution=abc"}, 1, "XResolution takes a rational N/D"},
        {{"--set", "XResolution=300/0"}, 1, "XResolution takes a rational N/D"},
        {{"--set", "ImageWidth=12.5"}, 1, "ImageWidth takes a whole number"},
        {{"--set", "ImageWidth=99999999999"}, 1, "ImageWidth takes a whole number"},
        {{"--set", "Colour=1"}, 1, "--set Colour=1: no tag is called Colour"},
        {{"--set", "Tag 70000=1"}, 1, "no tag is called Tag 70000"},
        {{"--set", "Tag 9999=1"}, 1, "--set Tag 9999=1: Tag not found."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        Result run = box.Run(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(box.path("page.tiff")), "the old page");
        EXPECT_EQ(box.Files(), std::vector<std::string>{"page.tiff"});
    }
    // Unwritable places: refused before the scan starts.
    for (const char *place : {"/nonexistent-directory/page.tiff", "."}) {
        SCOPED_TRACE(place);
        Result run = box.Run({"-o", place, "-f", "tiff"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(std::string("zelscan: cannot ")), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(place), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("page 1"), std::string::npos) << run.err;
    }
    EXPECT_EQ(box.Files(), std::vector<std::string>{"page.tiff"});
}

// One rule for every value the scanner does not offer: refused as a wrong
// command line (exit 2), with what the scanner offers in the option's
// unit, before anything is scanned.
TEST(ZelscanScan, ValuesTheScannerDoesNotOfferAreRefusedWithTheirRange) {
    Sandbox box;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-r", "99999"}, "zelscan: --resolution: resolution 99999 dpi is outside 50..1200 dpi\n"},
        {{"-m", "color", "-r", "700"}, "zelscan: --resolution: resolution 700 dpi is outside 50..600 dpi\n"},
        {{"--area=0,0,300,10"}, "zelscan: --area: width 300 mm is outside 0.1..215.9 mm\n"},
        {{"-x", "300"}, "zelscan: --area: width 300 mm is outside 0.1..215.9 mm\n"},
        {{"-l", "250"}, "zelscan: --area: left edge 250 mm is outside 0..215.8 mm\n"},
        {{"--depth", "16"}, "zelscan: --depth: depth 16 bits is not one of 1, 8 bits\n"},
        {{"--set", "Brightness=200"}, "zelscan: --set Brightness=200: Brightness 200 is outside -3..100\n"},
        {{"--set", "Dither=Bogus"}, "zelscan: --set Dither=Bogus: Dither Bogus is not one of \"None\"\n"},
        {{"--source", "duplex"}, "zelscan: --source duplex: the scanner has one source, a flatbed\n"},
        {{"--model", "Test Feeder", "--source", "flatbed"},
         "zelscan: --source flatbed: this scanner's sources are front, back and duplex (it has no flatbed)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        Result run = box.Run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.message);
        EXPECT_TRUE(box.Files().empty());
    }
}

// The geometry options speak millimetres, each on its own: the ones not
// given keep the scanner's values.
TEST(ZelscanScan, GeometryOptionsSetTheAreaInMillimetres) {
    Sandbox box;
    Image byArea = ScanTiff(box, {"-r", "100", "--area=10,20,50,30"});
    Image byEdges = ScanTiff(box, {"-r", "100", "-l", "10", "-t", "20", "-x", "50", "-y", "30"});
    EXPECT_EQ(byEdges.width, byArea.width);
    EXPECT_EQ(byEdges.length, byArea.length);
    EXPECT_EQ(byEdges.pixels, byArea.pixels);
    // Only the height: the width stays the sheet's.
    Image tall = ScanTiff(box, {"-r", "100", "--height=25.4"});
    EXPECT_EQ(tall.width, 850u);
    EXPECT_EQ(tall.length, 100u);
    Result both = box.Run({"--area=a4", "-x", "10"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("either with --area or with -l, -t, -x and -y"), std::string::npos) << both.err;
}

// A feeder's two sides: the mode, resolution and every other setting
// reach the back as they reach the front.
TEST(ZelscanScan, DuplexGivesEverySettingToBothSides) {
    Sandbox box;
    for (const std::vector<std::string> &sides : {std::vector<std::string>{"--source", "duplex"},
                                                  std::vector<std::string>{"-s", "Tag 1690=0"}}) {
        SCOPED_TRACE(sides.front());
        std::vector<std::string> args = {"--model", "Test Feeder", "-m", "bw", "-r", "100", "-n", "all",
                                         "-s", "Tag 1797=2", "-o", "both.tiff"};
        args.insert(args.begin(), sides.begin(), sides.end());
        Result run = box.Run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<Image> pages = ReadTiff(box.path("both.tiff"));
        ASSERT_EQ(pages.size(), 4u);  // front and back of two sheets
        for (const Image &page : pages) {
            EXPECT_EQ(page.bitsPerSample, 1);
            EXPECT_DOUBLE_EQ(page.xResolution, 100);
            EXPECT_EQ(page.width, 850u);
        }
        EXPECT_NE(pages[0].pixels, pages[1].pixels);  // "F1" and "b1"
    }
    Result back = box.Run({"--model", "Test Feeder", "--source", "back", "-r", "75", "-n", "all", "-o", "back.tiff"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(ReadTiff(box.path("back.tiff")).size(), 3u);
}

}  // namespace
}  // namespace zelscan::test
