// The about and configure dialogs through the shared library and real
// driver modules loaded by its loader (TESTSCAN, and a fixture scanner
// with installation settings), played headless through the automation
// interface as an application or a script would play them.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/dialog_script.h"
#include "support/test_env.h"

namespace zel::test {
namespace {

using Strings = std::vector<std::string>;

// A driver loaded with its model chosen in a SETSCAN.INI of its own.
class Loaded {
public:
    // The order matters: the settings directory is redirected first so that the model is written
    // to the temporary one, and the model is written before the load so that the driver can find
    // it. An empty model writes nothing; a null one is not allowed, since its first character is
    // read.
    Loaded(const char *directory, const char *driver, const char *model) {
        ZelDrvSetIniDir(ini_.str().c_str());
        if (*model) ZelEnvPut(nullptr, driver, "Model", model);
        status_ = ZelDrvLoad(directory, driver, &handle_, 0);
    }
    // Unloads while the temporary settings directory is still in force, then drops the
    // redirection. The directory itself goes afterwards, when the members are destroyed.
    ~Loaded() {
        ZelDrvUnload(&handle_);
        ZelDrvSetIniDir(nullptr);
    }
    bool ok() const { return status_ == 0; }
    const ZelDrvHandle *handle() const { return &handle_; }
    std::string Text(uint16_t tag) const {
        // Zeroed first and the call's result ignored, so a tag that yields nothing reads as an
        // empty string.
        char text[256] = {};
        ZelTagGetAscii(&handle_, tag, sizeof text, text);
        return text;
    }

private:
    TempDir ini_;
    ZelDrvHandle handle_{};
    int32_t status_ = -1;
};

TEST(Dialogs, TestscansAboutDialogShowsItsTextsAndTheLibrarys) {
    Loaded scanner(nullptr, "TESTSCAN", "");
    ASSERT_TRUE(scanner.ok());
    char version[256];
    // The expected version text comes from the library's own string table, so this test needs no
    // edit when the version changes.
    ZelLoadString(ZelLibraryInstance(), -128, version, sizeof version);
    DialogScript script;
    // The handler must be registered before the call that opens the dialog, as it plays the dialog
    // while that call is still running.
    script.On("ABOUTBOX", [&](UiDialog &d) {
        EXPECT_EQ(d.Text(109), "Virtual Test Scanner");
        EXPECT_EQ(d.Text(111), "TESTSCAN Version 1.0");
        EXPECT_EQ(d.Text(108), "ZEL scanner-driver interface");
        EXPECT_EQ(d.Text(114), version);
        EXPECT_EQ(d.Text(113), "Copyright (C) the ZEL runtime developers");
        EXPECT_EQ(d.Text(112), d.Text(113)) << "TESTSCAN has no copyright text: the library's stands in";
        d.Click(1);
    });
    EXPECT_EQ(ZelDrvAboutBox(scanner.handle(), 0), 0);
    EXPECT_TRUE(script.Done());
}

TEST(Dialogs, TestscanHasNoInstallationSettings) {
    Loaded scanner(nullptr, "TESTSCAN", "");
    ASSERT_TRUE(scanner.ok());
    DialogScript script;
    // This handler presses About, which opens the second dialog from within the first. The
    // ABOUTBOX handler below closes that one with Escape, and the rest of this handler then runs.
    script.On("CONFIG0", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Virtual Test Scanner");
        EXPECT_EQ(d.Text(105).rfind("This scanner has no user settable installation or configuration options.", 0), 0u);
        EXPECT_TRUE(d.Visible(107));
        d.Click(107);
        // The click left the focus on About, which Enter would press again.
        EXPECT_TRUE(d.Focused(107));
        d.Click(1);
    });
    script.On("ABOUTBOX", [](UiDialog &d) { d.Escape(); });
    EXPECT_EQ(ZelDrvConfigure(scanner.handle(), 0), 0);
    EXPECT_TRUE(script.Done());
    // The order shows that About was opened from the configure dialog, and that each dialog opened
    // once.
    EXPECT_EQ(script.opened(), (Strings{"CONFIG0", "ABOUTBOX"}));
}

TEST(Dialogs, AScannersInstallationSettingsAreChosenInItsLists) {
    Loaded scanner(ZEL_TEST_UI_DRIVER_DIR, "portfix", "Port Two");
    ASSERT_TRUE(scanner.ok());
    DialogScript script;
    ZelUiDialog *configure = nullptr;
    script.On("CONFIG2", [&](UiDialog &d) {
        // Kept beyond the handler so that the handle can be tried again once the dialog has
        // closed.
        configure = d.handle();
        EXPECT_EQ(d.Title(), "Port Fixture Scanner");
        EXPECT_EQ(d.Text(105), "Scanner Port:");
        EXPECT_EQ(d.Text(108), "Interface Card:");
        EXPECT_EQ(d.Items(106), (Strings{"LPT1", "LPT2", "USB 2.0", "USB"}));
        // Positions count from 0, so "USB" is 3. A lookup satisfied with a matching beginning
        // would stop at "USB 2.0" and give 2.
        EXPECT_EQ(d.Selection(106), 3) << "USB itself, not USB 2.0 before it";
        EXPECT_EQ(d.Selection(109), 1);
        d.Select(106, "LPT2");
        d.Select(109, "ISA card");
        d.Click(1);
    });
    EXPECT_EQ(ZelDrvConfigure(scanner.handle(), 0), 0);
    EXPECT_TRUE(script.Done());
    // Read back through the driver's tags rather than from the dialog, which proves that closing
    // with button 1 carried both choices over to the scanner.
    EXPECT_EQ(scanner.Text(0x601), "LPT2");
    EXPECT_EQ(scanner.Text(0x602), "ISA card");

    // The dialog's handle is good while it is open, and only then.
    ZelUiDialogInfo info{};
    // The structure's size is filled in before the call, so that a refusal can only be about the
    // handle.
    info.cbSize = sizeof info;
    EXPECT_EQ(ZelUiGetDialog(configure, &info), ZERR_INVALID_HANDLE);
    // Wraps the old handle anew to show that actions are refused just as queries are.
    EXPECT_EQ(UiDialog(configure).Click(1), ZERR_INVALID_HANDLE);
}

TEST(Dialogs, WithoutAnyDisplayTheEntriesAnswerAtOnce) {
    // Declared before the scanner and so destroyed after it: the driver is loaded, used and
    // unloaded under the same environment.
    ScopedEnv env("ZEL_UI", std::nullopt);
    env.set("DISPLAY", std::nullopt);
    env.set("WAYLAND_DISPLAY", std::nullopt);
    Loaded scanner(ZEL_TEST_UI_DRIVER_DIR, "portfix", "Port One");
    ASSERT_TRUE(scanner.ok());
    // No script is registered here, so nothing would answer a dialog if one did open. Both calls
    // must return 0 by themselves.
    EXPECT_EQ(ZelDrvConfigure(scanner.handle(), 0), 0);
    EXPECT_EQ(ZelDrvAboutBox(scanner.handle(), 0), 0);
    EXPECT_EQ(scanner.Text(0x601), "USB") << "nothing chosen, nothing written";
    char reason[ZEL_UI_REASON_SIZE];
    EXPECT_EQ(ZelUiCanShow(reason, sizeof reason), ZEL_UI_NONE);
    EXPECT_STREQ(reason, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
}

}  // namespace
}  // namespace zel::test
