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
#include "filter_pipe.h"
#include "support/test_env.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

using namespace fax;

void WriteBytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What a command printed (standard output and error) and its status.
struct Command {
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
    do {
        Page p;
        TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(in, TIFFTAG_IMAGELENGTH, &p.length);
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

// The file checked by tiffinfo and copied uncompressed by tiffcp; the
// copy's pages.
std::vector<Page> CheckedPages(const Bytes &file) {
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
    return [=](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, samples), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, bits), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, width), 0);
        if (length) {
            ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, length), 0);
        }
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
        const Received plain = RunTestscan("", Mode(c.samples, c.bits, c.width, c.length), 3000);
        ASSERT_EQ(plain.status, 0);
        const Received packed = RunTestscan(c.pipe, Mode(c.samples, c.bits, c.width, c.length, c.group3Options), 3000);
        ASSERT_EQ(packed.status, 0);
        EXPECT_EQ(packed.tag(259), c.compression);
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
        WriteBytes(dir.file("p.tif"), packed.bytes);
        TIFF *in = TIFFOpen(dir.file("p.tif").c_str(), "r");
        ASSERT_NE(in, nullptr);
        uint16_t compression = 0;
        TIFFGetField(in, TIFFTAG_COMPRESSION, &compression);
        EXPECT_EQ(compression, c.compression);
        if (c.group3Options >= 0) {
            uint32_t options = 99;
            TIFFGetField(in, TIFFTAG_GROUP3OPTIONS, &options);
            EXPECT_EQ(options, static_cast<uint32_t>(c.group3Options));
        }
        TIFFClose(in);
    }
}

TEST(TiffPacker, APaletteImageKeepsItsColourMap) {
    Picture p;
    p.tags = {{256, 5}, {257, 2}, {258, 4}, {277, 1}, {262, 3}};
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
    ASSERT_GE(TIFFReadScanline(in, row.data(), 1, 0), 0);
    EXPECT_EQ(row, (Bytes{0xFE, 0xDC, 0xB0}));
    TIFFClose(in);
}

// ---- A stack of pages --------------------------------------------------------

// A sink that keeps the bytes of each zone.
struct Zones {
    std::vector<Bytes> zones;
};
struct ZoneSinkArea {
    Zones *zones;
};
int32_t ZEL_CALL ZoneSink(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    auto zones = [record] { return static_cast<ZoneSinkArea *>(ZelDrvDPrivate(ZelDrvDDriver(record)))->zones; };
    switch (ZM_MESSAGE(message)) {
    case ZM_DRIVER_EXTRA: return sizeof(ZoneSinkArea);
    case ZM_DATA_STARTED:
        if (record->wType == ZEL_RECORD_ZONE) zones()->zones.emplace_back();
        return 0;
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE && !zones()->zones.empty()) {
            const auto *bytes = reinterpret_cast<const uint8_t *>(p2);
            Bytes &zone = zones()->zones.back();
            zone.insert(zone.end(), bytes, bytes + ZEL_LOWORD(p1));
            return 0;
        }
        break;
    default: break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// The feeder's stack of sheets through pipe, one zone a page.
std::vector<Bytes> ScanFeeder(const std::string &pipe, int32_t sheets) {
    TempDir configuration;
    ZelDrvSetIniDir(configuration.str().c_str());
    EXPECT_EQ(ZelEnvPut(nullptr, "TESTSCAN", "Model", "Test Feeder"), 0);
    FilterPipe scanner(pipe.empty() ? std::string("TESTSCAN") : "TESTSCAN|" + pipe);
    ZelDrvSetIniDir(nullptr);
    EXPECT_EQ(scanner.status(), 0);
    Zones zones;
    ZelDrvHandle sink{};
    EXPECT_EQ(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(ZoneSink), &sink, ZEL_LOAD_PROCEDURE), 0);
    static_cast<ZoneSinkArea *>(ZelDrvDPrivate(sink.Self))->zones = &zones;
    Mode(1, 1, 2550, 0)(scanner.head());
    EXPECT_EQ(ZelTagSetLong(scanner.head(), 0x705, 0, sheets), 0);
    EXPECT_EQ(ZelDrvAppend(scanner.head(), &sink), 0);
    ZelDrvHandle stack{}, page{}, zone{};
    std::vector<uint8_t> buffer(8000);
    EXPECT_EQ(ZelDrvStartStack(scanner.head(), &stack), 0);
    for (;;) {
        int32_t r = ZelDrvStartPage(&stack, &page);
        if (r != 0) break;
        r = ZelDrvStartZone(&page, &zone);
        if (r == 0) r = ZelDrvForward(&zone, nullptr);
        if (r == 0) r = ZelDrvStartData(&zone);
        while (r == 0) r = ZelDrvPutData(&zone, buffer.data(), 8000, 0);
        EXPECT_EQ(ZelErrorNumber(r), ZERR_END_OF_ZONE);
        EXPECT_EQ(ZelDrvEndZone(&zone), 0);
        EXPECT_EQ(ZelDrvEndPage(&page), 0);
    }
    EXPECT_EQ(ZelDrvEndStack(&stack), 0);
    EXPECT_EQ(ZelDrvChopTail(scanner.head()), 0);
    ZelDrvUnload(&sink);
    return zones.zones;
}

TEST(TiffPacker, AStackIsOneFileWithAPageForEachPage) {
    const std::vector<Bytes> plain = ScanFeeder("", 3);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_NE(plain[0], plain[1]) << "the sheets carry their numbers";
    for (const char *pipe : {"ZFRUNS|ZFG4ENC|ZFTIFF", "ZFTIFF"}) {
        SCOPED_TRACE(pipe);
        const std::vector<Bytes> zones = ScanFeeder(pipe, 3);
        ASSERT_EQ(zones.size(), 3u);
        Bytes file;
        for (const Bytes &z : zones) file.insert(file.end(), z.begin(), z.end());
        const std::vector<Page> pages = CheckedPages(file);
        ASSERT_EQ(pages.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(pages[i].rows == plain[i]) << "page " << i;
        // The first zone alone is a whole file of one page.
        EXPECT_EQ(CheckedPages(zones[0]).size(), 1u);
    }
}

TEST(TiffPacker, RefusesWhatATiffStripCannotHold) {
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
        if (p.tags[257] == 0) p.tags.erase(257);
        p.bytes = c.data;
        EXPECT_EQ(ZelErrorNumber(RunFilters("ZFTIFF", p).status), c.error);
    }
}

}  // namespace
}  // namespace zel::test
