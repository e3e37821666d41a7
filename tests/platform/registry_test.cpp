// The file-backed registry: typed values, key names without regard to
// case, the two hives in their directories.

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ini.h"
#include "support/test_env.h"

namespace zel::platform::registry {
namespace {

using zel::test::ReadFile;
using zel::test::ScopedEnv;
using zel::test::TempDir;

// Each test gets its own pair of hive directories, user and machine, below one temporary
// directory, so keys set by one test are not found by the next. Members are destroyed in reverse
// order, so env goes before the directory its variables name.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("ZEL_WINDIR", dir.file("user"));
        env.set("ZEL_SHARED_WINDIR", dir.file("machine"));
        // The ini layer's cache outlives a fixture, so it is emptied once the variables name the
        // new directories.
        ini::ClearCache();
    }
    TempDir dir;
    ScopedEnv env;
};

TEST_F(Registry, KeepsEveryTypeOfValueExactly) {
    // Each value holds something a line of text could lose: a final backslash, line breaks,
    // trailing spaces, an empty entry inside a list, or a backslash followed by the digit 0, which
    // must not come back as a zero byte.
    const Value values[] = {
        Value::String("E:\\ZELHOME\\"),
        Value::String("two\r\nlines\tand \\ backslash  "),
        Value::String(""),
        Value::Number(0),
        Value::Number(0xDEADBEEF),
        Value::Binary({0x00, 0x7F, 0x80, 0xFF}),
        Value::Binary({}),
        Value::MultiString({"first", "", "third  ", "with\\0inside"}),
        Value::MultiString({}),
    };
    int n = 0;
    for (const Value &value : values) {
        std::string name = "value" + std::to_string(n++);
        SCOPED_TRACE(name + " " + Encode(value));
        ASSERT_TRUE(Set(Hive::CurrentUser, "Software\\Test", name, value));
        std::optional<Value> back = Query(Hive::CurrentUser, "Software\\Test", name);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, value);
    }
    // 26 is 0x1a, written in lower case and padded to eight digits.
    EXPECT_EQ(Encode(Value::Number(26)), "dword:0000001a");
}

TEST_F(Registry, FindsKeysAndValuesWithoutRegardToCaseOrSeparators) {
    ASSERT_TRUE(Set(Hive::LocalMachine, "SOFTWARE\\Zelcor Systems\\ZelTools Products", "Shared Directory",
                    Value::String("/srv/zel")));
    // Other letter case, forward slashes, a doubled separator and a trailing one must all lead to
    // the same key.
    auto found = Query(Hive::LocalMachine, "software/zelcor systems\\\\zeltools products\\", "SHARED DIRECTORY");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "/srv/zel");
    EXPECT_FALSE(Query(Hive::CurrentUser, "SOFTWARE\\Zelcor Systems\\ZelTools Products", "Shared Directory"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("machine/registry.ini")));
    // The failed query in the user hive must not leave a file behind either.
    EXPECT_FALSE(std::filesystem::exists(dir.file("user/registry.ini")));
}

TEST_F(Registry, DeletesValuesAndWholeKeys) {
    ASSERT_TRUE(Set(Hive::CurrentUser, "A", "v", Value::Number(1)));
    ASSERT_TRUE(Set(Hive::CurrentUser, "A\\B", "v", Value::Number(2)));
    ASSERT_TRUE(Set(Hive::CurrentUser, "A\\B\\C", "v", Value::Number(3)));
    ASSERT_TRUE(Set(Hive::CurrentUser, "A\\D", "v", Value::Number(4)));
    // "AB" begins with the letters of "A" but is no subkey of it. Deleting "A" must leave it,
    // which a bare prefix comparison would not.
    ASSERT_TRUE(Set(Hive::CurrentUser, "AB", "v", Value::Number(5)));
    // Only direct children are listed: C lies below A\B and does not appear.
    EXPECT_EQ(SubkeyNames(Hive::CurrentUser, "a"), (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(ValueNames(Hive::CurrentUser, "A\\B"), (std::vector<std::string>{"v"}));

    ASSERT_TRUE(DeleteKey(Hive::CurrentUser, "a\\b"));
    EXPECT_FALSE(Query(Hive::CurrentUser, "A\\B", "v"));
    EXPECT_FALSE(Query(Hive::CurrentUser, "A\\B\\C", "v"));
    EXPECT_TRUE(Query(Hive::CurrentUser, "A\\D", "v"));
    ASSERT_TRUE(DeleteValue(Hive::CurrentUser, "A", "V"));
    EXPECT_FALSE(Query(Hive::CurrentUser, "A", "v"));
    ASSERT_TRUE(DeleteKey(Hive::CurrentUser, "A"));
    EXPECT_EQ(SubkeyNames(Hive::CurrentUser, ""), (std::vector<std::string>{"AB"}));
    // Deleting a value that does not exist counts as success.
    EXPECT_TRUE(DeleteValue(Hive::CurrentUser, "Nowhere", "v"));
}

TEST_F(Registry, RefusesNamesItCannotStoreAndSkipsValuesItCannotRead) {
    // An equals sign or a line break in a name would be read back as the end of the name or of the
    // line.
    EXPECT_FALSE(Set(Hive::CurrentUser, "A", "x=y", Value::Number(1)));
    EXPECT_FALSE(Set(Hive::CurrentUser, "A", "line\nbreak", Value::Number(1)));
    EXPECT_FALSE(Set(Hive::CurrentUser, "", "v", Value::Number(1)));
    // Written through the ini layer, past the encoding that Set does, so the file holds text
    // without a readable type or number.
    ASSERT_TRUE(ini::Write(HiveFile(Hive::CurrentUser), "A", "bad", "dword:xyz"));
    ASSERT_TRUE(ini::Write(HiveFile(Hive::CurrentUser), "A", "untyped", "plain text"));
    EXPECT_FALSE(Query(Hive::CurrentUser, "A", "bad"));
    EXPECT_FALSE(Query(Hive::CurrentUser, "A", "untyped"));
    // Among these are an odd count of hex digits, an escape cut off at the end, an unknown escape,
    // and nine digits where a dword has room for eight.
    for (const char *text : {"hex:abc", "hex:zz", "sz:trailing\\", "sz:\\q", "multi_sz:a", "dword:123456789"})
        EXPECT_FALSE(Decode(text)) << text;
}

}  // namespace
}  // namespace zel::platform::registry
