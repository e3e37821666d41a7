// The JPEG and JPEG 2000 encoders through the real pipe against the
// programs of their libraries doing the same work, in process: an A4 page
// at 300 dpi in colour (2480 x 3508 RGB) from TESTSCAN.
//
// - ScanA4Colour: TESTSCAN's page into a sink, nothing else.
// - ScanA4ToJpeg: TESTSCAN|ZFJPGENC,W at quality 75 (a JFIF file, what
//   cjpeg writes) into a sink; less ScanA4Colour, the conversion alone.
// - CjpegQuality75: what `cjpeg -quality 75 page.ppm > out.jpg` does with
//   the same page as a PPM file: reads its rows and codes them with
//   libjpeg-turbo's defaults at quality 75 into a file.
// - ScanA4ToJpeg2000: TESTSCAN|ZFJ2KENC (lossless, tiles of 512 rows)
//   into a sink; less ScanA4Colour, the conversion alone.
// - OpjCompress: what `opj_compress -i page.ppm -o out.jp2` does: reads
//   the PPM into an image, codes it as one tile with opj_compress's
//   defaults (lossless, six resolutions, the colour transform) and writes
//   the JP2 file.
//
// Run: scripts/bench.sh codec_image (BENCHMARK_REPETITIONS=5 for medians).
// The lines after the table give each conversion's time and its speed
// against the program's: the goal for JPEG is at least 0.8x of cjpeg.

#include <benchmark/benchmark.h>
#include <openjpeg.h>
#include <unistd.h>

#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <zel/zel.h>

#include "conversion_bench.h"

namespace {

using zel::bench::g_keep;
using zel::bench::g_received;

constexpr int32_t kWidth = 2480, kLength = 3508;
constexpr uint16_t kTagQuality = 0x5E1;

// TESTSCAN's colour A4 page through pipe ("" for the scanner alone) into
// the counting sink; the JPEG encoder at quality 75.
class Chain : public zel::bench::ScanChain {
public:
    explicit Chain(const std::string &pipe)
        : ScanChain(pipe, [&pipe](const ZelDrvHandle *scanner) {
              return ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, 3) == 0 &&
                     ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, 8) == 0 &&
                     ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, kWidth) == 0 &&
                     ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, kLength) == 0 &&
                     (pipe.rfind("ZFJPGENC", 0) != 0 || ZelTagSetLong(scanner, kTagQuality, 0, 75) == 0);
          }) {}
};

void RunChain(benchmark::State &state, const std::string &pipe) {
    Chain chain(pipe);
    for (auto _ : state) {
        if (!chain.Run()) {
            state.SkipWithError("the pipe failed");
            return;
        }
    }
    state.counters["bytes out"] = static_cast<double>(g_received);
}
void ScanA4Colour(benchmark::State &state) { RunChain(state, ""); }
void ScanA4ToJpeg(benchmark::State &state) { RunChain(state, "ZFJPGENC,W"); }
void ScanA4ToJpeg2000(benchmark::State &state) { RunChain(state, "ZFJ2KENC"); }
BENCHMARK(ScanA4Colour)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanA4ToJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanA4ToJpeg2000)->Unit(benchmark::kMillisecond);

// The page as the programs get it: a PPM file in a scratch directory.
struct PageFile {
    std::filesystem::path dir, ppm;
    PageFile() {
        dir = std::filesystem::temp_directory_path() / ("zel-bench-image-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        ppm = dir / "page.ppm";
        std::vector<uint8_t> rows;
        g_keep = &rows;
        Chain("").Run();
        g_keep = nullptr;
        std::ofstream p(ppm, std::ios::binary);
        p << "P6\n" << kWidth << " " << kLength << "\n255\n";
        p.write(reinterpret_cast<const char *>(rows.data()), static_cast<std::streamsize>(rows.size()));
    }
    ~PageFile() { std::filesystem::remove_all(dir); }
};
PageFile &Page() {
    static PageFile page;
    return page;
}

// The PPM's size, its file positioned at the pixels.
bool OpenPpm(std::FILE *f, uint32_t *width, uint32_t *height) {
    int max = 0;
    return std::fscanf(f, "P6 %u %u %d", width, height, &max) == 3 && std::fgetc(f) != EOF && max == 255;
}

// cjpeg -quality 75: its defaults (baseline, 4:2:0, the integer DCT, a
// JFIF marker), the PPM read row by row.
void CjpegQuality75(benchmark::State &state) {
    const PageFile &page = Page();
    const std::string out = (page.dir / "out.jpg").string();
    for (auto _ : state) {
        std::FILE *in = std::fopen(page.ppm.c_str(), "rb");
        std::FILE *o = std::fopen(out.c_str(), "wb");
        uint32_t width = 0, height = 0;
        if (!in || !o || !OpenPpm(in, &width, &height)) {
            state.SkipWithError("the page file");
            return;
        }
        jpeg_compress_struct cinfo;
        jpeg_error_mgr error;
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, o);
        cinfo.image_width = width;
        cinfo.image_height = height;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 75, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        std::vector<uint8_t> row(size_t{width} * 3);
        JSAMPROW pointer = row.data();
        for (uint32_t y = 0; y < height; ++y) {
            if (std::fread(row.data(), 1, row.size(), in) != row.size()) break;
            jpeg_write_scanlines(&cinfo, &pointer, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(o);
        std::fclose(in);
    }
    state.counters["bytes out"] = static_cast<double>(std::filesystem::file_size(out));
}
BENCHMARK(CjpegQuality75)->Unit(benchmark::kMillisecond);

// opj_compress -i page.ppm -o out.jp2: the PPM read into an image of
// 32-bit samples, one tile, its default parameters.
void OpjCompress(benchmark::State &state) {
    const PageFile &page = Page();
    const std::string out = (page.dir / "out.jp2").string();
    for (auto _ : state) {
        std::FILE *in = std::fopen(page.ppm.c_str(), "rb");
        uint32_t width = 0, height = 0;
        if (!in || !OpenPpm(in, &width, &height)) {
            state.SkipWithError("the page file");
            return;
        }
        opj_image_cmptparm_t parts[3];
        std::memset(parts, 0, sizeof parts);
        for (auto &p : parts) {
            p.dx = p.dy = 1;
            p.w = width;
            p.h = height;
            p.prec = 8;
        }
        opj_image_t *image = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
        image->x1 = width;
        image->y1 = height;
        std::vector<uint8_t> row(size_t{width} * 3);
        for (uint32_t y = 0; y < height; ++y) {
            if (std::fread(row.data(), 1, row.size(), in) != row.size()) break;
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t c = 0; c < 3; ++c) image->comps[c].data[size_t{y} * width + x] = row[3 * size_t{x} + c];
        }
        std::fclose(in);
        opj_cparameters_t p;
        opj_set_default_encoder_parameters(&p);
        p.tcp_numlayers = 1;
        p.tcp_rates[0] = 0;
        p.cp_disto_alloc = 1;
        p.tcp_mct = 1;
        opj_codec_t *codec = opj_create_compress(OPJ_CODEC_JP2);
        opj_setup_encoder(codec, &p, image);
        opj_stream_t *stream = opj_stream_create_default_file_stream(out.c_str(), OPJ_FALSE);
        const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                        opj_end_compress(codec, stream);
        opj_stream_destroy(stream);
        opj_destroy_codec(codec);
        opj_image_destroy(image);
        if (!ok) {
            state.SkipWithError("OpenJPEG failed");
            return;
        }
    }
    state.counters["bytes out"] = static_cast<double>(std::filesystem::file_size(out));
}
BENCHMARK(OpjCompress)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return zel::bench::RunConversions(
        argc, argv,
        {{"ScanA4ToJpeg", "ScanA4Colour", "CjpegQuality75", "JPEG (ZFJPGENC,W, quality 75) vs cjpeg -quality 75", 0.8},
         {"ScanA4ToJpeg2000", "ScanA4Colour", "OpjCompress", "JPEG 2000 (ZFJ2KENC) vs opj_compress", 0}});
}
