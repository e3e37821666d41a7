// The GTK backend on an X server of the test's own (Xvfb): every template
// laid out on the screen where its dialog units say, with a screenshot of
// each kept in the build's screenshots/ directory; real clicks and keys
// (XTEST) reaching the dialog logic in the order the model promises; the
// scroll bar's codes; custom controls drawn with cairo to the same pixels
// as headless; and the plug-in's refusals.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/dialog_script.h"
#include "support/test_env.h"
#include "gtk_session.h"
#include "ui/headless.h"
#include "ui/run.h"
#include "x11_screen.h"

namespace zel::ui {
namespace {

using test::DialogScript;
using test::Image;
using test::ScopedEnv;
using test::Screen;
using test::UiDialog;
using test::Xvfb;

class Gtk : public ::testing::Test {
protected:
    void SetUp() override {
        Xvfb &server = test::SharedServer();
        ZEL_REQUIRE_X_SERVER(server);
        for (auto &[name, value] : test::SessionEnvironment(server)) env.set(name, value);
        env.set("WAYLAND_DISPLAY", std::nullopt);
        env.set("ZEL_UI", "gtk");
        env.set("ZEL_UIDIR", ZEL_TEST_UI_PLUGIN_DIR);
        screen = std::make_unique<Screen>(server.display());
        ASSERT_TRUE(screen->ok());
        char reason[ZEL_UI_REASON_SIZE];
        ASSERT_EQ(ZelUiCanShow(reason, sizeof reason), ZEL_UI_GTK) << reason;
    }
    ScopedEnv env;
    std::unique_ptr<Screen> screen;
};

bool Contains(const Rect &r, int x, int y) { return x >= r.x && y >= r.y && x < r.right() && y < r.bottom(); }

// Whether a pixel is plainly not the background: the theme's faint
// shadows reach a few pixels out of their widgets with a hue only just
// off the background's.
bool Marked(uint32_t pixel, uint32_t background, int threshold) {
    for (int shift : {0, 8, 16}) {
        int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((background >> shift) & 0xFF);
        if (std::abs(a - b) > threshold) return true;
    }
    return false;
}
// A control shows at least a faint rule; a stray mark is more than the
// faint shadow around a button.
constexpr int kShown = 12, kStray = 24;

size_t Differing(const Image &image, const Rect &r, uint32_t background) {
    size_t n = 0;
    for (int y = std::max(r.y, 0); y < std::min(r.bottom(), image.height); ++y)
        for (int x = std::max(r.x, 0); x < std::min(r.right(), image.width); ++x) n += Marked(image.at(x, y), background, kShown);
    return n;
}

// Takes the dialog's screenshot, keeps it as <name>.png, and checks it
// against the layout: every visible control's widget lies at the pixels
// of its dialog units in the font's base units, shows something there,
// and nothing is drawn where no control is.
void CheckOnScreen(Screen &screen, const UiDialog &d, const std::string &name) {
    d.Settle();
    ZelUiDialogInfo info = d.Info();
    ASSERT_EQ(info.dwBackend, uint32_t{ZEL_UI_GTK});
    ASSERT_NE(info.xid, 0u);
    EXPECT_GT(info.cxBase, 0);
    EXPECT_GT(info.cyBase, 0);
    Image shot = screen.Capture(info.xid);
    ASSERT_EQ(shot.width, info.cxClient) << name;
    ASSERT_EQ(shot.height, info.cyClient) << name;
    std::filesystem::create_directories(ZEL_TEST_SCREENSHOT_DIR);
    EXPECT_TRUE(Screen::SavePng(shot, std::string(ZEL_TEST_SCREENSHOT_DIR) + "/" + name + ".png"));
    const uint32_t background = shot.at(1, 1);
    std::vector<Rect> drawn;
    for (uint32_t i = 0; i < info.nControls; ++i) {
        ZelUiControl c = d.Control(ZEL_UI_NTH(static_cast<int>(i)));
        if (!(c.dwState & ZEL_UI_VISIBLE)) continue;
        Rect units{c.rcUnits[0], c.rcUnits[1], c.rcUnits[2], c.rcUnits[3]};
        Rect pixels{c.rcPixels[0], c.rcPixels[1], c.rcPixels[2], c.rcPixels[3]};
        Rect placed{c.rcPlaced[0], c.rcPlaced[1], c.rcPlaced[2], c.rcPlaced[3]};
        EXPECT_EQ(pixels, UnitsToPixels(units, info.cxBase, info.cyBase)) << name << " control " << c.id;
        EXPECT_EQ(placed, pixels) << name << " control " << c.id << ": the widget lies elsewhere";
        bool blank = (c.dwKind == ZEL_UI_LABEL || c.dwKind == ZEL_UI_EDIT) &&
                     d.Text(ZEL_UI_NTH(static_cast<int>(i))).empty();
        if (!blank) {
            EXPECT_GT(Differing(shot, pixels, background), 0u) << name << " control " << c.id << " shows nothing";
        }
        // Shadows and focus rings may reach a little beyond.
        drawn.push_back({pixels.x - 3, pixels.y - 3, pixels.cx + 6, pixels.cy + 6});
    }
    size_t stray = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            if (!Marked(shot.at(x, y), background, kStray)) continue;
            bool inside = std::any_of(drawn.begin(), drawn.end(), [&](const Rect &r) { return Contains(r, x, y); });
            stray += !inside;
        }
    EXPECT_EQ(stray, 0u) << name << ": drawn where the layout has no control";
}

// Fills a few controls so that lists and fields show something.
class Sample : public DialogLogic {
public:
    void OnInit(Dialog &d) override {
        for (int i = 0; i < static_cast<int>(d.Template().controls.size()); ++i) {
            const ControlTemplate &c = d.Template().controls[i];
            if (c.kind == Kind::ListBox || c.kind == Kind::DropList || c.kind == Kind::ComboBox) {
                d.AddItem(c.id, "First entry");
                d.AddItem(c.id, "Second entry");
                d.Select(c.id, 0);
            }
            if (c.kind == Kind::Edit) d.SetText(c.id, "12");
            if (c.kind == Kind::HScrollBar) {
                d.SetScrollRange(c.id, 1, 100);
                d.SetScrollPos(c.id, 50);
            }
        }
    }
    void OnCommand(Dialog &d, int id, Notify notify) override {
        if (notify == Notify::Clicked && (id == kIdOk || id == kIdCancel)) d.End(id);
    }
    void OnPaint(Dialog &, int, Canvas &canvas) override {
        canvas.Fill({0, 0, canvas.Width(), canvas.Height()}, 0xFFFFFF);
        canvas.InvertFrame({10, 10, canvas.Width() - 20, canvas.Height() - 20});
    }
};

TEST_F(Gtk, EveryTemplateIsOnTheScreenWhereItsDialogUnitsSay) {
    for (const DialogTemplate *t : AllTemplates()) {
        SCOPED_TRACE(t->name);
        Sample logic;
        DialogScript script;
        script.On(t->name, [&](UiDialog &d) {
            CheckOnScreen(*screen, d, t->name);
            d.Escape();
        });
        RunResult run = RunModal(*t, logic, 0);
        EXPECT_TRUE(run.shown);
        EXPECT_TRUE(script.Done());
    }
    DialogScript script;
    script.On("MESSAGEBOX", [&](UiDialog &d) {
        CheckOnScreen(*screen, d, "MESSAGEBOX");
        d.Click(kIdNo);
    });
    EXPECT_EQ(ShowMessageBox(0, "The filter SHARPEN was chosen, but it can't be loaded.  Would you like to remove the filter?",
                             "Filter Error", kMbYesNo | kMbIconExclamation),
              kIdNo);
    EXPECT_TRUE(script.Done());
}

// The controls a person uses, and a log of what reaches the dialog.
constexpr ControlTemplate kControls[] = {
    {500, Kind::Edit, "", 0, {7, 5, 60, 12}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {120, 5, 50, 14}},
    {kIdCancel, Kind::Button, "Cancel", 0, {120, 22, 50, 14}},
    {5, Kind::Button, "Push", 0, {120, 39, 50, 14}},
    {10, Kind::ListBox, "", 0, {7, 22, 60, 40}},
    {30, Kind::HScrollBar, "", 0, {7, 70, 100, 10}},
    {40, Kind::Custom, "", kBorder, {120, 60, 50, 30}, "TestCustom"},
};
constexpr DialogTemplate kTest{"TESTDIALOG", "Test Dialog", 180, 95, kControls};

class Recorder : public DialogLogic {
public:
    std::vector<std::string> log;
    void OnInit(Dialog &d) override {
        for (const char *t : {"alpha", "beta", "gamma"}) d.AddItem(10, t);
        d.SetScrollRange(30, 1, 100);
        d.SetScrollPos(30, 50);
        d.SetFocus(500);
    }
    void OnCommand(Dialog &d, int id, Notify n) override {
        static const char *names[] = {"Clicked", "DoubleClicked", "SelChange", "EditChange",
                                      "SetFocus", "KillFocus",     "DropDown",  "CloseUp"};
        log.push_back(std::string(names[static_cast<int>(n)]) + " " + std::to_string(id));
        if (n == Notify::Clicked && (id == kIdOk || id == kIdCancel)) d.End(id);
    }
    void OnScroll(Dialog &, int id, ScrollCode code, int) override {
        log.push_back("Scroll " + std::to_string(id) + " " + std::to_string(static_cast<int>(code)));
    }
    void OnMouse(Dialog &, int id, const MouseEvent &e) override {
        if (e.action == MouseAction::Move) return;
        static const char *actions[] = {"move", "down", "up", "double"};
        log.push_back("Mouse " + std::to_string(id) + " " + actions[static_cast<int>(e.action)] + " " +
                      std::to_string(e.x) + "," + std::to_string(e.y));
    }
    size_t Count(const std::string &line) const { return std::count(log.begin(), log.end(), line); }
    // Whether the lines come in this order (others may come between).
    bool InOrder(const std::vector<std::string> &lines) const {
        auto at = log.begin();
        for (const std::string &line : lines) {
            at = std::find(at, log.end(), line);
            if (at == log.end()) return false;
            ++at;
        }
        return true;
    }
};

std::string Log(const std::vector<std::string> &log) {
    std::string text;
    for (const std::string &line : log) text += line + "\n";
    return text;
}

TEST_F(Gtk, ClicksAndKeysOnTheScreenReachTheDialogAsTheModelPromises) {
    Recorder logic;
    DialogScript script;
    script.On("TESTDIALOG", [&](UiDialog &d) {
        uint64_t window = d.Info().xid;
        auto settle = [&] { d.Settle(); };
        auto click = [&](int id, int x, int y) {
            ZelUiControl c = d.Control(id);
            screen->Click(window, c.rcPixels[0] + x, c.rcPixels[1] + y, settle);
        };
        auto key = [&](const char *name) { screen->Key(window, name, settle); };
        EXPECT_TRUE(d.Focused(500));
        key("a");
        key("b");
        EXPECT_EQ(d.Text(500), "ab");
        EXPECT_EQ(logic.Count("EditChange 500"), 2u) << Log(logic.log);

        logic.log.clear();
        click(5, 20, 10);
        EXPECT_TRUE(logic.InOrder({"Mouse 5 down 20,10", "KillFocus 500", "SetFocus 5", "Clicked 5"})) << Log(logic.log);

        // A row of the list: its selection changes.
        click(10, 10, 4);
        EXPECT_EQ(d.Selection(10), 0) << Log(logic.log);
        EXPECT_GE(logic.Count("SelChange 10"), 1u);

        // Each part of the scroll bar has its code; the thumb stays where
        // the dialog leaves it.
        logic.log.clear();
        ZelUiControl bar = d.Control(30);
        int w = bar.rcPixels[2], h = bar.rcPixels[3];
        click(30, w - 3, h / 2);
        click(30, 3, h / 2);
        click(30, h + 4, h / 2);
        click(30, w - h - 4, h / 2);
        EXPECT_EQ(logic.log, (std::vector<std::string>{"Mouse 30 down " + std::to_string(w - 3) + "," + std::to_string(h / 2),
                                                         "Scroll 30 1", "Scroll 30 8", "Mouse 30 down 3," + std::to_string(h / 2),
                                                         "Scroll 30 0", "Scroll 30 8",
                                                         "Mouse 30 down " + std::to_string(h + 4) + "," + std::to_string(h / 2),
                                                         "Scroll 30 2", "Scroll 30 8",
                                                         "Mouse 30 down " + std::to_string(w - h - 4) + "," + std::to_string(h / 2),
                                                         "Scroll 30 3", "Scroll 30 8"}))
            << Log(logic.log);
        EXPECT_EQ(d.Control(30).nScrollPos, 50);

        // The custom control gets its own coordinates.
        logic.log.clear();
        click(40, 7, 9);
        EXPECT_TRUE(logic.InOrder({"Mouse 40 down 7,9", "Mouse 40 up 7,9"})) << Log(logic.log);

        // Enter presses the default button, wherever the focus is.
        key("Return");
        EXPECT_TRUE(d.Info().dwFlags & ZEL_UI_ENDED) << Log(logic.log);
    });
    RunResult run = RunModal(kTest, logic, 0);
    EXPECT_EQ(run.result, kIdOk);
    EXPECT_TRUE(script.Done());
}

// Draws an inverted outline twice over a filled ground, the area preview's
// way of showing a selection.
class Outlines : public DialogLogic {
public:
    void OnPaint(Dialog &, int, Canvas &canvas) override { Draw(canvas); }
    static void Draw(Canvas &canvas) {
        canvas.Fill({0, 0, canvas.Width(), canvas.Height()}, 0x204080);
        canvas.Fill({5, 5, 30, 20}, 0xF0E0D0);
        canvas.InvertFrame({3, 4, 40, 25});
        canvas.InvertFrame({8, 2, 1, 30});
        canvas.InvertRect({20, 10, 15, 12});
    }
    void OnCommand(Dialog &d, int id, Notify n) override {
        if (n == Notify::Clicked) d.End(id);
    }
};

TEST_F(Gtk, CustomControlsDrawWithCairoToTheHeadlessPixels) {
    Outlines logic;
    DialogScript script;
    script.On("TESTDIALOG", [&](UiDialog &d) {
        int w = 0, h = 0;
        std::vector<uint32_t> gtk = d.Image(40, &w, &h);
        ImageCanvas headless(w, h);
        Outlines::Draw(headless);
        ASSERT_EQ(gtk.size(), headless.pixels().size());
        EXPECT_TRUE(gtk == headless.pixels()) << "cairo's difference from white is the inversion";
        // And the screen shows the image.
        d.Settle();
        Image shot = screen->Capture(d.Info().xid);
        ZelUiControl c = d.Control(40);
        size_t differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += shot.at(c.rcPixels[0] + x, c.rcPixels[1] + y) != headless.Pixel(x, y);
        EXPECT_EQ(differing, 0u);
        d.Click(kIdOk);
    });
    RunModal(kTest, logic, 0);
    EXPECT_TRUE(script.Done());
}

TEST_F(Gtk, OtherThreadsAreRefusedRatherThanShownWrongly) {
    // GTK runs on the thread that started it; a dialog of another thread
    // is not shown at all.
    std::string reason;
    int answer = -1;
    std::thread other([&] {
        char text[ZEL_UI_REASON_SIZE] = {};
        answer = ZelUiCanShow(text, sizeof text);
        reason = text;
    });
    other.join();
    EXPECT_EQ(answer, ZEL_UI_NONE);
    EXPECT_EQ(reason, "the window system runs on the thread that showed the first dialog");
}

TEST_F(Gtk, ModelessWindowsTakeClicksWhileTheirOwnerPumps) {
    Sample logic;
    DialogScript script;
    auto progress = OpenModeless(*FindTemplate("SAVEPROGRESSDLG"), logic, 0);
    ASSERT_TRUE(progress);
    for (int i = 0; i < 100 && script.opened().empty(); ++i) PumpMessages();
    ASSERT_EQ(script.opened(), std::vector<std::string>{"SAVEPROGRESSDLG"}) << "opened once drawn";
    ZelUiDialogInfo info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(ZelUiGetDialog(reinterpret_cast<ZelUiDialog *>(progress->dialog().Handle()), &info), 0);
    Rect stop = progress->dialog().ControlRect(kIdCancel);
    screen->Click(info.xid, stop.x + stop.cx / 2, stop.y + stop.cy / 2, [] { PumpMessages(); });
    for (int i = 0; i < 100 && progress->open(); ++i) PumpMessages();
    EXPECT_FALSE(progress->open()) << "Stop was pressed";
}

}  // namespace
}  // namespace zel::ui
