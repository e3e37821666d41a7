// What zelscan loads, through the real program: drivers by name only (a
// name with a path is refused before anything is loaded), a cut module in
// a searched directory that neither crashes a listing nor a scan, and a
// listing that runs no module to describe it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zelscan_cli.h"

namespace zelscan::test {
namespace {

namespace fs = std::filesystem;

// A sandbox whose fixture modules leave a line in a log whenever one is
// mapped: a module whose code ran.
class ZelscanModules : public ::testing::Test {
protected:
    void SetUp() override { box.SetEnv("ZEL_LOADFIX_LOG", log); }
    // A copy of a fixture module (tests/fixtures) in a directory of the
    // sandbox; returns the copy's path.
    std::string Place(const std::string &fixture, const std::string &directory, const std::string &name) {
        fs::create_directories(box.path(directory));
        const std::string path = box.path(directory + "/" + name);
        fs::copy_file(zel::test::FixturePath(fixture), path, fs::copy_options::overwrite_existing);
        return path;
    }
    bool Ran() const { return fs::exists(log); }

    Sandbox box;
    const std::string log = box.path("ran.log");
};

TEST_F(ZelscanModules, DriverNamesWithADirectoryPartAreRefusedBeforeAnythingLoads) {
    const std::string evil = Place("loadmodels", "elsewhere", "evil.zln");
    const std::string stem = evil.substr(0, evil.size() - 4);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-d", stem, "--options"}, "--driver takes a driver name, not a path: '" + stem + "'"},
        {{"--driver=" + evil, "--options"}, "--driver takes a driver name, not a path"},
        {{"-d", "elsewhere/evil", "--options"}, "--driver takes a driver name, not a path"},
        {{"-d", "..\\evil", "--options"}, "--driver takes a driver name, not a path"},
        {{"-d", "evil,../x", "--options"}, "--driver takes a driver name, not a path"},
        {{"--pipe", "TESTSCAN|" + stem}, "--pipe takes driver names, not paths"},
        {{"--pipe", "../elsewhere/evil|TESTSCAN"}, "--pipe takes driver names, not paths"},
    };
    for (const auto &c : cases) {
        Result run = box.Run(c.args);
        EXPECT_EQ(run.status, 2) << c.args[1];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--driver-dir"), std::string::npos) << run.err;
        EXPECT_FALSE(Ran()) << c.args[1];
    }
    // The name with the module's directory given as such loads it.
    Result named = box.Run({"--driver-dir", box.path("elsewhere"), "-d", "evil", "--options"});
    EXPECT_TRUE(Ran()) << named.err;
}

// A cut copy of TESTSCAN in ZELHOME (here the 30000 bytes of the report):
// the listing and the scan go on with the installed copy.
TEST_F(ZelscanModules, ACutModuleInZelhomeCrashesNeitherListNorScan) {
    const std::string whole = zel::test::ReadFile(std::string(ZEL_TEST_DRIVER_DIR) + "/testscan.zln");
    ASSERT_GT(whole.size(), 30000u);
    fs::create_directories(box.configDir() + "/ZELHOME");
    zel::test::WriteFile(box.configDir() + "/ZELHOME/testscan.zln", whole.substr(0, 30000));
    Result list = box.Run({"--list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Test Flatbed"), std::string::npos) << list.out;
    Result scan = box.Run({"-q", "-r", "50", "-a", "0,0,20,20", "-o", "page.pnm"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_TRUE(fs::exists(box.path("page.pnm")));
}

// Listing describes modules from their files: a module that has no
// resource section is not listed, and none of its code runs.
TEST_F(ZelscanModules, ListingADirectoryRunsNoModule) {
    Place("loadnores", "drivers", "loadnores.zln");
    Place("loadmodels", "drivers", "loadmodels.zln");
    Result list = box.Run({"--list", "--driver-dir", box.path("drivers")});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Load Flatbed"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("loadnores"), std::string::npos) << list.out;
    EXPECT_FALSE(Ran()) << zel::test::ReadFile(log);
}

}  // namespace
}  // namespace zelscan::test
