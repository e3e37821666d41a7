// The forms zelscan writes, through the real program, each checked by a
// reference we did not write: TIFF compressions by zelscan's writer and by
// the conversion filters (libtiff decodes them; JBIG, which stock libtiff
// cannot read, by jbgtopbm), JPEG (djpeg), PDF (qpdf and pdfimages: the
// JPEG and G4 data go in as they were coded), BMP (PIL), 16-bit pages, the
// format the pipe's last filter reports, and the chain that -v names.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "zelscan_cli.h"

namespace zelscan::test {
namespace {

namespace fs = std::filesystem;
using zel::test::ReadFile;
using zel::test::WriteFile;

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }


// The page of one strip as its bytes are in the file, whatever the codec.
std::vector<uint8_t> RawStrip(const std::string &path, uint16_t *compression) {
    std::vector<uint8_t> bytes;
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return bytes;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, compression);
    if (TIFFNumberOfStrips(tiff) == 1) {
        bytes.resize(static_cast<size_t>(TIFFGetStrileByteCount(tiff, 0)));
        if (TIFFReadRawStrip(tiff, 0, bytes.data(), static_cast<tmsize_t>(bytes.size())) < 0) bytes.clear();
    }
    TIFFClose(tiff);
    return bytes;
}

// The scanner's black and white page at 300 dpi, uncompressed, for the
// coded forms to decode to.
class Bilevel : public ::testing::Test {
protected:
    void SetUp() override {
        Result run = box.Run({"-q", "-m", "bw", "-r", "300", "-c", "none", "-o", "none.tif"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<Image> pages = ReadTiff(box.path("none.tif"));
        ASSERT_EQ(pages.size(), 1u);
        plain = pages[0];
        ASSERT_EQ(plain.width, kDefaultWidth);
    }
    Sandbox box;
    Image plain;
};

// zelscan -m bw -r 300 -c g4 -o page.tif, and the other fax forms, by
// libtiff in zelscan and by the fax filters behind the scanner: libtiff
// decodes every one to the scanner's pixels.
TEST_F(Bilevel, FaxAndCodingTiffsDecodeToTheUncompressedPixels) {
    struct Case {
        const char *compression;
        uint16_t tag;
    } cases[] = {
        {"g4", COMPRESSION_CCITTFAX4},   {"g3", COMPRESSION_CCITTFAX3}, {"mh", COMPRESSION_CCITTRLE},
        {"lzw", COMPRESSION_LZW},        {"packbits", COMPRESSION_PACKBITS},
        {"deflate", COMPRESSION_ADOBE_DEFLATE},
    };
    for (const char *via : {"writer", "pipe"})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.compression) + " by the " + via);
            Result run = box.Run({"-m", "bw", "-r", "300", "-c", c.compression, "--via", via, "-v", "-o", "page.tif"});
            ASSERT_EQ(run.status, 0) << run.err;
            // In the pipe, CCITT pages come from the library's compression
            // adapter, the others from the automatic pipe's chain.
            const bool fax = std::string(c.compression) == "g4" || std::string(c.compression) == "g3";
            if (std::string(via) == "pipe" && fax)
                EXPECT_TRUE(Has(run.err, "through the library's compression adapter behind TESTSCAN")) << run.err;
            else if (std::string(via) == "pipe")
                EXPECT_TRUE(Has(run.err, "through the pipe TESTSCAN|")) << run.err;
            else
                EXPECT_TRUE(Has(run.err, "by zelscan's writer over libtiff")) << run.err;
            std::vector<Image> pages = ReadTiff(box.path("page.tif"));
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].compression, c.tag);
            EXPECT_EQ(pages[0].photometric, PHOTOMETRIC_MINISWHITE);
            EXPECT_TRUE(pages[0].pixels == plain.pixels);
        }
    // The chain -v names.
    Result mh = box.Run({"-q", "-m", "bw", "-r", "300", "-c", "mh", "--via=pipe", "-v", "-o", "page.tif"});
    EXPECT_EQ(mh.err, "zelscan: modified Huffman TIFF through the pipe TESTSCAN|ZFRUNS|ZFMHENC\n");
}

// JBIG in TIFF (compression 34661) is written from the JBIG filter's
// image entity; jbgtopbm decodes the strip to the scanner's rows.
TEST_F(Bilevel, JbigTiffDecodesWithJbgtopbm) {
    Result run = box.Run({"-m", "bw", "-r", "300", "-c", "jbig", "-v", "-o", "page.tif"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "JBIG TIFF through the pipe TESTSCAN|ZFRUNS|ZFJBGRUN")) << run.err;
    uint16_t compression = 0;
    const std::vector<uint8_t> strip = RawStrip(box.path("page.tif"), &compression);
    EXPECT_EQ(compression, 34661);
    ASSERT_FALSE(strip.empty());
    WriteFile(box.path("page.jbg"), std::string(strip.begin(), strip.end()));
    Result decoded = box.RunProgram("/usr/bin/jbgtopbm", {box.path("page.jbg"), box.path("page.pbm")});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    std::vector<Image> pbm = ParsePnm(ReadFile(box.path("page.pbm")));
    ASSERT_EQ(pbm.size(), 1u);
    EXPECT_EQ(pbm[0].width, plain.width);
    EXPECT_TRUE(pbm[0].pixels == plain.pixels);
}

// A pipe the user names, ending in a coder, whose output arrives when the
// zone ends: the TIFF gets the coded page whole, with the compression and
// fill order the last filter reports.
TEST_F(Bilevel, AUserPipeEndingInACoderWritesItsCodedPage) {
    Result run = box.Run({"-q", "--pipe", "TESTSCAN|ZFRUNS|ZFG4ENC", "-m", "bw", "-r", "300", "-o", "pipe.tif"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Image> pages = ReadTiff(box.path("pipe.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);
    EXPECT_TRUE(pages[0].pixels == plain.pixels);
    // A coded page PNG cannot hold is refused, naming why.
    Result png = box.Run({"-q", "--pipe", "TESTSCAN|ZFRUNS|ZFG4ENC", "-m", "bw", "-r", "300", "-o", "pipe.png"});
    EXPECT_EQ(png.status, 1);
    EXPECT_TRUE(Has(png.err, "a PNG file holds uncompressed rows only")) << png.err;
    EXPECT_FALSE(fs::exists(box.path("pipe.png")));
}

// The photometric interpretation the pipe's end reports is the one
// written: the inverter's 1-bit rows (1 = white) are a min-is-black TIFF
// of the inverted bits, and the same picture as PNG and PNM.
TEST_F(Bilevel, ThePhotometricThePipeReportsIsWritten) {
    const std::vector<std::string> inverted = {"-q", "--pipe", "TESTSCAN|ZFINVERT", "-m", "bw", "-r", "300"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = inverted;
        args.insert(args.end(), more.begin(), more.end());
        return box.Run(args);
    };
    ASSERT_EQ(with({"-o", "inv.tif"}).status, 0);
    std::vector<Image> pages = ReadTiff(box.path("inv.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].photometric, PHOTOMETRIC_MINISBLACK);
    std::vector<uint8_t> negative = plain.pixels;
    for (uint8_t &b : negative) b = static_cast<uint8_t>(~b);
    const size_t rowBytes = (kDefaultWidth + 7) / 8;
    for (size_t row = 0; row < kDefaultLength; ++row) negative[row * rowBytes + rowBytes - 1] &= 0xFC;  // 2550 = 318 * 8 + 6 bits
    EXPECT_TRUE(pages[0].pixels == negative);
    ASSERT_EQ(with({"-o", "inv.pbm"}).status, 0);
    std::vector<Image> pbm = ParsePnm(ReadFile(box.path("inv.pbm")));
    ASSERT_EQ(pbm.size(), 1u);
    EXPECT_TRUE(pbm[0].pixels == plain.pixels);
    // The same picture makes the same PNG file.
    ASSERT_EQ(with({"-o", "inv.png"}).status, 0);
    ASSERT_EQ(box.Run({"-q", "-m", "bw", "-r", "300", "-o", "plain.png"}).status, 0);
    EXPECT_TRUE(ReadFile(box.path("inv.png")) == ReadFile(box.path("plain.png")));
}

// JPEG files by libjpeg-turbo: djpeg decodes them to the scanner's page,
// within what the coding loses.
TEST(ZelscanForms, JpegFilesDecodeWithDjpeg) {
    Sandbox box;
    for (const char *mode : {"gray", "color"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(box.Run({"-q", "-m", mode, "-r", "75", "-o", "plain.pnm"}).status, 0);
        Result run = box.Run({"-q", "-m", mode, "-r", "75", "--quality", "90", "-o", "page.jpg"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(box.path("page.jpg")).substr(0, 2), "\xFF\xD8");
        Result decoded = box.RunProgram("/usr/bin/djpeg", {"-pnm", box.path("page.jpg")});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        std::vector<Image> got = ParsePnm(decoded.out), want = ParsePnm(ReadFile(box.path("plain.pnm")));
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(want.size(), 1u);
        ASSERT_EQ(got[0].pixels.size(), want[0].pixels.size());
        uint64_t difference = 0;
        for (size_t i = 0; i < got[0].pixels.size(); ++i)
            difference += static_cast<uint64_t>(std::abs(int{got[0].pixels[i]} - int{want[0].pixels[i]}));
        EXPECT_LT(static_cast<double>(difference) / got[0].pixels.size(), 3.0);
    }
}

// A PDF of a feeder's stack, a page per sheet: qpdf finds it sound, and
// pdfimages finds black and white pages as CCITT data, JPEG pages as the
// very JPEG data zelscan codes (a JPEG file of the same page holds the
// same bytes), gray and colour pages as deflated rows.
TEST(ZelscanForms, PdfStacksEmbedTheCodedDataAsItIs) {
    Sandbox box;
    const std::vector<std::string> feeder = {"-q", "--model", "Test Feeder", "-r", "75", "-n", "all"};
    auto scan = [&](std::vector<std::string> more) {
        std::vector<std::string> args = feeder;
        args.insert(args.end(), more.begin(), more.end());
        return box.Run(args);
    };
    struct Case {
        std::vector<std::string> args;
        std::string encoding;  // pdfimages' "enc" column
    } cases[] = {
        {{"-m", "bw", "-o", "bw.pdf"}, "ccitt"},
        {{"-m", "gray", "-c", "jpeg", "-o", "jpeg.pdf"}, "jpeg"},
        {{"-m", "color", "-o", "colour.pdf"}, "image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        Result run = scan(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string pdf = box.path(c.args.back());
        Result check = box.RunProgram("/usr/bin/qpdf", {"--check", pdf});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        Result list = box.RunProgram("/usr/bin/pdfimages", {"-list", pdf});
        ASSERT_EQ(list.status, 0) << list.err;
        int images = 0;
        std::istringstream lines(list.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            if (w.size() < 9 || w[2] != "image") continue;
            ++images;
            EXPECT_EQ(w[3], "637");
            EXPECT_EQ(w[8], c.encoding) << line;
        }
        EXPECT_EQ(images, 3) << list.out;
    }
    // The JPEG data of the first page are those of a JPEG file of it.
    ASSERT_EQ(box.Run({"-q", "--model", "Test Feeder", "-r", "75", "-m", "gray", "-o", "first.jpg"}).status, 0);
    fs::create_directory(box.path("out"));
    ASSERT_EQ(box.RunProgram("/usr/bin/pdfimages", {"-j", "-f", "1", "-l", "1", box.path("jpeg.pdf"), box.path("out/p")}).status, 0);
    EXPECT_EQ(ReadFile(box.path("out/p-000.jpg")), ReadFile(box.path("first.jpg")));
    // The G4 data of a page are the G4 filter's, as a G4 TIFF holds them.
    ASSERT_EQ(box.Run({"-q", "--model", "Test Feeder", "-r", "75", "-m", "bw", "-c", "g4", "--via=pipe", "-o", "first.tif"}).status, 0);
    ASSERT_EQ(box.RunProgram("/usr/bin/pdfimages", {"-ccitt", "-f", "1", "-l", "1", box.path("bw.pdf"), box.path("out/g")}).status, 0);
    uint16_t compression = 0;
    const std::vector<uint8_t> strip = RawStrip(box.path("first.tif"), &compression);
    EXPECT_EQ(ReadFile(box.path("out/g-000.ccitt")), std::string(strip.begin(), strip.end()));
}

// BMP comes from the BMP encoder behind the scanner; PIL reads the
// scanner's pixels from it.
TEST(ZelscanForms, BmpFromTheFilterReadsBackWithPil) {
    Sandbox box;
    ASSERT_EQ(box.Run({"-q", "-m", "color", "-r", "75", "-o", "plain.ppm"}).status, 0);
    Result run = box.Run({"-m", "color", "-r", "75", "-v", "-o", "page.bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "BMP through the pipe TESTSCAN|ZFBMPENC")) << run.err;
    Result read = box.RunProgram("/usr/bin/python3",
                                 {"-c", "import sys; from PIL import Image; "
                                        "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
                                  box.path("page.bmp")});
    ASSERT_EQ(read.status, 0) << read.err;
    std::vector<Image> plain = ParsePnm(ReadFile(box.path("plain.ppm")));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(std::vector<uint8_t>(read.out.begin(), read.out.end()) == plain[0].pixels);
}

// A page as PIL reads it, converted to a mode ("L", "RGB"); empty when it
// cannot.
std::vector<uint8_t> Pil(const Sandbox &box, const std::string &file, const char *mode) {
    Result read = box.RunProgram("/usr/bin/python3",
                                 {"-c",
                                  "import sys; from PIL import Image; "
                                  "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(sys.argv[2]).tobytes())",
                                  box.path(file), mode});
    if (read.status != 0) return {};
    return std::vector<uint8_t>(read.out.begin(), read.out.end());
}

// One-bit rows (1 = black) as gray bytes (0 black, 255 white), as PIL's
// "L" shows a bilevel image.
std::vector<uint8_t> BitsAsGray(const Image &page) {
    std::vector<uint8_t> gray;
    const size_t rowBytes = (page.width + 7) / 8;
    for (uint32_t y = 0; y < page.length; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            gray.push_back((page.pixels[y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
    return gray;
}

double MeanDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += static_cast<uint64_t>(std::abs(int{a[i]} - int{b[i]}));
    return static_cast<double>(sum) / a.size();
}

// The image formats that only the conversion filters make: each file
// decodes with the field's reference to the scanner's page (exactly where
// the format loses nothing).
TEST(ZelscanForms, FilterFormsDecodeWithTheirReferences) {
    Sandbox box;
    std::map<std::string, Image> plain;
    for (const char *mode : {"bw", "gray", "color"}) {
        ASSERT_EQ(box.Run({"-q", "-m", mode, "-r", "75", "-o", std::string("plain-") + mode + ".pnm"}).status, 0);
        std::vector<Image> pages = ParsePnm(ReadFile(box.path(std::string("plain-") + mode + ".pnm")));
        ASSERT_EQ(pages.size(), 1u);
        plain[mode] = pages[0];
    }
    auto scan = [&](const char *mode, const std::string &file, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"-m", mode, "-r", "75", "-v", "-o", file};
        args.insert(args.end(), more.begin(), more.end());
        Result run = box.Run(args);
        EXPECT_EQ(run.status, 0) << file << ": " << run.err;
        return run.err;
    };
    // JPEG through the JPEG encoder (JFIF): djpeg, within what JPEG loses.
    for (const char *mode : {"gray", "color"}) {
        SCOPED_TRACE(std::string("jpeg ") + mode);
        const std::string how = scan(mode, std::string("pipe-") + mode + ".jpg", {"--via=pipe"});
        EXPECT_TRUE(Has(how, "|ZFJPGENC,W")) << how;
        EXPECT_FALSE(Has(how, "ZFPAL")) << how;  // never through a palette
        Result decoded = box.RunProgram("/usr/bin/djpeg", {"-pnm", box.path(std::string("pipe-") + mode + ".jpg")});
        std::vector<Image> got = ParsePnm(decoded.out);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_LT(MeanDifference(got[0].pixels, plain[mode].pixels), 3.0);
    }
    // JPEG 2000 (lossless): opj_decompress gives the page back exactly.
    for (const char *mode : {"gray", "color"}) {
        SCOPED_TRACE(std::string("jp2 ") + mode);
        const std::string file = std::string("page-") + mode + ".jp2";
        EXPECT_TRUE(Has(scan(mode, file), "|ZFJ2KENC"));
        const std::string out = box.path(std::string("j2k-") + mode + (std::string(mode) == "gray" ? ".pgm" : ".ppm"));
        ASSERT_EQ(box.RunProgram("/usr/bin/opj_decompress", {"-i", box.path(file), "-o", out}).status, 0);
        std::vector<Image> got = ParsePnm(ReadFile(out));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].pixels == plain[mode].pixels);
    }
    // GIF and PCX: PIL reads gray and black and white exactly, PCX colour
    // too (24 bits in three planes); GIF colour is a palette of the page.
    for (const char *format : {"gif", "pcx"}) {
        SCOPED_TRACE(format);
        for (const char *mode : {"bw", "gray"}) {
            const std::string file = std::string("page-") + mode + "." + format;
            scan(mode, file);
            EXPECT_TRUE(Pil(box, file, "L") == (std::string(mode) == "bw" ? BitsAsGray(plain[mode]) : plain[mode].pixels))
                << file;
        }
        const std::string colour = std::string("page-color.") + format;
        scan("color", colour);
        const std::vector<uint8_t> rgb = Pil(box, colour, "RGB");
        if (std::string(format) == "pcx")
            EXPECT_TRUE(rgb == plain["color"].pixels);
        else
            EXPECT_LT(MeanDifference(rgb, plain["color"].pixels), 12.0);
    }
    // DCX: a feeder's stack in one file, a PCX page per sheet, as
    // ImageMagick reads it (PIL reads no 8-bit DCX page).
    Result dcx = box.Run({"-q", "--model", "Test Feeder", "-m", "gray", "-r", "75", "-n", "all", "-o", "stack.dcx"});
    ASSERT_EQ(dcx.status, 0) << dcx.err;
    ASSERT_EQ(box.Run({"-q", "--model", "Test Feeder", "-m", "gray", "-r", "75", "-n", "all", "-o", "stack.pgm"}).status, 0);
    std::vector<Image> sheets = ParsePnm(ReadFile(box.path("stack.pgm")));
    ASSERT_EQ(sheets.size(), 3u);
    for (int frame = 0; frame < 3; ++frame) {
        Result page = box.RunProgram("/usr/bin/convert", {box.path("stack.dcx") + "[" + std::to_string(frame) + "]", "pgm:-"});
        std::vector<Image> read = ParsePnm(page.out);
        ASSERT_EQ(read.size(), 1u) << frame << page.err;
        EXPECT_TRUE(read[0].pixels == sheets[frame].pixels) << frame;
    }
    // PICT: ImageMagick reads the page.
    scan("color", "page.pict");
    Result pict = box.RunProgram("/usr/bin/convert", {box.path("page.pict"), "ppm:-"});
    ASSERT_EQ(pict.status, 0) << pict.err;
    std::vector<Image> got = ParsePnm(pict.out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].pixels == plain["color"].pixels);
}

// The README's example filter of one's own (examples/posterize), in a
// pipe the user names: every sample brought to the nearest of N levels.
TEST(ZelscanForms, TheExampleFilterPosterizes) {
    Sandbox box;
    for (const char *mode : {"gray", "color"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(box.Run({"-q", "-m", mode, "-r", "75", "-o", "plain.pnm"}).status, 0);
        Result run = box.Run({"-q", "--driver-dir", ZEL_EXAMPLES_DIR "/posterize", "--pipe", "TESTSCAN|ZXPOSTER,3",
                              "-m", mode, "-r", "75", "-o", "poster.pnm"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<Image> plain = ParsePnm(ReadFile(box.path("plain.pnm")));
        std::vector<Image> poster = ParsePnm(ReadFile(box.path("poster.pnm")));
        ASSERT_EQ(plain.size(), 1u);
        ASSERT_EQ(poster.size(), 1u);
        ASSERT_EQ(poster[0].pixels.size(), plain[0].pixels.size());
        for (size_t i = 0; i < plain[0].pixels.size(); ++i) {
            const uint8_t v = plain[0].pixels[i];
            const uint8_t want = v < 64 ? 0 : v < 192 ? 128 : 255;  // round(v * 2 / 255) * 127.5, rounded
            ASSERT_EQ(poster[0].pixels[i], want) << "sample " << i << " of " << int{v};
        }
    }
    Result bad = box.Run({"--driver-dir", ZEL_EXAMPLES_DIR "/posterize", "--pipe", "TESTSCAN|ZXPOSTER,1", "-o", "x.pnm"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(Has(bad.err, "The filter was given an argument it does not know.")) << bad.err;
}

// A form that no installed chain reaches fails before anything is
// scanned, naming the role that is missing; --list-filters shows them.
TEST(ZelscanForms, AMissingFilterIsNamedBeforeScanning) {
    Sandbox box;
    fs::create_directory(box.path("drivers"));
    fs::copy_file(std::string(ZEL_TEST_DRIVER_DIR) + "/testscan.zln", box.path("drivers/testscan.zln"));
    box.SetEnv("ZEL_SYSDIR", box.path("drivers"));
    Result bmp = box.Run({"-m", "color", "-o", "page.bmp"});
    EXPECT_EQ(bmp.status, 1);
    EXPECT_EQ(bmp.err,
              "zelscan: no installed filter chain makes BMP: the BMP encoder (ZFBMPENC) is not installed "
              "(zelscan --list-filters shows what is)\n");
    Result g4 = box.Run({"-m", "bw", "-c", "g4", "--via=pipe", "-o", "page.tif"});
    EXPECT_EQ(g4.status, 1);
    EXPECT_TRUE(Has(g4.err, "the run-length extractor (ZFRUNS), G4 encoder (ZFG4ENC) are not installed")) << g4.err;
    EXPECT_TRUE(box.Files().empty());
    Result none = box.Run({"--list-filters"});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(Has(none.out, "Not installed: JPEG 2000 encoder (ZFJ2KENC)")) << none.out;

    Sandbox installed;
    Result all = installed.Run({"--list-filters"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_TRUE(Has(all.out, "ZFG4ENC   G4 encoder  " + std::string(ZEL_TEST_DRIVER_DIR) + "/zfg4enc.zln")) << all.out;
    EXPECT_TRUE(Has(all.out, "ZFRUNS    run-length extractor")) << all.out;
}

// 16-bit gray and colour where the driver offers them: TIFF keeps the
// machine's order as libtiff reads it, PNG and PNM are big-endian.
TEST(ZelscanForms, SixteenBitPagesKeepTheirSamples) {
    Sandbox box;
    const std::vector<std::string> deep = {"-q", "--driver-dir", ZELSCAN_TEST_DRIVER_DIR, "-d", "deep"};
    for (const char *mode : {"gray", "color"}) {
        SCOPED_TRACE(mode);
        const uint16_t samples = std::string(mode) == "color" ? 3 : 1;
        std::vector<uint16_t> expected;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < samples; ++c) expected.push_back(static_cast<uint16_t>((x * 1024 + y * 8 + c * 300) & 0xFFFF));
        auto args = [&](const char *file) {
            std::vector<std::string> a = deep;
            a.insert(a.end(), {"-m", mode, "--depth", "16", "-o", file});
            return a;
        };
        ASSERT_EQ(box.Run(args("deep.tif")).status, 0);
        std::vector<Image> tiff = ReadTiff(box.path("deep.tif"));
        ASSERT_EQ(tiff.size(), 1u);
        EXPECT_EQ(tiff[0].bitsPerSample, 16);
        EXPECT_EQ(tiff[0].samplesPerPixel, samples);
        std::vector<uint16_t> got(expected.size());
        ASSERT_EQ(tiff[0].pixels.size(), got.size() * 2);
        std::memcpy(got.data(), tiff[0].pixels.data(), tiff[0].pixels.size());
        EXPECT_EQ(got, expected);
        for (const char *file : {"deep.png", "deep.pnm"}) {
            ASSERT_EQ(box.Run(args(file)).status, 0) << file;
            std::vector<uint8_t> bigEndian;
            if (std::string(file) == "deep.png") {
                std::optional<Image> png = ReadPng(box.path(file));
                ASSERT_TRUE(png);
                EXPECT_EQ(png->bitsPerSample, 16);
                bigEndian = png->pixels;
            } else {
                const std::string bytes = ReadFile(box.path(file));
                ASSERT_TRUE(Has(bytes, "\n65535\n")) << file;
                bigEndian.assign(bytes.end() - static_cast<std::ptrdiff_t>(expected.size() * 2), bytes.end());
            }
            ASSERT_EQ(bigEndian.size(), expected.size() * 2) << file;
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(bigEndian[2 * i] << 8 | bigEndian[2 * i + 1], expected[i]) << file << " sample " << i;
        }
    }
}

}  // namespace
}  // namespace zelscan::test
