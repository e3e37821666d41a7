// The compression adapter's G4 pipe against the same chain loaded directly:
// a zone of an A4 page at 300 dpi in black and white (2480 x 3508) from
// TESTSCAN, /0 its drawing thresholded, /1 dithered with "Ordered 4x4"
// (short runs everywhere).
//
// - DirectG4: TESTSCAN|ZFRUNS|ZFG4ENC loaded as one pipe, into a sink.
// - AdapterG4: TESTSCAN, the compression adapter behind it with G4 chosen
//   (its pipe is ZFRUNS|ZFG4ENC, found when it was set up), the sink
//   behind the adapter.
//
// Run: scripts/bench.sh compression (BENCHMARK_REPETITIONS=5 for medians).
// After the table, the medians of turns of both taken one after the other
// and the adapter's speed as a share of the direct chain's: the goal is at
// least 0.95 (the adapter routes the data, it copies nothing).

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 2480, kLength = 3508;

uint64_t g_received = 0;

int32_t ZEL_CALL Sink(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) == ZM_PUT_DATA && record && record->wType == ZEL_RECORD_ZONE) {
        g_received += ZEL_LOWORD(p1);
        return 0;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

class Chain {
public:
    Chain(bool adapter, bool dithered) {
        const char *text = adapter ? "TESTSCAN" : "TESTSCAN|ZFRUNS|ZFG4ENC";
        ok_ = ZelDrvLoadInitPipe(ZEL_TEST_DRIVER_DIR, text, &head_, ZEL_LOAD_ONLY_DIRECTORY) == 0 &&
              ZelTagSetLong(&head_, ZEL_TAG_BITS_PER_SAMPLE, 0, 1) == 0 &&
              ZelTagSetLong(&head_, ZEL_TAG_IMAGE_WIDTH, 0, kWidth) == 0 &&
              ZelTagSetLong(&head_, ZEL_TAG_IMAGE_LENGTH, 0, kLength) == 0 &&
              (!dithered || ZelTagSetAscii(&head_, ZEL_TAG_DITHER, "Ordered 4x4") == 0);
        if (ok_ && adapter) {
            ok_ = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(CompressionZelMain), &adapter_, ZEL_LOAD_PROCEDURE) == 0 &&
                  ZelDrvAppend(&head_, &adapter_) == 0 &&
                  ZelDrvInitialize(&adapter_, 0, reinterpret_cast<uintptr_t>(&head_)) == 0 &&
                  ZelTagSetLong(&adapter_, ZEL_TAG_COMPRESSION, 0, 4) == 0;
        }
        ok_ = ok_ && ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(Sink), &sink_, ZEL_LOAD_PROCEDURE) == 0 &&
              ZelDrvAppend(&head_, &sink_) == 0;
    }
    ~Chain() {
        // The drivers of this program's own handles leave the pipe first, so
        // that unloading the pipe does not reach them.
        if (sink_.lpfnProc) ZelDrvChopBeforeDriver(&head_, &sink_);
        if (adapter_.lpfnProc) ZelDrvChopBeforeDriver(&head_, &adapter_);
        if (head_.lpfnProc) ZelDrvUnloadPipe(&head_);
        if (adapter_.lpfnProc) ZelDrvUnload(&adapter_);
        if (sink_.lpfnProc) ZelDrvUnload(&sink_);
    }
    Chain(const Chain &) = delete;
    Chain &operator=(const Chain &) = delete;

    bool Run() {
        g_received = 0;
        return ok_ && ZelRunZone(&head_, buffer_.data(), 65535) == 0;
    }

private:
    ZelDrvHandle head_{}, adapter_{}, sink_{};
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(65535);
    bool ok_ = false;
};

void RunChain(benchmark::State &state, bool adapter) {
    Chain chain(adapter, state.range(0) != 0);
    for (auto _ : state) {
        if (!chain.Run()) {
            state.SkipWithError("the chain failed");
            return;
        }
    }
    state.counters["bytes out"] = static_cast<double>(g_received);
}
void DirectG4(benchmark::State &state) { RunChain(state, false); }
void AdapterG4(benchmark::State &state) { RunChain(state, true); }
BENCHMARK(DirectG4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AdapterG4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Turns of both chains, one after the other and each first in every other
// turn, so that what the machine does meanwhile falls on both alike.
void Compare(bool dithered, int turns) {
    Chain direct(false, dithered), adapter(true, dithered);
    std::vector<double> directTimes, adapterTimes;
    uint64_t directBytes = 0, adapterBytes = 0;
    for (int turn = 0; turn < turns; ++turn) {
        // Each one first in every other turn.
        for (bool second : {false, true}) {
            const bool viaAdapter = second == (turn % 2 == 0);
            const auto start = std::chrono::steady_clock::now();
            if (!(viaAdapter ? adapter : direct).Run()) {
                std::printf("the %s chain failed\n", viaAdapter ? "adapter's" : "direct");
                return;
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            (viaAdapter ? adapterTimes : directTimes).push_back(ms);
            (viaAdapter ? adapterBytes : directBytes) = g_received;
        }
    }
    const double d = Median(directTimes), a = Median(adapterTimes);
    std::printf("%-10s direct %8.2f ms  adapter %8.2f ms  (%llu and %llu bytes of G4)  adapter/direct speed %.3fx "
                "(goal >= 0.95)\n",
                dithered ? "dithered" : "drawing", d, a, static_cast<unsigned long long>(directBytes),
                static_cast<unsigned long long>(adapterBytes), d / a);
}

}  // namespace

int main(int argc, char **argv) {
    ZelDrvSetSysDir(ZEL_TEST_DRIVER_DIR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char *turns = std::getenv("COMPARE_TURNS");
    std::printf("\nMedians of %s turns each:\n", turns ? turns : "31");
    for (bool dithered : {false, true}) Compare(dithered, turns ? std::max(1, std::atoi(turns)) : 31);
    return 0;
}
