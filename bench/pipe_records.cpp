// One cycle of a scan's records on a pipe of 5 drivers that leave
// everything to the default handler: a stack, a page and a zone started at
// the head (so 15 records made down the pipe) and ended again.
//
// Run: scripts/bench.sh pipe_records (BENCHMARK_REPETITIONS=5 for medians); the
// ratios of the comparisons follow the table.

#include <zel/zel.h>

#include <array>

#include "pipe_bench_ratio.h"

namespace {

constexpr int kDrivers = 5;

class PipeOfDefaults {
public:
    PipeOfDefaults() {
        for (auto &handle : handles_) {
            handle.lpfnProc = ZelDrvDefault2;
            ZelDrvSend(&handle, ZM_START_DRIVER, 0, reinterpret_cast<uintptr_t>(&handle));
        }
        for (int k = 0; k + 1 < kDrivers; ++k) ZelDrvLink(handles_[k].Self, &handles_[k + 1]);
    }
    ~PipeOfDefaults() {
        for (auto &handle : handles_) ZelDrvSend(&handle, ZM_END_DRIVER, 0, 0);
    }
    const ZelDrvHandle &head() const { return handles_[0]; }

private:
    std::array<ZelDrvHandle, kDrivers> handles_{};
};

void StackPageZoneCycle(benchmark::State &state) {
    PipeOfDefaults pipe;
    for (auto _ : state) {
        ZelDrvHandle stack{}, page{}, zone{};
        if (ZelDrvStartStack(&pipe.head(), &stack) || ZelDrvStartPage(&stack, &page) ||
            ZelDrvStartZone(&page, &zone)) {
            state.SkipWithError("start failed");
            break;
        }
        ZelDrvEndZone(&zone);
        ZelDrvEndPage(&page);
        ZelDrvEndStack(&stack);
    }
    state.counters["records"] = benchmark::Counter(3.0 * kDrivers, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(StackPageZoneCycle);

// The same cycle ended from the stack alone, its page and zone still open.
void StackPageZoneEndedByTheStack(benchmark::State &state) {
    PipeOfDefaults pipe;
    for (auto _ : state) {
        ZelDrvHandle stack{}, page{}, zone{};
        if (ZelDrvStartStack(&pipe.head(), &stack) || ZelDrvStartPage(&stack, &page) ||
            ZelDrvStartZone(&page, &zone)) {
            state.SkipWithError("start failed");
            break;
        }
        ZelDrvEndStack(&stack);
    }
}
BENCHMARK(StackPageZoneEndedByTheStack);

}  // namespace

int main(int argc, char **argv) { return zel::bench::RunComparisons(argc, argv, {}); }
