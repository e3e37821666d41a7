// The scanner selection, progress and filter selection dialogs in real GTK
// windows on the test's own X server (Xvfb): a person chooses the scanner,
// opens the filter selection and builds the driver's chain with real
// clicks (XTEST) on the buttons; the screenshots are kept in the build's
// screenshots/ directory and show the lists, and the progress bar as far
// as the listing has come.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtk_session.h"
#include "program.h"
#include "support/dialog_script.h"
#include "support/test_env.h"
#include "x11_screen.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr int kSetupList = 101, kSetupFilters = 104, kFilterAvailable = 100, kFilterChain = 101,
              kFilterAdd = 102, kProgressBar = 101;

// The pixels of a control's rectangle that are not the window's
// background.
size_t Marked(const Image &shot, const ZelUiControl &c) {
    const uint32_t background = shot.at(1, 1);
    size_t n = 0;
    for (int y = c.rcPixels[1]; y < c.rcPixels[1] + c.rcPixels[3] && y < shot.height; ++y)
        for (int x = c.rcPixels[0]; x < c.rcPixels[0] + c.rcPixels[2] && x < shot.width; ++x)
            n += shot.at(x, y) != background;
    return n;
}

class SetupDialogGtk : public ::testing::Test {
protected:
    void SetUp() override {
        Xvfb &server = SharedServer();
        ZEL_REQUIRE_X_SERVER(server);
        UseGtkDialogs(env, server);
        env.set("ZEL_WINDIR", root.file("windir"));
        env.set("ZEL_SHARED_WINDIR", root.file("windir"));
        screen = std::make_unique<Screen>(server.display());
        ASSERT_TRUE(screen->ok());
        fs::create_directories(drivers);
        fs::create_directories(zelhome);
        for (const char *stem : {"alpha", "beta", "gamma"})
            fs::copy_file(FixturePath(std::string("setupdlg/") + stem), drivers + "/" + stem + ".zln");
        for (const char *stem : {"sharpen", "despeck"})
            fs::copy_file(FixturePath(std::string("setupdlg/") + stem), zelhome + "/" + stem + ".zln");
        ASSERT_EQ(ZelDrvSetSysDir(drivers.c_str()), 0);
    }
    void TearDown() override { ZelDrvSetSysDir(nullptr); }

    // A real click in the middle of control id of dialog d.
    void Click(UiDialog &d, int id) {
        ZelUiControl c = d.Control(id);
        screen->Click(d.Info().xid, c.rcPixels[0] + c.rcPixels[2] / 2, c.rcPixels[1] + c.rcPixels[3] / 2,
                      [&] { d.Settle(); });
        d.Settle();
    }
    Image Shot(UiDialog &d, const std::string &name) {
        d.Settle();
        Image shot = screen->Capture(d.Info().xid);
        fs::create_directories(ZEL_TEST_SCREENSHOT_DIR);
        EXPECT_TRUE(Screen::SavePng(shot, std::string(ZEL_TEST_SCREENSHOT_DIR) + "/" + name + ".png"));
        return shot;
    }

    ScopedEnv env;
    TempDir root;
    std::string drivers = root.file("drivers");
    std::string zelhome = root.file("windir") + "/ZELHOME";
    std::unique_ptr<Screen> screen;
};

TEST_F(SetupDialogGtk, APersonChoosesTheScannerAndItsFilters) {
    DialogScript script;
    int pumps = 0;
    std::vector<size_t> filled;  // the bar's gray pixels at each file
    script.OnPump("SAVEPROGRESSDLG", [&](UiDialog &d) {
        ++pumps;
        ASSERT_EQ(d.Info().dwBackend, uint32_t{ZEL_UI_GTK});
        Image shot = Shot(d, "SAVEPROGRESSDLG-" + std::to_string(pumps));
        ZelUiControl bar = d.Control(kProgressBar);
        size_t gray = 0;
        for (int y = bar.rcPixels[1]; y < bar.rcPixels[1] + bar.rcPixels[3] && y < shot.height; ++y)
            for (int x = bar.rcPixels[0]; x < bar.rcPixels[0] + bar.rcPixels[2] && x < shot.width; ++x)
                gray += (shot.at(x, y) & 0xFFFFFF) == 0x808080;
        filled.push_back(gray);
        EXPECT_EQ(d.Text(102), std::to_string(std::min(pumps, 4) * 25) + " %");
        EXPECT_NE(d.Text(106), "");
    });
    script.On("ZELSCANNERSETUP", [&](UiDialog &d) {
        ASSERT_EQ(d.Info().dwBackend, uint32_t{ZEL_UI_GTK});
        Image shot = Shot(d, "ZELSCANNERSETUP");
        EXPECT_EQ(d.Items(kSetupList), (Strings{"Alpha Feeder", "Alpha Flatbed", "Alpha Flatbed", "Beta Sheetfed"}));
        EXPECT_GT(Marked(shot, d.Control(kSetupList)), 200u) << "the models are drawn";
        d.Select(kSetupList, "Beta Sheetfed");
        Click(d, kSetupFilters);
        EXPECT_EQ(d.Info().dwFlags & ZEL_UI_ENDED, 0u);
        Click(d, ZEL_UI_OK);
    });
    script.On("ZELFILTERSELECTION", [&](UiDialog &d) {
        d.Select(kFilterAvailable, "Sharpen");
        Click(d, kFilterAdd);
        d.Select(kFilterAvailable, "Despeckle");
        Click(d, kFilterAdd);
        EXPECT_EQ(d.Items(kFilterChain), (Strings{"Sharpen", "Despeckle"}));
        Image shot = Shot(d, "ZELFILTERSELECTION");
        EXPECT_GT(Marked(shot, d.Control(kFilterChain)), 100u) << "the chain is drawn";
        Click(d, ZEL_UI_OK);
    });
    EXPECT_EQ(ZelDrvSetScanName(0), 0);
    EXPECT_TRUE(script.Done());
    // Five files are four steps of the bar, a quarter each.
    ASSERT_EQ(filled.size(), 5u);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_GT(filled[i], filled[i - 1]) << i;
        EXPECT_NEAR(static_cast<double>(filled[i]), static_cast<double>(filled[0]) * static_cast<double>(i + 1),
                    static_cast<double>(filled[0]) * 0.1)
            << i;
    }
    EXPECT_EQ(filled[4], filled[3]);
    char value[64] = {};
    ASSERT_EQ(ZelEnvGet(nullptr, "Scanner", "Driver", value, sizeof value), 0);
    EXPECT_STREQ(value, "beta");
    ASSERT_EQ(ZelEnvGet(nullptr, "beta", "Filter", value, sizeof value), 0);
    EXPECT_STREQ(value, "sharpen|despeck");
    ASSERT_EQ(ZelEnvGet(nullptr, "beta", "Model", value, sizeof value), 0);
    EXPECT_STREQ(value, "Beta Sheetfed");
    for (int i = 0; i < 100 && screen->HasWindow("Scanner Selection"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(screen->HasWindow("Scanner Selection"));
    EXPECT_FALSE(screen->HasWindow("Loading Driver Names"));
}

// ---- zelscan --setup, then a scan with what was chosen --------------------------

// The pages of a TIFF file, as libtiff's own tool counts them.
int TiffPages(const std::string &path) {
    Program info({"/usr/bin/tiffinfo", path}, {});
    if (info.Wait(std::chrono::seconds(20)) != 0) return -1;
    int pages = 0;
    for (size_t at = info.out().find("TIFF Directory"); at != std::string::npos;
         at = info.out().find("TIFF Directory", at + 1))
        ++pages;
    return pages;
}

TEST(SetupProgram, ZelscanScansWithTheScannerChosenInTheDialog) {
    using namespace std::chrono_literals;
    Xvfb &server = SharedServer();
    ZEL_REQUIRE_X_SERVER(server);
    Screen screen(server.display());
    ASSERT_TRUE(screen.ok());
    TempDir windows, work;
    // The virtual scanner alone in the driver directory: its two models.
    std::string drivers = work.file("drivers");
    fs::create_directories(drivers);
    fs::copy_file(std::string(ZEL_TEST_DRIVER_DIR) + "/testscan.zln", drivers + "/testscan.zln");
    std::vector<std::string> env = DesktopEnvironment(server, windows);
    env.push_back("ZEL_SYSDIR=" + drivers);
    env.push_back("ZEL_SHARED_WINDIR=" + windows.str());

    Program setup({ZEL_TEST_ZELSCAN, "--setup"}, env);
    auto window = screen.WaitForWindow("Scanner Selection", 20s);
    ASSERT_TRUE(window) << setup.err();
    ASSERT_TRUE(screen.WaitUntilDrawn(*window, 20s));
    // The list has the focus: down to the second model and up to the
    // first ("Test Feeder"), then OK.
    auto pause = [] { std::this_thread::sleep_for(50ms); };
    for (const char *key : {"Down", "Down", "Up"}) {
        screen.Key(*window, key, pause);
        pause();
    }
    screen.Key(*window, "Return", pause);
    // Its first choice offers the driver's configure dialog, if it has one.
    int status = -1;
    for (int i = 0; i < 500 && (status = setup.Wait(20ms)) == -1; ++i)
        if (auto configure = screen.WaitForWindow("Virtual Test Scanner", 1ms)) screen.Key(*configure, "Return", pause);
    ASSERT_EQ(status, 0) << setup.err();
    std::string setscan = ReadFile(windows.file("SETSCAN.INI"));
    EXPECT_NE(setscan.find("Driver=testscan"), std::string::npos) << setscan;
    EXPECT_NE(setscan.find("Model=Test Feeder"), std::string::npos) << setscan;

    // No options: the feeder's whole stack is the chosen model's.
    Program scan({ZEL_TEST_ZELSCAN, "-q", "-n", "all", "-o", work.file("stack.tiff")}, env);
    ASSERT_EQ(scan.Wait(60s), 0) << scan.err();
    EXPECT_EQ(TiffPages(work.file("stack.tiff")), 3);

    Program cancelled({ZEL_TEST_ZELSCAN, "--setup"}, env);
    window = screen.WaitForWindow("Scanner Selection", 20s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(screen.WaitUntilDrawn(*window, 20s));
    screen.Key(*window, "Escape", pause);
    EXPECT_EQ(cancelled.Wait(20s), 1);
    EXPECT_EQ(ReadFile(windows.file("SETSCAN.INI")), setscan) << "Cancel writes nothing";
}

}  // namespace
}  // namespace zel::test
