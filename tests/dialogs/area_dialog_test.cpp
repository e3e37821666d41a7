// The scan area dialog played headless against an in-process driver whose
// area ranges follow the position: the units and their setting, typed
// values in each unit, steps from the minimum, clamped values and the
// refused OK, the chain of dependent fields, the size, Cancel; and the
// preview: its geometry, its pixels, the rubber band, the drag with Ctrl,
// the double click, blinking, and the application's callback.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "area_driver.h"
#include "dialogs/area_dialog.h"
#include "dialogs/area_tags.h"
#include "support/dialog_script.h"
#include "support/test_env.h"
#include "ui/headless.h"

namespace zel::dialogs {
namespace {

using test::AreaDriver;
using test::AreaSetup;
using test::DialogScript;
using test::UiDialog;
using Area = std::array<int32_t, 4>;
using Strings = std::vector<std::string>;

constexpr uint32_t kPreview = ZEL_SETDLG_PREVIEW;
constexpr int kDown = ZEL_UI_MOUSE_DOWN, kMove = ZEL_UI_MOUSE_MOVE, kUp = ZEL_UI_MOUSE_UP,
              kDouble = ZEL_UI_MOUSE_DOUBLE;
// The headless font: 2 pixels a dialog unit. The preview (98 x 118 units
// at 130, 7) is 236 pixels high; a page of 2550 x 4200 pixels makes its
// client area 142 x 234 inside a frame of one pixel.
constexpr int kClientWidth = 142, kClientHeight = 234;

class AreaDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ZelDrvSetIniDir(ini.str().c_str()); }
    void TearDown() override {
        ZelDrvSetIniDir(nullptr);
        ZelAreaDialogSetCallback(0, nullptr, 0);
    }

    // Runs the dialog for driver, played by play; answers the entry's status.
    int32_t Run(AreaDriver &driver, uint32_t options, const std::function<void(UiDialog &)> &play) {
        EXPECT_EQ(driver.status(), 0);
        DialogScript script;
        script.On("SETSCANAREA", [&](UiDialog &d) {
            play(d);
            ended = d.Info().dwFlags & ZEL_UI_ENDED;
        });
        int32_t r = RunAreaDialog(driver.record(), 0, options);
        EXPECT_TRUE(script.Done());
        return r;
    }
    static Strings Fields(const UiDialog &d) {
        return {d.Text(kXPositionField), d.Text(kYPositionField), d.Text(kWidthField), d.Text(kLengthField)};
    }
    static void Stored(const char *units) { ASSERT_EQ(ZelEnvPut(nullptr, "AreaDlg", "Units", units), 0); }
    static std::string StoredUnits() {
        char text[64] = {};
        ZelEnvGet(nullptr, "AreaDlg", "Units", text, sizeof text);
        return text;
    }

    test::TempDir ini;
    bool ended = false;
};

// ---- Units and fields ---------------------------------------------------------------

TEST_F(AreaDialogTest, OpensInInchesAndRemembersTheUnitChosenAtOk) {
    AreaDriver driver;
    EXPECT_EQ(Run(driver, 0,
                  [&](UiDialog &d) {
                      EXPECT_EQ(d.Title(), "Set Scanning Area");
                      EXPECT_EQ(d.Items(kUnitsList), (Strings{"in - Inches", "mm - Millimeters", "pixels"}));
                      EXPECT_EQ(d.Text(kUnitsList), "in - Inches");
                      EXPECT_EQ(Fields(d), (Strings{"0.0", "0.0", "8.5", "11.0"}));
                      EXPECT_EQ(d.Control(kWidthField).nLimit, 7);
                      EXPECT_EQ(d.Text(kSizeLabel), "8217");
                      d.Select(kUnitsList, "mm - Millimeters");
                      EXPECT_EQ(Fields(d), (Strings{"0.0", "0.0", "215.9", "279.4"}));
                      d.Select(kUnitsList, "pixels");
                      EXPECT_EQ(Fields(d), (Strings{"0", "0", "2550", "3300"}));
                      d.Select(kUnitsList, "mm - Millimeters");
                      d.Click(ui::kIdOk);
                  }),
              0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(StoredUnits(), "mm - Millimeters");

    Run(driver, 0, [&](UiDialog &d) {
        EXPECT_EQ(d.Text(kUnitsList), "mm - Millimeters");
        EXPECT_EQ(Fields(d), (Strings{"0.0", "0.0", "215.9", "279.4"}));
        d.Select(kUnitsList, "pixels");
        d.Click(ui::kIdCancel);
    });
    EXPECT_EQ(StoredUnits(), "mm - Millimeters") << "Cancel keeps the unit";

    // The stored text chooses the entry it begins, ignoring case; one that
    // begins none leaves inches.
    for (auto [stored, shown] : {std::pair{"PIX", "pixels"}, std::pair{"feet", "in - Inches"}}) {
        Stored(stored);
        Run(driver, 0, [&, shown = shown](UiDialog &d) { EXPECT_EQ(d.Text(kUnitsList), shown); });
    }
}

TEST_F(AreaDialogTest, TypedValuesBecomePixelsAtTheAxissResolution) {
    struct Case {
        const char *unit;
        int field;
        const char *text;
        AreaSetup setup;
        Area area;
    } cases[] = {
        {"in - Inches", kWidthField, "8.5", {}, {0, 0, 2550, 3300}},
        {"mm - Millimeters", kWidthField, "215.9", {}, {0, 0, 2550, 3300}},
        {"pixels", kWidthField, "1234", {}, {0, 0, 1234, 3300}},
        {"in - Inches", kWidthField, "1", {}, {0, 0, 300, 3300}},
        {"mm - Millimeters", kLengthField, "25.4", {}, {0, 0, 2550, 300}},
        // The length follows YResolution, not XResolution.
        {"in - Inches", kLengthField, "2", {.dpiX = 300, .dpiY = 150, .sheetLength = 2100, .length = 2100},
         {0, 0, 2550, 300}},
        {"in - Inches", kXPositionField, "0.5", {.width = 1000}, {150, 0, 1000, 3300}},
        // Rounded up to the step, counted from the minimum: 1, 5, 9, 13.
        {"pixels", kWidthField, "10", {.minimumSize = 1, .sizeStep = 4, .width = 2549, .length = 3297}, {0, 0, 13, 3297}},
        {"pixels", kXPositionField, "7", {.positionStep = 2, .width = 1000}, {8, 0, 1000, 3300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + c.text);
        AreaDriver driver(c.setup);
        Stored(c.unit);
        Run(driver, 0, [&](UiDialog &d) {
            d.Type(c.field, c.text);
            d.Focus(kUnitsList);
            EXPECT_EQ(driver.Area(), c.area);
            EXPECT_EQ(d.Text(c.field), c.text) << "an accepted value stays as typed";
            d.Click(ui::kIdOk);
        });
        EXPECT_TRUE(ended);
        EXPECT_EQ(driver.refused, 0u) << "every value written lies on the driver's grid";
    }
}

TEST_F(AreaDialogTest, AClampedValueShowsTheLimitAndStopsTheFirstOk) {
    AreaDriver driver;
    // Enter, with the focus still in the field.
    Run(driver, 0, [&](UiDialog &d) {
        d.Type(kWidthField, "9");
        d.Enter();
        EXPECT_FALSE(d.Info().dwFlags & ZEL_UI_ENDED);
        EXPECT_EQ(d.Info().nBeeps, 1u);
        EXPECT_TRUE(d.Focused(kWidthField));
        EXPECT_EQ(d.Text(kWidthField), "8.5");
        EXPECT_EQ(driver.Long(ZEL_TAG_IMAGE_WIDTH), 2550);
        d.Enter();
        EXPECT_EQ(d.Info().nBeeps, 1u);
    });
    EXPECT_TRUE(ended);

    // The mouse: leaving the field clamps it, OK puts the focus back.
    Run(driver, 0, [&](UiDialog &d) {
        d.Type(kLengthField, "0");
        d.Click(ui::kIdOk);
        EXPECT_FALSE(d.Info().dwFlags & ZEL_UI_ENDED);
        EXPECT_EQ(d.Info().nBeeps, 1u);
        EXPECT_TRUE(d.Focused(kLengthField));
        EXPECT_EQ(d.Text(kLengthField), "0.003") << "the minimum, 1 pixel";
        d.Click(ui::kIdOk);
        EXPECT_EQ(d.Info().nBeeps, 1u);
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(driver.Long(ZEL_TAG_IMAGE_LENGTH), 1);

    // Moving the mouse over the dialog forgets the refusal, too.
    Run(driver, 0, [&](UiDialog &d) {
        d.Type(kWidthField, "99");
        d.Focus(kUnitsList);
        d.Mouse(0, kMove, 5, 5);
        d.Click(ui::kIdOk);
        EXPECT_EQ(d.Info().nBeeps, 0u);
    });
    EXPECT_TRUE(ended);

    // A typed number that overflowed 32 bits once it was multiplied by
    // 1000 (4294968 x 1000 wrapped to 0.704 inches) is a large number.
    Run(driver, 0, [&](UiDialog &d) {
        d.Type(kWidthField, "4294968");
        d.Focus(kUnitsList);
        EXPECT_EQ(driver.Long(ZEL_TAG_IMAGE_WIDTH), 2550);
        d.Click(ui::kIdCancel);
    });
}

TEST_F(AreaDialogTest, LeavingAFieldReappliesTheFieldsWhoseLimitsFollowIt) {
    AreaDriver driver;
    Run(driver, 0, [&](UiDialog &d) {
        // 1 inch of position leaves 7.5 inches for the width: clamped at
        // once, though the width was not typed into.
        d.Type(kXPositionField, "1");
        d.Focus(kYPositionField);
        EXPECT_EQ(driver.Area(), (Area{300, 0, 2250, 3300}));
        EXPECT_EQ(d.Text(kWidthField), "7.5");
        d.Type(kYPositionField, "4");
        d.Focus(kXPositionField);
        EXPECT_EQ(driver.Area(), (Area{300, 1200, 2250, 3000}));
        EXPECT_EQ(d.Text(kLengthField), "10.0");
        EXPECT_EQ(d.Text(kSizeLabel), "6591");
        d.Click(ui::kIdOk);
        EXPECT_EQ(d.Info().nBeeps, 0u) << "only typed values stop OK";
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(driver.refused, 0u);
}

TEST_F(AreaDialogTest, PassingOverFieldsDoesNotShrinkTheArea) {
    // 2549 pixels are shown as 8.496 inches, which are 2548.8 pixels: read
    // back from the text, every pass of the chain took a pixel off.
    AreaDriver driver({.x = 1, .y = 1, .width = 2549, .length = 4199});
    for (const char *unit : {"in - Inches", "mm - Millimeters"}) {
        Stored(unit);
        Run(driver, 0, [&](UiDialog &d) {
            for (int pass = 0; pass < 3; ++pass)
                for (int field : {kXPositionField, kYPositionField, kWidthField, kLengthField, kUnitsList})
                    d.Focus(field);
            d.Enter();
        });
        EXPECT_TRUE(ended);
        EXPECT_EQ(driver.Area(), (Area{1, 1, 2549, 4199})) << unit;
    }
}

TEST_F(AreaDialogTest, CancelPutsEveryTagBackAndBothEndsAnswerZero) {
    AreaDriver driver({.x = 30, .y = 40, .width = 1000, .length = 2000});
    EXPECT_EQ(Run(driver, kPreview,
                  [&](UiDialog &d) {
                      d.Type(kXPositionField, "2");
                      d.Type(kLengthField, "3");
                      d.Mouse(kPreviewControl, kDouble, 20, 20);
                      d.Focus(kUnitsList);
                      EXPECT_NE(driver.Area(), (Area{30, 40, 1000, 2000}));
                      d.Click(ui::kIdCancel);
                  }),
              0);
    EXPECT_EQ(driver.Area(), (Area{30, 40, 1000, 2000}));
    EXPECT_EQ(Run(driver, 0, [&](UiDialog &d) { d.Close(); }), 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(driver.Area(), (Area{30, 40, 1000, 2000}));
}

TEST_F(AreaDialogTest, TheTitleNamesThePageHoweverLongItsName) {
    struct Case {
        std::optional<std::string> page;
        std::string shown;
    } cases[] = {
        {std::nullopt, "Scanner Default"},
        {"A4 Size - 210 x 297 mm", "A4 Size - 210 x 297 mm"},
        // What a work area of 128 bytes holds, terminated: the title once
        // ran past it.
        {std::string(200, 'P'), std::string(127, 'P')},
    };
    for (const Case &c : cases) {
        AreaDriver driver({.pageSize = c.page});
        Run(driver, kPreview, [&](UiDialog &d) { EXPECT_EQ(d.Title(), "Set Scanning Area  :  [ " + c.shown + " ]"); });
        Run(driver, 0, [&](UiDialog &d) { EXPECT_EQ(d.Title(), "Set Scanning Area") << "without the preview"; });
    }
}

TEST_F(AreaDialogTest, WithoutResolutionsPixelsCountAsThousandthsOfAnInch) {
    AreaDriver driver({.resolutions = false});
    Run(driver, kPreview, [&](UiDialog &d) {
        EXPECT_EQ(Fields(d), (Strings{"0.0", "0.0", "2550.0", "3300.0"}));
        EXPECT_TRUE(d.Visible(kPreviewControl)) << "the page still has a shape";
        d.Type(kWidthField, "12.5");
        d.Focus(kUnitsList);
        EXPECT_EQ(driver.Long(ZEL_TAG_IMAGE_WIDTH), 12);
    });
}

// ---- The preview ------------------------------------------------------------------------

// What the preview shows: its frame, the page's background, and the
// outline of client rectangle outline inverted over them.
std::vector<uint32_t> Picture(int width, int height, std::optional<ui::Rect> outline) {
    ui::ImageCanvas canvas(width, height);
    canvas.Fill({0, 0, width, height}, kPreviewFrameColor);
    canvas.Fill({1, 1, width - 2, height - 2}, ui::kButtonFace);
    if (outline) canvas.InvertFrame({outline->x + 1, outline->y + 1, outline->cx, outline->cy});
    return canvas.pixels();
}

std::vector<uint32_t> Shown(const UiDialog &d, int *width = nullptr, int *height = nullptr) {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels = d.Image(kPreviewControl, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

// Client coordinates of the preview as the mouse gives them (the frame
// lies around them).
int Mouse(const UiDialog &d, int action, int x, int y, uint32_t keys = 0) {
    return d.Mouse(kPreviewControl, action, x + kPreviewBorder, y + kPreviewBorder, keys);
}

TEST_F(AreaDialogTest, ThePreviewTakesThePagesShapeAndTheDialogFollows) {
    AreaDriver driver;
    Run(driver, kPreview, [&](UiDialog &d) {
        ZelUiControl c = d.Control(kPreviewControl);
        EXPECT_TRUE(c.dwState & ZEL_UI_VISIBLE);
        EXPECT_EQ((std::vector<int>{c.rcPixels[0], c.rcPixels[1], c.rcPixels[2], c.rcPixels[3]}),
                  (std::vector<int>{260, 14, kClientWidth + 2, 236}));
        // The margin right of the preview (7 units, 14 pixels) stays.
        EXPECT_EQ(d.Info().cxClient, 260 + kClientWidth + 2 + 14);
        EXPECT_EQ(d.Info().cyClient, 264);
        EXPECT_TRUE(d.Visible(kPreviewButton));
        int w = 0, h = 0;
        EXPECT_EQ(Shown(d, &w, &h), Picture(kClientWidth + 2, 236, std::nullopt)) << "the outline starts hidden";
        EXPECT_EQ(w, kClientWidth + 2);
        EXPECT_EQ(h, 236);
        d.FireTimer(kPreviewBlinkTimer);
        // 2550 x 3300 of 2550 x 4200: 142 x 183.86.
        EXPECT_EQ(Shown(d), Picture(w, h, ui::Rect{0, 0, 142, 183}));
    });
    // Without the option, and with a page that has no size, the preview
    // is left out and the dialog ends at its left edge.
    for (auto [options, setup] : {std::pair{0u, AreaSetup{}}, std::pair{kPreview, AreaSetup{.sheetWidth = 0}},
                                  std::pair{kPreview, AreaSetup{.sheetLength = 0}}}) {
        AreaDriver other(setup);
        Run(other, options, [&](UiDialog &d) {
            EXPECT_FALSE(d.Visible(kPreviewControl));
            EXPECT_FALSE(d.Visible(kPreviewButton));
            EXPECT_EQ(d.Info().cxClient, 260);
            EXPECT_EQ(d.TimerInterval(kPreviewBlinkTimer), 0) << "nothing blinks";
            EXPECT_EQ(Mouse(d, kDouble, 5, 5), ZEL_UI_IGNORED);
            d.Type(kWidthField, "100");
            d.Focus(kUnitsList);
        });
    }
}

TEST_F(AreaDialogTest, TheOutlineBlinksFasterWithTheFocus) {
    AreaDriver driver;
    Run(driver, kPreview, [&](UiDialog &d) {
        // The caret blinks every 530 ms headless: a quarter is 132.
        EXPECT_EQ(d.TimerInterval(kPreviewBlinkTimer), 132) << "hidden";
        d.FireTimer(kPreviewBlinkTimer);
        EXPECT_EQ(d.TimerInterval(kPreviewBlinkTimer), 1452) << "shown, without the focus";
        d.Focus(kPreviewControl);
        EXPECT_EQ(d.TimerInterval(kPreviewBlinkTimer), 132) << "the focus toggles at once";
        EXPECT_EQ(Shown(d), Picture(kClientWidth + 2, 236, std::nullopt));
        d.FireTimer(kPreviewBlinkTimer);
        EXPECT_EQ(d.TimerInterval(kPreviewBlinkTimer), 396) << "shown, with the focus";
        d.Focus(kWidthField);
        EXPECT_EQ(d.TimerInterval(kPreviewBlinkTimer), 132);
        EXPECT_EQ(Shown(d), Picture(kClientWidth + 2, 236, std::nullopt));
    });
}

TEST_F(AreaDialogTest, TheRubberBandSetsTheAreaInEveryUnit) {
    // From client pixel (10, 20) to (70, 120): the selection 10..71 across
    // and 20..121 down; x = 2550 x 10 / 142 = 179, width 2550 x 71 / 142 -
    // 179 = 1096; y = 4200 x 20 / 234 = 358, length 4200 x 121 / 234 - 358
    // = 1813.
    struct Case {
        const char *unit;
        Strings fields;
    } cases[] = {
        {"in - Inches", {"0.596", "1.193", "3.653", "6.043"}},
        {"mm - Millimeters", {"15.138", "30.302", "92.786", "153.492"}},
        {"pixels", {"179", "358", "1096", "1813"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        AreaDriver driver;
        Stored(c.unit);
        Run(driver, kPreview, [&](UiDialog &d) {
            Mouse(d, kDown, 10, 20);
            EXPECT_TRUE(d.Focused(kPreviewControl));
            EXPECT_TRUE(d.Control(kPreviewControl).dwState & ZEL_UI_CAPTURE);
            EXPECT_EQ(d.TimerInterval(kPreviewBlinkTimer), 0) << "no blinking during a drag";
            Mouse(d, kMove, 40, 60);
            EXPECT_EQ(Shown(d), Picture(kClientWidth + 2, 236, ui::Rect{10, 20, 31, 41}));
            EXPECT_EQ(driver.Area(), (Area{179, 358, 2550 * 41 / 142 - 179, 4200 * 61 / 234 - 358}))
                << "written while drawing";
            Mouse(d, kMove, 70, 120);
            Mouse(d, kUp, 70, 120);
            EXPECT_EQ(driver.Area(), (Area{179, 358, 1096, 1813}));
            EXPECT_EQ(Fields(d), c.fields);
            EXPECT_EQ(d.Text(kSizeLabel), std::to_string(1096 * 1813 / 1024));
            EXPECT_EQ(Shown(d), Picture(kClientWidth + 2, 236, ui::Rect{10, 20, 61, 101}));
            EXPECT_FALSE(d.Control(kPreviewControl).dwState & ZEL_UI_CAPTURE);
            EXPECT_EQ(d.TimerInterval(kPreviewBlinkTimer), 396) << "blinking again";
            d.Click(ui::kIdOk);
        });
        EXPECT_TRUE(ended);
        EXPECT_EQ(driver.Area(), (Area{179, 358, 1096, 1813}));
        EXPECT_EQ(driver.refused, 0u);
    }
}

TEST_F(AreaDialogTest, ARubberBandDrawnBackwardsOrPastThePageEndsOnIt) {
    AreaDriver driver;
    Run(driver, kPreview, [&](UiDialog &d) {
        // Right to left and bottom to top: a positive size, and the edges
        // are swapped once the button comes up.
        Mouse(d, kDown, 70, 120);
        Mouse(d, kMove, 10, 20);
        Mouse(d, kUp, 10, 20);
        EXPECT_EQ(driver.Area(), (Area{179, 358, 2550 * 70 / 142 - 179, 4200 * 120 / 234 - 358}));
        EXPECT_EQ(Shown(d), Picture(kClientWidth + 2, 236, ui::Rect{10, 20, 60, 100}));
        // Past the top left corner (negative coordinates of the captured
        // mouse), and past the bottom right one.
        Mouse(d, kDown, 70, 120);
        Mouse(d, kMove, -40, -300);
        Mouse(d, kUp, -40, -300);
        EXPECT_EQ(driver.Area(), (Area{0, 0, 2550 * 70 / 142, 4200 * 120 / 234}));
        Mouse(d, kDown, 70, 120);
        Mouse(d, kMove, 900, 900);
        Mouse(d, kUp, 900, 900);
        EXPECT_EQ(driver.Area(), (Area{1257, 2153, 2550 - 1257, 4200 - 2153}));
        EXPECT_EQ(Shown(d), Picture(kClientWidth + 2, 236, ui::Rect{70, 120, 72, 114}));
    });
    EXPECT_EQ(driver.refused, 0u);
}

TEST_F(AreaDialogTest, AClickWithoutMovingKeepsTheArea) {
    AreaDriver driver({.x = 300, .y = 600, .width = 900, .length = 1200});
    Run(driver, kPreview, [&](UiDialog &d) {
        d.FireTimer(kPreviewBlinkTimer);
        std::vector<uint32_t> before = Shown(d);
        Mouse(d, kDown, 100, 150);
        Mouse(d, kUp, 100, 150);
        EXPECT_EQ(driver.Area(), (Area{300, 600, 900, 1200}));
        EXPECT_EQ(Shown(d), before);
        EXPECT_EQ(Fields(d), (Strings{"1.0", "2.0", "3.0", "4.0"}));
    });
}

TEST_F(AreaDialogTest, ADoubleClickSelectsTheWholePageOnTheGrid) {
    // The maximum, 2550, lies off the width's grid 1, 5, ..., 2549: the
    // whole page is the largest width on it. Rounded up past the maximum,
    // the driver refused the width and the area stayed as it was.
    // A window system that reports the second press before the double
    // click starts a drag with it, which the double click ends; with Ctrl
    // that drag is a move, and the double click still sizes the page.
    using Presses = std::vector<int>;
    struct Case {
        const char *what;
        Presses presses;
        uint32_t keys;
    } cases[] = {
        {"down, up, double click, up", {kDown, kUp, kDouble, kUp}, 0},
        {"down, up, down, double click, up", {kDown, kUp, kDown, kDouble, kUp}, 0},
        {"the same with Ctrl in the area", {kDown, kUp, kDown, kDouble, kUp}, ZEL_UI_MK_CONTROL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The area is the selection 2..7 across, 2..13 down.
        AreaDriver driver({.minimumSize = 1, .sizeStep = 4, .x = 40, .y = 50, .width = 101, .length = 201});
        Run(driver, kPreview, [&](UiDialog &d) {
            for (int press : c.presses) Mouse(d, press, 4, 5, c.keys | (press == kUp ? 0 : ZEL_UI_MK_LEFT));
            EXPECT_EQ(driver.Area(), (Area{0, 0, 2549, 4197}));
            EXPECT_EQ(Shown(d), Picture(kClientWidth + 2, 236, ui::Rect{0, 0, kClientWidth, kClientHeight}));
            EXPECT_FALSE(d.Control(kPreviewControl).dwState & ZEL_UI_CAPTURE);
            EXPECT_EQ(d.TimerInterval(kPreviewBlinkTimer), 396) << "blinking goes on";
            d.Click(ui::kIdOk);
        });
        EXPECT_EQ(driver.refused, 0u);
    }
}

TEST_F(AreaDialogTest, CtrlAndADragMoveTheAreaWithinThePage) {
    // 300, 600, 900 x 1200 is the selection 16..66 across, 33..100 down.
    AreaDriver driver({.x = 300, .y = 600, .width = 900, .length = 1200});
    Run(driver, kPreview, [&](UiDialog &d) {
        Mouse(d, kDown, 30, 50, ZEL_UI_MK_CONTROL | ZEL_UI_MK_LEFT);
        EXPECT_TRUE(d.Control(kPreviewControl).dwState & ZEL_UI_CAPTURE);
        Mouse(d, kMove, 40, 60, ZEL_UI_MK_CONTROL | ZEL_UI_MK_LEFT);
        EXPECT_EQ(driver.Area(), (Area{2550 * 26 / 142, 4200 * 43 / 234, 900, 1200}));
        EXPECT_EQ(Fields(d)[2], "3.0") << "the size stays";
        // Far beyond the right and top edges: the pointer stops where the
        // selection meets them.
        Mouse(d, kMove, 400, -200, ZEL_UI_MK_CONTROL | ZEL_UI_MK_LEFT);
        Mouse(d, kUp, 400, -200, ZEL_UI_MK_CONTROL);
        EXPECT_EQ(Shown(d), Picture(kClientWidth + 2, 236, ui::Rect{92, 0, 50, 67}));
        // 2550 x 92 / 142 = 1652 would end the area 2 pixels past the
        // page: it stops at 2550 - 900.
        EXPECT_EQ(driver.Area(), (Area{1650, 0, 900, 1200}));
        EXPECT_EQ(Fields(d), (Strings{"5.5", "0.0", "3.0", "4.0"}));
        EXPECT_FALSE(d.Control(kPreviewControl).dwState & ZEL_UI_CAPTURE);
        // Ctrl outside the selection, and other keys, draw nothing.
        Mouse(d, kDown, 5, 200, ZEL_UI_MK_CONTROL | ZEL_UI_MK_LEFT);
        Mouse(d, kMove, 50, 220, ZEL_UI_MK_CONTROL | ZEL_UI_MK_LEFT);
        Mouse(d, kDown, 5, 200, ZEL_UI_MK_SHIFT | ZEL_UI_MK_LEFT);
        Mouse(d, kMove, 50, 220, ZEL_UI_MK_SHIFT | ZEL_UI_MK_LEFT);
        EXPECT_EQ(driver.Area(), (Area{1650, 0, 900, 1200}));
    });
    EXPECT_EQ(driver.refused, 0u);
}

TEST_F(AreaDialogTest, PagesOfEveryShapeGiveAPreviewThatWorks) {
    // A page far narrower than long made the preview 0 pixels wide (and
    // divided by that width); one far wider than long a window wider than
    // any screen.
    struct Case {
        int32_t sheetWidth, sheetLength;
        int clientWidth;
    } cases[] = {
        {10, 100000, 1},
        {100000, 10, 4 * 196 - 2},
        {2550, 4200, kClientWidth},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.sheetWidth) + " x " + std::to_string(c.sheetLength));
        AreaDriver driver({.sheetWidth = c.sheetWidth, .sheetLength = c.sheetLength, .width = 1, .length = 1});
        Run(driver, kPreview, [&](UiDialog &d) {
            EXPECT_EQ(d.Control(kPreviewControl).rcPixels[2], c.clientWidth + 2);
            Mouse(d, kDouble, 0, 0);
            EXPECT_EQ(driver.Area(), (Area{0, 0, c.sheetWidth, c.sheetLength}));
        });
    }
}

TEST_F(AreaDialogTest, AnAreaBeyondThePageIsOutlinedOnThePageOnly) {
    AreaDriver driver({.x = 2000, .y = 3000});
    driver.Put(ZEL_TAG_IMAGE_WIDTH, 2550);
    driver.Put(ZEL_TAG_IMAGE_LENGTH, 3300);
    Run(driver, kPreview, [&](UiDialog &d) {
        d.FireTimer(kPreviewBlinkTimer);
        // 2000..4550 across is 111..253, 3000..6300 down 167..351: on the
        // page, the outline's top and left edges.
        ui::ImageCanvas expected(kClientWidth + 2, 236);
        expected.Fill({0, 0, kClientWidth + 2, 236}, kPreviewFrameColor);
        expected.Fill({1, 1, kClientWidth, kClientHeight}, ui::kButtonFace);
        expected.InvertRect({112, 168, kClientWidth - 111, 1});
        expected.InvertRect({112, 169, 1, kClientHeight - 168});
        EXPECT_EQ(Shown(d), expected.pixels());
    });
}

TEST_F(AreaDialogTest, CancelUndoesEverythingWhenThePreviewCannotSaveTheTags) {
    AreaDriver driver({.width = 1000});
    int saves = 0;
    auto own = driver.driver.hook;
    driver.driver.hook = [&](ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) -> std::optional<int32_t> {
        // The dialog's snapshot is the first save, the preview's the second.
        if (ZM_MESSAGE(message) == ZM_TAG_SAVE_VALUE && ZEL_LOWORD(p1) == 0 && ++saves == 2)
            return ZelError(record, static_cast<int16_t>(ZERR_NO_MEMORY));
        return own(record, message, p1, p2);
    };
    Run(driver, kPreview, [&](UiDialog &d) {
        EXPECT_TRUE(d.Visible(kPreviewControl));
        d.Type(kWidthField, "2");
        d.Click(ui::kIdCancel);
    });
    EXPECT_EQ(driver.Long(ZEL_TAG_IMAGE_WIDTH), 1000) << "the dialog's snapshot was not spent";
}

TEST(AreaRange, OnlyARangeHasAStep) {
    test::TestDriver driver;
    ZelDrvD *r = driver.record();
    ASSERT_EQ(ZelTagCreate(r, 0, ZEL_TAG_IMAGE_WIDTH, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelChoiceCreate1(r, ZEL_CHOICE_LIST, ZEL_TYPE_LONG, 3), 0);
    ASSERT_EQ(ZelChoiceCreate2(r, 1, ZEL_TAG_IMAGE_WIDTH, 2), 0);
    for (uint16_t i = 0; i < 3; ++i) ASSERT_EQ(ZelChoiceSetLong(r, 1, i, int32_t{100} * (i + 1)), 0);
    // Of a list, the step's index reads the second entry, 200.
    TagRange range = ReadRange(r, ZEL_TAG_IMAGE_WIDTH);
    EXPECT_TRUE(range.hasMinimum && range.hasMaximum);
    EXPECT_EQ(range.minimum, 100);
    EXPECT_EQ(range.maximum, 300);
    EXPECT_EQ(range.step, 1);
}

// ---- The application's callback ------------------------------------------------------

struct CallbackLog {
    std::vector<uint32_t> codes;
    std::vector<std::vector<int32_t>> painted;  // rcImage, rcClip
    int32_t createAnswer = 0, paintAnswer = 0;
    int32_t width = 1275, length = 2100;
    int32_t dpi = 150;
    bool sawImage = false;
};

int32_t ZEL_CALL Record(uint32_t code, void *pointer, uintptr_t data) {
    auto *log = reinterpret_cast<CallbackLog *>(data);
    log->codes.push_back(code);
    switch (code & 0xFFFF) {
    case ZEL_AREA_CREATE:
        return log->createAnswer;
    case ZEL_AREA_GET_TAG: {
        auto *words = static_cast<int32_t *>(pointer);
        switch (code >> 16) {
        case ZEL_TAG_X_RESOLUTION:
        case ZEL_TAG_Y_RESOLUTION:
            EXPECT_EQ(words[0], 1);
            EXPECT_EQ(words[1], 1);
            words[0] = log->dpi;
            break;
        case ZEL_TAG_X_POSITION:
        case ZEL_TAG_Y_POSITION:
            EXPECT_EQ(words[0], -1);
            break;
        case ZEL_TAG_IMAGE_WIDTH: words[0] = log->width; break;
        case ZEL_TAG_IMAGE_LENGTH: words[0] = log->length; break;
        }
        return 0;
    }
    case ZEL_AREA_PAINT: {
        auto *paint = static_cast<ZelAreaPaint *>(pointer);
        EXPECT_EQ(paint->cbSize, sizeof(ZelAreaPaint));
        auto *image = static_cast<ZelUiImage *>(paint->hdc);
        log->sawImage = image && image->cbSize == sizeof(ZelUiImage);
        log->painted.push_back({paint->rcImage[0], paint->rcImage[1], paint->rcImage[2], paint->rcImage[3],
                                paint->rcClip[0], paint->rcClip[1], paint->rcClip[2], paint->rcClip[3]});
        if (log->sawImage) {
            for (int y = paint->rcImage[1]; y < paint->rcImage[3] && y < image->height; ++y)
                for (int x = paint->rcImage[0]; x < paint->rcImage[2] && x < image->width; ++x)
                    image->pixels[y * image->stride + x] = 0xC02010;
        }
        return log->paintAnswer;
    }
    default:
        return 0;
    }
}

constexpr uint32_t Tag(uint16_t tag) { return ZEL_AREA_GET_TAG_CODE(tag); }

TEST_F(AreaDialogTest, TheCallbacksImageLiesOnThePageAndIsSpared) {
    AreaDriver driver;
    CallbackLog log;
    ZelAreaDialogSetCallback(7, &Record, reinterpret_cast<uintptr_t>(&log));
    Run(driver, kPreview, [&](UiDialog &d) {
        uintptr_t value = 1, data = 1;
        ZelAreaCallback function = &Record;
        ZelAreaDialogGetCallback(&value, &function, &data);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(function, nullptr) << "the preview took it over";
        EXPECT_EQ(data, 0u);
        EXPECT_FALSE(d.Visible(kPreviewButton)) << "the application supplies the image";
        // 1275 x 2100 at 150 dpi fills the page's width: 0..142 across and
        // 0..234 down, inside the frame.
        ASSERT_EQ(log.painted.size(), 1u);
        EXPECT_EQ(log.painted[0], (std::vector<int32_t>{1, 1, 143, 235, 0, 0, kClientWidth + 2, 236}));
        EXPECT_TRUE(log.sawImage);
        std::vector<uint32_t> expected = Picture(kClientWidth + 2, 236, std::nullopt);
        for (int y = 1; y < 235; ++y)
            for (int x = 1; x < 143; ++x) expected[y * (kClientWidth + 2) + x] = 0xC02010;
        EXPECT_EQ(Shown(d), expected);
    });
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{ZEL_AREA_CREATE, Tag(ZEL_TAG_X_RESOLUTION), Tag(ZEL_TAG_Y_RESOLUTION),
                                                Tag(ZEL_TAG_X_POSITION), Tag(ZEL_TAG_Y_POSITION),
                                                Tag(ZEL_TAG_IMAGE_WIDTH), Tag(ZEL_TAG_IMAGE_LENGTH), ZEL_AREA_PAINT,
                                                ZEL_AREA_DESTROY}));

    // A callback that did not paint gets the background over its image.
    CallbackLog unpainted;
    unpainted.paintAnswer = 1;
    ZelAreaDialogSetCallback(0, &Record, reinterpret_cast<uintptr_t>(&unpainted));
    Run(driver, kPreview, [&](UiDialog &d) { EXPECT_EQ(Shown(d), Picture(kClientWidth + 2, 236, std::nullopt)); });
}

TEST_F(AreaDialogTest, TheCallbackServesOnePreviewAndCanDeclineIt) {
    AreaDriver driver;
    struct Case {
        const char *what;
        uint32_t options;
        int32_t createAnswer;
        std::vector<uint32_t> first;
    } cases[] = {
        {"declined", kPreview, -1, {ZEL_AREA_CREATE}},
        {"no preview", 0, 0, {ZEL_AREA_CREATE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CallbackLog log;
        log.createAnswer = c.createAnswer;
        ZelAreaDialogSetCallback(0, &Record, reinterpret_cast<uintptr_t>(&log));
        Run(driver, c.options, [&](UiDialog &d) {
            EXPECT_EQ(d.Visible(kPreviewButton), c.options != 0) << "a preview scan takes the image's place";
            Mouse(d, kDouble, 3, 3);
        });
        EXPECT_EQ(log.codes, c.first);
        // The second dialog finds nothing armed.
        Run(driver, kPreview, [&](UiDialog &) {});
        EXPECT_EQ(log.codes, c.first);
    }
}

}  // namespace
}  // namespace zel::dialogs
