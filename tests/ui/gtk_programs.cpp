// Programs that show the library's dialogs, run as a person runs them:
// zelscan --about and --configure, and the dialogs example, each a process
// of its own on the test's X server, its windows found on the screen by
// their titles and answered with real keys (XTEST).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "gtk_session.h"
#include "program.h"
#include "toolkit_leaks.h"
#include "x11_screen.h"

namespace zel::test {
namespace {

using namespace std::chrono_literals;

class Programs : public ::testing::Test {
protected:
    void SetUp() override {
        Xvfb &server = SharedServer();
        ZEL_REQUIRE_X_SERVER(server);
        screen = std::make_unique<Screen>(server.display());
        ASSERT_TRUE(screen->ok());
        env = DesktopEnvironment(server, windows);
    }
    // Waits for the window titled title to be on the screen and presses
    // key in it.
    void Answer(const std::string &title, const char *key) {
        auto window = screen->WaitForWindow(title, 20s);
        ASSERT_TRUE(window) << "no window \"" << title << "\"";
        ASSERT_TRUE(screen->WaitUntilDrawn(*window, 20s)) << "\"" << title << "\" is not drawn";
        screen->Key(*window, key, [] { std::this_thread::sleep_for(50ms); });
        for (int i = 0; i < 1000 && screen->Mapped(*window); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(screen->Mapped(*window)) << "\"" << title << "\" stayed open after " << key;
    }
    std::unique_ptr<Screen> screen;
    TempDir windows;
    std::vector<std::string> env;
};

TEST_F(Programs, ZelscanShowsTheAboutDialog) {
    Program zelscan({ZEL_TEST_ZELSCAN, "--about"}, env);
    Answer("About", "Return");
    EXPECT_EQ(zelscan.Wait(20s), 0) << zelscan.err();
}

TEST_F(Programs, ZelscanShowsTheConfigureDialog) {
    Program testscan({ZEL_TEST_ZELSCAN, "--configure"}, env);
    Answer("Virtual Test Scanner", "Escape");
    EXPECT_EQ(testscan.Wait(20s), 0) << testscan.err();

    Program portfix({ZEL_TEST_ZELSCAN, "--configure", "--driver-dir", ZEL_TEST_UI_DRIVER_DIR, "-d", "portfix", "--model",
                     "Port Two"},
                    env);
    Answer("Port Fixture Scanner", "Return");
    EXPECT_EQ(portfix.Wait(20s), 0) << portfix.err();
}

TEST_F(Programs, TheExampleOpensEachDialogInTurn) {
    Program example({ZEL_TEST_DIALOGS_EXAMPLE}, env);
    Answer("About", "Return");
    Answer("Virtual Test Scanner", "Return");
    Answer("Dialogs", "Return");
    EXPECT_EQ(example.Wait(20s), 0) << example.err();
    EXPECT_EQ(example.out(), "yes\n") << "Yes is the question's default";
}

TEST(ProgramsWithoutDisplay, SayWhyNothingAppears) {
    for (auto args : {std::vector<std::string>{ZEL_TEST_ZELSCAN, "--about"},
                      std::vector<std::string>{ZEL_TEST_ZELSCAN, "--configure"},
                      std::vector<std::string>{ZEL_TEST_ZELSCAN, "--dialog"},
                      std::vector<std::string>{ZEL_TEST_ZELSCAN, "--setup"},
                      std::vector<std::string>{ZEL_TEST_ZELSCAN, "--filters"},
                      std::vector<std::string>{ZEL_TEST_DIALOGS_EXAMPLE}}) {
        ScopedEnv none("DISPLAY", std::nullopt);
        none.set("WAYLAND_DISPLAY", std::nullopt);
        none.set("ZEL_UI", std::nullopt);
        Program program(args, {});
        EXPECT_EQ(program.Wait(10s), 1) << args.back();
        EXPECT_NE(program.err().find("no display"), std::string::npos) << program.err();
    }
}

}  // namespace
}  // namespace zel::test
