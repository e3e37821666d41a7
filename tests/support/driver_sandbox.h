// A sandbox for the tests of loading and describing drivers: its own
// driver, Windows (configuration), ZELHOME and shared directories in a
// temporary directory, the loading fixture drivers (tests/fixtures/
// loadfix.c) copied in, and the log those drivers write.
#ifndef ZEL_TESTS_SUPPORT_DRIVER_SANDBOX_H
#define ZEL_TESTS_SUPPORT_DRIVER_SANDBOX_H

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace zel::test {

class DriverSandbox {
public:
    DriverSandbox() {
        std::filesystem::create_directories(drivers);
        std::filesystem::create_directories(zelhome);
        env_.set("ZEL_WINDIR", windows);
        env_.set("ZEL_SHARED_WINDIR", root_.file("shared"));
        env_.set("ZEL_LOADFIX_LOG", logPath);
        env_.set("ZEL_LOADFIX_SCRIPT", std::nullopt);
        EXPECT_EQ(ZelDrvSetSysDir(drivers.c_str()), 0);
    }
    ~DriverSandbox() { ZelDrvSetSysDir(nullptr); }
    DriverSandbox(const DriverSandbox &) = delete;
    DriverSandbox &operator=(const DriverSandbox &) = delete;

    // Copies the fixture module built from fixture ("loadfix",
    // "loadv2/loadscan") into directory as name (default: its own name);
    // returns the copy's path.
    std::string Install(const std::string &fixture, const std::string &directory, std::string name = "") const {
        if (name.empty()) name = std::filesystem::path(fixture).filename().string() + ".zln";
        std::filesystem::create_directories(directory);
        std::string path = directory + "/" + name;
        std::filesystem::copy_file(FixturePath(fixture), path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    // Moves a file's modification time by seconds (DOS time stamps count
    // in steps of two seconds).
    static void ShiftTime(const std::string &path, int seconds) {
        auto time = std::filesystem::last_write_time(path);
        std::filesystem::last_write_time(path, time + std::chrono::seconds(seconds));
    }

    void Script(const std::string &script) { env_.set("ZEL_LOADFIX_SCRIPT", script); }

    static void Setscan(const char *section, const char *key, const char *value) {
        ASSERT_EQ(ZelEnvPut(nullptr, section, key, value), 0) << section << "/" << key;
    }

    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(logPath));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The log's lines that start with prefix, in order.
    std::vector<std::string> Logged(const std::string &prefix) const {
        std::vector<std::string> found;
        for (const std::string &line : Log())
            if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
        return found;
    }
    size_t Count(const std::string &line) const {
        auto lines = Log();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    void ClearLog() const { std::filesystem::remove(logPath); }

    std::string file(const std::string &name) const { return root_.file(name); }

private:
    TempDir root_;
    ScopedEnv env_;

public:
    const std::string drivers = root_.file("drivers");
    const std::string windows = root_.file("windir");
    const std::string zelhome = windows + "/ZELHOME";
    const std::string cacheFile = windows + "/zelcache.ini";
    const std::string logPath = root_.file("loadfix.log");
};

// The file of the module that holds a loaded driver's procedure.
inline std::string ModuleFileOf(const void *address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

inline bool AllZero(const ZelDrvHandle &handle) {
    return !handle.lpfnProc && !handle.hModule && !handle.Self && !handle.Companion;
}

}  // namespace zel::test

#endif
