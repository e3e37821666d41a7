// The scan area dialog on TESTSCAN, loaded by the library's loader: the
// area drawn in the preview is the zone the scan delivers, its geometry
// and its pixels; the preview scan shows the sheet as the scanner scans
// it, keeps the pipe behind the driver out of it, and gives the driver's
// settings back; a preview scan that fails says why.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <array>
#include <string>
#include <vector>

#include "support/dialog_script.h"
#include "support/sink_driver.h"
#include "support/test_env.h"

namespace zel::test {
namespace {

using Area = std::array<int32_t, 4>;

constexpr int kPreviewControl = 550, kPreviewButton = 506;
constexpr int kDown = ZEL_UI_MOUSE_DOWN, kMove = ZEL_UI_MOUSE_MOVE, kUp = ZEL_UI_MOUSE_UP;

class Testscan {
public:
    Testscan() {
        ZelDrvSetIniDir(ini_.str().c_str());
        status_ = ZelDrvLoad(nullptr, "TESTSCAN", &handle_, 0);
        if (status_ == 0) status_ = ZelDrvInitialize(&handle_, 0, 0);
    }
    ~Testscan() {
        ZelDrvUnload(&handle_);
        ZelDrvSetIniDir(nullptr);
    }
    int32_t status() const { return status_; }
    const ZelDrvHandle *handle() const { return &handle_; }
    int32_t Long(uint16_t tag) const {
        int32_t v = -1;
        ZelTagGetLong(&handle_, tag, 0, &v);
        return v;
    }
    int32_t Set(uint16_t tag, int32_t v) const { return ZelTagSetLong(&handle_, tag, 0, v); }
    int32_t Resolution(int32_t dpi) const {
        const int32_t pair[2] = {dpi, 1};
        int32_t r = ZelTagSetRational(&handle_, ZEL_TAG_X_RESOLUTION, 0, pair);
        return r != 0 ? r : ZelTagSetRational(&handle_, ZEL_TAG_Y_RESOLUTION, 0, pair);
    }
    Area area() const {
        return {Long(ZEL_TAG_X_POSITION), Long(ZEL_TAG_Y_POSITION), Long(ZEL_TAG_IMAGE_WIDTH),
                Long(ZEL_TAG_IMAGE_LENGTH)};
    }
    void SetArea(const Area &a) const {
        Set(ZEL_TAG_X_POSITION, a[0]);
        Set(ZEL_TAG_Y_POSITION, a[1]);
        Set(ZEL_TAG_IMAGE_WIDTH, a[2]);
        Set(ZEL_TAG_IMAGE_LENGTH, a[3]);
    }
    // One zone into sink, appended to the pipe for the scan.
    SinkZone Scan(SinkDriver &sink) const {
        sink.Clear();
        std::vector<uint8_t> buffer(32768);
        EXPECT_EQ(ZelRunZone(&handle_, buffer.data(), static_cast<uint16_t>(buffer.size())), 0);
        EXPECT_EQ(sink.zones.size(), 1u);
        return sink.zones.empty() ? SinkZone{} : sink.zones.back();
    }

private:
    TempDir ini_;
    ZelDrvHandle handle_{};
    int32_t status_ = -1;
};

// Mouse positions in the preview's client area (inside its frame).
void Mouse(const UiDialog &d, int action, int x, int y, uint32_t keys = 0) {
    EXPECT_EQ(d.Mouse(kPreviewControl, action, x + 1, y + 1, keys), ZEL_UI_DELIVERED);
}

TEST(AreaDialogOnTestscan, TheAreaDrawnIsTheZoneScanned) {
    Testscan scanner;
    ASSERT_EQ(scanner.status(), 0);
    SinkDriver sink;
    ASSERT_EQ(sink.loadStatus(), 0);
    ASSERT_EQ(ZelDrvAppend(scanner.handle(), sink.handle()), 0);

    // The whole sheet at 100 dpi, 8-bit gray: 850 x 1400.
    ASSERT_EQ(scanner.Resolution(100), 0);
    scanner.SetArea({0, 0, 850, 1400});
    const SinkZone sheet = scanner.Scan(sink);
    ASSERT_EQ(sheet.width, 850);
    ASSERT_EQ(sheet.length, 1400);

    // The preview's client area is 142 x 234 for the sheet: a band from
    // (10, 20) to (70, 120), then moved by (5, 7) with Ctrl.
    DialogScript script;
    script.On("SETSCANAREA", [&](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Set Scanning Area  :  [ Scanner Default ]");
        Mouse(d, kDown, 10, 20);
        Mouse(d, kMove, 70, 120);
        Mouse(d, kUp, 70, 120);
        EXPECT_EQ(scanner.area(), (Area{850 * 10 / 142, 1400 * 20 / 234, 850 * 71 / 142 - 59, 1400 * 121 / 234 - 119}));
        Mouse(d, kDown, 30, 50, ZEL_UI_MK_CONTROL | ZEL_UI_MK_LEFT);
        Mouse(d, kMove, 35, 57, ZEL_UI_MK_CONTROL | ZEL_UI_MK_LEFT);
        Mouse(d, kUp, 35, 57, ZEL_UI_MK_CONTROL);
        d.Select(504, "pixels");
        EXPECT_EQ(d.Text(500), "89");
        EXPECT_EQ(d.Text(501), "161");
        d.Click(ZEL_UI_OK);
    });
    EXPECT_EQ(ZelDrvAreaDialog(scanner.handle(), 0, 0, ZEL_SETDLG_PREVIEW), 0);
    EXPECT_TRUE(script.Done());
    const Area area{89, 161, 366, 604};
    EXPECT_EQ(scanner.area(), area);

    const SinkZone zone = scanner.Scan(sink);
    EXPECT_EQ(zone.width, area[2]);
    EXPECT_EQ(zone.length, area[3]);
    ASSERT_EQ(zone.bytes.size(), size_t(366) * 604);
    // Inside the frame the scanner draws round every area, the zone is the
    // sheet's pixels at the area's place.
    size_t differing = 0;
    for (int y = 3; y < area[3] - 3; ++y)
        for (int x = 3; x < area[2] - 3; ++x)
            differing += zone.bytes[size_t(y) * area[2] + x] != sheet.bytes[size_t(area[1] + y) * 850 + area[0] + x];
    EXPECT_EQ(differing, 0u);
}

TEST(AreaDialogOnTestscan, APreviewScanShowsTheSheetAndGivesTheSettingsBack) {
    Testscan scanner;
    ASSERT_EQ(scanner.status(), 0);
    // An application's pipe: black and white at 200 dpi into its sink.
    SinkDriver sink;
    ASSERT_EQ(ZelDrvAppend(scanner.handle(), sink.handle()), 0);
    ASSERT_EQ(scanner.Set(ZEL_TAG_BITS_PER_SAMPLE, 1), 0);
    ASSERT_EQ(scanner.Resolution(200), 0);
    scanner.SetArea({100, 200, 300, 400});
    ASSERT_EQ(ZelTagSetAscii(scanner.handle(), ZEL_TAG_DITHER, "Ordered 4x4"), 0);
    const Area before = scanner.area();
    sink.Clear();

    std::vector<uint32_t> shown;
    int width = 0, height = 0;
    DialogScript script;
    script.On("SETSCANAREA", [&](UiDialog &d) {
        EXPECT_TRUE(d.Visible(kPreviewButton));
        EXPECT_EQ(d.Click(kPreviewButton), ZEL_UI_DELIVERED);
        shown = d.Image(kPreviewControl, &width, &height);
        EXPECT_EQ(d.Text(502), "1.5") << "the fields show the driver's settings again";
        EXPECT_EQ(d.Info().nBusy, 0);
        d.Click(ZEL_UI_CANCEL);
    });
    EXPECT_EQ(ZelDrvAreaDialog(scanner.handle(), 0, 0, ZEL_SETDLG_PREVIEW), 0);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.unplayed(), std::vector<std::string>{}) << "no message box";

    EXPECT_TRUE(sink.zones.empty()) << "the application's sink saw nothing of the preview";
    EXPECT_EQ(sink.byteCount, 0u);
    EXPECT_EQ(scanner.area(), before);
    EXPECT_EQ(scanner.Long(ZEL_TAG_BITS_PER_SAMPLE), 1);
    EXPECT_EQ(scanner.Long(ZEL_TAG_SAMPLES_PER_PIXEL), 1);
    char dither[32] = {};
    ZelTagGetAscii(scanner.handle(), ZEL_TAG_DITHER, sizeof dither, dither);
    EXPECT_STREQ(dither, "Ordered 4x4");
    int32_t dpi[2] = {};
    ZelTagGetRational(scanner.handle(), ZEL_TAG_Y_RESOLUTION, 0, dpi);
    EXPECT_EQ(dpi[0], 200);

    // And the pipe still scans the application's area.
    SinkZone zone = scanner.Scan(sink);
    EXPECT_EQ(zone.width, 300);
    EXPECT_EQ(zone.length, 400);
    EXPECT_EQ(zone.bits, 1);

    // The preview scanned the sheet in colour at the scanner's lowest
    // resolution, 50 dpi (425 x 700), and shows it in the client area of
    // 142 x 234, each pixel the image's under its top left corner.
    ASSERT_EQ(width, 144);
    ASSERT_EQ(height, 236);
    ASSERT_EQ(scanner.Set(ZEL_TAG_SAMPLES_PER_PIXEL, 3), 0);
    ASSERT_EQ(scanner.Set(ZEL_TAG_BITS_PER_SAMPLE, 8), 0);
    ASSERT_EQ(scanner.Resolution(50), 0);
    scanner.SetArea({0, 0, 425, 700});
    const SinkZone colour = scanner.Scan(sink);
    ASSERT_EQ(colour.bytes.size(), size_t(425) * 700 * 3);
    size_t differing = 0;
    for (int y = 0; y < 234; ++y) {
        for (int x = 0; x < 142; ++x) {
            const uint8_t *p = &colour.bytes[(size_t(y * 700 / 234) * 425 + x * 425 / 142) * 3];
            uint32_t rgb = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            differing += shown[size_t(y + 1) * 144 + x + 1] != rgb;
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(shown[0], 0x808080u) << "the frame";
}

TEST(AreaDialogOnTestscan, APreviewScanThatFailsSaysWhy) {
    Testscan scanner;
    ASSERT_EQ(scanner.status(), 0);
    // The scanner jams as the zone starts.
    ASSERT_EQ(scanner.Set(0x703, 3), 0);
    const Area before = scanner.area();
    DialogScript script;
    std::vector<uint32_t> blank, shown;
    script.On("SETSCANAREA", [&](UiDialog &d) {
        blank = d.Image(kPreviewControl, nullptr, nullptr);
        d.Click(kPreviewButton);
        shown = d.Image(kPreviewControl, nullptr, nullptr);
        d.Click(ZEL_UI_OK);
    });
    script.On("MESSAGEBOX", [&](UiDialog &d) {
        EXPECT_EQ(d.Text(100), "Paper jammed in scanner; clear paper and continue.");
        EXPECT_EQ(d.Title(), "Set Scanning Area");
        d.Click(ZEL_UI_OK);
    });
    EXPECT_EQ(ZelDrvAreaDialog(scanner.handle(), 0, 0, ZEL_SETDLG_PREVIEW), 0);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(shown, blank);
    EXPECT_EQ(scanner.area(), before);
    EXPECT_EQ(scanner.Long(0x703), 3);
}

}  // namespace
}  // namespace zel::test
