// Plain files: read-only files, no-replace renames, atomic replacement,
// searches.

#include "platform/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_env.h"

namespace zel::platform::fs {
namespace {

using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;

// Exercises the file layer on real files, mostly in a temporary directory that each test makes for
// itself. A test prepares its starting state with helpers and the standard library, runs the
// operations and compares the FileError they return, often reading the disk afterwards to see that
// a refusal changed nothing. One File variable is reused within a test, so order matters: a write
// or seek acts on the handle that the preceding successful Open stored.
TEST(FileSystem, AFileWithoutWritePermissionIsReadOnlyForEverybody) {
    TempDir dir;
    std::string path = dir.file("locked.txt");
    WriteFile(path, "data");
    chmod(path.c_str(), 0444);
    File file;
    // The kernel lets a privileged user write a 0444 file, so under such an account this result
    // has to come from the mode bits, not from the system's own refusal.
    EXPECT_EQ(Open(path, Access::ReadWrite, &file), FileError::AccessDenied);
    EXPECT_EQ(Open(path, Access::Read, &file), FileError::None);
    size_t written = 0;
    EXPECT_EQ(Write(file, "x", 1, &written), FileError::AccessDenied);
    EXPECT_EQ(Create(path, false, false, &file), FileError::AccessDenied);
    EXPECT_EQ(ReadFile(path), "data");
}

TEST(FileSystem, ReportsWhyAnOperationFailed) {
    TempDir dir;
    File file;
    EXPECT_EQ(Open(dir.file("none"), Access::Read, &file), FileError::NotFound);
    // POSIX lets a directory be opened for reading, so the refusal has to be made by Open itself.
    EXPECT_EQ(Open(dir.str(), Access::Read, &file), FileError::AccessDenied);
    WriteFile(dir.path() / "here", "");
    EXPECT_EQ(Create(dir.file("here"), false, true, &file), FileError::Exists);
    EXPECT_EQ(Open(std::string(5000, 'a'), Access::Read, &file), FileError::NameTooLong);
    // /dev/full opens normally and fails each write for lack of space, which tests DiskFull
    // without filling a disk.
    ASSERT_EQ(Open("/dev/full", Access::Write, &file), FileError::None);
    size_t written = 0;
    EXPECT_EQ(Write(file, "x", 1, &written), FileError::DiskFull);
    int64_t position = 0;
    ASSERT_EQ(Open(dir.file("here"), Access::Read, &file), FileError::None);
    // The file is empty, so one byte back is before its start; the next call fails on its origin,
    // 7, although its offset is valid.
    EXPECT_EQ(Seek(file, -1, 0, &position), FileError::NegativeSeek);
    EXPECT_EQ(Seek(file, 0, 7, &position), FileError::InvalidParameter);
    EXPECT_EQ(Close(file), FileError::None);
    EXPECT_EQ(Close(file), FileError::InvalidHandle);
}

TEST(FileSystem, RenameNeverReplacesAnExistingFile) {
    TempDir dir;
    WriteFile(dir.path() / "a", "A");
    WriteFile(dir.path() / "b", "B");
    EXPECT_EQ(Rename(dir.file("a"), dir.file("b")), FileError::Exists);
    EXPECT_EQ(ReadFile(dir.path() / "b"), "B");
    // This rename also shows that the refused one left its source in place.
    EXPECT_EQ(Rename(dir.file("a"), dir.file("c")), FileError::None);
    EXPECT_EQ(ReadFile(dir.path() / "c"), "A");
    EXPECT_EQ(Rename(dir.file("a"), dir.file("d")), FileError::NotFound);
}

TEST(FileSystem, SearchesListMatchesInNameOrderWithTheirAttributes) {
    TempDir dir;
    WriteFile(dir.path() / "b.ZLN", "12345");
    WriteFile(dir.path() / "a.zln", "1");
    WriteFile(dir.path() / ".hidden.zln", "");
    WriteFile(dir.path() / "c.txt", "");
    std::filesystem::create_directory(dir.path() / "d.zln");
    chmod((dir.path() / "a.zln").c_str(), 0444);
    std::unique_ptr<Search> search;
    DirectoryEntry entry;
    ASSERT_EQ(Search::Start(dir.file("*.zln"), &search, &entry), FileError::None);
    struct Found {
        std::string name;
        uint32_t attributes;
        uint64_t size;
        bool operator==(const Found &) const = default;
    };
    // Start already delivers the first match, so the list begins with it and Next supplies the
    // rest.
    std::vector<Found> found{{entry.name, entry.attributes, entry.size}};
    while (search->Next(&entry) == FileError::None) found.push_back({entry.name, entry.attributes, entry.size});
    // The pattern ignores case, so b.ZLN matches; the dot sorts before the letters, and a
    // directory reports size 0.
    EXPECT_EQ(found, (std::vector<Found>{{".hidden.zln", kAttributeArchive | kAttributeHidden, 0},
                                         {"a.zln", kAttributeArchive | kAttributeReadOnly, 1},
                                         {"b.ZLN", kAttributeArchive, 5},
                                         {"d.zln", kAttributeDirectory, 0}}));
    EXPECT_EQ(Search::Start(dir.file("*.none"), &search, &entry), FileError::NotFound);
    EXPECT_EQ(Search::Start(dir.file("missing/*"), &search, &entry), FileError::NotFound);
}

TEST(FileSystem, ReplaceFileWritesAllOrNothing) {
    TempDir dir;
    std::string path = dir.file("target");
    ASSERT_EQ(ReplaceFile(path, std::string(100000, 'x')), FileError::None);
    EXPECT_EQ(ReadFile(path).size(), 100000u);
    EXPECT_EQ(ReplaceFile(dir.file("missing/target"), "x"), FileError::NotFound);
    std::filesystem::create_directory(dir.path() / "dir");
    EXPECT_EQ(ReplaceFile(dir.file("dir"), "x"), FileError::AccessDenied);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "dir"));
}

}  // namespace
}  // namespace zel::platform::fs
