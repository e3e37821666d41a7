/*
 * Starts an X server as a child process and learns its display number through a pipe. The
 * constructor searches PATH, forks, and waits up to 20 seconds for a full line from the child. It
 * then sets either display_, which makes running() true, or error_. A child that gives no number
 * is stopped and reaped at once, and pid_ goes back to -1, so the destructor signals just a server
 * that came up.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace zel::test {
namespace {

// Xvfb on the search path, or "".
std::string FindXvfb() {
    const char *path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        // An empty PATH entry means the current directory, by the shell's convention.
        std::string candidate = (directory.empty() ? "." : directory) + "/Xvfb";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

Xvfb::Xvfb() {
    std::string program = FindXvfb();
    if (program.empty()) {
        missing_ = true;
        error_ = "Xvfb is not installed (Debian's xvfb package)";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        // The child keeps the write end open across exec, because the server is told its number.
        std::string fd = std::to_string(fds[1]);
        execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
              "-noreset", static_cast<char *>(nullptr));
        // Reached when exec fails; _exit skips the exit handlers and stream buffers copied from
        // the parent.
        _exit(127);
    }
    // Without this close the parent would hold a writer itself, and a child that dies early would
    // give no end of file, just a wait for the full timeout.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        error_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    // The display number, then a line end, once the server is ready.
    std::string number;
    // One deadline covers the whole loop, so a number that comes in pieces does not extend the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[32];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    size_t end = number.find('\n');
    // A line end at position 0 is a line without a number and counts as a failed start.
    if (end == std::string::npos || end == 0) {
        error_ = "Xvfb did not start";
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return;
    }
    char display[16];
    std::snprintf(display, sizeof display, ":%d", std::atoi(number.c_str()));
    display_ = display;
}

Xvfb::~Xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace zel::test
