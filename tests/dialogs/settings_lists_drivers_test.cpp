// The settings dialog's lists built from TESTSCAN, both models, loaded as
// a module by the library's loader (ZELSANE's are in tests/sane/).

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <string>
#include <vector>

#include "dialogs/settings_lists.h"
#include "support/settings_window.h"

namespace zel::dialogs {
namespace {

using Strings = std::vector<std::string>;
using Resolutions = std::vector<uint16_t>;
using Loaded = test::LoadedDriver;
using test::SettingsWindow;

// Checks the list builders against a real driver's tags and choices, one test for each of its two
// models. Each test loads a model, makes an empty settings window and a SettingsLists on the
// driver's handle, then builds lists and compares what the controls show with what the tables
// hold. The steps of the flatbed test depend on each other: the sample count set for one check is
// still in force for the next, and the page checks start from the area that the previous one left.
const Resolutions kRangeTo1200 = {50, 60, 75, 80, 100, 120, 150, 200, 240, 300, 400,
                                  500, 600, 700, 800, 900, 1000, 1100, 1200};

TEST(TestscanLists, TheFlatbedOffersItsModesRangeAndPages) {
    Loaded scanner("TESTSCAN", "Test Flatbed");
    ASSERT_TRUE(scanner.ok());
    SettingsWindow window;
    SettingsLists lists(scanner.handle());
    LoadModeTexts(lists);
    ui::Dialog &d = window.dialog();

    // BuildModeList changes the sample count while it asks for the bits of each count, so the
    // values are saved before it and restored after it. The check for 1 sample below fails if they
    // are not.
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
    // The flag limits the answer to the resolutions the list box shows: 333 is 33 from 300 and 67
    // from 400. Without it, any value of the driver's own range will do, and 333 is one.
    EXPECT_EQ(NearestResolution(scanner.handle(), 333, true), 300);
    EXPECT_EQ(NearestResolution(scanner.handle(), 333, false), 333);
    EXPECT_EQ(NearestResolution(scanner.handle(), 5000, true), 1200);
    // In colour the range ends at 600.
    ASSERT_EQ(ZelTagSetLong(&scanner.handle(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, 3), 0);
    // The first 13 entries of the table run from 50 to 600.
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
    // Entry 4 is A4. At 300 dpi, 210 mm is 2480.3 pixels and 297 mm is 3507.9, and both are cut
    // down to whole pixels.
    ApplyPageTableEntry(lists, 4);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 2480);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_LENGTH), 3507);
    EXPECT_EQ(scanner.Long(ZEL_TAG_X_POSITION), 0);
    d.Select(kPageSizeList, 4);
    CheckPageTableSelection(lists, d);
    EXPECT_EQ(d.Selection(kPageSizeList), 4);
    ApplyPageTableEntry(lists, 0);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_LENGTH), 4200) << "the whole sheet";
    // The check can write tags as well as move the selection: here it puts the A4 area back over
    // the whole sheet.
    CheckPageTableSelection(lists, d);
    EXPECT_EQ(d.Selection(kPageSizeList), 4) << "a larger area with A4 chosen is A4 again";
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_LENGTH), 3507);
    ApplyPageTableEntry(lists, 0);
    // With nothing selected there is no page to keep, so the check searches by size and leaves the
    // area alone.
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
    // 400 and 600 are both 100 away from 500; from 501 the distances are 101 and 99.
    EXPECT_EQ(NearestResolution(scanner.handle(), 500, false), 400) << "a tie goes to the lower";
    EXPECT_EQ(NearestResolution(scanner.handle(), 501, false), 600);

    BuildRegionList(lists, d, 0x69A, 0x6AC, 0x6AB);
    EXPECT_EQ(window.Items(kRegionList),
              (Strings{"Both Main Scans", "Front Main Scan", "Back Main Scan", "Front Region #1", "Front Region #2",
                       "Back Region #1", "Back Region #2"}));
    // 0 is both sides, positive values are the front and negative ones the back. The main scan of
    // a side counts as its region 1, so value 2 is shown as #1.
    EXPECT_EQ(lists.regionValues, (std::vector<int32_t>{0, 1, -1, 2, 3, -2, -3}));
    EXPECT_EQ(lists.frontMaximum, 3);
    EXPECT_EQ(lists.backMaximum, 3);
    EXPECT_TRUE(d.IsVisible(kFrontEdit));
    EXPECT_EQ(d.Text(kFrontEdit), "0") << "one region a side: no additional one";
    EXPECT_EQ(d.Text(kBackEdit), "0");
}

}  // namespace
}  // namespace zel::dialogs
