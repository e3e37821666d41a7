// zelscan's command-line parser in the process, as its fuzz target and any
// caller that parses more than once use it: one command line's parse must
// not reach into the next.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace zelscan {
namespace {

struct Parsed {
    std::string error;
    Options options;
};

// Each parse gets its own argv, freed afterwards, as the fuzz target's do.
Parsed Parse(const std::vector<std::string> &words) {
    std::vector<std::string> texts = {"zelscan"};
    texts.insert(texts.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (std::string &text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    ParsedCommandLine parsed = ParseCommandLine(static_cast<int>(texts.size()), argv.data());
    return {parsed.error, parsed.options};
}

// A parse that stopped inside a cluster of short options ("-STSCAN" stops
// at S) left getopt in the middle of that word: the next parse went on
// from there, in memory the first command line had freed. The fuzz
// target's input fuzz/corpus/zelscan_cli/crash-stale-short-option-cluster.
TEST(CommandLine, AParseStartsAfreshAfterOneThatStoppedInsideAWord) {
    const std::vector<std::string> stopped = {"-STSCAN", "-load-se4tings=s.ini", "--section", "Quick",
                                              "-s", "Tag 680", "--save-text", "-"};
    const Parsed first = Parse(stopped);
    EXPECT_EQ(first.error, "invalid option -- 'S'");
    EXPECT_EQ(Parse(stopped).error, first.error);

    const struct {
        std::vector<std::string> words;
        std::string error;
    } after[] = {
        {{"-qX"}, "invalid option -- 'X'"},
        {{"-q", "-o", "page.png"}, ""},
        {{"-LqV"}, ""},
    };
    for (const auto &c : after) {
        SCOPED_TRACE(c.words.front());
        Parse({"-qZ"});  // stops after q, at Z
        const Parsed parsed = Parse(c.words);
        EXPECT_EQ(parsed.error, c.error);
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.options.quiet);
        }
    }
    const Parsed cluster = Parse({"-LqV"});
    EXPECT_TRUE(cluster.options.list);
    EXPECT_TRUE(cluster.options.version);
}

}  // namespace
}  // namespace zelscan
