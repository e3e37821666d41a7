// The settings dialog's lists against a stub driver: which modes,
// resolutions, dithers, page sizes and regions are offered and in which
// order, how a typed resolution snaps to an offered one, and the page
// table's arithmetic, with the cases that once overran, divided by zero,
// looped for ever or listed what the driver does not offer.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <chrono>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "dialogs/settings_lists.h"
#include "runtime/localization.h"
#include "settings_stub_driver.h"
#include "support/settings_window.h"

namespace zel::dialogs {
namespace {

using test::SettingsWindow;
using test::StubDriver;
using Strings = std::vector<std::string>;
using Pair = StubDriver::Pair;

// ---- Modes ------------------------------------------------------------------

// Samples 1 and 3; bits 1, 2 and 8 with one sample, 8 with three.
void TwoSampleCounts(StubDriver &driver) {
    driver.longs[ZEL_TAG_SAMPLES_PER_PIXEL] = 1;
    driver.longs[ZEL_TAG_BITS_PER_SAMPLE] = 8;
    StubDriver::Choices samples;
    samples.longs = {1, 3};
    driver.Fixed(ZEL_TAG_SAMPLES_PER_PIXEL, samples);
    // The bits offered depend on the sample count in force, so the closure reads the tag each time
    // it is asked. Code that asks before setting the count gets wrong pairs: with 1 still in
    // force, 3 samples would be paired with 1, 2 and 8 bits.
    driver.choices[ZEL_TAG_BITS_PER_SAMPLE] = [](StubDriver &d) {
        StubDriver::Choices bits;
        bits.longs = d.longs[ZEL_TAG_SAMPLES_PER_PIXEL] == 1 ? std::vector<int32_t>{1, 2, 8} : std::vector<int32_t>{8};
        return bits;
    };
}

TEST(ModeList, PairsEverySampleCountWithTheBitsItOffers) {
    // A ModeEntry has the bits first and the samples second, so {8, 3} is 24-Bit Color. The
    // standard modes leave out only the 2-bit gray here.
    struct Case {
        const char *name;
        uint32_t options;
        Strings texts;
        std::vector<ModeEntry> modes;
    } cases[] = {
        {"all", 0, {"Black and White", "4-Level Gray", "256-Level Gray", "24-Bit Color"},
         {{1, 1}, {2, 1}, {8, 1}, {8, 3}}},
        {"standard modes", ZEL_SETDLG_STD_MODES, {"Black and White", "256-Level Gray", "24-Bit Color"},
         {{1, 1}, {8, 1}, {8, 3}}},
        {"black and white only", ZEL_SETDLG_BW_ONLY, {"Black and White"}, {{1, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StubDriver driver;
        TwoSampleCounts(driver);
        SettingsWindow window;
        SettingsLists lists(driver.handle());
        LoadModeTexts(lists);
        BuildModeList(lists, window.dialog(), c.options);
        EXPECT_EQ(window.Items(kModeList), c.texts);
        EXPECT_EQ(lists.modes, c.modes);
        // For the cases checked, each sample count is set once and in the driver's order.
        if (!(c.options & ZEL_SETDLG_BW_ONLY)) {
            EXPECT_EQ(driver.SetsOf(ZEL_TAG_SAMPLES_PER_PIXEL), (std::vector<int32_t>{1, 3}))
                << "the bits asked with each sample count in force";
        }
    }
}

TEST(ModeList, TextsOfTheModes) {
    // An empty handle is enough, since the mode texts depend only on the loaded formats and the
    // two numbers.
    SettingsLists lists(ZelDrvHandle{});
    LoadModeTexts(lists);
    // Gray texts show 2 to the power of the bits: 4 bits give 16 levels, and 40 bits give a number
    // that does not fit in 32 bits. Colour texts show bits times samples, so 16 x 3 is 48 and 1 x
    // 4 is 4.
    EXPECT_EQ(ModeText(lists, {4, 1}), "16-Level Gray");
    EXPECT_EQ(ModeText(lists, {16, 1}), "65536-Level Gray");
    EXPECT_EQ(ModeText(lists, {16, 3}), "48-Bit Color");
    EXPECT_EQ(ModeText(lists, {1, 4}), "4-Bit Color") << "more than one sample is colour";
    EXPECT_EQ(ModeText(lists, {40, 1}), "1099511627776-Level Gray") << "no shift past the word";
    // Format texts from a string table: one number, nothing else taken as
    // a directive.
    EXPECT_EQ(FormatNumber("%d%% of %s %d", 7), "7% of %s %d");
}

TEST(ModeList, ADriverWhoseChoicesGrowBetweenTwoLooksCannotOverrunTheTable) {
    // Each look at the bit depths finds one more: a count taken once and
    // a fill taken after it would disagree.
    StubDriver driver;
    driver.longs[ZEL_TAG_SAMPLES_PER_PIXEL] = 1;
    StubDriver::Choices samples;
    samples.longs = {1, 1, 1};
    driver.Fixed(ZEL_TAG_SAMPLES_PER_PIXEL, samples);
    int looks = 0;
    driver.choices[ZEL_TAG_BITS_PER_SAMPLE] = [&looks](StubDriver &) {
        StubDriver::Choices bits;
        // The list gains an entry on every second call: {1}, {1}, {1, 2}, {1, 2}, {1, 2, 3}. A
        // total from one pass over the sample counts is therefore too small for what a second pass
        // finds.
        for (int b = 1; b <= 1 + looks / 2; ++b) bits.longs.push_back(b);
        ++looks;
        return bits;
    };
    SettingsWindow window;
    SettingsLists lists(driver.handle());
    LoadModeTexts(lists);
    BuildModeList(lists, window.dialog(), 0);
    // No fixed number of modes is expected, as it depends on how often the driver is asked. What
    // must hold is that table and list box agree entry by entry; the sizes are asserted first
    // because the loop indexes the list box by the table's size.
    ASSERT_EQ(static_cast<int>(lists.modes.size()), window.dialog().ItemCount(kModeList));
    for (size_t i = 0; i < lists.modes.size(); ++i)
        EXPECT_EQ(window.dialog().ItemText(kModeList, static_cast<int>(i)), ModeText(lists, lists.modes[i]));
}

TEST(ModeList, NoSampleCountsNoModes) {
    StubDriver driver;
    SettingsWindow window;
    SettingsLists lists(driver.handle());
    // LoadModeTexts is not needed here: without a sample count there is no mode to give a text to.
    BuildModeList(lists, window.dialog(), 0);
    EXPECT_TRUE(lists.modes.empty());
    EXPECT_EQ(window.dialog().ItemCount(kModeList), 0);
}

// ---- Resolutions ---------------------------------------------------------------

StubDriver::Choices RationalList(std::vector<int32_t> values, uint32_t flags = 0, int32_t den = 1) {
    StubDriver::Choices c;
    c.flags = flags;
    // All values share one denominator: 1499 and 2999 over 10 stand for 149.9 and 299.9, and a
    // denominator of 0 leaves every entry without a value.
    for (int32_t v : values) c.rationals.push_back({v, den});
    return c;
}

TEST(ResolutionList, RangesAndListsOfferTheResolutionsThatFitTheRules) {
    // The expected values divide 1200, and ranges also give multiples of 100, such as 500. In
    // steps of 25 the range never lands on 240, so it is missing there. A list without its flag
    // loses 500, which does not divide 1200, while ZEL_CHOICE_LIST keeps it. When a range is read
    // as a list, its step of 1 is just a third entry, too small to be listed.
    struct Case {
        const char *name;
        StubDriver::Choices choices;
        std::vector<uint16_t> listed;
    } cases[] = {
        {"range in steps of 1", StubDriver::RationalRange({50, 1}, {600, 1}, {1, 1}),
         {50, 60, 75, 80, 100, 120, 150, 200, 240, 300, 400, 500, 600}},
        {"range in steps of 25", StubDriver::RationalRange({25, 1}, {600, 1}, {25, 1}),
         {25, 50, 75, 100, 150, 200, 300, 400, 500, 600}},
        {"list without its flag", RationalList({75, 100, 150, 200, 240, 300, 400, 500, 600}),
         {75, 100, 150, 200, 240, 300, 400, 600}},
        {"list with its flag", RationalList({75, 100, 150, 500}, ZEL_CHOICE_LIST), {75, 100, 150, 500}},
        {"rounded", RationalList({1499, 2999}, 0, 10), {150, 300}},
        // A range with halves gives each whole number once.
        {"range of halves", StubDriver::RationalRange({199, 2}, {402, 2}, {1, 2}), {100, 120, 150, 200}},
        // Different denominators: the choices are read as a list.
        {"range as a list", StubDriver::RationalRange({100, 1}, {1200, 2}, {1, 1}), {100, 600}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StubDriver driver;
        driver.Fixed(ZEL_TAG_X_RESOLUTION, c.choices);
        EXPECT_EQ(ListedResolutions(driver.handle()), c.listed);
        SettingsWindow window;
        SettingsLists lists(driver.handle());
        window.dialog().AddItem(kResolutionBox, "kept");
        BuildResolutionList(lists, window.dialog());
        Strings expected{"kept"};
        for (uint16_t d : c.listed) expected.push_back(std::to_string(d));
        EXPECT_EQ(window.Items(kResolutionBox), expected) << "appended, nothing cleared";
    }
}

TEST(ResolutionList, DegenerateRangesAndZerosEndWithoutFault) {
    // Each case must end and still give what is usable: a range that does not advance gives its
    // start alone, and one whose start lies above its end gives nothing.
    struct Case {
        const char *name;
        StubDriver::Choices choices;
        std::vector<uint16_t> listed;
    } cases[] = {
        // A step of 0 or less would walk for ever.
        {"step 0", StubDriver::RationalRange({100, 1}, {600, 1}, {0, 1}), {100}},
        {"negative step", StubDriver::RationalRange({150, 1}, {600, 1}, {-5, 1}), {150}},
        // 1200 mod 0, and a denominator of 0, would divide by zero.
        {"zero resolution", RationalList({0, 300}), {300}},
        {"zero denominators", StubDriver::RationalRange({100, 0}, {600, 0}, {1, 0}), {}},
        {"zero denominator in a list", RationalList({300, 400}, 0, 0), {}},
        {"empty range", StubDriver::RationalRange({600, 1}, {100, 1}, {1, 1}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StubDriver driver;
        driver.Fixed(ZEL_TAG_X_RESOLUTION, c.choices);
        EXPECT_EQ(ListedResolutions(driver.handle()), c.listed);
        // The results are not compared, because some of these drivers have nothing to snap to; the
        // search only has to come back.
        NearestResolution(driver.handle(), 300, true);
        NearestResolution(driver.handle(), 300, false);
    }
    // The longest range there is ends as soon as its values leave 16 bits.
    StubDriver driver;
    // In steps of 0.001 this range has over two thousand million values, but it passes 65535 after
    // about 65.5 million of them. A walk to the real end would take some thirty times as long.
    driver.Fixed(ZEL_TAG_X_RESOLUTION, StubDriver::RationalRange({1, 1000}, {INT32_MAX, 1000}, {1, 1000}));
    auto start = std::chrono::steady_clock::now();
    auto listed = ListedResolutions(driver.handle());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(listed.empty());
    // 10, 12 and 15 divide 1200 and lie in the range too, yet the list starts at 16. Its last
    // entry is the highest multiple of 100 that fits in 16 bits.
    EXPECT_EQ(listed.front(), 16);
    EXPECT_EQ(listed.back(), 65500);
    EXPECT_EQ(NearestResolution(driver.handle(), 333, false), 333);
}

TEST(NearestResolution, TheNearerNeighbourTheLowerOnATie) {
    // With the filter, 333 is no candidate because it does not divide 1200, which leaves 50, 300
    // and 400. So 340 goes to 300 when filtered (40 away against 60) but to 333 when not (7 away).
    // Values outside the list go to its first or last entry.
    struct Case {
        uint16_t q;
        bool filter;
        uint16_t expected;
    } cases[] = {
        {333, true, 300}, {350, true, 300}, {351, true, 400}, {10, true, 50},
        {999, true, 400}, {340, false, 333}, {340, true, 300}, {370, true, 400}, {400, true, 400},
    };
    StubDriver driver;
    driver.Fixed(ZEL_TAG_X_RESOLUTION, RationalList({50, 300, 333, 400}));
    for (const Case &c : cases)
        EXPECT_EQ(NearestResolution(driver.handle(), c.q, c.filter), c.expected) << c.q << (c.filter ? " filtered" : "");

    // 0 stands for no answer, so a caller must not set it as a resolution.
    StubDriver none;
    EXPECT_EQ(NearestResolution(none.handle(), 300, true), 0) << "no resolutions at all";
}

// ---- Choice-text lists ----------------------------------------------------------

// A translation of one dither, as a localization store would give it.
const char *German(const char *text, uint32_t *length) {
    // Static, because the pointer returned is used after the function has ended.
    static const char kTranslation[] = "Geordnet 4x4";
    // Null means that there is no translation, but the length is filled in even then. It includes
    // the terminator in both cases: 13 for the 12 characters of the translation.
    if (std::strcmp(text, "Ordered 4x4") != 0) {
        *length = static_cast<uint32_t>(std::strlen(text) + 1);
        return nullptr;
    }
    *length = sizeof kTranslation;
    return kTranslation;
}

TEST(ChoiceTextList, ShowsTranslationsAndWritesTheTextsOfTheDriver) {
    // The converter is shared by the whole process. Putting it back in a destructor keeps the
    // German text out of later tests, however this one ends.
    struct Translation {
        Translation() { loc::ReplaceConverterForTesting(&German); }
        ~Translation() { loc::ReplaceConverterForTesting(nullptr); }
    } translation;
    StubDriver driver;
    driver.texts[ZEL_TAG_DITHER] = "Ordered 4x4";
    StubDriver::Choices dithers;
    dithers.texts = {"None", "Ordered 4x4", "Ordered 8x8"};
    driver.Fixed(ZEL_TAG_DITHER, dithers);
    SettingsWindow window;
    SettingsLists lists(driver.handle());
    ui::Dialog &d = window.dialog();

    // The last argument decides whether the tag's current text gets selected. With false nothing
    // is, although that text is among the entries.
    FillChoiceTextList(lists, d, kDitherList, ZEL_TAG_DITHER, false);
    EXPECT_EQ(window.Items(kDitherList), (Strings{"None", "Geordnet 4x4", "Ordered 8x8"}));
    EXPECT_EQ(d.Selection(kDitherList), -1);
    EXPECT_EQ(FindChoiceTextEntry(lists, d, kDitherList, "Ordered 4x4"), 1);
    EXPECT_EQ(FindChoiceTextEntry(lists, d, kDitherList, "Geordnet 4x4"), -1) << "the shown text is not the tag's";
    EXPECT_EQ(FindChoiceTextEntry(lists, d, kDitherList, "ordered 8x8"), -1) << "case counts";
    // The driver knows only its own texts, so a translated entry has to lead back to the original
    // before the tag is written. Entry 2 has no translation, and its shown text is the answer.
    EXPECT_EQ(UntranslatedText(lists, d, kDitherList, 1), "Ordered 4x4");
    EXPECT_EQ(UntranslatedText(lists, d, kDitherList, 2), "Ordered 8x8");

    // The untranslated copies have to go with the entries, or a refilled list would find copies of
    // entries that no longer exist.
    ClearChoiceTextList(lists, d, kDitherList);
    EXPECT_EQ(d.ItemCount(kDitherList), 0);
    EXPECT_EQ(lists.untranslated.count(kDitherList), 0u);
    FillChoiceTextList(lists, d, kDitherList, ZEL_TAG_DITHER, true);
    EXPECT_EQ(d.Selection(kDitherList), 1) << "the current text, untranslated";
    EXPECT_EQ(lists.untranslated[kDitherList].size(), 1u) << "one copy per translated entry";

    // Only the tag's value becomes unreadable here.
    driver.unreadable.push_back(ZEL_TAG_DITHER);
    ClearChoiceTextList(lists, d, kDitherList);
    FillChoiceTextList(lists, d, kDitherList, ZEL_TAG_DITHER, true);
    EXPECT_EQ(d.Selection(kDitherList), -1) << "no current text, nothing selected";
}

// ---- Page table ---------------------------------------------------------------

// A whole-page scanner of 2550 x 4200 pixels at 300 dpi; the area's maxima
// shrink by the position, as a scanner's do.
void WholePage(StubDriver &driver, int32_t step = 1) {
    driver.rationals[ZEL_TAG_X_RESOLUTION] = {300, 1};
    driver.rationals[ZEL_TAG_Y_RESOLUTION] = {300, 1};
    // The position starts off the corner, so the maxima first read 2450 x 4150. Code that measures
    // the whole page has to move the position to 0 beforehand.
    driver.longs[ZEL_TAG_X_POSITION] = 100;
    driver.longs[ZEL_TAG_Y_POSITION] = 50;
    driver.longs[ZEL_TAG_IMAGE_WIDTH] = 1000;
    driver.longs[ZEL_TAG_IMAGE_LENGTH] = 1000;
    for (auto [tag, position, full] : {std::tuple<uint16_t, uint16_t, int32_t>{ZEL_TAG_IMAGE_WIDTH, ZEL_TAG_X_POSITION, 2550},
                                       {ZEL_TAG_IMAGE_LENGTH, ZEL_TAG_Y_POSITION, 4200}}) {
        // The closure works out the maximum from the position at the time of the call: a width of
        // 2550 at position 0, 2520 at position 30. Tag, size and step are copied in, as they do
        // not outlive this function.
        driver.choices[tag] = [position, full, step](StubDriver &d) {
            return StubDriver::LongRange(step, full - d.longs[position], step);
        };
    }
}

TEST(PageTable, OffersThePagesThatFitTheWholePage) {
    StubDriver driver;
    WholePage(driver);
    SettingsWindow window;
    SettingsLists lists(driver.handle());
    BuildPageTableList(lists, window.dialog());
    EXPECT_EQ(window.Items(kPageSizeList),
              (Strings{"Scanner Default", "Letter Size - 8.5 x 11 in", "Legal Size - 8.5 x 14 in", "A Size - 216 x 279 mm",
                       "A4 Size - 210 x 297 mm", "A5 Size - 148 x 210 mm", "B5 Size - 176 x 250 mm"}));
    // pageMap leads from a list entry to its row in the page table, with -1 for Scanner Default.
    // Pages that do not fit are skipped, so the two numbers drift apart: entry 4 is row 11.
    EXPECT_EQ(lists.pageMap, (std::vector<int>{-1, 0, 1, 2, 11, 12, 18}));
    EXPECT_EQ(driver.longs[ZEL_TAG_X_POSITION], 100) << "the tags are as they were";
    EXPECT_EQ(driver.Count(ZM_TAG_SAVE_VALUE), driver.Count(ZM_TAG_RESTORE_VALUE));

    driver.unreadable.push_back(ZEL_TAG_Y_RESOLUTION);
    // Building again replaces the earlier entries, so the seven pages from before are gone.
    BuildPageTableList(lists, window.dialog());
    EXPECT_EQ(window.Items(kPageSizeList), Strings{"Scanner Default"}) << "nothing to measure pages with";
}

TEST(PageTable, ChoosingAPageSetsTheAreaWithinTheMaximaDownToTheSteps) {
    // With steps of 8 a length of 3507 drops to 438 x 8 = 3504, while 2480 is already 310 x 8.
    // Legal comes to 2551 x 4204 and is offered all the same, so a page may exceed the sheet by a
    // few pixels and is cut to the maximum when applied.
    struct Case {
        const char *page;
        int32_t step;
        int32_t width, length;
    } cases[] = {
        {"A4 Size - 210 x 297 mm", 1, 2480, 3507},
        {"A4 Size - 210 x 297 mm", 8, 2480, 3504},
        {"Legal Size - 8.5 x 14 in", 1, 2551 - 1, 4200},  // 4204 pixels, clamped to the maximum
        {"Scanner Default", 1, 2550, 4200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " step " + std::to_string(c.step));
        StubDriver driver;
        WholePage(driver, c.step);
        SettingsWindow window;
        SettingsLists lists(driver.handle());
        BuildPageTableList(lists, window.dialog());
        int entry = -1;
        // The entry is looked up by its text because its number depends on which pages fit. The
        // assertion after the loop stops the test before -1 is applied as an entry.
        for (int i = 0; i < window.dialog().ItemCount(kPageSizeList); ++i)
            if (window.dialog().ItemText(kPageSizeList, i) == c.page) entry = i;
        ASSERT_GE(entry, 0);
        // The position has to reach 0 before the size is set: with y still at 50 the maximum
        // length would be 4150, and 4200 would be out of reach.
        ApplyPageTableEntry(lists, entry);
        EXPECT_EQ(driver.longs[ZEL_TAG_X_POSITION], 0);
        EXPECT_EQ(driver.longs[ZEL_TAG_Y_POSITION], 0);
        EXPECT_EQ(driver.longs[ZEL_TAG_IMAGE_WIDTH], c.width);
        EXPECT_EQ(driver.longs[ZEL_TAG_IMAGE_LENGTH], c.length);
        // One set means that the final length is worked out first and written once, without trial
        // values on the way.
        EXPECT_EQ(driver.SetsOf(ZEL_TAG_IMAGE_LENGTH).size(), 1u);
        EXPECT_GT(driver.log.size(), 0u);
    }
}

TEST(PageTable, TheRefreshKeepsFollowsOrLeavesThePage) {
    StubDriver driver;
    WholePage(driver);
    SettingsWindow window;
    SettingsLists lists(driver.handle());
    ui::Dialog &d = window.dialog();
    BuildPageTableList(lists, d);
    const int letter = 1, a4 = 4;

    // Nothing selected: the area is searched for.
    driver.longs[ZEL_TAG_X_POSITION] = 0;
    // Writing to the stub's longs stands for the scanner changing its own values. Such writes are
    // not among the recorded sets, so SetsOf counts only what the dialog code does.
    driver.longs[ZEL_TAG_Y_POSITION] = 0;
    driver.longs[ZEL_TAG_IMAGE_WIDTH] = 2550;
    driver.longs[ZEL_TAG_IMAGE_LENGTH] = 3300;
    CheckPageTableSelection(lists, d);
    // 2550 x 3300 is exactly Letter, but the A Size of 216 x 279 mm is only a few pixels away and
    // would match too. The order of the table decides.
    EXPECT_EQ(d.Selection(kPageSizeList), letter) << "the first page within 3 mm";

    // A4 chosen, then the scanner grows the area a little: A4 again.
    d.Select(kPageSizeList, a4);
    ApplyPageTableEntry(lists, a4);
    // 2500 is 20 pixels wider than A4 and the length is unchanged: an area at least as large as
    // the chosen page counts as that page and is cut back to it.
    driver.longs[ZEL_TAG_IMAGE_WIDTH] = 2500;
    size_t sets = driver.SetsOf(ZEL_TAG_IMAGE_WIDTH).size();
    CheckPageTableSelection(lists, d);
    EXPECT_EQ(d.Selection(kPageSizeList), a4);
    EXPECT_EQ(driver.longs[ZEL_TAG_IMAGE_WIDTH], 2480) << "the page applied again";
    EXPECT_EQ(driver.SetsOf(ZEL_TAG_IMAGE_WIDTH).size(), sets + 1);

    // A part of A4 away from the corner stays A4 (while A4 still fits
    // beside the position).
    driver.longs[ZEL_TAG_X_POSITION] = 30;
    // At position 30 the width can still reach 2520, and A4 needs 2480. An area smaller in both
    // directions counts as a part of the page, so neither the selection nor the size changes.
    driver.longs[ZEL_TAG_IMAGE_WIDTH] = 1000;
    driver.longs[ZEL_TAG_IMAGE_LENGTH] = 1000;
    CheckPageTableSelection(lists, d);
    EXPECT_EQ(d.Selection(kPageSizeList), a4);
    EXPECT_EQ(driver.longs[ZEL_TAG_IMAGE_WIDTH], 1000) << "left as it is";

    // An area longer than A4 but narrower, matching no page: "Scanner
    // Default".
    driver.longs[ZEL_TAG_X_POSITION] = 0;
    driver.longs[ZEL_TAG_IMAGE_WIDTH] = 2000;
    // 4100 is more than A4's 3507 while 2000 is less than its 2480, so the area is neither a grown
    // A4 nor a part of it, and the search by size starts again.
    driver.longs[ZEL_TAG_IMAGE_LENGTH] = 4100;
    CheckPageTableSelection(lists, d);
    EXPECT_EQ(d.Selection(kPageSizeList), 0);
    // The log takes in every message to the driver, so an equal size shows that not even a tag was
    // read.
    size_t before = driver.log.size();
    CheckPageTableSelection(lists, d);
    EXPECT_EQ(driver.log.size(), before) << "\"Scanner Default\" looks at nothing";
}

// ---- Regions ----------------------------------------------------------------

constexpr uint16_t kRegion = 0x69A, kFront = 0x6AC, kBack = 0x6AB;

// The two counts are ranges from 1, whose upper ends serve as the maxima for each side. The
// current counts of 2 and 3 differ, so that front and back cannot be mixed up unnoticed.
void Regions(StubDriver &driver, std::vector<int32_t> values, int32_t front, int32_t back) {
    StubDriver::Choices regions;
    regions.longs = std::move(values);
    driver.Fixed(kRegion, regions);
    driver.Fixed(kFront, StubDriver::LongRange(1, front, 1));
    driver.Fixed(kBack, StubDriver::LongRange(1, back, 1));
    driver.longs[kRegion] = 1;
    driver.longs[kFront] = 2;
    driver.longs[kBack] = 3;
}

TEST(RegionList, MainScansFirstThenTheAdditionalRegionsTheDriverOffers) {
    // The values come out in a fixed order whatever the driver's: 0, 1 and -1 first, then the
    // front regions rising, then the back ones. A region is dropped if its number exceeds the
    // maximum of its side: with a front maximum of 3 and a back maximum of 2, both 4 and -3 go.
    // The text shows the value less one, so region 5 is Front Region #4 even when 3 and 4 are
    // missing.
    struct Case {
        const char *name;
        std::vector<int32_t> choices;
        int32_t front, back;
        std::vector<int32_t> values;
        Strings texts;
    } cases[] = {
        {"the example",
         {1, 0, -1, 2, 3, -2},
         3,
         2,
         {0, 1, -1, 2, 3, -2},
         {"Both Main Scans", "Front Main Scan", "Back Main Scan", "Front Region #1", "Front Region #2",
          "Back Region #1"}},
        {"beyond the maxima", {1, 2, 4, -1, -2, -3}, 3, 2, {1, -1, 2, -2},
         {"Front Main Scan", "Back Main Scan", "Front Region #1", "Back Region #1"}},
        // The driver offers regions 2 and 5: a list of 2 ... F + 1 would
        // show 2 and 3, and 3 is not the driver's.
        {"a gap", {1, 5, 2, -4}, 5, 4, {1, 2, 5, -4}, {"Front Main Scan", "Front Region #1", "Front Region #4", "Back Region #3"}},
        {"twice the same", {0, 2, 2, -2, -2}, 3, 3, {0, 2, -2}, {"Both Main Scans", "Front Region #1", "Back Region #1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StubDriver driver;
        Regions(driver, c.choices, c.front, c.back);
        SettingsWindow window;
        SettingsLists lists(driver.handle());
        // This list is emptied before it is filled, unlike the resolution box, so the old entry
        // must not show up.
        window.dialog().AddItem(kRegionList, "stale");
        BuildRegionList(lists, window.dialog(), kRegion, kFront, kBack);
        EXPECT_EQ(lists.regionValues, c.values);
        EXPECT_EQ(window.Items(kRegionList), c.texts);
        EXPECT_EQ(lists.frontMaximum, c.front);
        EXPECT_EQ(lists.backMaximum, c.back);
        // regionChoices is the driver's own number of choices, with dropped and repeated ones
        // included: 5 for the last case, which lists only 3.
        EXPECT_EQ(lists.regionChoices, c.choices.size());
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(RegionText(c.values[i]), c.texts[i]);
    }
}

TEST(RegionList, TheCountsShowForTheSidesWithAdditionalRegions) {
    // Both maxima are 3 in every case, so a maximum above 1 is not enough to show a count. The
    // driver must also offer a region beyond the main scan on that side.
    struct Case {
        std::vector<int32_t> choices;
        bool front, back;
    } cases[] = {
        {{0, 1, -1, 2, -2}, true, true},
        {{0, 1, 2}, true, false},
        {{0, -1, -2}, false, true},
        {{0, 1, -1}, false, false},
    };
    for (const Case &c : cases) {
        StubDriver driver;
        Regions(driver, c.choices, 3, 3);
        SettingsWindow window;
        SettingsLists lists(driver.handle());
        ui::Dialog &d = window.dialog();
        BuildRegionList(lists, d, kRegion, kFront, kBack);
        EXPECT_EQ(d.IsVisible(kFrontEdit), c.front);
        EXPECT_EQ(d.IsEnabled(kFrontEdit), c.front) << "hidden means disabled";
        EXPECT_EQ(d.IsVisible(kFrontLabel), c.front);
        EXPECT_EQ(d.IsVisible(kBackEdit), c.back);
        EXPECT_EQ(d.IsEnabled(kBackLabel), c.back);
        // The common label belongs to both sides and stays as long as one of them has a count.
        EXPECT_EQ(d.IsVisible(kAdditionalRegionsLabel), c.front || c.back);
        if (c.front) {
            EXPECT_EQ(d.Text(kFrontEdit), "1") << "the count less the main scan";
        }
        // The back tag holds 3, and taking off the main scan leaves 2.
        if (c.back) {
            EXPECT_EQ(d.Text(kBackEdit), "2");
        }
    }
}

TEST(RegionList, UnreadableMaximaOfferNoAdditionalRegions) {
    StubDriver driver;
    StubDriver::Choices regions;
    regions.longs = {0, 1, -1, 2, -2};
    driver.Fixed(kRegion, regions);
    SettingsWindow window;
    SettingsLists lists(driver.handle());
    // Neither count tag has choices here, so 2 and -2 are left out even though the driver offers
    // them; the main scans need no maximum.
    BuildRegionList(lists, window.dialog(), kRegion, kFront, kBack);
    EXPECT_EQ(lists.regionValues, (std::vector<int32_t>{0, 1, -1}));
    EXPECT_FALSE(window.dialog().IsVisible(kAdditionalRegionsLabel));
    // The same window still holds the three main scans from the build above, so a count of 0 shows
    // that the list is emptied even when there is nothing to put in it.
    StubDriver nothing;
    SettingsLists empty(nothing.handle());
    BuildRegionList(empty, window.dialog(), kRegion, kFront, kBack);
    EXPECT_EQ(window.dialog().ItemCount(kRegionList), 0) << "no choices, no list";
}

}  // namespace
}  // namespace zel::dialogs
