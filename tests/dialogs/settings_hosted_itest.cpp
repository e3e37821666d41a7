// The scanner settings dialog on TESTSCAN hosting a filter from its Filter
// key (the loader hosts it): the Filters button follows the host's
// elements, and a click opens the one filter's own settings dialog.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/dialog_script.h"
#include "support/test_env.h"

namespace zel::test {
namespace {

// Drives two nested dialogs through handlers registered by dialog name: the one for SETSCANPARAM
// clicks the Filters button, and the one for CONFIG0 answers the dialog that this click brings up.
// The folders and the Filter key are set before the load, which has to find the scanner and the
// filter through them. The driver and the script live in an inner block, so both are finished with
// before the folders are reset.
constexpr int kFiltersButton = 405;

TEST(SettingsDialogHosted, TheFiltersButtonOpensTheHostedFiltersSettings) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path drivers = dir.path() / "drivers";
    fs::create_directories(drivers);
    fs::create_symlink(fs::path(ZEL_TEST_DRIVER_DIR) / "testscan.zln", drivers / "testscan.zln");
    fs::create_symlink(fs::path(ZEL_TEST_FIXTURE_DIR) / "hosting" / "hostpass.zln", drivers / "hostpass.zln");
    ASSERT_EQ(ZelDrvSetSysDir(drivers.c_str()), 0);
    ZelDrvSetIniDir(dir.str().c_str());
    ASSERT_EQ(ZelEnvPut(nullptr, "TESTSCAN", "Filter", "HOSTPASS"), 0);
    {
        ZelDrvHandle scanner{};
        ASSERT_EQ(ZelDrvLoad(nullptr, "TESTSCAN", &scanner, 0), 0);
        ASSERT_EQ(ZelDrvInitialize(&scanner, 0, 0), 0);
        // Hosting shows in the entry point: with anything but ZelFilterMain here, the dialog below
        // would prove nothing about hosted filters.
        ASSERT_EQ(scanner.lpfnProc, &ZelFilterMain);

        DialogScript script;
        std::vector<std::string> opened;
        script.On("SETSCANPARAM", [&](UiDialog &d) {
            EXPECT_TRUE(d.Visible(kFiltersButton));
            EXPECT_TRUE(d.Enabled(kFiltersButton));
            // Only the names added after this count are compared, so dialogs opened before the
            // click do not matter.
            const size_t before = script.opened().size();
            EXPECT_EQ(d.Click(kFiltersButton), ZEL_UI_DELIVERED);
            opened.assign(script.opened().begin() + static_cast<long>(before), script.opened().end());
            d.Click(ZEL_UI_OK);
        });
        script.On("CONFIG0", [](UiDialog &d) {
            EXPECT_EQ(d.Title(), "Host Pass");
            d.Click(ZEL_UI_OK);
        });
        EXPECT_EQ(ZelDrvSetDialog(&scanner, 0, 0, ZEL_SETDLG_RETURN_RESULT), 0);
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(opened, std::vector<std::string>{"CONFIG0"});
        EXPECT_EQ(ZelDrvUnload(&scanner), 0);
    }
    ZelDrvSetIniDir(nullptr);
    ZelDrvSetSysDir(nullptr);
}

}  // namespace
}  // namespace zel::test
