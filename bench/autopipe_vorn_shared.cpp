// ZelAutoPipeVorn against TESTSCAN with every filter role installed (the
// stand-in modules of the tests): a bilevel G4 target and a gray JPEG
// target, from a scanner left in colour. Time per call; goal: under 5 ms.

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include <vector>

#include "autopipe_bench.h"

namespace {

using zel::bench::TagWords;

class Testscan {
public:
    Testscan() { ZelDrvLoad(ZEL_TEST_DRIVER_DIR, "testscan", &handle_, ZEL_LOAD_ONLY_DIRECTORY); }
    ~Testscan() { ZelDrvUnload(&handle_); }
    const ZelDrvHandle *handle() const { return &handle_; }

private:
    ZelDrvHandle handle_{};
};

void Vorn(benchmark::State &state, const std::vector<int32_t> &target) {
    static zel::bench::RoleSandbox sandbox;
    sandbox.Install(zel::bench::kRoleOrder.size());
    Testscan scanner;
    char text[ZEL_AUTOPIPE_TEXT_SIZE] = {};
    int32_t answer = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ZelTagSetLong(scanner.handle(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, 3);
        state.ResumeTiming();
        answer = ZelAutoPipeVorn(scanner.handle(), target.data(), text);
        benchmark::DoNotOptimize(answer);
    }
    state.counters["filters"] = answer;
    state.SetLabel(answer >= 0 ? text : "none");
}

void BM_VornBilevelG4(benchmark::State &state) { Vorn(state, TagWords({{277, 1}, {258, 1}, {259, 4}})); }
BENCHMARK(BM_VornBilevelG4)->Unit(benchmark::kMicrosecond);

void BM_VornGrayJpeg(benchmark::State &state) { Vorn(state, TagWords({{277, 1}, {258, 8}, {262, 1}, {259, 6}})); }
BENCHMARK(BM_VornGrayJpeg)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return zel::bench::RunWithGoals(argc, argv, {{"BM_Vorn", 5e-3}},
                                    {{"BM_VornGrayJpeg", "BM_VornBilevelG4"}});
}
