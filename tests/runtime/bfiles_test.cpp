// Buffered files: the handle table, read-ahead and write-behind with one
// logical position, and what happens when the file underneath fails.

#include <zel/bfiles.h>
#include <zel/errors.h>
#include <zel/files.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/memfiles.h"
#include "runtime/file_schemes.h"
#include "runtime/memory_internal.h"
#include "support/test_env.h"

namespace {

using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;

// Counts the entries of /proc/self/fd. The number includes "." and ".." and the descriptor that
// opendir itself holds, so only the comparison of two calls means something. It is 0 if the
// directory can't be opened.
int OpenDescriptors() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// The buffer size is one setting for the whole process, so it is put back to 4096 before and after
// each test. The handle table is shared as well: tests that expect handle 0 from their first open
// rely on earlier ones having closed all their files.
class BufferedFiles : public ::testing::Test {
protected:
    void SetUp() override { ZelBFileSize(4096); }
    void TearDown() override { ZelBFileSize(4096); }
    std::string File(const std::string &name) const { return dir.file(name); }
    TempDir dir;
};

TEST_F(BufferedFiles, HandlesAreTheLowestFreeSlots) {
    WriteFile(File("f"), "x");
    int32_t first = ZelBFileOpen(File("f").c_str(), 0, 0, nullptr, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ZelBFileClose(first), 0);
    EXPECT_EQ(ZelBFileOpen(File("f").c_str(), 0, 0, nullptr, 0), 0);  // the table went and came back
    // Slot 0 belongs to the file opened just above and left open, so the loop starts at 1 and the
    // zero already in the array is right.
    int32_t handles[5] = {0};
    for (int i = 1; i < 5; ++i) handles[i] = ZelBFileOpen(File("f").c_str(), 0, 0, nullptr, 0);
    EXPECT_EQ(handles[4], 4);  // the fifth grew the table
    // A gap is filled before the table goes on: with 0 to 4 in use and 2 closed, the next open
    // answers 2, not 5.
    EXPECT_EQ(ZelBFileClose(2), 0);
    EXPECT_EQ(ZelBFileOpen(File("f").c_str(), 0, 0, nullptr, 0), 2);
    for (int32_t handle = 0; handle < 5; ++handle) EXPECT_EQ(ZelBFileClose(handle), 0);
}

TEST_F(BufferedFiles, UnknownHandlesAndBadArgumentsAreRefused) {
    char byte;
    // No file is open yet, so even 0 is unknown. The others lie below the table and beyond it.
    for (int32_t bad : {-1, 0, 3, 1000}) {
        EXPECT_EQ(ZelBFileRead(bad, &byte, 1), ZERR_INVALID_HANDLE);
        EXPECT_EQ(ZelBFileWrite(bad, &byte, 1), ZERR_INVALID_HANDLE);
        EXPECT_EQ(ZelBFileSeek(bad, 0, 0), ZERR_INVALID_HANDLE);
        EXPECT_EQ(ZelBFileClose(bad), ZERR_INVALID_HANDLE);
    }
    EXPECT_EQ(ZelBFileOpen(File("missing").c_str(), 0, 0, nullptr, 0), ZERR_CANT_OPEN);
    EXPECT_EQ(ZelBFileSize(0), ZERR_BAD_PARAM);
    int32_t file = ZelBFileCreat(File("f").c_str(), 0, 0, 0, 0);
    ASSERT_EQ(file, 0);
    // An unknown origin is a bad parameter, while a known origin that leads before the start of
    // the file is a seek error.
    EXPECT_EQ(ZelBFileSeek(file, 0, 3), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelBFileSeek(file, -1, ZEL_SEEK_CUR), ZERR_SEEK);
    EXPECT_EQ(ZelBFileClose(file), 0);
    EXPECT_EQ(ZelBFileClose(file), ZERR_INVALID_HANDLE);
}

TEST_F(BufferedFiles, ReadsWhatIsThereAndThenNothing) {
    WriteFile(File("fifty"), std::string(50, 'r'));
    int32_t file = ZelBFileOpen(File("fifty").c_str(), 0, 0, nullptr, 0);
    char buffer[100];
    // Fewer bytes than asked for is no error: the count tells how many came, and 0 means the end.
    EXPECT_EQ(ZelBFileRead(file, buffer, 100), 50);
    EXPECT_EQ(ZelBFileRead(file, buffer, 100), 0);
    ZelBFileClose(file);
}

TEST_F(BufferedFiles, WritesWaitForTheNextFlushAndLandAtTheLogicalPosition) {
    int32_t file = ZelBFileCreat(File("w").c_str(), 0, 0, 0, 0);
    EXPECT_EQ(ZelBFileWrite(file, "0123456789", 10), 0);
    EXPECT_EQ(ReadFile(File("w")), "");  // still in the buffer
    EXPECT_EQ(ZelBFileClose(file), 0);
    EXPECT_EQ(ReadFile(File("w")), "0123456789");

    // Written, then read without a seek: the read goes on after them.
    WriteFile(File("rw"), "abcdefghijklmnopqrst");
    file = ZelBFileOpen(File("rw").c_str(), 0, 0, nullptr, ZEL_OPEN_READWRITE);
    EXPECT_EQ(ZelBFileWrite(file, "0123456789", 10), 0);
    char rest[32] = {};
    // 32 bytes are asked for and the 10 left in the file arrive. The array started as zeros, so
    // the text is terminated for the comparison below.
    EXPECT_EQ(ZelBFileRead(file, rest, sizeof rest), 10);
    EXPECT_STREQ(rest, "klmnopqrst");
    ZelBFileClose(file);
    EXPECT_EQ(ReadFile(File("rw")), "0123456789klmnopqrst");

    // Read 10 (the buffer read far ahead), then write 5: they land at 10-14.
    WriteFile(File("ahead"), std::string(8000, '.'));
    file = ZelBFileOpen(File("ahead").c_str(), 0, 0, nullptr, ZEL_OPEN_READWRITE);
    char ten[10];
    EXPECT_EQ(ZelBFileRead(file, ten, 10), 10);
    // The file underneath already stands past byte 10, so the write has to go back to the logical
    // position first.
    EXPECT_EQ(ZelBFileWrite(file, "WRITE", 5), 0);
    // 10 bytes read and 5 written make 15, wherever the file underneath stands.
    EXPECT_EQ(ZelBFileSeek(file, 0, ZEL_SEEK_CUR), 15);
    ZelBFileClose(file);
    std::string after = ReadFile(File("ahead"));
    EXPECT_EQ(after.size(), 8000u);
    // Bytes 8 to 16: two untouched dots on each side of the five written bytes. The unchanged size
    // above shows that they replaced bytes and were not inserted.
    EXPECT_EQ(after.substr(8, 9), "..WRITE..");
}

TEST_F(BufferedFiles, SeeksFromTheLogicalPosition) {
    WriteFile(File("s"), "0123456789");
    int32_t file = ZelBFileOpen(File("s").c_str(), 0, 0, nullptr, ZEL_OPEN_READWRITE);
    char two[2];
    ZelBFileRead(file, two, 2);
    EXPECT_EQ(ZelBFileSeek(file, 0, ZEL_SEEK_CUR), 2);  // although the file read ahead
    EXPECT_EQ(ZelBFileWrite(file, "ab", 2), 0);
    EXPECT_EQ(ZelBFileSeek(file, 0, ZEL_SEEK_CUR), 4);  // although the bytes wait
    // 4 plus 3 is 7. The two waiting bytes must not get lost on the way, which the full read at
    // the end checks.
    EXPECT_EQ(ZelBFileSeek(file, 3, ZEL_SEEK_CUR), 7);
    EXPECT_EQ(ZelBFileRead(file, two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "78");
    EXPECT_EQ(ZelBFileSeek(file, -1, ZEL_SEEK_END), 9);
    EXPECT_EQ(ZelBFileSeek(file, 0, ZEL_SEEK_SET), 0);
    char all[10];
    EXPECT_EQ(ZelBFileRead(file, all, 10), 10);
    // "ab" replaced bytes 2 and 3, the position after the first read of two.
    EXPECT_EQ(std::string(all, 10), "01ab456789");
    ZelBFileClose(file);
}

TEST_F(BufferedFiles, AFileKeepsTheBufferSizeItWasOpenedWith) {
    std::string original(5000, 'o');
    WriteFile(File("b"), original);
    int32_t large = ZelBFileOpen(File("b").c_str(), 0, 0, nullptr, 0);  // 4096
    ASSERT_EQ(ZelBFileSize(512), 0);
    int32_t small = ZelBFileOpen(File("b").c_str(), 0, 0, nullptr, 0);  // 512
    char byte;
    // Reading one byte fills the whole buffer: the large file now holds bytes 0 to 4095, the small
    // one 0 to 511.
    ZelBFileRead(large, &byte, 1);
    ZelBFileRead(small, &byte, 1);
    // Change the file behind both buffers: each sees the new bytes only
    // past what it read ahead.
    std::string changed(5000, 'n');
    // Opened through the unbuffered calls, so the change reaches the file without passing either
    // buffer.
    int32_t raw = ZelFileOpen(File("b").c_str(), 0, 0, nullptr, ZEL_OPEN_WRITE);
    ASSERT_EQ(ZelFileWrite(raw, changed.data(), 5000), 0);
    ZelFileClose(raw);
    std::string seenLarge(4999, '\0'), seenSmall(4999, '\0');
    ASSERT_EQ(ZelBFileRead(large, seenLarge.data(), 4999), 4999);
    ASSERT_EQ(ZelBFileRead(small, seenSmall.data(), 4999), 4999);
    // One byte was read before, so index i in these strings is byte i + 1 of the file. The first
    // new byte is 512 for the small buffer and 4096 for the large one, found at 511 and 4095.
    EXPECT_EQ(seenSmall.find('n'), 511u);
    EXPECT_EQ(seenLarge.find('n'), 4095u);
    ZelBFileClose(large);
    ZelBFileClose(small);
}

TEST_F(BufferedFiles, WritesThatSpanManyBuffers) {
    ASSERT_EQ(ZelBFileSize(1), 0);  // the smallest buffer still moves every byte
    int32_t file = ZelBFileCreat(File("many").c_str(), 0, 0, 0, 0);
    std::string data;
    // The letters repeat every 23 bytes, which does not divide 1000, so a piece lost, doubled or
    // swapped at the border of the two writes changes the text.
    for (int i = 0; i < 3000; ++i) data += static_cast<char>('A' + i % 23);
    EXPECT_EQ(ZelBFileWrite(file, data.data(), 1000), 0);
    EXPECT_EQ(ZelBFileWrite(file, data.data() + 1000, 2000), 0);
    // Going back must flush what still waits, or the read below would miss the last bytes.
    EXPECT_EQ(ZelBFileSeek(file, 0, ZEL_SEEK_SET), 0);
    std::string back(3000, '\0');
    EXPECT_EQ(ZelBFileRead(file, back.data(), 3000), 3000);
    EXPECT_EQ(back, data);
    ZelBFileClose(file);
    EXPECT_EQ(ReadFile(File("many")), data);
}

TEST_F(BufferedFiles, OutOfMemoryAtOpenClosesTheFileAndLeavesNoSlot) {
    WriteFile(File("f"), "x");
    // Taken before the failing opens: a descriptor left open by one of them would raise the count.
    int before = OpenDescriptors();
    for (long failing : {1L, 2L}) {  // the table, then the block
        zel::memory::FailAllocationNumber(failing);
        EXPECT_EQ(ZelBFileOpen(File("f").c_str(), 0, 0, nullptr, 0), ZERR_NO_MEMORY) << failing;
        // Switched off at once, so that the failure can't hit an allocation made later.
        zel::memory::FailAllocationNumber(0);
        EXPECT_EQ(OpenDescriptors(), before);
    }
    int32_t file = ZelBFileOpen(File("f").c_str(), 0, 0, nullptr, 0);
    // Handle 0 shows that neither failed open kept a slot.
    EXPECT_EQ(file, 0);
    ZelBFileClose(file);
}

// A "mem://" module whose reads and writes fail when told to: what the
// layer does when the file underneath fails.
struct Script {
    // Counts down with each read that succeeds. At 0 every read fails until a test sets it anew.
    int readsBeforeFailure = -1;  // -1: never fail
    int writesBeforeFailure = -1;
    // Collects the bytes in the order they arrive, whatever position they were meant for.
    std::string written;
    size_t readAt = 0;
    std::string contents;
} script;

// Every open answers the same handle, as all the functions here share the one script.
int32_t ZEL_CALL ScriptOpen(const char *, uintptr_t, uintptr_t, const char *, uint32_t) { return 1; }
int32_t ZEL_CALL ScriptClose(int32_t) { return 0; }
int32_t ZEL_CALL ScriptRead(int32_t, void *buffer, uint32_t count) {
    if (script.readsBeforeFailure == 0) return ZERR_READ_WRITE;
    if (script.readsBeforeFailure > 0) --script.readsBeforeFailure;
    // Cut to what is left, so at the end of the contents n is 0, which reads as the end of the
    // file. readAt advances by no more than that, which keeps the subtraction from wrapping.
    size_t n = std::min<size_t>(count, script.contents.size() - script.readAt);
    std::memcpy(buffer, script.contents.data() + script.readAt, n);
    script.readAt += n;
    return static_cast<int32_t>(n);
}
// All or nothing: a failing write takes no bytes, so written holds just what was accepted.
int32_t ZEL_CALL ScriptWrite(int32_t, const void *buffer, uint32_t count) {
    if (script.writesBeforeFailure == 0) return ZERR_DISK_FULL;
    if (script.writesBeforeFailure > 0) --script.writesBeforeFailure;
    script.written.append(static_cast<const char *>(buffer), count);
    return 0;
}
// Answers the offset for any origin and leaves readAt alone, so a seek does not change which bytes
// ScriptRead delivers next.
int32_t ZEL_CALL ScriptSeek(int32_t, int32_t offset, int32_t) { return offset; }
const zel::platform::ZelIOFuncs *ZEL_CALL ScriptTable() {
    // Static, because the caller gets a pointer to the table that must stay valid after the
    // return.
    static const zel::platform::ZelIOFuncs table = {3,       {},         {}, ScriptOpen, ScriptClose, ScriptWrite, ScriptRead,
                                                    ScriptSeek, nullptr, {}, {},         {},          {}};
    return &table;
}

// The script is a global, so each test starts with a fresh one that never fails and has no
// contents. The module is exchanged after the base has set up and put back before the base tears
// down.
class FailingFile : public BufferedFiles {
protected:
    void SetUp() override {
        BufferedFiles::SetUp();
        script = Script();
        zel::files::ReplaceMemoryModuleForTesting(&ScriptTable);
    }
    void TearDown() override {
        zel::files::ReplaceMemoryModuleForTesting(nullptr);
        BufferedFiles::TearDown();
    }
};

TEST_F(FailingFile, BytesDeliveredBeforeAFailedRefillAreNotLost) {
    ASSERT_EQ(ZelBFileSize(8), 0);
    script.contents = "0123456789abcdef";
    // 16 bytes need two fills of the 8-byte buffer: the first works, the second fails.
    script.readsBeforeFailure = 1;
    int32_t file = ZelBFileOpen("mem://scripted", 0, 0, nullptr, 0);
    ASSERT_GE(file, 0);
    char buffer[16] = {};
    EXPECT_EQ(ZelBFileRead(file, buffer, 16), 8);
    EXPECT_EQ(std::string(buffer, 8), "01234567");
    // Nothing is left in the buffer now, so the error that the read before kept back for the 8
    // delivered bytes comes out here.
    EXPECT_EQ(ZelBFileRead(file, buffer, 16), ZERR_READ_WRITE);
    // The failed read has not moved the logical position.
    EXPECT_EQ(ZelBFileSeek(file, 0, ZEL_SEEK_CUR), 8);
    EXPECT_EQ(ZelBFileClose(file), 0);
}

TEST_F(FailingFile, AFailedFlushKeepsTheWaitingBytes) {
    script.writesBeforeFailure = 0;
    int32_t file = ZelBFileOpen("mem://scripted", 0, 0, nullptr, ZEL_OPEN_READWRITE);
    ASSERT_GE(file, 0);
    // Seven bytes fit into the buffer, so the write succeeds although the file underneath would
    // refuse them. The error appears at the first flush.
    EXPECT_EQ(ZelBFileWrite(file, "waiting", 7), 0);
    EXPECT_EQ(ZelBFileSeek(file, 0, ZEL_SEEK_SET), ZERR_DISK_FULL);
    // Merely asking for the position flushes too. That it fails again shows the bytes still wait
    // and were not dropped by the first failure.
    EXPECT_EQ(ZelBFileSeek(file, 0, ZEL_SEEK_CUR), ZERR_DISK_FULL);
    script.writesBeforeFailure = -1;
    // Now the flush goes through, and the position is 7, behind the written bytes. The text below
    // holds them once, not once for each attempt.
    EXPECT_EQ(ZelBFileSeek(file, 0, ZEL_SEEK_CUR), 7);
    EXPECT_EQ(script.written, "waiting");
    // A close whose flush fails answers the flush's error and still frees
    // the handle.
    EXPECT_EQ(ZelBFileWrite(file, "more", 4), 0);
    script.writesBeforeFailure = 0;
    EXPECT_EQ(ZelBFileClose(file), ZERR_DISK_FULL);
    EXPECT_EQ(ZelBFileClose(file), ZERR_INVALID_HANDLE);
}

}  // namespace
