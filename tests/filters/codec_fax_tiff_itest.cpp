// The TIFF file packer (ZFTIFF) behind every coder it takes, with the
// TIFF files it writes read by libtiff's own programs (tiffinfo finds no
// fault, tiffcp makes an uncompressed copy) and that copy's pages by
// libtiff's TIFFReadScanline: the pixels of the scanner's pages, one page
// of the file for each page of a stack.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <zel/zel.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codec_fax_support.h"
#include "codec_image_support.h"
#include "filter_pipe.h"
#include "support/test_env.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

using namespace fax;

// Packs scanned pages into TIFF files and checks that libtiff finds the scanner's pixels in them.
// Mode sets up the scanner, and a scan without filters gives the rows to expect. CheckedPages
// takes a packed file, follows its directories, has tiffcp write an uncompressed copy and returns
// the copy's pages through ReadPages, so rows of differently coded files compare directly. What
// the copy loses, such as the compression, is read from the packed file itself. The remaining
// tests cover a colour map, a stack of three sheets and input that must be refused.
void WriteBytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What a command printed (standard output and error) and its status.
struct Command {
    // Stays -1 when popen fails, so a command that was not started cannot pass for one that ended
    // with 0. Otherwise it is the wait status from pclose, which is 0 just for a normal exit with
    // code 0.
    int status = -1;
    std::string output;
};
Command RunCommand(const std::string &command) {
    Command c;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return c;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) c.output.append(buffer, n);
    // The pipe has been read to its end by now, so the command is not left blocked on a full pipe
    // while pclose waits for it.
    c.status = pclose(pipe);
    return c;
}

// A page of a TIFF file as libtiff reads it.
struct Page {
    uint32_t width = 0, length = 0;
    uint16_t bits = 0, samples = 0, compression = 0, photometric = 0;
    float xResolution = 0;
    Bytes rows;
};
std::vector<Page> ReadPages(const std::string &path) {
    std::vector<Page> pages;
    TIFF *in = TIFFOpen(path.c_str(), "r");
    if (!in) return pages;
    // TIFFOpen has already read the first directory, so the body runs once before
    // TIFFReadDirectory moves on. It returns 0 after the last one.
    do {
        Page p;
        TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(in, TIFFTAG_IMAGELENGTH, &p.length);
        // A TIFF file may leave out bits and samples when they are 1. The defaulted call fills in
        // that 1, where the plain call would leave the 0 of Page.
        TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &p.bits);
        TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
        TIFFGetField(in, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &p.photometric);
        TIFFGetField(in, TIFFTAG_XRESOLUTION, &p.xResolution);
        const tmsize_t line = TIFFScanlineSize(in);
        p.rows.resize(static_cast<size_t>(line) * p.length);
        for (uint32_t y = 0; y < p.length; ++y)
            if (TIFFReadScanline(in, p.rows.data() + y * line, y, 0) < 0) p.rows.clear();
        pages.push_back(std::move(p));
    } while (TIFFReadDirectory(in));
    TIFFClose(in);
    return pages;
}

// The offsets of the directories of a little-endian TIFF file, following
// each directory's link to the next until a link of 0; empty when a
// directory or a link lies outside the file or the links go round.
std::vector<uint32_t> DirectoryChain(const Bytes &file) {
    auto at16 = [&](size_t at) { return static_cast<uint32_t>(file[at] | file[at + 1] << 8); };
    // The shift binds tighter than the or, so the second pair of bytes becomes the high half: 08
    // 00 01 00 reads as 0x00010008.
    auto at32 = [&](size_t at) { return at16(at) | at16(at + 2) << 16; };
    // The size test comes first because the tests after it, and the read of the first link at
    // offset 4, need those 8 bytes.
    if (file.size() < 8 || file[0] != 'I' || file[1] != 'I' || at16(2) != 42) return {};
    std::vector<uint32_t> chain;
    for (uint32_t ifd = at32(4); ifd != 0;) {
        // The sum is made in 64 bits, so an offset near 4 GB cannot wrap round and pass. Links
        // that go round are not recognised as such; they simply run into the limit on the chain's
        // size.
        if (uint64_t{ifd} + 2 > file.size() || chain.size() > 1000) return {};
        // A directory is a 2-byte count, 12 bytes for each entry and then the link. One at 8 with
        // 10 entries has its link at 8 + 2 + 120 = 130, so the file must hold at least 134 bytes.
        const uint64_t link = uint64_t{ifd} + 2 + 12 * uint64_t{at16(ifd)};
        if (link + 4 > file.size()) return {};
        chain.push_back(ifd);
        ifd = at32(static_cast<size_t>(link));
    }
    return chain;
}

// The file checked by tiffinfo and copied uncompressed by tiffcp (with its
// directory chain whole, which libtiff does not insist on); the copy's
// pages.
std::vector<Page> CheckedPages(const Bytes &file) {
    // This does not stop the check: the programs below still run, and their results are reported
    // as well.
    EXPECT_FALSE(DirectoryChain(file).empty()) << "a directory or its link lies outside the file";
    TempDir dir;
    WriteBytes(dir.file("packed.tif"), file);
    const Command info = RunCommand("tiffinfo -D " + dir.file("packed.tif") + " >/dev/null");
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.output, "") << "tiffinfo complains";
    const Command copy = RunCommand("tiffcp -c none " + dir.file("packed.tif") + " " + dir.file("plain.tif"));
    EXPECT_EQ(copy.status, 0);
    EXPECT_EQ(copy.output, "") << "tiffcp complains";
    return ReadPages(dir.file("plain.tif"));
}

std::function<void(const ZelDrvHandle *)> Mode(int32_t samples, int32_t bits, int32_t width, int32_t length,
                                              int32_t group3Options = -1) {
    // The values are captured by copy, since the parameters are gone by the time the callback
    // runs.
    return [=](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, samples), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, bits), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, width), 0);
        if (length) {
            ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, length), 0);
        }
        // 0 is a real value of the options (plain one-dimensional coding), so "not set" has to be
        // a negative number. 0x124 is 292, the TIFF tag Group3Options.
        if (group3Options >= 0) {
            ASSERT_EQ(ZelTagSetLong(scanner, 0x124, 0, group3Options), 0);
        }
    };
}

TEST(TiffPacker, EveryCodingBecomesAFileLibtiffReadsToTheScannersPixels) {
    struct Case {
        const char *pipe;
        int32_t samples, bits, width, length, group3Options;
        uint16_t compression;
    } cases[] = {
        {"ZFRUNS|ZFG4ENC|ZFTIFF", 1, 1, 2549, 0, -1, COMPRESSION_CCITTFAX4},
        {"ZFRUNS|ZFG3ENC|ZFTIFF", 1, 1, 1001, 700, 0, COMPRESSION_CCITTFAX3},
        {"ZFRUNS|ZFG3ENC|ZFTIFF", 1, 1, 1001, 700, 5, COMPRESSION_CCITTFAX3},
        {"ZFRUNS|ZFMHENC|ZFTIFF", 1, 1, 1001, 700, -1, COMPRESSION_CCITTRLE},
        {"ZFLZWENC|ZFTIFF", 3, 8, 777, 500, -1, COMPRESSION_LZW},
        {"ZFPBENC|ZFTIFF", 1, 8, 1001, 300, -1, COMPRESSION_PACKBITS},
        {"ZFTIFF", 1, 1, 2549, 0, -1, COMPRESSION_NONE},
        {"ZFTIFF", 3, 8, 555, 333, -1, COMPRESSION_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pipe) + ", options " + std::to_string(c.group3Options));
        // The reference scan leaves the Group 3 options out, as they concern the coding and not
        // the pixels.
        const Received plain = RunTestscan("", Mode(c.samples, c.bits, c.width, c.length), 3000);
        ASSERT_EQ(plain.status, 0);
        const Received packed = RunTestscan(c.pipe, Mode(c.samples, c.bits, c.width, c.length, c.group3Options), 3000);
        ASSERT_EQ(packed.status, 0);
        EXPECT_EQ(packed.tag(259), c.compression);
        // The coding sits in the low half, so an LZW page gives 0x30005 and an uncoded one
        // 0x30001.
        EXPECT_EQ(packed.tag(1687), 0x30000 | c.compression) << "the sink learns that the data are a TIFF file";
        EXPECT_EQ(packed.stackBytes, (Bytes{0, 0, 0, 0})) << "the last directory's link ends the stack";
        const std::vector<Page> pages = CheckedPages(packed.bytes);
        ASSERT_EQ(pages.size(), 1u);
        const Page &page = pages[0];
        EXPECT_EQ(page.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(page.length, static_cast<uint32_t>(plain.tag(257)));
        EXPECT_EQ(page.samples, c.samples);
        EXPECT_EQ(page.bits, c.bits);
        EXPECT_EQ(page.photometric, c.samples == 3 ? PHOTOMETRIC_RGB
                                    : c.bits == 1  ? PHOTOMETRIC_MINISWHITE
                                                   : PHOTOMETRIC_MINISBLACK);
        EXPECT_FLOAT_EQ(page.xResolution, 300.0f);
        EXPECT_TRUE(page.rows == plain.bytes);
        // The compression as the file gives it.
        TempDir dir;
        // The page checked above came from tiffcp's uncompressed copy, which no longer tells how
        // the strip was coded. The packed file is therefore opened directly.
        WriteBytes(dir.file("p.tif"), packed.bytes);
        TIFF *in = TIFFOpen(dir.file("p.tif").c_str(), "r");
        ASSERT_NE(in, nullptr);
        uint16_t compression = 0;
        TIFFGetField(in, TIFFTAG_COMPRESSION, &compression);
        EXPECT_EQ(compression, c.compression);
        if (c.group3Options >= 0) {
            // Starts at a value no case uses, so a missing tag shows as 99 and cannot be taken for
            // the case whose options are 0.
            uint32_t options = 99;
            TIFFGetField(in, TIFFTAG_GROUP3OPTIONS, &options);
            EXPECT_EQ(options, static_cast<uint32_t>(c.group3Options));
        }
        TIFFClose(in);
    }
}

TEST(TiffPacker, APaletteImageKeepsItsColourMap) {
    Picture p;
    // Five pixels of 4 bits are 20 bits, so a row takes 3 bytes and the low half of the third is
    // padding.
    p.tags = {{256, 5}, {257, 2}, {258, 4}, {277, 1}, {262, 3}};
    // The map holds 16 reds, then 16 greens, then 16 blues. Entry i is i * 1000, so green 0 is
    // entry 16 with 16000 and blue 15 is entry 47 with 47000, which still fits 16 bits.
    for (int i = 0; i < 48; ++i) p.colorMap.push_back(static_cast<uint16_t>(i * 1000));
    p.bytes = {0x01, 0x23, 0x40, 0xFE, 0xDC, 0xB0};
    const Received packed = RunFilters("ZFTIFF", p, {2});
    ASSERT_EQ(packed.status, 0);
    TempDir dir;
    WriteBytes(dir.file("pal.tif"), packed.bytes);
    EXPECT_EQ(RunCommand("tiffinfo " + dir.file("pal.tif") + " >/dev/null").output, "");
    TIFF *in = TIFFOpen(dir.file("pal.tif").c_str(), "r");
    ASSERT_NE(in, nullptr);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    ASSERT_TRUE(TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue));
    EXPECT_EQ(red[1], 1000);
    EXPECT_EQ(green[0], 16000);
    EXPECT_EQ(blue[15], 47000);
    Bytes row(3);
    // Row 1 can be read without row 0 because the strip is not compressed.
    ASSERT_GE(TIFFReadScanline(in, row.data(), 1, 0), 0);
    EXPECT_EQ(row, (Bytes{0xFE, 0xDC, 0xB0}));
    TIFFClose(in);
}

// ---- A stack of pages --------------------------------------------------------

TEST(TiffPacker, AStackIsOneFileWithAPageForEachPage) {
    const Stack plain = ScanFeeder("", 3, Mode(1, 1, 2550, 0));
    ASSERT_EQ(plain.zones.size(), 3u);
    EXPECT_NE(plain.zones[0], plain.zones[1]) << "the sheets carry their numbers";
    TempDir dir;
    for (const char *pipe : {"ZFRUNS|ZFG4ENC|ZFTIFF", "ZFTIFF"}) {
        SCOPED_TRACE(pipe);
        const Stack stack = ScanFeeder(pipe, 3, Mode(1, 1, 2550, 0));
        ASSERT_EQ(stack.status, 0);
        ASSERT_EQ(stack.zones.size(), 3u);
        // The last directory's link, "no next directory", comes with the
        // end of the stack.
        EXPECT_EQ(stack.end, (Bytes{0, 0, 0, 0}));
        const Bytes file = stack.File();
        EXPECT_EQ(DirectoryChain(file).size(), 3u);
        const std::vector<Page> pages = CheckedPages(file);
        ASSERT_EQ(pages.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(pages[i].rows == plain.zones[i]) << "page " << i;
        // PIL, which does not pass by a directory cut short, reads every
        // page.
        const image::PilImage pil = image::PilReads(dir, file);
        // A row of 2550 pixels takes 319 bytes, so the size of a page divided by 319 is its number
        // of rows.
        EXPECT_EQ(pil.description, "TIFF 1 2550x" + std::to_string(plain.zones[0].size() / 319) + " 3");
        EXPECT_EQ(pil.frames.size(), 3u);
    }
}

TEST(TiffPacker, RefusesWhatATiffStripCannotHold) {
    // One row of 8 pixels with 3 samples of 8 bits is 24 bytes. 23 bytes are thus a row cut short,
    // and 48 are a row too many.
    const Tags base = {{256, 8}, {257, 1}, {258, 8}, {277, 3}};
    struct Case {
        const char *name;
        Tags tags;
        Bytes data;
        int32_t error;
    } cases[] = {
        {"line-planar colour", {{284, 5000}}, Bytes(24, 0), ZEL_FILTER_ERR_FORMAT},
        {"reversed colour", {{262, 120}}, Bytes(24, 0), ZEL_FILTER_ERR_FORMAT},
        {"a row short", {}, Bytes(23, 0), ZEL_FILTER_ERR_SHORT},
        {"a row more", {}, Bytes(48, 0), ZEL_FILTER_ERR_LONG},
        {"coded data without a length", {{257, 0}, {259, 5}, {1688, 1}}, Bytes(10, 0), ZEL_FILTER_ERR_MISMATCH},
        {"nothing", {{259, 4}, {258, 1}, {277, 1}, {1688, 1}}, {}, ZEL_FILTER_ERR_SHORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture p;
        p.tags = base;
        for (const auto &[tag, value] : c.tags) p.tags[tag] = value;
        // A case cannot remove a tag by listing it, so a length of 0 stands for "no length tag".
        // The base has the tag, so the lookup does not add one.
        if (p.tags[257] == 0) p.tags.erase(257);
        p.bytes = c.data;
        EXPECT_EQ(ZelErrorNumber(RunFilters("ZFTIFF", p).status), c.error);
    }
}

}  // namespace
}  // namespace zel::test
