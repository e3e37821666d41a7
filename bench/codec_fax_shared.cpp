// The G4 and JBIG encoders through the real pipe against the programs of
// their libraries doing the same work, in process: an A4 page at 300 dpi
// in black and white (2480 x 3508) from TESTSCAN.
//
// Each on two pages: /0 TESTSCAN's drawing thresholded (large areas,
// few runs), /1 the same dithered with "Ordered 4x4" (its gray ramps
// become patterns of short runs, harder on every coder).
//
// - ScanA4: TESTSCAN's page into a sink, nothing else.
// - ScanA4ToG4, ScanA4ToJbig: TESTSCAN|ZFRUNS|ZFG4ENC (|ZFJBGRUN) into a
//   sink; less ScanA4, the conversion alone.
// - TiffcpG4: what `tiffcp -c g4 page.tif out.tif` does with the same
//   page as an uncompressed TIFF: reads its rows and writes them through
//   libtiff's G4 encoder into a TIFF file.
// - PbmtojbgSequential: what `pbmtojbg -q page.pbm out.jbg` does: reads
//   the PBM file, codes it with jbigkit and writes the JBIG file.
//
// Run: scripts/bench.sh codec_fax (BENCHMARK_REPETITIONS=5 for medians).
// The lines after the table give each conversion's time and its speed
// against the program's: the goal for G4 is at least 0.8x of tiffcp.

#include <benchmark/benchmark.h>
#include <tiffio.h>

extern "C" {
#include <jbig.h>
}

#include <zel/zel.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "conversion_bench.h"

namespace {

using zel::bench::g_keep;
using zel::bench::g_received;

constexpr int32_t kWidth = 2480, kLength = 3508;

// TESTSCAN's A4 page through pipe ("" for the scanner alone) into the
// counting sink.
class Chain : public zel::bench::ScanChain {
public:
    Chain(const std::string &pipe, bool dithered)
        : ScanChain(pipe, [dithered](const ZelDrvHandle *scanner) {
              return ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, 1) == 0 &&
                     ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, kWidth) == 0 &&
                     ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, kLength) == 0 &&
                     (!dithered || ZelTagSetAscii(scanner, 0x500, "Ordered 4x4") == 0);
          }) {}
};

void RunChain(benchmark::State &state, const std::string &pipe) {
    Chain chain(pipe, state.range(0) != 0);
    for (auto _ : state) {
        if (!chain.Run()) {
            state.SkipWithError("the pipe failed");
            return;
        }
    }
    state.counters["bytes out"] = static_cast<double>(g_received);
}
void ScanA4(benchmark::State &state) { RunChain(state, ""); }
void ScanA4ToG4(benchmark::State &state) { RunChain(state, "ZFRUNS|ZFG4ENC"); }
void ScanA4ToJbig(benchmark::State &state) { RunChain(state, "ZFRUNS|ZFJBGRUN"); }
BENCHMARK(ScanA4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanA4ToG4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanA4ToJbig)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The page, as the programs get it: files in a scratch directory.
struct PageFiles {
    std::filesystem::path dir, tiff, pbm;
    explicit PageFiles(bool dithered) {
        dir = std::filesystem::temp_directory_path() /
              ("zel-bench-fax-" + std::to_string(getpid()) + (dithered ? "-dithered" : ""));
        std::filesystem::create_directories(dir);
        tiff = dir / "page.tif";
        pbm = dir / "page.pbm";
        std::vector<uint8_t> rows;
        g_keep = &rows;
        Chain("", dithered).Run();
        g_keep = nullptr;
        const size_t rowBytes = (kWidth + 7) / 8;
        TIFF *out = TIFFOpen(tiff.c_str(), "w");
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, kLength);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, 0));
        for (int32_t y = 0; y < kLength && rows.size() == rowBytes * kLength; ++y)
            TIFFWriteScanline(out, rows.data() + y * rowBytes, static_cast<uint32_t>(y), 0);
        TIFFClose(out);
        std::ofstream p(pbm, std::ios::binary);
        p << "P4\n" << kWidth << " " << kLength << "\n";
        p.write(reinterpret_cast<const char *>(rows.data()), static_cast<std::streamsize>(rows.size()));
    }
    ~PageFiles() { std::filesystem::remove_all(dir); }
};
PageFiles &Files(bool dithered) {
    static PageFiles plain(false), patterned(true);
    return dithered ? patterned : plain;
}

// tiffcp's copy of a contiguous image by rows, with its G4 output fields.
void TiffcpG4(benchmark::State &state) {
    const PageFiles &files = Files(state.range(0) != 0);
    const std::string out = (files.dir / "out.tif").string();
    for (auto _ : state) {
        TIFF *in = TIFFOpen(files.tiff.c_str(), "r");
        TIFF *o = TIFFOpen(out.c_str(), "w");
        uint32_t width = 0, length = 0;
        TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(in, TIFFTAG_IMAGELENGTH, &length);
        TIFFSetField(o, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(o, TIFFTAG_IMAGELENGTH, length);
        TIFFSetField(o, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(o, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(o, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(o, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(o, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(o, 0));
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(in)));
        for (uint32_t y = 0; y < length; ++y) {
            TIFFReadScanline(in, row.data(), y, 0);
            TIFFWriteScanline(o, row.data(), y, 0);
        }
        TIFFClose(o);
        TIFFClose(in);
    }
    state.counters["bytes out"] = static_cast<double>(std::filesystem::file_size(out));
}
BENCHMARK(TiffcpG4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void WriteJbig(unsigned char *start, size_t length, void *file) { std::fwrite(start, 1, length, static_cast<FILE *>(file)); }

// pbmtojbg -q: the PBM read whole, one sequential layer, its default options.
void PbmtojbgSequential(benchmark::State &state) {
    const PageFiles &files = Files(state.range(0) != 0);
    const std::string out = (files.dir / "out.jbg").string();
    for (auto _ : state) {
        std::ifstream in(files.pbm, std::ios::binary);
        std::string magic;
        uint32_t width = 0, length = 0;
        in >> magic >> width >> length;
        in.get();
        std::vector<unsigned char> bitmap(size_t{(width + 7) / 8} * length);
        in.read(reinterpret_cast<char *>(bitmap.data()), static_cast<std::streamsize>(bitmap.size()));
        FILE *o = std::fopen(out.c_str(), "wb");
        unsigned char *planes[1] = {bitmap.data()};
        jbg_enc_state s;
        jbg_enc_init(&s, width, length, 1, planes, WriteJbig, o);
        jbg_enc_layers(&s, 0);
        jbg_enc_out(&s);
        jbg_enc_free(&s);
        std::fclose(o);
    }
    state.counters["bytes out"] = static_cast<double>(std::filesystem::file_size(out));
}
BENCHMARK(PbmtojbgSequential)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    std::vector<zel::bench::Conversion> conversions;
    for (const char *page : {"/0", "/1"}) {
        const std::string scan = std::string("ScanA4") + page, on = std::string(" page ") + (page + 1);
        conversions.push_back({"ScanA4ToG4" + std::string(page), scan, "TiffcpG4" + std::string(page),
                               "G4 (ZFRUNS|ZFG4ENC) vs tiffcp -c g4" + on, 0.8});
        conversions.push_back({"ScanA4ToJbig" + std::string(page), scan, "PbmtojbgSequential" + std::string(page),
                               "JBIG (ZFRUNS|ZFJBGRUN) vs pbmtojbg -q" + on, 0});
    }
    return zel::bench::RunConversions(argc, argv, std::move(conversions));
}
