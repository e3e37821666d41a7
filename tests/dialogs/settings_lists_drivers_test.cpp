// The settings dialog's lists built from real drivers: TESTSCAN (both
// models) and ZELSANE over SANE's test backend, loaded as modules by the
// library's loader.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <string>
#include <vector>

#include "dialogs/settings_lists.h"
#include "sane_harness.h"
#include "support/test_env.h"
#include "ui/backends.h"
#include "ui/window.h"

namespace zel::dialogs {
namespace {

using Strings = std::vector<std::string>;
using Resolutions = std::vector<uint16_t>;

class SettingsWindow {
public:
    SettingsWindow() : window_(*ui::FindTemplate("SETSCANPARAM"), logic_, ui::BackendKind::Headless, true, nullptr) {
        window_.Attach(ui::Headless().CreateView(window_, nullptr, 0));
    }
    ui::Dialog &dialog() { return window_; }
    Strings Items(int id) const {
        Strings items;
        for (int i = 0; i < window_.ItemCount(id); ++i) items.push_back(window_.ItemText(id, i));
        return items;
    }

private:
    ui::DialogLogic logic_;
    ui::Window window_;
};

// A driver module loaded with its model chosen in a SETSCAN.INI of its own.
class Loaded {
public:
    Loaded(const char *driver, const char *model) {
        ZelDrvSetIniDir(ini_.str().c_str());
        EXPECT_EQ(ZelEnvPut(nullptr, driver, "Model", model), 0);
        load_ = ZelDrvLoad(nullptr, driver, &handle_, 0);
        if (load_ == 0) load_ = ZelDrvInitialize(&handle_, 0, 0);
    }
    ~Loaded() {
        ZelDrvUnload(&handle_);
        ZelDrvSetIniDir(nullptr);
    }
    bool ok() const { return load_ == 0; }
    const ZelDrvHandle &handle() const { return handle_; }
    int32_t Long(uint16_t tag) const {
        int32_t v = -1;
        ZelTagGetLong(&handle_, tag, 0, &v);
        return v;
    }

private:
    test::TempDir ini_;
    ZelDrvHandle handle_{};
    int32_t load_ = -1;
};

const Resolutions kRangeTo1200 = {50, 60, 75, 80, 100, 120, 150, 200, 240, 300, 400,
                                  500, 600, 700, 800, 900, 1000, 1100, 1200};

TEST(TestscanLists, TheFlatbedOffersItsModesRangeAndPages) {
    Loaded scanner("TESTSCAN", "Test Flatbed");
    ASSERT_TRUE(scanner.ok());
    SettingsWindow window;
    SettingsLists lists(scanner.handle());
    LoadModeTexts(lists);
    ui::Dialog &d = window.dialog();

    ZelTagSaveValue(&scanner.handle(), 0);
    BuildModeList(lists, d, 0);
    ZelTagRestoreValue(&scanner.handle(), 0);
    EXPECT_EQ(window.Items(kModeList), (Strings{"Black and White", "256-Level Gray", "24-Bit Color"}));
    EXPECT_EQ(lists.modes, (std::vector<ModeEntry>{{1, 1}, {8, 1}, {8, 3}}));
    EXPECT_EQ(scanner.Long(ZEL_TAG_SAMPLES_PER_PIXEL), 1) << "restored";

    BuildResolutionList(lists, d);
    Strings expected;
    for (uint16_t r : kRangeTo1200) expected.push_back(std::to_string(r));
    EXPECT_EQ(window.Items(kResolutionBox), expected);
    EXPECT_EQ(NearestResolution(scanner.handle(), 333, true), 300);
    EXPECT_EQ(NearestResolution(scanner.handle(), 333, false), 333);
    EXPECT_EQ(NearestResolution(scanner.handle(), 5000, true), 1200);
    // In colour the range ends at 600.
    ASSERT_EQ(ZelTagSetLong(&scanner.handle(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, 3), 0);
    EXPECT_EQ(ListedResolutions(scanner.handle()), Resolutions(kRangeTo1200.begin(), kRangeTo1200.begin() + 13));

    // The dithers of black and white, the current one selected.
    ASSERT_EQ(ZelTagSetLong(&scanner.handle(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, 1), 0);
    ASSERT_EQ(ZelTagSetLong(&scanner.handle(), ZEL_TAG_BITS_PER_SAMPLE, 0, 1), 0);
    ASSERT_EQ(ZelTagSetAscii(&scanner.handle(), ZEL_TAG_DITHER, "Ordered 8x8"), 0);
    FillChoiceTextList(lists, d, kDitherList, ZEL_TAG_DITHER, true);
    EXPECT_EQ(window.Items(kDitherList), (Strings{"None", "Ordered 4x4", "Ordered 8x8"}));
    EXPECT_EQ(d.Selection(kDitherList), 2);

    // No page-size choices: the built-in pages of an 8.5 x 14 in sheet.
    EXPECT_NE(ZelChoiceGetCount(&scanner.handle(), ZEL_TAG_PAGE_SIZE, nullptr), 0);
    BuildPageTableList(lists, d);
    EXPECT_EQ(window.Items(kPageSizeList),
              (Strings{"Scanner Default", "Letter Size - 8.5 x 11 in", "Legal Size - 8.5 x 14 in", "A Size - 216 x 279 mm",
                       "A4 Size - 210 x 297 mm", "A5 Size - 148 x 210 mm", "B5 Size - 176 x 250 mm"}));
    ApplyPageTableEntry(lists, 4);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 2480);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_LENGTH), 3507);
    EXPECT_EQ(scanner.Long(ZEL_TAG_X_POSITION), 0);
    d.Select(kPageSizeList, 4);
    CheckPageTableSelection(lists, d);
    EXPECT_EQ(d.Selection(kPageSizeList), 4);
    ApplyPageTableEntry(lists, 0);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_LENGTH), 4200) << "the whole sheet";
    CheckPageTableSelection(lists, d);
    EXPECT_EQ(d.Selection(kPageSizeList), 4) << "a larger area with A4 chosen is A4 again";
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_LENGTH), 3507);
    ApplyPageTableEntry(lists, 0);
    d.Select(kPageSizeList, -1);
    CheckPageTableSelection(lists, d);
    EXPECT_EQ(d.Selection(kPageSizeList), 2) << "8.5 x 14 in is Legal";
}

TEST(TestscanLists, TheFeederOffersItsListAndRegions) {
    Loaded scanner("TESTSCAN", "Test Feeder");
    ASSERT_TRUE(scanner.ok());
    SettingsWindow window;
    SettingsLists lists(scanner.handle());
    ui::Dialog &d = window.dialog();
    EXPECT_EQ(ListedResolutions(scanner.handle()), (Resolutions{75, 100, 150, 200, 240, 300, 400, 600}));
    EXPECT_EQ(NearestResolution(scanner.handle(), 500, false), 400) << "a tie goes to the lower";
    EXPECT_EQ(NearestResolution(scanner.handle(), 501, false), 600);

    BuildRegionList(lists, d, 0x69A, 0x6AC, 0x6AB);
    EXPECT_EQ(window.Items(kRegionList),
              (Strings{"Both Main Scans", "Front Main Scan", "Back Main Scan", "Front Region #1", "Front Region #2",
                       "Back Region #1", "Back Region #2"}));
    EXPECT_EQ(lists.regionValues, (std::vector<int32_t>{0, 1, -1, 2, 3, -2, -3}));
    EXPECT_EQ(lists.frontMaximum, 3);
    EXPECT_EQ(lists.backMaximum, 3);
    EXPECT_TRUE(d.IsVisible(kFrontEdit));
    EXPECT_EQ(d.Text(kFrontEdit), "0") << "one region a side: no additional one";
    EXPECT_EQ(d.Text(kBackEdit), "0");
}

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
    EXPECT_EQ(window.Items(kModeList), (Strings{"Black and White", "256-Level Gray", "24-Bit Color"}));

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
