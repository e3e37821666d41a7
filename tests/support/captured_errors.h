// Standard error caught in a file: what the library writes to its debug
// output while the object lives.
#ifndef ZEL_TESTS_SUPPORT_CAPTURED_ERRORS_H
#define ZEL_TESTS_SUPPORT_CAPTURED_ERRORS_H

#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/test_env.h"

namespace zel::test {

class CapturedErrors {
public:
    CapturedErrors() {
        std::fflush(stderr);
        saved_ = dup(2);
        FILE *file = std::fopen(path_.c_str(), "w");
        dup2(fileno(file), 2);
        std::fclose(file);
    }
    ~CapturedErrors() { Restore(); }
    CapturedErrors(const CapturedErrors &) = delete;
    CapturedErrors &operator=(const CapturedErrors &) = delete;

    // Ends the capture; what was written.
    std::string Text() {
        Restore();
        return ReadFile(path_);
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    TempDir dir_;
    std::string path_ = dir_.file("stderr.txt");
    int saved_ = -1;
};

}  // namespace zel::test

#endif
