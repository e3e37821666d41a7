// Test helpers: temporary directories and environment settings that are
// put back when a test ends.
#ifndef ZEL_TESTS_SUPPORT_TEST_ENV_H
#define ZEL_TESTS_SUPPORT_TEST_ENV_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zel::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string str() const { return path_.string(); }
    // path / name, as text.
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) environment variables for the object's
// life and restores the former values afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const std::string &name, std::optional<std::string> value) { set(name, std::move(value)); }
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

    void set(const std::string &name, std::optional<std::string> value);

private:
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path &path);
// Writes a whole file, replacing it.
void WriteFile(const std::filesystem::path &path, const std::string &contents);

// Full path of a fixture driver module built from tests/fixtures/<stem>.*
std::string FixturePath(const std::string &stem);

}  // namespace zel::test

#endif
