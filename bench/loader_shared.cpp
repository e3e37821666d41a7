// 10,000 cycles of ZelDrvLoad + ZelDrvInitialize + ZelDrvUnload of a
// fixture driver: the cost of one cycle, and what the cycles leave behind
// (the growth of allocated memory and of open descriptors over the run,
// both expected to be 0).

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/process_usage.h"

namespace {

using zel::test::AllocatedBytes;
using zel::test::OpenDescriptors;

void BM_LoadInitializeUnload(benchmark::State &state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelbench-XXXXXX").string();
    std::string directory = mkdtemp(pattern.data());
    std::filesystem::create_directories(directory + "/windir");
    setenv("ZEL_WINDIR", (directory + "/windir").c_str(), 1);
    std::filesystem::copy_file(std::string(ZEL_TEST_FIXTURE_DIR) + "/loadmodels.zln", directory + "/loadmodels.zln");
    ZelDrvSetSysDir(directory.c_str());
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
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_LoadInitializeUnload)->Unit(benchmark::kMicrosecond)->Iterations(10000);

}  // namespace

BENCHMARK_MAIN();
