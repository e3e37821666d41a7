// Internals that the loads of several threads share: the source
// identifiers every load hands out, and the quiet that the driver loader
// asks of the module loader for its own loads.

#include <zel/zel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "core/module_loader.h"
#include "core/source_ids.h"
#include "platform/ini.h"
#include "support/captured_errors.h"
#include "support/test_env.h"

namespace {

using zel::test::CapturedErrors;
using zel::test::ScopedEnv;
using zel::test::TempDir;

// Threads asking at once for the identifiers of the same keys, each in its
// own order, get one identifier per key, the same on every thread.
TEST(ThreadsShare, SourceIdentifiers) {
    constexpr int kThreads = 8, kKeys = 300;
    // Addresses outside every module are keys of their own.
    std::vector<std::unique_ptr<char>> keys;
    for (int k = 0; k < kKeys; ++k) keys.push_back(std::make_unique<char>());
    std::vector<std::vector<uint16_t>> seen(kThreads, std::vector<uint16_t>(kKeys));
    std::vector<std::thread> threads;
    std::latch start(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kKeys; ++i) {
                int k = t % 2 ? kKeys - 1 - i : (i * 7 + t) % kKeys;
                seen[t][k] = zel::sources::IdentifierFor(keys[k].get());
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    std::vector<uint16_t> ids = seen[0];
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], ids) << "thread " << t;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "two keys share an identifier";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0), 0);
}

// While the driver loader on one thread keeps the module loader quiet for
// its own load, a module that another thread loads gets its debug line.
TEST(ThreadsShare, ADriverLoadQuietsOnlyItsOwnThread) {
    TempDir dir;
    ScopedEnv env("ZEL_WINDIR", dir.file("windir"));
    std::filesystem::create_directories(dir.path() / "drivers");
    const std::string module = dir.file("drivers") + "/SCANNER.ZLN";
    std::filesystem::copy_file(zel::test::FixturePath("modtest_first"), module);
    zel::platform::ini::ClearCache();
    ASSERT_EQ(ZelEnvPut(nullptr, "Options", "DebugLoads", "1"), 0);
    zel::modules::ForgetDebugLoads();

    std::latch quiet(1), loaded(1);
    std::thread driverLoad([&] {
        zel::modules::SetDriverLoadInProgress(true);
        quiet.count_down();
        loaded.wait();
        zel::modules::SetDriverLoadInProgress(false);
    });
    quiet.wait();
    CapturedErrors errors;
    void *handle = nullptr;
    std::string where = dir.file("drivers");
    char directory[ZEL_PATH_SIZE] = {};
    where.copy(directory, sizeof directory - 1);
    int32_t r = ZelModuleLoad(nullptr, "SCANNER", "ZLN", &handle, directory);
    ZelModuleFree(handle);
    std::string text = errors.Text();
    loaded.count_down();
    driverLoad.join();
    zel::modules::ForgetDebugLoads();
    ASSERT_EQ(r, 0);
    EXPECT_EQ(text.rfind("ZelModuleLoad: " + module + "  Handle: ", 0), 0u) << text;
}

}  // namespace
