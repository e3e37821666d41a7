// Choosing the scanner through the selection dialog that the dialogs layer
// gives the selection interface (a hook): what the dialog chose is the
// answer, and its flags arrive as the caller gave them.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/hooks.h"
#include "support/driver_sandbox.h"

namespace zel::test {
namespace {

constexpr uintptr_t kWindow = 0x1234;

struct DialogCall {
    uintptr_t owner;
    uint32_t flags;
};
std::vector<DialogCall> dialogCalls;
int32_t dialogAnswer = 0;

// A dialog in which the user picks loadfix and presses OK (or, with
// another answer, cancels).
int32_t ChoosingDialog(uintptr_t owner, uint32_t flags) {
    dialogCalls.push_back({owner, flags});
    if (dialogAnswer == 0) DriverSandbox::Setscan("Scanner", "Driver", "loadfix");
    return dialogAnswer;
}

class ScannerDialog : public ::testing::Test {
protected:
    void SetUp() override {
        dialogCalls.clear();
        dialogAnswer = 0;
    }
    DriverSandbox box;
    hooks::ScopedHook<hooks::ScannerSetupFunction> dialog{hooks::scannerSetup, &ChoosingDialog};
};

TEST_F(ScannerDialog, WhatTheUserChoseIsTheScanner) {
    char name[ZEL_MODEL_NAME_SIZE];
    EXPECT_EQ(ZelDrvGetScanName(kWindow, name), 0);
    EXPECT_STREQ(name, "loadfix");
    ASSERT_EQ(dialogCalls.size(), 1u);
    EXPECT_EQ(dialogCalls[0].owner, kWindow);
    EXPECT_EQ(dialogCalls[0].flags, 0u);
    // Chosen now: the dialog is not shown again.
    EXPECT_EQ(ZelDrvGetScanName(kWindow, name), 0);
    EXPECT_EQ(dialogCalls.size(), 1u);
}

TEST_F(ScannerDialog, ACancelledDialogChoosesNothing) {
    dialogAnswer = ZERR_CANCELLED;
    char name[ZEL_MODEL_NAME_SIZE];
    EXPECT_EQ(ZelDrvGetScanName(kWindow, name), ZERR_NO_SCANNER);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(ZelDrvSetScanName(kWindow), ZERR_CANCELLED);
    // No window, no dialog.
    EXPECT_EQ(ZelDrvGetScanName(0, name), ZERR_NO_SCANNER);
    EXPECT_EQ(dialogCalls.size(), 2u);
}

TEST_F(ScannerDialog, OnlyTheNoAddFlagReachesTheDialog) {
    EXPECT_EQ(ZelDrvSetScanNameEx(kWindow, 0xFFFF), 0);
    EXPECT_EQ(ZelDrvSetScanName(kWindow), 0);
    ASSERT_EQ(dialogCalls.size(), 2u);
    EXPECT_EQ(dialogCalls[0].flags, 1u);
    EXPECT_EQ(dialogCalls[1].flags, 0u);
}

}  // namespace
}  // namespace zel::test
