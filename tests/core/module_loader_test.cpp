// The module loader's internals: name normalization, the table of
// linked-in drivers and the debug lines.

#include "core/module_loader.h"

#include <zel/zel.h>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "platform/ini.h"
#include "runtime/config.h"
#include "support/captured_errors.h"
#include "support/test_env.h"

namespace zel::modules {
namespace {

using zel::test::CapturedErrors;
using zel::test::ScopedEnv;
using zel::test::TempDir;

TEST(ModuleNames, CutTheArgumentAndAddTheExtension) {
    TempDir dir;
    // The directories must really exist, because normalization keeps a comma only when it belongs
    // to an existing directory.
    std::filesystem::create_directories(dir.path() / "MY,DRIVERS" / "sub,dir");
    std::string base = dir.str();
    // Each name is cut at the first comma that is not part of an existing directory, then gets the
    // extension if its last component has none. MY,DRIVERS/sub,dir/X,1 keeps two commas and loses
    // ",1". MY,OTHER does not exist, so the cut falls inside the directory name and takes /SCAN
    // with it, leaving MY.ZLN. The my,drivers case is matched without regard to letter case and
    // with backslashes, yet its spelling is returned as given.
    struct Case {
        std::string name;
        std::string normalized;
    } cases[] = {
        {"SCANNER", "SCANNER.ZLN"},
        {"SCANNER,25E", "SCANNER.ZLN"},
        {"SCANNER.DLL", "SCANNER.DLL"},
        {"SCANNER.DLL,x", "SCANNER.DLL"},
        {"a,b\\c", "a.ZLN"},  // "a,b" is no directory: the comma cuts
        {base + "/MY,DRIVERS/SCAN", base + "/MY,DRIVERS/SCAN.ZLN"},
        {base + "\\my,drivers\\SCAN,25E", base + "\\my,drivers\\SCAN.ZLN"},
        {base + "/MY,DRIVERS/sub,dir/X,1", base + "/MY,DRIVERS/sub,dir/X.ZLN"},
        {base + "/MY,OTHER/SCAN", base + "/MY.ZLN"},
        {"dir.d/NAME", "dir.d/NAME.ZLN"},  // the dot of a directory is not the file's
    };
    for (const Case &c : cases) EXPECT_EQ(NormalizedName(c.name, "ZLN"), c.normalized) << c.name;
    // An empty extension adds nothing, not even the dot.
    EXPECT_EQ(NormalizedName("SCANNER", ""), "SCANNER");
}

// The built-in tests only compare the addresses of these two procedures; they do not call them.
int32_t ZEL_CALL FirstDriver(ZelDrvD *, uint32_t, uintptr_t, uintptr_t) { return 1; }
int32_t ZEL_CALL SecondDriver(ZelDrvD *, uint32_t, uintptr_t, uintptr_t) { return 2; }

TEST(ModuleBuiltIns, LookUpNamesExactlyAndCheckEveryIndex) {
    // The null entry ends the table, as no count is passed along with it. The valid indexes here
    // are 0 and 1.
    const BuiltInDriver table[] = {{"FIRST", FirstDriver}, {"SECOND", SecondDriver}, {nullptr, nullptr}};
    int32_t index = -1;
    EXPECT_EQ(LoadBuiltIn(table, "SECOND", &index), 0);
    EXPECT_EQ(index, 1);
    // Built-in names are matched with their letter case, unlike the file names given to
    // ZelModuleLoad.
    EXPECT_EQ(LoadBuiltIn(table, "second", &index), ZERR_FILE_NOT_FOUND);
    ZelDrvProc procedure = nullptr;
    EXPECT_EQ(GetBuiltIn(table, 0, &procedure), 0);
    EXPECT_EQ(procedure, &FirstDriver);
    // 2 is the terminating entry, 3 lies past the array and -1 before it. An index therefore has
    // to be checked against the entries in front of the terminator before it is used.
    for (int32_t bad : {2, 3, -1}) {
        EXPECT_EQ(GetBuiltIn(table, bad, &procedure), ZERR_FILE_NOT_FOUND) << bad;
        EXPECT_EQ(FreeBuiltIn(table, bad), ZERR_FILE_NOT_FOUND) << bad;
    }
    // The failed lookups left the procedure from index 0 in place.
    EXPECT_EQ(procedure, &FirstDriver);
    EXPECT_EQ(FreeBuiltIn(table, 1), 0);
}

// Sets up one loadable SCANNER.ZLN and clears what the process remembers between tests: the debug
// setting, the shared directory and the cached ini files. Without that, a test would see values
// worked out by an earlier one.
class DebugLines : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("ZEL_WINDIR", dir.file("windir"));
        env.set("ZEL_SHARED_WINDIR", dir.file("shared"));
        std::filesystem::create_directories(dir.path() / "drivers");
        std::filesystem::copy_file(zel::test::FixturePath("modtest_first"), dir.path() / "drivers" / "SCANNER.ZLN");
        ZelDrvSetSysDir(dir.file("drivers").c_str());
        // The three resets follow the environment changes, so whatever is read next comes from
        // this test's directories.
        ForgetDebugLoads();
        config::ForgetSharedDirectory();
        platform::ini::ClearCache();
    }
    void TearDown() override {
        ZelDrvSetSysDir(nullptr);
        ForgetDebugLoads();
        // A failed ASSERT leaves a test at once, possibly between switching this flag on and off,
        // so it is switched off here too.
        SetDriverLoadInProgress(false);
    }
    TempDir dir;
    ScopedEnv env;
};

// Formats a handle as the debug lines do, in lower-case hex without a prefix; a null handle
// becomes "0".
std::string HandleText(void *module) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<uintptr_t>(module));
    return text;
}

// The shared directory is worked out once per process: these tests start
// it afresh.
class SharedSearch : public DebugLines {};

TEST_F(SharedSearch, TheSharedDirectoryIsSearchedLast) {
    // The search goes to ZELHOME below the shared directory. FILTER.ZLN exists only there, so it
    // is found only after the other directories have failed.
    std::string shared = dir.file("shared") + "/ZELHOME";
    std::filesystem::create_directories(shared);
    std::filesystem::copy_file(zel::test::FixturePath("modtest_second"), shared + "/FILTER.ZLN");
    char directory[ZEL_PATH_SIZE] = "";
    void *module = nullptr;
    ASSERT_EQ(ZelModuleLoad(nullptr, "FILTER", "ZLN", &module, directory), 0);
    EXPECT_STREQ(directory, (shared + "/FILTER.ZLN").c_str());
    ZelModuleFree(module);

    // Not found: the buffer holds the last directory searched.
    EXPECT_EQ(ZelModuleLoad(nullptr, "NOSUCH", "ZLN", &module, directory), ZERR_FILE_NOT_FOUND);
    // On entry the buffer still held the path of FILTER.ZLN from the load before; the failed
    // search has replaced it with a directory ending in a slash.
    EXPECT_STREQ(directory, (shared + "/").c_str());
}

TEST_F(SharedSearch, WithoutASharedDirectoryTheHomeDirectoryIsLast) {
    // With both variables naming one directory there is no separate shared directory to search.
    // The override has to precede the first load, since the answer is then kept.
    ScopedEnv sameAsHome("ZEL_SHARED_WINDIR", dir.file("windir"));
    char directory[ZEL_PATH_SIZE] = "";
    void *module = nullptr;
    EXPECT_EQ(ZelModuleLoad(nullptr, "NOSUCH", "ZLN", &module, directory), ZERR_FILE_NOT_FOUND);
    EXPECT_STREQ(directory, (dir.file("windir") + "/ZELHOME/").c_str());
}

TEST_F(DebugLines, OneLineForTheLoadAndOneForTheUnload) {
    // The setting must be written before the first load, which reads it and keeps the value.
    ASSERT_EQ(ZelEnvPut(nullptr, "Options", "DebugLoads", "1"), 0);
    CapturedErrors errors;
    void *module = nullptr;
    ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &module, nullptr), 0);
    ZelModuleFree(module);
    ZelModuleFree(nullptr);  // written for a null handle too
    // The load line carries path and handle with two spaces between them, the unload line only the
    // handle. Using the module pointer after the free is fine here, as it is only printed as a
    // number.
    std::string expected = "ZelModuleLoad: " + dir.file("drivers") + "/SCANNER.ZLN  Handle: " + HandleText(module) +
                           "\nUnloaded Handle: " + HandleText(module) + "\nUnloaded Handle: 0\n";
    EXPECT_EQ(errors.Text(), expected);
}

TEST_F(DebugLines, TheSettingIsReadOnceAndTheDriverLoaderWritesItsOwn) {
    ASSERT_EQ(ZelEnvPut(nullptr, "Options", "DebugLoads", "0"), 0);
    CapturedErrors errors;
    void *module = nullptr;
    ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &module, nullptr), 0);
    ZelModuleFree(module);
    // Turned on after the first read: this process does not see it.
    ASSERT_EQ(ZelEnvPut(nullptr, "Options", "DebugLoads", "1"), 0);
    ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &module, nullptr), 0);
    ZelModuleFree(module);
    EXPECT_EQ(errors.Text(), "");

    // Dropping the remembered 0 lets the next use read the 1 that is now in the file.
    ForgetDebugLoads();
    CapturedErrors quiet;
    // While this flag is set, ZelModuleLoad leaves out its own line. It is cleared before the
    // free, so the unload line is the only one expected.
    SetDriverLoadInProgress(true);
    ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &module, nullptr), 0);
    SetDriverLoadInProgress(false);
    ZelModuleFree(module);
    EXPECT_EQ(quiet.Text(), "Unloaded Handle: " + HandleText(module) + "\n");
}

}  // namespace
}  // namespace zel::modules
