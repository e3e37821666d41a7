// Installing a driver file: a copy that keeps the source's time stamp and
// never loses the file it replaces.

#include "install/copy_file.h"

#include <zel/zel.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/memory_internal.h"
#include "support/test_env.h"

namespace zel::install {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

std::pair<uint32_t, uint32_t> DosStamp(const std::string &path) {
    ZelFind find{};
    EXPECT_EQ(ZelFileFindFirst(path.c_str(), 0, &find), 0) << path;
    ZelFileFindClose(&find);
    return {find.date, find.time};
}

class CopyFile : public ::testing::Test {
protected:
    void TearDown() override { memory::FailAllocationNumber(0); }
    TempDir dir;
    std::string source = dir.file("source.zln");
    std::string target = dir.file("target.zln");
};

TEST_F(CopyFile, CopiesTheContentsAndTheTimeStamp) {
    // More than one piece of the copy, and not a multiple of it.
    std::string contents(20000, '\0');
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
    WriteFile(source, contents);
    fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(30));
    EXPECT_EQ(DrvCopyFile(target.c_str(), source.c_str()), 0);
    EXPECT_EQ(ReadFile(target), contents);
    EXPECT_EQ(DosStamp(target), DosStamp(source));

    // An existing file is replaced, and an empty source copies as empty.
    WriteFile(source, "");
    EXPECT_EQ(DrvCopyFile(target.c_str(), source.c_str()), 0);
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(CopyFile, AFailedCopyLeavesTheOldFile) {
    WriteFile(target, "installed driver");
    EXPECT_EQ(DrvCopyFile(target.c_str(), dir.file("missing.zln").c_str()), ZERR_CANT_OPEN);
    EXPECT_EQ(ReadFile(target), "installed driver");
    WriteFile(source, "new driver");
    EXPECT_NE(DrvCopyFile(dir.file("no/such/dir/x.zln").c_str(), source.c_str()), 0);
    memory::FailAllocationNumber(1);
    EXPECT_EQ(DrvCopyFile(target.c_str(), source.c_str()), ZERR_NO_MEMORY);
    memory::FailAllocationNumber(0);
    EXPECT_EQ(ReadFile(target), "installed driver");
    EXPECT_EQ(DrvCopyFile(nullptr, source.c_str()), ZERR_BAD_PARAM);
    EXPECT_EQ(DrvCopyFile(target.c_str(), nullptr), ZERR_BAD_PARAM);
}

TEST_F(CopyFile, AFileIsNotCopiedOntoItself) {
    WriteFile(source, "the only copy");
    EXPECT_EQ(DrvCopyFile(source.c_str(), source.c_str()), ZERR_FILE_EXISTS);
    // The same file under another spelling of its name.
    EXPECT_EQ(DrvCopyFile(dir.file("SOURCE.ZLN").c_str(), source.c_str()), ZERR_FILE_EXISTS);
    fs::create_hard_link(source, dir.file("link.zln"));
    EXPECT_EQ(DrvCopyFile(dir.file("link.zln").c_str(), source.c_str()), ZERR_FILE_EXISTS);
    EXPECT_EQ(ReadFile(source), "the only copy");
}

}  // namespace
}  // namespace zel::install
