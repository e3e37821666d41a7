// Opening TESTSCAN's about dialog on the GTK dialogs under an X server of
// the benchmark's own (Xvfb), from the call (ZelDrvAboutBox) to its first
// frame drawn on the screen:
//   cold  the first dialog of a process (the plug-in loaded, GTK started,
//         the display opened, the fonts found): a fresh process each time;
//   warm  every later one.
// Goals: under 300 ms cold, under 50 ms warm.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <zel/zel.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/settings_window.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
    Clock::time_point start, drawn;
};

// The automation: notes when the dialog is on the screen, then closes it.
void ZEL_CALL Drawn(void *data, ZelUiDialog *dialog, uint32_t event) {
    if (event != ZEL_UI_OPENED) return;
    static_cast<Timing *>(data)->drawn = Clock::now();
    ZelUiInput ok{};
    ok.cbSize = sizeof ok;
    ok.dwKind = ZEL_UI_INPUT_CLICK;
    ok.id = ZEL_UI_OK;
    ZelUiSend(dialog, &ok);
}

// One about dialog: milliseconds from the call to its first frame.
double OpenAbout(const ZelDrvHandle &scanner) {
    Timing timing{};
    ZelUiSetAutomation(&Drawn, &timing);
    timing.start = Clock::now();
    ZelDrvAboutBox(&scanner, 0);
    ZelUiSetAutomation(nullptr, nullptr);
    if (timing.drawn == Clock::time_point{}) return -1;  // never shown
    return std::chrono::duration<double, std::milli>(timing.drawn - timing.start).count();
}

bool Display(benchmark::State &state) {
    // The build's drivers, and a configuration directory of the
    // benchmark's own.
    static zel::test::TempDir windows;
    static zel::test::ScopedEnv env("ZEL_SYSDIR", ZEL_TEST_DRIVER_DIR);
    env.set("ZEL_WINDIR", windows.str());
    static zel::test::Xvfb server;
    if (!server.running()) {
        state.SkipWithError(server.error().c_str());
        return false;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("ZEL_UI", "gtk", 1);
    setenv("ZEL_UIDIR", ZEL_BENCH_UI_PLUGIN_DIR, 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    return true;
}

void Median(benchmark::State &state, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    if (!times.empty()) state.counters["median_ms"] = times[times.size() / 2];
}

// A fresh process per dialog; each reports its time through a pipe.
void AboutCold(benchmark::State &state) {
    if (!Display(state)) return;
    std::vector<double> times;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) break;
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            zel::test::LoadedDriver scanner("TESTSCAN", "Test Flatbed");
            double ms = scanner.ok() ? OpenAbout(scanner.handle()) : -1;
            ssize_t written = write(fds[1], &ms, sizeof ms);
            _exit(written == sizeof ms ? 0 : 1);
        }
        close(fds[1]);
        double ms = -1;
        ssize_t got = read(fds[0], &ms, sizeof ms);
        close(fds[0]);
        waitpid(child, nullptr, 0);
        if (got != sizeof ms || ms < 0) {
            state.SkipWithError("the dialog did not open");
            return;
        }
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    Median(state, times);
}

void AboutWarm(benchmark::State &state) {
    if (!Display(state)) return;
    zel::test::LoadedDriver scanner("TESTSCAN", "Test Flatbed");
    if (!scanner.ok()) {
        state.SkipWithError("TESTSCAN does not load");
        return;
    }
    OpenAbout(scanner.handle());  // the process's first, cold
    std::vector<double> times;
    for (auto _ : state) {
        double ms = OpenAbout(scanner.handle());
        if (ms < 0) {
            state.SkipWithError("the dialog did not open");
            return;
        }
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    Median(state, times);
}

BENCHMARK(AboutCold)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(AboutWarm)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
