// The window model's rules, played through the automation interface on
// the headless backend: the order in which events reach the dialog logic,
// what a hidden or disabled control takes, the keys, lists, boxes, scroll
// bars, the mouse capture, timers, nested and modeless dialogs, and what
// happens when nothing can be shown.

#include <gtest/gtest.h>

#include <zel/errors.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/dialog_script.h"
#include "support/test_env.h"
#include "ui/run.h"

namespace zel::ui {
namespace {

using test::DialogScript;
using test::ScopedEnv;
using test::UiDialog;

// One control for each rule under test. The order counts: the label comes first but can't hold the
// focus, so field 500 gets it when the dialog opens, and radio button 21 belongs to the group that
// 20 starts. Rectangles are in dialog units, which the headless backend doubles: control 40 at
// {180, 5, 40, 30} lies at {360, 10, 80, 60} in pixels. The tests repeat such pixel values, so
// moving a control here changes what they expect.
constexpr ControlTemplate kControls[] = {
    {kStaticId, Kind::Label, "&Name:", 0, {7, 7, 40, 8}},
    {500, Kind::Edit, "", 0, {50, 5, 60, 12}},
    {501, Kind::Edit, "", 0, {50, 20, 60, 12}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {120, 5, 50, 14}},
    {kIdCancel, Kind::Button, "Cancel", 0, {120, 22, 50, 14}},
    {3, Kind::Button, "Off", kDisabled, {120, 39, 50, 14}},
    {4, Kind::Button, "Away", kHidden, {120, 56, 50, 14}},
    {5, Kind::Button, "Push", 0, {120, 73, 50, 14}},
    {10, Kind::ListBox, "", kSorted, {7, 40, 50, 40}},
    {11, Kind::DropList, "", 0, {60, 40, 50, 12}},
    {12, Kind::ListBox, "", kMultiSelect, {7, 84, 50, 30}},
    {20, Kind::RadioButton, "One", kAutoCheck | kGroupStart, {60, 56, 40, 10}},
    {21, Kind::RadioButton, "Two", kAutoCheck, {60, 68, 40, 10}},
    {22, Kind::CheckBox, "Box", kAutoCheck, {60, 80, 40, 10}},
    {23, Kind::CheckBox, "Own", 0, {60, 92, 40, 10}},
    {30, Kind::HScrollBar, "", 0, {60, 104, 60, 10}},
    {40, Kind::Custom, "", kBorder, {180, 5, 40, 30}, "TestCustom"},
    {50, Kind::ComboBox, "", 0, {180, 40, 40, 12}},
};
// The name is what a DialogScript matches its plays against; the tests all open this one template.
constexpr DialogTemplate kTest{"TESTDIALOG", "Test Dialog", 230, 120, kControls};

// Logs every event as a line of text and ends the dialog on OK and Cancel.
class Recorder : public DialogLogic {
public:
    // Only ever grows. A test notes the size as a mark before an action and reads the new lines
    // with Since(mark).
    std::vector<std::string> log;
    // When false, a click on Cancel is logged but doesn't end the dialog, which makes it one that
    // refuses to close.
    bool endOnCancel = true;
    // Called after the event is logged and before the dialog is ended. What the handler causes is
    // therefore logged after the event that led to it. It is read anew at each event, so a play
    // may replace it while the dialog runs.
    std::function<void(Dialog &, int, Notify)> onCommand;
    // Prepares the controls before the play starts. Events it causes are logged after "Init".
    std::function<void(Dialog &)> onInit;

    static const char *Name(Notify n) {
        switch (n) {
        case Notify::Clicked: return "Clicked";
        case Notify::DoubleClicked: return "DoubleClicked";
        case Notify::SelChange: return "SelChange";
        case Notify::EditChange: return "EditChange";
        case Notify::SetFocus: return "SetFocus";
        case Notify::KillFocus: return "KillFocus";
        case Notify::DropDown: return "DropDown";
        case Notify::CloseUp: return "CloseUp";
        }
        // Reached only by a value outside the cases above. The switch has no default, so a
        // compiler that warns about unhandled enumerators can point out a new one.
        return "?";
    }
    void OnInit(Dialog &dialog) override {
        log.push_back("Init");
        if (onInit) onInit(dialog);
    }
    // Ends the dialog on Clicked alone. The focus events carry the same id and come first, so
    // without that test "SetFocus 1" would close the dialog before "Clicked 1" arrived.
    void OnCommand(Dialog &dialog, int id, Notify notify) override {
        log.push_back(std::string(Name(notify)) + " " + std::to_string(id));
        if (onCommand) onCommand(dialog, id, notify);
        if (notify == Notify::Clicked && (id == kIdOk || (id == kIdCancel && endOnCancel))) dialog.End(id);
    }
    // The code is logged as its number, the same one a play passes to Scroll: code 5 at position
    // 42 on control 30 becomes "Scroll 30 5 42".
    void OnScroll(Dialog &, int id, ScrollCode code, int position) override {
        log.push_back("Scroll " + std::to_string(id) + " " + std::to_string(static_cast<int>(code)) + " " +
                      std::to_string(position));
    }
    void OnTimer(Dialog &, int timer) override { log.push_back("Timer " + std::to_string(timer)); }
    // The action's numeric value is the index into the names, so their order has to follow the
    // enumeration. The position is relative to the control with this id, and id 0 stands for the
    // dialog itself.
    void OnMouse(Dialog &, int id, const MouseEvent &e) override {
        static const char *actions[] = {"move", "down", "up", "double"};
        log.push_back("Mouse " + std::to_string(id) + " " + actions[static_cast<int>(e.action)] + " " +
                      std::to_string(e.x) + "," + std::to_string(e.y));
    }
    // Logs the size of the canvas and draws nothing, which is enough to see when a control is
    // painted and how large.
    void OnPaint(Dialog &, int id, Canvas &canvas) override {
        log.push_back("Paint " + std::to_string(id) + " " + std::to_string(canvas.Width()) + "x" +
                      std::to_string(canvas.Height()));
    }
    void OnDestroy(Dialog &) override { log.push_back("Destroy"); }
    // The lines logged after the first `from`.
    std::vector<std::string> Since(size_t from) const {
        // The mark must not exceed the log's present size; equal to it gives an empty list.
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(from), log.end());
    }
};

using Lines = std::vector<std::string>;

TEST(Window, AClickReportsTheButtonDownThenMovesTheFocusThenArrives) {
    Recorder logic;
    DialogScript script;
    // Only queues the play. It runs inside RunModal once the dialog is open, so the log and the
    // locals it captures must outlive that call. The script object must also exist by then, since
    // the headless backend shows dialogs only under automation.
    script.On("TESTDIALOG", [&](UiDialog &d) {
        EXPECT_TRUE(d.Focused(500)) << "the first control that can hold the focus";
        size_t mark = logic.log.size();
        ASSERT_EQ(d.Type(500, "abc"), ZEL_UI_DELIVERED);
        // Typing clicks into the field first, hence the mouse line at 1,1. The field already has
        // the focus, so no focus events follow, and the three letters are reported as a single
        // change.
        EXPECT_EQ(logic.Since(mark), (Lines{"Mouse 500 down 1,1", "EditChange 500"}));
        EXPECT_TRUE(d.Control(500).dwState & ZEL_UI_MODIFIED);
        mark = logic.log.size();
        ASSERT_EQ(d.Click(5), ZEL_UI_DELIVERED);
        // A click lands in the middle of the button: 50 by 14 units are 100 by 28 pixels, so the
        // point is 50,14.
        EXPECT_EQ(logic.Since(mark), (Lines{"Mouse 5 down 50,14", "KillFocus 500", "SetFocus 5", "Clicked 5"}));
        mark = logic.log.size();
        d.Click(1);
        EXPECT_EQ(logic.Since(mark), (Lines{"Mouse 1 down 50,14", "KillFocus 5", "SetFocus 1", "Clicked 1"}));
    });
    // Returns only after the dialog has ended and been destroyed, so the checks below see the
    // complete log.
    RunResult run = RunModal(kTest, logic, 0);
    EXPECT_TRUE(run.shown);
    EXPECT_EQ(run.result, kIdOk);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(logic.log.front(), "Init");
    EXPECT_EQ(logic.log.back(), "Destroy");
}

TEST(Window, HiddenAndDisabledControlsTakeNoInput) {
    Recorder logic;
    // The list gets an item before it is disabled, so that choosing index 0 below names a real
    // item and is turned down for the disabled state alone.
    logic.onInit = [](Dialog &d) {
        d.AddItem(10, "a");
        d.Enable(10, false);
        d.Show(501, false);
    };
    DialogScript script;
    script.On("TESTDIALOG", [&](UiDialog &d) {
        size_t mark = logic.log.size();
        // Two kinds of refusal are told apart here: ZEL_UI_IGNORED for a control that exists but
        // takes no input now, and ZERR_BAD_PARAM for a request that makes no sense for the dialog
        // or the control.
        EXPECT_EQ(d.Click(3), ZEL_UI_IGNORED);
        EXPECT_EQ(d.Click(4), ZEL_UI_IGNORED);
        EXPECT_EQ(d.Type(501, "x"), ZEL_UI_IGNORED);
        EXPECT_EQ(d.Select(10, 0), ZEL_UI_IGNORED);
        EXPECT_EQ(d.Focus(501), ZEL_UI_IGNORED);
        EXPECT_EQ(logic.Since(mark), Lines{}) << "not even the button going down";
        EXPECT_EQ(d.Text(501), "") << "nothing typed";
        EXPECT_EQ(d.Click(-7), ZERR_BAD_PARAM) << "no such control";
        EXPECT_EQ(d.Type(1, "x"), ZERR_BAD_PARAM) << "a button takes no text";
        // Ends the dialog while the play still holds its handle, so the next click shows what a
        // stale handle answers.
        d.Click(1);
        EXPECT_EQ(d.Click(1), ZERR_INVALID_HANDLE) << "ended";
    });
    RunModal(kTest, logic, 0);
    EXPECT_TRUE(script.Done());
}

// Enter goes to the push button that has the focus, and otherwise to the default button. If that
// button is disabled the key is refused with one beep and the logic hears nothing.
TEST(Window, EnterPressesTheDefaultButtonWithoutMovingTheFocus) {
    struct Case {
        const char *name;
        int focus;           // where the focus is when Enter is pressed
        bool disableDefault;
        Lines expected;
        int result;
    } cases[] = {
        {"field focused", 500, false, {"Clicked 1"}, ZEL_UI_DELIVERED},
        {"push button focused", 5, false, {"Clicked 5"}, ZEL_UI_DELIVERED},
        {"default disabled", 500, true, {}, ZEL_UI_IGNORED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder logic;
        logic.onInit = [&](Dialog &d) { d.Enable(kIdOk, !c.disableDefault); };
        DialogScript script;
        script.On("TESTDIALOG", [&](UiDialog &d) {
            // Done before the mark, so that the focus events it causes are not counted as part of
            // what Enter does.
            d.Focus(c.focus);
            size_t mark = logic.log.size();
            EXPECT_EQ(d.Enter(), c.result);
            EXPECT_EQ(logic.Since(mark), c.expected);
            EXPECT_EQ(d.Info().nBeeps, c.disableDefault ? 1u : 0u);
            // Button 5 doesn't end the dialog, so OK is pressed to finish. With the default
            // disabled the dialog is left open on purpose, and the run then cancels it.
            if (c.focus == 5) d.Click(1);
        });
        RunModal(kTest, logic, 0);
    }
}

TEST(Window, EscapeAndTheCloseButtonPressCancel) {
    // The key and the close button must have the same effect, so both are checked against the same
    // log line and result.
    for (bool close : {false, true}) {
        Recorder logic;
        DialogScript script;
        script.On("TESTDIALOG", [&](UiDialog &d) {
            size_t mark = logic.log.size();
            EXPECT_EQ(close ? d.Close() : d.Escape(), ZEL_UI_DELIVERED);
            EXPECT_EQ(logic.Since(mark), (Lines{"Clicked 2"})) << "no button going down, no focus change";
        });
        EXPECT_EQ(RunModal(kTest, logic, 0).result, kIdCancel);
    }
    // A disabled Cancel cannot be pressed by Escape either.
    Recorder logic;
    logic.onInit = [](Dialog &d) { d.Enable(kIdCancel, false); };
    DialogScript script;
    script.On("TESTDIALOG", [&](UiDialog &d) {
        EXPECT_EQ(d.Escape(), ZEL_UI_IGNORED);
        // OK closes the dialog instead. The result kIdOk then proves that the refused Escape had
        // not ended it already.
        d.Click(1);
    });
    EXPECT_EQ(RunModal(kTest, logic, 0).result, kIdOk);
}

TEST(Window, TextSetByTheDialogIsReportedAndClearsTheModifiedFlag) {
    Recorder logic;
    logic.onInit = [](Dialog &d) { d.SetLimit(500, 4); };
    DialogScript script;
    script.On("TESTDIALOG", [&](UiDialog &d) {
        d.Type(500, "123456");
        EXPECT_EQ(d.Text(500), "1234") << "typing stops at the limit";
        EXPECT_EQ(d.Control(500).nLimit, 4);
        size_t mark = logic.log.size();
        // Installed only now, in the middle of the run, after the limit has been checked. It sets
        // the text from within the click on 5, so the change is logged after "Clicked 5".
        logic.onCommand = [](Dialog &dialog, int id, Notify n) {
            if (id == 5 && n == Notify::Clicked) dialog.SetText(500, "set");
        };
        d.Click(5);
        EXPECT_EQ(logic.Since(mark),
                  (Lines{"Mouse 5 down 50,14", "KillFocus 500", "SetFocus 5", "Clicked 5", "EditChange 500"}));
        // Typing had set the flag. Text put in by the dialog clears it, so it tells the user's
        // changes from the dialog's own.
        EXPECT_FALSE(d.Control(500).dwState & ZEL_UI_MODIFIED);
        EXPECT_EQ(d.Text(500), "set");
        d.Click(1);
    });
    RunModal(kTest, logic, 0);
}

TEST(Window, ListsSortSelectAndOpenBeforeTheyChoose) {
    Recorder logic;
    logic.onInit = [](Dialog &d) {
        // Added in an order that differs from the sorted one. "Apple" and "apple" compare equal
        // when case is ignored, so the one added first must stay in front.
        for (const char *t : {"pear", "Apple", "fig", "apple"}) d.AddItem(10, t);
        d.AddItem(11, "first");
        for (const char *t : {"x", "y", "z"}) d.AddItem(12, t);
    };
    // The drop-down list gains an item as it opens, as a dialog that
    // refills its list then does.
    logic.onCommand = [](Dialog &d, int id, Notify n) {
        // The count keeps this to one addition: the list has one item when first opened and two
        // afterwards, so opening it again adds nothing.
        if (id == 11 && n == Notify::DropDown && d.ItemCount(11) == 1) d.AddItem(11, "late");
    };
    DialogScript script;
    script.On("TESTDIALOG", [&](UiDialog &d) {
        EXPECT_EQ(d.Items(10), (std::vector<std::string>{"Apple", "apple", "fig", "pear"}))
            << "sorted ignoring case, equal ones in the order added";
        // This also moves the focus to list 10, which is why the next choice begins with
        // "KillFocus 10".
        EXPECT_EQ(d.Select(10, 2), ZEL_UI_DELIVERED);
        EXPECT_EQ(d.Selection(10), 2);
        size_t mark = logic.log.size();
        // "late" is not in the list until the DropDown handler adds it. The choice succeeds only
        // because the list is opened before its items are searched.
        EXPECT_EQ(d.Select(11, "late"), ZEL_UI_DELIVERED);
        EXPECT_EQ(logic.Since(mark), (Lines{"Mouse 11 down 1,1", "KillFocus 10", "SetFocus 11", "DropDown 11",
                                            "SelChange 11", "CloseUp 11"}));
        EXPECT_EQ(d.Text(11), "late") << "a drop-down list's text is its choice";
        EXPECT_EQ(d.Select(11, "none such"), ZERR_BAD_PARAM);
        // Select replaces the whole selection and Toggle flips one item. So 0 chosen and 2 toggled
        // gives {0, 2}, toggling 0 again leaves {2}, and selecting 1 leaves {1}.
        d.Select(12, 0);
        d.Toggle(12, 2);
        EXPECT_EQ(d.SelectedItems(12), (std::vector<int>{0, 2}));
        d.Toggle(12, 0);
        EXPECT_EQ(d.SelectedItems(12), (std::vector<int>{2}));
        d.Select(12, 1);
        EXPECT_EQ(d.SelectedItems(12), (std::vector<int>{1})) << "a plain click chooses one";
        mark = logic.log.size();
        d.DoubleClick(10, 0);
        // Only the last line is compared, since a double click may report its mouse and selection
        // events first.
        EXPECT_EQ(logic.Since(mark).back(), "DoubleClicked 10");
        d.Click(1);
    });
    RunModal(kTest, logic, 0);
    EXPECT_TRUE(script.Done());
}

TEST(Window, RadioButtonsOfAGroupCheckOneAndOwnBoxesWaitForTheDialog) {
    Recorder logic;
    DialogScript script;
    script.On("TESTDIALOG", [&](UiDialog &d) {
        // Checks 21 first, so that the click on 20 has a button to clear. Both belong to the group
        // that 20 starts, and kAutoCheck makes the group keep one checked without help from the
        // dialog.
        d.Click(21);
        EXPECT_EQ(d.Check(21), 1);
        d.Click(20);
        EXPECT_EQ(d.Check(20), 1);
        EXPECT_EQ(d.Check(21), 0);
        d.Click(22);
        // Box 23 lacks kAutoCheck, so the click is only reported. Recorder does nothing with it
        // and the box stays unchecked.
        d.Click(23);
        EXPECT_EQ(d.Check(22), 1) << "checks itself";
        EXPECT_EQ(d.Check(23), 0) << "the dialog decides";
        d.Click(1);
    });
    RunModal(kTest, logic, 0);
}

TEST(Window, ScrollBarsPassTheirCodesAndTheDialogMovesTheThumb) {
    Recorder logic;
    logic.onInit = [](Dialog &d) {
        // The range is set before the position because the position is limited to it: 500 in a
        // range of 1 to 100 becomes 100.
        d.SetScrollRange(30, 1, 100);
        d.SetScrollPos(30, 500);
    };
    DialogScript script;
    script.On("TESTDIALOG", [&](UiDialog &d) {
        EXPECT_EQ(d.Control(30).nScrollPos, 100) << "kept within the range";
        size_t mark = logic.log.size();
        // No position is given, so 0 is logged. The bar passes on code and position as they come
        // and leaves its thumb alone; only a SetScrollPos by the dialog would move it.
        d.Scroll(30, 1);
        d.Scroll(30, 5, 42);
        EXPECT_EQ(logic.Since(mark), (Lines{"Scroll 30 1 0", "Scroll 30 5 42"})) << "no focus for a scroll bar";
        EXPECT_EQ(d.Control(30).nScrollPos, 100) << "the thumb moves when the dialog says";
        // A code outside the known ones is refused as a bad parameter and doesn't reach the logic.
        EXPECT_EQ(d.Scroll(30, 9), ZERR_BAD_PARAM);
        d.Click(1);
    });
    RunModal(kTest, logic, 0);
}

TEST(Window, TheCaptureTakesEveryMouseEventClampedToItsRectangle) {
    Recorder logic;
    // Button 5 starts the capture, so the same mouse calls can be tried without it and then with
    // it.
    logic.onCommand = [](Dialog &d, int id, Notify n) {
        if (id == 5 && n == Notify::Clicked) {
            d.Capture(40);
            // The rectangle is in control 40's own pixels. Its right and bottom edges lie outside,
            // so x runs from 0 to 19 and y from 0 to 9.
            d.Confine({0, 0, 20, 10});
        }
    };
    DialogScript script;
    script.On("TESTDIALOG", [&](UiDialog &d) {
        size_t mark = logic.log.size();
        EXPECT_EQ(d.Mouse(40, ZEL_UI_MOUSE_DOWN, 3, 4, ZEL_UI_MK_LEFT), ZEL_UI_DELIVERED);
        // Without a capture, a move goes to the control named in the call, and id 0 reaches the
        // dialog itself.
        EXPECT_EQ(d.Mouse(0, ZEL_UI_MOUSE_MOVE, 5, 6), ZEL_UI_DELIVERED);
        EXPECT_EQ(d.Mouse(5, ZEL_UI_MOUSE_MOVE, 0, 0), ZEL_UI_IGNORED) << "a push button keeps its moves";
        EXPECT_EQ(logic.Since(mark), (Lines{"Mouse 40 down 3,4", "Mouse 0 move 5,6"}));
        d.Click(5);
        EXPECT_TRUE(d.Control(40).dwState & ZEL_UI_CAPTURE);
        mark = logic.log.size();
        // Control 40 lies at (360, 10) pixels; the dialog's (0, 0) is far to
        // its left and the point clamps to the confinement's left edge.
        d.Mouse(0, ZEL_UI_MOUSE_MOVE, 0, 0);
        // Both coordinates lie beyond the confinement, so 50,50 becomes 19,9.
        d.Mouse(40, ZEL_UI_MOUSE_MOVE, 50, 50);
        // Button 5 ignored such a move before; now the capture hands it to control 40. The button
        // starts at 120,73 units, which is 240,146 pixels, so the point is 241,147 in the dialog.
        // Relative to control 40 at 360,10 that is -119,137, which clamps to 0,9.
        d.Mouse(5, ZEL_UI_MOUSE_MOVE, 1, 1);
        EXPECT_EQ(logic.Since(mark), (Lines{"Mouse 40 move 0,0", "Mouse 40 move 19,9", "Mouse 40 move 0,9"}));
        d.Click(1);
    });
    RunModal(kTest, logic, 0);
}

// The play fires the timer itself, so the test doesn't wait for the 250 milliseconds to pass.
TEST(Window, TimersFireOnlyWhileTheyRun) {
    Recorder logic;
    logic.onInit = [](Dialog &d) { d.StartTimer(7, 250); };
    logic.onCommand = [](Dialog &d, int id, Notify n) {
        if (id == 5 && n == Notify::Clicked) d.StopTimer(7);
    };
    DialogScript script;
    script.On("TESTDIALOG", [&](UiDialog &d) {
        EXPECT_EQ(d.TimerInterval(7), 250);
        EXPECT_EQ(d.FireTimer(7), ZEL_UI_DELIVERED);
        // Timer 8 was never started. It is treated like a stopped one: ignored, not reported as an
        // error.
        EXPECT_EQ(d.FireTimer(8), ZEL_UI_IGNORED);
        d.Click(5);
        // An interval of 0 means that the timer isn't running.
        EXPECT_EQ(d.TimerInterval(7), 0);
        EXPECT_EQ(d.FireTimer(7), ZEL_UI_IGNORED);
        d.Click(1);
    });
    RunModal(kTest, logic, 0);
    // Counts over the whole run, so a tick that slipped through after the stop, or one nobody
    // asked for, would show.
    EXPECT_EQ(std::count(logic.log.begin(), logic.log.end(), "Timer 7"), 1);
}

TEST(Window, CustomControlsPaintWhenMadeAndWhenResized) {
    Recorder logic;
    logic.onInit = [](Dialog &d) {
        EXPECT_EQ(d.ControlRect(40), (Rect{360, 10, 80, 60})) << "2 pixels per unit headless";
    };
    logic.onCommand = [](Dialog &d, int id, Notify n) {
        // Takes pixels, unlike the template. Only the width changes, from 80 to 50, and that alone
        // must cause a new paint at the new size.
        if (id == 5 && n == Notify::Clicked) d.SetControlRect(40, {360, 10, 50, 60});
    };
    DialogScript script;
    script.On("TESTDIALOG", [&](UiDialog &d) {
        // The first paint has already happened when the play begins, and only once.
        EXPECT_EQ(std::count(logic.log.begin(), logic.log.end(), "Paint 40 80x60"), 1);
        d.Click(5);
        EXPECT_EQ(logic.log.back(), "Paint 40 50x60");
        int w = 0, h = 0;
        // The image has one element per pixel, so 50 by 60 gives 3000; a picture kept from before
        // the resize would have 4800.
        EXPECT_EQ(d.Image(40, &w, &h).size(), 50u * 60u);
        EXPECT_EQ(w, 50);
        d.Click(1);
    });
    RunModal(kTest, logic, 0);
}

TEST(Window, AnOwnerTakesNoInputWhileItsModalChildRuns) {
    Recorder outer;
    Recorder inner;
    outer.onCommand = [&](Dialog &d, int id, Notify n) {
        // The child runs inside the owner's click handler. The owner's Click(5) therefore returns
        // only when the child has ended, and the two recorders keep their logs apart. The inner
        // one has no handler, so it opens no further child.
        if (id == 5 && n == Notify::Clicked) RunModal(kTest, inner, d.Handle());
    };
    DialogScript script;
    ZelUiDialog *owner = nullptr;
    // Both dialogs have the same name, and plays are used in the order they were queued: this one
    // for the owner, the next for the child. The handle is stored before the click, because the
    // child's play runs during it.
    script.On("TESTDIALOG", [&](UiDialog &d) {
        owner = d.handle();
        d.Click(5);
        EXPECT_EQ(d.Info().dwFlags & ZEL_UI_BLOCKED, 0u) << "the child has ended";
        d.Click(1);
    });
    script.On("TESTDIALOG", [&](UiDialog &child) {
        // Addresses the owner from within the child's play, the only time at which it is blocked.
        UiDialog parent(owner);
        EXPECT_EQ(child.Info().hwndOwner, parent.Info().hwnd);
        EXPECT_TRUE(parent.Info().dwFlags & ZEL_UI_BLOCKED);
        // If this click got through, the owner would end with Cancel; its final result of kIdOk
        // shows that it didn't.
        EXPECT_EQ(parent.Click(kIdCancel), ZEL_UI_IGNORED);
        child.Click(kIdCancel);
    });
    EXPECT_EQ(RunModal(kTest, outer, 0).result, kIdOk);
    EXPECT_EQ(inner.log.back(), "Destroy");
    EXPECT_TRUE(script.Done());
}

TEST(Window, ADialogLeftOpenIsCancelledAndOneThatRefusesIsEnded) {
    {
        Recorder logic;
        DialogScript script;
        // A play that does nothing leaves the dialog open. Cancel is then pressed on its behalf,
        // so the logic gets the usual "Clicked 2" just before "Destroy".
        script.On("TESTDIALOG", [](UiDialog &) {});
        EXPECT_EQ(RunModal(kTest, logic, 0).result, kIdCancel);
        EXPECT_EQ(logic.log[logic.log.size() - 2], "Clicked 2");
    }
    Recorder stubborn;
    // Cancel has no effect on this logic, so the dialog must be ended from outside, still with
    // kIdCancel as its result. Without that a test that forgets to close a dialog would hang.
    stubborn.endOnCancel = false;
    DialogScript script;  // no play at all
    RunResult run = RunModal(kTest, stubborn, 0);
    EXPECT_TRUE(run.shown);
    EXPECT_EQ(run.result, kIdCancel);
    // A dialog that nobody queued a play for is still shown, and its name is kept so that a test
    // can notice it.
    EXPECT_EQ(script.unplayed(), (std::vector<std::string>{"TESTDIALOG"}));
}

// No DialogScript exists during the loop, so no case has automation. Each must be refused before
// the logic is called, with a reason that begins as the table says.
TEST(Window, WithoutAutomationOrDisplayNothingIsCreated) {
    struct Case {
        const char *ui;
        // Null removes the variable for the case. "none" is given a display so that the refusal
        // can only come from ZEL_UI.
        const char *display;
        const char *reason;  // the beginning of the reason
    } cases[] = {
        {"headless", nullptr, "headless dialogs run only under automation"},
        {"none", ":0", "ZEL_UI is \"none\""},
        {"mystery", nullptr, "ZEL_UI names no backend"},
        {"gtk", nullptr, "no display"},
        {"", nullptr, "no display"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ui);
        ScopedEnv env("ZEL_UI", std::string(c.ui));
        env.set("DISPLAY", c.display ? std::optional<std::string>(c.display) : std::nullopt);
        // Removed in each case, or a Wayland session on the machine running the tests could count
        // as a display.
        env.set("WAYLAND_DISPLAY", std::nullopt);
        Recorder logic;
        RunResult run = RunModal(kTest, logic, 0);
        EXPECT_FALSE(run.shown);
        EXPECT_TRUE(logic.log.empty()) << "the logic never ran";
        char reason[ZEL_UI_REASON_SIZE];
        EXPECT_EQ(ZelUiCanShow(reason, sizeof reason), ZEL_UI_NONE);
        // rfind with position 0 looks only at the start of the string, so this tests for a prefix
        // and leaves the rest of the reason free.
        EXPECT_EQ(std::string(reason).rfind(c.reason, 0), 0u) << reason;
        // A question that can't be shown is answered with No, so a caller never takes the missing
        // display for consent.
        EXPECT_EQ(ShowMessageBox(0, "Go on?", "Question", kMbYesNo), kIdNo);
    }
    DialogScript script;
    // The reason is optional: a null buffer of size 0 is accepted.
    EXPECT_EQ(ZelUiCanShow(nullptr, 0), ZEL_UI_HEADLESS) << "automation makes the headless backend show";
}

TEST(Window, TheGtkPluginIsRefusedWhenItCannotBeLoaded) {
    test::TempDir empty;
    ScopedEnv env("ZEL_UI", "gtk");
    // A display is named so that the check gets past the "no display" refusal and on to loading
    // the plugin, which the empty directory then makes fail.
    env.set("DISPLAY", ":99");
    env.set("ZEL_UIDIR", empty.str());
    char reason[ZEL_UI_REASON_SIZE];
    EXPECT_EQ(ZelUiCanShow(reason, sizeof reason), ZEL_UI_NONE);
    EXPECT_NE(std::string(reason).find("cannot load the GTK dialogs"), std::string::npos) << reason;
    EXPECT_NE(std::string(reason).find(empty.str()), std::string::npos) << "names the file it looked for";
}

TEST(Window, ModelessWindowsArePlayedWhileTheirOwnerPumps) {
    Recorder logic;
    logic.endOnCancel = true;
    DialogScript script;
    int pumps = 0;
    // Unlike a play queued with On, this one is called once per pump for as long as the window is
    // open. The first call leaves the window alone and the second presses Cancel.
    script.OnPump("TESTDIALOG", [&](UiDialog &d) {
        if (++pumps == 2) d.Click(kIdCancel);
    });
    // Returns at once with the window open and not yet played. The caller keeps the object and has
    // to pump for anything to happen.
    auto modeless = OpenModeless(kTest, logic, 0);
    ASSERT_TRUE(modeless);
    EXPECT_EQ(script.opened(), (std::vector<std::string>{"TESTDIALOG"}));
    PumpMessages();
    EXPECT_TRUE(modeless->open());
    PumpMessages();
    EXPECT_FALSE(modeless->open()) << "Stop ended it";
    // A third pump after the end must not call the play again, so the count stays at 2.
    PumpMessages();
    EXPECT_EQ(pumps, 2) << "an ended window is not played";
    // Closing a window that has already ended is allowed, and "Destroy" is still the last line.
    modeless->Close();
    EXPECT_EQ(logic.log.back(), "Destroy");
}

// With characters 6 wide and 13 high, {7, 7, 50, 14} has its left edge at 7*6/4 = 10.5, rounded to
// 11, and its right edge at 57*6/4 = 85.5, rounded to 86, so it is 75 wide. Its top is 11.375,
// which gives 11, and its bottom 34.125, which gives 34, so it is 23 high.
TEST(Window, DialogUnitsMapEdgeByEdge) {
    // 4 units across are one average character, 8 down one line; each
    // edge rounds on its own, so neighbours stay neighbours.
    EXPECT_EQ(UnitsToPixels(Rect{7, 7, 50, 14}, 6, 13), (Rect{11, 11, 75, 23}));
    // This rectangle starts at unit 57, where the one above ends. Its left edge is 86, exactly 11
    // + 75, so there is neither a gap nor an overlap.
    EXPECT_EQ(UnitsToPixels(Rect{57, 21, 50, 14}, 6, 13).x, 86);
    EXPECT_EQ(UnitsToPixels(Rect{1, 1, 1, 1}, 8, 16), (Rect{2, 2, 2, 2}));
    EXPECT_EQ(UnitsToPixels(3, 7, 4), 5) << "5.25 rounds down";
    EXPECT_EQ(UnitsToPixels(2, 6, 4), 3) << "half rounds up";
    EXPECT_EQ(UnitsToPixels(-2, 6, 4), -3) << "and away from zero";
}

}  // namespace
}  // namespace zel::ui
