// Programs that show the library's dialogs, run as a person runs them:
// zelscan --about and --configure, and the dialogs example, each a process
// of its own on the test's X server, its windows found on the screen by
// their titles and answered with real keys (XTEST).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "gtk_session.h"
#include "toolkit_leaks.h"
#include "x11_screen.h"

namespace zel::test {
namespace {

using namespace std::chrono_literals;

// A program running with the test's environment and these additions.
class Program {
public:
    Program(std::vector<std::string> argv, std::vector<std::string> env) {
        out_ = io_.file("out");
        err_ = io_.file("err");
        pid_ = fork();
        if (pid_ == 0) {
            for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
            int in = open("/dev/null", O_RDONLY), out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char *> args;
            for (std::string &a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -1 when the program is still running after
    // timeout (it is killed then).
    int Wait(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    std::string out() const { return ReadFile(out_); }
    std::string err() const { return ReadFile(err_); }

private:
    TempDir io_;
    std::string out_, err_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

class Programs : public ::testing::Test {
protected:
    void SetUp() override {
        Xvfb &server = SharedServer();
        ZEL_REQUIRE_X_SERVER(server);
        screen = std::make_unique<Screen>(server.display());
        ASSERT_TRUE(screen->ok());
        // What a person's session has: a display, and the dialogs found
        // beside the library.
        for (auto &[name, value] : SessionEnvironment(server)) env.push_back(name + "=" + value);
        env.push_back("ZEL_UI=auto");
        env.push_back("ZEL_WINDIR=" + windows.str());
        // A program built with the sanitizers checks its leaks when it
        // exits: the toolkit's font caches are not among them.
        WriteFile(windows.file("leaks.supp"), kToolkitLeaks);
        const char *asan = std::getenv("ASAN_OPTIONS");
        env.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") + kToolkitUnwinding);
        env.push_back("LSAN_OPTIONS=suppressions=" + windows.file("leaks.supp"));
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
