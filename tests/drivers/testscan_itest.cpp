// TESTSCAN through its real module: loaded with ZelDrvLoad from the
// driver directory, its model chosen in SETSCAN.INI, and scanned by sending
// the stack, page and zone messages, with a sink driver (a procedure of
// the test, loaded as a driver) behind it that collects what arrives.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zel/zel.h>

#include "support/driver_choices.h"
#include "support/error_text.h"
#include "support/sink_driver.h"
#include "support/test_env.h"

namespace {

using Sink = zel::test::SinkDriver;
using Page = zel::test::SinkZone;

constexpr uint16_t kRegion = 0x69A, kFrontCount = 0x6AC, kBackCount = 0x6AB, kMore = 0x512;
constexpr uint16_t kFailAfter = 0x700, kFailCode = 0x701, kBufferLimit = 0x702, kFailAt = 0x703,
                   kFailPage = 0x704, kSheets = 0x705;

// ---- The scanner ------------------------------------------------------

class Scanner {
public:
    // model: the model chosen in the driver's section of SETSCAN.INI (none:
    // nothing chosen). Each scanner has a SETSCAN.INI of its own.
    explicit Scanner(const char *model = "") {
        ZelDrvSetIniDir(configuration_.str().c_str());
        if (*model) {
            EXPECT_EQ(ZelEnvPut(nullptr, "TESTSCAN", "Model", model), 0);
        }
        load_ = ZelDrvLoad(ZEL_TEST_DRIVER_DIR, "testscan", &handle_, ZEL_LOAD_ONLY_DIRECTORY);
        ZelDrvSetIniDir(nullptr);
    }
    ~Scanner() { ZelDrvUnload(&handle_); }
    bool ok() const { return load_ == 0; }
    // The load's answer: the driver's own refusal of its model, say.
    int32_t modelAnswer() const { return load_; }
    const ZelDrvHandle *handle() const { return &handle_; }
    const void *instance() const {
        const void *instance = nullptr;
        ZelDrvSend(&handle_, ZM_GET_INSTANCE, 0, reinterpret_cast<uintptr_t>(&instance));
        return instance;
    }

    int32_t Long(uint16_t tag) const {
        int32_t v = -999;
        EXPECT_EQ(ZelTagGetLong(&handle_, tag, 0, &v), 0) << std::hex << tag;
        return v;
    }
    int32_t Resolution(uint16_t tag = ZEL_TAG_X_RESOLUTION) const {
        int32_t pair[2] = {0, 1};
        EXPECT_EQ(ZelTagGetRational(&handle_, tag, 0, pair), 0);
        return pair[1] ? pair[0] / pair[1] : 0;
    }
    std::string Text(uint16_t tag) const {
        char text[64] = {};
        ZelTagGetAscii(&handle_, tag, sizeof text - 1, text);
        return text;
    }
    int32_t Set(uint16_t tag, int32_t v) { return ZelTagSetLong(&handle_, tag, 0, v); }
    int32_t SetResolution(int32_t dpi) {
        const int32_t pair[2] = {dpi, 1};
        int32_t r = ZelTagSetRational(&handle_, ZEL_TAG_X_RESOLUTION, 0, pair);
        int32_t s = ZelTagSetRational(&handle_, ZEL_TAG_Y_RESOLUTION, 0, pair);
        return r ? r : s;
    }
    void SetMode(int32_t samples, int32_t bits) {
        ASSERT_EQ(Set(ZEL_TAG_SAMPLES_PER_PIXEL, samples), 0);
        ASSERT_EQ(Set(ZEL_TAG_BITS_PER_SAMPLE, bits), 0);
    }
    void SetArea(int32_t x, int32_t y, int32_t width, int32_t length) {
        ASSERT_EQ(Set(ZEL_TAG_X_POSITION, x), 0);
        ASSERT_EQ(Set(ZEL_TAG_Y_POSITION, y), 0);
        ASSERT_EQ(Set(ZEL_TAG_IMAGE_WIDTH, width), 0);
        ASSERT_EQ(Set(ZEL_TAG_IMAGE_LENGTH, length), 0);
    }

    std::vector<int32_t> LongChoices(uint16_t tag) const { return zel::test::LongChoices(&handle_, tag); }
    std::vector<std::string> TextChoices(uint16_t tag) const { return zel::test::TextChoices(&handle_, tag); }
    // Minimum, step and maximum of a range.
    std::vector<int32_t> Range(uint16_t tag) const {
        uint32_t flags = 0;
        EXPECT_EQ(ZelChoiceGetFlags(&handle_, tag, &flags), 0);
        EXPECT_TRUE(flags & ZEL_CHOICE_RANGE) << std::hex << tag;
        return zel::test::LongChoices(&handle_, tag);
    }
    std::vector<int32_t> ResolutionChoices() const {
        return zel::test::WholeRationalChoices(&handle_, ZEL_TAG_X_RESOLUTION);
    }

    std::string ErrorText(int32_t code) const { return zel::test::ErrorText(code, &handle_); }

private:
    zel::test::TempDir configuration_;
    ZelDrvHandle handle_{};
    int32_t load_ = -1;
};

// One stack through scanner and sink. Pages are scanned until the scanner
// refuses the next one; pull is the size of every ZM_PUT_DATA.
struct StackRun {
    int32_t result = 0;  // first error, or the answer that ended the stack
    int32_t pages = 0;
    int32_t endError = 0;
};

StackRun ScanStack(Scanner &scanner, Sink &sink, int32_t maxPages = 100, uint16_t pull = 65535) {
    StackRun run;
    ZelDrvLink(scanner.handle(), sink.handle());
    ZelDrvHandle stack{}, page{}, zone{};
    std::vector<uint8_t> buffer(pull);
    run.result = ZelDrvStartStack(scanner.handle(), &stack);
    if (run.result != 0) return run;
    while (run.pages < maxPages) {
        run.result = ZelDrvStartPage(&stack, &page);
        if (run.result != 0) break;
        run.result = ZelDrvStartZone(&page, &zone);
        if (run.result == 0) run.result = ZelDrvForward(&zone, nullptr);
        if (run.result == 0) run.result = ZelDrvStartData(&zone);
        while (run.result == 0) run.result = ZelDrvPutData(&zone, buffer.data(), pull, 0);
        if (ZelErrorNumber(run.result) == ZERR_END_OF_ZONE) run.result = 0;
        if (zone.Self) {
            int32_t end = ZelDrvEndZone(&zone);
            if (run.result == 0 && end != 0) run.endError = end;
        }
        ZelDrvEndPage(&page);
        if (run.result != 0) break;
        ++run.pages;
    }
    ZelDrvEndStack(&stack);
    return run;
}

uint64_t Fnv(const std::vector<uint8_t> &bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// ---- Identity and models ----------------------------------------------

TEST(TestScan, ModuleTextsAndModels) {
    Scanner scanner;
    ASSERT_TRUE(scanner.ok());
    char text[ZEL_TEXT_SIZE];
    const void *instance = scanner.instance();
    ASSERT_NE(instance, nullptr);
    struct Text {
        int number;
        const char *text;
    } texts[] = {{128, "TESTSCAN Version 1.0"}, {129, "Virtual Test Scanner"},
                 {150, "Test Flatbed"},         {151, "Test Feeder"},
                 {6097, ZEL_VERSION_STAMP}};
    for (const Text &t : texts) {
        ZelLoadString(instance, static_cast<int16_t>(-t.number), text, sizeof text);
        EXPECT_STREQ(text, t.text);
    }
    // The model names are found without regard to case; an empty name is
    // the first model, an unknown one is refused.
    EXPECT_TRUE(Scanner("test feeder").ok());
    Scanner unknown("Test Drum");
    EXPECT_EQ(ZelErrorNumber(unknown.modelAnswer()), ZERR_WRONG_SCANNER);
    EXPECT_EQ(unknown.ErrorText(unknown.modelAnswer()), "Driver can't handle this type of scanner.");
}

TEST(TestScan, ModesDithersAndTheirDependencies) {
    Scanner scanner;
    ASSERT_TRUE(scanner.ok());
    EXPECT_EQ(scanner.LongChoices(ZEL_TAG_SAMPLES_PER_PIXEL), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(scanner.Long(ZEL_TAG_SAMPLES_PER_PIXEL), 1);
    EXPECT_EQ(scanner.Long(ZEL_TAG_BITS_PER_SAMPLE), 8);
    EXPECT_EQ(scanner.LongChoices(ZEL_TAG_BITS_PER_SAMPLE), (std::vector<int32_t>{1, 8}));
    EXPECT_EQ(scanner.TextChoices(ZEL_TAG_DITHER), std::vector<std::string>{"None"});
    scanner.SetMode(1, 1);
    EXPECT_EQ(scanner.TextChoices(ZEL_TAG_DITHER),
              (std::vector<std::string>{"None", "Ordered 4x4", "Ordered 8x8"}));
    ASSERT_EQ(ZelTagSetAscii(scanner.handle(), ZEL_TAG_DITHER, "Ordered 8x8"), 0);
    // Colour has 8 bits only: bits per sample follows, and the dither with it.
    ASSERT_EQ(scanner.Set(ZEL_TAG_SAMPLES_PER_PIXEL, 3), 0);
    EXPECT_EQ(scanner.LongChoices(ZEL_TAG_BITS_PER_SAMPLE), std::vector<int32_t>{8});
    EXPECT_EQ(scanner.Long(ZEL_TAG_BITS_PER_SAMPLE), 8);
    EXPECT_EQ(scanner.Text(ZEL_TAG_DITHER), "None");
    // Values outside the choices are refused and change nothing.
    int32_t r = scanner.Set(ZEL_TAG_BITS_PER_SAMPLE, 1);
    EXPECT_EQ(ZelErrorNumber(r), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(scanner.ErrorText(r), "Scanner parameters are incorrect.");
    EXPECT_EQ(scanner.Long(ZEL_TAG_BITS_PER_SAMPLE), 8);
    EXPECT_EQ(ZelErrorNumber(ZelTagSetAscii(scanner.handle(), ZEL_TAG_DITHER, "Ordered 4x4")),
              ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(ZelErrorNumber(scanner.Set(ZEL_TAG_BRIGHTNESS, 101)), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(scanner.Range(ZEL_TAG_BRIGHTNESS), (std::vector<int32_t>{-3, 1, 100}));
    EXPECT_EQ(scanner.Range(ZEL_TAG_CONTRAST), (std::vector<int32_t>{0, 1, 100}));
    EXPECT_EQ(scanner.Long(kMore), 1);
}

// What the data is: uncompressed, and black and white with 1 = black
// (WhiteIsZero, 0), gray with 0 = black (BlackIsZero, 1), colour RGB (2).
// The photometric interpretation follows the mode of every region and is
// never chosen; it reaches the pipe with the rest of a page's settings.
TEST(TestScan, PublishesItsCompressionAndPhotometricInterpretation) {
    constexpr uint16_t kPhotometric = 262;
    Scanner scanner("Test Feeder");
    ASSERT_TRUE(scanner.ok());
    EXPECT_EQ(scanner.Long(ZEL_TAG_COMPRESSION), 1);
    EXPECT_EQ(scanner.LongChoices(ZEL_TAG_COMPRESSION), std::vector<int32_t>{1});
    EXPECT_EQ(ZelErrorNumber(scanner.Set(ZEL_TAG_COMPRESSION, 4)), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(scanner.Long(kPhotometric), 1);
    scanner.SetMode(1, 1);
    EXPECT_EQ(scanner.Long(kPhotometric), 0);
    scanner.SetMode(3, 8);
    EXPECT_EQ(scanner.Long(kPhotometric), 2);
    EXPECT_EQ(ZelErrorNumber(scanner.Set(kPhotometric, 1)), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(scanner.Set(kPhotometric, 2), 0);
    ASSERT_EQ(scanner.Set(kRegion, -1), 0);
    EXPECT_EQ(scanner.Long(kPhotometric), 1) << "the back keeps its own mode: gray";
    scanner.SetMode(1, 1);
    ASSERT_EQ(scanner.Set(kRegion, 1), 0);
    EXPECT_EQ(scanner.Long(kPhotometric), 2);

    // Both main scans of one sheet: each page is forwarded as its region is.
    ASSERT_EQ(scanner.Set(kSheets, 1), 0);
    ASSERT_EQ(scanner.SetResolution(75), 0);
    ASSERT_EQ(scanner.Set(kRegion, 0), 0);
    Sink sink;
    ASSERT_EQ(ZelTagCreate(sink.handle(), 0, kPhotometric, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagCreate(sink.handle(), 0, ZEL_TAG_COMPRESSION, ZEL_TYPE_LONG), 0);
    std::vector<int32_t> forwarded;
    ZelDrvLink(scanner.handle(), sink.handle());
    ZelDrvHandle stack{}, page{}, zone{};
    ASSERT_EQ(ZelDrvStartStack(scanner.handle(), &stack), 0);
    while (ZelDrvStartPage(&stack, &page) == 0) {
        ASSERT_EQ(ZelDrvStartZone(&page, &zone), 0);
        ASSERT_EQ(ZelDrvForward(&zone, nullptr), 0);
        int32_t photometric = -1, compression = -1;
        ZelTagGetLong(sink.handle(), kPhotometric, 0, &photometric);
        ZelTagGetLong(sink.handle(), ZEL_TAG_COMPRESSION, 0, &compression);
        forwarded.push_back(photometric);
        EXPECT_EQ(compression, 1);
        ZelDrvEndZone(&zone);
        ZelDrvEndPage(&page);
    }
    ZelDrvEndStack(&stack);
    EXPECT_EQ(forwarded, (std::vector<int32_t>{2, 0})) << "the front in colour, the back in black and white";
}

// The automatic pipe takes the scanner's gray for what it is: nothing to
// convert for a BlackIsZero target.
TEST(TestScan, ItsGrayNeedsNoConversionToBlackIsZero) {
    Scanner scanner;
    ASSERT_TRUE(scanner.ok());
    ZelAutoPipeDone();
    const int32_t target[] = {3, 277, 1, 258, 8, 262, 1};
    char pipe[ZEL_AUTOPIPE_TEXT_SIZE] = {};
    EXPECT_EQ(ZelAutoPipeVorn(scanner.handle(), target, pipe), 0);
    EXPECT_STREQ(pipe, "");
    const int32_t whiteIsZero[] = {3, 277, 1, 258, 8, 262, 0};
    EXPECT_EQ(ZelAutoPipeVorn(scanner.handle(), whiteIsZero, pipe), 1);
    EXPECT_STREQ(pipe, "ZFINVERT");
    ZelAutoPipeDone();
}

TEST(TestScan, ResolutionsPerModelAndMode) {
    struct Case {
        const char *model;
        int32_t samples;
        std::vector<int32_t> choices;  // a range as minimum, step, maximum
    } cases[] = {
        {"Test Flatbed", 1, {50, 1, 1200}},
        {"Test Flatbed", 3, {50, 1, 600}},
        {"Test Feeder", 1, {75, 100, 150, 200, 240, 300, 400, 600}},
        {"Test Feeder", 3, {75, 100, 150, 200, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.samples));
        Scanner scanner(c.model);
        ASSERT_TRUE(scanner.ok());
        ASSERT_EQ(scanner.Set(ZEL_TAG_SAMPLES_PER_PIXEL, c.samples), 0);
        EXPECT_EQ(scanner.ResolutionChoices(), c.choices);
    }
    // In colour the resolution comes down to what colour offers.
    Scanner flatbed;
    ASSERT_EQ(flatbed.SetResolution(1200), 0);
    ASSERT_EQ(flatbed.Set(ZEL_TAG_SAMPLES_PER_PIXEL, 3), 0);
    EXPECT_EQ(flatbed.Resolution(), 300);
    EXPECT_EQ(flatbed.Resolution(ZEL_TAG_Y_RESOLUTION), 300);
    // A range takes any whole step, a list only its values.
    EXPECT_EQ(flatbed.SetResolution(333), 0);
    Scanner feeder("Test Feeder");
    EXPECT_EQ(ZelErrorNumber(feeder.SetResolution(333)), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(feeder.Resolution(), 300);
}

TEST(TestScan, TheAreaStaysOnTheSheetAndKeepsItsSizeOnPaper) {
    Scanner scanner;
    ASSERT_TRUE(scanner.ok());
    // Default: letter at 300 dpi from the top left corner.
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 2550);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_LENGTH), 3300);
    EXPECT_EQ(scanner.Range(ZEL_TAG_IMAGE_WIDTH), (std::vector<int32_t>{1, 1, 2550}));
    EXPECT_EQ(scanner.Range(ZEL_TAG_IMAGE_LENGTH), (std::vector<int32_t>{1, 1, 4200}));
    scanner.SetArea(300, 600, 1200, 1500);
    EXPECT_EQ(scanner.Range(ZEL_TAG_IMAGE_WIDTH)[2], 2550 - 300);
    EXPECT_EQ(scanner.Range(ZEL_TAG_X_POSITION)[2], 2549);
    // Doubling the resolution doubles the area in pixels.
    ASSERT_EQ(scanner.SetResolution(600), 0);
    EXPECT_EQ(scanner.Long(ZEL_TAG_X_POSITION), 600);
    EXPECT_EQ(scanner.Long(ZEL_TAG_Y_POSITION), 1200);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 2400);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_LENGTH), 3000);
    EXPECT_EQ(scanner.Range(ZEL_TAG_IMAGE_WIDTH)[2], 5100 - 600);
    EXPECT_EQ(scanner.Range(ZEL_TAG_IMAGE_LENGTH)[2], 8400 - 1200);
    // Moving the area right narrows it to what is left of the sheet.
    ASSERT_EQ(scanner.Set(ZEL_TAG_X_POSITION, 4000), 0);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 1100);
    EXPECT_EQ(ZelErrorNumber(scanner.Set(ZEL_TAG_IMAGE_WIDTH, 1101)), ZERR_BAD_SCANNER_PARAMS);
    // Back to the defaults, ranges included.
    ASSERT_EQ(ZelTagSetDefault(scanner.handle(), 0), 0);
    EXPECT_EQ(scanner.Resolution(), 300);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 2550);
    EXPECT_EQ(scanner.Range(ZEL_TAG_IMAGE_WIDTH)[2], 2550);
}

// ---- Scanning ---------------------------------------------------------

Page ScanOne(Scanner &scanner, uint16_t pull = 65535) {
    Sink sink;
    StackRun run = ScanStack(scanner, sink, 1, pull);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.pages, 1);
    if (sink.zones.empty()) return {};
    return sink.zones[0];
}

TEST(TestScan, TheDefaultPageShowsFrameRampsAndBars) {
    Scanner scanner;
    ASSERT_TRUE(scanner.ok());
    Page page = ScanOne(scanner);
    ASSERT_EQ(page.bytes.size(), 2550u * 3300u);
    EXPECT_EQ(page.width, 2550);
    EXPECT_EQ(page.length, 3300);
    EXPECT_EQ(page.xResolution, 300);
    auto at = [&](int x, int y) { return page.bytes[size_t(y) * 2550 + x]; };
    // The frame: first and last rows and columns are black.
    EXPECT_EQ(at(1000, 0), 0);
    EXPECT_EQ(at(1000, 3299), 0);
    EXPECT_EQ(at(0, 1000), 0);
    EXPECT_EQ(at(2549, 1000), 0);
    // The gray ramp (0.5 to 1 inch) runs from black on the left to white.
    EXPECT_LT(at(100, 200), at(1000, 200));
    EXPECT_LT(at(1000, 200), at(2400, 200));
    EXPECT_EQ(at(1275, 200), 127);
    // White margin above it, bars below: the first bar is white, the last black.
    EXPECT_EQ(at(1000, 100), 255);
    EXPECT_EQ(at(100, 900), 255);
    EXPECT_EQ(at(2500, 900), 0);
}

// The same settings give the same bytes, however they are pulled.
TEST(TestScan, BytesDoNotDependOnHowTheyArePulled) {
    Scanner scanner;
    ASSERT_TRUE(scanner.ok());
    scanner.SetMode(3, 8);
    scanner.SetArea(17, 40, 333, 120);
    Page whole = ScanOne(scanner);
    ASSERT_EQ(whole.bytes.size(), 333u * 3 * 120);
    EXPECT_TRUE(ScanOne(scanner, 777).bytes == whole.bytes);
    ASSERT_EQ(scanner.Set(kBufferLimit, 100), 0);
    Sink sink;
    StackRun run = ScanStack(scanner, sink, 1);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(sink.zones.size(), 1u);
    EXPECT_TRUE(sink.zones[0].bytes == whole.bytes);
    ASSERT_FALSE(sink.buffers.empty());
    for (size_t size : sink.buffers) EXPECT_LE(size, 100u);
    EXPECT_EQ(sink.buffers.size(), (whole.bytes.size() + 99) / 100);
}

// Checksums pin the drawing in every mode: a change to any of them is a
// change of what the tests and users compare against.
TEST(TestScan, PagesAreDeterministic) {
    struct Case {
        const char *name;
        int32_t samples, bits, dpi;
        const char *dither;
        int32_t brightness, contrast;
        size_t bytes;
        uint64_t checksum;
    } cases[] = {
        {"bw", 1, 1, 100, "None", -3, 0, 107 * 1100, 15360855487002569176ull},
        {"bw ordered", 1, 1, 100, "Ordered 4x4", -3, 0, 107 * 1100, 4591170143754029261ull},
        {"bw ordered 8", 1, 1, 100, "Ordered 8x8", 70, 30, 107 * 1100, 1229720913023664211ull},
        {"gray", 1, 8, 100, "None", -3, 0, 850 * 1100, 13922087197099612363ull},
        {"gray lighter", 1, 8, 100, "None", -2, 80, 850 * 1100, 50726831731449943ull},
        // 8.5 inches at 75 dpi: 637 pixels.
        {"colour", 3, 8, 75, "None", -3, 0, 637 * 3 * 825, 5130049449574819368ull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scanner scanner;
        ASSERT_TRUE(scanner.ok());
        scanner.SetMode(c.samples, c.bits);
        ASSERT_EQ(scanner.SetResolution(c.dpi), 0);
        ASSERT_EQ(ZelTagSetAscii(scanner.handle(), ZEL_TAG_DITHER, c.dither), 0);
        ASSERT_EQ(scanner.Set(ZEL_TAG_BRIGHTNESS, c.brightness), 0);
        ASSERT_EQ(scanner.Set(ZEL_TAG_CONTRAST, c.contrast), 0);
        Page page = ScanOne(scanner);
        EXPECT_EQ(page.bytes.size(), c.bytes);
        EXPECT_EQ(Fnv(page.bytes), c.checksum) << std::hex << Fnv(page.bytes);
        EXPECT_TRUE(ScanOne(scanner).bytes == page.bytes);
    }
}

TEST(TestScan, TheFlatbedHoldsOnePagePerStack) {
    Scanner scanner;
    ASSERT_TRUE(scanner.ok());
    scanner.SetArea(0, 0, 64, 64);
    Sink sink;
    StackRun run = ScanStack(scanner, sink);
    EXPECT_EQ(run.pages, 1);
    EXPECT_EQ(ZelErrorNumber(run.result), ZERR_END_OF_STACK);
    EXPECT_EQ(scanner.ErrorText(run.result), "End of stack.");
}

TEST(TestScan, TheFeederScansItsSheetsThenIsEmpty) {
    Scanner scanner("Test Feeder");
    ASSERT_TRUE(scanner.ok());
    EXPECT_EQ(scanner.Long(kSheets), 3);
    EXPECT_EQ(scanner.Long(kRegion), 1);
    // What is changed while both main scans are shown goes to both sides.
    ASSERT_EQ(scanner.Set(kRegion, 0), 0);
    ASSERT_EQ(scanner.SetResolution(75), 0);
    ASSERT_EQ(scanner.Set(kRegion, 1), 0);
    EXPECT_EQ(scanner.Resolution(), 75);
    Sink sink;
    StackRun run = ScanStack(scanner, sink);
    EXPECT_EQ(run.pages, 3);
    EXPECT_EQ(ZelErrorNumber(run.result), ZERR_FEEDER_EMPTY);
    EXPECT_EQ(scanner.ErrorText(run.result), "No page was found in the feeder.");
    // Each sheet shows its number.
    ASSERT_EQ(sink.zones.size(), 3u);
    EXPECT_FALSE(sink.zones[0].bytes == sink.zones[1].bytes);
    EXPECT_FALSE(sink.zones[1].bytes == sink.zones[2].bytes);
    // Both sides: the front of a sheet is the same page as before, its back
    // shows a "b" for the "F".
    ASSERT_EQ(scanner.Set(kRegion, 0), 0);
    ASSERT_EQ(scanner.Set(kSheets, 1), 0);
    Sink duplex;
    run = ScanStack(scanner, duplex);
    EXPECT_EQ(run.pages, 2);
    ASSERT_EQ(duplex.zones.size(), 2u);
    EXPECT_TRUE(duplex.zones[0].bytes == sink.zones[0].bytes);
    EXPECT_FALSE(duplex.zones[1].bytes == sink.zones[0].bytes);
    EXPECT_EQ(duplex.zones[1].bytes.size(), sink.zones[0].bytes.size());
    // An empty feeder has no page at all.
    ASSERT_EQ(scanner.Set(kSheets, 0), 0);
    Sink empty;
    run = ScanStack(scanner, empty);
    EXPECT_EQ(run.pages, 0);
    EXPECT_EQ(ZelErrorNumber(run.result), ZERR_FEEDER_EMPTY);
}

// Both sides: front then back of each sheet; every region has its own
// settings, and each page arrives with its own geometry.
TEST(TestScan, RegionsHaveTheirOwnSettings) {
    Scanner scanner("Test Feeder");
    ASSERT_TRUE(scanner.ok());
    EXPECT_EQ(scanner.LongChoices(kRegion), (std::vector<int32_t>{0, 1, -1, 2, 3, -2, -3}));
    EXPECT_EQ(scanner.Range(kFrontCount), (std::vector<int32_t>{1, 1, 3}));
    EXPECT_EQ(scanner.Range(kBackCount), (std::vector<int32_t>{1, 1, 3}));
    ASSERT_EQ(scanner.Set(kSheets, 2), 0);
    ASSERT_EQ(scanner.SetResolution(100), 0);
    scanner.SetArea(0, 0, 200, 100);
    // The back: gray at 75 dpi; an additional front region in colour.
    ASSERT_EQ(scanner.Set(kRegion, -1), 0);
    EXPECT_EQ(scanner.Resolution(), 300);  // every region starts from the defaults
    ASSERT_EQ(scanner.SetResolution(75), 0);
    scanner.SetArea(10, 10, 150, 80);
    ASSERT_EQ(scanner.Set(kRegion, 2), 0);
    scanner.SetMode(3, 8);
    ASSERT_EQ(scanner.SetResolution(150), 0);
    scanner.SetArea(0, 0, 30, 20);
    // Back to the front main scan: its own values again.
    ASSERT_EQ(scanner.Set(kRegion, 1), 0);
    EXPECT_EQ(scanner.Resolution(), 100);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 200);
    EXPECT_EQ(scanner.Long(ZEL_TAG_SAMPLES_PER_PIXEL), 1);

    ASSERT_EQ(scanner.Set(kFrontCount, 2), 0);
    ASSERT_EQ(scanner.Set(kRegion, 0), 0);
    Sink sink;
    StackRun run = ScanStack(scanner, sink);
    EXPECT_EQ(ZelErrorNumber(run.result), ZERR_FEEDER_EMPTY);
    ASSERT_EQ(run.pages, 6);
    const struct {
        int32_t width, length, samples, bits, xres;
    } expected[] = {
        {200, 100, 1, 8, 100}, {30, 20, 3, 8, 150}, {150, 80, 1, 8, 75},
        {200, 100, 1, 8, 100}, {30, 20, 3, 8, 150}, {150, 80, 1, 8, 75},
    };
    ASSERT_EQ(sink.zones.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto &g = sink.zones[i];
        EXPECT_EQ(g.width, expected[i].width);
        EXPECT_EQ(g.length, expected[i].length);
        EXPECT_EQ(g.samples, expected[i].samples);
        EXPECT_EQ(g.xResolution, expected[i].xres);
        EXPECT_EQ(sink.zones[i].bytes.size(),
                  size_t(expected[i].width) * expected[i].samples * expected[i].length);
    }
    // After the stack the tags show the region the region tag names again
    // (both main scans: the front's values).
    EXPECT_EQ(scanner.Long(kRegion), 0);
    EXPECT_EQ(scanner.Resolution(), 100);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 200);
}

// A dialog saves every tag, edits, and on Cancel restores: the edits of
// every region are taken back, not only those of the region shown last.
TEST(TestScan, RestoringTheSavedValuesTakesBackEveryRegion) {
    Scanner scanner("Test Feeder");
    ASSERT_TRUE(scanner.ok());
    ASSERT_EQ(ZelTagSaveValue(scanner.handle(), 0), 0);
    ASSERT_EQ(scanner.Set(kRegion, -1), 0);
    ASSERT_EQ(scanner.SetResolution(150), 0);
    ASSERT_EQ(scanner.Set(kRegion, 2), 0);
    ASSERT_EQ(scanner.SetResolution(600), 0);
    ZelTagRestoreValue(scanner.handle(), 0);
    EXPECT_EQ(scanner.Long(kRegion), 1);
    EXPECT_EQ(scanner.Resolution(), 300);
    ASSERT_EQ(scanner.Set(kRegion, -1), 0);
    EXPECT_EQ(scanner.Resolution(), 300);
    ASSERT_EQ(scanner.Set(kRegion, 2), 0);
    EXPECT_EQ(scanner.Resolution(), 300);
}

// ---- Failures on request ------------------------------------------------

TEST(TestScan, FailsAfterTheChosenNumberOfBuffers) {
    Scanner scanner;
    ASSERT_TRUE(scanner.ok());
    scanner.SetArea(0, 0, 100, 100);
    ASSERT_EQ(scanner.Set(kBufferLimit, 1000), 0);
    ASSERT_EQ(scanner.Set(kFailAfter, 3), 0);
    Sink sink;
    StackRun run = ScanStack(scanner, sink);
    EXPECT_EQ(ZelErrorNumber(run.result), ZERR_PAPER_JAM);
    EXPECT_EQ(scanner.ErrorText(run.result), "Paper jammed in scanner; clear paper and continue.");
    EXPECT_EQ(sink.buffers.size(), 3u);
    // Any error, and the first pull already.
    ASSERT_EQ(scanner.Set(kFailCode, ZERR_LAMP), 0);
    ASSERT_EQ(scanner.Set(kFailAfter, 0), 0);
    Sink second;
    run = ScanStack(scanner, second);
    EXPECT_EQ(ZelErrorNumber(run.result), ZERR_LAMP);
    EXPECT_TRUE(second.buffers.empty());
    EXPECT_EQ(ZelErrorNumber(scanner.Set(kFailCode, 0)), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(ZelErrorNumber(scanner.Set(kFailAfter, -2)), ZERR_BAD_SCANNER_PARAMS);
}

TEST(TestScan, FailsAtTheChosenStageAndPage) {
    struct Case {
        int32_t stage, page;
        int32_t pagesDone;  // pages scanned completely before the failure
        bool endError;      // the failure is the answer of the zone's end
    } cases[] = {
        {1, 0, 0, false}, {2, 0, 0, false}, {2, 2, 1, false}, {3, 3, 2, false},
        {4, 1, 0, false}, {5, 2, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.stage) + " on page " + std::to_string(c.page));
        Scanner scanner("Test Feeder");
        ASSERT_TRUE(scanner.ok());
        ASSERT_EQ(scanner.SetResolution(75), 0);
        scanner.SetArea(0, 0, 40, 40);
        ASSERT_EQ(scanner.Set(kFailAt, c.stage), 0);
        ASSERT_EQ(scanner.Set(kFailPage, c.page), 0);
        ASSERT_EQ(scanner.Set(kFailCode, ZERR_HARDWARE), 0);
        Sink sink;
        StackRun run = ScanStack(scanner, sink);
        if (c.endError) {
            EXPECT_EQ(ZelErrorNumber(run.endError), ZERR_HARDWARE);
            EXPECT_EQ(run.pages, 3);
        } else {
            EXPECT_EQ(ZelErrorNumber(run.result), ZERR_HARDWARE);
            EXPECT_EQ(run.pages, c.pagesDone);
        }
    }
}

TEST(TestScan, ASinkErrorEndsTheZone) {
    Scanner scanner;
    ASSERT_TRUE(scanner.ok());
    scanner.SetArea(0, 0, 64, 64);
    Sink sink;
    sink.answer = ZERR_DISK_FULL;
    StackRun run = ScanStack(scanner, sink);
    EXPECT_EQ(run.result, ZERR_DISK_FULL);
    EXPECT_EQ(sink.buffers.size(), 1u);
}

TEST(TestScan, TheExtraDialogIsCancelledWithoutAWindowSystem) {
    Scanner scanner;
    ASSERT_TRUE(scanner.ok());
    int32_t r = ZelDrvSend(scanner.handle(), ZM_MORE_DIALOG, 0, 0);
    EXPECT_EQ(ZelErrorNumber(r), ZERR_CANCELLED);
    EXPECT_EQ(scanner.ErrorText(r), "User cancelled operation.");
}

}  // namespace
