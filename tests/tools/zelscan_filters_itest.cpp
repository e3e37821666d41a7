// zelscan with filters hosted behind the scanner: from --filter or from the
// driver's Filter setting, the page is the one the same filters give as a
// pipe, and -v shows the chain the library built.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelscan_cli.h"

namespace zelscan::test {
namespace {

// Scans several times in one sandbox and compares the decoded pixels, taking a run through an
// explicit pipe as the reference for runs with hosted filters. One helper does each scan and hands
// back the page together with standard error, so one run serves both the pixel and the chain
// checks. What a test writes to SETSCAN.INI stays for its later scans, so the order of runs
// matters.
struct Scanned {
    Image page;
    std::string err;
};

// Each call writes the same page.tiff, so the page is decoded into memory before the next scan.
// After a failed check it still returns, with an empty Image if nothing was read.
Scanned Scan(const Sandbox &box, std::vector<std::string> args) {
    args.insert(args.end(), {"-r", "50", "--output", "page.tiff"});
    Result run = box.Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Image> pages = ReadTiff(box.path("page.tiff"));
    EXPECT_EQ(pages.size(), 1u) << run.err;
    return {pages.empty() ? Image{} : pages[0], run.err};
}

TEST(ZelscanFilters, FilterHostsTheFiltersBehindTheDriverAndVerboseShowsTheChain) {
    Sandbox box;
    const Scanned piped = Scan(box, {"-q", "--pipe", "TESTSCAN|ZFGRAY,8|ZFINVERT", "-m", "color"});
    const Scanned hosted = Scan(box, {"-v", "-d", "TESTSCAN", "--filter", "ZFGRAY,8|ZFINVERT", "-m", "color"});
    // Two empty pages would compare equal, so the reference must hold pixels first.
    ASSERT_FALSE(piped.page.pixels.empty());
    EXPECT_EQ(hosted.page.samplesPerPixel, 1);
    EXPECT_TRUE(hosted.page.pixels == piped.page.pixels);
    EXPECT_NE(hosted.err.find("zelscan: filters hosted: TESTSCAN -> ZFGRAY -> ZFINVERT -> compression adapter\n"),
              std::string::npos)
        << hosted.err;
    EXPECT_NE(box.Run({"--pipe", "TESTSCAN", "--filter", "ZFINVERT"}).status, 0) << "a pipe is no driver to host them";
    // The path stands second, so checking just the first name would miss it.
    const Result path = box.Run({"-d", "TESTSCAN", "--filter", "ZFGRAY|../x/evil"});
    EXPECT_NE(path.status, 0);
    EXPECT_NE(path.err.find("--filter takes driver names, not paths"), std::string::npos) << path.err;
}

TEST(ZelscanFilters, TheDriversFilterSettingIsHostedUnlessFilterSaysOtherwise) {
    Sandbox box;
    // Before the setting: a pipe's scanner would host it too.
    const Scanned piped = Scan(box, {"-q", "--pipe", "TESTSCAN|ZFINVERT", "-m", "gray"});
    box.WriteSetscan("[TESTSCAN]\nFilter=ZFINVERT\n");
    const Scanned configured = Scan(box, {"-v", "-d", "TESTSCAN", "-m", "gray"});
    EXPECT_NE(configured.err.find("filters hosted: TESTSCAN -> ZFINVERT -> compression adapter"), std::string::npos)
        << configured.err;
    const Scanned none = Scan(box, {"-v", "-d", "TESTSCAN", "--filter", "", "-m", "gray"});
    EXPECT_EQ(none.err.find("filters hosted"), std::string::npos) << none.err;
    ASSERT_FALSE(piped.page.pixels.empty());
    EXPECT_TRUE(configured.page.pixels == piped.page.pixels);
    // With sizes equal, the inequality below must come from pixel values, not from a missing page.
    ASSERT_EQ(none.page.pixels.size(), piped.page.pixels.size());
    EXPECT_FALSE(none.page.pixels == piped.page.pixels) << "the scanner's own page";
}

}  // namespace
}  // namespace zelscan::test
