// Writing many keys at once: the text is the one that writing them one by
// one would leave, the file is replaced once, and a refused entry leaves
// the file as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ini.h"
#include "support/test_env.h"

namespace zel::platform::ini {
namespace {

// Checks that writing many INI keys in one call gives the text that single edits in the same order
// would give, and that one bad entry refuses the whole batch. The helper here builds the reference
// by parsing the text anew for each entry and feeding each result into the next edit. The tests
// first compare documents in memory, then go through WriteKeys to a file on disk.
std::string OneByOne(std::string text, const std::string &section, const std::vector<KeyValue> &entries) {
    for (const KeyValue &entry : entries) {
        auto edited = Document(text).Edited(section, entry.key, entry.value);
        EXPECT_TRUE(edited.has_value()) << entry.key;
        if (edited) text = *edited;
    }
    return text;
}

TEST(IniKeys, EditingManyKeysLeavesWhatEditingThemOneByOneLeaves) {
    // The documents vary what decides where a new key goes: a missing section, mixed line endings,
    // trailing blank lines, a repeated section, a last line without an ending and a byte order
    // mark.
    const std::vector<std::string> documents = {
        "",
        "[S]\n",
        "[S]\nA=1\nB=2\n",
        "; head\r\n[Other]\r\nA=x\r\n[s]\r\nb = old  \r\n\r\n; note\r\n\r\n[T]\r\nZ=9\r\n",
        "[S]\nA=1",
        "[S]\nA=1\r",
        "[S]\nA=1\r\r",
        "[S]\nA=\n[S]\nC=3\n",
        "[Before]\nQ=1\n\n\n[S]\n\n",
        "\xEF\xBB\xBF[S]\nA=1\n",
    };
    // Names differing only in case are one key and the last value wins: the fourth list turns
    // "[S]\nA=1\nB=2\n" into "[S]\nA=1\nB=y\nE=2\n".
    const std::vector<std::vector<KeyValue>> edits = {
        {},
        {{"A", "new"}},
        {{"C", "3"}, {"A", "a"}, {"D", ""}},
        {{"B", "x"}, {"b", "y"}, {"E", "1"}, {"e", "2"}},
        {{"A", " lead"}, {"New", "\tv"}, {"C", "z "}},
        {{"  Spaced  ", "v"}, {"A", "\"quoted\""}},
    };
    for (const std::string &document : documents) {
        for (const auto &entries : edits) {
            SCOPED_TRACE(document);
            // front() on an empty vector is undefined, so the empty list gets an empty trace.
            SCOPED_TRACE(entries.empty() ? std::string() : entries.front().key);
            auto many = Document(document).EditedKeys("S", entries);
            ASSERT_TRUE(many.has_value());
            const std::string single = OneByOne(document, "S", entries);
            if (document.empty() || document.back() != '\r') {
                EXPECT_EQ(*many, single);
                continue;
            }
            // A lone CR that ends the file is white space: whether it stays
            // depends on the order of the single edits, the values do not.
            Document a(*many), b(single);
            // Equal name lists come first, so looping over the keys of one document covers both.
            EXPECT_EQ(a.KeyNames("S"), b.KeyNames("S"));
            for (std::string_view key : b.KeyNames("S")) EXPECT_EQ(a.Find("S", key), b.Find("S", key));
        }
    }
}

TEST(IniKeys, AnEntryThatCannotBeWrittenRefusesTheWhole) {
    Document document("[S]\nA=1\n");
    EXPECT_FALSE(document.EditedKeys("S", {{"A", "2"}, {"B", "two\nlines"}}));
    // Written out, this would be "K=V=x", which reads back as key K with the value "V=x".
    EXPECT_FALSE(document.EditedKeys("S", {{"K=V", "x"}}));
    EXPECT_FALSE(document.EditedKeys("S", {{";comment", "x"}}));
    EXPECT_FALSE(document.EditedKeys("S]", {{"A", "x"}}));
    EXPECT_TRUE(Writable("S", "A", "x"));
    EXPECT_FALSE(Writable("S", "A", "x\ry"));
    EXPECT_FALSE(Writable("S", "[A", "x"));
    EXPECT_FALSE(Writable("S]", "A", "x"));
}

TEST(IniKeys, WriteKeysReplacesTheFileOnceWithEverySectionInTurn) {
    test::TempDir dir;
    const std::string file = dir.file("many.ini");
    test::WriteFile(file, "[S]\nA=1\n");
    // S comes twice: its second group still joins the existing section, so C=4 lands before the
    // blank line that precedes [Copy].
    ASSERT_TRUE(WriteKeys(file, {{"S", {{"A", "2"}, {"B", "3"}}}, {"Copy", {{"S", "1"}}}, {"S", {{"C", "4"}}}}));
    EXPECT_EQ(test::ReadFile(file), "[S]\nA=2\nB=3\nC=4\n\n[Copy]\nS=1\n");
    EXPECT_EQ(Value(file, "copy", "s"), "1") << "what was written is read back at once";

    // The entry for S is valid by itself; the line break in T's value must keep it from being
    // written too, so A stays 2.
    EXPECT_FALSE(WriteKeys(file, {{"S", {{"A", "9"}}}, {"T", {{"K", "a\nb"}}}}));
    EXPECT_EQ(test::ReadFile(file), "[S]\nA=2\nB=3\nC=4\n\n[Copy]\nS=1\n") << "refused: nothing written";
    EXPECT_FALSE(WriteKeys(dir.str(), {{"S", {{"A", "1"}}}})) << "a directory is no file to replace";
}

}  // namespace
}  // namespace zel::platform::ini
