// What the GTK plug-in refuses, each checked in a process of its own (a
// refused GTK, or one already loaded, stays in the process): a display
// that cannot be opened, and another GTK major version in the process.
// In both cases nothing is shown and the dialog's entry answers at once.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <zel/ui.h>

#include <cstdlib>
#include <string>

#include "support/test_env.h"
#include "ui/run.h"

namespace zel::ui {
namespace {

class Refuser : public DialogLogic {
public:
    bool initialized = false;
    void OnInit(Dialog &) override { initialized = true; }
};

// Exits 0 when the next dialog is refused with a reason that contains
// `reason`, and is not created.
[[noreturn]] void ExpectRefused(const std::string &reason) {
    char text[ZEL_UI_REASON_SIZE] = {};
    bool refused = ZelUiCanShow(text, sizeof text) == ZEL_UI_NONE && std::string(text).find(reason) != std::string::npos;
    Refuser logic;
    RunResult run = RunModal(*FindTemplate("ABOUTBOX"), logic, 0);
    std::exit(refused && !run.shown && !logic.initialized ? 0 : 1);
}

TEST(GtkRefusals, ADisplayThatCannotBeOpened) {
    // A process of its own, whatever GTK did in this one before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ZEL_UI", "gtk", 1);
            setenv("ZEL_UIDIR", ZEL_TEST_UI_PLUGIN_DIR, 1);
            setenv("DISPLAY", ":65000", 1);
            setenv("GDK_BACKEND", "x11", 1);
            ExpectRefused("cannot open the display");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GtkRefusals, AnotherGtkInTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!dlopen(ZEL_TEST_FAKE_GTK4, RTLD_NOW | RTLD_LOCAL)) std::exit(2);
            setenv("ZEL_UI", "gtk", 1);
            setenv("ZEL_UIDIR", ZEL_TEST_UI_PLUGIN_DIR, 1);
            setenv("DISPLAY", ":65000", 1);
            ExpectRefused("GTK 4 is already loaded in this process");
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zel::ui
