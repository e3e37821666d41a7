// A DCX file of a feeder's stack: TESTSCAN's feeder (bilevel letter
// pages at 100 dpi, 850 x 1100) through ZFPCXENC|ZFDCX into a sink that
// keeps count of what reaches it, for stacks of 5 to 100 pages. The
// packer holds the pages and writes the file once, as the stack ends, so
// the time and the bytes of a page should not grow with the stack: the
// run prints each stack's time per page, its bytes per page, and the time
// per page of the longest stacks against the shortest's (1.0x is linear;
// a packer that wrote the whole file again for every page would show a
// ratio near the ratio of the stacks' lengths). Google Benchmark's
// complexity fit follows the table (the "BigO" line: N is the pages).
//
// Run: scripts/bench.sh dcx_stack (BENCHMARK_REPETITIONS=5 for medians).

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

constexpr int32_t kWidth = 850, kLength = 1100;
constexpr uint16_t kTagSheets = 0x705;  // TESTSCAN's feeder: the sheets it holds

// What reached the sink: the zones' bytes and the stacks' own.
uint64_t g_zoneBytes = 0, g_stackBytes = 0;

int32_t ZEL_CALL Sink(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) == ZM_PUT_DATA && record) {
        if (record->wType == ZEL_RECORD_ZONE) {
            g_zoneBytes += ZEL_LOWORD(p1);
            return 0;
        }
        if (record->wType == ZEL_RECORD_STACK) {
            g_stackBytes += ZEL_LOWORD(p1);
            return 0;
        }
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// TESTSCAN as a feeder (its model set in a configuration of its own), the
// pipe behind it and the sink.
class FeederChain {
public:
    explicit FeederChain(const std::string &pipe) {
        ZelDrvSetIniDir(configuration_.str().c_str());
        ok_ = ZelEnvPut(nullptr, "TESTSCAN", "Model", "Test Feeder") == 0 &&
              ZelDrvLoadInitPipe(ZEL_TEST_DRIVER_DIR, ("TESTSCAN|" + pipe).c_str(), &head_,
                                 ZEL_LOAD_ONLY_DIRECTORY) == 0;
        ZelDrvSetIniDir(nullptr);
        ok_ = ok_ && ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(Sink), &sink_, ZEL_LOAD_PROCEDURE) == 0 &&
              ZelTagSetLong(&head_, ZEL_TAG_SAMPLES_PER_PIXEL, 0, 1) == 0 &&
              ZelTagSetLong(&head_, ZEL_TAG_BITS_PER_SAMPLE, 0, 1) == 0 &&
              ZelTagSetLong(&head_, ZEL_TAG_IMAGE_WIDTH, 0, kWidth) == 0 &&
              ZelTagSetLong(&head_, ZEL_TAG_IMAGE_LENGTH, 0, kLength) == 0 && ZelDrvAppend(&head_, &sink_) == 0;
    }
    ~FeederChain() {
        if (head_.lpfnProc) ZelDrvUnloadPipe(&head_);
        if (sink_.lpfnProc) ZelDrvUnload(&sink_);
    }
    FeederChain(const FeederChain &) = delete;
    FeederChain &operator=(const FeederChain &) = delete;

    // A stack of sheets pages, a zone each; false when a step failed or
    // the feeder gave another number of pages.
    bool Run(int32_t sheets) {
        g_zoneBytes = g_stackBytes = 0;
        if (!ok_ || ZelTagSetLong(&head_, kTagSheets, 0, sheets) != 0) return false;
        ZelDrvHandle stack{}, page{}, zone{};
        int32_t status = ZelDrvStartStack(&head_, &stack);
        int32_t pages = 0;
        while (status == 0 && ZelDrvStartPage(&stack, &page) == 0) {
            int32_t r = ZelDrvStartZone(&page, &zone);
            if (r == 0) r = ZelDrvForward(&zone, nullptr);
            if (r == 0) r = ZelDrvStartData(&zone);
            while (r == 0) r = ZelDrvPutData(&zone, buffer_.data(), static_cast<uint16_t>(buffer_.size()), 0);
            if (ZelErrorNumber(r) == ZERR_END_OF_ZONE) r = 0;
            const int32_t endZone = ZelDrvEndZone(&zone);
            const int32_t endPage = ZelDrvEndPage(&page);
            status = r ? r : endZone ? endZone : endPage;
            ++pages;
        }
        if (stack.Self) {
            const int32_t end = ZelDrvEndStack(&stack);
            if (status == 0) status = end;
        }
        return status == 0 && pages == sheets;
    }

private:
    zel::test::TempDir configuration_;
    ZelDrvHandle head_{}, sink_{};
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(65535);
    bool ok_ = false;
};

void DcxStack(benchmark::State &state) {
    const auto pages = static_cast<int32_t>(state.range(0));
    FeederChain chain("ZFPCXENC|ZFDCX");
    for (auto _ : state) {
        if (!chain.Run(pages)) {
            state.SkipWithError("the stack failed");
            return;
        }
    }
    if (g_zoneBytes != 0) state.SkipWithError("a DCX page went out before the end of its stack");
    state.SetComplexityN(pages);
    state.counters["pages"] = pages;
    state.counters["bytes/page"] = static_cast<double>(g_stackBytes) / pages;
}
BENCHMARK(DcxStack)->Arg(5)->Arg(10)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The table, then each stack's time per page and the longest stacks'
// against the shortest's.
class PerPageReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // With --benchmark_repetitions the median (which comes after the
        // repetitions) counts.
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) continue;
            auto pages = run.counters.find("pages");
            if (pages == run.counters.end() || pages->second.value <= 0) continue;
            perPage_[static_cast<int>(pages->second.value)] = run.GetAdjustedRealTime() / pages->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Print() const {
        if (perPage_.empty()) return;
        std::printf("\n");
        for (const auto &[pages, ms] : perPage_) std::printf("DCX stack of %d pages: %.3f ms a page\n", pages, ms);
        const auto &[fewest, first] = *perPage_.begin();
        for (const auto &[pages, ms] : perPage_)
            if (pages >= 50)
                std::printf("a page of %d against a page of %d: %.2fx the time (1.0x: linear)\n", pages, fewest,
                            ms / first);
        std::fflush(stdout);
    }

private:
    std::map<int, double> perPage_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PerPageReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print();
    benchmark::Shutdown();
    return 0;
}
