// An X server of a test's own: Xvfb started on a display number that no
// other server uses (Xvfb picks it and writes it to a pipe, -displayfd),
// stopped when the object goes. Tests that show real windows run on it;
// nothing assumes a display that is in use elsewhere.
#ifndef ZEL_TESTS_SUPPORT_XVFB_H
#define ZEL_TESTS_SUPPORT_XVFB_H

#include <sys/types.h>

#include <string>

namespace zel::test {

class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    // Whether the server runs; when not, why (error()).
    bool running() const { return !display_.empty(); }
    // ":N", for DISPLAY.
    const std::string &display() const { return display_; }
    const std::string &error() const { return error_; }
    // True when Xvfb is not installed at all: the one reason a test may
    // skip rather than fail.
    bool missing() const { return missing_; }

private:
    pid_t pid_ = -1;
    std::string display_, error_;
    bool missing_ = false;
};

}  // namespace zel::test

#endif
