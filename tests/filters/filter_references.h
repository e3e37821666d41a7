// The references the filter tests check coded data with: libtiff's
// PackBits codec, zlib's inflate, and Python's PIL (Debian's python3-pil,
// through /usr/bin/python3) reading BMP files.
#ifndef ZEL_TESTS_FILTERS_FILTER_REFERENCES_H
#define ZEL_TESTS_FILTERS_FILTER_REFERENCES_H

#include <sys/wait.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter_pipe.h"
#include "support/test_env.h"

namespace zel::test {

using Bytes = std::vector<uint8_t>;

// A one-strip PackBits TIFF at path, open for writing, with the fields
// of the image.
inline TIFF *PackBitsTiff(const std::string &path, uint32_t width, uint32_t length, uint16_t samples,
                          uint16_t bits) {
    TIFF *out = TIFFOpen(path.c_str(), "w");
    if (!out) return nullptr;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, length);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, length);
    return out;
}

// Rows coded by PackBits, written raw into a TIFF and decoded by libtiff.
inline Bytes LibtiffDecodes(const TempDir &dir, const Bytes &coded, uint32_t width, uint32_t length,
                            uint16_t samples, uint16_t bits) {
    const std::string path = dir.file("coded.tif");
    TIFF *out = PackBitsTiff(path, width, length, samples, bits);
    if (!out) return {};
    TIFFWriteRawStrip(out, 0, const_cast<uint8_t *>(coded.data()), static_cast<tmsize_t>(coded.size()));
    TIFFClose(out);
    TIFF *in = TIFFOpen(path.c_str(), "r");
    if (!in) return {};
    Bytes decoded(static_cast<size_t>(TIFFStripSize(in)));
    const tmsize_t n = TIFFReadEncodedStrip(in, 0, decoded.data(), static_cast<tmsize_t>(decoded.size()));
    TIFFClose(in);
    decoded.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return decoded;
}

// The bytes of one whole zlib stream, and whether it was exactly one.
inline Bytes ZlibInflate(const Bytes &stream, bool *exact) {
    Bytes out(64 << 20);
    uLongf size = out.size();
    uLong used = stream.size();
    const int z = uncompress2(out.data(), &size, stream.data(), &used);
    *exact = z == Z_OK && used == stream.size();
    out.resize(z == Z_OK ? size : 0);
    return out;
}

// Runs a Python script with /usr/bin/python3; its exit status, or -1.
inline int Python(const TempDir &dir, const std::string &script, const std::vector<std::string> &args) {
    const std::string file = dir.file("script.py");
    WriteFile(file, script);
    std::string command = "/usr/bin/python3 " + file;
    for (const std::string &a : args) command += " " + a;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline Bytes ReadBytes(const std::string &path) {
    const std::string text = ReadFile(path);
    return Bytes(text.begin(), text.end());
}

// PIL's reading of a BMP file: its mode and size, and its pixels as RGB.
struct PilImage {
    std::string description;
    Bytes rgb;
};
inline PilImage PilReads(const TempDir &dir, const Bytes &bmp) {
    WriteFile(dir.file("in.bmp"), std::string(bmp.begin(), bmp.end()));
    const int status = Python(dir,
                              "import sys\n"
                              "from PIL import Image\n"
                              "im = Image.open(sys.argv[1])\n"
                              "open(sys.argv[2], 'w').write('%s %s %dx%d' % (im.format, im.mode, im.size[0], im.size[1]))\n"
                              "open(sys.argv[3], 'wb').write(im.convert('RGB').tobytes())\n",
                              {dir.file("in.bmp"), dir.file("about.txt"), dir.file("rgb.raw")});
    if (status != 0) return {"python failed", {}};
    return {ReadFile(dir.file("about.txt")), ReadBytes(dir.file("rgb.raw"))};
}

// The RGB of each pixel of rows of 1, 4 or 8 bits through a gray meaning
// (value x 255 / max, white at max) or of RGB rows.
inline Bytes ExpectedRgb(const Received &rows, int bits, int samples, int32_t width) {
    Bytes rgb;
    const size_t rowBytes = (size_t(width) * bits * samples + 7) / 8;
    for (size_t y = 0; y * rowBytes < rows.bytes.size(); ++y) {
        const uint8_t *row = rows.bytes.data() + y * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            if (samples == 3) {
                rgb.insert(rgb.end(), row + 3 * x, row + 3 * x + 3);
                continue;
            }
            const unsigned top = (1u << bits) - 1;
            unsigned v = bits == 8 ? row[x] : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (row[x / 8] >> (7 - x % 8)) & 1;
            if (rows.tag(262) == 0 || (bits == 1 && rows.tag(262) == Received::kAbsent)) v = top - v;
            const uint8_t gray = static_cast<uint8_t>(v * 255 / top);
            rgb.insert(rgb.end(), {gray, gray, gray});
        }
    }
    return rgb;
}

}  // namespace zel::test

#endif
