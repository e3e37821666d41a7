// Checking tags against their choices: after a set through the affect
// lists, inside ZM_TAG_SET_DEFAULT, and directly.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <string>

#include "support/choice_builders.h"
#include "support/tag_test_driver.h"
#include "tags/choices.h"
#include "tags/tag_store.h"

namespace zel::test {
namespace {

// Exercises the repair of a tag whose value lies outside its choices. The fixture sets up a
// trigger tag whose affect list names the checked tag; a changed set on the trigger makes the
// store read the checked tag through the driver, compare it with the placed choices and replace it
// if it does not fit. A sole choice is taken at once; otherwise the recorded default is tried,
// then the first list entry or the middle of the range. The usual order in a test is to place
// choices, record a default with a first set, store the value to judge, and then change the
// trigger.
constexpr uint16_t kTrigger = 0x600;  // its sets check kChecked
constexpr uint16_t kChecked = 0x601;

class TagCheck : public ::testing::Test {
protected:
    TestDriver driver;
    ZelDrvD *r() { return driver.record(); }

    void SetUp() override {
        ASSERT_EQ(ZelTagCreate(r(), 0, kTrigger, ZEL_TYPE_LONG), 0);
        ASSERT_EQ(ZelTagSetAffectCount(r(), kTrigger, 1), 0);
        // The entry holds a tag number, so it can name kChecked before that tag exists, and it
        // still applies after a test creates the tag again.
        ASSERT_EQ(ZelTagSetAffect(r(), kTrigger, 0, kChecked), 0);
    }
    void TearDown() override { choices::DiscardPending(); }

    // Records the default, then puts the value outside the choices without
    // a check (a tag's own set checks only the tags it affects).
    void Prepare(uint16_t type, int32_t fallback, int32_t value, uint32_t flags = 0) {
        ASSERT_EQ(ZelTagCreate(r(), flags, kChecked, type), 0);
        ASSERT_EQ(ZelTagSetLong(r(), kChecked, 0, fallback), 0);
        // When value equals fallback this set changes nothing, which the default handler still
        // answers with 0, so the assertion holds.
        ASSERT_EQ(ZelTagSetLong(r(), kChecked, 0, value), 0);
    }
    // Adds one to the current value because a set that changes nothing runs no checks. On a fresh
    // trigger the first call stores 1, which also becomes the trigger's default.
    void Trigger() {
        int32_t now = 0;
        ASSERT_EQ(ZelTagGetLong(r(), kTrigger, 0, &now), 0);
        ASSERT_EQ(ZelTagSetLong(r(), kTrigger, 0, now + 1), 0);
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns int32_t. The read passes through the driver, so a hook left in place
    // can alter the answer.
    int32_t Checked() {
        int32_t value = 0;
        EXPECT_EQ(ZelTagGetLong(r(), kChecked, 0, &value), 0);
        return value;
    }
};

// The fallback is stored first and so becomes the default, value is stored over it, and expected
// is what must be read once the trigger has changed.
struct RangeCase {
    const char *name;
    int32_t low, step, high;
    int32_t fallback, value, expected;
};

class RangeCheck : public TagCheck, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeCheck, RepairsValuesOutsideTheRange) {
    const RangeCase &c = GetParam();
    PlaceLongRange(r(), 1, kChecked, 2, c.low, c.step, c.high);
    Prepare(ZEL_TYPE_LONG, c.fallback, c.value);
    Trigger();
    EXPECT_EQ(Checked(), c.expected);
}

// The middle is the minimum plus half the steps, rounded down: 50 to 600 by 10 has 55 steps, half
// is 27, and 50 + 27 * 10 = 320. From -100 to 100 by 25 there are 8 steps, so 4 of them lead to 0.
// With step 0 just the minimum fits, so 45 becomes 40 although it lies below 90.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeCheck,
    ::testing::Values(RangeCase{"Valid", 50, 10, 600, 300, 90, 90},
                      RangeCase{"AboveUsesTheDefault", 50, 10, 600, 300, 605, 300},
                      RangeCase{"OffTheStepUsesTheDefault", 50, 10, 600, 300, 55, 300},
                      RangeCase{"BadDefaultGivesTheMiddle", 50, 10, 600, 605, 605, 320},
                      RangeCase{"SingleValueRange", 70, 5, 70, 10, 11, 70},
                      RangeCase{"NegativeRange", -100, 25, 100, -300, -300, 0},
                      RangeCase{"NoStepAcceptsOnlyTheMinimum", 40, 0, 90, 45, 45, 40},
                      RangeCase{"NoStepMinimumIsValid", 40, 0, 90, 45, 40, 40}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TagCheck, ListWithOneChoiceIsTakenWithoutTheDefault) {
    PlaceLongs(r(), 1, kChecked, 2, {8});
    Prepare(ZEL_TYPE_SHORT, 16, 4);
    size_t resets = driver.count(ZM_TAG_SET_DEFAULT);
    Trigger();
    EXPECT_EQ(Checked(), 8);
    // The message count must not move: the value goes from 4 straight to 8, and the default of 16
    // is neither applied nor altered.
    EXPECT_EQ(driver.count(ZM_TAG_SET_DEFAULT), resets);
    int32_t fallback = 0;
    ASSERT_EQ(ZelTagGetLongDefault(r(), kChecked, 0, &fallback), 0);
    EXPECT_EQ(fallback, 16);
}

TEST_F(TagCheck, ListFallsBackToTheDefaultThenToTheFirstChoice) {
    PlaceLongs(r(), 1, kChecked, 2, {1, 2, 4, 8});
    Prepare(ZEL_TYPE_BYTE, 4, 3);
    Trigger();
    EXPECT_EQ(Checked(), 4);
    EXPECT_EQ(driver.count(ZM_TAG_SET_DEFAULT), 1u);

    // Creating the tag again drops its old value and default, while the placed choices still
    // apply. The one set then makes 5 both default and value, so the reset does not help and the
    // first entry, 1, is taken.
    ASSERT_EQ(ZelTagCreate(r(), 0, kChecked, ZEL_TYPE_BYTE), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kChecked, 0, 5), 0);  // default 5, not listed
    Trigger();
    EXPECT_EQ(Checked(), 1);
}

TEST_F(TagCheck, ListWithoutEntriesLeavesTheValue) {
    PlaceLongs(r(), 1, kChecked, 2, {});
    Prepare(ZEL_TYPE_LONG, 3, 7);
    Trigger();
    // The value goes from 7 to the default 3, and with an empty list it then stays there.
    EXPECT_EQ(Checked(), 3) << "the default is tried, there is no first choice to fall back to";
}

TEST_F(TagCheck, ListItemWithoutTheListFlagIsARangeOfItsValues) {
    PlaceLongs(r(), 1, kChecked, 2, {10, 5, 30}, 0);  // minimum 10, step 5, maximum 30
    Prepare(ZEL_TYPE_LONG, 99, 25);
    Trigger();
    EXPECT_EQ(Checked(), 25);
    ASSERT_EQ(ZelTagSetLong(r(), kChecked, 0, 27), 0);
    Trigger();
    // From 10 to 30 by 5 there are 4 steps, and 10 + 2 * 5 = 20. The earlier 25 fits, being 3
    // steps above the minimum.
    EXPECT_EQ(Checked(), 20);  // default 99 is outside too: the middle
}

TEST_F(TagCheck, NoCheckFlagAndTagsWithoutChoicesAreAlwaysValid) {
    PlaceLongRange(r(), 1, kChecked, 2, 1, 1, 5);
    Prepare(ZEL_TYPE_LONG, 9, 9, ZEL_TAGF_NO_CHECK);
    Trigger();
    EXPECT_EQ(Checked(), 9);
    EXPECT_EQ(tags::CheckChoices(r(), kTrigger), 0);
    // Called directly, the check returns the plain error code, not one packed with the record's
    // source.
    EXPECT_EQ(tags::CheckChoices(r(), 0x6FF), ZERR_TAG_NOT_FOUND);
}

TEST_F(TagCheck, ValueIsReadThroughTheDriver) {
    PlaceLongRange(r(), 1, kChecked, 2, 1, 1, 5);
    Prepare(ZEL_TYPE_LONG, 9, 9);
    // An answer from the hook replaces normal handling, and nullopt lets the message go on. The
    // check therefore sees 3, which fits 1 to 5, and leaves the stored 9 alone. The hook has to go
    // before Checked() reads, or that read would give 3 as well.
    driver.hook = [](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t p2) -> std::optional<int32_t> {
        if (ZM_MESSAGE(message) == ZM_TAG_GET_LONG && ZEL_LOWORD(p1) == kChecked) {
            *reinterpret_cast<int32_t *>(p2) = 3;
            return 0;
        }
        return std::nullopt;
    };
    Trigger();
    driver.hook = nullptr;
    EXPECT_EQ(Checked(), 9) << "the driver's own answer was valid";
}

TEST_F(TagCheck, UnchangedSetChecksNothing) {
    PlaceLongRange(r(), 1, kChecked, 2, 1, 1, 5);
    Prepare(ZEL_TYPE_LONG, 3, 9);
    int32_t now = 0;
    ASSERT_EQ(ZelTagGetLong(r(), kTrigger, 0, &now), 0);
    // The trigger still holds 0, so writing 0 back is no change and the 9 outside the range
    // survives until the real change below.
    ASSERT_EQ(ZelTagSetLong(r(), kTrigger, 0, now), 0);
    EXPECT_EQ(Checked(), 9);
    Trigger();
    EXPECT_EQ(Checked(), 3);
}

TEST_F(TagCheck, AffectedTagsAreCheckedLastFirst) {
    ASSERT_EQ(ZelTagCreate(r(), 0, 0x602, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagCreate(r(), 0, kChecked, ZEL_TYPE_LONG), 0);
    PlaceLongRange(r(), 1, kChecked, 2, 0, 1, 9);
    PlaceLongRange(r(), 2, 0x602, 3, 0, 1, 9);
    // Setting the count makes a new, empty list, so entry 0 from SetUp has to be written again.
    // Both affected tags hold 0, which fits 0 to 9, so each check costs one read and no repair
    // adds to the log.
    ASSERT_EQ(ZelTagSetAffectCount(r(), kTrigger, 2), 0);
    ASSERT_EQ(ZelTagSetAffect(r(), kTrigger, 0, kChecked), 0);
    ASSERT_EQ(ZelTagSetAffect(r(), kTrigger, 1, 0x602), 0);
    driver.log.clear();
    Trigger();
    std::vector<uint16_t> reads;
    for (const auto &entry : driver.log)
        if (ZM_MESSAGE(entry.message) == ZM_TAG_GET_LONG) reads.push_back(ZEL_LOWORD(entry.p1));
    // The trigger's own read, then the checks: entry 1 before entry 0.
    EXPECT_EQ(reads, (std::vector<uint16_t>{kTrigger, 0x602, kChecked}));
}

TEST_F(TagCheck, MissingAffectedTagIsTheLocalResultButTheSetStands) {
    ASSERT_EQ(ZelTagSetAffect(r(), kTrigger, 0, 0x6FF), 0);
    // The checks run after the new value is stored, so their error is returned while 42 stays in
    // place.
    EXPECT_EQ(ZelTagSetLong(r(), kTrigger, 0, 42), driver.Packed(ZERR_TAG_NOT_FOUND));
    int32_t value = 0;
    ASSERT_EQ(ZelTagGetLong(r(), kTrigger, 0, &value), 0);
    EXPECT_EQ(value, 42);
}

// For a range, choices holds minimum, step and maximum in that order; for a list, the entries
// themselves.
struct RationalCase {
    const char *name;
    uint32_t flags;
    std::vector<Fraction> choices;
    Fraction fallback, value, expected;
};

class RationalCheck : public TagCheck, public ::testing::WithParamInterface<RationalCase> {};

TEST_P(RationalCheck, Repairs) {
    const RationalCase &c = GetParam();
    PlaceRationals(r(), c.flags, 1, kChecked, 2, c.choices);
    ASSERT_EQ(ZelTagCreate(r(), 0, kChecked, ZEL_TYPE_RATIONAL), 0);
    const int32_t fallback[2] = {c.fallback.first, c.fallback.second};
    const int32_t value[2] = {c.value.first, c.value.second};
    ASSERT_EQ(ZelTagSetRational(r(), kChecked, 0, fallback), 0);
    ASSERT_EQ(ZelTagSetRational(r(), kChecked, 0, value), 0);
    Trigger();
    int32_t now[2] = {0, 0};
    ASSERT_EQ(ZelTagGetRational(r(), kChecked, 0, now), 0);
    EXPECT_EQ(now[0], c.expected.first);
    EXPECT_EQ(now[1], c.expected.second);
}

// Fractions compare by value: 2/4 matches the entry 1/2 and is kept as written, and a range from
// 2/1 to 4/2 has a single value, which wins over the default 5/1. On the range from 100 by 50, 250
// is three steps up and stays, while 260 is between steps and gives way to the default 300.
INSTANTIATE_TEST_SUITE_P(
    Fractions, RationalCheck,
    ::testing::Values(
        RationalCase{"ListedAsAnEqualFraction", ZEL_CHOICE_LIST, {{1, 2}, {3, 4}}, {3, 4}, {2, 4}, {2, 4}},
        RationalCase{"ListOfOne", ZEL_CHOICE_LIST, {{300, 1}}, {100, 1}, {150, 1}, {300, 1}},
        RationalCase{"ListUsesTheDefault", ZEL_CHOICE_LIST, {{100, 1}, {200, 1}}, {200, 1}, {150, 1}, {200, 1}},
        RationalCase{"RangeOnAStep", ZEL_CHOICE_RANGE, {{100, 1}, {50, 1}, {300, 1}}, {300, 1}, {250, 1}, {250, 1}},
        RationalCase{"RangeOffTheStep", ZEL_CHOICE_RANGE, {{100, 1}, {50, 1}, {300, 1}}, {300, 1}, {260, 1}, {300, 1}},
        RationalCase{"RangeBelow", ZEL_CHOICE_RANGE, {{1, 2}, {1, 4}, {2, 1}}, {1, 1}, {1, 4}, {1, 1}},
        RationalCase{"RangeOfOneValue", ZEL_CHOICE_RANGE, {{2, 1}, {1, 1}, {4, 2}}, {5, 1}, {5, 1}, {2, 1}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TagCheck, TextFallsBackToTheDefaultThenToTheFirstChoice) {
    PlaceTexts(r(), 1, kChecked, 2, {"A4", "Letter", "Legal"});
    ASSERT_EQ(ZelTagCreate(r(), 0, kChecked, ZEL_TYPE_ASCII), 0);
    ASSERT_EQ(ZelTagSetAscii(r(), kChecked, "Letter"), 0);
    ASSERT_EQ(ZelTagSetAscii(r(), kChecked, "Legal"), 0);
    auto text = [&] {
        char buffer[16] = {};
        // The size leaves out the last byte, which stays zero and ends the string even if the text
        // fills the rest.
        EXPECT_EQ(ZelTagGetAscii(r(), kChecked, sizeof buffer - 1, buffer), 0);
        return std::string(buffer);
    };
    Trigger();
    EXPECT_EQ(text(), "Legal");
    ASSERT_EQ(ZelTagSetAscii(r(), kChecked, "B5"), 0);
    Trigger();
    EXPECT_EQ(text(), "Letter");

    ASSERT_EQ(ZelTagCreate(r(), 0, kChecked, ZEL_TYPE_ASCII), 0);
    ASSERT_EQ(ZelTagSetAscii(r(), kChecked, "Executive"), 0);
    Trigger();
    EXPECT_EQ(text(), "A4");
}

TEST_F(TagCheck, ResetToAnInvalidDefaultIsRepairedWithoutEndlessResets) {
    PlaceLongRange(r(), 1, kChecked, 2, 0, 2, 10);
    Prepare(ZEL_TYPE_LONG, 7, 7);
    // The reset itself brings the check about, with no trigger involved. The default 7 is off the
    // step, so the middle is stored: 5 steps from 0 to 10, half is 2, giving 4.
    ASSERT_EQ(ZelTagSetDefault(r(), kChecked), 0);
    EXPECT_EQ(Checked(), 4);
    // Every tag at once: the trigger goes back to its default (its first
    // value), kChecked is repaired again.
    ASSERT_EQ(ZelTagSetLong(r(), kTrigger, 0, 5), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kTrigger, 0, 6), 0);
    ASSERT_EQ(ZelTagSetLong(r(), kChecked, 0, 7), 0);
    ASSERT_EQ(ZelTagSetDefault(r(), ZEL_TAG_LIST), 0);
    EXPECT_EQ(Checked(), 4);
    int32_t trigger = -1;
    ASSERT_EQ(ZelTagGetLong(r(), kTrigger, 0, &trigger), 0);
    EXPECT_EQ(trigger, 5);
}

TEST_F(TagCheck, CheckOfEveryTagAnswersTheEnumerationsFailure) {
    driver.hook = [](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t) -> std::optional<int32_t> {
        // The check of the whole list starts by asking the driver for the list's length, so a
        // failure there must come back as it is instead of passing for an empty list.
        if (ZM_MESSAGE(message) == ZM_TAG_GET_LENGTH && ZEL_LOWORD(p1) == ZEL_TAG_LIST) return ZERR_SCANNER_BUSY;
        return std::nullopt;
    };
    EXPECT_EQ(tags::CheckChoices(r(), ZEL_TAG_LIST), ZERR_SCANNER_BUSY);
    driver.hook = nullptr;
    EXPECT_EQ(tags::CheckChoices(r(), ZEL_TAG_LIST), 0);
}

}  // namespace
}  // namespace zel::test
