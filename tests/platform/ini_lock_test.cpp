// Concurrent writers of one INI file: processes and threads that write
// different keys lose none of them, and a write edits the file as it is,
// never a parsed copy that the file has since left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini.h"
#include "support/test_env.h"

namespace zel::platform::ini {
namespace {

using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;

// Appended piece by piece: GCC 12 at -O3 with ASan misreads a chain of
// concatenations as an overlapping copy (-Wrestrict).
std::string KeyOf(int writer, int index) {
    std::string key = "W";
    key.append(std::to_string(writer)).append("_").append(std::to_string(index));
    return key;
}

// The keys of writer 0..writers-1 that the file lacks or holds wrong.
std::vector<std::string> Missing(const std::string &path, int writers, int writes) {
    Document document{ReadFile(path)};
    std::vector<std::string> missing;
    for (int writer = 0; writer < writers; ++writer)
        for (int i = 0; i < writes; ++i)
            if (document.Find("Keys", KeyOf(writer, i)) != std::to_string(i)) missing.push_back(KeyOf(writer, i));
    return missing;
}

bool WriteAll(const std::string &path, int writer, int writes) {
    bool ok = true;
    for (int i = 0; i < writes; ++i)
        ok = Write(path, "Keys", KeyOf(writer, i).c_str(), std::to_string(i).c_str()) && ok;
    return ok;
}

// In memory where there is a file system for that: every write syncs its
// file, and two thousand syncs on a busy disk take long. Elsewhere the
// temporary directory as it is.
std::optional<std::string> TemporaryDirectoryInMemory() {
    if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char *current = std::getenv("TMPDIR");
    return current ? std::optional<std::string>(current) : std::nullopt;
}

class IniLock : public ::testing::Test {
protected:
    void SetUp() override { ClearCache(); }
    zel::test::ScopedEnv temporary{"TMPDIR", TemporaryDirectoryInMemory()};
    TempDir dir;
    std::string path = dir.file("shared.ini");

    std::vector<std::string> Left() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// The two forms of the lock: the directory's flock, and the lock file
// beside the file that stands in where a directory cannot be locked.
class IniLockForms : public IniLock, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        IniLock::SetUp();
        SetDirectoryLockEnabled(GetParam());
    }
    void TearDown() override { SetDirectoryLockEnabled(true); }
};

INSTANTIATE_TEST_SUITE_P(Forms, IniLockForms, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "DirectoryLock" : "LockFile";
                         });

TEST_P(IniLockForms, TwoProcessesWritingDifferentKeysLoseNothing) {
    constexpr int kWrites = 1000;
    WriteFile(path, "; shared by two writers\n[Keys]\n");
    // Both start at once: each waits until the other is forked too.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(start[1]);
            char byte;
            (void)!read(start[0], &byte, 1);
            _exit(WriteAll(path, writer, kWrites) ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed in process " << child;
    }
    std::vector<std::string> missing = Missing(path, 2, kWrites);
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << 2 * kWrites << " writes lost, the first "
                                 << (missing.empty() ? "" : missing.front());
    EXPECT_EQ(Value(path, "Keys", "W1_999"), "999");
    // The lock leaves nothing behind.
    EXPECT_EQ(Left(), (std::vector<std::string>{"shared.ini"}));
}

TEST_F(IniLock, ThreadsWritingDifferentKeysLoseNothingAndReadersSeeWholeFiles) {
    constexpr int kThreads = 4, kWrites = 250;
    WriteFile(path, "[Fixed]\nSentinel=1\n[Keys]\n");
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // A reader takes no lock: every file it sees is one a writer renamed
    // into place whole.
    std::thread reader([&] {
        while (!done)
            if (Value(path, "Fixed", "Sentinel") != "1") ++torn;
    });
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int writer = 0; writer < kThreads; ++writer)
        writers.emplace_back([&, writer] {
            if (!WriteAll(path, writer, kWrites)) ++failed;
        });
    for (std::thread &writer : writers) writer.join();
    done = true;
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0);
    std::vector<std::string> missing = Missing(path, kThreads, kWrites);
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << kThreads * kWrites << " writes lost";
    EXPECT_EQ(Left(), (std::vector<std::string>{"shared.ini"}));
}

TEST_F(IniLock, AWriteEditsTheFileAsItIsNotTheParsedCopy) {
    WriteFile(path, "[A]\nx=1\n");
    ASSERT_EQ(Value(path, "A", "x"), "1");  // parsed and remembered
    // Another program rewrites the file in place with the same size and
    // modification time: the remembered copy still looks current.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    WriteFile(path, "[A]\nx=2\n");
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_TRUE(Write(path, "A", "y", "3"));
    EXPECT_EQ(ReadFile(path), "[A]\nx=2\ny=3\n");
    ASSERT_TRUE(WriteKeys(path, {{"A", {{"z", "4"}}}}));
    EXPECT_EQ(ReadFile(path), "[A]\nx=2\ny=3\nz=4\n");
}

TEST_F(IniLock, AWriterWaitsForTheOneHoldingTheLock) {
    WriteFile(path, "[A]\nx=1\n");
    // Another process's writer, as it holds the lock: an flock on the
    // directory of the file.
    int held = open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::atomic<bool> written{false};
    std::thread writer([&] { written = Write(path, "A", "y", "2"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\n");
    // The holder rewrites the file and lets go, as a writer does.
    WriteFile(path, "[A]\nx=9\n");
    close(held);
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadFile(path), "[A]\nx=9\ny=2\n");
}

}  // namespace
}  // namespace zel::platform::ini
