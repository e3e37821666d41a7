// Support of the codec benchmarks (codec_fax_shared.cpp,
// codec_image_shared.cpp), which time a conversion through the real pipe
// as a chain's time less the scan's and set it against a program of the
// codec's library doing the same work: a sink that counts what reaches
// it (and keeps it when asked), and a console reporter that prints the
// usual table and then each conversion's time and its speed against the
// program's.
#ifndef ZEL_BENCH_CONVERSION_BENCH_H
#define ZEL_BENCH_CONVERSION_BENCH_H

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zel::bench {

// What reached the counting sink's zones since the counter was cleared,
// and, while g_keep points somewhere, the bytes themselves.
inline uint64_t g_received = 0;
inline std::vector<uint8_t> *g_keep = nullptr;

inline int32_t ZEL_CALL CountingSink(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) == ZM_PUT_DATA && record && record->wType == ZEL_RECORD_ZONE) {
        g_received += ZEL_LOWORD(p1);
        if (g_keep) {
            const auto *b = reinterpret_cast<const uint8_t *>(p2);
            g_keep->insert(g_keep->end(), b, b + ZEL_LOWORD(p1));
        }
        return 0;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// TESTSCAN, the filters of a pipe text ("" for none) and the counting
// sink, TESTSCAN set up by settings (false: a set failed).
class ScanChain {
public:
    ScanChain(const std::string &pipe, const std::function<bool(const ZelDrvHandle *)> &settings) {
        const std::string text = pipe.empty() ? "TESTSCAN" : "TESTSCAN|" + pipe;
        ok_ = ZelDrvLoadInitPipe(ZEL_TEST_DRIVER_DIR, text.c_str(), &head_, ZEL_LOAD_ONLY_DIRECTORY) == 0 &&
              ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(CountingSink), &sink_, ZEL_LOAD_PROCEDURE) == 0 &&
              settings(&head_) && ZelDrvAppend(&head_, &sink_) == 0;
    }
    ~ScanChain() {
        if (head_.lpfnProc) ZelDrvUnloadPipe(&head_);
        if (sink_.lpfnProc) ZelDrvUnload(&sink_);
    }
    ScanChain(const ScanChain &) = delete;
    ScanChain &operator=(const ScanChain &) = delete;

    // One zone; g_received counts its bytes.
    bool Run() {
        g_received = 0;
        return ok_ && ZelRunZone(&head_, buffer_.data(), 65535) == 0;
    }

private:
    ZelDrvHandle head_{}, sink_{};
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(65535);
    bool ok_ = false;
};

// A conversion: the chain's benchmark, the scan's it is less, the
// program's it is set against, and the least speed it should reach (0:
// none).
struct Conversion {
    std::string chain, scan, tool, label;
    double goal;
};

class ConversionReporter : public benchmark::ConsoleReporter {
public:
    explicit ConversionReporter(std::vector<Conversion> conversions) : conversions_(std::move(conversions)) {}

    // With --benchmark_repetitions the median of the repetitions counts.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians_[name])) {
                times_[name] = run.GetAdjustedRealTime();
                if (median) medians_[name] = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // After the runs: "label: conversion X ms (chain - scan), tool Y ms:
    // Z x of its speed", for each conversion whose three were measured.
    void Print() const {
        auto at = [this](const std::string &name) {
            auto it = times_.find(name);
            return it == times_.end() ? -1.0 : it->second;
        };
        std::printf("\n");
        for (const Conversion &c : conversions_) {
            const double chain = at(c.chain), scan = at(c.scan), tool = at(c.tool);
            if (scan < 0 || chain < 0 || tool <= 0) continue;
            const double conversion = chain - scan;
            const double speed = conversion > 0 ? tool / conversion : 0;
            std::printf("%s: conversion %.2f ms (chain %.2f - scan %.2f), tool %.2f ms: %.2fx of its speed",
                        c.label.c_str(), conversion, chain, scan, tool, speed);
            if (c.goal > 0) std::printf(" (goal %.1fx: %s)", c.goal, speed >= c.goal ? "met" : "missed");
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    std::vector<Conversion> conversions_;
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
};

// The benchmark program's main: the runs, then the conversions.
inline int RunConversions(int argc, char **argv, std::vector<Conversion> conversions) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ConversionReporter reporter(std::move(conversions));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zel::bench

#endif
