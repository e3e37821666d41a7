// SETSCAN.INI and the well-known directories.

#include <zel/config.h>
#include <zel/errors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/ini.h"
#include "platform/registry.h"
#include "runtime/config.h"
#include "support/test_env.h"

namespace {

using zel::test::ReadFile;
using zel::test::ScopedEnv;
using zel::test::TempDir;
using zel::test::WriteFile;

// The INI directory, the driver directory and the remembered shared directory belong to the
// process, not to a test. They are cleared on both sides of each test, so that neither an earlier
// nor a later one sees them, while the environment leads to directories below a temporary one.
class Config : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("ZEL_WINDIR", dir.file("windir"));
        env.set("ZEL_SHARED_WINDIR", dir.file("shared"));
        env.set("ZEL_SYSDIR", dir.file("sysdir"));
        ZelDrvSetIniDir(nullptr);
        ZelDrvSetSysDir(nullptr);
        zel::config::ForgetSharedDirectory();
        zel::platform::ini::ClearCache();
    }
    void TearDown() override {
        ZelDrvSetIniDir(nullptr);
        ZelDrvSetSysDir(nullptr);
        zel::config::ForgetSharedDirectory();
    }
    TempDir dir;
    ScopedEnv env;
};

TEST_F(Config, WritesAndReadsSetscanInTheConfigurationDirectory) {
    EXPECT_EQ(ZelEnvPut(nullptr, "Scanner", "Driver", "TESTSCAN"), 0);
    EXPECT_EQ(ReadFile(dir.file("windir/SETSCAN.INI")), "[Scanner]\nDriver=TESTSCAN\n");
    char value[32];
    EXPECT_EQ(ZelEnvGet(nullptr, "scanner", "DRIVER", value, sizeof value), 0);
    EXPECT_STREQ(value, "TESTSCAN");
    char small[5];
    // A value too long for the buffer is cut to 4 characters and a terminator, and the call still
    // succeeds.
    EXPECT_EQ(ZelEnvGet(nullptr, "Scanner", "Driver", small, sizeof small), 0);
    EXPECT_STREQ(small, "TEST");

    EXPECT_EQ(ZelEnvPut(nullptr, "Scanner", "Model", ""), 0);
    // Filled first, to show that a failing read empties the buffer and does not leave old text in
    // it. A stored but empty value counts as a failure, just like a missing one.
    std::strcpy(value, "garbage");
    EXPECT_EQ(ZelEnvGet(nullptr, "Scanner", "Model", value, sizeof value), ZERR_CONFIG_READ);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(ZelEnvGet(nullptr, "Scanner", "Missing", value, sizeof value), ZERR_CONFIG_READ);
    EXPECT_EQ(ZelEnvGet(nullptr, "Scanner", "Driver", nullptr, 10), ZERR_CONFIG_READ);

    // A null value deletes the key, and a null key together with it deletes the section, after
    // which no text is left in the file.
    EXPECT_EQ(ZelEnvPut(nullptr, "Scanner", "Driver", nullptr), 0);
    EXPECT_EQ(ZelEnvGet(nullptr, "Scanner", "Driver", value, sizeof value), ZERR_CONFIG_READ);
    EXPECT_EQ(ZelEnvPut(nullptr, "Scanner", nullptr, nullptr), 0);
    EXPECT_EQ(ReadFile(dir.file("windir/SETSCAN.INI")), "");
    // A line break would turn one entry into two lines, and without a section there is no place to
    // write to.
    EXPECT_EQ(ZelEnvPut(nullptr, "Scanner", "Driver", "two\nlines"), ZERR_CONFIG_WRITE);
    EXPECT_EQ(ZelEnvPut(nullptr, nullptr, "Driver", "x"), ZERR_CONFIG_WRITE);
}

TEST_F(Config, ListsSectionsAndKeysThroughNullNames) {
    ZelEnvPut(nullptr, "Scanner", "Driver", "A");
    ZelEnvPut(nullptr, "Options", "DebugLoads", "1");
    char list[64];
    EXPECT_EQ(ZelEnvGet(nullptr, nullptr, nullptr, list, sizeof list), 0);
    // Each name ends in a zero and one more closes the list: 8 + 8 + 1 = 17 bytes. The length is
    // given because a string built from the literal alone would stop at the first zero.
    EXPECT_EQ(std::string(list, 17), std::string("Scanner\0Options\0\0", 17));
    // A section name with a null key asks for the keys of that section. Having none is answered as
    // a read error, not as an empty list.
    EXPECT_EQ(ZelEnvGet(nullptr, "Empty", nullptr, list, sizeof list), ZERR_CONFIG_READ);
}

TEST_F(Config, TheIniDirectoryMovesSetscanAndCanBeCleared) {
    std::filesystem::create_directory(dir.path() / "cfg");
    std::string iniDir = dir.file("cfg") + "/";
    EXPECT_EQ(ZelDrvGetIniDir(), nullptr);
    ASSERT_EQ(ZelDrvSetIniDir(iniDir.c_str()), 0);
    // The directory comes back exactly as it was set, with its final separator.
    EXPECT_STREQ(ZelDrvGetIniDir(), iniDir.c_str());
    EXPECT_EQ(zel::config::SetscanPath(), iniDir + "/SETSCAN.INI");  // the separator is added anyway
    EXPECT_EQ(ZelEnvPut(nullptr, "Scanner", "Driver", "X"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "cfg" / "SETSCAN.INI"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "windir" / "SETSCAN.INI"));

    ASSERT_EQ(ZelDrvSetIniDir(nullptr), 0);
    EXPECT_EQ(ZelDrvGetIniDir(), nullptr);
    // Without an INI directory the path is the bare file name. The first test shows where the
    // calls then put the file: in the configuration directory.
    EXPECT_EQ(zel::config::SetscanPath(), "SETSCAN.INI");

    // A directory that would push the file's path past a path area is
    // refused and changes nothing.
    ASSERT_EQ(ZelDrvSetIniDir(iniDir.c_str()), 0);
    // The longest directory plus a separator and the 11 characters of SETSCAN.INI must come to
    // ZEL_PATH_SIZE - 1, which leaves one byte for the terminator.
    std::string longest(ZEL_INI_DIR_MAX, 'd');
    std::string tooLong(ZEL_INI_DIR_MAX + 1, 'd');
    EXPECT_EQ(ZelDrvSetIniDir(tooLong.c_str()), ZERR_BAD_PATH);
    EXPECT_STREQ(ZelDrvGetIniDir(), iniDir.c_str());
    EXPECT_EQ(ZelDrvSetIniDir(longest.c_str()), 0);
    EXPECT_EQ(zel::config::SetscanPath().size(), static_cast<size_t>(ZEL_PATH_SIZE - 1));
}

TEST_F(Config, TheDriverDirectoryFollowsItsLookupOrder) {
    // The test climbs from the weakest source to the strongest. What was set earlier mostly stays
    // in place, so each new source has to win over those below it.
    char buffer[ZEL_PATH_SIZE];
    // Last resort: the installed driver directory.
    EXPECT_STREQ(ZelDrvGetSysDir(buffer), dir.file("sysdir").c_str());

    // The current directory when it holds a driver module (any letter
    // case), and only when the environment turns the rule on.
    TempDir work;
    // The current directory belongs to the whole process. It is kept here and put back before
    // work, the directory entered next, is destroyed.
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    WriteFile(work.path() / "notes.txt", "");
    EXPECT_STREQ(ZelDrvGetSysDir(buffer), dir.file("sysdir").c_str());
    WriteFile(work.path() / "SCANNER.ZLN", "");
    // Only "1" turns the rule on; words such as "yes" and "true" leave it off.
    for (const char *off : {"", "0", "yes", "true"}) {
        ScopedEnv rule("ZEL_DRIVERS_FROM_CWD", std::string(off));
        EXPECT_STREQ(ZelDrvGetSysDir(buffer), dir.file("sysdir").c_str()) << "off with '" << off << "'";
    }
    EXPECT_STREQ(ZelDrvGetSysDir(buffer), dir.file("sysdir").c_str()) << "off by default";
    ScopedEnv rule("ZEL_DRIVERS_FROM_CWD", "1");
    // Compared with what the system reports as the current directory, since a temporary path that
    // runs through a symbolic link may be spelled differently.
    EXPECT_STREQ(ZelDrvGetSysDir(buffer), std::filesystem::current_path().string().c_str());

    // Scanner/Directory, with one trailing separator removed.
    ZelEnvPut(nullptr, "Scanner", "Directory", "D:\\DRIVERS\\");
    EXPECT_STREQ(ZelDrvGetSysDir(buffer), "D:\\DRIVERS");
    ZelEnvPut(nullptr, "Scanner", "Directory", "/opt/zel/drivers/");
    EXPECT_STREQ(ZelDrvGetSysDir(buffer), "/opt/zel/drivers");

    // The directory the application set.
    ASSERT_EQ(ZelDrvSetSysDir("/srv/drivers"), 0);
    EXPECT_STREQ(ZelDrvGetSysDir(buffer), "/srv/drivers");
    // A path of ZEL_PATH_SIZE characters leaves no room for the terminator. It is refused, and the
    // directory set before stays in force.
    std::string tooLong(ZEL_PATH_SIZE, 's');
    EXPECT_EQ(ZelDrvSetSysDir(tooLong.c_str()), ZERR_BAD_PATH);
    EXPECT_STREQ(ZelDrvGetSysDir(buffer), "/srv/drivers");
    ASSERT_EQ(ZelDrvSetSysDir(nullptr), 0);
    // With the application's directory cleared, the Scanner entry counts again. It wins over the
    // current directory, which still holds a driver module with the rule turned on.
    EXPECT_STREQ(ZelDrvGetSysDir(buffer), "/opt/zel/drivers");
    std::filesystem::current_path(previous);

    // An answer that does not fit the path area is no answer.
    ZelEnvPut(nullptr, "Scanner", "Directory", nullptr);
    // Built by insert, not "/" + ...: GCC 12 at -O3 takes the concatenation
    // for an overlapping copy (a false -Wrestrict).
    ScopedEnv longSystem("ZEL_SYSDIR", std::string(ZEL_PATH_SIZE, 'x').insert(0, 1, '/'));
    // The slash makes this one longer than ZEL_PATH_SIZE, and the answer is empty, not cut. The
    // rule for the current directory is still on here, so the test needs a starting directory
    // without driver modules.
    EXPECT_STREQ(ZelDrvGetSysDir(buffer), "");
}

TEST_F(Config, TheHomeDirectoryIsBelowTheConfigurationDirectory) {
    EXPECT_STREQ(GetZelhomeDir(), (dir.file("windir") + "/ZELHOME/").c_str());
    // A separator at the end of the variable must not be doubled in the answer.
    ScopedEnv slash("ZEL_WINDIR", dir.file("windir") + "/");
    EXPECT_STREQ(GetZelhomeDir(), (dir.file("windir") + "/ZELHOME/").c_str());
}

TEST_F(Config, TheSharedDirectoryComesFromTheRegistryOrTheSharedConfiguration) {
    // The registry holds no value yet, so the answer is built from ZEL_SHARED_WINDIR.
    EXPECT_EQ(zel::config::SharedDirectory(), dir.file("shared") + "/ZELHOME/");

    using namespace zel::platform::registry;
    ASSERT_TRUE(Set(Hive::LocalMachine, "SOFTWARE\\Zelcor Systems\\ZelTools Products", "Shared Directory",
                    Value::String("/srv/zel/shared")));
    EXPECT_EQ(zel::config::SharedDirectory(), dir.file("shared") + "/ZELHOME/");  // worked out once
    // The answer is remembered, so a changed registry value or variable has no effect until it is
    // forgotten.
    zel::config::ForgetSharedDirectory();
    // The registry value is used as it stands, without ZELHOME, but gets a final separator.
    EXPECT_EQ(zel::config::SharedDirectory(), "/srv/zel/shared/");

    // Only a string counts.
    ASSERT_TRUE(Set(Hive::LocalMachine, "SOFTWARE\\Zelcor Systems\\ZelTools Products", "Shared Directory",
                    Value::Number(7)));
    // Forgotten again, or the string read before would be answered and the number never looked at.
    zel::config::ForgetSharedDirectory();
    EXPECT_EQ(zel::config::SharedDirectory(), dir.file("shared") + "/ZELHOME/");
}

TEST_F(Config, ASharedDirectoryThatIsTheHomeDirectoryIsNone) {
    // Spelled with ".." it is still the home directory, which is then
    // searched once, not twice.
    {
        // Going into System32 and out again leads back to windir, so both directories are the same
        // ZELHOME and the shared one is reported as absent.
        ScopedEnv same("ZEL_SHARED_WINDIR", dir.file("windir") + "/System32/..");
        EXPECT_EQ(zel::config::SharedDirectory(), std::nullopt);
    }
    // So is a registry value in other letter case and separators.
    zel::config::ForgetSharedDirectory();
    using namespace zel::platform::registry;
    // Without "sub\..", and with letter case and separators evened out, this is windir/ZELHOME
    // again. The inner scope has to end first, because the machine hive is found through
    // ZEL_SHARED_WINDIR as well.
    ASSERT_TRUE(Set(Hive::LocalMachine, "SOFTWARE\\Zelcor Systems\\ZelTools Products", "Shared Directory",
                    Value::String(dir.file("WINDIR") + "\\sub\\..\\zelhome")));
    EXPECT_EQ(zel::config::SharedDirectory(), std::nullopt);
}

TEST(ConfigPaths, TheApplicationIsTheRunningProgram) {
    // Larger than a path area, to leave room for a program that was built in a deep directory.
    char buffer[ZEL_PATH_SIZE * 4];
    int32_t length = ZelGetAppExe(buffer, sizeof buffer);
    std::string expected = std::filesystem::canonical("/proc/self/exe").string();
    EXPECT_EQ(std::string(buffer), expected);
    // The answer is the length without the terminator.
    EXPECT_EQ(length, static_cast<int32_t>(expected.size()));
    // Filled with x, so that the empty string below proves a terminator was written even though
    // the path did not fit.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(ZelGetAppExe(small, sizeof small), 0);  // a cut path names another file
    EXPECT_STREQ(small, "");
}

}  // namespace
