// Support of the automatic pipe benchmarks: a sandbox with the conversion
// stand-ins of a number of roles installed in its driver directory, and a
// reporter that prints, after the usual table, each benchmark's time per
// call against its goal and the ratios of chosen pairs of benchmarks.
#ifndef ZEL_BENCH_AUTOPIPE_BENCH_H
#define ZEL_BENCH_AUTOPIPE_BENCH_H

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_env.h"

namespace zel::bench {

// The roles in the order they are installed: those of the common chains
// first, so that 10 and 25 roles already make most of them.
inline const std::vector<std::string> kRoleOrder = {
    "ZFRUNS",   "ZFG4ENC",  "ZFGRAY",   "ZFPAL",    "ZFSWAP",   "ZFFLIP",   "ZFPBENC",  "ZFZIPENC", "ZFBMPENC",
    "ZFJPGENC", "ZFRGB24",  "ZFPLANAR", "ZFBITREV", "ZFINVERT", "ZFDOUBLE", "ZFPAD16",  "ZFUNRUNS", "ZFPBDEC",
    "ZFZIPDEC", "ZFQUAD",   "ZFBMPDEC", "ZFG3ENC",  "ZFMHENC",  "ZFG4DEC",  "ZFG3DEC",  "ZFJ2KENC", "ZFJ2KDEC",
    "ZFLZWENC", "ZFLZWDEC", "ZFJBGRUN", "ZFJBG4",   "ZFJBG8",   "ZFGIFENC", "ZFGIFDEC", "ZFPCXENC", "ZFPCXINV",
    "ZFPCXDEC", "ZFTIFF",   "ZFPCXF",   "ZFDCX",    "ZFGIFF",   "ZFPICT",   "ZFPDA",    "ZFIMGPRC"};

// A tag list: count, then the pairs.
inline std::vector<int32_t> TagWords(std::vector<std::pair<int32_t, int32_t>> pairs) {
    std::vector<int32_t> words{static_cast<int32_t>(pairs.size())};
    for (auto [tag, value] : pairs) {
        words.push_back(tag);
        words.push_back(value);
    }
    return words;
}

class RoleSandbox {
public:
    RoleSandbox() {
        std::filesystem::create_directories(root_.file("windir"));
        env_.set("ZEL_WINDIR", root_.file("windir"));
        env_.set("ZEL_SHARED_WINDIR", root_.file("shared"));
    }
    ~RoleSandbox() {
        ZelAutoPipeDone();
        ZelDrvSetSysDir(nullptr);
    }
    RoleSandbox(const RoleSandbox &) = delete;
    RoleSandbox &operator=(const RoleSandbox &) = delete;

    // Makes the driver directory hold the first count roles, and the
    // table the conversions they make.
    void Install(size_t count) {
        std::string drivers = root_.file("drivers" + std::to_string(count));
        if (!std::filesystem::exists(drivers)) {
            std::filesystem::create_directories(drivers);
            for (size_t i = 0; i < count && i < kRoleOrder.size(); ++i)
                std::filesystem::copy_file(
                    std::string(ZEL_TEST_FIXTURE_DIR) + "/autopipe/filters/" + kRoleOrder[i] + ".zln",
                    drivers + "/" + kRoleOrder[i] + ".zln");
        }
        ZelDrvSetSysDir(drivers.c_str());
        ZelAutoPipeDone();
        ZelAutoPipeInit();
    }

private:
    test::TempDir root_;
    test::ScopedEnv env_;
};

class GoalReporter : public benchmark::ConsoleReporter {
public:
    struct Goal {
        std::string prefix;  // benchmarks whose names start with it
        double seconds;      // most time per call
    };
    struct Ratio {
        std::string measured, reference;
    };
    GoalReporter(std::vector<Goal> goals, std::vector<Ratio> ratios)
        : goals_(std::move(goals)), ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            std::string name = run.run_name.str();
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians_[name])) {
                // Seconds per iteration.
                seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                if (median) medians_[name] = true;
                order_.push_back(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Print() const {
        std::printf("\n");
        std::map<std::string, bool> shown;
        for (const std::string &name : order_) {
            if (shown[name]) continue;
            shown[name] = true;
            for (const Goal &goal : goals_) {
                if (name.compare(0, goal.prefix.size(), goal.prefix) != 0) continue;
                double ratio = seconds_.at(name) / goal.seconds;
                std::printf("%-48s %9.3f ms per call = %5.2f x the goal of %g ms: %s\n", name.c_str(),
                            seconds_.at(name) * 1e3, ratio, goal.seconds * 1e3, ratio <= 1 ? "met" : "missed");
            }
        }
        for (const Ratio &r : ratios_) {
            auto m = seconds_.find(r.measured), ref = seconds_.find(r.reference);
            if (m == seconds_.end() || ref == seconds_.end() || ref->second <= 0) continue;
            std::printf("ratio %-40s / %-40s = %7.2f\n", r.measured.c_str(), r.reference.c_str(),
                        m->second / ref->second);
        }
        std::fflush(stdout);
    }

private:
    std::vector<Goal> goals_;
    std::vector<Ratio> ratios_;
    std::map<std::string, double> seconds_;
    std::map<std::string, bool> medians_;
    std::vector<std::string> order_;
};

inline int RunWithGoals(int argc, char **argv, std::vector<GoalReporter::Goal> goals,
                        std::vector<GoalReporter::Ratio> ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GoalReporter reporter(std::move(goals), std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zel::bench

#endif
