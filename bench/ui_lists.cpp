// Filling every list of the scanner settings dialog from TESTSCAN, as the
// dialog fills them when it opens: the modes (each sample count set in
// turn and the tags restored after), the resolutions, the dithers of black
// and white, the built-in page sizes, and the regions of the feeder.
// Goal: under 1 ms for all of them.

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include "dialogs/settings_lists.h"
#include "support/settings_window.h"
#include "support/test_env.h"

namespace {

using namespace zel::dialogs;

void FillEveryList(benchmark::State &state, const char *model) {
    // The build's drivers, and a configuration directory of the
    // benchmark's own.
    static zel::test::TempDir windows;
    static zel::test::ScopedEnv env("ZEL_SYSDIR", ZEL_TEST_DRIVER_DIR);
    env.set("ZEL_WINDIR", windows.str());
    zel::test::LoadedDriver scanner("TESTSCAN", model);
    if (!scanner.ok()) {
        state.SkipWithError("TESTSCAN does not load");
        return;
    }
    zel::test::SettingsWindow window;
    zel::ui::Dialog &dialog = window.dialog();
    const ZelDrvHandle &h = scanner.handle();
    for (auto _ : state) {
        SettingsLists lists(h);
        LoadModeTexts(lists);
        for (int list : {kResolutionBox, kDitherList}) dialog.ClearItems(list);
        ZelTagSaveValue(&h, 0);
        BuildModeList(lists, dialog, 0);
        BuildResolutionList(lists, dialog);
        ZelTagSetLong(&h, ZEL_TAG_SAMPLES_PER_PIXEL, 0, 1);
        ZelTagSetLong(&h, ZEL_TAG_BITS_PER_SAMPLE, 0, 1);
        FillChoiceTextList(lists, dialog, kDitherList, ZEL_TAG_DITHER, false);
        ZelTagRestoreValue(&h, 0);
        BuildPageTableList(lists, dialog);
        BuildRegionList(lists, dialog, ZEL_TAG_REGION, 0x6AC, 0x6AB);
        benchmark::DoNotOptimize(dialog.ItemCount(kResolutionBox));
    }
    state.counters["modes"] = static_cast<double>(dialog.ItemCount(kModeList));
    state.counters["resolutions"] = static_cast<double>(dialog.ItemCount(kResolutionBox));
    state.counters["pages"] = static_cast<double>(dialog.ItemCount(kPageSizeList));
    state.counters["regions"] = static_cast<double>(dialog.ItemCount(kRegionList));
}

BENCHMARK_CAPTURE(FillEveryList, flatbed, "Test Flatbed")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FillEveryList, feeder, "Test Feeder")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
