// The tag store, through the default handler of a driver record and, where
// the store's own answer matters, directly.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/hooks.h"
#include "runtime/memory_internal.h"
#include "support/allocation_failures.h"
#include "support/tag_test_driver.h"
#include "tags/tag_store.h"

namespace zel::test {
namespace {

// Exercises how the store keeps tag values, defaults, saved values and affect lists. Calls with
// the Zel prefix travel as messages through the driver record to the default handler, which packs
// errors with the record's source and turns an unchanged set into success; calls into tags go
// straight to the store and show its plain codes. Values of up to four bytes sit in the value word
// itself, larger ones in a buffer whose address the word holds, and many tests turn on that limit.
// A default is recorded by the first sets after creation and is complete once the last element is
// written.
constexpr uint16_t kTag = 0x600;

class TagStore : public ::testing::Test {
protected:
    TestDriver driver;
    ZelDrvD *r() { return driver.record(); }

    // The odd starting value makes a read that reports success without writing its result stand
    // out in the caller's comparison.
    int32_t Long(uint16_t tag, uint16_t index = 0) {
        int32_t value = -12345;
        EXPECT_EQ(ZelTagGetLong(r(), tag, index, &value), 0) << "tag " << tag << " index " << index;
        return value;
    }
    int32_t DefaultLong(uint16_t tag, uint16_t index = 0) {
        int32_t value = -12345;
        EXPECT_EQ(ZelTagGetLongDefault(r(), tag, index, &value), 0);
        return value;
    }
    uint32_t Length(uint16_t tag) {
        uint32_t length = 0xDEAD;
        EXPECT_EQ(ZelTagGetLength(r(), tag, &length), 0);
        return length;
    }
    std::string Text(uint16_t tag) {
        char buffer[64] = {};
        EXPECT_EQ(ZelTagGetAscii(r(), tag, sizeof buffer - 1, buffer), 0);
        return buffer;
    }
    // Reads tag 0, whose length is the number of tags in the record's own list and whose elements
    // are their numbers, in list order.
    std::vector<uint16_t> Enumerated() {
        std::vector<uint16_t> tags;
        for (uint32_t k = 0, n = Length(ZEL_TAG_LIST); k < n; ++k)
            tags.push_back(static_cast<uint16_t>(Long(ZEL_TAG_LIST, static_cast<uint16_t>(k))));
        return tags;
    }
};

TEST_F(TagStore, NewLongTagHasOneZeroElement) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    EXPECT_EQ(Length(kTag), 1u);
    EXPECT_EQ(Long(kTag), 0);
    int32_t value;
    // Index 1 is the first one past the single element, so it is refused.
    EXPECT_EQ(ZelTagGetLong(r(), kTag, 1, &value), driver.Packed(ZERR_POOR_MESSAGE));
    uint16_t type = 0;
    EXPECT_EQ(ZelTagGetType(r(), kTag, &type), 0);
    EXPECT_EQ(type, ZEL_TYPE_LONG);
}

TEST_F(TagStore, ErrorsArePackedWithTheRecordsSource) {
    int32_t value;
    // The cast keeps the comparison unsigned, since a packed error has its top bit set and reads
    // as a negative int32_t.
    EXPECT_EQ(static_cast<uint32_t>(ZelTagGetLong(r(), 0x0101, 0, &value)), 0xEE6A0042u);
}

TEST_F(TagStore, FirstSetRecordsTheDefault) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    // With one element, the first element is also the last, so this single set completes the
    // default. The later 400 changes the value alone, and the reset brings 300 back.
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 300), 0);
    EXPECT_EQ(Long(kTag), 300);
    EXPECT_EQ(DefaultLong(kTag), 300);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 400), 0);
    EXPECT_EQ(Long(kTag), 400);
    EXPECT_EQ(DefaultLong(kTag), 300);
    uint32_t flags = 0;
    ASSERT_EQ(ZelTagGetFlags(r(), kTag, &flags), 0);
    EXPECT_EQ(flags & ZEL_TAGF_DEFAULT_SET, ZEL_TAGF_DEFAULT_SET);
    ASSERT_EQ(ZelTagSetDefault(r(), kTag), 0);
    EXPECT_EQ(Long(kTag), 300);
}

TEST_F(TagStore, DefaultIsRecordedOnlyOnceTheLastElementIsWritten) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    // The length has to be set before the first value, since it decides which element counts as
    // the last one.
    ASSERT_EQ(ZelTagSetLength(r(), kTag, 3), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 10), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 11), 0);  // still recording
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 2, 30), 0);  // the last element ends it
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 12), 0);
    uint32_t length = 0;
    ASSERT_EQ(ZelTagGetLengthDefault(r(), kTag, &length), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(DefaultLong(kTag, 0), 11);
    // Element 1 was not written while the default was being recorded, so it keeps the zero it
    // started with. The 12 arrives after element 2 ended the recording and reaches the value
    // alone.
    EXPECT_EQ(DefaultLong(kTag, 1), 0);
    EXPECT_EQ(DefaultLong(kTag, 2), 30);
    EXPECT_EQ(Long(kTag, 0), 12);
}

TEST_F(TagStore, FlagWithDefaultSetKeepsTheZeroDefault) {
    // Creating the tag with the flag already on marks its default as recorded, so the first set no
    // longer fills it. The extra bit 0x80 shows that other flags are kept as given.
    ASSERT_EQ(ZelTagCreate(r(), ZEL_TAGF_DEFAULT_SET | 0x80, kTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 77), 0);
    EXPECT_EQ(DefaultLong(kTag), 0);
    uint32_t flags = 0;
    ASSERT_EQ(ZelTagGetFlags(r(), kTag, &flags), 0);
    EXPECT_EQ(flags, ZEL_TAGF_DEFAULT_SET | 0x80u);
}

TEST_F(TagStore, UnchangedSetIsReportedByTheStoreAndIsSuccessThroughTheHandler) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 5), 0);
    // Callers of the store rely on this code to tell a real change from a repeat; the handler
    // hides it, so the same call through the driver gives 0.
    EXPECT_EQ(tags::SetLong(r(), kTag, 0, 5), ZERR_TAG_UNCHANGED);
    EXPECT_EQ(ZelTagSetLong(r(), kTag, 0, 5), 0);
}

// The set field is unsigned so that a case can give the raw bit pattern; read is the value after
// the stored width has been sign extended.
struct ElementCase {
    uint16_t type;
    uint32_t set;
    int32_t read;
};

class TagElements : public TagStore, public ::testing::WithParamInterface<ElementCase> {};

TEST_P(TagElements, StoreTheirWidthAndReadSignExtended) {
    const ElementCase &c = GetParam();
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, c.type), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, static_cast<int32_t>(c.set)), 0);
    EXPECT_EQ(Long(kTag), c.read);
}

// A byte tag keeps the low 8 bits: 0x1FF becomes 0xFF and reads as -1, while 0x17F becomes 0x7F
// and stays positive. A short keeps the low 16 bits, so 0x12345 reads as 0x2345.
INSTANTIATE_TEST_SUITE_P(Widths, TagElements,
                         ::testing::Values(ElementCase{ZEL_TYPE_BYTE, 0xFF, -1},
                                           ElementCase{ZEL_TYPE_BYTE, 0x1FF, -1},
                                           ElementCase{ZEL_TYPE_BYTE, 0x17F, 0x7F},
                                           ElementCase{ZEL_TYPE_SHORT, 0xFFFF, -1},
                                           ElementCase{ZEL_TYPE_SHORT, 0x12345, 0x2345},
                                           ElementCase{ZEL_TYPE_LONG, 0xFFFFFFFF, -1},
                                           ElementCase{ZEL_TYPE_LONG, 0x7FFFFFFF, 0x7FFFFFFF}),
                         [](const auto &info) {
                             // Gtest needs names that are unique within the suite and free of
                             // punctuation, so each pair of type and set value may appear once.
                             return "Type" + std::to_string(info.param.type) + "Set" + std::to_string(info.param.set);
                         });

TEST_F(TagStore, ByteSetComparesTheStoredElementSignExtended) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_BYTE), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 0xFF), 0);
    // 0xFF reads as -1, so the same byte given as 0xFF counts as a change
    // and given as -1 as no change.
    EXPECT_EQ(tags::SetLong(r(), kTag, 0, 0xFF), 0);
    EXPECT_EQ(tags::SetLong(r(), kTag, 0, 0xFFFFFFFF), ZERR_TAG_UNCHANGED);
}

TEST_F(TagStore, ShortManyFromAnAddressAndTheValueWordIsItsAddress) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_SHORT), 0);
    ASSERT_EQ(ZelTagSetLength(r(), kTag, 3), 0);
    const uint16_t values[3] = {0x0102, 0xFFFE, 0x7000};
    // Three shorts take 6 bytes, more than the word holds, so the argument is the address of the
    // values and not the values themselves.
    ASSERT_EQ(ZelTagSetShortMany(r(), kTag, 3, Address(values)), 0);
    EXPECT_EQ(Long(kTag, 0), 0x0102);
    EXPECT_EQ(Long(kTag, 1), -2);
    EXPECT_EQ(Long(kTag, 2), 0x7000);

    uintptr_t word = 0;
    ASSERT_EQ(ZelTagGetLongMany(r(), kTag, 3, &word), 0);
    ASSERT_NE(word, 0u);
    // The elements lie in the buffer at their own width, one after the other, so they match the
    // source array byte for byte. The sign extension seen above happens on reading.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(word), values, 6), 0);
    EXPECT_EQ(ZelTagGetLongMany(r(), kTag, 4, &word), driver.Packed(ZERR_POOR_MESSAGE));

    uint32_t length = 0;
    // One set of all three elements includes the last one, so it records the whole default at
    // once.
    ASSERT_EQ(ZelTagGetLengthDefault(r(), kTag, &length), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(DefaultLong(kTag, 0), 0x0102);
    EXPECT_EQ(DefaultLong(kTag, 1), -2);
    EXPECT_EQ(DefaultLong(kTag, 2), 0x7000);
}

TEST_F(TagStore, ByteManyOfFourTakesThePackedWordLowestByteFirst) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_BYTE), 0);
    ASSERT_EQ(ZelTagSetLength(r(), kTag, 4), 0);
    // Four bytes fit the word, so the values are passed in it directly: 0x01 from the lowest byte
    // goes to element 0 and 0x04 to element 3. Passing an address here would store the address's
    // own bytes.
    ASSERT_EQ(ZelTagSetByteMany(r(), kTag, 4, 0x04030201u), 0);
    for (uint16_t k = 0; k < 4; ++k) EXPECT_EQ(Long(kTag, k), k + 1);
    uintptr_t word = 0;
    ASSERT_EQ(ZelTagGetLongMany(r(), kTag, 4, &word), 0);
    EXPECT_EQ(word, 0x04030201u);
}

TEST_F(TagStore, LongManyTruncatesIntoByteTagsAndNeverReportsUnchanged) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_BYTE), 0);
    ASSERT_EQ(ZelTagSetLength(r(), kTag, 2), 0);
    const uint32_t values[2] = {0x1FF, 0x80};
    ASSERT_EQ(ZelTagSetLongMany(r(), kTag, 2, Address(values)), 0);
    EXPECT_EQ(Long(kTag, 0), -1);
    EXPECT_EQ(Long(kTag, 1), -128);
    // Writing the same two values again gives 0, unlike a set of a single element, so a caller
    // cannot use this result to learn whether anything changed. The last argument is the width in
    // bytes of each source element.
    EXPECT_EQ(tags::SetMany(r(), kTag, 2, Address(values), 4), 0);
    EXPECT_EQ(ZelTagSetLongMany(r(), kTag, 3, Address(values)), driver.Packed(ZERR_POOR_MESSAGE));
}

TEST_F(TagStore, ResizeKeepsLeadingBytesOnlyForBufferedValues) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 7), 0);
    // Two longs need 8 bytes and move to a buffer, which takes over the leading 7 and fills the
    // rest with zero. Going back to one long returns to the word, which starts at zero, so the 7
    // is lost.
    ASSERT_EQ(ZelTagSetLength(r(), kTag, 2), 0);
    EXPECT_EQ(Length(kTag), 2u);
    EXPECT_EQ(Long(kTag, 0), 7);
    EXPECT_EQ(Long(kTag, 1), 0);
    ASSERT_EQ(ZelTagSetLength(r(), kTag, 1), 0);
    EXPECT_EQ(Long(kTag, 0), 0);
}

TEST_F(TagStore, TextsUpToFourBytesAreHeldInPlace) {
    ASSERT_EQ(ZelTagCreate(r(), 0, ZEL_TAG_PAGE_SIZE, ZEL_TYPE_ASCII), 0);
    EXPECT_EQ(Text(ZEL_TAG_PAGE_SIZE), "");
    // The length of a text counts its terminator, so an empty text has length 1 and "A4" has 3.
    EXPECT_EQ(Length(ZEL_TAG_PAGE_SIZE), 1u);

    ASSERT_EQ(ZelTagSetAscii(r(), ZEL_TAG_PAGE_SIZE, "A4"), 0);
    EXPECT_EQ(Length(ZEL_TAG_PAGE_SIZE), 3u);
    uintptr_t word = 0;
    ASSERT_EQ(ZelTagGetLongMany(r(), ZEL_TAG_PAGE_SIZE, 99, &word), 0);  // no limit for text
    // The word holds the characters with the first in the lowest byte; the third byte is the
    // terminator and adds nothing. "Letter" needs 7 bytes, so after the next set the word is an
    // address.
    EXPECT_EQ(word, uintptr_t{'A'} | uintptr_t{'4'} << 8);

    ASSERT_EQ(ZelTagSetAscii(r(), ZEL_TAG_PAGE_SIZE, "Letter"), 0);
    EXPECT_EQ(Length(ZEL_TAG_PAGE_SIZE), 7u);
    ASSERT_EQ(ZelTagGetLongMany(r(), ZEL_TAG_PAGE_SIZE, 7, &word), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(word), "Letter");

    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The size is a plain limit on the bytes copied: three give "Let" with no terminator, and the
    // fourth byte keeps its 'x'. Callers have to leave room and end the string themselves, as Text
    // does.
    ASSERT_EQ(ZelTagGetAscii(r(), ZEL_TAG_PAGE_SIZE, 3, buffer), 0);
    EXPECT_EQ(std::string(buffer, 4), "Letx");

    // The first text also became the default.
    char fallback[8] = {};
    ASSERT_EQ(ZelTagGetAsciiDefault(r(), ZEL_TAG_PAGE_SIZE, sizeof fallback, fallback), 0);
    EXPECT_STREQ(fallback, "A4");
    EXPECT_EQ(tags::SetAscii(r(), ZEL_TAG_PAGE_SIZE, "Letter"), ZERR_TAG_UNCHANGED);
}

TEST_F(TagStore, RationalsHaveTheirOwnEightBytes) {
    ASSERT_EQ(ZelTagCreate(r(), 0, ZEL_TAG_X_RESOLUTION, ZEL_TYPE_RATIONAL), 0);
    // Starting from -1 shows that the zeros of a new tag are really written to both halves.
    int32_t pair[2] = {-1, -1};
    ASSERT_EQ(ZelTagGetRational(r(), ZEL_TAG_X_RESOLUTION, 0, pair), 0);
    EXPECT_EQ(pair[0], 0);
    EXPECT_EQ(pair[1], 0);
    const int32_t dpi[2] = {300, 1};
    ASSERT_EQ(ZelTagSetRational(r(), ZEL_TAG_X_RESOLUTION, 0, dpi), 0);
    EXPECT_EQ(tags::SetRational(r(), ZEL_TAG_X_RESOLUTION, 0, dpi), ZERR_TAG_UNCHANGED);
    ASSERT_EQ(ZelTagGetRationalDefault(r(), ZEL_TAG_X_RESOLUTION, 0, pair), 0);
    EXPECT_EQ(pair[0], 300);
    EXPECT_EQ(pair[1], 1);
}

TEST_F(TagStore, WrongTypeOrIndexIsPoorMessage) {
    ASSERT_EQ(ZelTagCreate(r(), 0, 0x601, ZEL_TYPE_ASCII), 0);
    ASSERT_EQ(ZelTagCreate(r(), 0, 0x602, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagCreate(r(), 0, 0x603, ZEL_TYPE_RATIONAL), 0);
    const int32_t poor = driver.Packed(ZERR_POOR_MESSAGE);
    int32_t value = 0;
    int32_t pair[2] = {1, 1};
    char text[8] = {};
    EXPECT_EQ(ZelTagGetLong(r(), 0x601, 0, &value), poor);
    EXPECT_EQ(ZelTagGetLong(r(), 0x603, 0, &value), poor);
    EXPECT_EQ(ZelTagGetRational(r(), 0x602, 0, pair), poor);
    EXPECT_EQ(ZelTagGetRational(r(), 0x603, 1, pair), poor);
    EXPECT_EQ(ZelTagGetAscii(r(), 0x602, sizeof text, text), poor);
    EXPECT_EQ(ZelTagSetLong(r(), 0x601, 0, 1), poor);
    EXPECT_EQ(ZelTagSetLong(r(), 0x603, 0, 1), poor);
    EXPECT_EQ(ZelTagSetLong(r(), 0x602, 1, 1), poor);
    EXPECT_EQ(ZelTagSetRational(r(), 0x602, 0, pair), poor);
    EXPECT_EQ(ZelTagSetAscii(r(), 0x602, "x"), poor);
    // The list has no entry of its own to hold a default, so this is a tag that was not found, not
    // a wrong type.
    EXPECT_EQ(ZelTagGetLongDefault(r(), ZEL_TAG_LIST, 0, &value), driver.Packed(ZERR_TAG_NOT_FOUND));
}

TEST_F(TagStore, BadCreatesAreRefusedAndLeaveTheListAlone) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    const int32_t bad = driver.Packed(ZERR_BAD_PARAM);
    // The types 0 and 6 are refused, and the number kTag + 1 must then be missing from the list.
    EXPECT_EQ(ZelTagCreate(r(), 0, kTag + 1, 0), bad);
    EXPECT_EQ(ZelTagCreate(r(), 0, kTag + 1, 6), bad);
    // Tag 0 is the list: creating it must not delete every tag first.
    EXPECT_EQ(ZelTagCreate(r(), 0, ZEL_TAG_LIST, ZEL_TYPE_LONG), bad);
    EXPECT_EQ(Enumerated(), std::vector<uint16_t>{kTag});
}

TEST_F(TagStore, CreateReplacesATagOfTheSameNumber) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 9), 0);
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_ASCII), 0);
    EXPECT_EQ(Enumerated(), std::vector<uint16_t>{kTag});
    // Nothing carries over from the old entry: the 9 is gone, and the new type starts with an
    // empty text.
    EXPECT_EQ(Text(kTag), "");
}

TEST_F(TagStore, ListFollowsTheTagOrderTable) {
    for (uint16_t tag : {uint16_t{ZEL_TAG_X_RESOLUTION}, uint16_t{0x600}, uint16_t{ZEL_TAG_SAMPLES_PER_PIXEL},
                         uint16_t{0x601}})
        ASSERT_EQ(ZelTagCreate(r(), 0, tag, ZEL_TYPE_LONG), 0);
    // The two tags known to the table come first in table order, though X resolution was created
    // before samples per pixel. The numbers 0x600 and 0x601 are not in the table and share the
    // last order, where the newer tag goes in front.
    EXPECT_EQ(Enumerated(), (std::vector<uint16_t>{ZEL_TAG_SAMPLES_PER_PIXEL, ZEL_TAG_X_RESOLUTION, 0x601, 0x600}));
    int32_t value;
    EXPECT_EQ(ZelTagGetLong(r(), ZEL_TAG_LIST, 4, &value), driver.Packed(ZERR_POOR_MESSAGE));
}

TEST_F(TagStore, OrderTableCoversTheWellKnownTags) {
    const uint16_t ordered[] = {0x69A, 0x6AD, 0x115, 0x102, 0x500, 0x502, 0x501, 0x50E, 0x11A, 0x11B,
                                0x11E, 0x11F, 0x101, 0x100, 0x5A6, 0x510, 0x511, 0x50C, 0x124};
    for (uint16_t order = 0; order < 19; ++order) EXPECT_EQ(tags::OrderOf(ordered[order]), order);
    // A tag outside the table gets the order just past its last entry, which is 19 for the 19
    // entries numbered 0 to 18.
    EXPECT_EQ(tags::OrderOf(0x103), 19);
    // Created in reverse, the list still comes out in table order.
    for (int k = 18; k >= 0; --k) ASSERT_EQ(ZelTagCreate(r(), 0, ordered[k], ZEL_TYPE_LONG), 0);
    EXPECT_EQ(Enumerated(), std::vector<uint16_t>(std::begin(ordered), std::end(ordered)));
}

TEST_F(TagStore, ChildRecordsSeeTheirDriversTagsBehindTheirOwn) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 41), 0);
    ZelDrvD *stack = TestDriver::Start(r(), ZM_START_STACK);
    ASSERT_NE(stack, nullptr);
    ZelDrvD *page = TestDriver::Start(stack, ZM_START_PAGE);
    ASSERT_NE(page, nullptr);

    int32_t value = 0;
    // Neither the page nor the stack has the tag, so the search climbs from page to stack to
    // driver and finds 41 there.
    ASSERT_EQ(ZelTagGetLong(page, kTag, 0, &value), 0);
    EXPECT_EQ(value, 41);
    uint32_t length = 9;
    // Enumeration does not climb as a value lookup does: the stack's list is empty while the
    // driver's tag can still be read through it.
    ASSERT_EQ(ZelTagGetLength(stack, ZEL_TAG_LIST, &length), 0);
    EXPECT_EQ(length, 0u);

    // The stack's own tag now hides the driver's for the stack and its page. The driver keeps its
    // 41, which shows again once the stack's tag is deleted.
    ASSERT_EQ(ZelTagCreate(stack, 0, kTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(stack, kTag, 0, 42), 0);
    ASSERT_EQ(ZelTagGetLong(page, kTag, 0, &value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(Long(kTag), 41);
    ASSERT_EQ(ZelTagDelete(stack, kTag), 0);
    ASSERT_EQ(ZelTagGetLong(page, kTag, 0, &value), 0);
    EXPECT_EQ(value, 41);
    // Delete works on the record's own list only.
    EXPECT_EQ(ZelTagDelete(stack, kTag), driver.Packed(ZERR_POOR_MESSAGE));
    // The page is not ended separately, so ending the stack has to succeed with the page still
    // under it.
    ASSERT_EQ(ZelDrvEndStack(stack), 0);
}

TEST_F(TagStore, DeletingTheListEmptiesTheCache) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    EXPECT_EQ(Long(kTag), 0);
    // The read just above left kTag in the record's cache. If the delete did not clear it, the
    // next read would follow the cache to an entry that is gone.
    ASSERT_EQ(r()->wTagCache, kTag);
    ASSERT_EQ(ZelTagDelete(r(), ZEL_TAG_LIST), 0);
    int32_t value;
    EXPECT_EQ(ZelTagGetLong(r(), kTag, 0, &value), driver.Packed(ZERR_TAG_NOT_FOUND));
    EXPECT_EQ(r()->Tags, nullptr);
}

TEST_F(TagStore, DeletingOneTagEmptiesTheCacheThatNamesIt) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag + 1, ZEL_TYPE_LONG), 0);
    // The number is asked for again right after the delete, when a cache still naming it would
    // answer from the removed entry. The neighbour has to remain readable.
    ASSERT_EQ(ZelTagDelete(r(), kTag + 1), 0);
    int32_t value;
    EXPECT_EQ(ZelTagGetLong(r(), kTag + 1, 0, &value), driver.Packed(ZERR_TAG_NOT_FOUND));
    EXPECT_EQ(Long(kTag), 0);
}

TEST_F(TagStore, SavedValuesStackUp) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    for (int32_t v = 1; v <= 4; ++v) {
        ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, v), 0);
        ASSERT_EQ(ZelTagSaveValue(r(), kTag), 0);
    }
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 99), 0);
    // Flushing drops the newest saved value and leaves the current one alone, so 99 stays until
    // the first restore brings back 3. Values then return in reverse order of saving: 3, 2, 1.
    ASSERT_EQ(ZelTagFlushValue(r(), kTag), 0);  // drops 4
    for (int32_t v = 3; v >= 1; --v) {
        ASSERT_EQ(ZelTagRestoreValue(r(), kTag), 0);
        EXPECT_EQ(Long(kTag), v);
    }
    // With nothing saved, both calls are refused instead of leaving the value as it is and
    // reporting success.
    EXPECT_EQ(ZelTagRestoreValue(r(), kTag), driver.Packed(ZERR_BAD_PARAM));
    EXPECT_EQ(ZelTagFlushValue(r(), kTag), driver.Packed(ZERR_BAD_PARAM));
}

TEST_F(TagStore, SaveAndRestoreEveryTagReannouncesElementZero) {
    ASSERT_EQ(ZelTagCreate(r(), 0, 0x601, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagCreate(r(), 0, 0x602, ZEL_TYPE_ASCII), 0);
    ASSERT_EQ(ZelTagCreate(r(), 0, 0x603, ZEL_TYPE_RATIONAL), 0);
    const int32_t half[2] = {1, 2};
    ASSERT_EQ(ZelTagSetLong(r(), 0x601, 0, 10), 0);
    ASSERT_EQ(ZelTagSetAscii(r(), 0x602, "Legal"), 0);
    ASSERT_EQ(ZelTagSetRational(r(), 0x603, 0, half), 0);
    ASSERT_EQ(ZelTagSaveValue(r(), ZEL_TAG_LIST), 0);

    const int32_t third[2] = {1, 3};
    ASSERT_EQ(ZelTagSetLong(r(), 0x601, 0, 20), 0);
    ASSERT_EQ(ZelTagSetAscii(r(), 0x602, "A5"), 0);
    ASSERT_EQ(ZelTagSetRational(r(), 0x603, 0, third), 0);

    std::vector<LoggedMessage> announced;
    // The hook looks into p2 during the message because for a text or a rational it is an address,
    // which need not stay valid after the message is answered. For a long, p2 is the value itself.
    // Returning nullopt lets the set go on to the store.
    driver.hook = [&](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t p2) -> std::optional<int32_t> {
        uint32_t m = ZM_MESSAGE(message);
        if (m == ZM_TAG_SET_LONG || m == ZM_TAG_SET_ASCII || m == ZM_TAG_SET_RATIONAL) {
            announced.push_back({nullptr, m, p1, p2});
            if (m == ZM_TAG_SET_ASCII) {
                EXPECT_STREQ(reinterpret_cast<const char *>(p2), "Legal");
            }
            if (m == ZM_TAG_SET_RATIONAL) {
                EXPECT_EQ(reinterpret_cast<const int32_t *>(p2)[0], 1);
                EXPECT_EQ(reinterpret_cast<const int32_t *>(p2)[1], 2);
            }
        }
        return std::nullopt;
    };
    ASSERT_EQ(ZelTagRestoreValue(r(), ZEL_TAG_LIST), 0);
    driver.hook = nullptr;

    EXPECT_EQ(Long(0x601), 10);
    EXPECT_EQ(Text(0x602), "Legal");
    int32_t pair[2];
    ASSERT_EQ(ZelTagGetRational(r(), 0x603, 0, pair), 0);
    EXPECT_EQ(pair[1], 2);
    // Equal orders run newest first: the rational, the text, the long.
    ASSERT_EQ(announced.size(), 3u);
    EXPECT_EQ(announced[0].message, uint32_t{ZM_TAG_SET_RATIONAL});
    EXPECT_EQ(announced[1].message, uint32_t{ZM_TAG_SET_ASCII});
    EXPECT_EQ(announced[2].message, uint32_t{ZM_TAG_SET_LONG});
    EXPECT_EQ(announced[2].p1, ZEL_PACK(0x601, 0));
    EXPECT_EQ(announced[2].p2, 10u);

    // Nothing saved any more: each tag refuses, tag 0 still answers 0.
    EXPECT_EQ(ZelTagRestoreValue(r(), 0x601), driver.Packed(ZERR_BAD_PARAM));
    EXPECT_EQ(ZelTagRestoreValue(r(), ZEL_TAG_LIST), 0);
}

TEST_F(TagStore, RestoredTextCutBelowItsTerminatorIsAnnouncedTerminated) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_ASCII), 0);
    ASSERT_EQ(ZelTagSetAscii(r(), kTag, "Letter"), 0);
    // Five bytes are still more than the word holds, so the value stays in a buffer and keeps its
    // leading characters.
    ASSERT_EQ(ZelTagSetLength(r(), kTag, 5), 0);  // "Lette", no terminator
    ASSERT_EQ(ZelTagSaveValue(r(), kTag), 0);
    ASSERT_EQ(ZelTagSetAscii(r(), kTag, "B5"), 0);
    std::string announced;
    driver.hook = [&](ZelDrvD *, uint32_t message, uintptr_t, uintptr_t p2) -> std::optional<int32_t> {
        // Building a string from p2 reads up to a zero byte, so the restore has to announce a
        // terminated copy of the five stored bytes.
        if (ZM_MESSAGE(message) == ZM_TAG_SET_ASCII) announced = reinterpret_cast<const char *>(p2);
        return std::nullopt;
    };
    ASSERT_EQ(ZelTagRestoreValue(r(), kTag), 0);
    driver.hook = nullptr;
    EXPECT_EQ(announced, "Lette");
}

TEST_F(TagStore, AffectLists) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    EXPECT_EQ(ZelTagSetAffectCount(r(), 0x6FF, 0), 0);  // nothing to do, not even a lookup
    ASSERT_EQ(ZelTagSetAffectCount(r(), kTag, 2), 0);
    // Starting affected at 1 shows that the 0 of an unset entry is really written.
    uint16_t count = 0, affected = 1;
    ASSERT_EQ(ZelTagGetAffectCount(r(), kTag, &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(ZelTagGetAffect(r(), kTag, 1, &affected), 0);
    EXPECT_EQ(affected, 0);
    ASSERT_EQ(ZelTagSetAffect(r(), kTag, 1, 0x0115), 0);
    ASSERT_EQ(ZelTagGetAffect(r(), kTag, 1, &affected), 0);
    EXPECT_EQ(affected, 0x0115);
    // With a count of 2 the valid entries are 0 and 1, so entry 2 is refused for both setting and
    // getting.
    EXPECT_EQ(ZelTagSetAffect(r(), kTag, 2, 1), driver.Packed(ZERR_BAD_PARAM));
    EXPECT_EQ(ZelTagGetAffect(r(), kTag, 2, &affected), driver.Packed(ZERR_BAD_PARAM));
    EXPECT_EQ(ZelTagSetAffectCount(r(), 0x6FF, 1), driver.Packed(ZERR_TAG_NOT_FOUND));
    // A new count makes a new, empty list.
    ASSERT_EQ(ZelTagSetAffectCount(r(), kTag, 3), 0);
    ASSERT_EQ(ZelTagGetAffect(r(), kTag, 1, &affected), 0);
    EXPECT_EQ(affected, 0);
}

// A record without a procedure of its own is answered by the default
// handler, which the tag store reaches through the hook the wiring sets;
// without the hook nothing answers, and nothing is written.
TEST_F(TagStore, ARecordWithoutAProcedureIsAnsweredByTheDefaultHandler) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 42), 0);
    const ZelDrvProc own = r()->lpfnProc;
    // With the procedure gone, the question can only be answered through the hook. The plain kTag
    // as first argument means element 0, the same as packing it with index 0.
    r()->lpfnProc = nullptr;
    int32_t value = 0;
    EXPECT_EQ(tags::AskRecord(r(), ZM_TAG_GET_LONG, kTag, Address(&value)), 0);
    EXPECT_EQ(value, 42);
    {
        // The hook is empty only within this block; the scoped object puts the previous handler
        // back when it ends.
        hooks::ScopedHook none(hooks::defaultHandler, static_cast<ZelDrvProc>(nullptr));
        value = 0;
        EXPECT_EQ(tags::AskRecord(r(), ZM_TAG_GET_LONG, kTag, Address(&value)), ZERR_NO_FUNCTION);
        EXPECT_EQ(value, 0);
    }
    // The driver's own procedure goes back before the fixture is torn down, so ending the record
    // finds it as it was.
    r()->lpfnProc = own;
}

TEST_F(TagStore, NullResultPointersAreRefused) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    const int32_t bad = driver.Packed(ZERR_BAD_PARAM);
    EXPECT_EQ(ZelTagGetLong(r(), kTag, 0, nullptr), bad);
    EXPECT_EQ(ZelTagGetLength(r(), kTag, nullptr), bad);
    EXPECT_EQ(ZelTagGetFlags(r(), kTag, nullptr), bad);
    EXPECT_EQ(ZelTagGetType(r(), kTag, nullptr), bad);
    EXPECT_EQ(ZelTagGetLongMany(r(), kTag, 1, nullptr), bad);
    ASSERT_EQ(ZelTagSetLength(r(), kTag, 3), 0);
    // Three longs take 12 bytes, so the last argument has to be an address and 0 is refused. For
    // values that fit the word, 0 would simply be the data.
    EXPECT_EQ(ZelTagSetLongMany(r(), kTag, 3, 0), bad);
}

// Each operation that allocates, with every one of its allocations failing
// in turn: only the listed error comes back, the entry is as it was, and
// nothing leaks (the sanitizer build checks that).
class TagStoreOutOfMemory : public TagStore {
protected:
    // Passed to each run below as its limit. The operations call the store directly, so the error
    // to expect is the plain code, not a packed one.
    inline static const EachRun kAtMostTwenty{.limit = 20};
};

TEST_F(TagStoreOutOfMemory, Create) {
    // A rational keeps its eight bytes outside the entry, so creation needs more than one piece of
    // memory. If a later piece fails, the earlier ones have to be given back and the list stays
    // empty. The run ends with a creation that succeeds, as the check after it relies on.
    FailEachAllocationInTurn([&] { return tags::Create(r(), 0, kTag, ZEL_TYPE_RATIONAL); }, {ZERR_NO_MEMORY},
                             [&] { EXPECT_EQ(r()->Tags, nullptr); }, kAtMostTwenty);
    EXPECT_EQ(Enumerated(), std::vector<uint16_t>{kTag});
}

TEST_F(TagStoreOutOfMemory, SetLengthAndSave) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTag, 0, 5), 0);
    // Three longs need a buffer, and if it cannot be had, both the old length and the old value
    // have to stay. The new length may therefore be stored only once the memory is there.
    FailEachAllocationInTurn([&] { return tags::SetLength(r(), kTag, 3); }, {ZERR_NO_MEMORY},
                             [&] { EXPECT_EQ(Length(kTag), 1u); }, kAtMostTwenty);
    EXPECT_EQ(Long(kTag, 0), 5);
    for (int k = 0; k < 3; ++k)
        FailEachAllocationInTurn([&] { return tags::SaveValue(r(), kTag); }, {ZERR_NO_MEMORY}, [] {},
                                 kAtMostTwenty);
    int restored = 0;
    while (tags::RestoreValue(r(), kTag) == 0) ++restored;
    // Each of the three runs ends with one save that succeeds. A failed attempt that still left
    // something saved would push this count above 3.
    EXPECT_EQ(restored, 3);
}

TEST_F(TagStoreOutOfMemory, DefaultResizeAndText) {
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLength(r(), kTag, 3), 0);
    // The default needs room for three longs as well, so even a set of one element allocates the
    // first time. That has to happen before the value is written, because after a failure element
    // 0 must still read 0.
    FailEachAllocationInTurn([&] { return tags::SetLong(r(), kTag, 0, 8); }, {ZERR_NO_MEMORY},
                             [&] { EXPECT_EQ(Long(kTag, 0), 0); }, kAtMostTwenty);
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag + 1, ZEL_TYPE_ASCII), 0);
    // A text without room reads as memory that ran out, not as a request
    // that does not fit the tag.
    FailEachAllocationInTurn([&] { return tags::SetAscii(r(), kTag + 1, "Executive"); }, {ZERR_NO_MEMORY},
                             [&] { EXPECT_EQ(Text(kTag + 1), ""); }, kAtMostTwenty);
    EXPECT_EQ(Text(kTag + 1), "Executive");
    FailEachAllocationInTurn([&] { return tags::SetAffectCount(r(), kTag, 4); }, {ZERR_NO_MEMORY}, [] {},
                             kAtMostTwenty);
}

}  // namespace
}  // namespace zel::test
