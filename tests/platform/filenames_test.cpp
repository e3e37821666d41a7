// File names: both separators, case-insensitive resolution and patterns.

#include "platform/filenames.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_env.h"

namespace zel::platform::names {
namespace {

using zel::test::TempDir;
using zel::test::WriteFile;

TEST(FileNames, ResolvesEachComponentToItsSingleMatch) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "Drivers" / "Sub");
    WriteFile(dir.path() / "Drivers" / "Sub" / "scanner.zln", "x");
    std::string base = dir.str();
    // Separators and case are corrected together, one component at a time.
    EXPECT_EQ(ResolveCase(base + "\\DRIVERS\\sub\\SCANNER.ZLN"), base + "/Drivers/Sub/scanner.zln");
    EXPECT_EQ(ResolveCase(base + "/Drivers/Sub/scanner.zln"), base + "/Drivers/Sub/scanner.zln");
    // A new file: its directory is resolved, its own name kept as written.
    EXPECT_EQ(ResolveCase(base + "/drivers/NEW.INI"), base + "/Drivers/NEW.INI");
    // Once a directory is not found, the rest has nothing to be matched against and stays as
    // written.
    EXPECT_EQ(ResolveCase(base + "/none/x/Y"), base + "/none/x/Y");
    EXPECT_EQ(ResolveCase(base + "/drivers/"), base + "/Drivers/");
}

TEST(FileNames, PrefersTheExactNameAndRefusesToGuessBetweenTwo) {
    TempDir dir;
    // The two names differ only in case, so this test needs a file system that tells them apart;
    // elsewhere the second write would replace the first file.
    WriteFile(dir.path() / "Setup.ini", "a");
    WriteFile(dir.path() / "SETUP.INI", "b");
    std::string base = dir.str();
    EXPECT_EQ(ResolveCase(base + "/SETUP.INI"), base + "/SETUP.INI");
    EXPECT_EQ(ResolveCase(base + "/Setup.ini"), base + "/Setup.ini");
    EXPECT_EQ(ResolveCase(base + "/setup.ini"), base + "/setup.ini");  // two matches: none chosen
}

TEST(FileNames, ResolvesRelativeNamesFromTheCurrentDirectory) {
    TempDir dir;
    WriteFile(dir.path() / "Local.Txt", "x");
    // The current directory is shared by the whole process and has to be put back. The checks in
    // between do not stop the test when they fail, so the last line is still reached.
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // A relative name stays relative, and a leading "./" is kept.
    EXPECT_EQ(ResolveCase("local.txt"), "Local.Txt");
    EXPECT_EQ(ResolveCase("./LOCAL.TXT"), "./Local.Txt");
    std::filesystem::current_path(previous);
}

TEST(FileNames, SplitsNamesAtEitherSeparator) {
    EXPECT_EQ(ToNative("C:\\dir\\file"), "C:/dir/file");
    // The split is at the last separator of either kind. That separator is dropped, and those
    // before it stay as they were.
    EXPECT_EQ(DirectoryPart("a\\b/c.txt"), "a\\b");
    EXPECT_EQ(LastComponent("a\\b/c.txt"), "c.txt");
    EXPECT_EQ(DirectoryPart("c.txt"), "");
    EXPECT_EQ(LastComponent("c.txt"), "c.txt");
    EXPECT_TRUE(EqualNoCase("SetScan.INI", "setscan.ini"));
    EXPECT_FALSE(EqualNoCase("setscan.ini", "setscan.in"));
}

TEST(FileNames, MatchesPatternsWithoutRegardToCase) {
    // "*.*" matches a name without a dot, as it does in DOS. A "?" stands for exactly one
    // character, so "scan?er" does not match "Scaner" and "?" does not match an empty name. A "*"
    // may match nothing at all.
    struct Case {
        const char *pattern;
        const char *name;
        bool matches;
    } cases[] = {
        {"*.zln", "SCANNER.ZLN", true}, {"*.zln", "scanner.zl5", false}, {"*.*", "README", true},
        {"*", "anything.at.all", true},  {"scan?er.*", "Scanner.dll", true}, {"scan?er.*", "Scaner.dll", false},
        {"a*b*c", "aXXbYYc", true},      {"a*b*c", "aXXbYY", false},         {"*a", "bbbbbbbbbbbbbbbbbbbb", false},
        {"exact", "EXACT", true},        {"", "", true},                     {"?", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchPattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
    EXPECT_TRUE(HasWildcards("a*"));
    EXPECT_FALSE(HasWildcards("abc"));
}

}  // namespace
TEST(DirectoryNames, ParentStepsCollapse) {
    // Each step removes the component before it: in "/a/b/c/../../d/" the first takes c and the
    // second b, which leaves "/a/d/". A step with nothing before it to remove is kept, as in
    // "/../b/".
    struct Case {
        const char *path;
        const char *collapsed;
    } cases[] = {
        {"E:\\WINDOWS\\SYSTEM32\\..\\ZELHOME\\", "E:/WINDOWS/ZELHOME/"},
        {"/a/b/c/../../d/", "/a/d/"},
        {"/a/../../b/", "/../b/"},
        {"a/b/..", "a/b/.."},  // no separator after the dots: not a step
        {"../x/", "../x/"},
        {"/", "/"},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(WithoutParentSteps(c.path), c.collapsed) << c.path;
}

// One definition of "the same directory", for every place that compares
// two directory names: the configuration's shared directory against the
// home directory, and the loader's choice among its directories.
TEST(DirectoryNames, TheSameDirectoryWhateverTheSpelling) {
    // Case, the kind of separator, trailing separators and parent steps make no difference. A ".."
    // at the very end counts as a step here, although WithoutParentSteps leaves it alone. Dropping
    // trailing separators must not turn "/" into the empty name, nor make "/a" equal to "a".
    struct Case {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"a/", "a", true},
        {"a//", "a", true},
        {"/x/drivers", "/x/drivers/", true},
        {"/X/Drivers", "/x/DRIVERS", true},
        {"C:\\zel\\home\\", "c:/ZEL/home", true},
        {"/w/System32/../ZELHOME/", "/w/ZELHOME/", true},
        {"/w/ZELHOME/sub/..", "/w/ZELHOME", true},
        {"/", "/", true},
        {"", "", true},
        {"a", "b", false},
        {"a/b", "a", false},
        {"/a", "a", false},
        {"/", "", false},
        {"../a", "a", false},
        {"a\xc3\x84", "a\xc3\xa4", false},  // only ASCII letters ignore case
    };
    for (const Case &c : cases) {
        // Checked in both orders, because the answer must not depend on which name comes first.
        EXPECT_EQ(SameDirectory(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(SameDirectory(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

}  // namespace zel::platform::names
