// The bounded copies never write past the caller's size.

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/bounded_copy.h"

namespace {

TEST(BoundedCopy, CutsTerminatesAndCounts) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The size includes the terminator: 4 leaves room for "abc", and the answer counts those 3
    // characters.
    EXPECT_EQ(zel::CopyBounded(buffer, 4, "abcdef"), 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'x');
    EXPECT_EQ(zel::CopyBounded(buffer, sizeof buffer, "ab"), 2u);
    EXPECT_STREQ(buffer, "ab");
    // A size of 1 has room for the terminator alone.
    EXPECT_EQ(zel::CopyBounded(buffer, 1, "ab"), 0u);
    EXPECT_STREQ(buffer, "");
    std::memset(buffer, 'x', sizeof buffer);
    // With size 0 not even a terminator may be written, so the first byte stays.
    EXPECT_EQ(zel::CopyBounded(buffer, 0, "ab"), 0u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(zel::CopyBounded(nullptr, 10, "ab"), 0u);
}

TEST(BoundedCopy, FormatCountsWhatWasWrittenNotWhatWasWanted) {
    char buffer[6];
    std::memset(buffer, 'x', sizeof buffer);
    // The full text "abc-1234" has 8 characters. Size 5 keeps 4 of them, and 4 is the answer,
    // where snprintf would say 8.
    EXPECT_EQ(zel::FormatBounded(buffer, 5, "%s-%d", "abc", 1234), 4u);
    EXPECT_STREQ(buffer, "abc-");
    EXPECT_EQ(buffer[5], 'x');
    EXPECT_EQ(zel::FormatBounded(buffer, sizeof buffer, "%d", 7), 1u);
    EXPECT_STREQ(buffer, "7");
    EXPECT_EQ(zel::FormatBounded(buffer, 0, "%d", 7), 0u);
}

TEST(BoundedCopy, LengthStopsAtTheLimit) {
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    // No terminator lies within the array, so the limit alone ends the count.
    EXPECT_EQ(zel::BoundedLength(unterminated, 4), 4u);
    EXPECT_EQ(zel::BoundedLength("ab", 10), 2u);
    EXPECT_EQ(zel::BoundedLength(nullptr, 10), 0u);
}

}  // namespace
