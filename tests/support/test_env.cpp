/*
 * Implements scratch directories, restorable environment variables and whole-file reading and
 * writing for tests.
 */
#include "support/test_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zel::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zeltest-XXXXXX").string();
    // mkdtemp() replaces the X's in pattern itself, so path_ is taken from it afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Given an error code, remove_all() reports a failed removal there and does not throw it out
    // of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::~ScopedEnv() {
    // Newest first: a variable set from 1 to 2 and then to 3 has saved 1 and 2, and undoing
    // backwards ends at 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->value)
            setenv(it->name.c_str(), it->value->c_str(), 1);
        else
            unsetenv(it->name.c_str());
    }
}

void ScopedEnv::set(const std::string &name, std::optional<std::string> value) {
    const char *old = std::getenv(name.c_str());
    // The old value is copied before setenv() below, which may invalidate the pointer from
    // getenv().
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
