// One cycle of a scan's records on a pipe of 5 drivers that leave
// everything to the default handler: a stack, a page and a zone started at
// the head (so 15 records made down the pipe) and ended again.
//
// Run: scripts/bench.sh pipe_records (BENCHMARK_REPETITIONS=5 for medians).

#include <zel/zel.h>

#include "pipe_bench_support.h"

namespace {

constexpr int kDrivers = 5;

struct Scan {
    ZelDrvHandle stack{}, page{}, zone{};
};

bool StartScan(benchmark::State &state, const ZelDrvHandle &head, Scan *scan) {
    if (ZelDrvStartStack(&head, &scan->stack) || ZelDrvStartPage(&scan->stack, &scan->page) ||
        ZelDrvStartZone(&scan->page, &scan->zone)) {
        state.SkipWithError("start failed");
        return false;
    }
    return true;
}

void StackPageZoneCycle(benchmark::State &state) {
    zel::bench::PipeOfDefaults<kDrivers> pipe;
    for (auto _ : state) {
        Scan scan;
        if (!StartScan(state, pipe.head(), &scan)) break;
        ZelDrvEndZone(&scan.zone);
        ZelDrvEndPage(&scan.page);
        ZelDrvEndStack(&scan.stack);
    }
    state.counters["records"] = benchmark::Counter(3.0 * kDrivers, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(StackPageZoneCycle);

// The same cycle ended from the stack alone, its page and zone still open.
void StackPageZoneEndedByTheStack(benchmark::State &state) {
    zel::bench::PipeOfDefaults<kDrivers> pipe;
    for (auto _ : state) {
        Scan scan;
        if (!StartScan(state, pipe.head(), &scan)) break;
        ZelDrvEndStack(&scan.stack);
    }
}
BENCHMARK(StackPageZoneEndedByTheStack);

}  // namespace

int main(int argc, char **argv) { return zel::bench::RunComparisons(argc, argv, {}); }
