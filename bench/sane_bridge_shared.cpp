// The SANE bridge beside SANE's own front end: SANE's test backend scanned
// through ZELSANE (loaded as the loader loads it, its data pulled into a
// sink that only counts), and the same device with the same settings
// scanned by scanimage into /dev/null, and by zelscan through ZELSANE into
// /dev/null. All include sane_init and sane_exit; the two programs also pay
// for starting their process. The ratios are the bridge's overhead (goal:
// within 1.2x), through zelscan and in this process.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipe_bench_support.h"
#include "sane_bench_support.h"
#include "support/sink_driver.h"

namespace {

// The test backend only, a colour page of 200 x 200 mm at 300 dpi
// (16.7 MB) of its colour pattern.
const zel::bench::PrivateSane g_sane(zel::bench::SaneFiles{{"dll.conf", "test\n"},
                                      {"test.conf", "mode Color\ndepth 8\nresolution 300.0\n"
                                                    "test-picture \"Color pattern\"\nbr_x 200.0\nbr_y 200.0\n"}});

// One page through ZELSANE: load, open test:0, scan, unload.
size_t ScanThroughBridge() {
    void *module = dlopen(ZEL_TEST_DRIVER_DIR "/zelsane.zln", RTLD_NOW | RTLD_LOCAL);
    if (!module) return 0;
    auto main = reinterpret_cast<ZelDrvProc>(dlsym(module, ZEL_DRIVER_ENTRY));
    ZelDrvHandle scanner{main, module, nullptr, nullptr};
    size_t bytes = 0;
    char model[ZEL_NAME_SIZE] = "test:0";
    zel::test::SinkDriver sink;
    sink.keepBytes = false;
    if (main(nullptr, ZM_START_DRIVER, 0, reinterpret_cast<uintptr_t>(&scanner)) == 0 && sink.loadStatus() == 0) {
        ZelDrvSend(&scanner, ZM_SET_MODEL, reinterpret_cast<uintptr_t>(model), 0);
        ZelDrvSend(&scanner, ZM_INITIALIZE, 0, 0);
        ZelDrvLink(&scanner, sink.handle());
        ZelDrvHandle stack{}, page{}, zone{};
        std::vector<uint8_t> buffer(65535);
        if (ZelDrvStartStack(&scanner, &stack) == 0) {
            if (ZelDrvStartPage(&stack, &page) == 0) {
                int32_t r = ZelDrvStartZone(&page, &zone);
                if (r == 0) r = ZelDrvForward(&zone, nullptr);
                if (r == 0) r = ZelDrvStartData(&zone);
                while (r == 0) r = ZelDrvPutData(&zone, buffer.data(), 65535, 0);
                if (zone.lpfnProc) ZelDrvEndZone(&zone);
                ZelDrvEndPage(&page);
            }
            ZelDrvEndStack(&stack);
        }
    }
    bytes = sink.byteCount;
    sink.Unload();
    if (scanner.Self) ZelDrvSend(&scanner, ZM_END_DRIVER, 0, 0);
    dlclose(module);
    return bytes;
}

void BM_ZelsaneTestBackend(benchmark::State &state) {
    size_t bytes = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bytes = ScanThroughBridge());
    if (bytes != 2362u * 2362u * 3u) state.SkipWithError("ZELSANE did not scan the whole page");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ZelsaneTestBackend)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanimageTestBackend(benchmark::State &state) {
    zel::bench::RunEachIteration(state, "scanimage -d test:0 --format=pnm >/dev/null 2>&1");
}
BENCHMARK(BM_ScanimageTestBackend)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same page written by zelscan through ZELSANE: the comparison
// of two programs, each with its process start.
void BM_ZelscanThroughZelsane(benchmark::State &state) {
    zel::bench::RunZelscanEachIteration(state, "-d ZELSANE --model test:0");
}
BENCHMARK(BM_ZelscanThroughZelsane)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return zel::bench::RunComparisons(
        argc, argv, {{"BM_ZelscanThroughZelsane/real_time", "BM_ScanimageTestBackend/real_time", 1.2},
                     {"BM_ZelsaneTestBackend/real_time", "BM_ScanimageTestBackend/real_time", 1.2}});
}
