// The scanner settings dialog played headless against ZELSANE, loaded by
// the static library's loader, over SANE's own test backend and the
// fixture backend: what SANE offers is what the dialog shows, what SANE
// keeps of a change (rounded to its steps, clamped) is what the dialog
// reads back, and Cancel gives SANE its settings back.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <map>
#include <string>
#include <vector>

#include "dialogs/settings_dialog.h"
#include "sane_harness.h"
#include "support/dialog_script.h"
#include "support/settings_window.h"
#include "support/tag_values.h"

namespace zel::test {
namespace {

using namespace zel::dialogs;
using Strings = std::vector<std::string>;

constexpr int kThumbPosition = 4;

int32_t XDpi(const ZelDrvHandle &h) {
    int32_t pair[2] = {0, 0};
    ZelTagGetRational(&h, ZEL_TAG_X_RESOLUTION, 0, pair);
    return pair[1] ? pair[0] / pair[1] : 0;
}

TEST(SettingsDialogSane, TheTestBackendsOptionsAndCancelGivesThemBack) {
    SaneConfig sane({"test"});
    LoadedDriver bridge("ZELSANE", "test:0");
    ASSERT_TRUE(bridge.ok());
    const ZelDrvHandle &h = bridge.handle();
    const std::map<uint16_t, std::string> before = AllTagValues(&h);
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        // The test backend's depth option offers 16 bits as well: both
        // 16-bit modes are there beside the 8-bit ones.
        EXPECT_EQ(d.Items(kModeList), (Strings{"Black and White", "256-Level Gray", "65536-Level Gray",
                                               "24-Bit Color", "48-Bit Color"}));
        EXPECT_EQ(d.Text(kModeList), "256-Level Gray");
        EXPECT_EQ(d.Text(kResolutionBox), std::to_string(XDpi(h)));
        // No dithers, levels, page sizes of its own, regions or extra
        // dialog: those controls offer nothing.
        EXPECT_EQ(d.Items(kDitherList), Strings{});
        EXPECT_FALSE(d.Enabled(kDitherList));
        for (int id : {kBrightnessManual, kBrightnessAutomatic, kBrightnessBar, kDarkenButton, kContrastManual,
                       kContrastAutomatic, kContrastBar})
            EXPECT_FALSE(d.Enabled(id)) << id;
        EXPECT_EQ(d.Items(kPageSizeList), Strings{"Scanner Default"}) << "a bed of 200 mm takes no page";
        EXPECT_FALSE(d.Visible(kRegionList));
        EXPECT_FALSE(d.Visible(kMoreButton));

        d.Select(kModeList, "24-Bit Color");
        EXPECT_EQ(bridge.Long(ZEL_TAG_SAMPLES_PER_PIXEL), 3);
        d.Type(kResolutionBox, "333");
        d.Focus(kModeList);
        EXPECT_EQ(XDpi(h), 333);
        d.Type(kResolutionBox, "99999");
        d.Focus(kModeList);
        EXPECT_EQ(d.Text(kResolutionBox), "1200");
        d.Select(kPageSizeList, "Scanner Default");
        EXPECT_GT(bridge.Long(ZEL_TAG_IMAGE_WIDTH), 0);
        d.Click(ui::kIdCancel);
    });
    EXPECT_EQ(ZelDrvSetDialog(&h, 0, 0, ZEL_SETDLG_RETURN_RESULT), ZERR_CANCELLED);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(AllTagValues(&h), before);

    // OK keeps what was chosen, in SANE too: the choices follow it.
    DialogScript again;
    again.On("SETSCANPARAM", [&](UiDialog &d) {
        d.Select(kModeList, "Black and White");
        d.Select(kResolutionBox, "600");
        d.Click(ui::kIdOk);
    });
    EXPECT_EQ(ZelDrvSetDialog(&h, 0, 0, ZEL_SETDLG_RETURN_RESULT), 0);
    EXPECT_EQ(bridge.Long(ZEL_TAG_BITS_PER_SAMPLE), 1);
    EXPECT_EQ(XDpi(h), 600);
}

TEST(SettingsDialogSane, WhatSaneKeepsOfALevelOrAResolutionIsWhatTheDialogShows) {
    SaneConfig sane({"zelfake"});
    LoadedDriver bridge("ZELSANE", "zelfake:0");
    ASSERT_TRUE(bridge.ok());
    const ZelDrvHandle &h = bridge.handle();
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        // Gray offers 75 to 600 dpi, colour up to 300.
        d.DropDown(kResolutionBox);
        EXPECT_EQ(d.Items(kResolutionBox), (Strings{"75", "150", "300", "600"}));
        d.Select(kModeList, "24-Bit Color");
        d.Type(kResolutionBox, "600");
        d.Focus(kModeList);
        EXPECT_EQ(XDpi(h), 300);
        EXPECT_EQ(d.Text(kResolutionBox), "300");
        // Contrast moves in steps of 5: SANE rounds, the dialog follows.
        ASSERT_TRUE(d.Enabled(kContrastManual));
        d.Click(kContrastManual);
        d.Scroll(kContrastBar, kThumbPosition, 42);
        const int32_t kept = bridge.Long(ZEL_TAG_CONTRAST);
        EXPECT_EQ(kept % 5, 0) << kept;
        EXPECT_EQ(d.Text(kContrastValue), std::to_string(kept));
        EXPECT_EQ(d.Control(kContrastBar).nScrollPos, kept);
        d.Scroll(kBrightnessBar, kThumbPosition, 37);
        EXPECT_EQ(bridge.Long(ZEL_TAG_BRIGHTNESS), 37);
        EXPECT_EQ(d.Text(kBrightnessValue), "37");
        d.Enter();
    });
    EXPECT_EQ(ZelDrvSetDialog(&h, 0, 0, ZEL_SETDLG_RETURN_RESULT), 0);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(bridge.Long(ZEL_TAG_SAMPLES_PER_PIXEL), 3);
    EXPECT_EQ(bridge.Long(ZEL_TAG_BRIGHTNESS), 37);
}

}  // namespace
}  // namespace zel::test
