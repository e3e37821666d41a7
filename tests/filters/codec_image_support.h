// Shared by the image codec filter tests: TESTSCAN's pages in a mode,
// the reference programs we did not write (djpeg, cjpeg, opj_decompress,
// opj_compress, giflib's tools, Python's PIL, ImageMagick) run on files
// in a temporary directory, PNM files read back, and stacks of pages of
// TESTSCAN's feeder through a pipe, one zone a page.
#ifndef ZEL_TESTS_FILTERS_CODEC_IMAGE_SUPPORT_H
#define ZEL_TESTS_FILTERS_CODEC_IMAGE_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <zel/zel.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "filter_pipe.h"
#include "support/test_env.h"

namespace zel::test::image {

using Bytes = std::vector<uint8_t>;
using Tags = std::map<uint16_t, int32_t>;

inline Picture Image(Tags tags, Bytes bytes) {
    Picture p;
    p.tags = std::move(tags);
    p.bytes = std::move(bytes);
    return p;
}

inline Bytes Noise(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// TESTSCAN's settings: samples, bits, width and (when not 0) length, then
// more tag sets on the scanner's handle.
inline std::function<void(const ZelDrvHandle *)> ModeAnd(int32_t samples, int32_t bits, int32_t width, int32_t length,
                                                         std::map<uint16_t, int32_t> more) {
    return [=](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, samples), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, bits), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, width), 0);
        if (length) {
            ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, length), 0);
        }
        for (const auto &[tag, value] : more) ASSERT_EQ(ZelTagSetLong(scanner, tag, 0, value), 0) << "tag " << tag;
    };
}
inline std::function<void(const ZelDrvHandle *)> Mode(int32_t samples, int32_t bits, int32_t width, int32_t length = 0) {
    return ModeAnd(samples, bits, width, length, {});
}

// TESTSCAN's page through the filters in front of the one under test,
// written as a pipe text's start: "ZFPAL,8|", or "" for the page itself.
inline Received RunFront(const std::string &front, const std::function<void(const ZelDrvHandle *)> &mode) {
    return RunTestscan(front.empty() ? std::string() : front.substr(0, front.size() - 1), mode);
}

// What a command printed (standard output and error) and its exit status
// (-1 when it did not run to an end).
struct Command {
    int status = -1;
    std::string output;
};
inline Command Shell(const std::string &command) {
    Command c;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return c;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) c.output.append(buffer, n);
    const int status = pclose(pipe);
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

inline void WriteBytes(const std::string &path, const Bytes &bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}
inline Bytes ReadBytes(const std::string &path) {
    const std::string text = ReadFile(path);
    return Bytes(text.begin(), text.end());
}

// A PNM file (P5 gray or P6 colour, 8-bit) read back; channels 0 when the
// file is not one of these.
struct Pnm {
    int channels = 0;
    uint32_t width = 0, height = 0;
    Bytes pixels;
};
inline Pnm ReadPnm(const Bytes &file) {
    Pnm pnm;
    size_t at = 2;
    if (file.size() < 2 || file[0] != 'P' || (file[1] != '5' && file[1] != '6')) return pnm;
    auto number = [&]() -> long {
        while (at < file.size()) {
            if (file[at] == '#') {
                while (at < file.size() && file[at] != '\n') ++at;
            } else if (std::isspace(file[at])) {
                ++at;
            } else {
                break;
            }
        }
        long v = -1;
        while (at < file.size() && std::isdigit(file[at])) v = (v < 0 ? 0 : v * 10) + (file[at++] - '0');
        return v;
    };
    const long w = number(), h = number(), max = number();
    if (w <= 0 || h <= 0 || max != 255 || at >= file.size()) return pnm;
    ++at;  // the one blank after the maximum
    const int channels = file[1] == '5' ? 1 : 3;
    const size_t size = size_t(w) * size_t(h) * channels;
    if (file.size() - at < size) return pnm;
    pnm.channels = channels;
    pnm.width = uint32_t(w);
    pnm.height = uint32_t(h);
    pnm.pixels.assign(file.begin() + long(at), file.begin() + long(at + size));
    return pnm;
}
inline Bytes PnmFile(const Pnm &image) {
    const std::string head = std::string(image.channels == 1 ? "P5\n" : "P6\n") + std::to_string(image.width) + " " +
                             std::to_string(image.height) + "\n255\n";
    Bytes file(head.begin(), head.end());
    file.insert(file.end(), image.pixels.begin(), image.pixels.end());
    return file;
}

// A Python script run by /usr/bin/python3 (Debian's, with PIL); its exit
// status and what it printed.
inline Command Python(const TempDir &dir, const std::string &script, const std::vector<std::string> &args) {
    const std::string file = dir.file("script.py");
    WriteFile(file, script);
    std::string command = "/usr/bin/python3 " + file;
    for (const std::string &a : args) command += " " + a;
    return Shell(command);
}

// Reading a file with PIL: "FORMAT MODE WxH FRAMES" and the pixels of each
// frame as RGB.
struct PilImage {
    std::string description;
    std::vector<Bytes> frames;
};
inline PilImage PilReads(const TempDir &dir, const Bytes &file) {
    WriteBytes(dir.file("pil.in"), file);
    const Command c = Python(dir,
                             "import sys\n"
                             "from PIL import Image\n"
                             "im = Image.open(sys.argv[1])\n"
                             "n = getattr(im, 'n_frames', 1)\n"
                             "print('%s %s %dx%d %d' % (im.format, im.mode, im.size[0], im.size[1], n))\n"
                             "for i in range(n):\n"
                             "    im.seek(i)\n"
                             "    open(sys.argv[2] + str(i), 'wb').write(im.convert('RGB').tobytes())\n",
                             {dir.file("pil.in"), dir.file("pil.rgb.")});
    PilImage image;
    if (c.status != 0) {
        image.description = "PIL failed: " + c.output;
        return image;
    }
    image.description = c.output.substr(0, c.output.find('\n'));
    const int frames = std::atoi(image.description.substr(image.description.rfind(' ') + 1).c_str());
    for (int i = 0; i < frames; ++i) image.frames.push_back(ReadBytes(dir.file("pil.rgb." + std::to_string(i))));
    return image;
}

// Reading a file with ImageMagick (/usr/bin/convert, with the format named
// in front of the file's name): each image of the file as 8-bit RGB.
inline std::vector<Pnm> MagickReads(const TempDir &dir, const Bytes &file, const std::string &format) {
    WriteBytes(dir.file("magick.in"), file);
    const Command c = Shell("/usr/bin/convert " + format + ":" + dir.file("magick.in") + " -depth 8 " +
                          dir.file("magick-%d.ppm"));
    std::vector<Pnm> images;
    if (c.status != 0) {
        ADD_FAILURE() << "ImageMagick: " << c.output;
        return images;
    }
    for (int i = 0;; ++i) {
        const std::string path = dir.file("magick-" + std::to_string(i) + ".ppm");
        if (!std::filesystem::exists(path)) break;
        Pnm pnm = ReadPnm(ReadBytes(path));
        std::filesystem::remove(path);
        if (pnm.channels == 1) {  // a gray image: as RGB
            Bytes rgb;
            for (uint8_t v : pnm.pixels) rgb.insert(rgb.end(), {v, v, v});
            pnm.pixels = std::move(rgb);
            pnm.channels = 3;
        }
        images.push_back(std::move(pnm));
    }
    return images;
}

// The RGB of every pixel of rows in a one-sample format (1, 2, 4 or 8 bits;
// photometric 0, 1, 3 with its colour map, 50000) or of 8-bit RGB or BGR
// rows; the tags give the format as a zone of the pipe holds it.
inline Bytes RgbOf(const Bytes &rows, const Tags &format, const std::vector<uint16_t> &colorMap = {}) {
    auto tag = [&](uint16_t t, int32_t fallback) {
        auto at = format.find(t);
        return at == format.end() ? fallback : at->second;
    };
    const uint32_t width = uint32_t(tag(256, 0)), bits = uint32_t(tag(258, 1)), samples = uint32_t(tag(277, 1));
    const int32_t photometric = tag(262, samples == 3 ? 2 : bits == 1 ? 0 : 1);
    const size_t rowBytes = (size_t(width) * bits * samples + 7) / 8;
    Bytes rgb;
    if (rowBytes == 0) return rgb;
    for (size_t y = 0; (y + 1) * rowBytes <= rows.size(); ++y) {
        const uint8_t *row = rows.data() + y * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            if (samples == 3) {
                const uint8_t *p = row + 3 * x;
                if (photometric == 120) rgb.insert(rgb.end(), {p[2], p[1], p[0]});
                else rgb.insert(rgb.end(), p, p + 3);
                continue;
            }
            const uint32_t top = (1u << bits) - 1;
            const uint32_t shift = (8 / bits - 1 - x % (8 / bits)) * bits;
            const uint32_t v = bits == 8 ? row[x] : (row[x * bits / 8] >> shift) & top;
            if (photometric == 3) {
                const size_t count = size_t(top) + 1;
                rgb.insert(rgb.end(), {uint8_t(colorMap.at(v) >> 8), uint8_t(colorMap.at(count + v) >> 8),
                                       uint8_t(colorMap.at(2 * count + v) >> 8)});
                continue;
            }
            const uint32_t level = photometric == 0 ? top - v : v;
            const uint8_t gray = uint8_t(level * 255 / top);
            rgb.insert(rgb.end(), {gray, gray, gray});
        }
    }
    return rgb;
}

// The format tags of what reached a sink, as RgbOf takes them.
inline Tags FormatOf(const Received &r) {
    Tags format;
    for (uint16_t t : {256, 258, 262, 277, 284})
        if (r.tag(t) != Received::kAbsent) format[t] = r.tag(t);
    return format;
}

// The RGB of every pixel of what reached a sink: rows of one sample,
// interleaved colour or line-planar colour (284 = 5000).
inline Bytes ColoursOf(const Received &rows) {
    if (rows.tag(284) != 5000) return RgbOf(rows.bytes, FormatOf(rows), rows.colorMap);
    const size_t w = size_t(rows.tag(256));
    Bytes rgb;
    for (size_t y = 0; (y + 1) * 3 * w <= rows.bytes.size(); ++y)
        for (size_t x = 0; x < w; ++x)
            for (size_t k = 0; k < 3; ++k) rgb.push_back(rows.bytes[y * 3 * w + k * w + x]);
    return rgb;
}

// Largest difference and mean absolute difference of two byte images of
// the same size (255 and 255 when their sizes differ).
struct Difference {
    int most = 255;
    double mean = 255;
};
inline Difference Compare(const Bytes &a, const Bytes &b) {
    Difference d;
    if (a.size() != b.size() || a.empty()) return d;
    d.most = 0;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        d.most = std::max(d.most, e);
        sum += uint64_t(e);
    }
    d.mean = double(sum) / double(a.size());
    return d;
}

}  // namespace zel::test::image

#endif
