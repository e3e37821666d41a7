// The page-size driver through the real loader: PAGEFIX (tests/fixtures/
// pagefix.c), a scanner that knows only its largest image, loaded with the
// page-size request, so that ZelDrvInitialize puts PagesizeZelMain in front
// of it; the pages it offers, the limits of the image's size and position
// that follow the chosen page, the resets, and the faults of the
// arithmetic.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/pagefix.h"
#include "support/driver_choices.h"
#include "support/driver_sandbox.h"
#include "support/test_env.h"

namespace {

using zel::test::DriverSandbox;
using zel::test::TextChoices;

const std::string kDefault = "Scanner Default";
const std::string kLetter = "Letter Size - 8.5 x 11 in";
const std::string kLegal = "Legal Size - 8.5 x 14 in";
const std::string kASize = "A Size - 216 x 279 mm";
const std::string kA4 = "A4 Size - 210 x 297 mm";
const std::string kA5 = "A5 Size - 148 x 210 mm";
const std::string kB5 = "B5 Size - 176 x 250 mm";
const std::string kB0 = "B0 Size - 1000 x 1414 mm";

using Configuration = std::vector<std::pair<uint16_t, int32_t>>;

// PAGEFIX, configured before it is initialized, with the page-size driver.
class PageScanner {
public:
    explicit PageScanner(const Configuration &configuration) {
        box_.Install("pagefix", box_.drivers);
        EXPECT_EQ(ZelDrvLoad(nullptr, "pagefix", &handle, ZEL_LOAD_PAGE_SIZE), 0);
        for (auto [tag, value] : configuration) EXPECT_EQ(ZelTagSetLong(&handle, tag, 0, value), 0) << tag;
        initialized = ZelDrvInitialize(&handle, 0, 0);
    }
    ~PageScanner() { ZelDrvUnload(&handle); }
    PageScanner(const PageScanner &) = delete;
    PageScanner &operator=(const PageScanner &) = delete;

    int32_t Value(uint16_t tag) const {
        int32_t value = -1;
        EXPECT_EQ(ZelTagGetLong(&handle, tag, 0, &value), 0) << std::hex << tag;
        return value;
    }
    int32_t Largest(uint16_t tag) const {
        int32_t value = -1;
        EXPECT_EQ(ZelChoiceGetLong(&handle, tag, ZEL_CHOICE_LAST, &value), 0) << std::hex << tag;
        return value;
    }
    uint16_t Count(uint16_t tag) const {
        uint16_t count = 0;
        EXPECT_EQ(ZelChoiceGetCount(&handle, tag, &count), 0) << std::hex << tag;
        return count;
    }
    std::string Page() const {
        char text[128] = {};
        EXPECT_EQ(ZelTagGetAscii(&handle, ZEL_TAG_PAGE_SIZE, sizeof text - 1, text), 0);
        return text;
    }
    int32_t Choose(const std::string &page) { return ZelTagSetAscii(&handle, ZEL_TAG_PAGE_SIZE, page.c_str()); }
    int32_t Set(uint16_t tag, int32_t value) { return ZelTagSetLong(&handle, tag, 0, value); }
    int32_t SetResolution(uint16_t tag, int32_t numerator, int32_t denominator = 1) {
        const int32_t pair[2] = {numerator, denominator};
        return ZelTagSetRational(&handle, tag, 0, pair);
    }

    ZelDrvHandle handle{};
    int32_t initialized = 0;

private:
    DriverSandbox box_;
};

// ---- The pages offered ------------------------------------------------------

struct OfferCase {
    const char *name;
    Configuration configuration;
    std::vector<std::string> pages;
};

void PrintTo(const OfferCase &c, std::ostream *out) { *out << c.name; }

class PagesOffered : public ::testing::TestWithParam<OfferCase> {};

// The pages of the table that the scanner's largest image holds, with a
// tenth of an inch to spare, in the table's order; "Scanner Default" first
// and chosen.
TEST_P(PagesOffered, AreThoseThatFitTheLargestImage) {
    PageScanner scanner(GetParam().configuration);
    ASSERT_EQ(scanner.initialized, 0);
    EXPECT_EQ(TextChoices(&scanner.handle, ZEL_TAG_PAGE_SIZE), GetParam().pages);
    EXPECT_EQ(scanner.Page(), kDefault);
}

// The whole table: "Scanner Default" (6019), then 6000 to 6018.
std::vector<std::string> AllPages() {
    std::vector<int> texts{ZEL_TEXT_PAGE_SCANNER_DEFAULT};
    for (int text = ZEL_TEXT_PAGE_FIRST; text < ZEL_TEXT_PAGE_SCANNER_DEFAULT; ++text) texts.push_back(text);
    std::vector<std::string> pages;
    for (int text : texts) {
        char name[ZEL_TEXT_SIZE] = {};
        EXPECT_GT(ZelLoadString(ZelLibraryInstance(), static_cast<int16_t>(-text), name, sizeof name), 0);
        pages.emplace_back(name);
    }
    return pages;
}

INSTANTIATE_TEST_SUITE_P(
    Scanners, PagesOffered,
    ::testing::Values(
        // 9921 x 14031 in 1/1200 inch: A4, and what is smaller; Letter is
        // 10200 wide.
        OfferCase{"A4At1200", {}, {kDefault, kA4, kA5, kB5}},
        OfferCase{"LegalSheetAt300",
                  {{PAGEFIX_TAG_WIDTH, 2550}, {PAGEFIX_TAG_LENGTH, 4200}, {PAGEFIX_TAG_RESOLUTION, 300}},
                  {kDefault, kLetter, kLegal, kASize, kA4, kA5, kB5}},
        // Letter is 10200 wide: at most 120 more than the scanner's width.
        OfferCase{"LetterWithinTheTolerance",
                  {{PAGEFIX_TAG_WIDTH, 10080}, {PAGEFIX_TAG_LENGTH, 14031}},
                  {kDefault, kLetter, kA4, kA5, kB5}},
        OfferCase{"LetterJustBeyondIt",
                  {{PAGEFIX_TAG_WIDTH, 10079}, {PAGEFIX_TAG_LENGTH, 14031}},
                  {kDefault, kA4, kA5, kB5}},
        // 1200 dpi written as 120000/100: the scanner's width times 1200
        // times the denominator is 6e9, beyond 32 bits.
        OfferCase{"EveryPageOnALargeScannerWithABigDenominator",
                  {{PAGEFIX_TAG_WIDTH, 50000},
                   {PAGEFIX_TAG_LENGTH, 70000},
                   {PAGEFIX_TAG_RESOLUTION, 120000},
                   {PAGEFIX_TAG_DENOMINATOR, 100}},
                  AllPages()}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The limits that follow the page ------------------------------------------

// The page chosen by its name limits the image as the table says: A4 at
// 300 dpi is 9921 * 300 / 1200 = 2480 by 3507 pixels, and "Scanner
// Default" gives the scanner's whole image back.
TEST(PageLimits, ChoosingAPageByNameSetsTheImageToIt) {
    PageScanner scanner({{PAGEFIX_TAG_WIDTH, 2550}, {PAGEFIX_TAG_LENGTH, 4200}, {PAGEFIX_TAG_RESOLUTION, 300}});
    ASSERT_EQ(scanner.initialized, 0);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 2550);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_LENGTH), 4200);
    ASSERT_EQ(scanner.Set(ZEL_TAG_X_POSITION, 30), 0);
    ASSERT_EQ(scanner.Set(ZEL_TAG_Y_POSITION, 40), 0);

    ASSERT_EQ(scanner.Choose(kA4), 0);
    EXPECT_EQ(scanner.Page(), kA4);
    EXPECT_EQ(scanner.Value(ZEL_TAG_X_POSITION), 0);
    EXPECT_EQ(scanner.Value(ZEL_TAG_Y_POSITION), 0);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 2480);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_LENGTH), 3507);
    EXPECT_EQ(scanner.Largest(ZEL_TAG_IMAGE_WIDTH), 2480);
    EXPECT_EQ(scanner.Largest(ZEL_TAG_IMAGE_LENGTH), 3507);
    EXPECT_EQ(scanner.Largest(ZEL_TAG_X_POSITION), 2480);
    EXPECT_EQ(scanner.Largest(ZEL_TAG_Y_POSITION), 3507);

    ASSERT_EQ(scanner.Choose(kDefault), 0);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 2550);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_LENGTH), 4200);
}

// A list of widths: the largest answered is the largest choice not above
// what the page leaves right of the position, and the count is that of the
// choices up to it, so that choice count - 1 is that largest one, as the
// settings dialog reads it.
TEST(PageLimits, ListChoicesStopAtThePageRightOfThePosition) {
    PageScanner scanner({{PAGEFIX_TAG_KIND, PAGEFIX_LISTS},
                         {PAGEFIX_TAG_WIDTH, 3000},
                         {PAGEFIX_TAG_LENGTH, 4200},
                         {PAGEFIX_TAG_RESOLUTION, 300}});
    ASSERT_EQ(scanner.initialized, 0);
    ASSERT_EQ(scanner.Choose(kLetter), 0);
    // 1000, 1950, 2000, 2550, 2600, 3000: Letter is 2550 wide.
    EXPECT_EQ(scanner.Largest(ZEL_TAG_IMAGE_WIDTH), 2550);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 2550);
    EXPECT_EQ(scanner.Count(ZEL_TAG_IMAGE_WIDTH), 4);

    ASSERT_EQ(scanner.Set(ZEL_TAG_X_POSITION, 600), 0);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 1950);
    EXPECT_EQ(scanner.Largest(ZEL_TAG_IMAGE_WIDTH), 1950);
    const uint16_t count = scanner.Count(ZEL_TAG_IMAGE_WIDTH);
    EXPECT_EQ(count, 2);
    int32_t last = 0;
    ASSERT_EQ(ZelChoiceGetLong(&scanner.handle, ZEL_TAG_IMAGE_WIDTH, static_cast<uint16_t>(count - 1), &last), 0);
    EXPECT_EQ(last, scanner.Largest(ZEL_TAG_IMAGE_WIDTH));
    // Letter is 3300 long: 1000, 3300, 3400, 4200.
    EXPECT_EQ(scanner.Largest(ZEL_TAG_IMAGE_LENGTH), 3300);
    EXPECT_EQ(scanner.Count(ZEL_TAG_IMAGE_LENGTH), 2);
}

// A range of 16 to 100 in steps of 4 with 50 left on the page: the largest
// is 48, the ninth choice.
TEST(PageLimits, RangeChoicesStopAtTheLastStepWithinThePage) {
    PageScanner scanner({{PAGEFIX_TAG_MINIMUM, 16},
                         {PAGEFIX_TAG_STEP, 4},
                         {PAGEFIX_TAG_WIDTH, 100},
                         {PAGEFIX_TAG_LENGTH, 100},
                         {PAGEFIX_TAG_RESOLUTION, 6}});
    ASSERT_EQ(scanner.initialized, 0);
    ASSERT_EQ(scanner.Choose(kLetter), 0);  // 10200 * 6 / 1200 = 51 pixels wide
    ASSERT_EQ(scanner.Set(ZEL_TAG_X_POSITION, 1), 0);
    EXPECT_EQ(scanner.Largest(ZEL_TAG_IMAGE_WIDTH), 48);
    EXPECT_EQ(scanner.Count(ZEL_TAG_IMAGE_WIDTH), 9);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 48);
}

// Pages and resolutions whose products pass 32 bits: B0 at 1200 dpi
// written as 120000/100 is 47244 by 66803 pixels.
TEST(PageLimits, LargePagesAtFineResolutionsKeepTheirSize) {
    PageScanner scanner({{PAGEFIX_TAG_WIDTH, 50000},
                         {PAGEFIX_TAG_LENGTH, 70000},
                         {PAGEFIX_TAG_RESOLUTION, 120000},
                         {PAGEFIX_TAG_DENOMINATOR, 100}});
    ASSERT_EQ(scanner.initialized, 0);
    ASSERT_EQ(scanner.Choose(kB0), 0);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 47244);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_LENGTH), 66803);
    // 66803 choices of a range with step 1 do not count in 16 bits: the
    // largest still comes right.
    EXPECT_EQ(scanner.Largest(ZEL_TAG_IMAGE_LENGTH), 66803);
}

// Resets: a resolution moves its position to 0 and the size to the whole
// page at the new resolution; a new bit depth brings both sizes to the
// page.
TEST(PageLimits, ResolutionAndDepthBringTheImageBackToThePage) {
    PageScanner scanner({{PAGEFIX_TAG_WIDTH, 10000}, {PAGEFIX_TAG_LENGTH, 10000}, {PAGEFIX_TAG_RESOLUTION, 300}});
    ASSERT_EQ(scanner.initialized, 0);
    ASSERT_EQ(scanner.Choose(kLetter), 0);
    ASSERT_EQ(scanner.Set(ZEL_TAG_X_POSITION, 100), 0);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 2450);
    ASSERT_EQ(scanner.SetResolution(ZEL_TAG_X_RESOLUTION, 600), 0);
    EXPECT_EQ(scanner.Value(ZEL_TAG_X_POSITION), 0);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 5100);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_LENGTH), 3300) << "the other side keeps its resolution";

    ASSERT_EQ(ZelTagSetLong(&scanner.handle, ZEL_TAG_IMAGE_WIDTH, 0, 100), 0);
    ASSERT_EQ(ZelTagSetLong(&scanner.handle, ZEL_TAG_IMAGE_LENGTH, 0, 100), 0);
    ASSERT_EQ(scanner.Set(ZEL_TAG_BITS_PER_SAMPLE, 8), 0);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 5100);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_LENGTH), 3300);
}

// A PageSize text that names no page of the table leaves the scanner's own
// limits.
TEST(PageLimits, AnUnknownPageLeavesTheScannersOwnLimits) {
    PageScanner scanner({{PAGEFIX_TAG_WIDTH, 2550}, {PAGEFIX_TAG_LENGTH, 4200}, {PAGEFIX_TAG_RESOLUTION, 300}});
    ASSERT_EQ(scanner.initialized, 0);
    ASSERT_EQ(scanner.Choose(kA5), 0);
    ASSERT_EQ(scanner.Choose("A4"), 0);
    EXPECT_EQ(scanner.Largest(ZEL_TAG_IMAGE_WIDTH), 2550);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 2550);
    EXPECT_EQ(scanner.Count(ZEL_TAG_IMAGE_WIDTH), 2550);
}

// Initializing the driver again reaches the driver, and the pages stay as
// they were set up.
TEST(PageLimits, ALaterInitializationIsTheDriversAndKeepsThePages) {
    PageScanner scanner({{PAGEFIX_TAG_WIDTH, 2550}, {PAGEFIX_TAG_LENGTH, 4200}, {PAGEFIX_TAG_RESOLUTION, 300}});
    ASSERT_EQ(scanner.initialized, 0);
    EXPECT_EQ(scanner.Value(PAGEFIX_TAG_INITIALIZED), 1) << "before the page-size driver came in";
    ASSERT_EQ(scanner.Choose(kA5), 0);
    uint16_t highest = 0;
    ASSERT_EQ(ZelChoiceMaxID(&scanner.handle, &highest), 0);
    const std::vector<std::string> pages = TextChoices(&scanner.handle, ZEL_TAG_PAGE_SIZE);
    ASSERT_EQ(ZelDrvInitialize(&scanner.handle, 0, 0), 0);
    EXPECT_EQ(scanner.Value(PAGEFIX_TAG_INITIALIZED), 2);
    EXPECT_EQ(TextChoices(&scanner.handle, ZEL_TAG_PAGE_SIZE), pages);
    uint16_t after = 0;
    ASSERT_EQ(ZelChoiceMaxID(&scanner.handle, &after), 0);
    EXPECT_EQ(after, highest) << "no second list";
    EXPECT_EQ(scanner.Page(), kA5);
    EXPECT_EQ(scanner.handle.lpfnProc, &PagesizeZelMain);
}

// ---- Failures --------------------------------------------------------------

// A set that the driver refuses answers its refusal: what would follow it
// (the sizes that follow the depth, the positions that follow the page)
// does not happen and cannot hide it.
TEST(PageFailures, ARefusedSetAnswersItsRefusalAndChangesNothingElse) {
    PageScanner scanner({{PAGEFIX_TAG_WIDTH, 2550}, {PAGEFIX_TAG_LENGTH, 4200}, {PAGEFIX_TAG_RESOLUTION, 300}});
    ASSERT_EQ(scanner.initialized, 0);
    ASSERT_EQ(scanner.Set(ZEL_TAG_IMAGE_WIDTH, 100), 0);
    ASSERT_EQ(scanner.Set(PAGEFIX_TAG_REFUSE, ZEL_TAG_BITS_PER_SAMPLE), 0);
    EXPECT_EQ(ZelErrorNumber(scanner.Set(ZEL_TAG_BITS_PER_SAMPLE, 8)), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 100);

    ASSERT_EQ(scanner.Set(ZEL_TAG_X_POSITION, 50), 0);
    ASSERT_EQ(scanner.Set(PAGEFIX_TAG_REFUSE, ZEL_TAG_PAGE_SIZE), 0);
    EXPECT_EQ(ZelErrorNumber(scanner.Choose(kA4)), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(scanner.Page(), kDefault);
    EXPECT_EQ(scanner.Value(ZEL_TAG_X_POSITION), 50);
}

// A resolution of 0 dots per inch cannot measure a page, and a range
// without a step has no index to limit: both are refused with "Division by
// zero detected.", never computed.
TEST(PageFailures, ZeroResolutionsAndStepsAreRefused) {
    {
        PageScanner scanner({{PAGEFIX_TAG_RESOLUTION, 0}});
        ASSERT_EQ(scanner.initialized, 0);
        EXPECT_EQ(TextChoices(&scanner.handle, ZEL_TAG_PAGE_SIZE), std::vector<std::string>{kDefault})
            << "nothing but the scanner's own image can be offered";
        EXPECT_EQ(scanner.Largest(ZEL_TAG_IMAGE_WIDTH), 9921);
        EXPECT_EQ(ZelErrorNumber(scanner.Choose(kA4)), ZERR_DIVISION_BY_ZERO);
    }
    {
        // The set-up brings the width to its largest, which needs the step.
        PageScanner scanner({{PAGEFIX_TAG_STEP, 0}, {PAGEFIX_TAG_RESOLUTION, 300}});
        EXPECT_EQ(ZelErrorNumber(scanner.initialized), ZERR_DIVISION_BY_ZERO);
        int32_t value = 0;
        uint16_t count = 0;
        EXPECT_EQ(ZelErrorNumber(ZelChoiceGetLong(&scanner.handle, ZEL_TAG_IMAGE_WIDTH, ZEL_CHOICE_LAST, &value)),
                  ZERR_DIVISION_BY_ZERO);
        EXPECT_EQ(ZelErrorNumber(ZelChoiceGetCount(&scanner.handle, ZEL_TAG_IMAGE_LENGTH, &count)),
                  ZERR_DIVISION_BY_ZERO);
        EXPECT_EQ(ZelErrorNumber(scanner.Set(ZEL_TAG_X_POSITION, 0)), ZERR_DIVISION_BY_ZERO);
    }
}

// ---- Settings files ----------------------------------------------------------

// The page is restored before the area, so an area saved inside a page
// comes back inside it.
TEST(PageSettings, ASavedPageAndAreaComeBackTogether) {
    zel::test::TempDir files;
    const std::string file = files.file("settings.ini");
    const Configuration configuration{
        {PAGEFIX_TAG_WIDTH, 2550}, {PAGEFIX_TAG_LENGTH, 4200}, {PAGEFIX_TAG_RESOLUTION, 300}};
    {
        PageScanner scanner(configuration);
        ASSERT_EQ(scanner.initialized, 0);
        ASSERT_EQ(scanner.Choose(kA5), 0);
        ASSERT_EQ(scanner.Set(ZEL_TAG_X_POSITION, 200), 0);
        ASSERT_EQ(scanner.Set(ZEL_TAG_IMAGE_WIDTH, 1000), 0);
        ASSERT_EQ(fZelTagSaveFile(&scanner.handle, "Page", file.c_str(), 0), 0);
    }
    PageScanner scanner(configuration);
    ASSERT_EQ(scanner.initialized, 0);
    ASSERT_EQ(fZelTagRestoreFile(&scanner.handle, "Page", file.c_str(), 0), 0);
    EXPECT_EQ(scanner.Page(), kA5);
    EXPECT_EQ(scanner.Value(ZEL_TAG_X_POSITION), 200);
    EXPECT_EQ(scanner.Value(ZEL_TAG_IMAGE_WIDTH), 1000);
    EXPECT_EQ(scanner.Largest(ZEL_TAG_IMAGE_WIDTH), 1748 - 200) << "A5 is 6992 * 300 / 1200 wide";
}

}  // namespace
