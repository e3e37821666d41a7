// Each filter module's throughput on an A4 page at 300 dpi (2480 x 3508,
// TESTSCAN's drawing) through the pipe, against a plain loop doing the
// same conversion on the whole image in memory.
//
// Pipe: a memory scanner (the application's procedure, loaded as a
// driver) hands the page's bytes on in buffers of 65535 bytes without
// copying them; the filter module, loaded by the real loader from its pipe
// text, converts them; a sink takes what comes out. Plain loop: the same
// conversion from one array into another, written the direct way, with
// the kit's per-pixel helpers (luma, palettes, dither) where the filter
// uses them, zlib's compress2 and uncompress for deflate. Before timing,
// each pipe's output is checked against its loop's.
//
// Run: scripts/bench.sh filters (BENCHMARK_REPETITIONS=5 for medians).
// The table after the benchmarks gives, per filter, megabytes of the
// uncompressed image (the larger of input and output) per second through
// each, and the throughput of the pipe as a share of the loop's, from
// turns of loop and pipe taken one after the other; the goal is at least
// 0.7.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <zel/zel.h>

#include "memory_pipe.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pixels.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zelkit::Luma;
using zelkit::ToFour;

// The sizes divide evenly where the loops below need it: 2480 is even, so 4-bit rows end on a
// whole byte, and a multiple of 8, so bilevel rows have no spare bits. Another width could need
// padding that the 4-bit loops do not write.
constexpr uint32_t kWidth = 2480, kLength = 3508;
// Takes a text value: the cases that name a dither have it set on the filter handle before the
// first zone runs.
constexpr uint16_t kDither = 0x5E0;

// An image and the tags that describe it. The tags go onto the source as they stand, so they have
// to agree with the layout of the bytes.
struct Page {
    std::map<uint16_t, int32_t> tags;
    Bytes bytes;
};

// The memory scanner and the sink of bench/memory_pipe.h.
using zel::bench::MemorySinkMain;
using zel::bench::MemorySourceMain;
using SinkArea = zel::bench::MemorySinkArea;
using SourceArea = zel::bench::MemorySourceArea;

// Source -> filters of the text -> sink, loaded and linked; unloaded again.
class Pipe {
public:
    // The source gets the address of page.bytes, not a copy, so the page has to outlive the pipe.
    // An empty filter text links the source straight to the sink.
    Pipe(const std::string &filters, const Page &page) {
        ok_ = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(MemorySourceMain), &source_, ZEL_LOAD_PROCEDURE) == 0 &&
              ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(MemorySinkMain), &sink_, ZEL_LOAD_PROCEDURE) == 0 &&
              (filters.empty() ||
               ZelDrvLoadInitPipe(ZEL_TEST_DRIVER_DIR, filters.c_str(), &filters_, ZEL_LOAD_ONLY_DIRECTORY) == 0);
        if (!ok_) return;
        static_cast<SourceArea *>(ZelDrvDPrivate(source_.Self))->bytes = &page.bytes;
        for (const auto &[tag, value] : page.tags) {
            ZelTagCreate(&source_, 0, tag, ZEL_TYPE_LONG);
            ZelTagSetLong(&source_, tag, 0, value);
        }
        // A rational is a pair of numerator and denominator, here 300 over 1.
        const int32_t dpi[2] = {300, 1};
        for (uint16_t tag : {ZEL_TAG_X_RESOLUTION, ZEL_TAG_Y_RESOLUTION}) {
            ZelTagCreate(&source_, 0, tag, ZEL_TYPE_RATIONAL);
            ZelTagSetRational(&source_, tag, 0, dpi);
        }
        // The filters are appended before the sink, which gives the order source, filters, sink.
        ok_ = (filters.empty() || ZelDrvAppend(&source_, &filters_) == 0) && ZelDrvAppend(&source_, &sink_) == 0;
    }
    ~Pipe() {
        // The sink is cut off first, then the filters, so that unloading the filters as a pipe
        // takes neither the sink nor the source with it. Those two were loaded on their own and
        // are unloaded on their own.
        if (sink_.Self) ZelDrvChopBeforeDriver(&source_, &sink_);
        if (filters_.Self) {
            ZelDrvChopBeforeDriver(&source_, &filters_);
            ZelDrvUnloadPipe(&filters_);
        }
        ZelDrvUnload(&sink_);
        ZelDrvUnload(&source_);
    }
    bool ok() const { return ok_; }
    ZelDrvHandle *filter() { return &filters_; }
    // One page through the pipe; its output kept in keep when not null.
    bool Run(Bytes *keep) {
        // The sink's private area lasts as long as the pipe, so both fields are set again for each
        // page. The count is what shows that something came out: a zone that ends well but
        // delivers no bytes is reported as false.
        SinkArea *area = static_cast<SinkArea *>(ZelDrvDPrivate(sink_.Self));
        area->keep = keep;
        area->bytes = 0;
        return ZelRunZone(&source_, buffer_.data(), 65535) == 0 && area->bytes > 0;
    }

private:
    ZelDrvHandle source_{}, sink_{}, filters_{};
    Bytes buffer_ = Bytes(65535);
    bool ok_;
};

// ---- The pages ------------------------------------------------------------

// TESTSCAN's A4 page in one mode, kept by a sink.
Page Scan(int32_t samples, int32_t bits) {
    Page page;
    // The keys are the numbers of the same tags that are set by name on the scanner below, so the
    // page later describes itself to a pipe's source just as it was scanned.
    page.tags = {{256, kWidth}, {257, kLength}, {258, bits}, {277, samples}};
    ZelDrvHandle scanner{}, sink{};
    if (ZelDrvLoadInitPipe(ZEL_TEST_DRIVER_DIR, "TESTSCAN", &scanner, ZEL_LOAD_ONLY_DIRECTORY) != 0 ||
        ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(MemorySinkMain), &sink, ZEL_LOAD_PROCEDURE) != 0)
        return page;
    // The sink fills page.bytes through this pointer while the zone runs. It is detached and
    // unloaded before the page is returned.
    static_cast<SinkArea *>(ZelDrvDPrivate(sink.Self))->keep = &page.bytes;
    ZelTagSetLong(&scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, samples);
    ZelTagSetLong(&scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, bits);
    ZelTagSetLong(&scanner, ZEL_TAG_IMAGE_WIDTH, 0, kWidth);
    ZelTagSetLong(&scanner, ZEL_TAG_IMAGE_LENGTH, 0, kLength);
    ZelDrvAppend(&scanner, &sink);
    Bytes buffer(65535);
    ZelRunZone(&scanner, buffer.data(), 65535);
    ZelDrvChopTail(&scanner);
    ZelDrvUnload(&sink);
    ZelDrvUnloadPipe(&scanner);
    return page;
}

// Scanned on the first call and kept until the program ends, so cases and derived pages can refer
// to it freely. The two functions below work the same way.
const Page &Gray() {
    static const Page page = Scan(1, 8);
    return page;
}
const Page &Colour() {
    static const Page page = Scan(3, 8);
    return page;
}
const Page &BlackAndWhite() {
    static const Page page = Scan(1, 1);
    return page;
}
// A page in another form made by a loop from one of those.
Page Derived(const Page &from, std::map<uint16_t, int32_t> tags, const std::function<Bytes(const Bytes &)> &make) {
    // Starts from a copy of the source page's tags, and the given ones then replace or join them:
    // a bilevel page made from the gray one passes {258, 1}, which overrides the 8 and keeps width
    // and length.
    Page page{from.tags, make(from.bytes)};
    for (const auto &[tag, value] : tags) page.tags[tag] = value;
    return page;
}

// Bytes in a bilevel row, rounded up: (2480 + 7) / 8 = 310.
constexpr size_t kBitRow = (kWidth + 7) / 8;

// ---- The plain loops ------------------------------------------------------------
//
// Each writes the whole output into out, which keeps its storage from one
// iteration to the next (as the pipe keeps its buffers).

void GrayFromRgb(const Bytes &rgb, Bytes &out) {
    out.resize(size_t{kWidth} * kLength);
    // The __restrict pointers promise that input and output do not overlap, which lets the
    // compiler vectorise the loop. A caller must therefore never pass the same array as both.
    const uint8_t *__restrict in = rgb.data();
    uint8_t *__restrict o = out.data();
    for (size_t i = 0; i < out.size(); ++i) o[i] = Luma(in[3 * i], in[3 * i + 1], in[3 * i + 2]);
}

void Gray4FromRgb(const Bytes &rgb, Bytes &out) {
    out.resize(size_t{kWidth / 2} * kLength);
    // Each output byte takes two pixels, six bytes of RGB, with the left pixel in the high four
    // bits. The loop can ignore row ends because the width is even.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(ToFour(Luma(rgb[6 * i], rgb[6 * i + 1], rgb[6 * i + 2])) << 4 |
                                      ToFour(Luma(rgb[6 * i + 3], rgb[6 * i + 4], rgb[6 * i + 5])));
}

void Bilevel(const Bytes &gray, Bytes &out, zelkit::Dither dither) {
    out.resize(kBitRow * kLength);
    // One converter serves the whole page and gets the rows from top to bottom, so whatever the
    // dither carries from one row to the next is kept.
    zelkit::Bilevel bilevel(dither, kWidth);
    for (size_t y = 0; y < kLength; ++y) bilevel.Row(gray.data() + y * kWidth, out.data() + y * kBitRow);
}

void PaletteFromRgb(const Bytes &rgb, Bytes &out, bool eight) {
    const size_t pixels = size_t{kWidth} * kLength;
    out.resize(eight ? pixels : pixels / 2);
    if (eight) {
        for (size_t i = 0; i < pixels; ++i) out[i] = zelkit::NearestCube(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    } else {
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<uint8_t>(zelkit::NearestVga(rgb[6 * i], rgb[6 * i + 1], rgb[6 * i + 2]) << 4 |
                                          zelkit::NearestVga(rgb[6 * i + 3], rgb[6 * i + 4], rgb[6 * i + 5]));
    }
}

void RgbFromGray(const Bytes &gray, Bytes &out) {
    out.resize(gray.size() * 3);
    const uint8_t *__restrict in = gray.data();
    uint8_t *__restrict o = out.data();
    for (size_t i = 0; i < gray.size(); ++i) o[3 * i] = o[3 * i + 1] = o[3 * i + 2] = in[i];
}

// Each input row holds all its reds, then all its greens, then all its blues, 2480 bytes of each.
// This is the inverse of LinePlanar, which makes the page this loop is timed on.
void Interleave(const Bytes &lines, Bytes &out) {
    out.resize(lines.size());
    for (size_t y = 0; y < kLength; ++y) {
        const uint8_t *row = lines.data() + y * 3 * kWidth;
        uint8_t *to = out.data() + y * 3 * kWidth;
        for (size_t x = 0; x < kWidth; ++x) {
            to[3 * x] = row[x];
            to[3 * x + 1] = row[kWidth + x];
            to[3 * x + 2] = row[2 * kWidth + x];
        }
    }
}

void LinePlanar(const Bytes &rgb, Bytes &out) {
    out.resize(rgb.size());
    for (size_t y = 0; y < kLength; ++y) {
        const uint8_t *row = rgb.data() + y * 3 * kWidth;
        uint8_t *to = out.data() + y * 3 * kWidth;
        for (size_t x = 0; x < kWidth; ++x) {
            to[x] = row[3 * x];
            to[kWidth + x] = row[3 * x + 1];
            to[2 * kWidth + x] = row[3 * x + 2];
        }
    }
}

void Swap(const Bytes &rgb, Bytes &out) {
    out.resize(rgb.size());
    const uint8_t *__restrict in = rgb.data();
    uint8_t *__restrict o = out.data();
    // Steps by whole pixels and touches i + 2, so the size has to be a multiple of 3.
    for (size_t i = 0; i < rgb.size(); i += 3) {
        o[i] = in[i + 2];
        o[i + 1] = in[i + 1];
        o[i + 2] = in[i];
    }
}

void Flip(const Bytes &rows, Bytes &out, size_t rowBytes) {
    out.resize(rows.size());
    // The row count comes from the size, so rowBytes must divide it exactly. Output row 0 is then
    // input row length - 1.
    const size_t length = rows.size() / rowBytes;
    for (size_t y = 0; y < length; ++y)
        std::memcpy(out.data() + y * rowBytes, rows.data() + (length - 1 - y) * rowBytes, rowBytes);
}

void ReverseBits(const Bytes &bytes, Bytes &out) {
    // Built once, on the first call. Bit n moves to bit 7 - n, so 0x06 becomes 0x60 and 0x01
    // becomes 0x80.
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i)
            for (unsigned bit = 0; bit < 8; ++bit) t[i] = static_cast<uint8_t>(t[i] | ((i >> bit) & 1u) << (7 - bit));
        return t;
    }();
    out.resize(bytes.size());
    const uint8_t *__restrict in = bytes.data();
    uint8_t *__restrict o = out.data();
    for (size_t i = 0; i < bytes.size(); ++i) o[i] = table[in[i]];
}

void Invert(const Bytes &bytes, Bytes &out) {
    out.resize(bytes.size());
    const uint8_t *__restrict in = bytes.data();
    uint8_t *__restrict o = out.data();
    for (size_t i = 0; i < bytes.size(); ++i) o[i] = static_cast<uint8_t>(~in[i]);
}

void DoubleRows(const Bytes &rows, Bytes &out, size_t rowBytes) {
    out.resize(rows.size() * 2);
    // Input row y lands in output rows 2y and 2y + 1.
    for (size_t y = 0; y * rowBytes < rows.size(); ++y) {
        std::memcpy(out.data() + 2 * y * rowBytes, rows.data() + y * rowBytes, rowBytes);
        std::memcpy(out.data() + (2 * y + 1) * rowBytes, rows.data() + y * rowBytes, rowBytes);
    }
}

// Gray rows of width, padded with white to 16.
void Pad16(const Bytes &gray, Bytes &out, size_t width) {
    // Rounds up to the next multiple of 16: a width of 2470 gives 2485 / 16 = 155, times 16 =
    // 2480, so each row gets 10 bytes of 0xFF.
    const size_t padded = (width + 15) / 16 * 16, length = gray.size() / width;
    out.resize(padded * length);
    for (size_t y = 0; y < length; ++y) {
        std::memcpy(out.data() + y * padded, gray.data() + y * width, width);
        std::memset(out.data() + y * padded + width, 0xFF, padded - width);
    }
}

void QuadRows(const Bytes &rows, Bytes &out, size_t rowBytes) {
    // Rounds a row up to a multiple of 4 bytes: 310 becomes 312, and the two added bytes are zero.
    const size_t quad = (rowBytes + 3) / 4 * 4, length = rows.size() / rowBytes;
    out.resize(quad * length);
    for (size_t y = 0; y < length; ++y) {
        std::memcpy(out.data() + y * quad, rows.data() + y * rowBytes, rowBytes);
        std::memset(out.data() + y * quad + rowBytes, 0, quad - rowBytes);
    }
}

// Writes each row as alternating run lengths, 16 bits each with the low byte first. A run never
// exceeds the width of 2480, so it fits.
void Runs(const Bytes &bits, Bytes &out) {
    out.clear();
    for (size_t y = 0; y < kLength; ++y) {
        const uint8_t *row = bits.data() + y * kBitRow;
        // Each row starts as if its colour were 0. A row whose first bit is 1 therefore opens with
        // a run of length 0, and the reader can tell colours by position alone: bits 11100000 give
        // 0, 3, 5.
        unsigned colour = 0;
        uint32_t run = 0;
        for (uint32_t x = 0; x < kWidth; ++x) {
            const unsigned bit = (row[x >> 3] >> (7 - (x & 7))) & 1u;
            if (bit != colour) {
                out.push_back(static_cast<uint8_t>(run));
                out.push_back(static_cast<uint8_t>(run >> 8));
                colour = bit;
                run = 0;
            }
            ++run;
        }
        out.push_back(static_cast<uint8_t>(run));
        out.push_back(static_cast<uint8_t>(run >> 8));
    }
}

void Unruns(const Bytes &runs, Bytes &out) {
    out.resize(kBitRow * kLength);
    // With the output cleared first, only the runs of colour 1 have to be drawn.
    std::memset(out.data(), 0, out.size());
    uint32_t x = 0, y = 0;
    unsigned colour = 0;
    for (size_t i = 0; i + 1 < runs.size(); i += 2) {
        const uint32_t run = runs[i] | uint32_t{runs[i + 1]} << 8;
        if (colour) zelkit::FillBits(out.data() + y * kBitRow, x, x + run, true);
        x += run;
        colour ^= 1;
        // The runs of a row add up to the width, and that sum is the only mark of a row's end. The
        // colour goes back to 0 there, whatever the last run was. A run of length 0 at the start
        // leaves x at 0 and only switches the colour.
        if (x == kWidth) x = 0, colour = 0, ++y;
    }
}

// Rows are coded separately, so neither a run nor a literal crosses a row end. For the row 5 7 7 7
// the output is 00 05 (one literal byte), then FE 07 (three sevens).
void PackBits(const Bytes &rows, Bytes &out, size_t rowBytes) {
    out.clear();
    for (size_t y = 0; y * rowBytes < rows.size(); ++y) {
        const uint8_t *row = rows.data() + y * rowBytes;
        size_t i = 0;
        while (i < rowBytes) {
            size_t run = 1;
            while (i + run < rowBytes && run < 128 && row[i + run] == row[i]) ++run;
            // A pair is coded as a run only at the start or end of a row; elsewhere it joins the
            // literals around it. The code byte is 1 - run: 3 gives -2 (0xFE) and the longest run,
            // 128, gives -127 (0x81), so -128 is never written.
            if (run >= 3 || (run == 2 && (i + 2 == rowBytes || i == 0))) {
                out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
                out.push_back(row[i]);
                i += run;
                continue;
            }
            // Collects bytes until three equal ones follow, the row ends or 128 are taken. It
            // takes at least one, because three equal bytes right at i were coded as a run above,
            // so literal - 1 cannot go below zero.
            size_t literal = 0;
            while (i + literal < rowBytes && literal < 128 &&
                   !(i + literal + 2 < rowBytes && row[i + literal] == row[i + literal + 1] &&
                     row[i + literal] == row[i + literal + 2]))
                ++literal;
            out.push_back(static_cast<uint8_t>(literal - 1));
            out.insert(out.end(), row + i, row + i + literal);
            i += literal;
        }
    }
}

void UnpackBits(const Bytes &coded, Bytes &out, size_t total) {
    out.clear();
    for (size_t i = 0; i < coded.size() && out.size() < total;) {
        // The sign picks the case: 0 to 127 copies the next code + 1 bytes, -1 to -127 repeats the
        // next byte 1 - code times (0xFE, that is -2, gives three), and -128 stands for nothing
        // and is skipped.
        const auto code = static_cast<int8_t>(coded[i++]);
        if (code >= 0) {
            out.insert(out.end(), coded.begin() + static_cast<long>(i), coded.begin() + static_cast<long>(i) + code + 1);
            i += static_cast<size_t>(code) + 1;
        } else if (code != -128) {
            out.insert(out.end(), static_cast<size_t>(1 - code), coded[i++]);
        }
    }
}

void Deflate(const Bytes &data, Bytes &out) {
    // compressBound gives the largest size the result can have. compress2 takes that as the room
    // available and replaces it with the length written, to which out is then cut. The level
    // matters too, since the module's output has to equal this byte for byte.
    uLongf size = compressBound(data.size());
    out.resize(size);
    compress2(out.data(), &size, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
    out.resize(size);
}

// The coded data does not tell uncompress how much room it needs, so total has to be the uncoded
// size or more.
void Inflate(const Bytes &data, Bytes &out, size_t total) {
    out.resize(total);
    uLongf size = total;
    uncompress(out.data(), &size, data.data(), data.size());
    out.resize(size);
}

// Stores v with its low byte first, the order BMP headers use; b must already reach to at + 4.
void Put32(Bytes &b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// A bottom-up 24-bit BMP of RGB rows.
void BmpOf(const Bytes &rgb, Bytes &out) {
    // Rows are padded to a multiple of 4 bytes. At this width 2480 * 3 = 7440 is one already, so
    // no padding arises and the pixel data is 7440 * 3508 = 26099520 bytes after the 54 of the
    // headers.
    const size_t stride = (size_t{kWidth} * 3 + 3) / 4 * 4;
    out.resize(54 + stride * kLength);
    std::memset(out.data(), 0, 54);
    out[0] = 'B', out[1] = 'M';
    Put32(out, 2, static_cast<uint32_t>(out.size()));
    Put32(out, 10, 54);
    Put32(out, 14, 40);
    Put32(out, 18, kWidth);
    Put32(out, 22, kLength);
    out[26] = 1, out[28] = 24;
    Put32(out, 34, static_cast<uint32_t>(stride * kLength));
    // Pixels per metre, the unit of the BMP header: 300 / 0.0254 is about 11811.
    Put32(out, 38, 11811);
    Put32(out, 42, 11811);
    for (size_t y = 0; y < kLength; ++y) {
        // The positive height in the header means the bottom row comes first, so file row 0 is
        // image row 3507. The inner loop also turns RGB into the blue, green, red order of the
        // format.
        const uint8_t *row = rgb.data() + (kLength - 1 - y) * kWidth * 3;
        uint8_t *to = out.data() + 54 + y * stride;
        for (size_t x = 0; x < kWidth; ++x) {
            to[3 * x] = row[3 * x + 2];
            to[3 * x + 1] = row[3 * x + 1];
            to[3 * x + 2] = row[3 * x];
        }
        std::memset(to + size_t{kWidth} * 3, 0, stride - size_t{kWidth} * 3);
    }
}

void RgbOfBmp(const Bytes &bmp, Bytes &out) {
    // The pixels' start is read from the header rather than assumed. Its two low bytes are enough
    // here: BmpOf writes 54.
    const size_t stride = (size_t{kWidth} * 3 + 3) / 4 * 4, at = bmp[10] | size_t{bmp[11]} << 8;
    out.resize(size_t{kWidth} * kLength * 3);
    for (size_t y = 0; y < kLength; ++y) {
        const uint8_t *row = bmp.data() + at + (kLength - 1 - y) * stride;
        uint8_t *to = out.data() + y * kWidth * 3;
        for (size_t x = 0; x < kWidth; ++x) {
            to[3 * x] = row[3 * x + 2];
            to[3 * x + 1] = row[3 * x + 1];
            to[3 * x + 2] = row[3 * x];
        }
    }
}

// A loop as a function of the input alone, for making pages.
Bytes Made(void (*loop)(const Bytes &, Bytes &), const Bytes &in) {
    // Takes a plain function pointer, so it fits only loops without further arguments; those that
    // need a row length or a dither are wrapped in lambdas in Cases.
    Bytes out;
    loop(in, out);
    return out;
}

// ---- The cases ----------------------------------------------------------------

struct Case {
    // One row of the comparison. The page is not owned and must stay alive as long as the case. A
    // null dither leaves the filter's own setting alone.
    const char *name;
    const char *pipe;
    const Page *page;
    std::function<void(const Bytes &, Bytes &)> loop;
    const char *dither = nullptr;
};



const Page &Keep(Page page) {
    // The vector may move its pointers as it grows, but not the pages they point to, so references
    // handed out earlier stay valid until the program ends.
    static std::vector<std::unique_ptr<Page>> pages;
    pages.push_back(std::make_unique<Page>(std::move(page)));
    return *pages.back();
}

const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = [] {
        const Page &gray = Gray(), &colour = Colour(), &bw = BlackAndWhite();
        auto made = [](void (*loop)(const Bytes &, Bytes &)) {
            return [loop](const Bytes &in) { return Made(loop, in); };
        };
        const Page &lines = Keep(Derived(colour, {{284, 5000}, {1688, 1}}, made(LinePlanar)));
        // Here and for halfLines the bytes are those of the bilevel page; only the tag that
        // describes them differs.
        const Page &reversed = Keep(Derived(bw, {{266, 2}}, [](const Bytes &b) { return b; }));
        const Page &halfLines = Keep(Derived(bw, {{1684, 1}}, [](const Bytes &b) { return b; }));
        // Runs are timed on a dithered page, many runs a row: a document's
        // few runs are over before the zone's fixed cost is.
        const Page &dithered = Keep(Derived(gray, {{258, 1}}, [](const Bytes &g) {
            Bytes out;
            Bilevel(g, out, zelkit::Dither::ErrorDiffusion);
            return out;
        }));
        const Page &runs = Keep(Derived(dithered, {{259, 50002}}, made(Runs)));
        const Page &packed = Keep(Derived(gray, {{259, 32773}}, [](const Bytes &g) {
            Bytes out;
            PackBits(g, out, kWidth);
            return out;
        }));
        const Page &deflated = Keep(Derived(gray, {{259, 50013}}, made(Deflate)));
        const Page &bmp = Keep(Derived(colour, {{259, 50006}}, made(BmpOf)));
        // Takes the first 2470 * 3508 bytes of the gray page as they lie. The picture is skewed by
        // this, which does not matter for padding rows.
        const Page &narrow = Keep(Page{{{256, 2470}, {257, kLength}, {258, 8}, {277, 1}},
                                       Bytes(gray.bytes.begin(), gray.bytes.begin() + 2470 * kLength)});
        // The decoding loops capture this by value, because the cases outlive this function's
        // locals.
        const size_t grayBytes = gray.bytes.size();
        using zelkit::Dither;
        return std::vector<Case>{
            {"gray_8_from_rgb", "ZFGRAY,8", &colour, GrayFromRgb},
            {"gray_4_from_rgb", "ZFGRAY,4", &colour, Gray4FromRgb},
            {"gray_1_threshold", "ZFGRAY,1", &gray, [](const Bytes &g, Bytes &o) { Bilevel(g, o, Dither::Threshold); }},
            {"gray_1_diffusion", "ZFGRAY,1", &gray, [](const Bytes &g, Bytes &o) { Bilevel(g, o, Dither::ErrorDiffusion); },
             "Error diffusion"},
            {"palette_8_from_rgb", "ZFPAL,8", &colour, [](const Bytes &c, Bytes &o) { PaletteFromRgb(c, o, true); }},
            {"palette_4_from_rgb", "ZFPAL,4", &colour, [](const Bytes &c, Bytes &o) { PaletteFromRgb(c, o, false); }},
            {"rgb24_from_gray", "ZFRGB24", &gray, RgbFromGray},
            {"rgb24_from_lines", "ZFRGB24", &lines, Interleave},
            {"swap", "ZFSWAP", &colour, Swap},
            {"planar", "ZFPLANAR", &colour, LinePlanar},
            {"flip", "ZFFLIP", &colour, [](const Bytes &c, Bytes &o) { Flip(c, o, size_t{kWidth} * 3); }},
            {"bitrev", "ZFBITREV", &reversed, ReverseBits},
            {"invert", "ZFINVERT", &gray, Invert},
            {"double", "ZFDOUBLE", &halfLines, [](const Bytes &b, Bytes &o) { DoubleRows(b, o, kBitRow); }},
            {"pad16", "ZFPAD16", &narrow, [](const Bytes &g, Bytes &o) { Pad16(g, o, 2470); }},
            {"runs", "ZFRUNS", &dithered, Runs},
            {"unruns", "ZFUNRUNS", &runs, Unruns},
            {"packbits_encode", "ZFPBENC", &gray, [](const Bytes &g, Bytes &o) { PackBits(g, o, kWidth); }},
            {"packbits_decode", "ZFPBDEC", &packed, [grayBytes](const Bytes &p, Bytes &o) { UnpackBits(p, o, grayBytes); }},
            {"deflate_encode", "ZFZIPENC", &gray, Deflate},
            {"deflate_decode", "ZFZIPDEC", &deflated, [grayBytes](const Bytes &d, Bytes &o) { Inflate(d, o, grayBytes); }},
            {"quad", "ZFQUAD", &bw, [](const Bytes &b, Bytes &o) { QuadRows(b, o, kBitRow); }},
            {"bmp_encode", "ZFBMPENC", &colour, BmpOf},
            {"bmp_decode", "ZFBMPDEC", &bmp, RgbOfBmp},
        };
    }();
    return cases;
}

void Loop(benchmark::State &state, const Case &c) {
    const Page &page = *c.page;
    Bytes out;
    // This untimed call gives out its storage and builds any table the loop keeps, so the timed
    // turns do not pay for them.
    c.loop(page.bytes, out);
    for (auto _ : state) {
        c.loop(page.bytes, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the input's bytes, coded or not; the table of PrintRatios counts the larger side
    // instead, so the two rates can differ for one case.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.bytes.size()));
}

void ThroughThePipe(benchmark::State &state, const Case &c) {
    const Page &page = *c.page;
    Pipe pipe(c.pipe, page);
    if (!pipe.ok()) {
        state.SkipWithError("the pipe does not load");
        return;
    }
    if (c.dither) ZelTagSetAscii(pipe.filter(), kDither, c.dither);
    Bytes out, expected;
    c.loop(page.bytes, expected);
    // A wrong conversion must not get a time, so the output has to match the loop's byte for byte
    // first. The timed runs below pass null and keep nothing.
    if (!pipe.Run(&out) || out != expected) {
        state.SkipWithError("the pipe's output is not the loop's");
        return;
    }
    for (auto _ : state) {
        if (!pipe.Run(nullptr)) state.SkipWithError("the zone failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.bytes.size()));
}

// The fixed cost of a zone through a filter: a 16 x 16 gray image through
// the inverter, beside the same zone from the scanner straight to the sink.
void SmallZone(benchmark::State &state, bool filter) {
    // Static because the source keeps a pointer to its bytes. With only 256 bytes to convert,
    // nearly all the time is the zone's start and end, and the difference between the two variants
    // is what the filter adds.
    static const Page tiny{{{256, 16}, {257, 16}, {258, 8}, {277, 1}}, Bytes(256, 7)};
    Pipe pipe(filter ? "ZFINVERT" : "", tiny);
    if (!pipe.ok()) {
        state.SkipWithError("the pipe does not load");
        return;
    }
    for (auto _ : state) {
        if (!pipe.Run(nullptr)) state.SkipWithError("the zone failed");
    }
}

// The ratio of each case, measured apart from the benchmarks above: on a
// shared machine the load changes between two benchmarks, so the loop and
// the pipe take turns, page after page, and the medians of the turns
// count.
void PrintRatios() {
    using Clock = std::chrono::steady_clock;
    // An odd number, so the median is a turn that was really measured: the fifth of nine.
    constexpr int kTurns = 9;
    std::printf("\n%-20s %-9s %10s %10s %7s   (medians of %d turns; MB of the uncompressed side)\n", "filter",
                "module", "loop MB/s", "pipe MB/s", "ratio", kTurns);
    for (const Case &c : Cases()) {
        const Page &page = *c.page;
        Pipe pipe(c.pipe, page);
        if (!pipe.ok()) continue;
        if (c.dither) ZelTagSetAscii(pipe.filter(), kDither, c.dither);
        Bytes out;
        // One untimed turn of each, so that neither side's first measured turn includes its first
        // allocations.
        c.loop(page.bytes, out);
        pipe.Run(nullptr);
        std::vector<double> loops, pipes, ratios;
        for (int turn = 0; turn < kTurns; ++turn) {
            const auto start = Clock::now();
            c.loop(page.bytes, out);
            benchmark::DoNotOptimize(out.data());
            const auto middle = Clock::now();
            pipe.Run(nullptr);
            const auto end = Clock::now();
            loops.push_back(std::chrono::duration<double>(middle - start).count());
            pipes.push_back(std::chrono::duration<double>(end - middle).count());
            // Loop time over pipe time is the pipe's share of the loop's throughput, both having
            // done the same page: 10 ms against 12.5 ms gives 0.8.
            ratios.push_back(loops.back() / pipes.back());
        }
        // Works on a copy, so sorting does not disturb the caller's order of turns.
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double megabytes = static_cast<double>(std::max(out.size(), page.bytes.size())) / 1e6;
        // The median of the turns' own ratios, not the quotient of the two medians, so it need not
        // equal the quotient of the MB/s columns exactly.
        const double ratio = median(ratios);
        std::printf("%-20s %-9s %10.0f %10.0f %7.2f  (goal 0.7: %s)\n", c.name, c.pipe, megabytes / median(loops),
                    megabytes / median(pipes), ratio, ratio >= 0.7 ? "met" : "missed");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows; anything left ends the program before the pages
    // are scanned.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The first call of Cases scans and derives every page, so this work is done before any
    // benchmark starts.
    for (const Case &c : Cases()) {
        benchmark::RegisterBenchmark((std::string("loop/") + c.name).c_str(), Loop, c)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("pipe/") + c.name).c_str(), ThroughThePipe, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("zone/bare", SmallZone, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("zone/ZFINVERT", SmallZone, true)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    // Goes through all the cases by itself, so a benchmark filter on the command line does not
    // shorten this table.
    PrintRatios();
    benchmark::Shutdown();
    return 0;
}
