// Automatic conversion pipes through the shared library and the real
// loader: chains made from the stand-in filter modules installed in a
// temporary driver directory and loaded as pipes; the scanner's settings
// chosen (and everything else restored) against TESTSCAN and the APSCAN
// fixture scanners; the image-processing module; searches on several
// threads.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <zel/zel.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "filters/autopipe_sandbox.h"
#include "fixtures/autopipe/autopipe_fixture.h"

namespace {

using zel::test::AutopipeFixture;
using zel::test::AutopipeSandbox;
using zel::test::Tags;

constexpr uint16_t kBrightness = 0x502;

std::vector<std::string> Split(const std::string &text) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= text.size()) {
        size_t bar = text.find('|', at);
        if (bar == std::string::npos) bar = text.size();
        parts.push_back(text.substr(at, bar - at));
        at = bar + 1;
    }
    return parts;
}

// ---- Chains loaded as pipes ------------------------------------------------

struct LoadCase {
    const char *name;
    std::vector<int32_t> source;
    std::vector<int32_t> target;
    std::vector<const char *> stems;
    int32_t filters;
    const char *text;
};

void PrintTo(const LoadCase &c, std::ostream *out) { *out << c.name; }

class ChainsLoad : public ::testing::TestWithParam<LoadCase> {};

// The chain names the installed modules with their arguments, and the
// loader makes a pipe of exactly those drivers in that order.
TEST_P(ChainsLoad, AsAPipeOfItsModules) {
    const LoadCase &c = GetParam();
    AutopipeSandbox sandbox;
    for (const char *stem : c.stems) sandbox.InstallRoles({stem});
    char text[ZEL_AUTOPIPE_TEXT_SIZE];
    ASSERT_EQ(ZelAutoPipeMake(c.source.data(), c.target.data(), text), c.filters);
    ASSERT_STREQ(text, c.text);

    ZelDrvHandle head{};
    ASSERT_EQ(ZelDrvLoadInitPipe(sandbox.drivers.c_str(), text, &head, 0), 0);
    std::vector<std::string> elements;
    ZelDrvHandle at = head;
    while (at.lpfnProc && at.Self && elements.size() < 10) {
        char element[64] = {};
        EXPECT_EQ(ZelTagGetAscii(&at, AUTOPIPE_TAG_ELEMENT, sizeof element - 1, element), 0);
        elements.emplace_back(element);
        ZelDrvHandle next{};
        ASSERT_EQ(ZelDrvGetLink(&at, &next), 0);
        at = next;
    }
    EXPECT_EQ(elements, Split(text));
    EXPECT_EQ(ZelDrvUnloadPipe(&head), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ChainsLoad,
    ::testing::Values(LoadCase{"BilevelToG4", Tags({{259, 1}, {277, 1}, {258, 1}}), Tags({{259, 4}}),
                               {"ZFRUNS", "ZFG4ENC", "ZFPBENC", "ZFQUAD"}, 2, "ZFRUNS|ZFG4ENC"},
                      LoadCase{"ImageProcessor", Tags({{259, 1}, {277, 1}, {258, 1}}), Tags({{5135, 12}}),
                               {"ZFIMGPRC"}, 1, "ZFIMGPRC,12"},
                      LoadCase{"TwoModulesOneConversion", Tags({{259, 1}, {277, 3}, {258, 8}, {262, 2}}),
                               Tags({{259, 34661}, {277, 1}, {258, 4}, {1824, 3}, {1826, 1}}), {"ZFGRAY", "ZFJBG8"}, 1,
                               "ZFGRAY,8|ZFJBG8,34E"},
                      LoadCase{"GrayToOneBitPackBits", Tags({{259, 1}, {277, 1}, {258, 8}, {262, 1}}),
                               Tags({{258, 1}, {259, 32773}}), {"ZFGRAY", "ZFPBENC"}, 2, "ZFGRAY,1|ZFPBENC"}));

TEST(AutopipeMake, EdgesOfTheSearch) {
    AutopipeSandbox sandbox;
    sandbox.InstallRoles({"ZFG4ENC", "ZFPBENC"});
    std::vector<int32_t> bilevel = Tags({{259, 1}, {277, 1}, {258, 1}});
    char text[ZEL_AUTOPIPE_TEXT_SIZE] = "old";
    // Without the run-length extractor nothing reaches G4.
    EXPECT_EQ(ZelAutoPipeMake(bilevel.data(), Tags({{259, 4}}).data(), text), ZERR_BAD_PARAM);
    EXPECT_STREQ(text, "");
    // A source that already satisfies the target needs nothing.
    std::strcpy(text, "old");
    EXPECT_EQ(ZelAutoPipeMake(bilevel.data(), Tags({{277, 1}, {259, 1}}).data(), text), 0);
    EXPECT_STREQ(text, "");
}

// ---- The scanner's settings chosen ----------------------------------------

class Scanner {
public:
    // TESTSCAN from the build's driver directory, or a fixture scanner.
    explicit Scanner(const std::string &directory = ZEL_TEST_DRIVER_DIR, const char *name = "testscan") {
        load_ = ZelDrvLoad(directory.c_str(), name, &handle_, ZEL_LOAD_ONLY_DIRECTORY);
    }
    ~Scanner() { ZelDrvUnload(&handle_); }
    Scanner(const Scanner &) = delete;
    Scanner &operator=(const Scanner &) = delete;
    int32_t load() const { return load_; }
    const ZelDrvHandle *handle() const { return &handle_; }

    int32_t Long(uint16_t tag) const {
        int32_t v = -12345;
        ZelTagGetLong(&handle_, tag, 0, &v);
        return v;
    }
    void Set(uint16_t tag, int32_t value) const {
        ASSERT_EQ(ZelTagSetLong(&handle_, tag, 0, value), 0) << tag << " = " << value;
    }
    std::map<uint16_t, int32_t> Snapshot() const {
        std::map<uint16_t, int32_t> values;
        for (uint16_t tag : {uint16_t{256}, uint16_t{257}, uint16_t{258}, uint16_t{259}, uint16_t{277},
                             uint16_t{286}, uint16_t{287}, kBrightness}) values[tag] = Long(tag);
        int32_t pair[2] = {0, 0};
        ZelTagGetRational(&handle_, ZEL_TAG_X_RESOLUTION, 0, pair);
        values[282] = pair[0];
        return values;
    }

private:
    ZelDrvHandle handle_{};
    int32_t load_ = -1;
};

std::string ApscanDirectory() { return AutopipeFixture(""); }

struct VornCase {
    const char *name;
    const char *scanner;  // null: TESTSCAN
    std::vector<std::pair<uint16_t, int32_t>> preset;
    std::vector<int32_t> target;
    std::vector<const char *> stems;
    int32_t filters;
    const char *text;
    // The scanner's tags after the call, where they differ from before.
    std::map<uint16_t, int32_t> chosen;
};

void PrintTo(const VornCase &c, std::ostream *out) { *out << c.name; }

class VornChooses : public ::testing::TestWithParam<VornCase> {};

// The scanner is left in the chosen mode, every other setting as it was.
TEST_P(VornChooses, SettingsAndChain) {
    const VornCase &c = GetParam();
    AutopipeSandbox sandbox;
    for (const char *stem : c.stems) sandbox.InstallRoles({stem});
    Scanner scanner = c.scanner ? Scanner(ApscanDirectory(), c.scanner) : Scanner();
    ASSERT_EQ(scanner.load(), 0);
    scanner.Set(kBrightness, 60);
    for (auto [tag, value] : c.preset) scanner.Set(tag, value);
    std::map<uint16_t, int32_t> expected = scanner.Snapshot();
    for (auto [tag, value] : c.chosen) expected[tag] = value;

    char text[ZEL_AUTOPIPE_TEXT_SIZE] = "old";
    EXPECT_EQ(ZelAutoPipeVorn(scanner.handle(), c.target.data(), text), c.filters);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(scanner.Snapshot(), expected);
}

const std::vector<int32_t> kBilevelG4 = Tags({{277, 1}, {258, 1}, {259, 4}});
const std::vector<int32_t> kBilevelG3 = Tags({{277, 1}, {258, 1}, {259, 3}});

// TESTSCAN offers no compression, its photometric interpretation or its
// fill order; the modes it offers are chosen.
INSTANTIATE_TEST_SUITE_P(
    Testscan, VornChooses,
    ::testing::Values(
        VornCase{"ColourScannerToBilevelG4", nullptr, {{277, 3}}, kBilevelG4, {"ZFRUNS", "ZFG4ENC", "ZFGRAY"}, 2,
                 "ZFRUNS|ZFG4ENC", {{277, 1}, {258, 1}}},
        VornCase{"G4WithoutRunLengths", nullptr, {{277, 3}}, kBilevelG4, {"ZFG4ENC", "ZFGRAY"}, ZERR_BAD_PARAM, "", {}},
        VornCase{"GrayScannerToBgr", nullptr, {}, Tags({{277, 3}, {262, 120}}), {"ZFSWAP"}, 1, "ZFSWAP", {{277, 3}}},
        VornCase{"PaletteFromEightBits", nullptr, {{258, 1}}, Tags({{277, 1}, {258, 4}, {262, 3}}),
                 {"ZFGRAY", "ZFPAL"}, 1, "ZFPAL,4", {{258, 8}}},
        // Three filters, found in the first round, whose limit is three: the
        // limit does not drop, and the later rounds find nothing cheaper.
        VornCase{"ThreeFilters", nullptr, {}, Tags({{277, 1}, {258, 1}, {259, 4}, {266, 2}}),
                 {"ZFRUNS", "ZFG4ENC", "ZFBITREV"}, 3, "ZFRUNS|ZFG4ENC|ZFBITREV", {{258, 1}}},
        VornCase{"WidthNotPadded", nullptr, {}, Tags({{1686, 1}}), {"ZFPAD16"}, 1, "ZFPAD16", {}},
        VornCase{"WidthPaddedAlready", nullptr, {{256, 2544}}, Tags({{1686, 1}}), {"ZFPAD16"}, 0, "", {}},
        VornCase{"LinesNotDoubled", nullptr, {}, Tags({{1684, 0}}), {"ZFDOUBLE"}, 0, "", {}}));

// The APSCAN scanners offer compressions; a bilevel target prefers the
// compressed ones, or the one the scanner says it prefers.
INSTANTIATE_TEST_SUITE_P(
    Apscan, VornChooses,
    ::testing::Values(
        // Only uncompressed data: the penalty of compression 1 leaves the
        // first round without a chain; the second finds it.
        VornCase{"UncompressedOnlyToG4", "APSCANU", {}, kBilevelG4, {"ZFRUNS", "ZFG4ENC"}, 2, "ZFRUNS|ZFG4ENC", {}},
        VornCase{"G4Offered", "APSCANG4", {}, kBilevelG4, {"ZFRUNS", "ZFG4ENC"}, 0, "", {{259, 4}}},
        VornCase{"G3FromG4RatherThanUncompressed", "APSCANG4", {}, kBilevelG3, {"ZFRUNS", "ZFG3ENC", "ZFG4DEC"}, 2,
                 "ZFG4DEC|ZFG3ENC", {{259, 4}}},
        VornCase{"G3FromThePreferredCompression", "APSCANPREF", {{259, 4}}, kBilevelG3,
                 {"ZFRUNS", "ZFG3ENC", "ZFG4DEC"}, 2, "ZFRUNS|ZFG3ENC", {{259, 1}}},
        VornCase{"LinesDoubled", "APSCANU", {}, Tags({{1684, 0}}), {"ZFDOUBLE"}, 1, "ZFDOUBLE", {}},
        // The scanner resets its width with the mode; the width comes back.
        VornCase{"WidthKeptAcrossAModeChange", "APSCANG4", {{256, 992}}, Tags({{277, 3}}), {}, 0, "", {{277, 3}}}));

// With Scanner/NoCompress the compression is set to 1 first and only the
// first compression choice is tried.
TEST(AutopipeVorn, NoCompressTriesOnlyTheFirstCompression) {
    AutopipeSandbox sandbox;
    sandbox.InstallRoles({"ZFRUNS", "ZFG4ENC"});
    sandbox.Setscan("Scanner", "NoCompress", "1");
    Scanner scanner(ApscanDirectory(), "APSCANG4");
    ASSERT_EQ(scanner.load(), 0);
    scanner.Set(259, 4);
    char text[ZEL_AUTOPIPE_TEXT_SIZE];
    EXPECT_EQ(ZelAutoPipeVorn(scanner.handle(), kBilevelG4.data(), text), 2);
    EXPECT_STREQ(text, "ZFRUNS|ZFG4ENC");
    EXPECT_EQ(scanner.Long(259), 1);
}

// A text that does not fit fails before anything is set: the scanner stays
// as it was.
TEST(AutopipeVorn, ATextThatDoesNotFitLeavesTheScanner) {
    AutopipeSandbox sandbox;
    sandbox.InstallRoles({"ZFRUNS", "ZFG4ENC"});
    Scanner scanner;
    ASSERT_EQ(scanner.load(), 0);
    scanner.Set(277, 3);
    auto before = scanner.Snapshot();
    char text[8] = "old";
    EXPECT_EQ(ZelAutoPipeVornEx(scanner.handle(), kBilevelG4.data(), text, sizeof text), ZERR_BAD_PATH);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(scanner.Snapshot(), before);
}

TEST(AutopipeVorn, BadArguments) {
    AutopipeSandbox sandbox;
    Scanner scanner;
    ASSERT_EQ(scanner.load(), 0);
    ZelDrvHandle empty{};
    char text[ZEL_AUTOPIPE_TEXT_SIZE];
    std::vector<int32_t> negative = {-3};
    EXPECT_EQ(ZelAutoPipeVorn(nullptr, kBilevelG4.data(), text), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelAutoPipeVorn(&empty, kBilevelG4.data(), text), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelAutoPipeVorn(scanner.handle(), negative.data(), text), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelAutoPipeVorn(scanner.handle(), kBilevelG4.data(), nullptr), ZERR_BAD_PARAM);
}

// ---- The image-processing module -------------------------------------------

class ImageProcessing : public ::testing::Test {
protected:
    void Install(const char *variant) {
        AutopipeSandbox::InstallFile(AutopipeFixture(variant) + "/ZELIP2DL.DLL", sandbox_.drivers);
    }
    int32_t Vorn(std::vector<int32_t> target) {
        text_[0] = 'x';
        return ZelAutoPipeVorn(scanner_.handle(), target.data(), text_);
    }
    // The module's call count while it is loaded; -1 when it is not.
    int32_t CallsWhileLoaded() const {
        std::string path = sandbox_.drivers + "/ZELIP2DL.DLL";
        void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!module) return -1;
        auto *calls = static_cast<int32_t *>(dlsym(module, AUTOPIPE_IP_CALLS_SYMBOL));
        int32_t n = calls ? *calls : -2;
        dlclose(module);
        return n;
    }

    AutopipeSandbox sandbox_;
    Scanner scanner_;
    char text_[ZEL_AUTOPIPE_TEXT_SIZE] = {};
};

TEST_F(ImageProcessing, WritesThePartThenTheSearchedRest) {
    Install("ip");
    sandbox_.InstallRoles({"ZFPBENC"});
    int32_t bits = scanner_.Long(258);
    EXPECT_EQ(Vorn(Tags({{259, 32773}, {5138, 3}})), 2);
    EXPECT_STREQ(text_, "ZFIMGPRC,3|ZFPBENC");
    EXPECT_EQ(Vorn(Tags({{259, 1}, {5138, 3}})), 1);
    EXPECT_STREQ(text_, "ZFIMGPRC,3");
    // The module changed the scanner; the scanner's values came back.
    EXPECT_EQ(scanner_.Long(258), bits);
    // Loaded once, at the first call, and kept.
    EXPECT_EQ(CallsWhileLoaded(), 2);
    ZelAutoPipeDone();
    EXPECT_EQ(CallsWhileLoaded(), -1);
}

TEST_F(ImageProcessing, FailuresAnswerUnknownAndRestoreTheScanner) {
    int32_t bits = scanner_.Long(258);
    EXPECT_EQ(Vorn(Tags({{5138, 3}})), ZERR_UNKNOWN) << "no module";
    EXPECT_STREQ(text_, "");
    Install("ip-nofunction");
    EXPECT_EQ(Vorn(Tags({{5138, 3}})), ZERR_UNKNOWN) << "no function";
    Install("ip");
    EXPECT_EQ(Vorn(Tags({{5138, -7}})), ZERR_UNKNOWN) << "the function fails";
    EXPECT_EQ(scanner_.Long(258), bits);
    // Nothing after the module's part reaches the target.
    EXPECT_EQ(Vorn(Tags({{259, 4}, {5138, 3}})), ZERR_BAD_PARAM);
    EXPECT_EQ(scanner_.Long(258), bits);
}

// ---- Threads ----------------------------------------------------------------

// Searches on several threads, while the table is built and forgotten
// again underneath them, each get the whole answer.
TEST(AutopipeThreads, SearchesRunAtOnce) {
    AutopipeSandbox sandbox;
    sandbox.InstallAllRoles();
    std::vector<int32_t> source = Tags({{259, 1}, {277, 3}, {258, 8}, {262, 2}});
    std::vector<int32_t> target = Tags({{259, 4}});
    char expected[ZEL_AUTOPIPE_TEXT_SIZE];
    int32_t filters = ZelAutoPipeMake(source.data(), target.data(), expected);
    ASSERT_GT(filters, 0);
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                char text[ZEL_AUTOPIPE_TEXT_SIZE];
                if (ZelAutoPipeMake(source.data(), target.data(), text) != filters ||
                    std::strcmp(text, expected) != 0)
                    ++wrong;
            }
        });
    std::thread forgetting([&] {
        while (!stop) ZelAutoPipeDone();
    });
    for (std::thread &thread : threads) thread.join();
    stop = true;
    forgetting.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
