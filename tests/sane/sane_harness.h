// Shared pieces of the SANE bridge tests: a private SANE configuration,
// SANE's own scanimage run on it, and PNM images read back. (Their sink is
// tests/support/sink_driver.h.)
#ifndef ZEL_TESTS_SANE_SANE_HARNESS_H
#define ZEL_TESTS_SANE_SANE_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include <zel/zel.h>

#include "support/test_env.h"

namespace zel::test {

// A private SANE_CONFIG_DIR with a dll.conf naming the backends and, for
// SANE's test backend, a test.conf of the given option lines. The fixture
// backends are found through LD_LIBRARY_PATH. Nothing outside the
// temporary directory is read or written.
//
// The directory is one per process, emptied for each configuration: SANE's
// dll backend reads SANE_CONFIG_DIR once for as long as it stays loaded,
// and this process keeps it loaded (see sane_harness.cpp).
class SaneConfig {
public:
    explicit SaneConfig(const std::vector<std::string> &backends = {"test"},
                        const std::vector<std::string> &testOptions = {});
    const TempDir &dir() const;
    // Rewrites test.conf; read at the next sane_init.
    void SetTestOptions(const std::vector<std::string> &lines);
    // Rewrites dll.conf, for programs started afterwards (this process's
    // dll backend has read it already).
    void SetBackends(const std::vector<std::string> &backends);

private:
    ScopedEnv env_;
};

// An image as a PNM file holds it.
struct Pnm {
    int kind = 0;  // 4 bitmap, 5 gray, 6 colour; 0 when unreadable
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};
Pnm ParsePnm(const std::string &bytes);

struct Command {
    int status = -1;
    std::string out, err;
};
// Runs a shell command line with the environment of the test.
Command Run(const std::string &line, const TempDir &scratch);
// Runs scanimage with the given arguments.
Command Scanimage(const std::string &arguments, const TempDir &scratch);

}  // namespace zel::test

#endif
