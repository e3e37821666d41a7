// Describing 500 driver modules (copies of a fixture module with three
// models): with an empty information cache and with a filled one, and
// listing them the way the selection dialogs do (DrvListName for every
// model until the end). Goals: a warm listing of the 500 modules in under
// 20 ms, at least 50 times faster than a cold one.

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipe_bench_support.h"
#include "platform/ini.h"
#include "select/drvinfo.h"
#include "support/test_env.h"

namespace {

constexpr int kModules = 500;
constexpr uint32_t kModels = 3;

// Member order matters: cache is built from directory, so directory has to come first. Destruction
// runs in reverse, so windir goes before the directory that its value names.
struct Modules {
    zel::test::TempDir directory;
    zel::test::ScopedEnv windir;
    std::string cache = directory.file("windir/zelcache.ini");
    std::vector<std::string> paths;

    Modules() {
        std::filesystem::create_directories(directory.file("windir"));
        windir.set("ZEL_WINDIR", directory.file("windir"));
        std::string fixture = zel::test::FixturePath("loadmodels");
        for (int i = 0; i < kModules; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "m%03d.zln", i);
            paths.push_back(directory.file(name));
            std::filesystem::copy_file(fixture, paths.back());
        }
    }

    // Deletes the cache file and also calls the ini layer's ClearCache. A missing file is no error
    // for remove, so this works before anything has been cached.
    void EmptyCache() const {
        std::filesystem::remove(cache);
        zel::platform::ini::ClearCache();
    }
    // Asks each module for models 0 to models - 1: Describe(1) makes 500 calls, Describe(kModels)
    // makes 1500.
    void Describe(uint32_t models) const {
        char name[ZEL_MODEL_NAME_SIZE];
        for (const std::string &path : paths)
            for (uint32_t m = 0; m < models; ++m)
                benchmark::DoNotOptimize(
                    ZelDrvGetInfo(path.c_str(), 0, 0, name, sizeof name, m, nullptr, nullptr, nullptr, 0));
    }
    void List() const {
        char text[ZEL_PATH_SIZE];
        // The loop has no bound of its own: it moves to the next module when DrvListName returns
        // zero.
        for (const std::string &path : paths)
            for (uint32_t m = 0; zel::select::DrvListName(path.c_str(), text, sizeof text, m, ZEL_CLASS_SCANNER); ++m) {
            }
    }
};

// Built on the first call and shared by the benchmarks, so the 500 copies are made once, outside
// the timed loops. The cache is shared too, which is why each benchmark empties it before
// measuring.
Modules &TheModules() {
    static Modules modules;
    return modules;
}

void BM_Describe500Cold(benchmark::State &state) {
    const Modules &modules = TheModules();
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied before each iteration, with the clock stopped, so that no pass finds what the
        // previous one cached.
        modules.EmptyCache();
        state.ResumeTiming();
        modules.Describe(1);
    }
}
BENCHMARK(BM_Describe500Cold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Describe500Warm(benchmark::State &state) {
    const Modules &modules = TheModules();
    modules.EmptyCache();
    modules.Describe(1);
    for (auto _ : state) modules.Describe(kModels);
}
BENCHMARK(BM_Describe500Warm)->Unit(benchmark::kMillisecond);

void BM_List500Cold(benchmark::State &state) {
    const Modules &modules = TheModules();
    for (auto _ : state) {
        state.PauseTiming();
        modules.EmptyCache();
        state.ResumeTiming();
        modules.List();
    }
}
BENCHMARK(BM_List500Cold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_List500Warm(benchmark::State &state) {
    const Modules &modules = TheModules();
    modules.EmptyCache();
    // An untimed pass after emptying, so that the timed passes don't include the first listing.
    modules.List();
    for (auto _ : state) modules.List();
}
BENCHMARK(BM_List500Warm)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return zel::bench::RunComparisons(argc, argv,
                                      {{"BM_List500Cold/iterations:5", "BM_List500Warm", 0},
                                       {"BM_Describe500Cold/iterations:5", "BM_Describe500Warm", 0}});
}
