#include "support/test_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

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
        // No dialog may wait for a person: tests that show one play it
        // (automation), and those that want real windows say so.
        setenv("ZEL_UI", "headless", 1);
    }
} keepAway;

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zeltest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->value)
            setenv(it->name.c_str(), it->value->c_str(), 1);
        else
            unsetenv(it->name.c_str());
    }
}

void ScopedEnv::set(const std::string &name, std::optional<std::string> value) {
    const char *old = std::getenv(name.c_str());
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::filesystem::path &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string FixturePath(const std::string &stem) {
    return std::string(ZEL_TEST_FIXTURE_DIR) + "/" + stem + ".zln";
}

}  // namespace zel::test
