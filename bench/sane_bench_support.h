// Support of the SANE benchmarks: a private SANE configuration directory
// that exists while the benchmark program runs.
#ifndef ZEL_BENCH_SANE_BENCH_SUPPORT_H
#define ZEL_BENCH_SANE_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/test_env.h"

namespace zel::bench {

// Names and texts: files and their contents, or variables and their values.
using SaneFiles = std::map<std::string, std::string>;

// A temporary directory holding the given files (name, contents), which
// SANE_CONFIG_DIR and ZEL_WINDIR name, and the other variables set.
class PrivateSane {
public:
    explicit PrivateSane(const SaneFiles &files, const SaneFiles &env = {}) {
        for (const auto &[name, contents] : files) std::ofstream(dir_.path() / name) << contents;
        env_.set("SANE_CONFIG_DIR", dir_.str());
        env_.set("ZEL_WINDIR", dir_.str());
        for (const auto &[name, value] : env) env_.set(name, value);
    }

private:
    test::TempDir dir_;
    test::ScopedEnv env_;
};

// The build's zelscan beside the driver directory that the benchmarks are
// given (the build tree mirrors the installed layout), quoted for a shell.
inline std::string Zelscan() {
    const std::filesystem::path program =
        (std::filesystem::path(ZEL_TEST_DRIVER_DIR) / ".." / ".." / ".." / "bin" / "zelscan").lexically_normal();
    std::string quoted;
    if (std::filesystem::exists(program)) quoted.append(1, '\'').append(program.string()).append(1, '\'');
    return quoted;
}

// Runs a shell command once per iteration; the benchmark stops with an
// error when the command fails.
inline void RunEachIteration(benchmark::State &state, const std::string &command) {
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

// The same with the build's zelscan and the given arguments, its output
// into /dev/null.
inline void RunZelscanEachIteration(benchmark::State &state, const std::string &arguments) {
    const std::string zelscan = Zelscan();
    if (zelscan.empty()) {
        state.SkipWithError("zelscan is not built");
        return;
    }
    RunEachIteration(state, zelscan + " -q " + arguments + " -f pnm -o - >/dev/null 2>&1");
}

}  // namespace zel::bench

#endif
