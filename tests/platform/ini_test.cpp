// The INI engine: reading, listing, editing in place, refusing what would
// not read back, atomic replacement and the parse cache.

#include "platform/ini.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "support/test_env.h"

namespace zel::platform::ini {
namespace {

using zel::test::ReadFile;
using zel::test::ScopedEnv;
using zel::test::TempDir;
using zel::test::WriteFile;

const char *const kSample =
    "; settings of the test scanner\r\n"
    "[Scanner]\r\n"
    "Driver = TESTSCAN.ZLN\r\n"
    "Directory=/opt/zel\r\n"
    "\r\n"
    "[Options]\r\n"
    "DebugLoads=1\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Empty=\r\n"
    "; a comment at the end\r\n"
    "\r\n"
    "[scanner]\r\n"
    "Driver=SECOND.ZLN\r\n";

TEST(IniDocument, FindsNamesWithoutRegardToCaseAndTrimsValues) {
    Document document{std::string(kSample)};
    struct Case {
        const char *section;
        const char *key;
        std::optional<std::string> value;
    } cases[] = {
        {"Scanner", "Driver", "TESTSCAN.ZLN"},
        {"SCANNER", "driver", "TESTSCAN.ZLN"},  // the first section of a name wins
        {" scanner ", " DIRECTORY ", "/opt/zel"},
        {"Options", "Quoted", "  padded  "},
        {"Options", "Single", "x"},
        {"Options", "Empty", ""},
        {"Options", "Missing", std::nullopt},
        {"Nowhere", "Driver", std::nullopt},
        {"Options", "; a comment at the end", std::nullopt},
    };
    for (const Case &c : cases) {
        std::optional<std::string_view> found = document.Find(c.section, c.key);
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        ASSERT_EQ(found.has_value(), c.value.has_value());
        if (found) {
            EXPECT_EQ(*found, *c.value);
        }
    }
}

TEST(IniDocument, ListsEachSectionAndKeyOnceInFileOrder) {
    Document document{std::string(kSample)};
    std::vector<std::string_view> sections = document.SectionNames();
    EXPECT_EQ(sections, (std::vector<std::string_view>{"Scanner", "Options"}));
    std::vector<std::string_view> keys = document.KeyNames("options");
    EXPECT_EQ(keys, (std::vector<std::string_view>{"DebugLoads", "Quoted", "Single", "Empty"}));
    EXPECT_TRUE(document.KeyNames("none").empty());
}

TEST(IniDocument, IgnoresLinesBeforeTheFirstSectionAndWithoutEquals) {
    Document document{std::string("\xEF\xBB\xBF" "orphan=1\n[A]\nnot a key\nk=v\n[B")};
    EXPECT_FALSE(document.Find("", "orphan"));
    EXPECT_EQ(document.KeyNames("A"), (std::vector<std::string_view>{"k"}));
    EXPECT_TRUE(document.HasSection("B"));  // a header without "]" still names its section
}

TEST(IniDocument, UpdatesInPlaceKeepingEveryOtherByte) {
    Document document{std::string(kSample)};
    std::optional<std::string> edited = document.Edited("SCANNER", "DRIVER", "OTHER.ZLN");
    ASSERT_TRUE(edited);
    std::string expected = kSample;
    expected.replace(expected.find("TESTSCAN.ZLN"), 12, "OTHER.ZLN");
    EXPECT_EQ(*edited, expected);
}

TEST(IniDocument, PutsNewKeysAfterTheLastLineOfTheirSection) {
    Document document{std::string("[A]\nx=1\n\n\n[B]\ny=2\n")};
    EXPECT_EQ(*document.Edited("a", "z", "3"), "[A]\nx=1\nz=3\n\n\n[B]\ny=2\n");
    EXPECT_EQ(*document.Edited("B", "z", "3"), "[A]\nx=1\n\n\n[B]\ny=2\nz=3\n");
    // A last line without its ending gets one first.
    EXPECT_EQ(*Document(std::string("[A]")).Edited("A", "k", "v"), "[A]\nk=v\n");
    // The file's own line ending is used for new lines.
    EXPECT_EQ(*Document(std::string("[A]\r\nx=1\r\n")).Edited("A", "k", "v"), "[A]\r\nx=1\r\nk=v\r\n");
}

TEST(IniDocument, EditsAgreeWithEveryReadingOfTheirLines) {
    // A value with blanks of its own replaces the blanks after "=": the
    // same edit twice gives the same file.
    Document spaced{std::string("[A]\nk = old\n")};
    std::string once = *spaced.Edited("A", "k", "  new");
    EXPECT_EQ(once, "[A]\nk =  new\n");
    EXPECT_EQ(*Document(once).Edited("A", "k", "  new"), once);
    // A CR that ends no line is white space: a new key after a last line
    // ending in one starts a line of its own.
    Document loneCr{std::string("[A]\nx=1\r")};
    std::string added = *loneCr.Edited("A", "k", "v");
    EXPECT_EQ(Document(added).Find("A", "k"), "v");
    EXPECT_EQ(Document(added).Find("A", "x"), "1");
    EXPECT_EQ(Document(std::string("[A\r]\nk=v\n")).Find("A", "k"), "v");
}

TEST(IniDocument, AppendsNewSectionsAtTheEnd) {
    EXPECT_EQ(*Document().Edited("New", "k", "v"), "[New]\nk=v\n");
    EXPECT_EQ(*Document(std::string("[A]\nx=1")).Edited("New", "k", "v"), "[A]\nx=1\n\n[New]\nk=v\n");
    EXPECT_EQ(*Document(std::string("[A]\nx=1\n\n")).Edited("New", "k", "v"), "[A]\nx=1\n\n[New]\nk=v\n");
}

TEST(IniDocument, DeletesKeysAndSections) {
    Document document{std::string("[A]\nx=1\n; keep\nX=2\ny=3\n[B]\nz=4\n[a]\nw=5\n")};
    // Every line of the key in the first section of that name goes.
    EXPECT_EQ(*document.Edited("A", "x", std::nullopt), "[A]\n; keep\ny=3\n[B]\nz=4\n[a]\nw=5\n");
    // Every section of that name goes, from its header to the next header.
    EXPECT_EQ(*document.Edited("a", std::nullopt, std::nullopt), "[B]\nz=4\n");
    // Deleting what is not there changes nothing.
    EXPECT_EQ(*document.Edited("A", "none", std::nullopt), document.text());
    EXPECT_EQ(*document.Edited("None", std::nullopt, std::nullopt), document.text());
}

TEST(IniDocument, RefusesWritesThatWouldNotReadBack) {
    Document document{std::string("[A]\nx=1\n")};
    struct Case {
        const char *section;
        const char *key;
        const char *value;
    } refused[] = {
        {"A", "x", "one\ntwo"},   {"A", "x", "one\rtwo"}, {"A\n", "x", "1"},
        {"A", "x\r", "1"},        {"A", "a=b", "1"},      {"A", "; note", "1"},
        {"A", "[Other]", "1"},    {"A]B", "x", "1"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        EXPECT_FALSE(document.Edited(c.section, std::string_view(c.key), std::string_view(c.value)));
    }
}

class IniFile : public ::testing::Test {
protected:
    void SetUp() override { ClearCache(); }
    TempDir dir;
    std::string path = dir.file("test.ini");
};

TEST_F(IniFile, ReadsBoundedAndCountsWhatItCopied) {
    WriteFile(path, "[S]\nkey=abcdef\n");
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Read(path, "S", "key", "", buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "abc");
    char wide[32];
    EXPECT_EQ(Read(path, "S", "missing", "fallback", wide, sizeof wide), 8u);
    EXPECT_STREQ(wide, "fallback");
    EXPECT_EQ(Read(path, "S", "missing", nullptr, wide, sizeof wide), 0u);
    EXPECT_STREQ(wide, "");
    EXPECT_EQ(Read(dir.file("absent.ini"), "S", "key", "d", wide, sizeof wide), 1u);
    EXPECT_EQ(Read(path, "S", "key", "", wide, 0), 0u);
}

TEST_F(IniFile, ListsInTheDoubleZeroFormAndCutsWhatDoesNotFit) {
    WriteFile(path, "[One]\na=1\nbb=2\n[Two]\n");
    char buffer[64];
    // The count covers the names and their zeros, not the final zero.
    size_t n = Read(path, nullptr, nullptr, nullptr, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n + 1), std::string("One\0Two\0\0", 9));
    n = Read(path, "one", nullptr, nullptr, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n + 1), std::string("a\0bb\0\0", 6));
    // Too small: cut, still double-zero terminated, answers size - 2.
    char small[5];
    EXPECT_EQ(Read(path, nullptr, nullptr, nullptr, small, sizeof small), 3u);
    EXPECT_EQ(std::string(small, 5), std::string("One\0\0", 5));
    char cut[7];
    EXPECT_EQ(Read(path, nullptr, nullptr, nullptr, cut, sizeof cut), 5u);
    EXPECT_EQ(std::string(cut, 7), std::string("One\0T\0\0", 7));
    // An empty list is two zeros.
    char empty[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Read(path, "Two", nullptr, nullptr, empty, sizeof empty), 0u);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(empty[1], '\0');
}

TEST_F(IniFile, WritesCreateTheFileAndReadBack) {
    ASSERT_TRUE(Write(path, "Scanner", "Driver", "TESTSCAN"));
    ASSERT_TRUE(Write(path, "Scanner", "Model", "Flatbed"));
    ASSERT_TRUE(Write(path, "scanner", "driver", "OTHER"));
    EXPECT_EQ(ReadFile(path), "[Scanner]\nDriver=OTHER\nModel=Flatbed\n");
    EXPECT_EQ(Value(path, "SCANNER", "MODEL"), "Flatbed");
    ASSERT_TRUE(Write(path, "Scanner", "Model", nullptr));
    ASSERT_TRUE(Write(path, "Other", "k", "v"));
    ASSERT_TRUE(Write(path, "Scanner", nullptr, nullptr));
    EXPECT_EQ(ReadFile(path), "[Other]\nk=v\n");
    EXPECT_EQ(SectionNames(path), (std::vector<std::string>{"Other"}));
    EXPECT_EQ(KeyNames(path, "other"), (std::vector<std::string>{"k"}));
}

TEST_F(IniFile, ARefusedWriteLeavesTheFileAsItWas) {
    WriteFile(path, "[A]\nx=1\n");
    EXPECT_FALSE(Write(path, "A", "x", "two\nlines"));
    EXPECT_FALSE(Write(path, nullptr, "x", "1"));
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\n");
    // A deletion in a file that does not exist creates nothing.
    EXPECT_TRUE(Write(dir.file("none.ini"), "A", nullptr, nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.ini")));
}

TEST_F(IniFile, ReplacesTheFileAtomicallyAndKeepsItsPermissionsAndLinks) {
    WriteFile(path, "[A]\nx=1\n");
    chmod(path.c_str(), 0640);
    struct stat before {};
    stat(path.c_str(), &before);
    ASSERT_TRUE(Write(path, "A", "x", "2"));
    struct stat after {};
    stat(path.c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file was renamed into place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // Nothing but the file is left in the directory.
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"test.ini"}));

    std::string link = dir.file("link.ini");
    std::filesystem::create_symlink(path, link);
    ASSERT_TRUE(Write(link, "A", "y", "3"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(path), "[A]\nx=2\ny=3\n");
}

TEST_F(IniFile, AFileThatCannotBeReplacedIsNotTouched) {
    std::filesystem::create_directory(path);  // a directory where the file should be
    EXPECT_FALSE(Write(path, "A", "x", "1"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_FALSE(Write(dir.file("missing/dir/test.ini"), "A", "x", "1"));
}

TEST_F(IniFile, TheCacheNoticesEveryChangeOfTheFile) {
    WriteFile(path, "[A]\nx=1\n");
    EXPECT_EQ(Value(path, "A", "x"), "1");
    // Same size, same modification time, but a new file: the cache must
    // not answer the old one.
    struct stat old {};
    stat(path.c_str(), &old);
    std::string replacement = dir.file("replacement");
    WriteFile(replacement, "[A]\nx=2\n");
    struct timespec times[2] = {old.st_atim, old.st_mtim};
    utimensat(AT_FDCWD, replacement.c_str(), times, 0);
    std::filesystem::rename(replacement, path);
    EXPECT_EQ(Value(path, "A", "x"), "2");
    // Rewritten in place, with a new size.
    WriteFile(path, "[A]\nx=three\n");
    EXPECT_EQ(Value(path, "A", "x"), "three");
    std::filesystem::remove(path);
    EXPECT_EQ(Value(path, "A", "x"), std::nullopt);
}

TEST_F(IniFile, BareNamesLiveInTheConfigurationDirectoryFoundWithoutRegardToCase) {
    std::string windows = dir.file("windir");
    ScopedEnv env("ZEL_WINDIR", windows);
    EXPECT_EQ(ProfilePath("SETSCAN.INI"), windows + "/SETSCAN.INI");
    ASSERT_TRUE(Write("SETSCAN.INI", "Scanner", "Driver", "X"));  // creates the directory
    EXPECT_EQ(ReadFile(windows + "/SETSCAN.INI"), "[Scanner]\nDriver=X\n");
    std::filesystem::rename(windows + "/SETSCAN.INI", windows + "/setscan.ini");
    EXPECT_EQ(Value("SETSCAN.INI", "scanner", "driver"), "X");
    ASSERT_TRUE(Write("SetScan.Ini", "Scanner", "Driver", "Y"));
    EXPECT_EQ(ReadFile(windows + "/setscan.ini"), "[Scanner]\nDriver=Y\n");
    EXPECT_FALSE(std::filesystem::exists(windows + "/SetScan.Ini"));
}

TEST_F(IniFile, ReadsTheSameWithTheCacheOff) {
    WriteFile(path, kSample);
    SetCacheEnabled(false);
    EXPECT_EQ(Value(path, "Options", "Quoted"), "  padded  ");
    ASSERT_TRUE(Write(path, "Options", "Quoted", "plain"));
    EXPECT_EQ(Value(path, "Options", "Quoted"), "plain");
    SetCacheEnabled(true);
    EXPECT_EQ(Value(path, "Options", "Quoted"), "plain");
}

}  // namespace
}  // namespace zel::platform::ini
