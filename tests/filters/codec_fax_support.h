// Shared by the fax, LZW, JBIG and TIFF file filter tests: bilevel test
// pictures, and libtiff as the reference that codes rows into a strip and
// decodes a strip back into rows.
#ifndef ZEL_TESTS_FILTERS_CODEC_FAX_SUPPORT_H
#define ZEL_TESTS_FILTERS_CODEC_FAX_SUPPORT_H

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "filter_pipe.h"
#include "support/test_env.h"

namespace zel::test::fax {

using Bytes = std::vector<uint8_t>;
using Tags = std::map<uint16_t, int32_t>;

inline size_t RowBytes(uint32_t width, uint32_t bits = 1) { return (size_t{width} * bits + 7) / 8; }

// Bilevel rows of a kind, pad bits 0.
enum class Kind { Noise, Text, White, Black, Stripes };
inline Bytes BilevelRows(uint32_t width, uint32_t length, Kind kind, unsigned seed = 1) {
    const size_t rowBytes = RowBytes(width);
    Bytes rows(rowBytes * length, 0);
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < length; ++y) {
        uint8_t *row = rows.data() + y * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            bool black = false;
            switch (kind) {
            case Kind::Noise: black = random() & 1; break;
            // Blocks of a few pixels, as letters make them, that change
            // from row to row: what a fax page looks like to the coder.
            case Kind::Text: black = ((x / 3 + y / 5) % 7 == 0) || ((x * 7 + y * 3) % 29 < 3); break;
            case Kind::White: black = false; break;
            case Kind::Black: black = true; break;
            case Kind::Stripes: black = (x / 11 + y) % 2; break;
            }
            if (black) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
    }
    return rows;
}

inline Picture BilevelPicture(uint32_t width, uint32_t length, Bytes rows, Tags more = {}) {
    Picture p;
    p.tags = {{256, static_cast<int32_t>(width)}, {257, static_cast<int32_t>(length)}, {258, 1}, {277, 1}};
    for (const auto &[tag, value] : more) p.tags[tag] = value;
    p.bytes = std::move(rows);
    return p;
}

// The fields of a one-strip TIFF of one sample per pixel.
struct StripFields {
    uint32_t width = 0, length = 0;
    uint16_t bits = 1, samples = 1;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint32_t group3Options = 0;
};

inline TIFF *OpenStripTiff(const std::string &path, const StripFields &f) {
    TIFF *out = TIFFOpen(path.c_str(), "w");
    if (!out) return nullptr;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, f.length);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, f.bits);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, f.samples);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, f.compression);
    TIFFSetField(out, TIFFTAG_FILLORDER, f.fillOrder);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, f.length);
    if (f.compression == COMPRESSION_CCITTFAX3) TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, f.group3Options);
    return out;
}

// libtiff's decoding of a coded strip, row by row with TIFFReadScanline;
// nothing when libtiff reports an error or a warning on the way.
inline std::optional<Bytes> LibtiffDecodes(const Bytes &coded, const StripFields &f) {
    TempDir dir;
    const std::string path = dir.file("strip.tif");
    TIFF *out = OpenStripTiff(path, f);
    if (!out) return std::nullopt;
    TIFFWriteRawStrip(out, 0, const_cast<uint8_t *>(coded.data()), static_cast<tmsize_t>(coded.size()));
    TIFFClose(out);
    static int messages;
    messages = 0;
    TIFFErrorHandler oldError = TIFFSetErrorHandler([](const char *, const char *, va_list) { ++messages; });
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler([](const char *, const char *, va_list) { ++messages; });
    TIFF *in = TIFFOpen(path.c_str(), "r");
    std::optional<Bytes> rows;
    if (in) {
        const tmsize_t line = TIFFScanlineSize(in);
        Bytes all(static_cast<size_t>(line) * f.length);
        bool ok = true;
        for (uint32_t y = 0; y < f.length && ok; ++y) ok = TIFFReadScanline(in, all.data() + y * line, y, 0) >= 0;
        TIFFClose(in);
        if (ok && messages == 0) rows = std::move(all);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    return rows;
}

// The strip libtiff's encoder makes of rows.
inline Bytes LibtiffCodes(const Bytes &rows, const StripFields &f) {
    TempDir dir;
    const std::string path = dir.file("coded.tif");
    TIFF *out = OpenStripTiff(path, f);
    if (!out) return {};
    TIFFWriteEncodedStrip(out, 0, const_cast<uint8_t *>(rows.data()), static_cast<tmsize_t>(rows.size()));
    TIFFClose(out);
    TIFF *in = TIFFOpen(path.c_str(), "r");
    if (!in) return {};
    Bytes raw(static_cast<size_t>(TIFFRawStripSize(in, 0)));
    const tmsize_t n = TIFFReadRawStrip(in, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
    TIFFClose(in);
    raw.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return raw;
}

// Each byte's bits in the other order (fill order 2).
inline Bytes Reversed(Bytes bytes) {
    for (uint8_t &b : bytes) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
        b = r;
    }
    return bytes;
}

}  // namespace zel::test::fax

#endif
