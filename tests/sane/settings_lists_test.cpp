// The scanner settings dialog's lists built from ZELSANE over SANE's test
// backend: the static library's loader loads the bridge, which finds the
// backend through the harness's private SANE configuration.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <string>
#include <vector>

#include "dialogs/settings_lists.h"
#include "sane_harness.h"
#include "support/settings_window.h"

namespace zel::dialogs {
namespace {

using Loaded = test::LoadedDriver;
using Resolutions = std::vector<uint16_t>;
using Strings = std::vector<std::string>;
using test::SettingsWindow;

TEST(ZelsaneLists, SanesTestBackendOffersItsModesRangeAndSources) {
    test::SaneConfig sane({"test"});
    Loaded bridge("ZELSANE", "test:0");
    ASSERT_TRUE(bridge.ok());
    SettingsWindow window;
    SettingsLists lists(bridge.handle());
    LoadModeTexts(lists);
    ui::Dialog &d = window.dialog();

    ZelTagSaveValue(&bridge.handle(), 0);
    BuildModeList(lists, d, 0);
    ZelTagRestoreValue(&bridge.handle(), 0);
    EXPECT_EQ(window.Items(kModeList),
              (Strings{"Black and White", "256-Level Gray", "65536-Level Gray", "24-Bit Color", "48-Bit Color"}));

    // A range 1 to 1200 in steps of 1.
    EXPECT_EQ(ListedResolutions(bridge.handle()),
              (Resolutions{16, 20, 24, 25, 30, 40, 48, 50, 60, 75, 80, 100, 120, 150, 200, 240, 300, 400, 500, 600, 700,
                           800, 900, 1000, 1100, 1200}));
    EXPECT_EQ(NearestResolution(bridge.handle(), 10, true), 16);
    EXPECT_EQ(NearestResolution(bridge.handle(), 10, false), 10);

    // The scan source is a text with choices, as dithers and page sizes are.
    FillChoiceTextList(lists, d, kDitherList, 0x6B0, true);
    EXPECT_EQ(window.Items(kDitherList), (Strings{"Flatbed", "Automatic Document Feeder"}));
    EXPECT_EQ(d.Selection(kDitherList), 0);

    // A 200 mm square bed takes none of the built-in pages.
    BuildPageTableList(lists, d);
    EXPECT_EQ(window.Items(kPageSizeList), Strings{"Scanner Default"});
    ApplyPageTableEntry(lists, 0);
    EXPECT_EQ(bridge.Long(ZEL_TAG_IMAGE_WIDTH), 394);

    // No regions: the list stays empty and the counts hidden.
    BuildRegionList(lists, d, 0x69A, 0x6AC, 0x6AB);
    EXPECT_EQ(d.ItemCount(kRegionList), 0);
    EXPECT_FALSE(d.IsVisible(kAdditionalRegionsLabel));
}

}  // namespace
}  // namespace zel::dialogs
