// ADDTOPATH: whole entries, safe lines, the installer's own file.

#include "install/search_path.h"

#include <zel/install.h>

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace zel::install {
namespace {

TEST(InstallSearchPath, EntriesAreAbsoluteAndHoldNothingAShellWouldRead) {
    struct Case {
        const char *directory;
        int32_t result;
        const char *entry;
    };
    // A good entry loses its trailing separator and gets forward slashes, but "/" keeps its only
    // one and spaces stay. The entry ends up inside double quotes on a PATH line, so a quote, a
    // dollar sign, a backquote or a line break would change what that line means, and a colon
    // would split it in two.
    const Case cases[] = {
        {"/opt/scan/bin", 0, "/opt/scan/bin"},
        {"/opt/scan/bin/", 0, "/opt/scan/bin"},
        {"\\opt\\scan\\", 0, "/opt/scan"},
        {"/opt/My Scanner", 0, "/opt/My Scanner"},
        {"/", 0, "/"},
        {"relative/bin", ZEL_INST_ERR_PATH_VALUE, ""},
        {"", ZEL_INST_ERR_PATH_VALUE, ""},
        {"/opt/a\r\nPATH=/evil", ZEL_INST_ERR_PATH_VALUE, ""},
        {"/opt/a\n", ZEL_INST_ERR_PATH_VALUE, ""},
        {"/opt/a;/evil", ZEL_INST_ERR_PATH_VALUE, ""},
        {"/opt/a:/evil", ZEL_INST_ERR_PATH_VALUE, ""},
        {"/opt/\"$(rm -rf ~)\"", ZEL_INST_ERR_PATH_VALUE, ""},
        {"/opt/`id`", ZEL_INST_ERR_PATH_VALUE, ""},
        {"/opt/$HOME", ZEL_INST_ERR_PATH_VALUE, ""},
        {"/opt/../..", ZEL_INST_ERR_PATH_VALUE, ""},
    };
    for (const Case &c : cases) {
        std::string entry;
        EXPECT_EQ(SearchPathEntry(c.directory, &entry), c.result) << c.directory;
        // On failure only the code is checked, so these cases promise nothing about the text left
        // in entry.
        if (c.result == 0) {
            EXPECT_EQ(entry, c.entry) << c.directory;
        }
    }
}

TEST(InstallSearchPath, OnlyWholeEntriesCount) {
    struct Case {
        const char *path;
        const char *entry;
        bool held;
    };
    // Entries are compared whole and with case, after a trailing slash is dropped on either side.
    // "/b" is therefore not held by "/b/sub" or "/xb", and "/" is not held just because the others
    // begin with it.
    const Case cases[] = {
        {"/a:/b", "/b", true},       {"/a:/b", "/b/", true},      {"/a:/b/:/e", "/b", true},
        {"/b/sub:/x", "/b", false},  {"/xb:/a", "/b", false},     {"/a:/b", "/", false},
        {"", "/b", false},           {"/a::/b", "/b", true},      {"/a", "/A", false},
    };
    for (const Case &c : cases) EXPECT_EQ(PathHolds(c.path, c.entry), c.held) << c.path << " " << c.entry;
}

// dir must stay the first member: env and file are initialised from it, and members are
// initialised in the order they are declared. PATH is set to a fixed value so that the results do
// not depend on the machine running the tests.
class SearchPathFileTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedEnv env{"XDG_CONFIG_HOME", dir.file("config")};
    test::ScopedEnv path{"PATH", "/usr/bin:/bin"};
    std::string file = dir.file("config/environment.d/60-zel-path.conf");
};

TEST_F(SearchPathFileTest, TheFileIsMadeAndExtendedOnce) {
    EXPECT_EQ(SearchPathFile(), file);
    std::string entry;
    // No file yet: it is made.
    ASSERT_EQ(AddToSearchPath("/opt/scan/bin/", false, &entry), 0);
    const std::string first = test::ReadFile(file);
    // The leading line break shows that a new file has some other line before the entry. ${PATH}
    // is written as it stands, not expanded.
    EXPECT_NE(first.find("\nPATH=\"${PATH}:/opt/scan/bin\"\n"), std::string::npos) << first;
    // 1 means the entry was already there and nothing was added, 0 that it was added.
    EXPECT_EQ(AddToSearchPath("/opt/scan/bin", false, &entry), 1);
    // An entry that only begins like one there is another entry.
    ASSERT_EQ(AddToSearchPath("/opt/scan", false, &entry), 0);
    EXPECT_EQ(FileEntries(test::ReadFile(file)), (std::vector<std::string>{"/opt/scan/bin", "/opt/scan"}));
    // The process's own path counts too.
    EXPECT_EQ(AddToSearchPath("/usr/bin/", false, &entry), 1);
    // A dry run changes nothing.
    const std::string before = test::ReadFile(file);
    // A dry run gives the same 0 as a real addition.
    EXPECT_EQ(AddToSearchPath("/opt/other", true, &entry), 0);
    EXPECT_EQ(test::ReadFile(file), before);
}

TEST_F(SearchPathFileTest, LinesOfTheUsersOwnAreKept) {
    std::filesystem::create_directories(dir.file("config/environment.d"));
    test::WriteFile(file, "# mine\nEDITOR=vi");
    std::string entry;
    ASSERT_EQ(AddToSearchPath("/opt/a", false, &entry), 0);
    // The old text does not end with a line break, so one has to be added first, or the entry
    // would become part of the EDITOR line.
    EXPECT_EQ(test::ReadFile(file), "# mine\nEDITOR=vi\nPATH=\"${PATH}:/opt/a\"\n");
}

TEST_F(SearchPathFileTest, AFileThatCannotBeWrittenStaysAsItWas) {
    // environment.d is a file: the directory cannot be made.
    std::filesystem::create_directories(dir.file("config"));
    test::WriteFile(dir.file("config/environment.d"), "not a directory");
    std::string entry;
    EXPECT_EQ(AddToSearchPath("/opt/a", false, &entry), ZEL_INST_ERR_PATH_WRITE);
    EXPECT_EQ(test::ReadFile(dir.file("config/environment.d")), "not a directory");
    std::filesystem::remove(dir.file("config/environment.d"));
    // The file is a directory: it cannot be read.
    std::filesystem::create_directories(file);
    // With a directory in the file's place the failure comes at reading, so the code differs from
    // the one above.
    EXPECT_EQ(AddToSearchPath("/opt/a", false, &entry), ZEL_INST_ERR_PATH_READ);
}

}  // namespace
}  // namespace zel::install
