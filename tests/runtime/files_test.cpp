// File services through the exports: plain files, deferred write access,
// error codes, searches, file times, "mem://" files, URLs and the scheme
// table.

#include <zel/errors.h>
#include <zel/files.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/memfiles.h"
#include "platform/url.h"
#include "runtime/file_schemes.h"
#include "support/loopback_http.h"
#include "support/test_env.h"

namespace {

using zel::test::ReadFile;
using zel::test::ScopedEnv;
using zel::test::TempDir;
using zel::test::WriteFile;

std::string ReadAll(int32_t handle) {
    std::string all;
    char piece[5];
    for (int32_t n; (n = ZelFileRead(handle, piece, sizeof piece)) > 0;) all.append(piece, static_cast<size_t>(n));
    return all;
}

class Files : public ::testing::Test {
protected:
    std::string File(const std::string &name) const { return dir.file(name); }
    TempDir dir;
};

TEST_F(Files, CreateWriteSeekAndReadBack) {
    int32_t file = ZelFileCreat(File("new.bin").c_str(), 0, 0, 0, 0);
    ASSERT_GT(file, 0);
    EXPECT_EQ(ZelFileWrite(file, "hello world", 11), 0);  // 0, not the count
    EXPECT_EQ(ZelFileSeek(file, 0, ZEL_SEEK_END), 11);
    EXPECT_EQ(ZelFileSeek(file, 6, ZEL_SEEK_SET), 6);
    // Reading starts at position 6, so the bytes "hello " are skipped. It also leaves the position
    // at 11, which the relative seeks below count from.
    EXPECT_EQ(ReadAll(file), "world");
    EXPECT_EQ(ZelFileRead(file, nullptr, 0), 0);
    // 11 - 5 = 6. The next seek would reach 6 - 7 = -1, before the start of the file, and is
    // refused.
    EXPECT_EQ(ZelFileSeek(file, -5, ZEL_SEEK_CUR), 6);
    EXPECT_EQ(ZelFileSeek(file, -7, ZEL_SEEK_CUR), ZERR_SEEK);
    EXPECT_EQ(ZelFileSeek(file, 0, 9), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelFileClose(file), 0);
    EXPECT_EQ(ReadFile(File("new.bin")), "hello world");
}

TEST_F(Files, CreatReplacesOrRefusesAnExistingFile) {
    WriteFile(File("old.txt"), "old contents");
    int32_t file = ZelFileCreat(File("old.txt").c_str(), 0, 0, 0, 0);
    ASSERT_GT(file, 0);
    ZelFileClose(file);
    // Nothing was written through the handle, so the empty file shows that creating alone discards
    // the old contents.
    EXPECT_EQ(ReadFile(File("old.txt")), "");
    WriteFile(File("old.txt"), "kept");
    // With ZEL_CREAT_NEW an existing file is a failure, and it must be detected before the file is
    // emptied: "kept" has to survive the call.
    EXPECT_EQ(ZelFileCreat(File("old.txt").c_str(), 0, 0, 0, ZEL_CREAT_NEW), ZERR_CANT_CREATE);
    EXPECT_EQ(ReadFile(File("old.txt")), "kept");
    // A missing parent directory has its own answer, different from the refusal above, and is not
    // created on the way.
    EXPECT_EQ(ZelFileCreat(File("no/such/dir.txt").c_str(), 0, 0, 0, 0), ZERR_FILE_NOT_FOUND);
}

TEST_F(Files, AReadOnlyCreatReadsOnly) {
    int32_t file = ZelFileCreat(File("ro.txt").c_str(), 0, 0, 0, ZEL_ATTR_READONLY);
    ASSERT_GT(file, 0);
    // The attribute binds the handle that created the file as well, so not even the first write
    // goes through. The empty read after it shows that the handle is still good for reading.
    EXPECT_EQ(ZelFileWrite(file, "x", 1), ZERR_ACCESS_RIGHTS);
    EXPECT_EQ(ZelFileRead(file, nullptr, 0), 0);
    ZelFileClose(file);
    struct stat info {};
    ASSERT_EQ(stat(File("ro.txt").c_str(), &info), 0);
    // 0222 covers the write bits of owner, group and others. A umask can clear such bits but never
    // set them, so the check asks for all three to be gone.
    EXPECT_EQ(info.st_mode & 0222, 0u);
    // An existing file that is replaced this way becomes read-only too.
    WriteFile(File("was-writable.txt"), "old");
    file = ZelFileCreat(File("was-writable.txt").c_str(), 0, 0, 0, ZEL_ATTR_READONLY);
    ASSERT_GT(file, 0);
    ZelFileClose(file);
    ASSERT_EQ(stat(File("was-writable.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    // The old three bytes are gone: the file is emptied although it ends up read-only.
    EXPECT_EQ(info.st_size, 0);
}

TEST_F(Files, OpeningForWritingTakesWriteAccessAtTheFirstWrite) {
    WriteFile(File("data.txt"), "0123456789");
    int32_t file = ZelFileOpen(File("data.txt").c_str(), 0, 0, nullptr, ZEL_OPEN_READWRITE);
    ASSERT_GT(file, 0);
    // Four zeroed bytes for a read of three, so that the last one ends the string for the
    // comparison.
    char head[4] = {};
    EXPECT_EQ(ZelFileRead(file, head, 3), 3);
    EXPECT_STREQ(head, "012");
    // The read left the position at 3, so "ab" overwrites "34" and the position moves to 5. What
    // follows from there is "56789".
    EXPECT_EQ(ZelFileWrite(file, "ab", 2), 0);  // at the position reached by reading
    EXPECT_EQ(ReadAll(file), "56789");
    ZelFileClose(file);
    EXPECT_EQ(ReadFile(File("data.txt")), "012ab56789");

    // A read-only file opens "for writing" and reads; writing is refused,
    // and stays refused.
    WriteFile(File("locked.txt"), "locked");
    chmod(File("locked.txt").c_str(), 0444);
    file = ZelFileOpen(File("locked.txt").c_str(), 0, 0, nullptr, ZEL_OPEN_READWRITE);
    ASSERT_GT(file, 0);
    EXPECT_EQ(ReadAll(file), "locked");
    EXPECT_EQ(ZelFileWrite(file, "x", 1), ZERR_ACCESS);
    EXPECT_EQ(ZelFileWrite(file, "x", 1), ZERR_ACCESS);
    // The refused writes must leave the handle usable: it still seeks to the start and reads the
    // whole file again.
    EXPECT_EQ(ZelFileSeek(file, 0, ZEL_SEEK_SET), 0);
    EXPECT_EQ(ReadAll(file), "locked");
    ZelFileClose(file);
    EXPECT_EQ(ReadFile(File("locked.txt")), "locked");

    // Write-only: reading is refused once write access was taken.
    file = ZelFileOpen(File("data.txt").c_str(), 0, 0, nullptr, ZEL_OPEN_WRITE);
    ASSERT_GT(file, 0);
    // The file still holds "012ab56789" from the first part. One byte written at position 0 gives
    // "W12ab56789", so opening for writing neither empties the file nor moves to its end.
    EXPECT_EQ(ZelFileWrite(file, "W", 1), 0);
    char byte;
    EXPECT_EQ(ZelFileRead(file, &byte, 1), ZERR_ACCESS_RIGHTS);
    ZelFileClose(file);
    EXPECT_EQ(ReadFile(File("data.txt")), "W12ab56789");
}

TEST_F(Files, AnswersTheCodesOfTheirFailures) {
    EXPECT_EQ(ZelFileOpen(File("missing").c_str(), 0, 0, nullptr, 0), ZERR_CANT_OPEN);  // not mapped
    EXPECT_EQ(ZelFileOpen(nullptr, 0, 0, nullptr, 0), ZERR_BAD_PARAM);
    // One character over the limit, the shortest name that must be refused for its length.
    std::string tooLong(ZEL_FILE_NAME_MAX + 1, 'a');
    EXPECT_EQ(ZelFileOpen(tooLong.c_str(), 0, 0, nullptr, 0), ZERR_BAD_PATH);
    EXPECT_EQ(ZelFileCreat(tooLong.c_str(), 0, 0, 0, 0), ZERR_BAD_PATH);
    EXPECT_EQ(ZelFileUnlink(File("missing").c_str(), 0), ZERR_FILE_NOT_FOUND);
    EXPECT_EQ(ZelFileMkdir(dir.str().c_str(), 0), ZERR_UNKNOWN);  // exists
    EXPECT_EQ(ZelFileRename(File("missing").c_str(), File("other").c_str()), ZERR_FILE_NOT_FOUND);

    // A negative number, a large arbitrary one and the largest int32_t: a handle lookup has to
    // reject each without reading outside its table.
    for (int32_t bad : {-1, 12345678, 0x7FFFFFFF}) {
        EXPECT_EQ(ZelFileRead(bad, nullptr, 0), ZERR_INVALID_HANDLE);
        EXPECT_EQ(ZelFileWrite(bad, "x", 1), ZERR_INVALID_HANDLE);
        EXPECT_EQ(ZelFileSeek(bad, 0, 0), ZERR_INVALID_HANDLE);
        EXPECT_EQ(ZelFileClose(bad), ZERR_INVALID_HANDLE);
    }
    // Handle 0 is the exception to the loop above: closing it succeeds, so a caller may close a
    // handle variable that is still 0.
    EXPECT_EQ(ZelFileClose(0), 0);

    // On Linux this device opens normally and fails writes with "no space left", which gives the
    // disk-full answer without filling a disk.
    int32_t full = ZelFileOpen("/dev/full", 0, 0, nullptr, ZEL_OPEN_WRITE);
    ASSERT_GT(full, 0);
    EXPECT_EQ(ZelFileWrite(full, "x", 1), ZERR_DISK_FULL);
    // The failed write does not carry over into the close, which still succeeds and frees the
    // handle.
    EXPECT_EQ(ZelFileClose(full), 0);
    EXPECT_EQ(ZelFileClose(full), ZERR_INVALID_HANDLE);  // the handle is gone after a close
}

TEST_F(Files, FindsNamesWithoutRegardToCaseAndEitherSeparator) {
    std::filesystem::create_directories(dir.path() / "Drivers");
    WriteFile(dir.path() / "Drivers" / "scanner.zln", "driver");
    // Directory, name and extension all differ in case from what is on disk, and the separators
    // are backslashes.
    EXPECT_EQ(ZelFileUnlink((dir.str() + "\\DRIVERS\\SCANNER.ZLN").c_str(), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Drivers" / "scanner.zln"));

    WriteFile(dir.path() / "Drivers" / "Model.Ini", "x");
    int32_t file = ZelFileOpen((dir.str() + "/drivers/MODEL.INI").c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(file, 0);
    EXPECT_EQ(ReadAll(file), "x");
    ZelFileClose(file);
    // A new file lands in the directory that exists, under the name given.
    file = ZelFileCreat((dir.str() + "/DRIVERS/New.Txt").c_str(), 0, 0, 0, 0);
    ASSERT_GT(file, 0);
    ZelFileClose(file);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Drivers" / "New.Txt"));
    // The source is found without regard to case, while the new name keeps the case given in the
    // call and lands in the existing "Drivers".
    EXPECT_EQ(ZelFileRename((dir.str() + "/drivers/new.txt").c_str(), (dir.str() + "/drivers/Moved.txt").c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Drivers" / "Moved.txt"));
    // "model.ini" matches the existing "Model.Ini", so the target counts as taken even though no
    // file has exactly that spelling.
    EXPECT_EQ(ZelFileRename((dir.str() + "/drivers/moved.txt").c_str(), (dir.str() + "/drivers/model.ini").c_str()),
              ZERR_UNKNOWN);  // never replaces an existing file
    EXPECT_EQ(ZelFileMkdir((dir.str() + "/drivers/Sub").c_str(), 0), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Drivers" / "Sub"));
}

TEST_F(Files, FileSchemeNamesArePlainFiles) {
    WriteFile(File("plain.txt"), "plain");
    int32_t file = ZelFileOpen(("FILE://" + File("plain.txt")).c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(file, 0);
    EXPECT_EQ(ReadAll(file), "plain");
    ZelFileClose(file);
    // A relative name against a local base is found in the base's directory.
    file = ZelFileOpen("plain.txt", 0, 0, (dir.str() + "/index.html").c_str(), 0);
    ASSERT_GT(file, 0);
    EXPECT_EQ(ReadAll(file), "plain");
    ZelFileClose(file);
}

TEST_F(Files, SearchesGiveFullNamesAttributesAndDosTimes) {
    std::string longName = "a driver with a long file name.zln";
    WriteFile(dir.path() / longName, "12345");
    WriteFile(dir.path() / "B.ZLN", "");
    WriteFile(dir.path() / "c.txt", "");
    std::filesystem::create_directory(dir.path() / "d.zln");
    // The first entry is the access time, left alone by UTIME_OMIT, and the second the
    // modification time, which the search reports.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    utimensat(AT_FDCWD, (dir.path() / longName).c_str(), times, 0);

    ZelFind find;
    // Filling the structure with a pattern exposes a field that the search leaves unset: scheme,
    // for one, has to be written as null.
    std::memset(&find, 0xAB, sizeof find);
    ASSERT_EQ(ZelFileFindFirst((dir.str() + "\\*.ZLN").c_str(), 0, &find), 0);
    EXPECT_EQ(find.scheme, nullptr);
    std::vector<std::string> names{find.name};
    // Names come in byte order, not alphabetical order: 'B' (0x42) sorts before 'a' (0x61), and
    // "d.zln" comes last. "c.txt" does not match the pattern.
    EXPECT_STREQ(find.name, "B.ZLN");
    EXPECT_EQ(find.attrib, ZEL_ATTR_ARCHIVE);
    ASSERT_EQ(ZelFileFindNext(&find), 0);
    EXPECT_EQ(std::string(find.name), longName);  // the whole name, not 12 characters of it
    EXPECT_EQ(find.size, 5u);
    struct tm local {};
    // This is 2023-11-14 22:13:20 in UTC. The expected words are computed from the local time, so
    // the test holds in whatever time zone it runs.
    time_t seconds = 1700000000;
    localtime_r(&seconds, &local);
    // A DOS date has the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1980
    // above them. tm_year counts from 1900, hence the 80, and tm_mon from 0, hence the added 1. In
    // UTC this is (43 << 9) | (11 << 5) | 14 = 22382.
    EXPECT_EQ(find.date, static_cast<uint32_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday));
    // Seconds are stored halved to fit five bits, so second 20 becomes 10.
    EXPECT_EQ(find.time, static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2)));
    ASSERT_EQ(ZelFileFindNext(&find), 0);
    EXPECT_STREQ(find.name, "d.zln");
    EXPECT_EQ(find.attrib, ZEL_ATTR_DIRECTORY);
    // Running out of names does not end the search: it stays open, and the close after it still
    // succeeds.
    EXPECT_EQ(ZelFileFindNext(&find), ZERR_FILE_NOT_FOUND);
    EXPECT_EQ(ZelFileFindClose(&find), 0);
    EXPECT_EQ(ZelFileFindClose(&find), ZERR_INVALID_HANDLE);  // closing twice is caught
    EXPECT_EQ(ZelFileFindNext(&find), ZERR_INVALID_HANDLE);

    EXPECT_EQ(ZelFileFindFirst((dir.str() + "/*.none").c_str(), 0, &find), ZERR_FILE_NOT_FOUND);
    // A directory that does not exist answers the same as one without a match, so callers cannot
    // tell the two apart by the code.
    EXPECT_EQ(ZelFileFindFirst((dir.str() + "/missing/*").c_str(), 0, &find), ZERR_FILE_NOT_FOUND);
    EXPECT_EQ(ZelFileFindFirst("*", 0, nullptr), ZERR_BAD_PARAM);
    ZelFind garbage;
    std::memset(&garbage, 0, sizeof garbage);
    // The search pointer is neither null nor the result of a search. It must be recognised as
    // unknown, since a check for null alone would follow it.
    garbage.search = &garbage;
    EXPECT_EQ(ZelFileFindNext(&garbage), ZERR_INVALID_HANDLE);
}

TEST_F(Files, KeepsAndSetsFileTimesAsDosWords) {
    WriteFile(File("timed.txt"), "x");
    int32_t file = ZelFileOpen(File("timed.txt").c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(file, 0);
    uint16_t date = (43 << 9) | (11 << 5) | 14;  // 2023-11-14
    uint16_t time = (22 << 11) | (13 << 5) | 10;  // 22:13:20
    // The time is in two-second units, so 22:13:20 is stored exactly and both words come back
    // unchanged.
    EXPECT_EQ(ZelFileSetFTime(file, date, time), 0);
    uint16_t gotDate = 0, gotTime = 0;
    EXPECT_EQ(ZelFileGetFTime(file, &gotDate, &gotTime), 0);
    EXPECT_EQ(gotDate, date);
    EXPECT_EQ(gotTime, time);
    EXPECT_EQ(ZelFileSetFTime(file, 0, 0), ZERR_BAD_PARAM);  // month 0 is no date
    EXPECT_EQ(ZelFileGetFTime(file, nullptr, &gotTime), ZERR_BAD_PARAM);
    ZelFileClose(file);
    EXPECT_EQ(ZelFileGetFTime(file, &gotDate, &gotTime), ZERR_INVALID_HANDLE);
}

// The memory files belong to the process and outlive a test. Resetting on both sides keeps names
// of earlier tests out of the searches here and leaves none behind.
class MemoryFiles : public ::testing::Test {
protected:
    void SetUp() override { zel::platform::memfiles::Reset(); }
    void TearDown() override { zel::platform::memfiles::Reset(); }
};

TEST_F(MemoryFiles, LiveInTheProcessUnderTheirPrefix) {
    int32_t file = ZelFileCreat("mem://pages/one.raw", 0, 0, 0, 0);
    ASSERT_GT(file, 0);
    EXPECT_EQ(ZelFileWrite(file, "page data", 9), 0);
    EXPECT_EQ(ZelFileSeek(file, 5, ZEL_SEEK_SET), 5);
    EXPECT_EQ(ReadAll(file), "data");
    EXPECT_EQ(ZelFileSeek(file, -1, ZEL_SEEK_SET), ZERR_SEEK);
    EXPECT_EQ(ZelFileClose(file), 0);
    // The name must not have been taken for a relative path, which would have needed a directory
    // "mem:" in the working directory.
    EXPECT_FALSE(std::filesystem::exists("mem:"));

    // Backslashes after the colon still make the prefix.
    file = ZelFileOpen("mem:\\\\pages\\one.raw", 0, 0, nullptr, 0);
    ASSERT_GT(file, 0);
    // The contents outlive the handle that wrote them, and a new handle starts at position 0.
    EXPECT_EQ(ReadAll(file), "page data");
    EXPECT_EQ(ZelFileWrite(file, "x", 1), ZERR_ACCESS_RIGHTS);  // opened for reading
    ZelFileClose(file);
    EXPECT_EQ(ZelFileOpen("mem://pages/none", 0, 0, nullptr, 0), ZERR_CANT_OPEN);
    EXPECT_EQ(ZelFileCreat("mem://pages/one.raw", 0, 0, 0, ZEL_CREAT_NEW), ZERR_CANT_CREATE);

    ASSERT_GT(file = ZelFileCreat("mem://pages/two.raw", 0, 0, 0, 0), 0);
    ZelFileClose(file);
    EXPECT_EQ(ZelFileMkdir("mem://pages/sub", 0), 0);
    ZelFind find{};
    // The pattern is matched without regard to case, although the prefix before it is not. The
    // directory "sub" does not match and is not listed.
    ASSERT_EQ(ZelFileFindFirst("mem://pages/*.RAW", 0, &find), 0);
    // A scheme's search sets this field, where a search of plain files leaves it null.
    EXPECT_NE(find.scheme, nullptr);
    EXPECT_STREQ(find.name, "one.raw");
    // Still nine bytes: the refused ZEL_CREAT_NEW above did not empty the file.
    EXPECT_EQ(find.size, 9u);
    EXPECT_EQ(find.attrib, ZEL_ATTR_ARCHIVE);
    ASSERT_EQ(ZelFileFindNext(&find), 0);
    EXPECT_STREQ(find.name, "two.raw");
    EXPECT_EQ(ZelFileFindNext(&find), ZERR_FILE_NOT_FOUND);
    EXPECT_EQ(ZelFileFindClose(&find), 0);

    EXPECT_EQ(ZelFileUnlink("mem://pages/one.raw", 0), 0);
    EXPECT_EQ(ZelFileUnlink("mem://pages/one.raw", 0), ZERR_FILE_NOT_FOUND);
}

TEST_F(MemoryFiles, ThePrefixIsComparedWithItsCase) {
    TempDir dir;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // "MEM://x" is a plain name: the directory "MEM:" and the file "x".
    std::filesystem::create_directory("MEM:");
    int32_t file = ZelFileCreat("MEM://x", 0, 0, 0, 0);
    ASSERT_GT(file, 0);
    ZelFileClose(file);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "MEM:" / "x"));
    // The file just made on disk must not be visible under the lower-case prefix, which leads to
    // the memory files.
    EXPECT_EQ(ZelFileOpen("mem://x", 0, 0, nullptr, 0), ZERR_CANT_OPEN);
    // The working directory is shared by the whole process, so later tests would otherwise run in
    // this one.
    std::filesystem::current_path(previous);
}

// ---- The scheme table --------------------------------------------------

int entryCalls = 0;

// A table of the given version without any function.
template <uint16_t Version>
const zel::platform::ZelIOFuncs *ZEL_CALL TableWithoutFunctions() {
    // Both versions of this template share the counter, so a test that reads it has to set it to 0
    // first.
    ++entryCalls;
    // Static, because the caller keeps using the table through the returned pointer after this
    // function has ended.
    static const zel::platform::ZelIOFuncs table = {Version, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    return &table;
}

// The replaced module is process-wide state. Passing null afterwards keeps a test's table from
// being used by the next test.
class SchemeTable : public ::testing::Test {
protected:
    void TearDown() override { zel::files::ReplaceMemoryModuleForTesting(nullptr); }
};

// Every operation on a name of a scheme whose module offers nothing
// answers that operation's failure.
void ExpectEveryNameOperationToFail() {
    // Opening and creating answer their own codes even when the cause is a missing function. The
    // other operations name that cause.
    EXPECT_EQ(ZelFileOpen("mem://x", 0, 0, nullptr, 0), ZERR_CANT_OPEN);
    EXPECT_EQ(ZelFileCreat("mem://x", 0, 0, 0, 0), ZERR_CANT_CREATE);
    EXPECT_EQ(ZelFileUnlink("mem://x", 0), ZERR_NO_FUNCTION);
    EXPECT_EQ(ZelFileMkdir("mem://x", 0), ZERR_NO_FUNCTION);
    ZelFind find{};
    EXPECT_EQ(ZelFileFindFirst("mem://*", 0, &find), ZERR_NO_FUNCTION);
}

TEST_F(SchemeTable, AModuleWithAnOldTableFailsOnceAndForAll) {
    entryCalls = 0;
    // Version 2 is refused as a whole, while version 3 is accepted, as SparseTable shows, whose
    // functions are called.
    zel::files::ReplaceMemoryModuleForTesting(&TableWithoutFunctions<2>);
    ExpectEveryNameOperationToFail();
    EXPECT_EQ(entryCalls, 1);  // asked once, never again
}

TEST_F(SchemeTable, MissingFunctionsAnswerTheirOperationsFailure) {
    // Here the table is accepted and its entries are null. The answers must be the same as for a
    // refused table, so callers see no difference.
    zel::files::ReplaceMemoryModuleForTesting(&TableWithoutFunctions<3>);
    ExpectEveryNameOperationToFail();
}

// A table that opens but has nothing else: every handle operation answers
// that the function is missing, and closing still frees the handle.
int32_t ZEL_CALL OpenOnly(const char *, uintptr_t, uintptr_t, const char *, uint32_t) { return 7; }
// Fills in nothing but the name and answers 0 for "found". The test reads the name back as
// find.name.
int32_t ZEL_CALL FindOnly(const char *, uintptr_t, ZelFind *find) {
    std::strcpy(find->data.name, "only");
    return 0;
}
const zel::platform::ZelIOFuncs *ZEL_CALL SparseTable() {
    // The entries are given by position: the version, then the functions in the order of the
    // structure's fields. If a field is added or moved there, OpenOnly and FindOnly must move here
    // as well.
    static const zel::platform::ZelIOFuncs table = {3, {}, {}, OpenOnly, {}, {}, {}, {}, {}, {}, FindOnly, {}, {}};
    return &table;
}

TEST_F(SchemeTable, NullEntriesAreNeverCalled) {
    zel::files::ReplaceMemoryModuleForTesting(&SparseTable);
    int32_t file = ZelFileOpen("mem://x", 0, 0, nullptr, 0);
    ASSERT_GT(file, 0);
    char byte;
    EXPECT_EQ(ZelFileRead(file, &byte, 1), ZERR_NO_FUNCTION);
    EXPECT_EQ(ZelFileWrite(file, "x", 1), ZERR_NO_FUNCTION);
    EXPECT_EQ(ZelFileSeek(file, 0, 0), ZERR_NO_FUNCTION);
    // The missing close function is reported, yet the handle is released all the same, as the
    // second close shows.
    EXPECT_EQ(ZelFileClose(file), ZERR_NO_FUNCTION);
    EXPECT_EQ(ZelFileClose(file), ZERR_INVALID_HANDLE);
    ZelFind find{};
    ASSERT_EQ(ZelFileFindFirst("mem://*", 0, &find), 0);
    EXPECT_STREQ(find.name, "only");
    EXPECT_EQ(ZelFileFindNext(&find), ZERR_NO_FUNCTION);
    EXPECT_EQ(ZelFileFindClose(&find), ZERR_NO_FUNCTION);
}

// ---- URLs ----------------------------------------------------------------

class UrlFiles : public ::testing::Test {
protected:
    TempDir cache;
    // Must stay below cache: members are initialised in the order of declaration, and this one
    // takes its value from the directory above.
    ScopedEnv env{"XDG_CACHE_HOME", cache.str()};
};

TEST_F(UrlFiles, OpensRelativeNamesAgainstABaseUrlAndReadsThroughTheCache) {
    zel::test::LoopbackHttpServer server;
    server.Serve("/drivers/readme.txt", "read me");
    int32_t file = ZelFileOpen("readme.txt", 0, 0, server.Url("/drivers/").c_str(), ZEL_OPEN_READ);
    ASSERT_GT(file, 0);
    EXPECT_EQ(ReadAll(file), "read me");
    // The length of "read me". Seeking back to 2 then skips "re" and leaves "ad me".
    EXPECT_EQ(ZelFileSeek(file, 0, ZEL_SEEK_END), 7);
    EXPECT_EQ(ZelFileSeek(file, 2, ZEL_SEEK_SET), 2);
    EXPECT_EQ(ReadAll(file), "ad me");
    // A position past the seven bytes is refused here, while the FTP file further down stops at
    // its end instead.
    EXPECT_EQ(ZelFileSeek(file, 50, ZEL_SEEK_SET), -1);
    EXPECT_EQ(ZelFileWrite(file, "x", 1), ZERR_ACCESS_RIGHTS);
    // The handle is rejected before the pointers are looked at: a plain file with a null date
    // pointer answers ZERR_BAD_PARAM.
    EXPECT_EQ(ZelFileGetFTime(file, nullptr, nullptr), ZERR_INVALID_HANDLE);
    EXPECT_EQ(ZelFileClose(file), 0);

    // With the server gone, the second open can succeed only from the copy that the first one left
    // in the cache.
    server.Stop();
    file = ZelFileOpen(server.Url("/drivers/readme.txt").c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(file, 0);
    EXPECT_EQ(ReadAll(file), "read me");
    ZelFileClose(file);
}

TEST_F(UrlFiles, AUrlThatCannotBeReadIsNeverALocalFile) {
    TempDir work;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    // "http://127.0.0.1:1/x" is also a relative path: directories "http:"
    // and "127.0.0.1:1", file "x".
    std::filesystem::create_directories("http:/127.0.0.1:1");
    WriteFile("http:/127.0.0.1:1/x", "local file");
    // Neither the address nor the fresh cache directory can supply the contents, so the local file
    // of the same spelling is the one thing that could make this open succeed wrongly.
    EXPECT_EQ(ZelFileOpen("http://127.0.0.1:1/x", 0, 0, nullptr, 0), ZERR_CANT_OPEN);
    std::filesystem::current_path(previous);
}

TEST_F(UrlFiles, FtpFilesSeekByReadingAgain) {
    std::string data(20000, '\0');
    // Letters repeat every 26 bytes, so a piece read from a slightly wrong offset differs from the
    // expected one.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    std::string address = "ftp://127.0.0.1:1/scan.raw";
    // The contents are put straight into the cache, so the test needs no FTP server.
    ASSERT_TRUE(zel::platform::url::StoreInCache(address, data));
    int32_t file = ZelFileOpen(address.c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(file, 0);
    char piece[100];
    ASSERT_EQ(ZelFileRead(file, piece, 100), 100);
    EXPECT_EQ(ZelFileSeek(file, 10, ZEL_SEEK_SET), 10);  // backwards: opened again, 10 bytes read
    ASSERT_EQ(ZelFileRead(file, piece, 10), 10);
    EXPECT_EQ(std::string(piece, 10), data.substr(10, 10));
    EXPECT_EQ(ZelFileSeek(file, 0, ZEL_SEEK_CUR), 20);
    // 20 + 15000 = 15020, a move forwards. The next one goes back by 20, and the third counts from
    // the end: 20000 - 100 = 19900.
    EXPECT_EQ(ZelFileSeek(file, 15000, ZEL_SEEK_CUR), 15020);
    EXPECT_EQ(ZelFileSeek(file, -20, ZEL_SEEK_CUR), 15000);
    EXPECT_EQ(ZelFileSeek(file, -100, ZEL_SEEK_END), 19900);  // learns the length
    ASSERT_EQ(ZelFileRead(file, piece, 100), 100);
    EXPECT_EQ(std::string(piece, 100), data.substr(19900));
    EXPECT_EQ(ZelFileSeek(file, 5, ZEL_SEEK_END), 20000);  // past the end: stops at it
    // Counts that would go before the start are refused, not read.
    EXPECT_EQ(ZelFileSeek(file, -30000, ZEL_SEEK_END), ZERR_SEEK);
    EXPECT_EQ(ZelFileSeek(file, -1, ZEL_SEEK_SET), ZERR_SEEK);
    EXPECT_EQ(ZelFileSeek(file, -1, ZEL_SEEK_CUR), 19999);
    // One byte too far: 19999 - 20000 = -1.
    EXPECT_EQ(ZelFileSeek(file, -20000, ZEL_SEEK_CUR), ZERR_SEEK);
    EXPECT_EQ(ZelFileClose(file), 0);
}

}  // namespace
