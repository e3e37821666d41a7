// Choice lists through the default handler of a driver record.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstring>
#include <string>

#include "runtime/memory_internal.h"
#include "support/allocation_failures.h"
#include "support/choice_builders.h"
#include "support/tag_test_driver.h"
#include "tags/choices.h"

namespace zel::test {
namespace {

// The tests put further choice lists on the numbers just above this one, kTag + 1 and kTag + 2.
constexpr uint16_t kTag = 0x600;

// Holds one driver record per test. An item under construction belongs to no record
// (choices::CreatePending takes none), so it would outlive the driver; TearDown discards it, or
// the next test would start with something pending.
class Choices : public ::testing::Test {
protected:
    TestDriver driver;
    ZelDrvD *r() { return driver.record(); }
    void TearDown() override { choices::DiscardPending(); }

    int32_t Choice(uint16_t tag, uint16_t index) {
        // An unlikely start value, so that a call that answers 0 without writing a result shows up
        // in the comparison.
        int32_t value = -12345;
        EXPECT_EQ(ZelChoiceGetLong(r(), tag, index, &value), 0) << "index " << index;
        return value;
    }
    uint16_t Count(uint16_t tag) {
        uint16_t count = 0xBEEF;
        EXPECT_EQ(ZelChoiceGetCount(r(), tag, &count), 0);
        return count;
    }
};

// The highest id is written as 0 even though the call fails, which is why id starts at 77. A tag
// that exists but has no items counts as one choice, its own value; a tag that does not exist is
// an error.
TEST_F(Choices, RecordWithoutItems) {
    uint16_t id = 77;
    EXPECT_EQ(ZelChoiceMaxID(r(), &id), driver.Packed(ZERR_TAG_NOT_FOUND));
    EXPECT_EQ(id, 0);
    ASSERT_EQ(ZelTagCreate(r(), 0, kTag, ZEL_TYPE_LONG), 0);
    EXPECT_EQ(Count(kTag), 1);
    uint16_t count = 0;
    EXPECT_EQ(static_cast<uint32_t>(ZelChoiceGetCount(r(), kTag + 1, &count)), 0xEE6A0042u);
}

// The range goes from 50 to 600 in steps of 10: (600 - 50) / 10 + 1 = 56 choices. Index 3 is 50 +
// 3 * 10 = 80, and index 100 gives 1050, past the high end, because a computed choice is not
// checked against the count. FIRST, LAST and STEP are special indexes that read the three stored
// numbers.
TEST_F(Choices, LongRange) {
    PlaceLongRange(r(), 1, kTag, 2, 50, 10, 600);
    EXPECT_EQ(Count(kTag), 56);
    EXPECT_EQ(Choice(kTag, 3), 80);
    EXPECT_EQ(Choice(kTag, 100), 1050);  // computed without limit
    EXPECT_EQ(Choice(kTag, ZEL_CHOICE_FIRST), 50);
    EXPECT_EQ(Choice(kTag, ZEL_CHOICE_LAST), 600);
    EXPECT_EQ(Choice(kTag, ZEL_CHOICE_STEP), 10);
    uint32_t flags = 0;
    ASSERT_EQ(ZelChoiceGetFlags(r(), kTag, &flags), 0);
    EXPECT_EQ(flags, ZEL_CHOICE_RANGE);
    uint16_t id = 0;
    ASSERT_EQ(ZelChoiceMaxID(r(), &id), 0);
    EXPECT_EQ(id, 1);
}

// A step of 0 cannot be divided by, so the count is fixed at 1 whatever the distance from low to
// high.
TEST_F(Choices, RangeWithoutStepHasOneChoice) {
    PlaceLongRange(r(), 1, kTag, 2, 75, 0, 600);
    EXPECT_EQ(Count(kTag), 1);
}

// One range with the count it must give and one computed choice. The choice is compared as a pair,
// not as a value, so it has to be written unreduced, the way the library computes it.
struct RationalRangeCase {
    Fraction low, step, high;
    uint16_t count;
    uint16_t index;
    Fraction choice;
};

class RationalRange : public Choices, public ::testing::WithParamInterface<RationalRangeCase> {};

// LAST is read as well, since it must give the high end as it was stored, while an indexed choice
// comes out over the product of the denominators of low and step.
TEST_P(RationalRange, CountAndComputedChoice) {
    const RationalRangeCase &c = GetParam();
    PlaceRationals(r(), ZEL_CHOICE_RANGE, 1, ZEL_TAG_X_RESOLUTION, 2, {c.low, c.step, c.high});
    EXPECT_EQ(Count(ZEL_TAG_X_RESOLUTION), c.count);
    int32_t pair[2] = {0, 0};
    ASSERT_EQ(ZelChoiceGetRational(r(), ZEL_TAG_X_RESOLUTION, c.index, pair), 0);
    EXPECT_EQ(pair[0], c.choice.first);
    EXPECT_EQ(pair[1], c.choice.second);
    ASSERT_EQ(ZelChoiceGetRational(r(), ZEL_TAG_X_RESOLUTION, ZEL_CHOICE_LAST, pair), 0);
    EXPECT_EQ(pair[0], c.high.first);
    EXPECT_EQ(pair[1], c.high.second);
}

// First case: (2 - 1/2) / (1/4) + 1 = 7 choices, and index 2 is 1/2 + 2/4 = 4/8 + 4/8 = 8/8. In
// the third, a step of 0/4 leaves one choice, and 1/2 is still widened to 4/8. In the last, 1/0
// plus 1/4 gives (1 * 4 + 1 * 1 * 0) / (0 * 4) = 4/0.
INSTANTIATE_TEST_SUITE_P(
    Fractions, RationalRange,
    ::testing::Values(RationalRangeCase{{1, 2}, {1, 4}, {2, 1}, 7, 2, {8, 8}},
                      RationalRangeCase{{100, 1}, {50, 1}, {300, 1}, 5, 1, {150, 1}},
                      RationalRangeCase{{1, 2}, {0, 4}, {2, 1}, 1, 0, {4, 8}},
                      // A zero denominator must not divide by zero.
                      RationalRangeCase{{1, 0}, {1, 4}, {2, 1}, 1, 1, {4, 0}}),
    [](const auto &info) {
        // Gives names such as From1Over2Step1Over4. GoogleTest wants them unique and without
        // signs, so two cases that differ just in their high end, or a negative number, would need
        // another scheme.
        const RationalRangeCase &c = info.param;
        return "From" + std::to_string(c.low.first) + "Over" + std::to_string(c.low.second) + "Step" +
               std::to_string(c.step.first) + "Over" + std::to_string(c.step.second);
    });

// The -1 is kept in 16 bits and must come back as -1, not 65535. Unlike a range, a list is
// bounded: index 2 of two entries is refused.
TEST_F(Choices, ShortListReadsSignExtended) {
    PlaceLongs(r(), 1, kTag, 2, {100, -1}, ZEL_CHOICE_LIST, ZEL_TYPE_SHORT);
    EXPECT_EQ(Count(kTag), 2);
    EXPECT_EQ(Choice(kTag, 1), -1);
    EXPECT_EQ(Choice(kTag, ZEL_CHOICE_LAST), -1);
    int32_t value = 0;
    EXPECT_EQ(ZelChoiceGetLong(r(), kTag, 2, &value), driver.Packed(ZERR_BAD_PARAM));
}

// 0x1FF does not fit a byte; its low byte 0xFF is kept and reads as -1, so bytes are signed here.
// The long list keeps its values whole, up to the largest 32-bit number.
TEST_F(Choices, ByteAndLongListsStoreTheirWidth) {
    PlaceLongs(r(), 1, kTag, 2, {0x1FF, 0x7F}, ZEL_CHOICE_LIST, ZEL_TYPE_BYTE);
    PlaceLongs(r(), 2, kTag + 1, 3, {-5, 0x7FFFFFFF});
    EXPECT_EQ(Choice(kTag, 0), -1);
    EXPECT_EQ(Choice(kTag, 1), 0x7F);
    EXPECT_EQ(Choice(kTag + 1, 0), -5);
    EXPECT_EQ(Choice(kTag + 1, 1), 0x7FFFFFFF);
}

// Lengths count the terminating zero, so "Letter" is 7. The length call takes plain positions and
// refuses LAST, although the text call accepts it. STEP has no meaning for texts, and a text read
// as a long is a poor message rather than a bad parameter.
TEST_F(Choices, TextList) {
    PlaceTexts(r(), 1, ZEL_TAG_PAGE_SIZE, 2, {"A4", "Letter", "Legal"});
    EXPECT_EQ(Count(ZEL_TAG_PAGE_SIZE), 3);
    char text[16];
    ASSERT_EQ(ZelChoiceGetAscii(r(), ZEL_TAG_PAGE_SIZE, ZEL_CHOICE_LAST, text), 0);
    EXPECT_STREQ(text, "Legal");
    ASSERT_EQ(ZelChoiceGetAscii(r(), ZEL_TAG_PAGE_SIZE, ZEL_CHOICE_FIRST, text), 0);
    EXPECT_STREQ(text, "A4");
    uint16_t length = 0;
    ASSERT_EQ(ZelChoiceGetAsciiLen(r(), ZEL_TAG_PAGE_SIZE, 1, &length), 0);
    EXPECT_EQ(length, 7);
    const int32_t bad = driver.Packed(ZERR_BAD_PARAM);
    EXPECT_EQ(ZelChoiceGetAsciiLen(r(), ZEL_TAG_PAGE_SIZE, ZEL_CHOICE_LAST, &length), bad);
    EXPECT_EQ(ZelChoiceGetAsciiLen(r(), ZEL_TAG_PAGE_SIZE, 3, &length), bad);
    EXPECT_EQ(ZelChoiceGetAscii(r(), ZEL_TAG_PAGE_SIZE, 3, text), bad);
    EXPECT_EQ(ZelChoiceGetAscii(r(), ZEL_TAG_PAGE_SIZE, ZEL_CHOICE_STEP, text), bad);
    int32_t value;
    EXPECT_EQ(ZelChoiceGetLong(r(), ZEL_TAG_PAGE_SIZE, 0, &value), driver.Packed(ZERR_POOR_MESSAGE));
    // A replaced text frees the old one (the sanitizer build checks it).
    ASSERT_EQ(ZelChoiceSetAscii(r(), 1, 1, "Tabloid"), 0);
    ASSERT_EQ(ZelChoiceGetAscii(r(), ZEL_TAG_PAGE_SIZE, 1, text), 0);
    EXPECT_STREQ(text, "Tabloid");
}

// The walk starts at id 1 and goes to an item's next id when the item is for another tag: 1, 2,
// then 3, where nothing is placed. That is an ordinary end, reported as not found.
// choices::GetFlags gives the bare code, without the fallback to the tag and without the driver's
// source packed in.
TEST_F(Choices, WalkFollowsNextIdsAndEndsAtAnUnplacedId) {
    PlaceLongs(r(), 1, kTag, 2, {1});
    PlaceLongs(r(), 2, kTag + 1, 3, {2});
    EXPECT_EQ(Choice(kTag + 1, 0), 2);
    int32_t value;
    EXPECT_EQ(ZelChoiceGetLong(r(), kTag + 2, 0, &value), 0xEE6A0000 | driver.source())
        << "a tag without choices falls back to the tag, which is missing";
    uint32_t flags = 0;
    EXPECT_EQ(choices::GetFlags(r(), kTag + 2, &flags), ZERR_TAG_NOT_FOUND);
}

// Both are broken chains, told apart from the ordinary end above. First item 1 leads to id 0; then
// items 1 and 2 lead to each other, and the walk has to notice this instead of running forever. An
// id of 0 does no harm when the item before it already has the wanted tag.
TEST_F(Choices, WalkEndingAtIdZeroOrInACycleIsPoorMessage) {
    PlaceLongs(r(), 1, kTag, 0, {1});
    uint32_t flags;
    EXPECT_EQ(choices::GetFlags(r(), kTag + 1, &flags), ZERR_POOR_MESSAGE);
    PlaceLongs(r(), 1, kTag, 2, {1});
    PlaceLongs(r(), 2, kTag + 1, 1, {1});
    EXPECT_EQ(choices::GetFlags(r(), kTag + 2, &flags), ZERR_POOR_MESSAGE);
}

// Item 1 switches on SamplesPerPixel: 1 -> item 3, 3 -> item 4, else item
// 5; items 3, 4, 5 give XResolution 100, 200 or 300.
class SwitchedChoices : public Choices {
protected:
    // The switch has 5 as its plain next id, taken when no entry matches; ZelChoiceSetNext then
    // gives entry 0 the branch 3 and entry 1 the branch 4. The branches can be set just after the
    // item is placed, since they are addressed by its id.
    void SetUp() override {
        ASSERT_EQ(ZelTagCreate(r(), 0, ZEL_TAG_SAMPLES_PER_PIXEL, ZEL_TYPE_LONG), 0);
        PlaceLongs(r(), 1, ZEL_TAG_SAMPLES_PER_PIXEL, 5, {1, 3}, ZEL_CHOICE_SWITCH);
        ASSERT_EQ(ZelChoiceSetNext(r(), 1, 0, 3), 0);
        ASSERT_EQ(ZelChoiceSetNext(r(), 1, 1, 4), 0);
        PlaceLongs(r(), 3, ZEL_TAG_X_RESOLUTION, 6, {100});
        PlaceLongs(r(), 4, ZEL_TAG_X_RESOLUTION, 6, {200});
        PlaceLongs(r(), 5, ZEL_TAG_X_RESOLUTION, 6, {300});
    }
    // Sets the switch tag first and then reads, because the walk looks at the tag's value at the
    // time of the read.
    int32_t Resolution(int32_t samples) {
        EXPECT_EQ(ZelTagSetLong(r(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, samples), 0);
        return Choice(ZEL_TAG_X_RESOLUTION, 0);
    }
};

// 2 is not among the switch values, so it takes the plain next id, item 5. The three reads on one
// record show that a walk does not reuse the earlier branch.
TEST_F(SwitchedChoices, BranchOnTheCurrentValue) {
    EXPECT_EQ(Resolution(3), 200);
    EXPECT_EQ(Resolution(2), 300);
    EXPECT_EQ(Resolution(1), 100);
}

// The tag really holds 3, which would lead to 200. The hook answers 1 for it, so a result of 100
// proves that the walk asks by message and does not look into the record's tag storage.
TEST_F(SwitchedChoices, SwitchTagIsReadThroughTheChoiceDriver) {
    ASSERT_EQ(ZelTagSetLong(r(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, 3), 0);
    // The driver answers the switch tag itself; its answer steers the walk.
    driver.hook = [](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t p2) -> std::optional<int32_t> {
        if (ZM_MESSAGE(message) == ZM_TAG_GET_LONG && ZEL_LOWORD(p1) == ZEL_TAG_SAMPLES_PER_PIXEL) {
            *reinterpret_cast<int32_t *>(p2) = 1;
            return 0;
        }
        // No answer here leaves other messages, the choice read itself among them, to the usual
        // handling.
        return std::nullopt;
    };
    EXPECT_EQ(Choice(ZEL_TAG_X_RESOLUTION, 0), 100);
    driver.hook = nullptr;
}

// A switch whose tag is gone does not fall through to its plain next id 5; the walk stops there,
// although item 5 would have matched.
TEST_F(SwitchedChoices, MissingSwitchTagEndsTheWalkAsNotFound) {
    ASSERT_EQ(ZelTagDelete(r(), ZEL_TAG_SAMPLES_PER_PIXEL), 0);
    uint32_t flags;
    EXPECT_EQ(choices::GetFlags(r(), ZEL_TAG_X_RESOLUTION, &flags), ZERR_TAG_NOT_FOUND);
}

// Two switches in a row. Item 1 sends "A4" to 3, "Letter" to 4 and other sizes to item 2; item 2
// sends a resolution equal to 1/2 to 6 and the rest to 5. With 1/3 the cross products are 1 * 2
// and 1 * 3, which differ, so the last read gives 5.
TEST_F(Choices, SwitchOnTextAndRationalValues) {
    ASSERT_EQ(ZelTagCreate(r(), 0, ZEL_TAG_PAGE_SIZE, ZEL_TYPE_ASCII), 0);
    ASSERT_EQ(ZelTagCreate(r(), 0, ZEL_TAG_X_RESOLUTION, ZEL_TYPE_RATIONAL), 0);
    PlaceItem(r(), ZEL_CHOICE_SWITCH, ZEL_TYPE_ASCII, 2, 1, ZEL_TAG_PAGE_SIZE, 2);
    ASSERT_EQ(ZelChoiceSetAscii(r(), 1, 0, "A4"), 0);
    ASSERT_EQ(ZelChoiceSetAscii(r(), 1, 1, "Letter"), 0);
    ASSERT_EQ(ZelChoiceSetNext(r(), 1, 0, 3), 0);
    ASSERT_EQ(ZelChoiceSetNext(r(), 1, 1, 4), 0);
    PlaceRationals(r(), ZEL_CHOICE_SWITCH, 2, ZEL_TAG_X_RESOLUTION, 5, {{1, 2}});
    ASSERT_EQ(ZelChoiceSetNext(r(), 2, 0, 6), 0);
    PlaceLongs(r(), 3, kTag, 0, {3});
    PlaceLongs(r(), 4, kTag, 0, {4});
    PlaceLongs(r(), 5, kTag, 0, {5});
    PlaceLongs(r(), 6, kTag, 0, {6});

    ASSERT_EQ(ZelTagSetAscii(r(), ZEL_TAG_PAGE_SIZE, "Letter"), 0);
    EXPECT_EQ(Choice(kTag, 0), 4);
    ASSERT_EQ(ZelTagSetAscii(r(), ZEL_TAG_PAGE_SIZE, "A4"), 0);
    EXPECT_EQ(Choice(kTag, 0), 3);
    // No branch: on to the next id, which switches on the resolution; 2/4
    // equals 1/2 cross-multiplied.
    ASSERT_EQ(ZelTagSetAscii(r(), ZEL_TAG_PAGE_SIZE, "Legal"), 0);
    const int32_t twoQuarters[2] = {2, 4};
    ASSERT_EQ(ZelTagSetRational(r(), ZEL_TAG_X_RESOLUTION, 0, twoQuarters), 0);
    EXPECT_EQ(Choice(kTag, 0), 6);
    const int32_t third[2] = {1, 3};
    ASSERT_EQ(ZelTagSetRational(r(), ZEL_TAG_X_RESOLUTION, 0, third), 0);
    EXPECT_EQ(Choice(kTag, 0), 5);
}

// 0x108 has the low byte 8 and so matches the entry 8, which leads to item 3; 7 does not match and
// goes on to item 2.
TEST_F(Choices, ByteSwitchComparesTheLowByte) {
    ASSERT_EQ(ZelTagCreate(r(), 0, ZEL_TAG_BITS_PER_SAMPLE, ZEL_TYPE_LONG), 0);
    PlaceLongs(r(), 1, ZEL_TAG_BITS_PER_SAMPLE, 2, {8}, ZEL_CHOICE_SWITCH, ZEL_TYPE_BYTE);
    ASSERT_EQ(ZelChoiceSetNext(r(), 1, 0, 3), 0);
    PlaceLongs(r(), 2, kTag, 0, {2});
    PlaceLongs(r(), 3, kTag, 0, {3});
    ASSERT_EQ(ZelTagSetLong(r(), ZEL_TAG_BITS_PER_SAMPLE, 0, 0x108), 0);
    EXPECT_EQ(Choice(kTag, 0), 3);
    ASSERT_EQ(ZelTagSetLong(r(), ZEL_TAG_BITS_PER_SAMPLE, 0, 7), 0);
    EXPECT_EQ(Choice(kTag, 0), 2);
}

// Neither the stack nor the page has items of its own, so their reads find the driver's. Deleting
// the stack's choices must leave the driver's alone. Id 9 is the highest placed although the walk
// cannot reach it: it ends at the empty id 2.
TEST_F(Choices, ChildRecordsSeeTheirDriversItems) {
    PlaceLongs(r(), 1, kTag, 2, {10, 20});
    PlaceLongs(r(), 9, kTag + 1, 10, {30});
    ZelDrvD *stack = TestDriver::Start(r(), ZM_START_STACK);
    ASSERT_NE(stack, nullptr);
    ZelDrvD *page = TestDriver::Start(stack, ZM_START_PAGE);
    ASSERT_NE(page, nullptr);
    int32_t value = 0;
    ASSERT_EQ(ZelChoiceGetLong(page, kTag, 1, &value), 0);
    EXPECT_EQ(value, 20);
    ASSERT_EQ(ZelChoiceDelete(stack), 0);
    ASSERT_EQ(ZelChoiceGetLong(stack, kTag, 0, &value), 0);
    EXPECT_EQ(value, 10);
    // The highest id counts the driver's items too, so a stack that adds
    // its own does not hide the driver's.
    uint16_t id = 0;
    ASSERT_EQ(ZelChoiceMaxID(page, &id), 0);
    EXPECT_EQ(id, 9);
    ASSERT_EQ(ZelDrvEndStack(stack), 0);
}

// Placing id 1 makes room for 1 + 5 = 6 entries, and id 7 lies beyond that, so the table becomes 7
// + 5 = 12. Items already placed must survive the move, and a delete leaves a null list with size
// 0, ready for new items.
TEST_F(Choices, TableGrowsToTheIdPlusFive) {
    PlaceLongs(r(), 1, kTag, 2, {1});
    EXPECT_EQ(r()->nChoiceSize, 6u);
    PlaceLongs(r(), 7, kTag + 1, 8, {2});
    EXPECT_EQ(r()->nChoiceSize, 12u);
    EXPECT_EQ(Choice(kTag, 0), 1);
    ASSERT_EQ(ZelChoiceDelete(r()), 0);
    EXPECT_EQ(r()->nChoiceSize, 0u);
    EXPECT_EQ(r()->hChoiceList, nullptr);
}

// The new item may have another type and count than the old one, so the old texts have to go
// together with their item.
TEST_F(Choices, PlacingAtAnOccupiedIdReplacesTheItem) {
    PlaceTexts(r(), 1, kTag, 2, {"old", "texts"});
    PlaceLongs(r(), 1, kTag, 2, {5});
    EXPECT_EQ(Choice(kTag, 0), 5);
    // A pending item that is never placed is replaced by the next one.
    ASSERT_EQ(ZelChoiceCreate1(r(), ZEL_CHOICE_LIST, ZEL_TYPE_LONG, 4), 0);
    PlaceLongs(r(), 2, kTag + 1, 3, {6});
    EXPECT_EQ(Choice(kTag + 1, 0), 6);
}

// Creation takes two calls: Create1 makes a pending item and Create2 places it under an id. Later
// calls name the item by that id. A missing item is a missing tag, a value of the wrong type a
// poor message, and a position outside the item a bad parameter.
TEST_F(Choices, RequestsThatDoNotFitAreRefused) {
    const int32_t bad = driver.Packed(ZERR_BAD_PARAM);
    const int32_t poor = driver.Packed(ZERR_POOR_MESSAGE);
    const int32_t missing = driver.Packed(ZERR_TAG_NOT_FOUND);
    EXPECT_EQ(ZelChoiceCreate2(r(), 1, kTag, 2), bad) << "nothing pending";
    EXPECT_EQ(ZelChoiceCreate1(r(), 0, 9, 2), bad);
    EXPECT_EQ(ZelChoiceCreate2(r(), 1, kTag, 2), bad) << "a refused create leaves nothing pending";

    PlaceLongs(r(), 1, kTag, 2, {1, 2});
    PlaceTexts(r(), 2, kTag + 1, 3, {"x"});
    const int32_t pair[2] = {1, 1};
    // Id 4 lies inside the table, which has 6 entries by now, but holds no item.
    EXPECT_EQ(ZelChoiceSetLong(r(), 4, 0, 1), missing);
    EXPECT_EQ(ZelChoiceSetLong(r(), 1, 2, 1), bad);
    EXPECT_EQ(ZelChoiceSetLong(r(), 1, ZEL_CHOICE_LAST, 1), bad) << "LAST writes position 2";
    EXPECT_EQ(ZelChoiceSetLong(r(), 2, 0, 1), poor);
    EXPECT_EQ(ZelChoiceSetRational(r(), 1, 0, pair), poor);
    EXPECT_EQ(ZelChoiceSetAscii(r(), 1, 0, "x"), poor);
    EXPECT_EQ(ZelChoiceSetAscii(r(), 2, 1, "y"), bad);
    EXPECT_EQ(ZelChoiceSetNext(r(), 1, 0, 5), bad) << "a list item has no branch ids";
    PlaceLongs(r(), 3, kTag + 2, 4, {1, 2}, ZEL_CHOICE_SWITCH);
    EXPECT_EQ(ZelChoiceSetNext(r(), 3, 1, 5), 0);
    EXPECT_EQ(ZelChoiceSetNext(r(), 3, 4, 5), bad);
    int32_t rational[2];
    EXPECT_EQ(ZelChoiceGetRational(r(), kTag, 0, rational), poor);
}

// Without items the tag stands in as a list of one choice. The index does not matter then: 5 still
// gives 33. The length again includes the terminating zero, 9 + 1 = 10 for "Statement".
TEST_F(Choices, ChoiceReadsOfATagWithoutChoicesAnswerFromTheTag) {
    ASSERT_EQ(ZelTagCreate(r(), 0, 0x601, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagCreate(r(), 0, 0x602, ZEL_TYPE_RATIONAL), 0);
    ASSERT_EQ(ZelTagCreate(r(), 0, 0x603, ZEL_TYPE_ASCII), 0);
    ASSERT_EQ(ZelTagSetLong(r(), 0x601, 0, 33), 0);
    const int32_t pair[2] = {600, 2};
    ASSERT_EQ(ZelTagSetRational(r(), 0x602, 0, pair), 0);
    ASSERT_EQ(ZelTagSetAscii(r(), 0x603, "Statement"), 0);

    EXPECT_EQ(Choice(0x601, 5), 33);
    int32_t rational[2] = {0, 0};
    ASSERT_EQ(ZelChoiceGetRational(r(), 0x602, 3, rational), 0);
    EXPECT_EQ(rational[0], 600);
    EXPECT_EQ(rational[1], 2);
    uint16_t length = 0;
    ASSERT_EQ(ZelChoiceGetAsciiLen(r(), 0x603, 0, &length), 0);
    EXPECT_EQ(length, 10);
    char text[16] = {};
    ASSERT_EQ(ZelChoiceGetAscii(r(), 0x603, 0, text), 0);
    EXPECT_STREQ(text, "Statement");
    uint32_t flags = 0;
    ASSERT_EQ(ZelChoiceGetFlags(r(), 0x601, &flags), 0);
    EXPECT_EQ(flags, ZEL_CHOICE_LIST);
    EXPECT_EQ(Count(0x603), 1);
}

class ChoicesOutOfMemory : public Choices {};

TEST_F(ChoicesOutOfMemory, CreatePlaceAndText) {
    // The list and its place: two allocations, and nothing pending after a
    // failure of either.
    EXPECT_EQ(FailEachAllocationInTurn([] { return choices::CreatePending(ZEL_CHOICE_LIST, ZEL_TYPE_ASCII, 2); },
                                       {ZERR_NO_MEMORY},
                                       [&] { EXPECT_EQ(choices::PlacePending(r(), 1, kTag, 2), ZERR_BAD_PARAM); }),
              2);
    // The last round above succeeded and left an item pending. Placing it needs memory for the
    // table, and that allocation is the one made to fail.
    memory::FailAllocationNumber(1);
    EXPECT_EQ(choices::PlacePending(r(), 1, kTag, 2), ZERR_NO_MEMORY);
    // Ends the forced failure before the next check; otherwise its answer would not tell whether
    // the item is gone.
    memory::FailAllocationNumber(0);
    EXPECT_EQ(choices::PlacePending(r(), 1, kTag, 2), ZERR_BAD_PARAM) << "the failed item is freed";

    PlaceTexts(r(), 1, kTag, 2, {"kept", "too"});
    memory::FailAllocationNumber(1);
    // The new text must be allocated before the old one is freed, or the failure would lose
    // "kept".
    EXPECT_EQ(choices::SetAscii(r(), 1, 0, "lost"), ZERR_NO_MEMORY);
    memory::FailAllocationNumber(0);
    char text[8];
    ASSERT_EQ(ZelChoiceGetAscii(r(), kTag, 0, text), 0);
    EXPECT_STREQ(text, "kept");
}

}  // namespace
}  // namespace zel::test
