// Support of the tag and pipe benchmarks: a pipe of drivers that leave
// every message to the default handler, and a console reporter for
// benchmarks that are comparisons, which prints the usual table and then,
// for each named pair measured in the same run, the ratio of their real
// times per iteration.
#ifndef ZEL_BENCH_PIPE_BENCH_SUPPORT_H
#define ZEL_BENCH_PIPE_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zel::bench {

// Drivers whose procedure is the default handler itself, linked head to
// tail, each started as the loader starts a driver.
template <int Drivers>
class PipeOfDefaults {
public:
    PipeOfDefaults() {
        for (auto &handle : handles_) {
            handle.lpfnProc = ZelDrvDefault2;
            ZelDrvSend(&handle, ZM_START_DRIVER, 0, reinterpret_cast<uintptr_t>(&handle));
        }
        for (int k = 0; k + 1 < Drivers; ++k) ZelDrvLink(handles_[k].Self, &handles_[k + 1]);
    }
    ~PipeOfDefaults() {
        for (auto &handle : handles_) ZelDrvSend(&handle, ZM_END_DRIVER, 0, 0);
    }
    PipeOfDefaults(const PipeOfDefaults &) = delete;
    PipeOfDefaults &operator=(const PipeOfDefaults &) = delete;

    const ZelDrvHandle &head() const { return handles_[0]; }

private:
    std::array<ZelDrvHandle, Drivers> handles_{};
};

struct Comparison {
    std::string measured;   // benchmark name
    std::string reference;  // what it is compared with
    double goal;            // the ratio it should stay within (0: none)
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<Comparison> comparisons) : comparisons_(std::move(comparisons)) {}

    // With --benchmark_repetitions the median of the repetitions counts.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[name] = run.GetAdjustedRealTime();
                medians_[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
                times_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf("\n");
        for (const Comparison &c : comparisons_) {
            auto measured = times_.find(c.measured), reference = times_.find(c.reference);
            if (measured == times_.end() || reference == times_.end() || reference->second <= 0) continue;
            double ratio = measured->second / reference->second;
            std::printf("ratio %-28s / %-28s = %6.2f", c.measured.c_str(), c.reference.c_str(), ratio);
            if (c.goal > 0) std::printf("  (goal %gx: %s)", c.goal, ratio <= c.goal ? "met" : "missed");
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    std::vector<Comparison> comparisons_;
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
};

// main() of a comparison benchmark.
inline int RunComparisons(int argc, char **argv, std::vector<Comparison> comparisons) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(comparisons));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

// The work of the zone benchmarks' scanner and sink per buffer, the same
// in each of them, so that their figures compare: the scanner copies the
// next bytes of one megabyte of varied bytes, repeated; the sink reads
// every byte. Neither is inlined, so that a pipe and a bare loop run the
// very same code for it and the difference is the pipe's.
constexpr size_t kZoneSourceBytes = 1 << 20;

inline const std::vector<uint8_t> &ZoneSource() {
    static const std::vector<uint8_t> source = [] {
        std::vector<uint8_t> bytes(kZoneSourceBytes);
        uint32_t x = 12345;
        for (auto &b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        return bytes;
    }();
    return source;
}

// n bytes of the zone from its offset on into the buffer.
__attribute__((noinline)) inline void CopyZoneSource(uint8_t *buffer, size_t n, uint64_t offset) {
    const uint8_t *source = ZoneSource().data();
    for (size_t done = 0; done < n;) {
        const size_t at = static_cast<size_t>((offset + done) % kZoneSourceBytes);
        const size_t take = std::min(n - done, kZoneSourceBytes - at);
        std::memcpy(buffer + done, source + at, take);
        done += take;
    }
}

// The sum of the bytes, read a word at a time.
__attribute__((noinline)) inline uint64_t SumBytes(const uint8_t *bytes, size_t n) {
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        sum += word;
    }
    for (; i < n; ++i) sum += bytes[i];
    return sum;
}

}  // namespace zel::bench

#endif
