// 10,000 cycles of ZelDrvLoad + ZelDrvInitialize + ZelDrvUnload of a
// fixture driver: the cost of one cycle, and what the cycles leave behind
// (the growth of allocated memory and of open descriptors over the run,
// both expected to be 0).

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include <filesystem>
#include <string>

#include "support/process_usage.h"
#include "support/test_env.h"

namespace {

using zel::test::AllocatedBytes;
using zel::test::OpenDescriptors;

void BM_LoadInitializeUnload(benchmark::State &state) {
    const zel::test::TempDir directory;
    std::filesystem::create_directories(directory.file("windir"));
    const zel::test::ScopedEnv windir("ZEL_WINDIR", directory.file("windir"));
    std::filesystem::copy_file(zel::test::FixturePath("loadmodels"), directory.file("loadmodels.zln"));
    ZelDrvSetSysDir(directory.str().c_str());
    auto cycle = [&state] {
        ZelDrvHandle handle{};
        if (ZelDrvLoad(nullptr, "loadmodels", &handle, 0) != 0 || ZelDrvInitialize(&handle, 0, 0) != 0)
            state.SkipWithError("the fixture driver did not load");
        ZelDrvUnload(&handle);
    };
    for (int i = 0; i < 100; ++i) cycle();
    const size_t bytes = AllocatedBytes();
    const size_t descriptors = OpenDescriptors();
    for (auto _ : state) cycle();
    state.counters["memory_growth_bytes"] =
        static_cast<double>(static_cast<long long>(AllocatedBytes()) - static_cast<long long>(bytes));
    state.counters["descriptor_growth"] =
        static_cast<double>(static_cast<long long>(OpenDescriptors()) - static_cast<long long>(descriptors));
    ZelDrvSetSysDir(nullptr);
}
BENCHMARK(BM_LoadInitializeUnload)->Unit(benchmark::kMicrosecond)->Iterations(10000);

}  // namespace

BENCHMARK_MAIN();
