// Loading driver modules by name through the public interface, with real
// fixture modules copied into temporary directories.

#include <zel/zel.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace {

using zel::test::FixturePath;
using zel::test::ScopedEnv;
using zel::test::TempDir;
using zel::test::WriteFile;

namespace fs = std::filesystem;

// Calls the fixture's ModtestMarker entry so that a test can tell which file was loaded:
// modtest_first answers 1 and modtest_second answers 2. A failed lookup gives -1, which matches
// neither.
int32_t Marker(void *module) {
    ZelModuleProc procedure = nullptr;
    if (ZelModuleGet(module, "ModtestMarker", &procedure) != 0) return -1;
    // The lookup hands back a generic procedure pointer, which has to be cast to the entry's real
    // signature and calling convention before the call.
    return reinterpret_cast<int32_t(ZEL_CALL *)(void)>(procedure)();
}

bool IsLoaded(const std::string &path) {
    // RTLD_NOLOAD yields a handle only when the file is already in the process, so asking does not
    // load it.
    void *native = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this dlclose the probe
    // itself would keep the module loaded and spoil later checks.
    if (native) dlclose(native);
    return native != nullptr;
}

// Gives each test its own tree of driver, Windows and shared directories and points the loader at
// it. The directories start without modules; a test puts fixtures in with Place, and which copy
// gets loaded shows the search order.
class ModuleLoad : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(drivers);
        env.set("ZEL_WINDIR", windows);
        env.set("ZEL_SHARED_WINDIR", dir.file("shared"));
        ASSERT_EQ(ZelDrvSetSysDir(drivers.c_str()), 0);
    }
    // Runs before the members are destroyed, so the driver directory is reset while the temporary
    // tree still exists.
    void TearDown() override { ZelDrvSetSysDir(nullptr); }

    // Copies a fixture to directory/name and returns that path, joined with a single slash because
    // tests compare it character by character with the path the loader reports.
    std::string Place(const std::string &stem, const std::string &directory, const std::string &name) {
        fs::create_directories(directory);
        std::string path = directory + "/" + name;
        // copy_file without options throws if the target exists, so a name can be placed only once
        // per directory unless it is removed first.
        fs::copy_file(FixturePath(stem), path);
        return path;
    }

    // Declaration order matters here: drivers and windows are built from dir, and zelhome from
    // windows.
    TempDir dir;
    std::string drivers = dir.file("drivers");
    std::string windows = dir.file("windir");
    std::string zelhome = windows + "/ZELHOME";
    ScopedEnv env;
};

TEST_F(ModuleLoad, FindsTheDriverInTheDriverDirectoryByItsName) {
    std::string path = Place("modtest_first", drivers, "SCANNER.ZLN");
    // The buffer works in both directions. Empty on entry, it names no directory of the caller's;
    // after a successful load it holds the full path of the file, not just its directory.
    char directory[ZEL_PATH_SIZE] = "";
    void *module = nullptr;
    ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &module, directory), 0);
    EXPECT_STREQ(directory, path.c_str());
    EXPECT_EQ(Marker(module), 1);
    // The handle is the module's instance too.
    char text[64];
    EXPECT_GT(ZelLoadString(module, -129, text, sizeof text), 0);
    EXPECT_STREQ(text, "Module loader fixture first");

    // An argument after a comma, another letter case and no directory
    // buffer all lead to the same module.
    for (const char *name : {"SCANNER,25E", "scanner", "Scanner.Zln,arg"}) {
        void *again = nullptr;
        ASSERT_EQ(ZelModuleLoad(nullptr, name, "ZLN", &again, nullptr), 0) << name;
        EXPECT_EQ(again, module) << name;
        // Gives back the reference this round's load added, so that only the first load is left
        // for the final free.
        ZelModuleFree(again);
    }
    EXPECT_EQ(ZelModuleFree(module), 0);
}

TEST_F(ModuleLoad, KeepsAGivenExtensionAndCommasOfExistingDirectories) {
    // The only file present is SCANNER.DLL, so the load fails if ZLN is added to, or put in place
    // of, the extension already given.
    Place("modtest_first", drivers, "SCANNER.DLL");
    void *module = nullptr;
    ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER.DLL", "ZLN", &module, nullptr), 0);
    EXPECT_EQ(Marker(module), 1);
    ZelModuleFree(module);

    std::string withComma = dir.file("MY,DRIVERS");
    std::string path = Place("modtest_second", withComma, "SCAN.ZLN");
    char directory[ZEL_PATH_SIZE] = "";
    // The path holds two commas. The one in MY,DRIVERS belongs to an existing directory and stays;
    // the one after SCAN starts the argument and is cut, which leaves MY,DRIVERS/SCAN.ZLN.
    ASSERT_EQ(ZelModuleLoad(nullptr, (withComma + "/SCAN,25E").c_str(), "ZLN", &module, directory), 0);
    EXPECT_EQ(Marker(module), 2);
    EXPECT_STREQ(directory, (withComma + "/SCAN.ZLN").c_str());  // the system's search, by the path given
    ZelModuleFree(module);
}

TEST_F(ModuleLoad, SearchesTheDriverDirectoryBeforeTheHomeDirectory) {
    // Both directories get the same file name but different fixtures, so the marker tells which
    // directory won.
    Place("modtest_first", drivers, "SCANNER.ZLN");
    std::string home = Place("modtest_second", zelhome, "SCANNER.ZLN");
    void *module = nullptr;
    char directory[ZEL_PATH_SIZE] = "";
    ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &module, directory), 0);
    EXPECT_EQ(Marker(module), 1);
    ZelModuleFree(module);

    fs::remove(drivers + "/SCANNER.ZLN");
    // The buffer still holds the path from the first load and is read as a directory to search, so
    // it is emptied to leave only the standard search.
    directory[0] = '\0';
    ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &module, directory), 0);
    EXPECT_EQ(Marker(module), 2);
    EXPECT_STREQ(directory, home.c_str());
    ZelModuleFree(module);

    // The first directory the caller gives is searched before all of them.
    std::string own = Place("modtest_second", dir.file("own"), "FILTER.ZLN");
    Place("modtest_first", drivers, "FILTER.ZLN");
    // On entry the buffer names the directory without a trailing slash. The copy there answers 2
    // and the one in the driver directory 1, so a marker of 2 shows that the caller's directory
    // came first.
    std::strcpy(directory, dir.file("own").c_str());
    ASSERT_EQ(ZelModuleLoad(nullptr, "FILTER", "ZLN", &module, directory), 0);
    EXPECT_STREQ(directory, own.c_str());
    EXPECT_EQ(Marker(module), 2);
    ZelModuleFree(module);
}

TEST_F(ModuleLoad, ANameFoundNowhereIsNotFound) {
    // Starts as a non-null value so that the null check below proves the loader clears the output
    // on failure.
    void *module = reinterpret_cast<void *>(1);
    EXPECT_EQ(ZelModuleLoad(nullptr, "NOSUCH", "ZLN", &module, nullptr), ZERR_FILE_NOT_FOUND);
    EXPECT_EQ(module, nullptr);
}

TEST_F(ModuleLoad, AFileThatDoesNotLoadIsAnInvalidDriver) {
    // The file is found by its name but its text cannot be loaded as a module, hence
    // ZERR_BAD_DRIVER and not ZERR_FILE_NOT_FOUND.
    WriteFile(drivers + "/BROKEN.ZLN", "this is not a module");
    void *module = nullptr;
    EXPECT_EQ(ZelModuleLoad(nullptr, "BROKEN", "ZLN", &module, nullptr), ZERR_BAD_DRIVER);
    EXPECT_EQ(module, nullptr);
    // A good copy further along the search still loads.
    Place("modtest_second", zelhome, "BROKEN.ZLN");
    ASSERT_EQ(ZelModuleLoad(nullptr, "BROKEN", "ZLN", &module, nullptr), 0);
    EXPECT_EQ(Marker(module), 2);
    ZelModuleFree(module);
}

TEST_F(ModuleLoad, NamesAndPathsThatDoNotFitAreRefused) {
    void *module = nullptr;
    // Exactly ZEL_NAME_SIZE characters, which leaves no room for the terminating zero in an area
    // of that size.
    std::string longName(ZEL_NAME_SIZE, 'n');
    EXPECT_EQ(ZelModuleLoad(nullptr, longName.c_str(), "ZLN", &module, nullptr), ZERR_BAD_PATH);
    // The eight extra bytes lie past a path area, so a scan of ZEL_PATH_SIZE bytes meets no
    // terminator yet stays inside the array.
    char directory[ZEL_PATH_SIZE + 8];
    std::memset(directory, 'd', sizeof directory);  // not terminated within a path area
    EXPECT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &module, directory), ZERR_BAD_PATH);
    // The directory alone fits, with ZEL_PATH_SIZE - 9 characters. A slash, SCANNERNAME and .ZLN
    // add 16, which makes ZEL_PATH_SIZE + 7 and is too long.
    std::string deep = "/" + std::string(ZEL_PATH_SIZE - 10, 'd');
    std::strcpy(directory, deep.c_str());
    EXPECT_EQ(ZelModuleLoad(nullptr, "SCANNERNAME", "ZLN", &module, directory), ZERR_BAD_PATH);
    EXPECT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", nullptr, nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelModuleLoad(nullptr, nullptr, "ZLN", &module, nullptr), ZERR_BAD_PARAM);
}

TEST_F(ModuleLoad, FindsEntriesOfTheModuleItself) {
    Place("modtest_first", drivers, "SCANNER.ZLN");
    void *module = nullptr;
    ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &module, nullptr), 0);
    ZelModuleProc procedure = nullptr;
    ASSERT_EQ(ZelModuleGet(module, "ZelMain", &procedure), 0);
    EXPECT_EQ(reinterpret_cast<ZelDrvProc>(procedure)(nullptr, 0, 0, 0), 0);
    // A value that is neither null nor a real entry shows what a failed lookup writes: a name
    // missing from a valid module sets the output to null, while a null module below leaves it
    // alone.
    procedure = reinterpret_cast<ZelModuleProc>(1);
    EXPECT_EQ(ZelModuleGet(module, "NoSuchEntry", &procedure), ZERR_NO_FUNCTION);
    EXPECT_EQ(procedure, nullptr);
    // The library's exports are the library's, not the driver's.
    EXPECT_EQ(ZelModuleGet(module, "ZelModuleLoad", &procedure), ZERR_NO_FUNCTION);
    // The same name is found when the library's own instance is asked, so the refusal above comes
    // from the module asked and not from the name.
    EXPECT_EQ(ZelModuleGet(ZelLibraryInstance(), "ZelModuleLoad", &procedure), 0);
    EXPECT_EQ(reinterpret_cast<void *>(procedure), reinterpret_cast<void *>(&ZelModuleLoad));
    procedure = reinterpret_cast<ZelModuleProc>(1);
    EXPECT_EQ(ZelModuleGet(nullptr, "ZelMain", &procedure), ZERR_NO_FUNCTION);
    EXPECT_EQ(procedure, reinterpret_cast<ZelModuleProc>(1));  // untouched
    ZelModuleFree(module);
}

TEST_F(ModuleLoad, EachLoadNeedsItsOwnFree) {
    std::string path = Place("modtest_first", drivers, "SCANNER.ZLN");
    void *first = nullptr, *second = nullptr;
    ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &first, nullptr), 0);
    ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &second, nullptr), 0);
    // Both loads return one handle, but each counts as a reference of its own, so the module stays
    // until the second free.
    EXPECT_EQ(first, second);
    EXPECT_EQ(ZelModuleFree(first), 0);
    EXPECT_TRUE(IsLoaded(path));
    EXPECT_EQ(ZelModuleFree(second), 0);
    EXPECT_FALSE(IsLoaded(path));
    // Since a surplus free also returns 0, the result cannot tell a caller whether the module was
    // still loaded.
    EXPECT_EQ(ZelModuleFree(second), 0);  // nothing left to free: still 0
    EXPECT_EQ(ZelModuleFree(nullptr), 0);
}

TEST_F(ModuleLoad, LoadsAndFreesThousandsOfTimes) {
    std::string path = Place("modtest_first", drivers, "SCANNER.ZLN");
    for (int i = 0; i < 2000; ++i) {
        void *module = nullptr;
        ASSERT_EQ(ZelModuleLoad(nullptr, "SCANNER", "ZLN", &module, nullptr), 0);
        ASSERT_EQ(ZelModuleFree(module), 0);
    }
    // One reference left over from any of the 2000 rounds would keep the file loaded, so this
    // single check covers them all.
    EXPECT_FALSE(IsLoaded(path));
}

TEST(ModuleDummy, TheLibraryLinksInNoDrivers) {
    // A failed lookup must leave the index as it was, so the 7 has to survive the call.
    int32_t index = 7;
    EXPECT_EQ(ZelModuleLoadDummy("SCANNER", &index), ZERR_FILE_NOT_FOUND);
    EXPECT_EQ(index, 7);
    ZelDrvProc procedure = nullptr;
    // With no drivers linked in, even 0, the first index of a filled table, is out of range.
    for (int32_t bad : {0, 1, -1}) {
        EXPECT_EQ(ZelModuleGetDummy(bad, "ZelMain", &procedure), ZERR_FILE_NOT_FOUND);
        EXPECT_EQ(ZelModuleFreeDummy(bad), ZERR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(procedure, nullptr);
}

}  // namespace
