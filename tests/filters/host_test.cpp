// The pull store of filter hosting on its own, and the reading of the form
// texts that filters give as their accepted input.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <numeric>
#include <string>
#include <vector>

#include "filters/host_store.h"

namespace zel::test {
namespace {

using host::Store;

std::vector<uint8_t> Counting(size_t n, size_t from = 0) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((from + i) * 7 + (from + i) / 251);
    return bytes;
}

// Writes of the driver's size, reads of the application's: everything
// comes out in order, whatever the two sizes.
TEST(HostStore, HandsOutEveryByteInOrderForAnyReadSize) {
    for (size_t read : {size_t{1}, size_t{4096}, size_t{16300}, size_t{16301}, size_t{65535}}) {
        SCOPED_TRACE(read);
        Store store;
        const std::vector<uint8_t> in = Counting(3 * Store::kBlockBytes + 1234);
        for (size_t at = 0; at < in.size(); at += 8192)
            ASSERT_TRUE(store.Write(in.data() + at, std::min<size_t>(8192, in.size() - at)));
        EXPECT_EQ(store.size(), in.size());
        std::vector<uint8_t> out, buffer(read);
        while (size_t got = store.Read(buffer.data(), read)) out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        EXPECT_EQ(out, in);
        EXPECT_EQ(store.size(), 0u);
    }
}

// Reading and writing in turn: the reader catches up with the writer in the
// block being written, and the writer goes on writing there. The store
// never holds more than the block being written and the one being read.
TEST(HostStore, AReaderThatCatchesUpLeavesTheWritersBlockInUse) {
    Store store;
    std::vector<uint8_t> expected, out, buffer(16301);
    size_t from = 0;
    for (int round = 0; round < 40; ++round) {
        const std::vector<uint8_t> piece = Counting(8192, from);
        from += piece.size();
        expected.insert(expected.end(), piece.begin(), piece.end());
        ASSERT_TRUE(store.Write(piece.data(), piece.size()));
        while (size_t got = store.Read(buffer.data(), round % 2 ? 16301 : 3000))
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(out, expected);
    EXPECT_LE(store.peakBytes(), 2 * Store::kBlockBytes);
    EXPECT_EQ(store.written(), expected.size());
}

TEST(HostStore, ANewStoreAndAnEmptyOneGiveNothing) {
    Store store;
    uint8_t byte = 0;
    EXPECT_EQ(store.Read(&byte, 1), 0u);
    ASSERT_TRUE(store.Write(&byte, 1));
    EXPECT_EQ(store.Read(&byte, 1), 1u);
    EXPECT_EQ(store.Read(&byte, 1), 0u);
}

struct FormCase {
    const char *text;
    int32_t answer;
    std::vector<int32_t> list;  // count, then the pairs
};

TEST(FilterForms, ATextIsReadWholeOrRefused) {
    const FormCase cases[] = {
        {"259=1 262=2 258=8 277=3 1688=any", 5, {5, 259, 1, 262, 2, 258, 8, 277, 3, 1688, ZEL_AUTOPIPE_ANY}},
        {"", 0, {0}},
        {"   ", 0, {0}},
        {"-999=4 262=-1", 2, {2, ZEL_AUTOPIPE_TAG_EXPANDED, 4, 262, -1}},
        {"259=1 262", ZERR_BAD_PARAM, {0}},
        {"70000=1", ZERR_BAD_PARAM, {0}},
        {"259=x", ZERR_BAD_PARAM, {0}},
        {"259=1=2", ZERR_BAD_PARAM, {0}},
        {"-5=1", ZERR_BAD_PARAM, {0}},
    };
    for (const FormCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int32_t> list(1 + 2 * 8, 12345);
        EXPECT_EQ(ZelFilterParseForm(c.text, list.data(), 8), c.answer);
        list.resize(c.list.size());
        EXPECT_EQ(list, c.list);
    }
}

// A form with more pairs than the list holds is refused, not cut: a cut
// form would let data through that the filter does not take.
TEST(FilterForms, MorePairsThanTheListHoldsAreRefused) {
    std::string text;
    for (int i = 0; i < 15; ++i) text += std::to_string(1000 + i) + "=" + std::to_string(i) + " ";
    std::vector<int32_t> list(1 + 2 * 15, 99);
    EXPECT_EQ(ZelFilterParseForm(text.c_str(), list.data(), 14), ZERR_BAD_PARAM);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(ZelFilterParseForm(text.c_str(), list.data(), 15), 15);
    EXPECT_EQ(list[29], 1014);
    EXPECT_EQ(list[30], 14);
    EXPECT_EQ(ZelFilterParseForm(nullptr, list.data(), 15), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelFilterParseForm(text.c_str(), nullptr, 15), ZERR_BAD_PARAM);
}

}  // namespace
}  // namespace zel::test
