// The filter kit's protocol, through real filter modules (the inverter
// and the gray converter) loaded from pipe texts: the argument, the
// element contract, the formats told to the next driver, data in buffers
// of any size, and the errors a filter answers.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <dlfcn.h>

#include <algorithm>

#include <string>
#include <vector>

#include "filter_pipe.h"
#include "support/sink_driver.h"
#include "support/error_text.h"
#include "support/test_env.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

// A text setting that ZFGRAY owns; the tests below find two choices for it, Threshold and Error
// diffusion, and it is the one tag in that filter's owned list.
constexpr uint16_t kDither = 0x5E0;

// The byte count is not checked against width and length, and tests below rely on that to send too
// much or too little. Tags 259, 262 and 1688 are left out, so a test that wants them in the
// picture adds them itself.
Picture Gray8(int32_t width, int32_t length, std::vector<uint8_t> bytes) {
    Picture p;
    p.tags = {{256, width}, {257, length}, {258, 8}, {277, 1}};
    p.bytes = std::move(bytes);
    return p;
}

// Values wrap at 256, so a long ramp repeats: with step 3, index 85 gives 255 and index 86 gives
// 258, stored as 2.
std::vector<uint8_t> Ramp(size_t n, unsigned step = 1) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * step);
    return bytes;
}

// Asks for the length first and then fills a string of that size. A failure of either call gives
// "?", which matches none of the expected texts, so the comparison in the test reports it.
std::string ChoiceText(const ZelDrvHandle *handle, uint16_t tag, uint16_t index) {
    uint16_t length = 0;
    if (ZelChoiceGetAsciiLen(handle, tag, index, &length) != 0) return "?";
    std::string text(length, '\0');
    if (ZelChoiceGetAscii(handle, tag, index, text.data()) != 0) return "?";
    // Going through c_str() cuts the text at its first zero byte, so the comparison holds whether
    // or not the length counts the terminator.
    return text.c_str();
}

// The buffer starts zeroed and the call is told one byte less than it holds, so a text that fills
// the size given still ends in a zero. The status is not looked at; callers compare the text.
std::string TagText(const ZelDrvHandle *handle, uint16_t tag) {
    char text[256] = {};
    ZelTagGetAscii(handle, tag, sizeof text - 1, text);
    return text;
}

// Returns the list with its end mark still in it, since the tests check the mark too. The mark
// 0xFFFF reads as -1 from a short, and the mask turns it back into 65535; a tag such as 0x5E0
// passes through unchanged.
std::vector<int32_t> OwnedTags(const ZelDrvHandle *handle) {
    uint32_t length = 0;
    std::vector<int32_t> tags;
    if (ZelTagGetLength(handle, ZEL_FILTER_TAG_OWNED, &length) != 0) return tags;
    for (uint16_t i = 0; i < length; ++i) {
        int32_t value = -1;
        ZelTagGetLong(handle, ZEL_FILTER_TAG_OWNED, i, &value);
        tags.push_back(value & 0xFFFF);  // a short tag reads sign-extended
    }
    return tags;
}

// ---- The element contract -------------------------------------------------

TEST(FilterContract, TheAcceptedFormsFollowTheArgumentOfThePipeText) {
    struct Case {
        const char *pipe;
        std::vector<std::string> forms;
    } cases[] = {
        {"ZFGRAY,1",
         {"259=1 262=2 258=8 277=3 284=1 1688=any", "259=1 262=any 258=8 277=1 1688=any",
          "259=1 262=any 258=4 277=1 1688=any"}},
        {"ZFGRAY",  // no argument: 8 bits
         {"259=1 262=2 -999=0 258=8 277=3 284=1 1688=any", "259=1 262=3 258=8 277=1 1688=any",
          "259=1 262=any 258=4 277=1 1688=any", "259=1 262=1 258=1 277=1 1688=any",
          "259=1 262=0 258=1 277=1 1688=any"}},
        {"ZFINVERT", {"262=1 259=1", "262=0 259=1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pipe);
        FilterPipe pipe(c.pipe);
        ASSERT_EQ(pipe.status(), 0);
        uint16_t count = 0;
        ASSERT_EQ(ZelChoiceGetCount(pipe.head(), ZEL_FILTER_TAG_ACCEPTED, &count), 0);
        // Has to stop the test on a mismatch: the loop below indexes c.forms with the driver's
        // count and would read past its end if the driver offered more.
        ASSERT_EQ(count, c.forms.size());
        for (uint16_t i = 0; i < count; ++i) EXPECT_EQ(ChoiceText(pipe.head(), ZEL_FILTER_TAG_ACCEPTED, i), c.forms[i]);
        EXPECT_EQ(TagText(pipe.head(), ZEL_FILTER_TAG_ACCEPTED), c.forms.front()) << "the first form to start with";
    }
}

TEST(FilterContract, TheOwnedTagsAreTheSettingsEndedBy0xFFFF) {
    FilterPipe gray("ZFGRAY,1");
    ASSERT_EQ(gray.status(), 0);
    EXPECT_EQ(OwnedTags(gray.head()), (std::vector<int32_t>{kDither, 0xFFFF}));
    uint16_t type = 0;
    ASSERT_EQ(ZelTagGetType(gray.head(), ZEL_FILTER_TAG_OWNED, &type), 0);
    // The type matters to OwnedTags, whose 16-bit mask is right for a short.
    EXPECT_EQ(type, ZEL_TYPE_SHORT);
    FilterPipe invert("ZFINVERT");
    ASSERT_EQ(invert.status(), 0);
    EXPECT_EQ(OwnedTags(invert.head()), (std::vector<int32_t>{0xFFFF}));
}

TEST(FilterContract, ASetOfTheContractStaysWithTheElementItIsSentTo) {
    FilterPipe pipe("ZFINVERT|ZFINVERT");
    ASSERT_EQ(pipe.status(), 0);
    ZelDrvHandle second = pipe.element(1);
    ASSERT_NE(second.Self, nullptr);
    // This is the second of the inverter's two forms, while both elements start with the first. A
    // set that travelled down the pipe would therefore show in the second element's text.
    ASSERT_EQ(ZelTagSetAscii(pipe.head(), ZEL_FILTER_TAG_ACCEPTED, "262=0 259=1"), 0);
    EXPECT_EQ(TagText(pipe.head(), ZEL_FILTER_TAG_ACCEPTED), "262=0 259=1");
    EXPECT_EQ(TagText(&second, ZEL_FILTER_TAG_ACCEPTED), "262=1 259=1") << "not passed down the pipe";
}

TEST(FilterContract, FormTextsReadBack) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    ASSERT_TRUE(zelkit::ParseFormText("259=1 262=any -999=0 1688=1", &pairs));
    // "any" comes back as the constant kAny, and the pairs keep the order of the text. The
    // negative tag -999 is accepted here, while -5 is among the refused texts below.
    EXPECT_EQ(pairs, (std::vector<std::pair<int32_t, int32_t>>{{259, 1}, {262, zelkit::kAny}, {-999, 0}, {1688, 1}}));
    // The refused texts cover a missing tag or value, spaces in front, behind or doubled, a comma
    // as separator, a tag beyond 16 bits (70000) and a value beyond 32 bits (99999999999).
    for (const char *bad : {"", "259", "259=", "=1", "259=1 ", " 259=1", "259=1  262=2", "70000=1", "-5=1",
                            "259=x", "259=1,262=2", "259=99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(zelkit::ParseFormText(bad, &pairs));
        // The vector still holds the four pairs of the good text when the first bad one is parsed,
        // so a refusal has to empty it. For "259=1 " the pair already read must go as well.
        EXPECT_TRUE(pairs.empty());
    }
}

TEST(FilterArgument, AnArgumentTheFilterDoesNotKnowRefusesThePipe) {
    // The argument has to match as a whole: 88 and 8x both begin with the valid 8. The inverter
    // takes no argument, so even 1 is refused there.
    for (const char *pipe : {"ZFGRAY,7", "ZFGRAY,88", "ZFGRAY,8x", "ZFINVERT,1"}) {
        SCOPED_TRACE(pipe);
        FilterPipe refused(pipe);
        EXPECT_EQ(ZelErrorNumber(refused.status()), ZEL_FILTER_ERR_ARGUMENT);
        EXPECT_EQ(refused.head()->lpfnProc, nullptr) << "nothing stays loaded";
    }
}

// ---- Formats and data ------------------------------------------------------

TEST(FilterFormat, TheSinkIsToldTheOutputFormatAndKeepsWhatTheFilterDoesNotChange) {
    Picture picture = Gray8(3, 2, {0, 100, 255, 1, 2, 3});
    picture.xResolution = {300, 1};
    picture.yResolution = {150, 1};
    // Tags of other stages that the gray converter does not change: a
    // packer's file packing, G3's options, JBIG's template and diffusion.
    picture.tags[1687] = 0x30004;
    picture.tags[292] = 5;
    picture.tags[1824] = 3;
    picture.tags[1826] = 1;
    // At 4 bits a row of three pixels takes two bytes, the last low half being padding: 0, 6, 15
    // pack to 06 F0. The second row, 1, 2, 3, rounds to zeros, because even 3 gives (3 * 15 + 127)
    // / 255 = 0.
    const Received got = RunFilters("ZFGRAY,4", picture);
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.tag(256), 3);
    EXPECT_EQ(got.tag(257), 2);
    EXPECT_EQ(got.tag(258), 4);
    EXPECT_EQ(got.tag(277), 1);
    EXPECT_EQ(got.tag(262), 1);
    EXPECT_EQ(got.tag(259), 1);
    EXPECT_EQ(got.tag(1688), 1);
    EXPECT_EQ(got.tag(1687), 0x30004);
    EXPECT_EQ(got.tag(292), 5);
    EXPECT_EQ(got.tag(1824), 3);
    EXPECT_EQ(got.tag(1826), 1);
    EXPECT_EQ(got.tag(1684), Received::kAbsent) << "never set in front, so not set behind";
    EXPECT_EQ(got.xResolution, std::make_pair(300, 1));
    EXPECT_EQ(got.yResolution, std::make_pair(150, 1));
    // ToFour: 0 -> 0, 100 -> 6, 255 -> 15; 1, 2, 3 -> 0.
    EXPECT_EQ(got.bytes, (std::vector<uint8_t>{0x06, 0xF0, 0x00, 0x00}));
}

TEST(FilterFormat, EachFilterOfAPipeTellsTheNextWhatItMakes) {
    // Gray 8 -> 1 bit with 0 = black -> inverted to 1 = black.
    const Received got = RunFilters("ZFGRAY,1|ZFINVERT", Gray8(10, 1, {0, 255, 127, 128, 0, 0, 0, 0, 255, 255}));
    // The first eight pixels threshold to 01010000 and invert to 10101111. The last two are 11 and
    // invert to 00; flipping the whole byte instead of the two pixels in use would give 0x3F
    // rather than 0.
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.tag(258), 1);
    EXPECT_EQ(got.tag(262), 0);
    // Threshold: white (1) from 128; inverted: 1 = black. Pad bits stay 0.
    EXPECT_EQ(got.bytes, (std::vector<uint8_t>{0b10101111, 0b00000000}));
}

TEST(FilterFormat, InputOfNoAcceptedFormStopsTheZoneWithTheFiltersText) {
    Picture rgb;
    rgb.tags = {{256, 2}, {257, 1}, {258, 8}, {277, 3}};
    rgb.bytes = {1, 2, 3, 4, 5, 6};
    const Received got = RunFilters("ZFINVERT", rgb);
    EXPECT_EQ(ZelErrorNumber(got.status), ZEL_FILTER_ERR_FORMAT);
    EXPECT_TRUE(got.bytes.empty());
    // The text is the filter's own, found through the handle of the
    // driver in front of it.
    FilterPipe scanner("TESTSCAN|ZFINVERT");
    ASSERT_EQ(scanner.status(), 0);
    // Set after the pipe has loaded without error: the form is checked when a zone brings it, so
    // the refusal comes out of ZelRunZone and not out of the load.
    ASSERT_EQ(ZelTagSetLong(scanner.head(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, 3), 0);
    std::vector<uint8_t> buffer(65535);
    const int32_t r = ZelRunZone(scanner.head(), buffer.data(), 65535);
    EXPECT_EQ(ZelErrorNumber(r), ZEL_FILTER_ERR_FORMAT);
    EXPECT_EQ(ErrorText(r, scanner.head()), "This filter cannot take image data in this form.");
}

TEST(FilterData, RowsSplitAnywhereBetweenBuffersComeOutWhole) {
    // 13 x 7 gray, an odd width: through ZFGRAY,4 each row is 7 bytes.
    const std::vector<uint8_t> image = Ramp(13 * 7, 3);
    std::vector<uint8_t> expected;
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 13; x += 2) {
            const unsigned a = image[y * 13 + x], b = x + 1 < 13 ? image[y * 13 + x + 1] : 0;
            // The same rounding as the filter's, to the nearest of 16 levels: 30 gives (450 + 127)
            // / 255 = 2 and 33 gives 622 / 255 = 2, so the pair packs to 0x22. The thirteenth
            // pixel of a row has no partner and leaves the low half 0.
            const unsigned high = (a * 15 + 127) / 255, low = x + 1 < 13 ? (b * 15 + 127) / 255 : 0;
            expected.push_back(static_cast<uint8_t>(high << 4 | low));
        }
    }
    // Around the row of 13 bytes the sizes fall just short, exact and just over; 26 is two rows,
    // 90 leaves one byte of the 91 for a second buffer, and 4096 exceeds the whole image.
    for (size_t chunk : {1, 2, 5, 12, 13, 14, 26, 90, 91, 4096}) {
        SCOPED_TRACE(chunk);
        const Received got = RunFilters("ZFGRAY,4", Gray8(13, 7, image), {chunk});
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(got.bytes, expected);
    }
}

TEST(FilterData, APageOfManyBuffersLeavesInBuffersOfAtMost65535Bytes) {
    // TESTSCAN's letter page in gray (2550 x 3300, 8.4 MB) through the
    // inverter: every byte v becomes 255 - v.
    auto gray = [](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, 1), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, 8), 0);
    };
    // The page without a filter is the reference for the inverted one, so both runs use the same
    // settings and the same last argument.
    const Received plain = RunTestscan("", gray, 30000);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(plain.bytes.size(), size_t{2550} * 3300);
    const Received inverted = RunTestscan("ZFINVERT", gray, 30000);
    ASSERT_EQ(inverted.status, 0);
    ASSERT_EQ(inverted.bytes.size(), plain.bytes.size());
    size_t differ = 0;
    // Differences are counted so that a failure prints one number and not millions of bytes.
    for (size_t i = 0; i < plain.bytes.size(); ++i) differ += inverted.bytes[i] != static_cast<uint8_t>(255 - plain.bytes[i]);
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(inverted.tag(262), 0);
    for (size_t n : inverted.buffers) EXPECT_LE(n, 65535u);
    // The page is 8,415,000 bytes, which 129 buffers of 65535 could carry. Asking for more than
    // 250 also shows that the filter passes data on as it comes and does not gather it into the
    // largest buffers.
    EXPECT_GT(inverted.buffers.size(), 250u);
}

TEST(FilterData, ABufferOfMoreThanTheImageHoldsIsAnError) {
    // The image is 4 x 2, so 8 of the 12 bytes belong to it. Those are inverted and delivered, 0
    // to 7 becoming 255 to 248, and the error is for the four left over.
    const Received got = RunFilters("ZFINVERT", Gray8(4, 2, Ramp(12)));
    EXPECT_EQ(ZelErrorNumber(got.status), ZEL_FILTER_ERR_LONG);
    EXPECT_EQ(got.bytes, (std::vector<uint8_t>{255, 254, 253, 252, 251, 250, 249, 248}))
        << "what the image holds went on";
}

TEST(FilterData, AZoneThatEndsBeforeTheLastRowIsReportedShort) {
    // Ten bytes are two whole rows of four and half of the third. The half row is not delivered,
    // hence 8 bytes at the sink and not 10.
    const Received got = RunFilters("ZFINVERT", Gray8(4, 3, Ramp(10)));
    EXPECT_EQ(ZelErrorNumber(got.status), ZEL_FILTER_ERR_SHORT);
    EXPECT_EQ(got.bytes.size(), 8u);
}

TEST(FilterData, AnUnknownLengthTakesAllRowsTheZoneBrings) {
    Picture picture = Gray8(4, 0, Ramp(12));
    // Unknown means that tag 257 is absent altogether, not that it is 0, so the 0 given to Gray8
    // is taken out again.
    picture.tags.erase(257);
    const Received got = RunFilters("ZFINVERT", picture, {5});
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.bytes.size(), 12u);
    EXPECT_EQ(got.bytes.back(), 255 - 11);
    // With 11 bytes the third row has three of its four. Without a stated length a whole number of
    // rows is still required.
    picture.bytes.pop_back();  // a part row at the end
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFINVERT", picture).status), ZEL_FILTER_ERR_SHORT);
}

// ---- Settings --------------------------------------------------------------

TEST(FilterSettings, TheDitherIsATagWithItsChoicesThatASetThroughTheScannerReaches) {
    FilterPipe pipe("TESTSCAN|ZFGRAY,1");
    ASSERT_EQ(pipe.status(), 0);
    ZelDrvHandle gray = pipe.element(1);
    uint16_t count = 0;
    ASSERT_EQ(ZelChoiceGetCount(&gray, kDither, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ChoiceText(&gray, kDither, 0), "Threshold");
    EXPECT_EQ(ChoiceText(&gray, kDither, 1), "Error diffusion");
    EXPECT_EQ(TagText(&gray, kDither), "Threshold");
    ASSERT_EQ(ZelTagSetAscii(pipe.head(), kDither, "Error diffusion"), 0) << "TESTSCAN passes it on";
    EXPECT_EQ(TagText(&gray, kDither), "Error diffusion");
}

TEST(FilterSettings, AFilterInFrontDoesNotOverwriteTheSettingsOfTheOneBehind) {
    // Both elements own the dither tag; the second is set to error
    // diffusion and the first forwards its own "Threshold" with the zone.
    FilterPipe pipe("ZFGRAY,4|ZFGRAY,1");
    ASSERT_EQ(pipe.status(), 0);
    ZelDrvHandle second = pipe.element(1);
    ASSERT_EQ(ZelTagSetAscii(&second, kDither, "Error diffusion"), 0);
    // The two settings must differ before the run, or an overwrite by the first filter would go
    // unnoticed.
    ASSERT_EQ(TagText(pipe.head(), kDither), "Threshold");
    // Gray 100 becomes 6 of 4 bits, read back as 102; Floyd and
    // Steinberg on 4 x 2 pixels of 102, carrying sixteenths:
    //   row 0: 102 black (err 102), 102+45=147 white (-108),
    //          102-47=55 black (55), 102+24=126 black (126)   -> 0100
    //   row 1: carried 186, -273, 545, 685:
    //          102+12=114 black (114), 102+33=135 white (-120),
    //          102-18=84 black (84), 102+80=182 white         -> 0101
    const Received got = RunThrough(&pipe, Gray8(4, 2, std::vector<uint8_t>(8, 100)));
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.bytes, (std::vector<uint8_t>{0x40, 0x50}));
    EXPECT_EQ(TagText(&second, kDither), "Error diffusion");
}

// A setting with choices takes only its choices: a set of another value,
// on the filter or through the scanner in front, is refused as a scanner
// refuses one, and the setting keeps its value.
TEST(FilterSettings, ASetOutsideTheChoicesIsRefused) {
    struct Case {
        const char *pipe;
        uint16_t tag;
        std::string good, bad;  // texts, or numbers of a long tag
        bool text;
    } cases[] = {
        {"TESTSCAN|ZFGRAY,1", kDither, "Error diffusion", "Error", true},  // a list of texts
        {"TESTSCAN|ZFJPGENC", 0x5E1, "100", "101", false},                  // a range
        {"TESTSCAN|ZFRUNS|ZFG3ENC", 0x124, "5", "2", false},                // a list of numbers
        {"TESTSCAN|ZFTIFF", 0x124, "1", "7", false},                        // the packer's own
        {"TESTSCAN|ZFPDA", 0x124, "4", "2", false},                         // and another packer's
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pipe);
        FilterPipe pipe(c.pipe);
        ASSERT_EQ(pipe.status(), 0);
        const std::string text = c.pipe;
        // The filter under test is the last element, and elements count from 0, so its index is
        // the number of bars: 2 for TESTSCAN|ZFRUNS|ZFG3ENC.
        ZelDrvHandle filter = pipe.element(static_cast<size_t>(std::count(text.begin(), text.end(), '|')));
        uint16_t count = 0;
        EXPECT_EQ(ZelChoiceGetCount(&filter, c.tag, &count), 0);
        EXPECT_GT(count, 1) << "the choices are there to be read";
        auto set = [&](const ZelDrvHandle *at, const std::string &value) {
            return c.text ? ZelTagSetAscii(at, c.tag, value.c_str())
                          : ZelTagSetLong(at, c.tag, 0, std::stoi(value));
        };
        auto value = [&] {
            if (c.text) return TagText(&filter, c.tag);
            int32_t v = 0;
            EXPECT_EQ(ZelTagGetLong(&filter, c.tag, 0, &v), 0);
            return std::to_string(v);
        };
        // Set at the head but read at the filter, so the value has to pass each driver in between.
        // It also gives the refusals below a known value to leave in place.
        EXPECT_EQ(set(pipe.head(), c.good), 0);
        EXPECT_EQ(value(), c.good);
        // The bad value is tried from both ends, since a driver in front must hand back the
        // filter's refusal and not swallow it.
        for (const ZelDrvHandle *at : {pipe.head(), &filter}) {
            const int32_t refused = set(at, c.bad);
            EXPECT_EQ(ZelErrorNumber(refused), ZERR_BAD_SCANNER_PARAMS);
            EXPECT_EQ(ErrorText(refused), "Scanner parameters are incorrect.");
            EXPECT_EQ(value(), c.good);
        }
    }
}

// ---- Stacks and pages ----------------------------------------------------------

// One zone, pulled to its end, in the page record given.
void RunOneZone(ZelDrvHandle *page) {
    // The order is fixed: start the zone, forward its settings, start the data, pull buffers, end
    // the zone. An ASSERT that fails here leaves this helper alone; the calling test carries on.
    ZelDrvHandle zone{};
    ASSERT_EQ(ZelDrvStartZone(page, &zone), 0);
    ASSERT_EQ(ZelDrvForward(&zone, nullptr), 0);
    ASSERT_EQ(ZelDrvStartData(&zone), 0);
    std::vector<uint8_t> buffer(4096);
    int32_t r;
    // The loop stops at the first status that is not 0, be it the end of the zone or an error; the
    // check after it tells the two apart.
    while ((r = ZelDrvPutData(&zone, buffer.data(), 4096, 0)) == 0) {
    }
    ASSERT_EQ(ZelErrorNumber(r), ZERR_END_OF_ZONE);
    ASSERT_EQ(ZelDrvEndZone(&zone), 0);
}

TEST(FilterStacks, AStackObjectServesEveryZoneOfItsStackAndEndsAfterThem) {
    FilterPipe pipe("kitstacks", ZEL_TEST_FIXTURE_DIR);
    ASSERT_EQ(pipe.status(), 0);
    // RTLD_NOLOAD gives a handle only if the module is loaded already, so the log found through it
    // belongs to the copy that the pipe runs. The handle counts as a reference of its own and is
    // given back by dlclose at the end.
    void *module = dlopen(FixturePath("kitstacks").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    char *log = static_cast<char *>(dlsym(module, "KitStacksLog"));
    ASSERT_NE(log, nullptr);
    log[0] = '\0';
    {
        Wired wired(&pipe, Gray8(5, 3, Ramp(15)));
        // Two pages in the first stack and one in the second, so that one stack object is seen
        // serving more than one page.
        for (int pages : {2, 1}) {
            ZelDrvHandle stack{}, page{};
            ASSERT_EQ(ZelDrvStartStack(wired.head(), &stack), 0);
            for (int p = 0; p < pages; ++p) {
                ASSERT_EQ(ZelDrvStartPage(&stack, &page), 0);
                RunOneZone(&page);
                ASSERT_EQ(ZelDrvEndPage(&page), 0);
            }
            ASSERT_EQ(ZelDrvEndStack(&stack), 0);
        }
        // A stack ended at the head with its page and zone still open: they
        // end first, and the stack's object after them.
        ZelDrvHandle stack{}, page{}, zone{};
        ASSERT_EQ(ZelDrvStartStack(wired.head(), &stack), 0);
        ASSERT_EQ(ZelDrvStartPage(&stack, &page), 0);
        ASSERT_EQ(ZelDrvStartZone(&page, &zone), 0);
        ASSERT_EQ(ZelDrvForward(&zone, nullptr), 0);
        ASSERT_EQ(ZelDrvStartData(&zone), 0);
        std::vector<uint8_t> buffer(15);
        ASSERT_EQ(ZelDrvPutData(&zone, buffer.data(), 15, 0), 0);
        ASSERT_EQ(ZelDrvEndStack(&stack), 0);
        const std::string stacks = "end of stack 1end of stack 2end of stack 3";
        // Four zones of 15 bytes (two, one and the one left open) and three texts of 14 make 102
        // bytes.
        EXPECT_EQ(wired.received().bytes.size(), 4u * 15 + stacks.size());
        EXPECT_EQ(std::string(wired.received().stackBytes.begin(), wired.received().stackBytes.end()), stacks);
    }
    // S1+ appears once though two pages follow, and S1-(2) comes after the last P- with the count
    // of its zones. In the third stack Z3.1 and P- still precede S3-, although the test ended
    // neither the zone nor the page itself.
    EXPECT_STREQ(log, "P+ S1+ Z1.1 P- P+ Z1.2 P- S1-(2) P+ S2+ Z2.1 P- S2-(1) P+ S3+ Z3.1 P- S3-(1) ");
    dlclose(module);
}

// A stack's own bytes go on the stack records, after the bytes of its
// zones, through the drivers behind: here a filter of the kit, whose
// conversion (the inverter's) takes the zones' rows, not the stack's
// bytes.
TEST(FilterStacks, AStacksOwnBytesFollowItsZonesThroughTheDriversBehind) {
    FilterPipe scanner("TESTSCAN");
    FilterPipe stacks("kitstacks", ZEL_TEST_FIXTURE_DIR);
    FilterPipe invert("ZFINVERT");
    SinkDriver sink;
    ASSERT_EQ(scanner.status(), 0);
    ASSERT_EQ(stacks.status(), 0);
    ASSERT_EQ(invert.status(), 0);
    ASSERT_EQ(sink.loadStatus(), 0);
    ASSERT_EQ(ZelTagSetLong(scanner.head(), ZEL_TAG_IMAGE_WIDTH, 0, 40), 0);
    ASSERT_EQ(ZelTagSetLong(scanner.head(), ZEL_TAG_IMAGE_LENGTH, 0, 6), 0);
    // Each driver is appended behind the last one, which gives the order scanner, kitstacks,
    // inverter, sink.
    for (ZelDrvHandle *next : {stacks.head(), invert.head(), sink.handle()})
        ASSERT_EQ(ZelDrvAppend(scanner.head(), next), 0);
    // The flatbed's stack: a page of two zones.
    ZelDrvHandle stack{}, page{};
    ASSERT_EQ(ZelDrvStartStack(scanner.head(), &stack), 0);
    ASSERT_EQ(ZelDrvStartPage(&stack, &page), 0);
    RunOneZone(&page);
    RunOneZone(&page);
    ASSERT_EQ(ZelDrvEndPage(&page), 0);
    ASSERT_TRUE(sink.stacks.size() == 1 && sink.stacks[0].bytes.empty()) << "nothing before the stack ends";
    ASSERT_EQ(ZelDrvEndStack(&stack), 0);
    // Taken off from the back, and before the checks below, so that a failed ASSERT there returns
    // with the drivers already separated.
    for (ZelDrvHandle *next : {sink.handle(), invert.head(), stacks.head()})
        ASSERT_EQ(ZelDrvChopBeforeDriver(scanner.head(), next), 0);

    ASSERT_EQ(sink.zones.size(), 2u);
    EXPECT_EQ(sink.zones[0].bytes.size(), 40u * 6);
    const std::string end = "end of stack 1";
    ASSERT_EQ(sink.stacks.size(), 1u);
    // The text arrives as it was sent: had the inverter treated it as rows, the leading e, 0x65,
    // would have come out as 0x9A.
    EXPECT_EQ(std::string(sink.stacks[0].bytes.begin(), sink.stacks[0].bytes.end()), end);
    std::vector<uint8_t> expected = sink.zones[0].bytes;
    expected.insert(expected.end(), sink.zones[1].bytes.begin(), sink.zones[1].bytes.end());
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(sink.AllBytes(), expected);
    // Two zones of 240 bytes and the 14 of the text: 494.
    EXPECT_EQ(sink.byteCount, expected.size());
}

}  // namespace
}  // namespace zel::test
