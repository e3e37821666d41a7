// Memory families: zero-fill, resize semantics, failure as null with the
// old block intact, and each free accepting only its own family; and the
// tests' helper that fails each allocation in turn over this injection.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <zel/errors.h>
#include <zel/memory.h>

#include "runtime/memory_internal.h"
#include "support/allocation_failures.h"

namespace {

struct Family {
    const char *name;
    void *(ZEL_CALL *alloc)(uint32_t, uint32_t);
    void *(ZEL_CALL *realloc)(void *, uint32_t, uint32_t);
    int32_t(ZEL_CALL *free)(void *);
};

void PrintTo(const Family &family, std::ostream *out) { *out << family.name; }

class MemoryFamily : public ::testing::TestWithParam<Family> {
protected:
    void TearDown() override { zel::memory::FailAllocationNumber(0); }
};

bool AllBytes(const void *p, size_t from, size_t to, unsigned char value) {
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = from; i < to; ++i)
        if (b[i] != value) return false;
    return true;
}

TEST_P(MemoryFamily, ZeroFillAndGrowKeepsAndZeroes) {
    const Family &f = GetParam();
    auto *p = static_cast<unsigned char *>(f.alloc(100, ZEL_MEM_ZERO));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytes(p, 0, 100, 0));
    std::memset(p, 0x5A, 100);
    p = static_cast<unsigned char *>(f.realloc(p, 200, ZEL_MEM_ZERO));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytes(p, 0, 100, 0x5A));
    EXPECT_TRUE(AllBytes(p, 100, 200, 0)) << "exactly the added part is zeroed";
    EXPECT_EQ(zel::memory::BlockSize(p), 200u);
    // Shrink then grow again: the bytes beyond the shrunk size are new.
    p = static_cast<unsigned char *>(f.realloc(p, 10, 0));
    ASSERT_NE(p, nullptr);
    p = static_cast<unsigned char *>(f.realloc(p, 50, ZEL_MEM_ZERO));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytes(p, 0, 10, 0x5A));
    EXPECT_TRUE(AllBytes(p, 10, 50, 0));
    EXPECT_EQ(f.free(p), 0);
}

TEST_P(MemoryFamily, ResizeToZeroKeepsAValidBlock) {
    const Family &f = GetParam();
    void *p = f.alloc(16, 0);
    ASSERT_NE(p, nullptr);
    p = f.realloc(p, 0, 0);
    ASSERT_NE(p, nullptr) << "a resize to 0 bytes must not free the block";
    EXPECT_EQ(zel::memory::BlockSize(p), 0u);
    p = f.realloc(p, 8, ZEL_MEM_ZERO);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytes(p, 0, 8, 0));
    EXPECT_EQ(f.free(p), 0);
    // Zero-sized blocks are real blocks too.
    void *empty = f.alloc(0, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(f.free(empty), 0);
}

TEST_P(MemoryFamily, FailedResizeLeavesTheOldBlock) {
    const Family &f = GetParam();
    auto *p = static_cast<unsigned char *>(f.alloc(32, 0));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x33, 32);
    zel::memory::FailAllocationNumber(1);
    EXPECT_EQ(f.realloc(p, 64, ZEL_MEM_ZERO), nullptr);
    EXPECT_TRUE(AllBytes(p, 0, 32, 0x33));
    EXPECT_EQ(zel::memory::BlockSize(p), 32u);
    zel::memory::FailAllocationNumber(0);
    EXPECT_EQ(f.free(p), 0);
}

TEST_P(MemoryFamily, FailedAllocationIsNullAndNullFreesAreFine) {
    const Family &f = GetParam();
    zel::memory::FailAllocationNumber(2);
    void *first = f.alloc(8, 0);
    EXPECT_NE(first, nullptr);
    EXPECT_FALSE(zel::memory::FailedAllocationReached());
    EXPECT_EQ(f.alloc(8, 0), nullptr);
    EXPECT_TRUE(zel::memory::FailedAllocationReached());
    void *third = f.alloc(8, 0);
    EXPECT_NE(third, nullptr) << "only the chosen allocation fails";
    EXPECT_TRUE(zel::memory::FailedAllocationReached());
    EXPECT_EQ(f.free(nullptr), 0);
    f.free(first);
    f.free(third);
    // A resize of null is an allocation.
    void *fresh = f.realloc(nullptr, 12, ZEL_MEM_ZERO);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(AllBytes(fresh, 0, 12, 0));
    f.free(fresh);
}

INSTANTIATE_TEST_SUITE_P(
    Families, MemoryFamily,
    ::testing::Values(Family{"Pointer", ZelMemAllocPtr, ZelMemReallocPtr, ZelMemFreePtr},
                      Family{"Shareable", ZelMemAlloc, ZelMemRealloc, ZelMemFree},
                      Family{"ShareableReal", ZelMemAllocReal, ZelMemRealloc, ZelMemFreeReal}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Memory, RealNamesAreTheShareableFamily) {
    void *a = ZelMemAllocReal(4, 0);
    void *b = ZelMemAlloc(4, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ZelMemFree(a), 0);
    EXPECT_EQ(ZelMemFreeReal(b), 0);
}

TEST(Memory, AFreeOfTheOtherFamilyIsRefused) {
    // Were a pointer block released by the shareable free, the later free of
    // its own family would release it twice: ASan would catch that here.
    void *block = ZelMemAllocPtr(24, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ZelMemFree(block), 0);
    EXPECT_EQ(ZelMemRealloc(block, 48, 0), nullptr);
    EXPECT_EQ(ZelMemFreePtr(block), 0);
}

TEST(Memory, ParagraphBlocksAreNotAvailable) {
    EXPECT_EQ(ZelMemDosAlloc(64, ZEL_MEM_ZERO), 0u);
    EXPECT_EQ(ZelMemDosFree(0), 0);
}

// An operation that makes three blocks and keeps them only when it has all
// three: three runs fail, the fourth succeeds.
int32_t ThreeBlocks(int32_t failure, void **kept) {
    void *blocks[3] = {};
    for (void *&block : blocks) {
        block = ZelMemAllocPtr(8, 0);
        if (!block) {
            for (void *made : blocks) ZelMemFreePtr(made);
            return failure;
        }
    }
    for (int i = 0; i < 3; ++i) kept[i] = blocks[i];
    return 0;
}

TEST(FailEachAllocationInTurn, CountsTheRunsThatFailAndChecksEach) {
    void *kept[3] = {};
    int unchangedChecks = 0, succeeded = 0, before = 0, after = 0;
    long failed = zel::test::FailEachAllocationInTurn(
        [&] { return ThreeBlocks(ZERR_NO_MEMORY, kept); }, {ZERR_NO_MEMORY},
        [&] {
            ++unchangedChecks;
            EXPECT_EQ(kept[0], nullptr);
        },
        {.before = [&] { ++before; }, .succeeded = [&] { ++succeeded; }, .after = [&] { ++after; }});
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(unchangedChecks, 3);
    EXPECT_EQ(before, 4);
    EXPECT_EQ(after, 4);
    EXPECT_EQ(succeeded, 1);
    for (void *block : kept) EXPECT_EQ(ZelMemFreePtr(block), 0);
}

// The failures that operation reports, caught instead of failing the test.
template <typename Operation>
std::vector<std::string> FailuresOf(Operation operation) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        operation();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i) messages.push_back(results.GetTestPartResult(i).message());
    return messages;
}

// The helper fails the test that uses it when a failure answers another
// error (each such run), when the operation fails without its failing
// allocation, and when the operation never succeeds.
TEST(FailEachAllocationInTurn, ReportsWhatIsWrong) {
    using zel::test::FailEachAllocationInTurn;
    void *kept[3] = {};
    auto wrongError = FailuresOf([&] { FailEachAllocationInTurn([&] { return ThreeBlocks(ZERR_BAD_PARAM, kept); },
                                                                {ZERR_NO_MEMORY}, [] {}); });
    ASSERT_EQ(wrongError.size(), 3u);
    for (const std::string &message : wrongError)
        EXPECT_NE(message.find("not one of the allowed errors"), std::string::npos) << message;
    for (void *block : kept) EXPECT_EQ(ZelMemFreePtr(block), 0);

    auto otherCause = FailuresOf([] { FailEachAllocationInTurn([] { return ZERR_NO_MEMORY; }, {ZERR_NO_MEMORY}, [] {}); });
    ASSERT_EQ(otherCause.size(), 1u);
    EXPECT_NE(otherCause[0].find("before the allocation that was to fail"), std::string::npos) << otherCause[0];

    auto never = FailuresOf([&] {
        FailEachAllocationInTurn([&] { return ThreeBlocks(ZERR_NO_MEMORY, kept); }, {ZERR_NO_MEMORY}, [] {},
                                 {.limit = 2});
    });
    ASSERT_EQ(never.size(), 1u);
    EXPECT_NE(never[0].find("never succeeded in 2 runs"), std::string::npos) << never[0];
}

}  // namespace
