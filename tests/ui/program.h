// A program run as a person runs it from a desktop: a process of its own
// with the test's environment and some additions, its standard output and
// error kept in files, killed if the test ends before it does.
#ifndef ZEL_TESTS_UI_PROGRAM_H
#define ZEL_TESTS_UI_PROGRAM_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gtk_session.h"
#include "support/test_env.h"
#include "toolkit_leaks.h"

namespace zel::test {

class Program {
public:
    // argv[0] is the program's path; env holds "NAME=value" additions;
    // the program runs in directory (empty: where the test runs).
    Program(std::vector<std::string> argv, const std::vector<std::string> &env, const std::string &directory = {}) {
        out_ = io_.file("out");
        err_ = io_.file("err");
        pid_ = fork();
        if (pid_ == 0) {
            for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
            if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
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
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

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
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

// What a person's session on server has, for a program that shows the
// library's dialogs: a display, the dialogs found beside the library, and
// its Windows directory in scratch. A program built with the sanitizers
// checks its leaks when it exits: the toolkit's font caches are not among
// them (their suppressions go to scratch too).
inline std::vector<std::string> DesktopEnvironment(const Xvfb &server, const TempDir &scratch) {
    std::vector<std::string> env;
    for (auto &[name, value] : SessionEnvironment(server)) env.push_back(name + "=" + value);
    env.push_back("ZEL_UI=auto");
    env.push_back("ZEL_WINDIR=" + scratch.str());
    WriteFile(scratch.file("leaks.supp"), kToolkitLeaks);
    const char *asan = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") + kToolkitUnwinding);
    env.push_back("LSAN_OPTIONS=suppressions=" + scratch.file("leaks.supp"));
    return env;
}

}  // namespace zel::test

#endif
