// A message that no driver answers, sent to the head of a pipe of 8
// drivers that leave everything to the default handler, beside 8 plain
// indirect calls of a procedure that answers 0.
//
// Run: scripts/bench.sh pipe_pass_down (BENCHMARK_REPETITIONS=5 for medians); the
// ratios of the comparisons follow the table.

#include <zel/zel.h>

#include <array>

#include "pipe_bench_support.h"

namespace {

constexpr int kDrivers = 8;
constexpr uint32_t kDriverMessage = 0x650;

void PassDownEightDrivers(benchmark::State &state) {
    zel::bench::PipeOfDefaults<kDrivers> pipe;
    for (auto _ : state) benchmark::DoNotOptimize(ZelDrvSend(&pipe.head(), kDriverMessage, 1, 2));
}
BENCHMARK(PassDownEightDrivers);

__attribute__((noinline)) int32_t ZEL_CALL AnswerNothing(ZelDrvD *record, uint32_t message, uintptr_t p1,
                                                         uintptr_t p2) {
    benchmark::DoNotOptimize(record);
    benchmark::DoNotOptimize(message);
    benchmark::DoNotOptimize(p1);
    benchmark::DoNotOptimize(p2);
    return 0;
}

void EightIndirectCalls(benchmark::State &state) {
    std::array<ZelDrvProc, kDrivers> procedures;
    procedures.fill(AnswerNothing);
    benchmark::DoNotOptimize(procedures.data());
    for (auto _ : state) {
        int32_t answer = 0;
        for (ZelDrvProc procedure : procedures) answer |= procedure(nullptr, kDriverMessage, 1, 2);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(EightIndirectCalls);

}  // namespace

int main(int argc, char **argv) {
    return zel::bench::RunComparisons(argc, argv, {{"PassDownEightDrivers", "EightIndirectCalls", 10}});
}
