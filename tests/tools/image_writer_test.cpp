// zelscan's image writers: what they write is read back with libtiff,
// libpng or a PNM parser and compared with what they were fed, and a
// failed write leaves no file behind.

#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "image_writer.h"
#include "support/test_env.h"

namespace {

using zelscan::ImageFormat;
using zelscan::ImageWriter;
using zelscan::OutputOptions;
using zelscan::PageGeometry;
using zelscan::Status;
using zelscan::TiffCompression;
namespace fs = std::filesystem;

// The tests make a page shape with Geometry and repeatable pixels with PageBytes, push them
// through an ImageWriter, and turn the result back into plain rows with ReadTiff, ReadPng or
// ParsePnm to compare them with what was fed. A writer takes BeginPage, any number of Write calls
// and EndPage for each page, then one Finish for the whole output. The shapes in kShapes drive the
// round trips of all three formats. The later tests look at what surrounds the pixels: names,
// temporary files, refused pages, links, devices, pipes and standard output.
PageGeometry Geometry(uint32_t width, uint32_t length, uint16_t samples, uint16_t bits,
                      double xres = 300, double yres = 300) {
    PageGeometry g;
    g.width = width;
    g.length = length;
    g.samplesPerPixel = samples;
    g.bitsPerSample = bits;
    g.xResolution = xres;
    g.yResolution = yres;
    return g;
}

// Page bytes that compress a little but not to nothing: bars, a gradient
// and a pseudo-random part, with the padding bits of each row left 0 as a
// scanner sends them.
std::vector<uint8_t> PageBytes(const PageGeometry &g, uint32_t seed) {
    const size_t rowBytes = g.RowBytes();
    std::vector<uint8_t> bytes(rowBytes * g.length);
    // The generator depends on the seed alone, so a page is the same on each run, while pages with
    // different seeds get different noise.
    uint32_t state = seed * 2654435761u + 1;
    // Counted in 64 bits so that a wide page cannot overflow the product.
    const uint64_t bitsPerRow = uint64_t{g.width} * g.samplesPerPixel * g.bitsPerSample;
    for (uint32_t y = 0; y < g.length; ++y) {
        uint8_t *row = bytes.data() + size_t{y} * rowBytes;
        for (size_t i = 0; i < rowBytes; ++i) {
            uint8_t value;
            // Rows go in groups of 16: four of gradient, four of bars, eight of noise. In row 2,
            // byte 3 of the gradient is 3 * 7 + 2 = 23; larger sums wrap at 256.
            if (y % 16 < 4) {
                value = static_cast<uint8_t>(i * 7 + y);
            } else if (y % 16 < 8) {
                // Bars are 8 bytes wide: bytes 0 to 7 are 0x00, bytes 8 to 15 are 0xFF, and so on.
                value = (i / 8) % 2 ? 0xFF : 0x00;
            } else {
                state = state * 1103515245u + 12345u;
                // The top byte is taken because the low bits of such a generator repeat after
                // short periods.
                value = static_cast<uint8_t>(state >> 24);
            }
            row[i] = value;
        }
        // A bilevel row of 1701 pixels takes 213 bytes, 1704 bits, so 3 bits are spare and the
        // last byte is masked with 0xF8. Without this the byte comparisons would depend on padding
        // that carries no pixels.
        unsigned spare = static_cast<unsigned>(rowBytes * 8 - bitsPerRow);
        if (spare) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF << spare);
    }
    return bytes;
}

// Feeds the bytes in chunks of the sizes given, over and over, so that
// chunks end inside rows and span several rows.
Status Feed(ImageWriter &writer, const std::vector<uint8_t> &bytes,
            const std::vector<size_t> &chunks) {
    // k runs through the sizes and starts over at the end, so chunks must not be empty and must
    // hold a size above 0, or the loop would not advance. The last chunk is cut to what is left.
    size_t at = 0, k = 0;
    while (at < bytes.size()) {
        size_t take = std::min(chunks[k++ % chunks.size()], bytes.size() - at);
        Status status = writer.Write(std::span<const uint8_t>(bytes.data() + at, take));
        // The first refused chunk ends the feeding, and its status goes to the caller.
        if (!status) return status;
        at += take;
    }
    return {};
}

// A failed Create is recorded as a test failure, but the test goes on with whatever pointer came
// back. ASSERT cannot be used here because the function returns a value, so callers that need it
// check the pointer themselves.
std::unique_ptr<ImageWriter> Open(const std::string &name, ImageFormat format,
                                  TiffCompression compression = TiffCompression::None) {
    OutputOptions options;
    options.name = name;
    options.format = format;
    options.compression = compression;
    std::unique_ptr<ImageWriter> writer;
    Status status = ImageWriter::Create(options, &writer);
    EXPECT_TRUE(status.ok()) << status.message();
    return writer;
}

// Finish is left to the caller, which lets a test look at the directory or the page count before
// it. A failing ASSERT leaves only this function, not the test that called it.
void WritePages(ImageWriter &writer, const std::vector<PageGeometry> &pages,
                std::vector<std::vector<uint8_t>> *fed,
                const std::vector<size_t> &chunks = {1, 7, 4093, 64 * 1024}) {
    for (size_t p = 0; p < pages.size(); ++p) {
        // The seed is the page number counted from 1, so two pages of the same shape still hold
        // different pixels and a swapped page would show. The bytes are kept for the later
        // comparison.
        fed->push_back(PageBytes(pages[p], static_cast<uint32_t>(p + 1)));
        Status status = writer.BeginPage(pages[p]);
        ASSERT_TRUE(status.ok()) << status.message();
        status = Feed(writer, fed->back(), chunks);
        ASSERT_TRUE(status.ok()) << status.message();
        status = writer.EndPage();
        ASSERT_TRUE(status.ok()) << status.message();
    }
}

std::vector<std::string> Entries(const fs::path &directory) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare with a list.
    // Names that begin with a dot are included, which is how a leftover temporary file shows up.
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Readers -----------------------------------------------------------

struct ReadPage {
    // Fields start at 0, so a tag that the file lacks and that is read without a default stays 0.
    uint32_t width = 0, length = 0;
    uint16_t samples = 0, bits = 0, photometric = 0, compression = 0;
    float xres = 0, yres = 0;
    uint16_t unit = 0;
    // Decoded rows one after another with no gap; empty when a row could not be read.
    std::vector<uint8_t> bytes;
};

// The handler belongs to the whole process, so it stays off for the tests that follow. Errors are
// still reported, only warnings are dropped.
void SilenceTiff() {
    TIFFSetWarningHandler(nullptr);
}

// A file that does not open gives an empty list, so the callers' check of the page count fails
// instead of a crash.
std::vector<ReadPage> ReadTiff(const std::string &path) {
    SilenceTiff();
    std::vector<ReadPage> pages;
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return pages;
    // TIFFOpen has already read the first directory, so the loop takes a page first and then moves
    // on; TIFFReadDirectory returns 0 after the last one.
    do {
        ReadPage page;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.length);
        // The defaulted getter fills in the standard's value when a writer left the tag out, which
        // is legal for samples, bits and compression.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &page.bits);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xres);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yres);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &page.unit);
        tmsize_t line = TIFFScanlineSize(tiff);
        page.bytes.resize(static_cast<size_t>(line) * page.length);
        for (uint32_t y = 0; y < page.length; ++y)
            if (TIFFReadScanline(tiff, page.bytes.data() + size_t(line) * y, y) < 0) {
                // One bad row empties the page, so the comparison fails as a whole rather than on
                // a half-filled buffer.
                page.bytes.clear();
                break;
            }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

struct PngImage {
    // Stays false until the rows and the end of the file have been read without an error.
    bool ok = false;
    png_uint_32 width = 0, length = 0;
    int bits = 0, colourType = 0;
    png_uint_32 xppm = 0, yppm = 0;
    // -1 is none of libpng's unit values, so it tells a missing pHYs chunk from one with an
    // unknown unit.
    int unit = -1;
    std::vector<uint8_t> bytes;
};

PngImage ReadPng(const std::string &path) {
    PngImage image;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return image;
    // With no handlers given, libpng prints its errors and jumps to the point set by setjmp below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Any libpng error in the calls below lands here with a nonzero value. png, info and file are
    // set before this point and not changed after it, so they are still valid for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        image.ok = false;
        return image;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image.width = png_get_image_width(png, info);
    image.length = png_get_image_height(png, info);
    image.bits = png_get_bit_depth(png, info);
    image.colourType = png_get_color_type(png, info);
    png_get_pHYs(png, info, &image.xppm, &image.yppm, &image.unit);
    // No transformations are asked for, so rows come at the file's own depth, with several samples
    // packed in a byte below 8 bits.
    size_t rowBytes = png_get_rowbytes(png, info);
    image.bytes.resize(rowBytes * image.length);
    for (png_uint_32 y = 0; y < image.length; ++y)
        png_read_row(png, image.bytes.data() + rowBytes * y, nullptr);
    // Reading on to the end chunk catches a file that is damaged or cut off after its last row.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    image.ok = true;
    return image;
}

struct PnmImage {
    std::string magic;
    // For P4, whose header has no maximum, the parser sets maxval to 1.
    uint32_t width = 0, length = 0, maxval = 0;
    std::vector<uint8_t> bytes;
};

// Reads the images of a PNM stream one after another.
std::vector<PnmImage> ParsePnm(const std::string &data) {
    std::vector<PnmImage> images;
    size_t at = 0;
    // Skips white space, then reads decimal digits and moves the shared position past them. With
    // no digit there it returns false and leaves the output alone. Header comments starting with #
    // are not understood.
    auto number = [&](uint32_t *out) {
        while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
        size_t start = at;
        while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) ++at;
        if (start == at) return false;
        *out = static_cast<uint32_t>(std::stoul(data.substr(start, at - start)));
        return true;
    };
    // Any malformed or cut-off image stops the loop, and the complete images before it are
    // returned, so callers check the count first.
    while (at + 2 <= data.size()) {
        PnmImage image;
        image.magic = data.substr(at, 2);
        at += 2;
        if (!number(&image.width) || !number(&image.length)) break;
        size_t rowBytes;
        if (image.magic == "P4") {
            image.maxval = 1;
            // P4 packs 8 pixels in a byte and pads each row to a whole byte: 17 pixels take 3
            // bytes.
            rowBytes = (image.width + 7) / 8;
        } else {
            if (!number(&image.maxval)) break;
            // One byte per sample, which covers a maximum of up to 255.
            rowBytes = image.width * (image.magic == "P6" ? 3 : 1);
        }
        ++at;  // the single white space before the raster
        size_t size = rowBytes * image.length;
        // A raster shorter than its header promises is dropped, not returned in part.
        if (at + size > data.size()) break;
        image.bytes.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + size));
        at += size;
        images.push_back(std::move(image));
    }
    return images;
}

// ---- Round trips ---------------------------------------------------------

struct Shape {
    const char *name;
    uint16_t samples, bits;
    uint32_t width;
};

// The three packed shapes end inside a byte, with 3, 6 and 4 spare bits in each row's last byte,
// so errors in row padding show. The 8-bit shapes have no spare bits.
const Shape kShapes[] = {
    {"bilevel", 1, 1, 1701}, {"gray2", 1, 2, 333}, {"gray4", 1, 4, 517},
    {"gray8", 1, 8, 640},    {"rgb", 3, 8, 401},
};

// The parameter pairs a page shape with a compression; TiffCases picks the pairs.
class TiffRoundTrip : public ::testing::TestWithParam<std::tuple<Shape, TiffCompression>> {};

TEST_P(TiffRoundTrip, ReadsBackWhatItWasFed) {
    auto [shape, compression] = GetParam();
    zel::test::TempDir dir;
    std::string path = dir.file("page.tiff");
    auto writer = Open(path, ImageFormat::Tiff, compression);
    ASSERT_TRUE(writer);
    std::vector<std::vector<uint8_t>> fed;
    // The two resolutions differ so that swapped fields would be noticed. 203 rows make twelve
    // full groups of PageBytes' pattern and part of another.
    WritePages(*writer, {Geometry(shape.width, 203, shape.samples, shape.bits, 300, 150)}, &fed);
    ASSERT_TRUE(writer->Finish().ok());

    auto pages = ReadTiff(path);
    ASSERT_EQ(pages.size(), 1u);
    const ReadPage &page = pages[0];
    EXPECT_EQ(page.width, shape.width);
    EXPECT_EQ(page.length, 203u);
    EXPECT_EQ(page.samples, shape.samples);
    EXPECT_EQ(page.bits, shape.bits);
    // Bilevel pages are tagged min-is-white and gray ones min-is-black, so the samples can be
    // stored as fed, without inversion.
    EXPECT_EQ(page.photometric, shape.samples == 3   ? PHOTOMETRIC_RGB
                                : shape.bits == 1    ? PHOTOMETRIC_MINISWHITE
                                                     : PHOTOMETRIC_MINISBLACK);
    // Indexed by the number of the TiffCompression value, so the entries must stay in the order of
    // that enumeration. TiffCases makes no JPEG case, so the last entry is not reached from here.
    const uint16_t expected[] = {COMPRESSION_NONE,      COMPRESSION_LZW,      COMPRESSION_ADOBE_DEFLATE,
                                 COMPRESSION_PACKBITS,  COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4,
                                 COMPRESSION_CCITTRLE,  COMPRESSION_JPEG};
    EXPECT_EQ(page.compression, expected[static_cast<int>(compression)]);
    EXPECT_FLOAT_EQ(page.xres, 300.0f);
    EXPECT_FLOAT_EQ(page.yres, 150.0f);
    EXPECT_EQ(page.unit, RESUNIT_INCH);
    EXPECT_TRUE(page.bytes == fed[0]) << "pixels differ";
    // The exact listing shows that the finished file is there and that no temporary file stayed
    // beside it.
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"page.tiff"});
}

// Every shape with every lossless compression that takes it (the fax
// codecs: bilevel only).
std::vector<std::tuple<Shape, TiffCompression>> TiffCases() {
    // Four compressions take all five shapes and the three fax codecs take the bilevel one, 23
    // cases in all. JPEG is left out because a lossy codec would not give back the same bytes.
    std::vector<std::tuple<Shape, TiffCompression>> cases;
    for (const Shape &shape : kShapes)
        for (TiffCompression compression :
             {TiffCompression::None, TiffCompression::Lzw, TiffCompression::Deflate, TiffCompression::PackBits,
              TiffCompression::Group3, TiffCompression::Group4, TiffCompression::ModifiedHuffman})
            if (!zelscan::IsBilevelCompression(compression) || shape.bits == 1) cases.emplace_back(shape, compression);
    return cases;
}

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores, so
// the names of shapes and compressions have to keep to that.
INSTANTIATE_TEST_SUITE_P(
    ShapesAndCompressions, TiffRoundTrip, ::testing::ValuesIn(TiffCases()),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::string(zelscan::TiffCompressionName(std::get<1>(info.param)));
    });

TEST(TiffWriter, AStackIsOneFileWithOnePagePerDirectory) {
    zel::test::TempDir dir;
    std::string path = dir.file("stack.tif");
    auto writer = Open(path, ImageFormat::Tiff, TiffCompression::Lzw);
    // Size, depth and resolution change from page to page, so a value carried over from the page
    // before would show.
    std::vector<PageGeometry> shapes = {Geometry(850, 1100, 1, 8, 100, 100),
                                        Geometry(1700, 2200, 1, 1, 200, 200),
                                        Geometry(425, 700, 3, 8, 50, 50)};
    std::vector<std::vector<uint8_t>> fed;
    WritePages(*writer, shapes, &fed);
    // Pages are counted as they end, before Finish.
    EXPECT_EQ(writer->pages(), 3u);
    ASSERT_TRUE(writer->Finish().ok());
    auto pages = ReadTiff(path);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(pages[p].width, shapes[p].width) << p;
        EXPECT_EQ(pages[p].length, shapes[p].length) << p;
        EXPECT_EQ(pages[p].bits, shapes[p].bitsPerSample) << p;
        EXPECT_FLOAT_EQ(pages[p].xres, static_cast<float>(shapes[p].xResolution)) << p;
        EXPECT_TRUE(pages[p].bytes == fed[p]) << "pixels of page " << p;
    }
}

// CheckPage and BeginPage must agree: both refuse a page that the codec cannot take, and CheckPage
// still accepts a bilevel page after the refused BeginPage.
TEST(TiffWriter, Group4IsForBlackAndWhiteOnly) {
    zel::test::TempDir dir;
    auto writer = Open(dir.file("g4.tiff"), ImageFormat::Tiff, TiffCompression::Group4);
    Status status = writer->CheckPage(Geometry(100, 100, 1, 8));
    EXPECT_EQ(status.message(), "CCITT G4 compression is for black and white pages only");
    EXPECT_FALSE(writer->BeginPage(Geometry(100, 100, 3, 8)).ok());
    EXPECT_TRUE(writer->CheckPage(Geometry(100, 100, 1, 1)).ok());
    // The writer is destroyed without Finish before the directory is listed, since dropping it is
    // what must leave nothing behind.
    writer.reset();
    EXPECT_TRUE(Entries(dir.path()).empty());
}

// The CCITT stream libtiff makes of a bilevel page: its one strip.
std::vector<uint8_t> CcittStream(const PageGeometry &g, const std::vector<uint8_t> &rows, uint16_t compression,
                                 const std::string &path) {
    // Writes a small reference file with libtiff, then opens it again for reading to fetch the
    // coded bytes undecoded. An empty result means that a file did not open.
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, g.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, g.length);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // One strip as long as the page keeps the coded stream in one piece; with several strips,
    // strip 0 would hold only the first rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, g.length);
    // The cast is there for libtiff's signature, which takes a pointer to non-const data.
    TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t *>(rows.data()), static_cast<tmsize_t>(rows.size()));
    TIFFClose(tiff);
    tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return {};
    std::vector<uint8_t> stream(static_cast<size_t>(TIFFRawStripSize(tiff, 0)));
    TIFFReadRawStrip(tiff, 0, stream.data(), static_cast<tmsize_t>(stream.size()));
    TIFFClose(tiff);
    return stream;
}

// A page that comes coded is stored as it comes, in any pieces, as the
// page's one strip, and reads back as the rows it codes, with the
// compression and photometric interpretation the pipe gave (what the pipe
// delivers is what is written, whatever -c asked of libtiff); formats that
// hold rows only refuse it before anything is written.
TEST(TiffWriter, CodedPagesOfTheAskedCompressionAreStoredAsTheyCome) {
    zel::test::TempDir dir;
    for (auto [method, tag] : {std::pair{TiffCompression::Group4, uint16_t{COMPRESSION_CCITTFAX4}},
                               std::pair{TiffCompression::Group3, uint16_t{COMPRESSION_CCITTFAX3}}}) {
        SCOPED_TRACE(tag);
        PageGeometry g = Geometry(1701, 203, 1, 1);
        const std::vector<uint8_t> rows = PageBytes(g, 5);
        const std::vector<uint8_t> stream = CcittStream(g, rows, tag, dir.file("reference.tiff"));
        ASSERT_FALSE(stream.empty());
        // Setting the compression is what marks the page as already coded. The reference stream
        // was made before this, from the plain rows.
        g.compression = tag;
        // The opposite of what a plain bilevel page gets in TiffRoundTrip, so finding it in the
        // file proves that the given value was used and not the writer's own choice.
        g.photometricGiven = PHOTOMETRIC_MINISBLACK;
        const std::string path = dir.file("coded.tiff");
        auto writer = Open(path, ImageFormat::Tiff, method);
        ASSERT_TRUE(writer->BeginPage(g).ok());
        // The chunks now cut a coded stream, whose length has no fixed relation to the number of
        // rows.
        ASSERT_TRUE(Feed(*writer, stream, {1, 100, 4093}).ok());
        ASSERT_TRUE(writer->EndPage().ok());
        ASSERT_TRUE(writer->Finish().ok());
        auto pages = ReadTiff(path);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].compression, tag);
        EXPECT_EQ(pages[0].photometric, PHOTOMETRIC_MINISBLACK);
        // libtiff decodes the stored strip here, so equal rows show that the stream arrived
        // complete and in order.
        EXPECT_TRUE(pages[0].bytes == rows) << "the rows the stream codes";
    }
    PageGeometry g4 = Geometry(100, 100, 1, 1);
    g4.compression = COMPRESSION_CCITTFAX4;
    auto g3 = Open(dir.file("g3.tiff"), ImageFormat::Tiff, TiffCompression::Group3);
    // The writer was opened for Group 3 yet accepts a Group 4 page, because coded data keeps its
    // own compression.
    EXPECT_TRUE(g3->CheckPage(g4).ok());
    PageGeometry jpeg = g4;
    // The same page with a compression that the writer does not take for coded data; the message
    // repeats the number it was given.
    jpeg.compression = 6;
    EXPECT_EQ(g3->CheckPage(jpeg).message(), "a TIFF file cannot hold the data the pipe delivers (compression 6)");
    auto png = Open(dir.file("g4.png"), ImageFormat::Png);
    EXPECT_FALSE(png->BeginPage(g4).ok());
    auto pnm = Open(dir.file("g4.pbm"), ImageFormat::Pnm);
    EXPECT_FALSE(pnm->BeginPage(g4).ok());
}

TEST(TiffWriter, PageWithoutResolutionHasNoResolutionFields) {
    zel::test::TempDir dir;
    std::string path = dir.file("nores.tiff");
    auto writer = Open(path, ImageFormat::Tiff);
    std::vector<std::vector<uint8_t>> fed;
    // A resolution of 0 stands for one that is not known.
    WritePages(*writer, {Geometry(64, 64, 1, 8, 0, 0)}, &fed);
    ASSERT_TRUE(writer->Finish().ok());
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    float xres = 0;
    // The plain getter returns 0 for a missing tag; the defaulted one is not used, as the test is
    // about the tag's absence.
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres), 0);
    TIFFClose(tiff);
}

class PngRoundTrip : public ::testing::TestWithParam<Shape> {};

TEST_P(PngRoundTrip, ReadsBackWhatItWasFed) {
    const Shape &shape = GetParam();
    zel::test::TempDir dir;
    std::string path = dir.file("page.png");
    auto writer = Open(path, ImageFormat::Png);
    std::vector<std::vector<uint8_t>> fed;
    // Different values across and down again, so that swapped axes would be caught.
    WritePages(*writer, {Geometry(shape.width, 150, shape.samples, shape.bits, 600, 300)}, &fed);
    ASSERT_TRUE(writer->Finish().ok());

    PngImage image = ReadPng(path);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, shape.width);
    EXPECT_EQ(image.length, 150u);
    EXPECT_EQ(image.bits, shape.bits);
    EXPECT_EQ(image.colourType, shape.samples == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY);
    // PNG stores whole pixels per metre: 600 / 0.0254 is 23622.05 and 300 / 0.0254 is 11811.02,
    // both rounded to the nearest integer.
    EXPECT_EQ(image.unit, PNG_RESOLUTION_METER);
    EXPECT_EQ(image.xppm, 23622u);  // 600 dpi
    EXPECT_EQ(image.yppm, 11811u);  // 300 dpi
    std::vector<uint8_t> expected = fed[0];
    if (shape.bits == 1) {
        // PNG's gray has 0 = black; the padding bits are whatever the
        // inversion made of them.
        const size_t rowBytes = (shape.width + 7) / 8;
        // For the 1701-pixel shape this is 213 * 8 - 1701 = 3.
        const unsigned spare = static_cast<unsigned>(rowBytes * 8 - shape.width);
        for (size_t i = 0; i < expected.size(); ++i) {
            expected[i] = static_cast<uint8_t>(~expected[i]);
            // Only the last byte of a row has padding. It is masked with 0xF8 on both sides, so
            // the comparison covers pixels alone.
            if (spare && i % rowBytes == rowBytes - 1) {
                uint8_t keep = static_cast<uint8_t>(0xFF << spare);
                expected[i] &= keep;
                image.bytes[i] &= keep;
            }
        }
    }
    EXPECT_TRUE(image.bytes == expected) << "pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Shapes, PngRoundTrip, ::testing::ValuesIn(kShapes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PngWriter, HoldsOnePageOnly) {
    zel::test::TempDir dir;
    std::string path = dir.file("one.png");
    auto writer = Open(path, ImageFormat::Png);
    EXPECT_FALSE(writer->HoldsManyPages());
    std::vector<std::vector<uint8_t>> fed;
    WritePages(*writer, {Geometry(32, 32, 1, 8)}, &fed);
    // The first page is complete at this point, so it is the call for a second one that fails.
    Status status = writer->BeginPage(Geometry(32, 32, 1, 8));
    EXPECT_EQ(status.message(), "a PNG file holds one page only; " + path + " cannot take page 2");
    // The writer stays failed and leaves nothing behind.
    EXPECT_FALSE(writer->Finish().ok());
    // The temporary file may live as long as the writer does, so the writer goes before the
    // directory is listed.
    writer.reset();
    EXPECT_TRUE(Entries(dir.path()).empty());
}

class PnmRoundTrip : public ::testing::TestWithParam<Shape> {};

TEST_P(PnmRoundTrip, ReadsBackWhatItWasFed) {
    const Shape &shape = GetParam();
    zel::test::TempDir dir;
    std::string path = dir.file("page.pnm");
    auto writer = Open(path, ImageFormat::Pnm);
    std::vector<std::vector<uint8_t>> fed;
    // Geometry's default resolution is used and not checked afterwards, as the PNM header has no
    // field for it.
    WritePages(*writer, {Geometry(shape.width, 99, shape.samples, shape.bits)}, &fed);
    ASSERT_TRUE(writer->Finish().ok());

    auto images = ParsePnm(zel::test::ReadFile(path));
    ASSERT_EQ(images.size(), 1u);
    const PnmImage &image = images[0];
    // Bilevel pages need no inversion here, unlike in PNG: a 1 bit is black in P4 just as in the
    // fed rows.
    EXPECT_EQ(image.magic, shape.samples == 3 ? "P6" : shape.bits == 1 ? "P4" : "P5");
    EXPECT_EQ(image.width, shape.width);
    EXPECT_EQ(image.length, 99u);
    // 1, 3, 15 and 255 for 1, 2, 4 and 8 bits. Samples keep their values and are not stretched to
    // 255.
    EXPECT_EQ(image.maxval, (1u << shape.bits) - 1);
    std::vector<uint8_t> expected = fed[0];
    if (shape.samples == 1 && (shape.bits == 2 || shape.bits == 4)) {
        // One byte per sample.
        const size_t rowBytes = (size_t{shape.width} * shape.bits + 7) / 8;
        // Four samples in a byte at 2 bits, two at 4 bits.
        const unsigned perByte = 8 / shape.bits;
        expected.clear();
        for (uint32_t y = 0; y < 99; ++y)
            for (uint32_t x = 0; x < shape.width; ++x) {
                uint8_t byte = fed[0][y * rowBytes + x / perByte];
                // The first sample sits in the highest bits. At 2 bits, x = 5 is in byte 1 of the
                // row as its second sample, so the shift is 8 - 2 * 2 = 4. Padding is skipped
                // because x stops at the width.
                unsigned shift = 8 - shape.bits * (1 + x % perByte);
                expected.push_back(static_cast<uint8_t>((byte >> shift) & ((1u << shape.bits) - 1)));
            }
    }
    EXPECT_TRUE(image.bytes == expected) << "pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Shapes, PnmRoundTrip, ::testing::ValuesIn(kShapes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PnmWriter, AStackIsImagesOneAfterAnother) {
    zel::test::TempDir dir;
    std::string path = dir.file("stack.pnm");
    auto writer = Open(path, ImageFormat::Pnm);
    std::vector<std::vector<uint8_t>> fed;
    // The images differ in kind and in raster size: 1200, 15 and 18 bytes. One byte too many or
    // too few in a raster would make the parser miss the next magic number.
    WritePages(*writer, {Geometry(40, 30, 1, 8), Geometry(17, 5, 1, 1), Geometry(3, 2, 3, 8)},
               &fed);
    ASSERT_TRUE(writer->Finish().ok());
    auto images = ParsePnm(zel::test::ReadFile(path));
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].magic, "P5");
    EXPECT_EQ(images[1].magic, "P4");
    EXPECT_EQ(images[2].magic, "P6");
    for (size_t p = 0; p < 3; ++p) EXPECT_TRUE(images[p].bytes == fed[p]) << p;
}

// ---- Names, failures, partial files --------------------------------------

TEST(OutputNames, FormatsAndCompressionsByName) {
    // Names match in any letter case, and several names can mean one format, as pbm and pct show.
    // An unknown name gives no value rather than a default.
    EXPECT_EQ(zelscan::ParseImageFormat("TIF"), ImageFormat::Tiff);
    EXPECT_EQ(zelscan::ParseImageFormat("pbm"), ImageFormat::Pnm);
    EXPECT_EQ(zelscan::ParseImageFormat("jpeg"), ImageFormat::Jpeg);
    EXPECT_EQ(zelscan::ParseImageFormat("JPG"), ImageFormat::Jpeg);
    EXPECT_EQ(zelscan::ParseImageFormat("pct"), ImageFormat::Pict);
    EXPECT_EQ(zelscan::ParseImageFormat("webp"), std::nullopt);
    // Only the last part of the path counts, so a dot in a directory's name is no extension, and
    // neither is the leading dot of a hidden file. With no format to be found, the result is
    // empty.
    EXPECT_EQ(zelscan::ImageFormatForName("scans/page.PNG"), ImageFormat::Png);
    EXPECT_EQ(zelscan::ImageFormatForName("dir.tiff/page"), std::nullopt);
    EXPECT_EQ(zelscan::ImageFormatForName(".tiff"), std::nullopt);
    EXPECT_EQ(zelscan::ImageFormatForName("-"), std::nullopt);
    EXPECT_EQ(zelscan::ParseTiffCompression("G4"), TiffCompression::Group4);
    EXPECT_EQ(zelscan::ParseTiffCompression("g3"), TiffCompression::Group3);
    EXPECT_EQ(zelscan::ParseTiffCompression("PackBits"), TiffCompression::PackBits);
    EXPECT_EQ(zelscan::ParseTiffCompression("jpeg"), TiffCompression::Jpeg);
    EXPECT_EQ(zelscan::ParseTiffCompression("MH"), TiffCompression::ModifiedHuffman);
    // Deflate is not reachable under this name.
    EXPECT_EQ(zelscan::ParseTiffCompression("zip"), std::nullopt);
    EXPECT_EQ(zelscan::PnmKindForName("a/b.PBM"), zelscan::PnmKind::Bitmap);
    EXPECT_EQ(zelscan::PnmKindForName("b.pnm"), zelscan::PnmKind::Any);
}

TEST(OutputFile, NothingAppearsUnderTheNameBeforeFinish) {
    zel::test::TempDir dir;
    std::string path = dir.file("page.tiff");
    auto writer = Open(path, ImageFormat::Tiff);
    std::vector<std::vector<uint8_t>> fed;
    WritePages(*writer, {Geometry(100, 100, 1, 8)}, &fed);
    // The page is complete, but the name stays free until Finish.
    EXPECT_FALSE(fs::exists(path));
    auto entries = Entries(dir.path());
    // The bytes wait in one hidden file in the same directory, named after the output with a dot
    // in front and a suffix behind.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rfind(".page.tiff.", 0), 0u) << entries[0];
    ASSERT_TRUE(writer->Finish().ok());
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"page.tiff"});
}

// Each way a page can go wrong leaves the old file as it was and no
// temporary file.
TEST(OutputFile, AFailedPageLeavesTheOldFileAndNoTemporary) {
    struct Case {
        const char *name;
        ImageFormat format;
        // A plain function pointer is enough because the lambdas below capture nothing. An ASSERT
        // that fails in one of them leaves only that lambda, and the checks after it still run.
        void (*spoil)(ImageWriter &);
    };
    const Case cases[] = {
        {"short page", ImageFormat::Tiff,
         [](ImageWriter &w) {
             ASSERT_TRUE(w.BeginPage(Geometry(10, 10, 1, 8)).ok());
             // 95 bytes are nine rows of 10 and half of a tenth; the message counts whole rows
             // only.
             std::vector<uint8_t> rows(95);
             ASSERT_TRUE(w.Write(rows).ok());
             Status status = w.EndPage();
             EXPECT_EQ(status.message(), "the scan ended after 9 of 10 rows of page 1");
         }},
        {"long page", ImageFormat::Png,
         [](ImageWriter &w) {
             ASSERT_TRUE(w.BeginPage(Geometry(10, 10, 1, 8)).ok());
             // One byte more than the 100 that the page holds is refused at once by Write, without
             // waiting for EndPage.
             std::vector<uint8_t> rows(101);
             Status status = w.Write(rows);
             EXPECT_EQ(status.message(),
                       "the scan delivered more bytes than its page of 10 x 10 pixels holds");
         }},
        {"abandoned scan", ImageFormat::Pnm,
         [](ImageWriter &w) {
             ASSERT_TRUE(w.BeginPage(Geometry(10, 10, 1, 8)).ok());
             // All 100 bytes arrive, so the missing EndPage is the only thing wrong, and Finish
             // must still fail.
             std::vector<uint8_t> rows(100);
             ASSERT_TRUE(w.Write(rows).ok());
             // The scan failed before EndPage: the program drops the writer.
         }},
        {"no page", ImageFormat::Tiff, [](ImageWriter &) {}},
        {"unsupported shape", ImageFormat::Tiff,
         [](ImageWriter &w) {
             // Two samples are neither gray nor colour, so the page is refused before any byte is
             // sent.
             Status status = w.BeginPage(Geometry(10, 10, 2, 8));
             EXPECT_EQ(status.message().rfind("cannot write pages of 2 samples of 8 bits to ", 0), 0u) << status.message();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zel::test::TempDir dir;
        std::string path = dir.file("scan.out");
        // The old file is what each failure could damage: it must be neither replaced nor emptied.
        zel::test::WriteFile(path, "old contents");
        auto writer = Open(path, c.format);
        c.spoil(*writer);
        // Finish has to fail after an error that was already reported, or a program that
        // overlooked it would replace the old file.
        EXPECT_FALSE(writer->Finish().ok());
        writer.reset();
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"scan.out"});
        EXPECT_EQ(zel::test::ReadFile(path), "old contents");
    }
}

TEST(OutputFile, ReplacingAFileKeepsItsPermissions) {
    zel::test::TempDir dir;
    std::string path = dir.file("page.pgm");
    zel::test::WriteFile(path, "old");
    // chmod sets the mode exactly, while the mode of a newly created file would depend on the
    // umask.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    auto writer = Open(path, ImageFormat::Pnm);
    std::vector<std::vector<uint8_t>> fed;
    WritePages(*writer, {Geometry(8, 8, 1, 8)}, &fed);
    ASSERT_TRUE(writer->Finish().ok());
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type, which st_mode carries as well.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The old contents do not parse as an image, so a count of 1 shows that the file really was
    // replaced.
    EXPECT_EQ(ParsePnm(zel::test::ReadFile(path)).size(), 1u);
}

TEST(OutputFile, ALinkIsWrittenThrough) {
    zel::test::TempDir dir;
    std::string real = dir.file("real.pgm");
    std::string link = dir.file("link.pgm");
    zel::test::WriteFile(real, "old");
    fs::create_symlink(real, link);
    auto writer = Open(link, ImageFormat::Pnm);
    std::vector<std::vector<uint8_t>> fed;
    WritePages(*writer, {Geometry(8, 8, 1, 8)}, &fed);
    ASSERT_TRUE(writer->Finish().ok());
    // Renaming a new file onto the link's own name would have left a regular file here, with the
    // target still old.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ParsePnm(zel::test::ReadFile(real)).size(), 1u);
}

TEST(OutputFile, UnwritablePlacesAreNamedInTheMessage) {
    zel::test::TempDir dir;
    OutputOptions options;
    options.format = ImageFormat::Tiff;
    std::unique_ptr<ImageWriter> writer;

    // Create itself reports a bad place, before any page is begun, so a scan need not start in
    // vain. The writer pointer stays null.
    options.name = dir.file("missing/page.tiff");
    Status status = ImageWriter::Create(options, &writer);
    EXPECT_EQ(status.message(), "cannot create " + options.name + ": No such file or directory");
    EXPECT_FALSE(writer);

    options.name = dir.str();
    status = ImageWriter::Create(options, &writer);
    EXPECT_EQ(status.message(), "cannot write " + options.name + ": Is a directory");

    // This name could be written; the compression that does not belong to the format is the reason
    // for the refusal.
    options.name = dir.file("page.png");
    options.format = ImageFormat::Png;
    options.compression = TiffCompression::Lzw;
    status = ImageWriter::Create(options, &writer);
    EXPECT_EQ(status.message(), "PNG output takes no compression choice");
    // None of the three refusals left a file, not even a temporary one.
    EXPECT_TRUE(Entries(dir.path()).empty());
}

// /dev/full takes no bytes: the failure shows when the output is flushed,
// for a stream as for a spooled TIFF, with the system's reason.
TEST(OutputFile, AFullDeviceFailsTheFinish) {
    // Not all systems have this device, so the test is skipped where it is missing.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (ImageFormat format : {ImageFormat::Pnm, ImageFormat::Tiff, ImageFormat::Png}) {
        SCOPED_TRACE(std::string(zelscan::ImageFormatName(format)));
        auto writer = Open("/dev/full", format);
        ASSERT_TRUE(writer);
        std::vector<uint8_t> rows(64 * 64, 0x80);
        // Formats may meet the full device at different steps, so each call runs only if the one
        // before succeeded, and the first failure is the one compared.
        Status status = writer->BeginPage(Geometry(64, 64, 1, 8));
        if (status) status = writer->Write(rows);
        if (status) status = writer->EndPage();
        if (status) status = writer->Finish();
        EXPECT_EQ(status.message(), "cannot write /dev/full: No space left on device");
        // The device must be written to, not replaced by a regular file of that name.
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

// A pipe gets the bytes directly (it is not replaced by a file), and a
// TIFF, which needs seeking, arrives whole at the end.
TEST(OutputFile, APipeReceivesTheBytes) {
    zel::test::TempDir dir;
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (ImageFormat format : {ImageFormat::Pnm, ImageFormat::Tiff}) {
        SCOPED_TRACE(std::string(zelscan::ImageFormatName(format)));
        std::string received;
        // Opening a FIFO blocks until its other end is open too, so the reader runs on a thread of
        // its own and is started before the writer. ReadFile returns once the writing end is
        // closed.
        std::thread reader([&] { received = zel::test::ReadFile(fifo); });
        std::vector<std::vector<uint8_t>> fed;
        {
            auto writer = Open(fifo, format);
            ASSERT_TRUE(writer);
            WritePages(*writer, {Geometry(30, 20, 1, 8), Geometry(30, 20, 1, 8)}, &fed);
            ASSERT_TRUE(writer->Finish().ok());
        }
        // The writer's block has ended by now, so its end of the pipe is closed and the reader can
        // come to an end. Only after the join may received be read here.
        reader.join();
        EXPECT_TRUE(fs::is_fifo(fifo));
        if (format == ImageFormat::Pnm) {
            auto images = ParsePnm(received);
            ASSERT_EQ(images.size(), 2u);
            // The second page is the one compared: it is right only if all that came before it had
            // the right length.
            EXPECT_TRUE(images[1].bytes == fed[1]);
        } else {
            // Reading a TIFF needs seeking, so the received bytes go into a regular file first.
            std::string copy = dir.file("copy.tiff");
            zel::test::WriteFile(copy, received);
            auto pages = ReadTiff(copy);
            ASSERT_EQ(pages.size(), 2u);
            EXPECT_TRUE(pages[1].bytes == fed[1]);
        }
    }
}

// "-" is standard output; it is redirected to a file for the test.
TEST(OutputFile, DashIsStandardOutput) {
    zel::test::TempDir dir;
    for (ImageFormat format : {ImageFormat::Tiff, ImageFormat::Png, ImageFormat::Pnm}) {
        SCOPED_TRACE(std::string(zelscan::ImageFormatName(format)));
        std::string captured = dir.file("stdout");
        // Text still buffered for the real standard output would otherwise be written into the
        // captured file.
        std::fflush(stdout);
        // Keeps a second descriptor for the real output, so that it can be put back after
        // descriptor 1 is redirected.
        int saved = dup(1);
        FILE *sink = std::fopen(captured.c_str(), "wb");
        ASSERT_NE(sink, nullptr);
        dup2(fileno(sink), 1);
        std::vector<std::vector<uint8_t>> fed;
        // Kept for a check after the output is restored, because GoogleTest prints its failures to
        // standard output, which is the image file for now.
        Status finished;
        {
            auto writer = Open("-", format);
            WritePages(*writer, {Geometry(50, 40, 3, 8)}, &fed);
            finished = writer->Finish();
        }
        // Anything still buffered belongs to the image, so it is flushed before descriptor 1 goes
        // back to the real output.
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        // Closed before the readers below open the file by its name.
        std::fclose(sink);
        ASSERT_TRUE(finished.ok()) << finished.message();
        if (format == ImageFormat::Tiff) {
            auto pages = ReadTiff(captured);
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_TRUE(pages[0].bytes == fed[0]);
        } else if (format == ImageFormat::Png) {
            PngImage image = ReadPng(captured);
            ASSERT_TRUE(image.ok);
            EXPECT_TRUE(image.bytes == fed[0]);
        } else {
            auto images = ParsePnm(zel::test::ReadFile(captured));
            ASSERT_EQ(images.size(), 1u);
            EXPECT_TRUE(images[0].bytes == fed[0]);
        }
    }
}

}  // namespace
