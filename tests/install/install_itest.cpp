// Installing the test driver set from its disk with zelinstall, and
// scanning with what was installed: the whole way a user goes.
//
// The disk holds INSTSCAN.ZLN and SUPPORT/INSTSCAN/ with the script (one
// command of every type), the filter INSTFILT.ZLN, the support file
// INSTSCAN.DAT and a tool. What INSTSCAN scans shows what is installed:
// its rows are INSTSCAN.DAT plus its own major version, its width the
// value the script wrote to SETSCAN.INI, and INSTFILT inverts them.

#include <zel/zel.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "install_env.h"
#include "programs.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

const std::string kSources = std::string(ZEL_TEST_SOURCE_DIR) + "/fixtures/install";

class DriverSet : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *sub : {"home/.config", "sys", "shared"}) fs::create_directories(root.path() / sub);
        LayOutDriverSet(root.path(), "disk-v2", 2);
        LayOutDriverSet(root.path(), "disk-v1", 1);
        env = RootEnvironment(root.str());
        env["ZEL_PROBE_LOG"] = log;
    }

    std::string Disk(const std::string &name) const { return root.file(name + "/INSTSCAN.ZLN"); }

    ProgramResult Install(const std::string &disk, std::vector<std::string> options = {}) {
        options.push_back(Disk(disk));
        return RunProgram(ZELINSTALL_PROGRAM, options, env, root.str());
    }
    ProgramResult Scan(const std::vector<std::string> &options = {}) {
        std::vector<std::string> args = {"-q", "-f", "pnm", "-o", "-"};
        args.insert(args.end(), options.begin(), options.end());
        return RunProgram(ZELSCAN_PROGRAM, args, env, root.str());
    }
    std::vector<uint8_t> Row(const ProgramResult &scan, int *width) {
        int height = 0;
        std::vector<uint8_t> pixels = PgmPixels(scan.out, width, &height);
        EXPECT_EQ(height, 4);
        return std::vector<uint8_t>(pixels.begin(), pixels.begin() + std::min<size_t>(pixels.size(), *width));
    }
    // The pixels INSTSCAN of a major version scans from INSTSCAN.DAT.
    std::vector<uint8_t> Expected(int width, int major, bool inverted = false) const {
        const std::string pattern = ReadFile(kSources + "/INSTSCAN.DAT");
        std::vector<uint8_t> row;
        for (int x = 0; x < width; ++x) {
            uint8_t value = static_cast<uint8_t>(static_cast<uint8_t>(pattern[x % pattern.size()]) + major);
            row.push_back(inverted ? static_cast<uint8_t>(~value) : value);
        }
        return row;
    }
    void ExpectWritesInsideTheRoot() {
        for (const std::string &path : LoggedPaths(log))
            EXPECT_EQ(path.rfind(root.str() + "/", 0), 0u) << "written outside the root: " << path;
    }

    TempDir root;
    TempDir logs;
    std::string log = logs.file("writes.log");
    std::map<std::string, std::string> env;
    const std::string win = root.file("home/.config/zel");
};

TEST_F(DriverSet, InstallsFromItsDiskAndScans) {
    const Tree before = Snapshot(root.path());
    ProgramResult install =
        Install("disk-v2", {"--select", "--model", "Install Test Flatbed", "--defaults", "--answer", "8=40"});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    ExpectWritesInsideTheRoot();

    // Exactly what the script says, and nothing else, changed in the root.
    std::vector<std::string> changes = Changes(before, Snapshot(root.path()));
    const std::vector<std::string> expected = {
        "home/.config/environment.d",
        "home/.config/environment.d/60-zel-path.conf",
        "home/.config/zel",
        "home/.config/zel/SETSCAN.INI",
        "home/.config/zel/ZELHOME",
        "home/.config/zel/ZELHOME/INSTFILT.ZLN",
        "home/.config/zel/ZELHOME/INSTSCAN.DAT",
        "home/.config/zel/ZELHOME/INSTSCAN.ZLN",
        "home/.config/zel/instscan.ini",
        "home/.config/zel/programs",
        "home/.config/zel/programs/InstScan",
        "home/.config/zel/programs/InstScan/scantool.txt",
        "home/.config/zel/registry.ini",
    };
    std::sort(changes.begin(), changes.end());
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(ReadFile(win + "/ZELHOME/INSTSCAN.ZLN"), ReadFile(Disk("disk-v2")));
    EXPECT_EQ(ReadFile(win + "/SETSCAN.INI"),
              "[Scanner]\nDriver=INSTSCAN\n\n[INSTSCAN]\nModel=Install Test Flatbed\nWidth=40\n");
    EXPECT_NE(ReadFile(root.file("home/.config/environment.d/60-zel-path.conf"))
                  .find("PATH=\"${PATH}:" + win + "/programs/InstScan\"\n"),
              std::string::npos);
    EXPECT_NE(install.out.find("[CMD13] skipped: not for this system"), std::string::npos) << install.out;
    EXPECT_NE(install.out.find("Install Test Scanner: Scanner driver has been successfully installed."),
              std::string::npos)
        << install.out;

    // zelscan scans with the selected driver, its support file and the
    // width the script wrote, and with its filter behind it.
    ProgramResult scan = Scan();
    ASSERT_EQ(scan.status, 0) << scan.err;
    int width = 0;
    EXPECT_EQ(Row(scan, &width), Expected(40, 2));
    EXPECT_EQ(width, 40);
    ProgramResult filtered = Scan({"--pipe", "INSTSCAN|INSTFILT"});
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    EXPECT_EQ(Row(filtered, &width), Expected(40, 2, true));
    ExpectWritesInsideTheRoot();

    // An older disk keeps the newer module; the tool's old copy is saved.
    const Tree installed = Snapshot(root.path());
    ProgramResult older = Install("disk-v1", {"--defaults", "--answer", "8=40"});
    ASSERT_EQ(older.status, 0) << older.out << older.err;
    EXPECT_NE(older.out.find("kept " + win + "/ZELHOME/INSTSCAN.ZLN: it is newer (2) than"), std::string::npos)
        << older.out;
    changes = Changes(installed, Snapshot(root.path()));
    EXPECT_EQ(changes, std::vector<std::string>{"home/.config/zel/programs/InstScan/scantool.bak"});
    EXPECT_EQ(ReadFile(win + "/ZELHOME/INSTSCAN.ZLN"), ReadFile(Disk("disk-v2")));
    scan = Scan();
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(Row(scan, &width), Expected(40, 2));
    ExpectWritesInsideTheRoot();
}

TEST_F(DriverSet, ADryRunListsEveryStepAndWritesNothing) {
    const Tree before = Snapshot(root.path());
    ProgramResult dry = Install("disk-v2", {"--dry-run", "--select", "--defaults"});
    ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
    EXPECT_EQ(Changes(before, Snapshot(root.path())), std::vector<std::string>{});
    for (const char *line : {"  would copy ", "  would set SETSCAN.INI [Scanner] Driver=INSTSCAN", "[CMD2] would copy ",
                             "[CMD3] would copy ", "[CMD5] no backup: ", "[CMD6] would copy ", "[CMD7] would add ",
                             "[CMD9] would set in ", "[CMD10] would add to ",
                             "[CMD11] would set HKEY_CURRENT_USER\\Software\\Zel Test\\InstScan Tools = ",
                             "[CMD12] would set HKEY_CURRENT_USER\\Software\\Zel Test\\InstScan Calibration = "
                             "hex:0a0bff",
                             "Would end with: Scanner driver has been successfully installed."})
        EXPECT_NE(dry.out.find(line), std::string::npos) << line << "\n" << dry.out;
    EXPECT_TRUE(LoggedPaths(log).empty()) << ReadFile(log);
}

TEST_F(DriverSet, QuestionsAreAskedOnStandardInput) {
    // No to the filter, the default directory, a width of 24.
    ProgramResult install = RunProgram(ZELINSTALL_PROGRAM, {Disk("disk-v2")}, env, root.str(), "x\nno\n\n24\n");
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_NE(install.out.find("Install the invert filter? [Y/n] "), std::string::npos) << install.out;
    EXPECT_FALSE(fs::exists(win + "/ZELHOME/INSTFILT.ZLN"));
    EXPECT_TRUE(fs::exists(win + "/programs/InstScan/scantool.txt"));
    EXPECT_NE(ReadFile(win + "/SETSCAN.INI").find("Width=24"), std::string::npos);

    ProgramResult usage = RunProgram(ZELINSTALL_PROGRAM, {"--answer", "x=1", Disk("disk-v2")}, env, root.str());
    EXPECT_EQ(usage.status, 2);
    // The library's dialogs need a display; without one --gui says so
    // rather than answer every question with No.
    std::map<std::string, std::string> noDisplay = env;
    noDisplay["ZEL_UI"] = "none";
    ProgramResult gui = RunProgram(ZELINSTALL_PROGRAM, {"--gui", Disk("disk-v1")}, noDisplay, root.str());
    EXPECT_EQ(gui.status, 1);
    EXPECT_NE(gui.err.find("zelinstall: --gui: no dialog can be shown: "), std::string::npos) << gui.err;
    EXPECT_EQ(ReadFile(win + "/ZELHOME/INSTSCAN.ZLN"), ReadFile(Disk("disk-v2")));
    ProgramResult missing = RunProgram(ZELINSTALL_PROGRAM, {"-y", root.file("nothing/NONE.ZLN")}, env, root.str());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("a file of the disk cannot be opened"), std::string::npos) << missing.err;
}

TEST_F(DriverSet, AModuleInUseIsReplacedWhenTheLibraryStartsAgain) {
    ASSERT_EQ(Install("disk-v1", {"--select", "--defaults"}).status, 0);
    const std::string module = win + "/ZELHOME/INSTSCAN.ZLN";
    {
        // This process has the installed module mapped, as a program that
        // loaded it has.
        Mapping loaded(module);
        ASSERT_TRUE(loaded.ok());
        ProgramResult update = Install("disk-v2", {"--defaults"});
        ASSERT_EQ(update.status, 0) << update.out << update.err;
        EXPECT_NE(update.out.find("in use: " + win + "/ZELHOME/INSTSCAN.1 replaces " + module + " at the next start"),
                  std::string::npos)
            << update.out;
        EXPECT_NE(update.out.find("Some changes take effect when the programs"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(module), ReadFile(Disk("disk-v1")));
    EXPECT_EQ(ReadFile(win + "/ZELHOME/INSTSCAN.1"), ReadFile(Disk("disk-v2")));
    // The next program that starts the library puts it in place before it
    // scans.
    ProgramResult scan = Scan();
    ASSERT_EQ(scan.status, 0) << scan.err;
    int width = 0;
    EXPECT_EQ(Row(scan, &width), Expected(48, 2));
    EXPECT_EQ(ReadFile(module), ReadFile(Disk("disk-v2")));
    EXPECT_FALSE(fs::exists(win + "/ZELHOME/INSTSCAN.1"));
    EXPECT_FALSE(fs::exists(win + "/WININIT.INI"));
    ExpectWritesInsideTheRoot();
}

}  // namespace
}  // namespace zel::test
