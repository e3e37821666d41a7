// Every test program keeps away from the user's files (the benchmarks,
// which set their own directories, do not link this).

#include <cstdlib>
#include <string>

namespace zel::test {
namespace {

// Before any test runs, the user's own directories are out of reach: the
// home, configuration and cache directories and the library's directory
// settings all point into the build tree's scratch directory. And the
// library's dialogs stay off the user's screen.
struct KeepAwayFromTheUsersFiles {
    KeepAwayFromTheUsersFiles() {
        const std::string scratch = ZEL_TEST_SCRATCH_DIR;
        setenv("HOME", (scratch + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch + "/home/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (scratch + "/home/.cache").c_str(), 1);
        setenv("ZEL_WINDIR", (scratch + "/windir").c_str(), 1);
        setenv("ZEL_SHARED_WINDIR", (scratch + "/shared").c_str(), 1);
        setenv("ZEL_SYSDIR", ZEL_TEST_DRIVER_DIR, 1);
        // Drivers come from the directories above, never from wherever the
        // tests were started.
        unsetenv("ZEL_DRIVERS_FROM_CWD");
        // No dialog may wait for a person: tests that show one play it
        // (automation), and those that want real windows say so.
        setenv("ZEL_UI", "headless", 1);
    }
} keepAway;

}  // namespace
}  // namespace zel::test
