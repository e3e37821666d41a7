// The search of the automatic conversion pipes on its own: chains between
// formats for chosen sets of installed conversions, how a chain is written,
// the table against the filters' module stems, the list of installed
// modules, and the table's life (built once, built again after memory ran
// out, forgotten by ZelAutoPipeDone).

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "filters/autopipe_internal.h"
#include "filters/autopipe_sandbox.h"
#include "runtime/config.h"
#include "support/allocation_failures.h"

namespace {

using namespace zel;
using autopipe::Pair;
using autopipe::SearchOutcome;
using autopipe::TagList;
using test::AutopipeFixture;
using test::AutopipeSandbox;
using test::Tags;

constexpr int32_t ANY = ZEL_AUTOPIPE_ANY;
constexpr int32_t TARGET = ZEL_AUTOPIPE_TARGET;

// Formats the cases start from.
const TagList kBilevel = {{259, 1}, {277, 1}, {258, 1}, {262, 0}};
const TagList kGray = {{259, 1}, {277, 1}, {258, 8}, {262, 1}};
const TagList kColour = {{259, 1}, {277, 3}, {258, 8}, {262, 2}, {284, 1}};

// Every role's module installed.
std::string AllModules() {
    std::string modules = ":";
    for (const autopipe::Entry &entry : autopipe::ConversionTable()) {
        std::string_view filter = entry.filter;
        while (!filter.empty()) {
            std::string_view module = filter.substr(0, filter.find('|'));
            filter.remove_prefix(std::min(filter.size(), module.size() + 1));
            modules += std::string(module.substr(0, module.find(','))) + ":";
        }
    }
    return modules;
}

struct ChainCase {
    const char *name;
    TagList source;
    TagList target;
    const char *modules;  // null: every module
    int32_t filters;      // or the error
    const char *text;
};

void PrintTo(const ChainCase &c, std::ostream *out) { *out << c.name; }

class Chains : public ::testing::TestWithParam<ChainCase> {};

TEST_P(Chains, SearchFindsTheChain) {
    const ChainCase &c = GetParam();
    autopipe::InstalledTable table = autopipe::TableFor(c.modules ? c.modules : AllModules());
    SearchOutcome outcome;
    EXPECT_EQ(autopipe::Search(c.source, c.target, autopipe::kNoLimit, &outcome, &table), c.filters);
    EXPECT_EQ(outcome.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Chains,
    ::testing::Values(
        ChainCase{"BilevelToG4", kBilevel, {{259, 4}}, ":ZFRUNS:ZFG4ENC:", 2, "ZFRUNS|ZFG4ENC"},
        ChainCase{"BilevelToG4WithoutRuns", kBilevel, {{259, 4}}, ":ZFG4ENC:ZFPBENC:ZFQUAD:", ZERR_BAD_PARAM, ""},
        ChainCase{"BilevelToG4AmongOthers", kBilevel, {{259, 4}}, nullptr, 2, "ZFRUNS|ZFG4ENC"},
        ChainCase{"AlreadySatisfied", kGray, {{259, 1}, {258, 8}}, ":", 0, ""},
        ChainCase{"AnyCompression", kGray, {{259, ANY}}, ":", 0, ""},
        ChainCase{"ImageProcessorArgument", kBilevel, {{5135, 12}}, ":ZFIMGPRC:", 1, "ZFIMGPRC,12"},
        ChainCase{"ImageProcessorAfterAConversion", kGray, {{258, 1}, {5135, 7}}, ":ZFGRAY:ZFIMGPRC:", 2,
                  "ZFGRAY,1|ZFIMGPRC,7"},
        ChainCase{"GrayToOneBit", kGray, {{258, 1}, {259, 1}}, nullptr, 1, "ZFGRAY,1"},
        // A target that leaves the compression open takes the newest
        // conversion that gives one bit: a JBIG encoder.
        ChainCase{"OneBitAnyCompression", kGray, {{258, 1}}, nullptr, 1, "ZFJBG8,21E"},
        ChainCase{"ColourToGray", kColour, {{277, 1}, {258, 8}, {262, 1}}, nullptr, 1, "ZFGRAY,8"},
        ChainCase{"ColourToPalette", kColour, {{277, 1}, {258, 8}, {262, 3}}, nullptr, 1, "ZFPAL,8"},
        ChainCase{"RgbToBgr", kColour, {{262, 120}}, nullptr, 1, "ZFSWAP"},
        ChainCase{"Flip", kColour, {{276, 7}}, nullptr, 1, "ZFFLIP"},
        ChainCase{"PackBits", kGray, {{259, 32773}}, nullptr, 1, "ZFPBENC"},
        ChainCase{"Deflate", kGray, {{259, 50013}}, nullptr, 1, "ZFZIPENC"},
        ChainCase{"Bmp", kColour, {{259, 50006}}, nullptr, 1, "ZFBMPENC"},
        ChainCase{"TwoModulesInOneConversion", kColour, {{259, 34661}, {277, 1}, {258, 4}, {1824, 3}, {1826, 1}}, nullptr, 1,
                  "ZFGRAY,8|ZFJBG8,34E"},
        ChainCase{"PackingNeedsItsCompression", kBilevel, {{259, 4}, {1687, 0x30004}},
                  ":ZFRUNS:ZFG4ENC:ZFTIFF:", 3, "ZFRUNS|ZFG4ENC|ZFTIFF"},
        ChainCase{"NothingInstalled", kGray, {{259, 32773}}, ":", ZERR_BAD_PARAM, ""},
        // The search stops at the first chain it makes, which need not be
        // the cheapest: here "ZFGRAY,8|ZFJPGENC" costs 2.
        ChainCase{"FirstChainNotTheCheapest", kColour, {{259, 6}, {277, 1}, {262, 1}}, nullptr, 3,
                  "ZFGRAY,1|ZFGRAY,8|ZFJPGENC"}));

// Nodes of other branches lie between the start and the goal in the node
// list; the chain is the goal's line of parents only.
TEST(AutopipeChain, IsTheGoalsLineOfParents) {
    autopipe::InstalledTable table = autopipe::TableFor(":ZFRUNS:ZFG4ENC:ZFPBENC:ZFZIPENC:ZFBMPENC:ZFQUAD:ZFLZWENC:");
    SearchOutcome outcome;
    ASSERT_EQ(autopipe::Search(kBilevel, {{259, 4}}, autopipe::kNoLimit, &outcome, &table), 2);
    EXPECT_EQ(outcome.text, "ZFRUNS|ZFG4ENC");
    EXPECT_GT(outcome.nodesMade, outcome.path.size()) << "the search made nodes off the chain";
    // Every entry of the path applies to the state its predecessor left:
    // the path reaches the target when replayed from the start.
    std::vector<std::string> filters;
    for (size_t number : outcome.path) {
        std::string_view filter = autopipe::ConversionTable()[number - 1].filter;
        if (!filter.empty()) filters.emplace_back(filter);
    }
    EXPECT_EQ(filters, (std::vector<std::string>{"ZFRUNS", "ZFG4ENC"}));
}

// The relabellings (entries without a filter) are steps of the chain but
// write nothing and count nothing.
TEST(AutopipeChain, RelabellingsTakePartButAreNotWritten) {
    autopipe::InstalledTable table = autopipe::TableFor(":ZFRUNS:ZFG4ENC:");
    SearchOutcome outcome;
    ASSERT_EQ(autopipe::Search(kBilevel, {{259, 4}}, autopipe::kNoLimit, &outcome, &table), 2);
    size_t relabellings = 0;
    for (size_t number : outcome.path)
        if (autopipe::ConversionTable()[number - 1].filter.empty()) ++relabellings;
    EXPECT_GE(relabellings, 2u) << "orientation and origin are relabelled on the way";
    EXPECT_EQ(outcome.path.size(), relabellings + 2);
    EXPECT_EQ(outcome.cost, 2);
    EXPECT_EQ(outcome.text.find("||"), std::string::npos);
}

// A TARGET in the target takes the value of whatever state it is compared
// with, each time afresh: the first comparison must not pin it to the
// source's value (which no JBIG conversion keeps).
TEST(AutopipeTarget, MatchesEveryStateAfresh) {
    autopipe::InstalledTable table = autopipe::TableFor(":ZFJBG8:");
    SearchOutcome outcome;
    EXPECT_EQ(autopipe::Search(kGray, {{259, 34661}, {258, TARGET}}, autopipe::kNoLimit, &outcome, &table), 1);
    EXPECT_EQ(outcome.text.rfind("ZFJBG8,", 0), 0u) << outcome.text;
}

// The same through the export: the caller's lists stay as they were, and
// a second search with them gives the same answer.
TEST(AutopipeTarget, CallersListsAreNotChanged) {
    AutopipeSandbox sandbox;
    sandbox.InstallRoles({"ZFJBG8"});
    std::vector<int32_t> source = Tags({{259, 1}, {277, 1}, {258, 8}, {262, 1}});
    std::vector<int32_t> target = Tags({{259, 34661}, {258, TARGET}, {277, TARGET}});
    const std::vector<int32_t> sourceBefore = source, targetBefore = target;
    char first[ZEL_AUTOPIPE_TEXT_SIZE], second[ZEL_AUTOPIPE_TEXT_SIZE];
    EXPECT_EQ(ZelAutoPipeMake(source.data(), target.data(), first), 1);
    EXPECT_EQ(source, sourceBefore);
    EXPECT_EQ(target, targetBefore);
    EXPECT_EQ(ZelAutoPipeMake(source.data(), target.data(), second), 1);
    EXPECT_STREQ(first, second);
}

// A search stops at the cost limit: nodes that cost it are not expanded.
TEST(AutopipeSearch, CostLimitBoundsTheChain) {
    autopipe::InstalledTable table = autopipe::TableFor(":ZFRUNS:ZFG4ENC:ZFBITREV:");
    const TagList target = {{259, 4}, {266, 2}};
    SearchOutcome outcome;
    EXPECT_EQ(autopipe::Search(kBilevel, target, 3, &outcome, &table), 3);
    EXPECT_EQ(outcome.text, "ZFRUNS|ZFG4ENC|ZFBITREV");
    EXPECT_EQ(autopipe::Search(kBilevel, target, 2, &outcome, &table), ZERR_BAD_PARAM);
}

// ---- The table and the filters' stems ------------------------------------

std::set<std::string> ReadmeStems() {
    std::ifstream readme(std::string(ZEL_TEST_SOURCE_DIR) + "/../drivers/filters/README.md");
    std::set<std::string> stems;
    std::regex row(R"(^\| [^|]+ \| (ZF[A-Z0-9]+) \|)");
    for (std::string line; std::getline(readme, line);) {
        std::smatch match;
        if (std::regex_search(line, match, row)) stems.insert(match[1]);
    }
    return stems;
}

TEST(AutopipeTable, NamesExactlyTheFiltersStems) {
    std::set<std::string> used;
    std::string modules = AllModules();
    for (size_t at = 1; at < modules.size();) {
        size_t end = modules.find(':', at);
        used.insert(modules.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(used, ReadmeStems());
}

TEST(AutopipeTable, KeepsOnlyWhatIsInstalledNewestFirst) {
    EXPECT_TRUE(autopipe::FilterAvailable("", ":"));
    EXPECT_TRUE(autopipe::FilterAvailable("ZFGRAY,8|ZFJBG8,34E", ":ZFJBG8:ZFGRAY:"));
    EXPECT_FALSE(autopipe::FilterAvailable("ZFGRAY,8|ZFJBG8,34E", ":ZFGRAY:"));
    EXPECT_FALSE(autopipe::FilterAvailable("ZFGRAY,8", ":XZFGRAY:ZFGRAYX:"));

    autopipe::InstalledTable table = autopipe::TableFor(":ZFQUAD:");
    std::vector<size_t> numbers;
    for (const autopipe::Entry *entry : table.entries) numbers.push_back(autopipe::EntryNumber(entry));
    // The two four-byte conversions and the eight relabellings.
    EXPECT_EQ(numbers, (std::vector<size_t>{131, 130, 22, 21, 20, 19, 18, 17, 16, 15}));
}

// ---- Lists from the caller ------------------------------------------------

TEST(AutopipeLists, BadListsAndBuffersAreRefused) {
    AutopipeSandbox sandbox;
    std::vector<int32_t> good = Tags({{259, 1}});
    std::vector<int32_t> negative = {-1};
    std::vector<int32_t> tooLong(1 + 2 * (ZEL_AUTOPIPE_LIST_MAX + 1), 0);
    tooLong[0] = ZEL_AUTOPIPE_LIST_MAX + 1;
    char text[ZEL_AUTOPIPE_TEXT_SIZE] = "old";
    EXPECT_EQ(ZelAutoPipeMake(nullptr, good.data(), text), ZERR_BAD_PARAM);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ZelAutoPipeMake(good.data(), nullptr, text), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelAutoPipeMake(negative.data(), good.data(), text), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelAutoPipeMake(good.data(), tooLong.data(), text), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelAutoPipeMake(good.data(), good.data(), nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelAutoPipeMakeEx(good.data(), good.data(), text, 0), ZERR_BAD_PARAM);
}

TEST(AutopipeLists, ATagListedTwiceKeepsItsFirstValue) {
    std::vector<int32_t> words = Tags({{259, 4}, {277, 1}, {259, 1}});
    std::optional<TagList> list = autopipe::ReadList(words.data());
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (TagList{{259, 4}, {277, 1}}));
}

// The text goes into the caller's buffer only whole.
TEST(AutopipeText, TooSmallABufferGetsNothing) {
    AutopipeSandbox sandbox;
    sandbox.InstallRoles({"ZFRUNS", "ZFG4ENC"});
    std::vector<int32_t> source = Tags({{259, 1}, {277, 1}, {258, 1}});
    std::vector<int32_t> target = Tags({{259, 4}});
    const std::string chain = "ZFRUNS|ZFG4ENC";
    std::vector<char> text(chain.size() + 1, 'x');
    EXPECT_EQ(ZelAutoPipeMakeEx(source.data(), target.data(), text.data(), static_cast<uint32_t>(chain.size())),
              ZERR_BAD_PATH);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(ZelAutoPipeMakeEx(source.data(), target.data(), text.data(), static_cast<uint32_t>(text.size())), 2);
    EXPECT_EQ(std::string(text.data()), chain);
}

// ---- The installed modules --------------------------------------------------

TEST(AutopipeModules, ComeFromZelhomeSharedAndDriverDirectories) {
    AutopipeSandbox sandbox;
    config::ForgetSharedDirectory();
    std::string any = AutopipeFixture("filters/ZFRUNS.zln");
    AutopipeSandbox::InstallFile(any, sandbox.zelhome, "inhome.ZLN");
    AutopipeSandbox::InstallFile(any, sandbox.shared, "Shared.Zln");
    AutopipeSandbox::InstallFile(any, sandbox.drivers, "zfgray.zln");
    AutopipeSandbox::InstallFile(any, sandbox.drivers, "notafilter.dll");
    std::filesystem::create_directories(sandbox.drivers + "/folder.zln");
    EXPECT_EQ(autopipe::ListModules(), ":INHOME:SHARED:ZFGRAY:");
    config::ForgetSharedDirectory();
}

// The table is built once: modules installed after it take part only once
// ZelAutoPipeDone has forgotten it.
TEST(AutopipeModules, InstalledLaterTakePartAfterDone) {
    AutopipeSandbox sandbox;
    std::vector<int32_t> source = Tags({{259, 1}, {277, 1}, {258, 1}});
    std::vector<int32_t> target = Tags({{259, 4}});
    char text[ZEL_AUTOPIPE_TEXT_SIZE];
    EXPECT_EQ(ZelAutoPipeInit(), 0);
    EXPECT_EQ(ZelAutoPipeInit(), 0);
    sandbox.InstallRoles({"ZFRUNS", "ZFG4ENC"});
    EXPECT_EQ(ZelAutoPipeMake(source.data(), target.data(), text), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelAutoPipeDone(), 0);
    EXPECT_EQ(ZelAutoPipeMake(source.data(), target.data(), text), 2);
    EXPECT_STREQ(text, "ZFRUNS|ZFG4ENC");
}

TEST(AutopipeModules, NoCompressIsReadWithTheTable) {
    AutopipeSandbox sandbox;
    for (auto [value, on] : {std::pair{"1", true}, {"0", false}, {"12", true}, {"off", false}}) {
        sandbox.Setscan("Scanner", "NoCompress", value);
        ZelAutoPipeDone();
        int32_t status = 0;
        auto table = autopipe::Table(&status);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->noCompress, on) << value;
    }
}

// ---- Memory that runs out --------------------------------------------------

// A table build that ran out of memory is not kept: the next call builds
// the whole table.
TEST(AutopipeMemory, AFailedTableBuildIsBuiltAgain) {
    AutopipeSandbox sandbox;
    sandbox.InstallRoles({"ZFRUNS", "ZFG4ENC"});
    std::vector<int32_t> source = Tags({{259, 1}, {277, 1}, {258, 1}});
    std::vector<int32_t> target = Tags({{259, 4}});
    auto wholeTable = [&] {
        char text[ZEL_AUTOPIPE_TEXT_SIZE];
        EXPECT_EQ(ZelAutoPipeMake(source.data(), target.data(), text), 2);
        EXPECT_STREQ(text, "ZFRUNS|ZFG4ENC");
    };
    long failures = test::FailEachAllocationInTurn([] { return ZelAutoPipeInit(); }, {ZERR_NO_MEMORY}, wholeTable,
                                                   {.before = [] { ZelAutoPipeDone(); }});
    EXPECT_GT(failures, 0) << "the table build allocates";
}

// Memory that runs out anywhere in a search answers ZERR_NO_MEMORY with the
// empty text (and leaks nothing, which the sanitizer build checks).
TEST(AutopipeMemory, ASearchThatRunsOutAnswersNoMemory) {
    AutopipeSandbox sandbox;
    sandbox.InstallAllRoles();
    std::vector<int32_t> source = Tags({{259, 1}, {277, 3}, {258, 8}, {262, 2}});
    std::vector<int32_t> target = Tags({{259, 4}});
    char text[ZEL_AUTOPIPE_TEXT_SIZE];
    ASSERT_EQ(ZelAutoPipeInit(), 0);
    const int32_t filters = ZelAutoPipeMake(source.data(), target.data(), text);
    ASSERT_GT(filters, 0);
    auto search = [&] {
        int32_t answer = ZelAutoPipeMake(source.data(), target.data(), text);
        return answer == filters ? 0 : answer;
    };
    long failures = test::FailEachAllocationInTurn(search, {ZERR_NO_MEMORY}, [&] { EXPECT_STREQ(text, ""); });
    EXPECT_GT(failures, 0);
}

}  // namespace
