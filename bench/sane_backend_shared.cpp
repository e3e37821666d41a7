// The SANE backend beside the library itself: TESTSCAN's flatbed, a
// letter page in colour at 300 dpi (25 MB), scanned by scanimage through
// libsane-zel into /dev/null, and the same page pulled through the zone
// runner in this process into a sink that only counts. scanimage also pays
// for starting its process, sane_init and loading the driver; the zone
// runner pays for loading the driver; zelscan writes the same page into
// /dev/null, as a program of its own. A further run calls the backend's
// entry points in this process, as a front end would. The ratios are the
// backend's overhead: scanimage beside zelscan, and in this process.

#include <dlfcn.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pipe_bench_support.h"
#include "sane_bench_support.h"
#include "support/sink_driver.h"

namespace {

constexpr const char *kDevice = "zel:TESTSCAN:Test Flatbed";

// The library's backend only, found in the build tree.
const std::filesystem::path kDrivers = ZEL_TEST_DRIVER_DIR;
const zel::bench::PrivateSane g_sane(
    zel::bench::SaneFiles{{"dll.conf", "zel\n"}},
    zel::bench::SaneFiles{{"LD_LIBRARY_PATH", (kDrivers / ".." / ".." / "sane").lexically_normal().string()},
                          {"ZEL_SYSDIR", kDrivers.string()}});

size_t ScanThroughZoneRunner() {
    ZelDrvHandle scanner{};
    zel::test::SinkDriver sink;
    sink.keepBytes = false;
    char model[ZEL_NAME_SIZE] = "Test Flatbed";
    const int32_t dpi[2] = {300, 1};
    if (ZelDrvLoad(nullptr, "TESTSCAN", &scanner, 0) == 0 && sink.loadStatus() == 0) {
        ZelDrvSend(&scanner, ZM_SET_MODEL, reinterpret_cast<uintptr_t>(model), 0);
        ZelDrvInitialize(&scanner, 0, 0);
        ZelTagSetLong(&scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, 3);
        ZelTagSetRational(&scanner, ZEL_TAG_X_RESOLUTION, 0, dpi);
        ZelTagSetRational(&scanner, ZEL_TAG_Y_RESOLUTION, 0, dpi);
        ZelDrvLink(&scanner, sink.handle());
        ZelDrvRunContext *run = nullptr;
        std::vector<uint8_t> buffer(65535);
        if (ZelDrvRunStart(&scanner, &run) == 0) {
            while (ZelDrvRunStep(run, buffer.data(), 65535, 0) == 0) {
            }
            ZelDrvRunDone(run);
        }
    }
    ZelDrvUnload(&scanner);
    return sink.byteCount;
}

void BM_ScanimageThroughBackend(benchmark::State &state) {
    zel::bench::RunEachIteration(
        state, std::string("scanimage -d '") + kDevice + "' --mode Color --resolution 300 --format=pnm >/dev/null 2>&1");
}
BENCHMARK(BM_ScanimageThroughBackend)->Unit(benchmark::kMillisecond)->UseRealTime();

// The backend's entry points called in this process, as a front end calls
// them: what the backend costs without scanimage's process and output.
size_t ScanThroughEntryPoints() {
    void *module = dlopen((std::filesystem::path(ZEL_TEST_DRIVER_DIR) / ".." / ".." / "sane" / "libsane-zel.so.1").c_str(),
                          RTLD_NOW | RTLD_LOCAL);
    if (!module) return 0;
    auto init = reinterpret_cast<SANE_Status (*)(SANE_Int *, SANE_Auth_Callback)>(dlsym(module, "sane_zel_init"));
    auto exit = reinterpret_cast<void (*)()>(dlsym(module, "sane_zel_exit"));
    auto open = reinterpret_cast<SANE_Status (*)(SANE_String_Const, SANE_Handle *)>(dlsym(module, "sane_zel_open"));
    auto close = reinterpret_cast<void (*)(SANE_Handle)>(dlsym(module, "sane_zel_close"));
    auto describe = reinterpret_cast<const SANE_Option_Descriptor *(*)(SANE_Handle, SANE_Int)>(
        dlsym(module, "sane_zel_get_option_descriptor"));
    auto control = reinterpret_cast<SANE_Status (*)(SANE_Handle, SANE_Int, SANE_Action, void *, SANE_Int *)>(
        dlsym(module, "sane_zel_control_option"));
    auto start = reinterpret_cast<SANE_Status (*)(SANE_Handle)>(dlsym(module, "sane_zel_start"));
    auto read = reinterpret_cast<SANE_Status (*)(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *)>(
        dlsym(module, "sane_zel_read"));
    auto cancel = reinterpret_cast<void (*)(SANE_Handle)>(dlsym(module, "sane_zel_cancel"));
    size_t bytes = 0;
    SANE_Handle handle = nullptr;
    SANE_Int version = 0;
    if (init(&version, nullptr) == SANE_STATUS_GOOD && open(kDevice + 4, &handle) == SANE_STATUS_GOOD) {
        for (SANE_Int i = 1; const SANE_Option_Descriptor *d = describe(handle, i); ++i) {
            if (d->name && std::strcmp(d->name, SANE_NAME_SCAN_MODE) == 0) {
                char mode[16] = SANE_VALUE_SCAN_MODE_COLOR;
                control(handle, i, SANE_ACTION_SET_VALUE, mode, nullptr);
            } else if (d->name && std::strcmp(d->name, SANE_NAME_SCAN_RESOLUTION) == 0) {
                SANE_Word dpi = 300;
                control(handle, i, SANE_ACTION_SET_VALUE, &dpi, nullptr);
            }
        }
        std::vector<SANE_Byte> buffer(32 * 1024);
        SANE_Int length = 0;
        if (start(handle) == SANE_STATUS_GOOD)
            while (read(handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length) == SANE_STATUS_GOOD)
                bytes += static_cast<size_t>(length);
        cancel(handle);
        close(handle);
    }
    exit();
    dlclose(module);
    return bytes;
}

void BM_BackendEntryPoints(benchmark::State &state) {
    size_t bytes = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bytes = ScanThroughEntryPoints());
    if (bytes != 2550u * 3300u * 3u) state.SkipWithError("the backend did not scan the whole page");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_BackendEntryPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same page written by zelscan: the comparison of two
// programs, each with its process start.
void BM_ZelscanDirect(benchmark::State &state) {
    zel::bench::RunZelscanEachIteration(state, "-d TESTSCAN --model 'Test Flatbed' -m color -r 300");
}
BENCHMARK(BM_ZelscanDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZoneRunnerDirect(benchmark::State &state) {
    size_t bytes = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bytes = ScanThroughZoneRunner());
    if (bytes != 2550u * 3300u * 3u) state.SkipWithError("TESTSCAN did not scan the whole page");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ZoneRunnerDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return zel::bench::RunComparisons(
        argc, argv, {{"BM_ScanimageThroughBackend/real_time", "BM_ZelscanDirect/real_time", 0},
                     {"BM_ScanimageThroughBackend/real_time", "BM_ZoneRunnerDirect/real_time", 0},
                     {"BM_BackendEntryPoints/real_time", "BM_ZoneRunnerDirect/real_time", 0}});
}
