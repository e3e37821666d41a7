// Files too large to read whole: the plain read stops at its limit, and the
// INI engine neither reads nor overwrites a profile file beyond its own
// (a device that never ends among them).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/filesystem.h"
#include "platform/ini.h"
#include "support/test_env.h"

namespace zel::platform {
namespace {

using fs::FileError;
using zel::test::TempDir;
using zel::test::WriteFile;

constexpr size_t kLargestIniFile = 16 << 20;

// A file of size bytes that starts with a real section: sparse, so that a
// large one costs nothing to make.
std::string ProfileOfSize(const TempDir &dir, off_t size) {
    const std::string path = dir.file("big.ini");
    WriteFile(path, "[Scanner]\nDriver=TESTSCAN\n");
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
}

TEST(ReadWholeFile, StopsAtItsLimit) {
    TempDir dir;
    const std::string path = dir.file("f");
    WriteFile(path, std::string(1000, 'a'));
    std::string contents;
    EXPECT_EQ(fs::ReadWholeFile(path, &contents, 1000), FileError::None);
    EXPECT_EQ(contents.size(), 1000u);
    EXPECT_EQ(fs::ReadWholeFile(path, &contents, 999), FileError::TooLarge);
    EXPECT_TRUE(contents.empty());
    EXPECT_EQ(fs::ReadWholeFile(path, &contents), FileError::None);
    EXPECT_EQ(contents.size(), 1000u);
    // A device that never ends ends the read at the limit.
    if (std::filesystem::exists("/dev/zero")) {
        EXPECT_EQ(fs::ReadWholeFile("/dev/zero", &contents, 1 << 20), FileError::TooLarge);
        EXPECT_TRUE(contents.empty());
    }
}

TEST(IniLimit, AFileLargerThanAnyProfileIsNeitherReadNorOverwritten) {
    TempDir dir;
    struct Case {
        off_t size;
        bool read;
    } cases[] = {{static_cast<off_t>(kLargestIniFile), true}, {static_cast<off_t>(kLargestIniFile) + 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = ProfileOfSize(dir, c.size);
        const std::string mark = c.read ? "TESTSCAN" : "";
        EXPECT_EQ(ini::Value(path, "Scanner", "Driver").value_or(""), mark);
        std::shared_ptr<const ini::Document> snapshot = ini::Snapshot(path);
        EXPECT_EQ(snapshot != nullptr, c.read);
        if (!c.read) {
            // A write would replace what it could not read: refused, the
            // file stays as it was.
            EXPECT_FALSE(ini::Write(path, "Scanner", "Model", "Test Feeder"));
            struct stat info {};
            ASSERT_EQ(stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_size, c.size);
        }
    }
    if (std::filesystem::exists("/dev/zero")) {
        EXPECT_EQ(ini::Value("/dev/zero", "Scanner", "Driver"), std::nullopt);
        EXPECT_EQ(ini::Snapshot("/dev/zero"), nullptr);
    }
}

}  // namespace
}  // namespace zel::platform
