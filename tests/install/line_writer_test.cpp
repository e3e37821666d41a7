// ADDINI's line writer: one line per section, kept keys, untouched bytes.

#include "install/line_writer.h"

#include <zel/install.h>

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace zel::install {
namespace {

std::string Crlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(InstallLineWriter, AddsTheLineOncePerSection) {
    struct Case {
        const char *name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"repeated key, before the next section",
         "[rename]\nNUL=C:\\A.DLL\nNUL=C:\\B.DLL\n[other]\nx=1\n",
         "[rename]\nNUL=C:\\A.DLL\nNUL=C:\\B.DLL\nNUL=D:\\OLD.DLL\n[other]\nx=1\n"},
        {"before the first empty line", "[rename]\nNUL=C:\\A.DLL\n\n; note\n",
         "[rename]\nNUL=C:\\A.DLL\nNUL=D:\\OLD.DLL\n\n; note\n"},
        {"before an indented line", "[rename]\n  indented\n", "[rename]\nNUL=D:\\OLD.DLL\n  indented\n"},
        {"no such section", "[other]\nx=1\n", "[other]\nx=1\n[rename]\nNUL=D:\\OLD.DLL\n"},
        {"empty text", "", "[rename]\nNUL=D:\\OLD.DLL\n"},
        // The last section runs to the end: its line goes at its end, not
        // under a second header that readers of the first would never see.
        {"section at the end", "[a]\n[Rename]\nNUL=C:\\A.DLL", "[a]\n[Rename]\nNUL=C:\\A.DLL\nNUL=D:\\OLD.DLL\n"},
        {"every section of the name", "[rename]\n\n[rename]\nx=y\n",
         "[rename]\nNUL=D:\\OLD.DLL\n\n[rename]\nx=y\nNUL=D:\\OLD.DLL\n"},
        {"a header that only begins like it", "[renamed]\nx=1\n", "[renamed]\nx=1\n[rename]\nNUL=D:\\OLD.DLL\n"},
    };
    for (const Case &c : cases) {
        std::optional<std::string> added = WithLineAdded(c.before, "rename", "NUL", "D:\\OLD.DLL");
        ASSERT_TRUE(added) << c.name;
        EXPECT_EQ(*added, c.after) << c.name;
        // Once there, it is not added again.
        EXPECT_FALSE(WithLineAdded(*added, "rename", "NUL", "D:\\OLD.DLL")) << c.name;
        // The same in a file of CR LF lines.
        std::optional<std::string> crlf = WithLineAdded(Crlf(c.before), "rename", "NUL", "D:\\OLD.DLL");
        if (!c.before.empty()) {
            ASSERT_TRUE(crlf) << c.name;
            EXPECT_EQ(*crlf, Crlf(c.after)) << c.name;
            EXPECT_FALSE(WithLineAdded(*crlf, "rename", "NUL", "D:\\OLD.DLL")) << c.name;
        }
    }
    // The line is found without regard to case, only whole.
    EXPECT_FALSE(WithLineAdded("[RENAME]\nnul=d:\\old.dll\n", "rename", "NUL", "D:\\OLD.DLL"));
    EXPECT_TRUE(WithLineAdded("[rename]\nNUL=D:\\OLD.DLLX\n", "rename", "NUL", "D:\\OLD.DLL"));
}

TEST(InstallLineWriter, LongLinesStayWhole) {
    // A line far longer than any piece a reader might take at once.
    const std::string longLine = "k=" + std::string(10000, 'v');
    const std::string text = "[s]\n" + longLine + "\n[t]\n";
    std::optional<std::string> added = WithLineAdded(text, "s", "a", "b");
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, "[s]\n" + longLine + "\na=b\n[t]\n");
}

TEST(InstallLineWriter, TheFileIsReplacedAndItsFormerStateKept) {
    test::TempDir dir;
    const std::string file = dir.file("WININIT.INI");
    ASSERT_EQ(AddIniLine(file, "rename", "NUL", "x"), 0);
    EXPECT_EQ(test::ReadFile(file), "[rename]\nNUL=x\n");
    // A new file has no former state.
    EXPECT_FALSE(std::filesystem::exists(SavedCopyName(file)));

    ASSERT_EQ(AddIniLine(file, "rename", "NUL", "y"), 0);
    EXPECT_EQ(test::ReadFile(file), "[rename]\nNUL=x\nNUL=y\n");
    EXPECT_EQ(test::ReadFile(SavedCopyName(file)), "[rename]\nNUL=x\n");
    // Each file has a saved copy of its own, however short its name.
    EXPECT_EQ(SavedCopyName(dir.file("A.INI")), dir.file("A.INI.PT"));
    EXPECT_NE(SavedCopyName(dir.file("A.INI")), SavedCopyName(dir.file("A.CFG")));
    EXPECT_EQ(SavedCopyName(dir.file("I")), dir.file("I.PT"));

    // A line there already writes nothing at all.
    const auto before = std::filesystem::last_write_time(file);
    ASSERT_EQ(AddIniLine(file, "RENAME", "nul", "Y"), 0);
    EXPECT_EQ(std::filesystem::last_write_time(file), before);

    // Line breaks would make lines of their own.
    EXPECT_EQ(AddIniLine(file, "rename", "NUL", "z\n[boot]\nshell=evil"), ZEL_INST_ERR_RECORD);
    EXPECT_EQ(AddIniLine(file, "re]name", "NUL", "z"), ZEL_INST_ERR_RECORD);
    // Keys that would make the line a header, a blank or an indented line,
    // which no reader finds as this entry again.
    for (const char *key : {"", "[boot]", " NUL"}) EXPECT_EQ(AddIniLine(file, "rename", key, "z"), ZEL_INST_ERR_RECORD) << key;
    EXPECT_EQ(test::ReadFile(file), "[rename]\nNUL=x\nNUL=y\n");
    // A file that is a directory cannot be read.
    std::filesystem::create_directory(dir.file("DIR.INI"));
    EXPECT_EQ(AddIniLine(dir.file("DIR.INI"), "s", "k", "v"), ZEL_INST_ERR_RECORD);
}

}  // namespace
}  // namespace zel::install
