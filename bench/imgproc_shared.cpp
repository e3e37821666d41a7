// The image processor (ZFIMGPRC) on an A4 page at 300 dpi in black and
// white (2480 x 3508): TESTSCAN's document page turned by 3 degrees, with
// specks of 3 pixels and a dark border of 60, cleaned (deskew, despeckle,
// border: argument 7) through the pipe, against the same Leptonica calls
// on the same image already in memory as a Leptonica image.
//
// Pipe: a memory scanner hands the page's rows on in buffers of 65535
// bytes without copying them; the image processor, loaded by the real
// loader from "ZFIMGPRC,7", copies them into its page image, works on it
// and copies the result out through its output buffers; a sink counts the
// bytes. Leptonica: border components, their large ones taken away, specks
// selected out, the skew found and the page turned by shears, with the
// parameters the image processor uses. Before timing, the pipe's page is
// checked to be the Leptonica page, pixel for pixel.
//
// Text recognition: zelscan's recognizer (Tesseract, English) on the
// document page, level and clean, in black and white and in 8-bit gray:
// the time per page.
//
// Run: scripts/bench.sh imgproc (BENCHMARK_REPETITIONS=5 for medians).
// The last lines give the pipe's throughput as a share of Leptonica's
// from turns taken one after the other (goal: at least 0.9).

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <zel/zel.h>

#include "memory_pipe.h"

#include "text_layer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 2480, kLength = 3508;
constexpr size_t kRowBytes = (kWidth + 7) / 8;
// TESTSCAN's document page (drivers/testscan/README.md).
constexpr uint16_t kTagDrawing = 0x706, kTagSkew = 0x707, kTagSpeckSize = 0x708, kTagBorder = 0x709;

// The memory scanner and the sink of bench/memory_pipe.h.
using zel::bench::MemorySinkMain;
using zel::bench::MemorySourceMain;
using SinkArea = zel::bench::MemorySinkArea;
using SourceArea = zel::bench::MemorySourceArea;

// TESTSCAN's document page in black and white (1 = black) or 8-bit gray,
// turned by skew hundredths of a degree, kept by a sink.
Bytes ScanDocument(int32_t bits, int32_t skew, int32_t specks, int32_t border) {
    Bytes bytes;
    ZelDrvHandle scanner{}, sink{};
    if (ZelDrvLoadInitPipe(ZEL_TEST_DRIVER_DIR, "TESTSCAN", &scanner, ZEL_LOAD_ONLY_DIRECTORY) != 0 ||
        ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(MemorySinkMain), &sink, ZEL_LOAD_PROCEDURE) != 0)
        return bytes;
    static_cast<SinkArea *>(ZelDrvDPrivate(sink.Self))->keep = &bytes;
    ZelTagSetLong(&scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, 1);
    ZelTagSetLong(&scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, static_cast<uint32_t>(bits));
    ZelTagSetLong(&scanner, ZEL_TAG_IMAGE_WIDTH, 0, kWidth);
    ZelTagSetLong(&scanner, ZEL_TAG_IMAGE_LENGTH, 0, kLength);
    ZelTagSetLong(&scanner, kTagDrawing, 0, 1);
    ZelTagSetLong(&scanner, kTagSkew, 0, static_cast<uint32_t>(skew));
    ZelTagSetLong(&scanner, kTagSpeckSize, 0, static_cast<uint32_t>(specks));
    ZelTagSetLong(&scanner, kTagBorder, 0, static_cast<uint32_t>(border));
    ZelDrvAppend(&scanner, &sink);
    Bytes buffer(65535);
    if (ZelRunZone(&scanner, buffer.data(), 65535) != 0) bytes.clear();
    ZelDrvChopTail(&scanner);
    ZelDrvUnload(&sink);
    ZelDrvUnloadPipe(&scanner);
    return bytes;
}

const Bytes &Document() {
    static const Bytes bytes = ScanDocument(1, 300, 3, 60);
    return bytes;
}

// Memory scanner -> ZFIMGPRC,7 -> sink.
class Pipe {
public:
    Pipe() {
        ok_ = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(MemorySourceMain), &source_, ZEL_LOAD_PROCEDURE) == 0 &&
              ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(MemorySinkMain), &sink_, ZEL_LOAD_PROCEDURE) == 0 &&
              ZelDrvLoadInitPipe(ZEL_TEST_DRIVER_DIR, "ZFIMGPRC,7", &filter_, ZEL_LOAD_ONLY_DIRECTORY) == 0;
        if (!ok_) return;
        static_cast<SourceArea *>(ZelDrvDPrivate(source_.Self))->bytes = &Document();
        const std::pair<uint16_t, int32_t> tags[] = {{256, kWidth}, {257, kLength}, {258, 1}, {277, 1}, {262, 0}};
        for (const auto &[tag, value] : tags) {
            ZelTagCreate(&source_, 0, tag, ZEL_TYPE_LONG);
            ZelTagSetLong(&source_, tag, 0, static_cast<uint32_t>(value));
        }
        const int32_t dpi[2] = {300, 1};
        for (uint16_t tag : {ZEL_TAG_X_RESOLUTION, ZEL_TAG_Y_RESOLUTION}) {
            ZelTagCreate(&source_, 0, tag, ZEL_TYPE_RATIONAL);
            ZelTagSetRational(&source_, tag, 0, dpi);
        }
        ok_ = ZelDrvAppend(&source_, &filter_) == 0 && ZelDrvAppend(&source_, &sink_) == 0;
    }
    ~Pipe() {
        if (sink_.Self) ZelDrvChopBeforeDriver(&source_, &sink_);
        if (filter_.Self) {
            ZelDrvChopBeforeDriver(&source_, &filter_);
            ZelDrvUnloadPipe(&filter_);
        }
        ZelDrvUnload(&sink_);
        ZelDrvUnload(&source_);
    }
    bool ok() const { return ok_; }
    bool Run(Bytes *keep) {
        auto *area = static_cast<SinkArea *>(ZelDrvDPrivate(sink_.Self));
        area->keep = keep;
        area->bytes = 0;
        return ZelRunZone(&source_, buffer_.data(), 65535) == 0 && area->bytes == kRowBytes * kLength;
    }

private:
    ZelDrvHandle source_{}, sink_{}, filter_{};
    Bytes buffer_ = Bytes(65535);
    bool ok_ = false;
};

// ---- Leptonica's own calls -------------------------------------------------------

struct PixFree {
    void operator()(PIX *pix) const { pixDestroy(&pix); }
};
using Owned = std::unique_ptr<PIX, PixFree>;

// The page as a Leptonica image (1 = black, words in its byte order).
Owned PageImage(const Bytes &bytes) {
    Owned pix(pixCreate(kWidth, kLength, 1));
    if (!pix) return pix;
    const l_int32 wpl = pixGetWpl(pix.get());
    for (uint32_t y = 0; y < kLength; ++y) {
        auto *line = reinterpret_cast<uint8_t *>(pixGetData(pix.get()) + y * wpl);
        std::memcpy(line, bytes.data() + y * kRowBytes, kRowBytes);
    }
    pixEndianByteSwap(pix.get());
    return pix;
}

Bytes Rows(PIX *pix) {
    Owned copy(pixCopy(nullptr, pix));
    pixEndianByteSwap(copy.get());
    Bytes bytes(kRowBytes * kLength);
    const l_int32 wpl = pixGetWpl(copy.get());
    for (uint32_t y = 0; y < kLength; ++y)
        std::memcpy(bytes.data() + y * kRowBytes, pixGetData(copy.get()) + y * wpl, kRowBytes);
    const unsigned used = kWidth % 8;
    if (used)
        for (uint32_t y = 0; y < kLength; ++y) bytes[y * kRowBytes + kRowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> used);
    return bytes;
}

// Border, specks, skew with the image processor's parameters at 300 dpi:
// borders of half an inch, specks of a hundredth, the skew searched over
// 12 degrees, turned by three shears.
Owned Clean(PIX *page) {
    Owned joined(pixExtractBorderConnComps(page, 8));
    l_int32 changed = 0;
    Owned border(pixSelectBySize(joined.get(), 150, 150, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, &changed));
    Owned inside(pixSubtract(nullptr, page, border.get()));
    Owned clean(pixSelectBySize(inside.get(), 3, 3, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, &changed));
    l_float32 angle = 0, confidence = 0;
    pixFindSkewSweepAndSearch(clean.get(), &angle, &confidence, 4, 2, 12.0f, 1.0f, 0.01f);
    if (confidence < 3.0f || std::fabs(angle) < 0.05f) return clean;
    return Owned(pixRotateShearCenter(clean.get(), static_cast<l_float32>(angle * M_PI / 180.0), L_BRING_IN_WHITE));
}

const PIX *Image() {
    static const Owned pix = PageImage(Document());
    return pix.get();
}

bool Checked() {
    static const bool checked = [] {
        if (Document().size() != kRowBytes * kLength || !Image()) {
            std::fprintf(stderr, "TESTSCAN's document page could not be scanned\n");
            return false;
        }
        Pipe pipe;
        Bytes out;
        if (!pipe.ok() || !pipe.Run(&out)) {
            std::fprintf(stderr, "the pipe TESTSCAN page -> ZFIMGPRC,7 failed\n");
            return false;
        }
        Owned reference = Clean(const_cast<PIX *>(Image()));
        if (!reference || Rows(reference.get()) != out) {
            std::fprintf(stderr, "the pipe's page is not Leptonica's\n");
            return false;
        }
        return true;
    }();
    return checked;
}

void Leptonica(benchmark::State &state) {
    if (!Checked()) {
        state.SkipWithError("the page or the check failed");
        return;
    }
    for (auto _ : state) {
        Owned clean = Clean(const_cast<PIX *>(Image()));
        benchmark::DoNotOptimize(clean.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}

void ThroughThePipe(benchmark::State &state) {
    if (!Checked()) {
        state.SkipWithError("the page or the check failed");
        return;
    }
    Pipe pipe;
    for (auto _ : state)
        if (!pipe.Run(nullptr)) {
            state.SkipWithError("the pipe failed");
            return;
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}

void Recognition(benchmark::State &state, int32_t bits) {
    static const Bytes bilevel = ScanDocument(1, 0, 0, 0), gray = ScanDocument(8, 0, 0, 0);
    const Bytes &page = bits == 1 ? bilevel : gray;
    std::unique_ptr<zelscan::TextRecognizer> recognizer;
    if (page.size() != (bits == 1 ? kRowBytes : kWidth) * kLength || !zelscan::TextRecognizer::Open("eng", &recognizer)) {
        state.SkipWithError("no page or no English recognition data");
        return;
    }
    const zelscan::PageRows rows{kWidth, kLength, 1, static_cast<uint16_t>(bits), 300, 300, page.data()};
    std::vector<zelscan::RecognizedWord> words;
    for (auto _ : state)
        if (!recognizer->Recognize(rows, &words) || words.size() < 50) {
            state.SkipWithError("the page's words were not found");
            return;
        }
    state.counters["words"] = static_cast<double>(words.size());
}

// Turns of Leptonica and the pipe one after the other, so that both see
// the same machine; the median of each.
void PrintShare() {
    if (!Checked()) return;
    constexpr int kTurns = 9;
    Pipe pipe;
    std::vector<double> direct, piped;
    for (int i = 0; i < kTurns; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        Owned clean = Clean(const_cast<PIX *>(Image()));
        auto t1 = std::chrono::steady_clock::now();
        if (!pipe.Run(nullptr)) return;
        auto t2 = std::chrono::steady_clock::now();
        direct.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        piped.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double d = median(direct), p = median(piped), share = d / p;
    std::printf("\nA4 300 dpi, deskew + despeckle + border (medians of %d turns):\n", kTurns);
    std::printf("  Leptonica in memory %8.1f ms\n  ZFIMGPRC,7 in pipe  %8.1f ms\n", d, p);
    std::printf("  pipe throughput / Leptonica's = %.2f  (goal 0.9: %s)\n", share, share >= 0.9 ? "met" : "missed");
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RegisterBenchmark("leptonica/clean", Leptonica)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("pipe/ZFIMGPRC,7", ThroughThePipe)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ocr/eng/bilevel", Recognition, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ocr/eng/gray", Recognition, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    PrintShare();
    benchmark::Shutdown();
    return 0;
}
