// The scan area dialog with its preview on the test's X server, played
// with real pointer events (XTEST) as a person plays it: the Preview
// button scans TESTSCAN's sheet into the preview, a drag draws the rubber
// band, and the screen shows what the preview drew. The screenshot taken
// during the drag is kept as SETSCANAREA-preview.png.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/dialog_script.h"
#include "support/test_env.h"
#include "gtk_session.h"
#include "x11_screen.h"

namespace zel::test {
namespace {

using Area = std::array<int32_t, 4>;

constexpr int kPreviewControl = 550, kPreviewButton = 506;

class GtkAreaDialog : public ::testing::Test {
protected:
    void SetUp() override {
        Xvfb &server = SharedServer();
        ZEL_REQUIRE_X_SERVER(server);
        UseGtkDialogs(env, server);
        screen = std::make_unique<Screen>(server.display());
        ASSERT_TRUE(screen->ok());
        ZelDrvSetIniDir(ini.str().c_str());
        ASSERT_EQ(ZelDrvLoad(nullptr, "TESTSCAN", &scanner, 0), 0);
        ASSERT_EQ(ZelDrvInitialize(&scanner, 0, 0), 0);
    }
    void TearDown() override {
        ZelDrvUnload(&scanner);
        ZelDrvSetIniDir(nullptr);
    }
    Area area() const {
        Area a{};
        uint16_t tags[] = {ZEL_TAG_X_POSITION, ZEL_TAG_Y_POSITION, ZEL_TAG_IMAGE_WIDTH, ZEL_TAG_IMAGE_LENGTH};
        for (size_t i = 0; i < a.size(); ++i) ZelTagGetLong(&scanner, tags[i], 0, &a[i]);
        return a;
    }

    ScopedEnv env;
    TempDir ini;
    std::unique_ptr<Screen> screen;
    ZelDrvHandle scanner{};
};

TEST_F(GtkAreaDialog, APreviewScanAndARubberBandDrawnWithThePointer) {
    Area drawn{};
    int clientWidth = 0, clientHeight = 0;
    DialogScript script;
    script.On("SETSCANAREA", [&](UiDialog &d) {
        d.Settle();
        ZelUiDialogInfo info = d.Info();
        ASSERT_EQ(info.dwBackend, uint32_t{ZEL_UI_GTK});
        uint64_t window = info.xid;
        auto settle = [&] { d.Settle(); };
        ZelUiControl preview = d.Control(kPreviewControl);
        EXPECT_EQ((std::vector<int>(preview.rcPlaced, preview.rcPlaced + 4)),
                  (std::vector<int>(preview.rcPixels, preview.rcPixels + 4)))
            << "the widget lies where the preview was placed";
        clientWidth = preview.rcPixels[2] - 2;
        clientHeight = preview.rcPixels[3] - 2;
        // The page's shape: 2550 x 4200 pixels.
        EXPECT_EQ(clientWidth, 2550 * clientHeight / 4200);

        ZelUiControl button = d.Control(kPreviewButton);
        screen->Click(window, button.rcPixels[0] + button.rcPixels[2] / 2, button.rcPixels[1] + button.rcPixels[3] / 2,
                      settle);

        // A band from client pixel (10, 20) to (70, 120) of the preview.
        const int left = preview.rcPixels[0] + 1, top = preview.rcPixels[1] + 1;
        screen->Press(window, left + 10, top + 20, settle);
        for (int step = 1; step <= 6; ++step) screen->MoveTo(window, left + 10 + 10 * step, top + 20 + step * 100 / 6, settle);
        EXPECT_TRUE(d.Control(kPreviewControl).dwState & ZEL_UI_CAPTURE);
        d.Settle();
        Image shot = screen->Capture(window);
        std::filesystem::create_directories(ZEL_TEST_SCREENSHOT_DIR);
        EXPECT_TRUE(Screen::SavePng(shot, std::string(ZEL_TEST_SCREENSHOT_DIR) + "/SETSCANAREA-preview.png"));
        // The screen shows the preview as it drew itself: the sheet, and
        // the band inverted over it.
        int w = 0, h = 0;
        std::vector<uint32_t> drawnPixels = d.Image(kPreviewControl, &w, &h);
        size_t differing = 0, sheet = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t p = drawnPixels[static_cast<size_t>(y) * w + x];
                differing += shot.at(preview.rcPixels[0] + x, preview.rcPixels[1] + y) != p;
                sheet += p != 0xD9D9D9 && p != 0x262626 && p != 0x808080;
            }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(sheet, size_t(w) * h / 2) << "the preview scan shows the sheet";
        screen->Release(settle);
        drawn = area();
        ZelUiControl ok = d.Control(ZEL_UI_OK);
        screen->Click(window, ok.rcPixels[0] + ok.rcPixels[2] / 2, ok.rcPixels[1] + ok.rcPixels[3] / 2, settle);
        EXPECT_TRUE(d.Info().dwFlags & ZEL_UI_ENDED);
    });
    EXPECT_EQ(ZelDrvAreaDialog(&scanner, 0, 0, ZEL_SETDLG_PREVIEW), 0);
    EXPECT_TRUE(script.Done());
    ASSERT_GT(clientWidth, 0);
    // The band ends at the pixel under the pointer: 10..71 across, 20..121
    // down.
    const int32_t x = 2550 * 10 / clientWidth, y = 4200 * 20 / clientHeight;
    const Area expected{x, y, 2550 * 71 / clientWidth - x, 4200 * 121 / clientHeight - y};
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(area(), expected) << "OK kept it";
}

}  // namespace
}  // namespace zel::test
