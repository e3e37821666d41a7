// The scanner settings dialog in real GTK windows on an X server of the
// test's own (Xvfb), worked by real clicks and keys (XTEST) as a person
// works it: in this process, filled from TESTSCAN, with its screenshot
// kept in the build's screenshots/ directory; and in zelscan --dialog,
// whose scan then shows every setting the person made.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/settings_dialog.h"
#include "gtk_session.h"
#include "program.h"
#include "support/dialog_script.h"
#include "support/settings_window.h"
#include "support/test_env.h"
#include "ui/template.h"
#include "x11_screen.h"

// Last: Xlib's macros (None, Status ...) would change the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace zel::test {
namespace {

using namespace std::chrono_literals;
using namespace zel::dialogs;

// ---- A person at the screen ---------------------------------------------------

// Works one window by its controls' pixel rectangles: clicks, keys, and
// keys held with a modifier (Alt and a dialog's mnemonic letter). between
// runs between the parts of one step (the pointer moved, the button down,
// up), settle after each step, until the window has handled it.
class Person {
public:
    using Where = std::function<ui::Rect(int id)>;
    Person(Screen &screen, const std::string &display, uint64_t window, Where where, std::function<void()> between,
           std::function<void()> settle)
        : screen_(screen), window_(window), where_(std::move(where)), between_(std::move(between)),
          settle_(std::move(settle)) {
        x_ = XOpenDisplay(display.c_str());
    }
    ~Person() {
        if (x_) XCloseDisplay(x_);
    }
    Person(const Person &) = delete;
    Person &operator=(const Person &) = delete;

    // At a point of the control, given as fractions of its size.
    void Click(int id, double fx = 0.5, double fy = 0.5) {
        ui::Rect r = where_(id);
        screen_.Click(window_, r.x + static_cast<int>(r.cx * fx), r.y + static_cast<int>(r.cy * fy), between_);
        settle_();
    }
    // The arrows at the ends of a scroll bar: each click is one line.
    void Arrow(int bar, bool right, int times) {
        ui::Rect r = where_(bar);
        for (int i = 0; i < times; ++i) {
            screen_.Click(window_, right ? r.right() - r.cy / 2 : r.x + r.cy / 2, r.y + r.cy / 2, between_);
            settle_();
        }
    }
    void Key(const char *keysym, int times = 1) {
        for (int i = 0; i < times; ++i) {
            screen_.Key(window_, keysym, between_);
            settle_();
        }
    }
    void Type(const std::string &keys) {
        for (char c : keys) Key(std::string(1, c).c_str());
    }
    // Alt and the mnemonic letter: the focus goes to the control the
    // letter names.
    void Mnemonic(const char *letter) {
        KeyCode alt = XKeysymToKeycode(x_, XStringToKeysym("Alt_L"));
        KeyCode key = XKeysymToKeycode(x_, XStringToKeysym(letter));
        int ox = 0, oy = 0;
        screen_.Origin(window_, &ox, &oy);
        XTestFakeMotionEvent(x_, -1, ox + 1, oy + 1, CurrentTime);
        XSync(x_, False);
        between_();
        for (auto [code, down] : {std::pair{alt, True}, std::pair{key, True}, std::pair{key, False}, std::pair{alt, False}}) {
            XTestFakeKeyEvent(x_, code, down, CurrentTime);
            XSync(x_, False);
            between_();
        }
        settle_();
    }
    // Moves through a drop-down list without opening it: the focus by its
    // label's letter, then the arrow keys.
    void Choose(const char *letter, int steps) {
        Mnemonic(letter);
        Key(steps < 0 ? "Up" : "Down", std::abs(steps));
    }

private:
    Screen &screen_;
    uint64_t window_;
    Where where_;
    std::function<void()> between_, settle_;
    Display *x_ = nullptr;
};

// What the person sets on TESTSCAN's flatbed: each setting the dialog
// has for it, from the defaults (256-Level Gray, 300 dpi, Letter,
// brightness and contrast automatic). The resolution is typed last and
// confirmed with Enter, which ends the dialog with OK.
void SetEverySetting(Person &person) {
    person.Choose("m", -1);                          // Black and White
    person.Choose("i", 1);                           // Ordered 4x4
    person.Choose("p", 4);                           // Letter to A5
    person.Click(kBrightnessManual, 0.2);            // the middle level, 50
    person.Arrow(kBrightnessBar, true, 5);           // 55
    person.Click(kContrastManual, 0.2);              // 50
    person.Arrow(kContrastBar, false, 3);            // 47
    person.Mnemonic("r");
    person.Type("150");
    person.Key("Return");
}

// What that leaves in TESTSCAN: A5 is 1748 x 2480 at 300 dpi, the same
// paper at 150.
const std::vector<std::pair<std::string, std::string>> kEverySetting = {
    {"SamplesPerPixel", "1"}, {"BitsPerSample", "1"}, {"Dither", "Ordered 4x4"}, {"Brightness", "55"},
    {"Contrast", "47"},       {"XResolution", "150"}, {"YResolution", "150"},    {"XPosition", "0"},
    {"YPosition", "0"},       {"ImageWidth", "874"},  {"ImageLength", "1240"},
};

class SettingsDialogGtk : public ::testing::Test {
protected:
    void SetUp() override {
        Xvfb &server = SharedServer();
        ZEL_REQUIRE_X_SERVER(server);
        display = server.display();
        for (auto &[name, value] : SessionEnvironment(server)) session.emplace_back(name, value);
        screen = std::make_unique<Screen>(display);
        ASSERT_TRUE(screen->ok());
    }
    std::string display;
    std::vector<std::pair<std::string, std::string>> session;
    std::unique_ptr<Screen> screen;
};

// ---- In this process ----------------------------------------------------------

TEST_F(SettingsDialogGtk, APersonSetsEveryFlatbedSettingAndTheScreenShowsIt) {
    ScopedEnv env;
    for (auto &[name, value] : session) env.set(name, value);
    env.set("WAYLAND_DISPLAY", std::nullopt);
    env.set("ZEL_UI", "gtk");
    env.set("ZEL_UIDIR", ZEL_TEST_UI_PLUGIN_DIR);
    LoadedDriver scanner("TESTSCAN", "Test Flatbed");
    ASSERT_TRUE(scanner.ok());
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        d.Settle();
        ZelUiDialogInfo info = d.Info();
        ASSERT_EQ(info.dwBackend, uint32_t{ZEL_UI_GTK});
        // Without regions the dialog ends below the driver's version.
        ZelUiControl version = d.Control(kDriverVersionLabel);
        EXPECT_EQ(info.cyClient, version.rcPixels[1] + version.rcPixels[3] + version.rcPixels[0]);
        Image shot = screen->Capture(info.xid);
        ASSERT_EQ(shot.height, info.cyClient) << "the window shrank with the dialog";
        std::filesystem::create_directories(ZEL_TEST_SCREENSHOT_DIR);
        EXPECT_TRUE(Screen::SavePng(shot, std::string(ZEL_TEST_SCREENSHOT_DIR) + "/SETSCANPARAM-testscan.png"));
        // The values of the driver are drawn where their controls are: the
        // labels that name them differ from the background, the hidden
        // Filters button and Area button leave theirs empty.
        const uint32_t background = shot.at(1, 1);
        auto marked = [&](int id) {
            ZelUiControl c = d.Control(id);
            size_t n = 0;
            for (int y = c.rcPixels[1]; y < c.rcPixels[1] + c.rcPixels[3] && y < shot.height; ++y)
                for (int x = c.rcPixels[0]; x < c.rcPixels[0] + c.rcPixels[2] && x < shot.width; ++x)
                    n += shot.at(x, y) != background;
            return n;
        };
        for (int id : std::initializer_list<int>{kModeList, kResolutionBox, kPageSizeList, kBrightnessValue, kContrastValue,
                       kDriverVersionLabel, kLibraryVersionLabel, kMoreButton})
            EXPECT_GT(marked(id), 0u) << id;
        EXPECT_EQ(marked(kFiltersButton), 0u);
        EXPECT_EQ(marked(kAreaButton), 0u);

        Person person(*screen, display, info.xid,
                      [&](int id) {
                          ZelUiControl c = d.Control(id);
                          return ui::Rect{c.rcPixels[0], c.rcPixels[1], c.rcPixels[2], c.rcPixels[3]};
                      },
                      [&] { d.Settle(); }, [&] { d.Settle(); });
        // Each step as the dialog shows it, then the whole as the driver
        // holds it.
        person.Choose("m", -1);
        EXPECT_EQ(d.Text(kModeList), "Black and White");
        EXPECT_TRUE(d.Enabled(kDitherList));
        person.Choose("i", 1);
        EXPECT_EQ(d.Text(kDitherList), "Ordered 4x4");
        person.Choose("p", 4);
        EXPECT_EQ(d.Text(kPageSizeList), "A5 Size - 148 x 210 mm");
        person.Click(kBrightnessManual, 0.2);
        person.Arrow(kBrightnessBar, true, 5);
        EXPECT_EQ(d.Text(kBrightnessValue), "55");
        person.Click(kContrastManual, 0.2);
        person.Arrow(kContrastBar, false, 3);
        EXPECT_EQ(d.Text(kContrastValue), "47");
        person.Mnemonic("r");
        person.Type("150");
        EXPECT_EQ(d.Text(kResolutionBox), "150");
        person.Key("Return");
    });
    EXPECT_EQ(ZelDrvSetDialog(&scanner.handle(), 0, 0, ZEL_SETDLG_RETURN_RESULT), 0);
    EXPECT_TRUE(script.Done());
    for (int i = 0; i < 100 && screen->HasWindow("Scanner Settings"); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(screen->HasWindow("Scanner Settings")) << "the window went with the dialog";
    for (auto &[name, value] : kEverySetting) {
        SCOPED_TRACE(name);
        const uint16_t tag = ZelTagFromSettingsName(name.c_str());
        ASSERT_NE(tag, 0);
        if (tag == ZEL_TAG_DITHER) {
            char text[64] = {};
            ZelTagGetAscii(&scanner.handle(), tag, sizeof text - 1, text);
            EXPECT_EQ(std::string(text), value);
        } else if (tag == ZEL_TAG_X_RESOLUTION || tag == ZEL_TAG_Y_RESOLUTION) {
            int32_t pair[2] = {0, 0};
            ZelTagGetRational(&scanner.handle(), tag, 0, pair);
            EXPECT_EQ(std::to_string(pair[0]) + "/" + std::to_string(pair[1]), value + "/1");
        } else {
            EXPECT_EQ(std::to_string(scanner.Long(tag)), value);
        }
    }
}

// ---- In zelscan --dialog ---------------------------------------------------------

// SETSCANPARAM in dialog units, as the library shows it: every control's
// rectangle and the dialog's size, read from the dialog opened headless
// for TESTSCAN.
struct Layout {
    int cx = 0, cy = 0;
    std::map<int, ui::Rect> controls;
};
Layout SettingsLayout() {
    Layout layout;
    LoadedDriver scanner("TESTSCAN", "Test Flatbed");
    EXPECT_TRUE(scanner.ok());
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        ZelUiDialogInfo info = d.Info();
        layout.cx = info.cxUnits;
        layout.cy = info.cyUnits;
        for (uint32_t i = 0; i < info.nControls; ++i) {
            ZelUiControl c = d.Control(ZEL_UI_NTH(static_cast<int>(i)));
            layout.controls[c.id] = {c.rcUnits[0], c.rcUnits[1], c.rcUnits[2], c.rcUnits[3]};
        }
        d.Escape();
    });
    ZelDrvSetDialog(&scanner.handle(), 0, 0, 0);
    EXPECT_TRUE(script.Done());
    return layout;
}

// The base units of a window of SETSCANPARAM from its size alone (another
// process has it): the width is the template's; the height ends below
// the driver's version label (no regions) or is the template's.
std::optional<std::pair<int, int>> BaseUnits(const Layout &layout, const Image &shot) {
    int bx = 0;
    for (int b = 1; b < 64 && !bx; ++b)
        if (ui::UnitsToPixels(layout.cx, b, 4) == shot.width) bx = b;
    if (!bx) return std::nullopt;
    const ui::Rect version = layout.controls.at(kDriverVersionLabel);
    for (int by = 1; by < 128; ++by) {
        ui::Rect v = ui::UnitsToPixels(version, bx, by);
        if (v.bottom() + v.x == shot.height || ui::UnitsToPixels(layout.cy, by, 8) == shot.height)
            return std::pair{bx, by};
    }
    return std::nullopt;
}

// Waits until what the program draws stops changing.
void Quiet(Screen &screen, uint64_t window) {
    std::this_thread::sleep_for(40ms);
    Image last = screen.Capture(window);
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(25ms);
        Image now = screen.Capture(window);
        if (now.pixels == last.pixels) return;
        last = std::move(now);
    }
}

class SettingsDialogProgram : public SettingsDialogGtk {
protected:
    void SetUp() override {
        SettingsDialogGtk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        env = DesktopEnvironment(SharedServer(), windows);
    }
    // The dialog of a zelscan run, once it is on the screen, and a person
    // at it.
    std::unique_ptr<Person> Dialog() {
        auto window = screen->WaitForWindow("Scanner Settings", 20s);
        EXPECT_TRUE(window) << "no settings dialog";
        if (!window) return nullptr;
        EXPECT_TRUE(screen->WaitUntilDrawn(*window, 20s));
        Quiet(*screen, *window);
        std::optional<std::pair<int, int>> base = BaseUnits(layout, screen->Capture(*window));
        EXPECT_TRUE(base) << "the window's size is no SETSCANPARAM of any font";
        if (!base) return nullptr;
        uint64_t id = shown = *window;
        return std::make_unique<Person>(
            *screen, display, id,
            [this, base](int control) {
                auto found = layout.controls.find(control);
                return found == layout.controls.end() ? ui::Rect{}
                                                      : ui::UnitsToPixels(found->second, base->first, base->second);
            },
            [] { std::this_thread::sleep_for(10ms); }, [this, id] { Quiet(*screen, id); });
    }
    Layout layout = SettingsLayout();
    uint64_t shown = 0;  // the window of the dialog
    TempDir windows, work;
    std::vector<std::string> env;
};

TEST_F(SettingsDialogProgram, ZelscanScansWhatThePersonSetInTheDialog) {
    Program zelscan({ZEL_TEST_ZELSCAN, "--dialog", "-q", "-o", "dialog.pnm"}, env, work.str());
    std::unique_ptr<Person> person = Dialog();
    ASSERT_TRUE(person);
    SetEverySetting(*person);
    ASSERT_EQ(zelscan.Wait(30s), 0) << zelscan.err();

    // The same settings from the command line give the same page.
    std::vector<std::string> reference = {ZEL_TEST_ZELSCAN, "-q", "-o", "reference.pnm"};
    for (auto &[name, value] : kEverySetting) {
        reference.push_back("--set");
        reference.push_back(name + "=" + value);
    }
    Program cli(reference, env, work.str());
    ASSERT_EQ(cli.Wait(30s), 0) << cli.err();
    std::string page = ReadFile(work.file("dialog.pnm")), expected = ReadFile(work.file("reference.pnm"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(page.rfind("P4\n874 1240\n", 0), 0u) << page.substr(0, 16);
    EXPECT_TRUE(page == expected) << "the dialog's page differs from the command line's";
}

// The kinds of the pages of a PNM file, one after the other: 4 a bitmap,
// 5 gray, 6 colour; 0 where what follows is no page.
std::vector<int> PageKinds(const std::string &file) {
    std::vector<int> kinds;
    size_t at = 0;
    auto number = [&](long *value) {
        while (at < file.size() && std::isspace(static_cast<unsigned char>(file[at]))) ++at;
        size_t start = at;
        while (at < file.size() && std::isdigit(static_cast<unsigned char>(file[at]))) ++at;
        if (start == at) return false;
        *value = std::stol(file.substr(start, at - start));
        return true;
    };
    while (at + 2 < file.size()) {
        if (file[at] != 'P' || file[at + 1] < '4' || file[at + 1] > '6') {
            kinds.push_back(0);
            break;
        }
        int kind = file[at + 1] - '0';
        at += 2;
        long width = 0, height = 0, maximum = 1;
        if (!number(&width) || !number(&height) || (kind != 4 && !number(&maximum))) {
            kinds.push_back(0);
            break;
        }
        ++at;  // the one white space before the pixels
        long row = kind == 4 ? (width + 7) / 8 : kind == 5 ? width : 3 * width;
        at += static_cast<size_t>(row * height);
        kinds.push_back(at <= file.size() ? kind : 0);
    }
    return kinds;
}

TEST_F(SettingsDialogProgram, TheFeedersRegionsAreSetRegionByRegion) {
    // Both sides of one sheet; in the dialog the back main scan becomes
    // black and white and each side gets one additional region.
    Program zelscan({ZEL_TEST_ZELSCAN, "--dialog", "-q", "--model", "Test Feeder", "--set", "0x69A=0", "--set",
                     "0x705=1", "-n", "all", "-o", "sheet.pnm"},
                    env, work.str());
    std::unique_ptr<Person> person = Dialog();
    ASSERT_TRUE(person);
    // The whole dialog, with its region band.
    std::filesystem::create_directories(ZEL_TEST_SCREENSHOT_DIR);
    EXPECT_TRUE(Screen::SavePng(screen->Capture(shown), std::string(ZEL_TEST_SCREENSHOT_DIR) + "/SETSCANPARAM-feeder.png"));
    person->Choose("g", 2);   // Both Main Scans to Back Main Scan
    person->Choose("m", -1);  // its Black and White
    for (int edit : {kFrontEdit, kBackEdit}) {
        person->Click(edit);
        person->Key("End");
        person->Key("BackSpace", 3);
        person->Type("1");
    }
    person->Key("Return");
    ASSERT_EQ(zelscan.Wait(30s), 0) << zelscan.err();
    // Front, its region, back, its region; only the back main scan in
    // black and white.
    EXPECT_EQ(PageKinds(ReadFile(work.file("sheet.pnm"))), (std::vector<int>{5, 5, 4, 5}));
}

TEST_F(SettingsDialogProgram, CancelScansNothing) {
    Program zelscan({ZEL_TEST_ZELSCAN, "--dialog", "-q", "-o", "cancelled.pnm"}, env, work.str());
    std::unique_ptr<Person> person = Dialog();
    ASSERT_TRUE(person);
    person->Key("Escape");
    EXPECT_EQ(zelscan.Wait(30s), 1);
    EXPECT_NE(zelscan.err().find("cancelled"), std::string::npos) << zelscan.err();
    EXPECT_FALSE(std::filesystem::exists(work.file("cancelled.pnm")));
}

}  // namespace
}  // namespace zel::test
