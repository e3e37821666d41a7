// zelscan when resources run out, through the real program with the fault
// injection library preloaded (tests/support/fault_injection/): every
// allocation failing in turn over whole scans, through the library, the
// driver, libtiff, libpng and the settings files; standard output on a full
// device; a settings file on a full disk; and what is synced before and
// after a file takes its name.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_injection/fault_injection.h"
#include "zelscan_cli.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_TEST_SANITIZED 1
#endif
#endif
#ifndef ZEL_TEST_SANITIZED
#define ZEL_TEST_SANITIZED 0
#endif

namespace zelscan::test {
namespace {

namespace fi = zel::test::fault_injection;
namespace fs = std::filesystem;
using zel::test::ReadFile;
using zel::test::WriteFile;

constexpr bool kSanitized = ZEL_TEST_SANITIZED != 0;

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The feeder's settings for a small page, as zelscan saves them.
const char kFeederSettings[] =
    "[TESTSCAN]\nSamplesPerPixel(1)=1\nBitsPerSample(1)=8\nDither(1)=None\nContrast(1)=0\n"
    "Brightness(1)=-3\nXResolution(1)=75/1\nYResolution(1)=75/1\nXPosition(1)=0\nYPosition(1)=0\n"
    "ImageWidth(1)=89\nImageLength(1)=59\nTag 1690(1)=1\nTag 1797(1)=3\nTag 1707(1)=1\n"
    "Tag 1708(1)=1\nTag 1796(1)=0\n\n[Copy]\nTESTSCAN=1\n";
// A small colour page of the flatbed, as a settings text.
const char kColourText[] =
    "_StateVer=1.0,_DriverName=Virtual Test Scanner,_DriverVersion=TESTSCAN Version 1.0,"
    "SamplesPerPixel=3,BitsPerSample=8,Dither=None,Contrast=0,Brightness=-3,XResolution=60/1,"
    "YResolution=60/1,XPosition=0,YPosition=0,ImageWidth=35,ImageLength=24,Tag 1796=0\n";

// SETSCAN.INI that makes the feeder the scanner used when none is named.
const char kFeederConfigured[] = "[Scanner]\nDriver=TESTSCAN\n\n[TESTSCAN]\nModel=Test Feeder\n";

std::map<std::string, std::string> Inputs(bool configured) {
    std::map<std::string, std::string> inputs = {{"in.ini", kFeederSettings}, {"in.txt", kColourText}};
    if (configured) inputs["config/SETSCAN.INI"] = kFeederConfigured;
    return inputs;
}

// The library's cache of driver descriptions: written whole (a temporary
// file renamed), with what the run could describe.
const std::string kCache = "config/zelcache.ini";

// Every regular file under root, by its path relative to root.
std::map<std::string, std::string> Tree(const std::string &root) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
    return files;
}

// Adds to a sanitizer's options as the test's own environment has them.
void AddOption(Sandbox &box, const char *variable, const std::string &option) {
    const char *options = std::getenv(variable);
    box.SetEnv(variable, (options && *options ? std::string(options) + ":" : std::string()) + option);
}

void Preload(Sandbox &box) {
    box.SetEnv("LD_PRELOAD", ZEL_FAULT_INJECTION_LIBRARY);
    if (kSanitized) {
        AddOption(box, "ASAN_OPTIONS", "verify_asan_link_order=0");
        AddOption(box, "LSAN_OPTIONS",
                  "print_suppressions=0:suppressions=" ZEL_TEST_SOURCE_DIR "/tools/lsan_libtiff.supp");
    }
}

// ---- Every allocation failing in turn --------------------------------------

struct Scenario {
    const char *name;
    std::vector<std::string> args;
    // The image the scan writes, if it scans: never there after a failure.
    std::string image;
    // Other files the run writes (settings): when there, as a successful
    // run writes them.
    std::vector<std::string> written;
    // What standard output must hold after a successful run.
    bool comparesOutput = false;
    // Every allocation, not every second one, in the plain build.
    bool everyOne = false;
    // SETSCAN.INI chooses the scanner (the feeder), which the command line
    // does not name.
    bool configured = false;
};

struct Report {
    bool read = false;
    uint64_t allocations = 0, failed = 0;
};

Report ReadReport(const std::string &path) {
    Report report;
    std::istringstream in(ReadFile(path));
    std::string word1, word2;
    if (in >> word1 >> report.allocations >> word2 >> report.failed && word1 == "allocations")
        report.read = true;
    return report;
}

struct Outcome {
    Result result;
    Report report;
    std::map<std::string, std::string> files;
};

Outcome RunOnce(const Scenario &scenario, const std::string &failAt, const std::string &reportPath) {
    Sandbox box;
    for (const auto &[name, contents] : Inputs(scenario.configured)) WriteFile(box.path(name), contents);
    Preload(box);
    if (!failAt.empty()) box.SetEnv(fi::kFailAllocVariable, failAt);
    box.SetEnv(fi::kReportVariable, reportPath);
    std::error_code ignored;
    fs::remove(reportPath, ignored);
    Outcome outcome;
    outcome.result = box.Run(scenario.args);
    outcome.report = ReadReport(reportPath);
    outcome.files = Tree(box.root());
    return outcome;
}

std::string LastLine(const std::string &text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const size_t newline = trimmed.rfind('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

// Whether an image kept after a failure holds the first pages of the
// complete one (fewer of them), as TIFF or PNM.
bool KeptPagesArePrefix(const std::string &name, const std::string &whole, const std::string &kept) {
    std::vector<Image> all, some;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".tiff") == 0) {
        zel::test::TempDir dir;
        zel::test::WriteFile(dir.file("whole.tiff"), whole);
        zel::test::WriteFile(dir.file("kept.tiff"), kept);
        all = ReadTiff(dir.file("whole.tiff"));
        some = ReadTiff(dir.file("kept.tiff"));
    } else {
        all = ParsePnm(whole);
        some = ParsePnm(kept);
    }
    // All of them, too, when the failure came after the last page.
    if (some.empty() || some.size() > all.size()) return false;
    for (size_t i = 0; i < some.size(); ++i)
        if (some[i].pixels != all[i].pixels || some[i].width != all[i].width) return false;
    return true;
}

// What one run with failing allocations must have done: succeeded with
// what the run without failures made, or failed for memory and said so,
// leaving nothing behind but complete files. Empty when it did.
std::string Judge(const Scenario &scenario, const Outcome &reference, const Outcome &run) {
    const Result &r = run.result;
    std::ostringstream fault;
    for (const char *alarm : {"Sanitizer", "runtime error", "terminate called"})
        if (Has(r.err, alarm)) fault << "the sanitizers or the runtime spoke; ";
    if (r.status != 0 && r.status != 1) fault << "exit status " << r.status << "; ";
    if (r.status == 1) {
        const std::string last = LastLine(r.err);
        const std::string reason = "Not enough memory.";
        const bool told = last.rfind("zelscan: ", 0) == 0 && last.size() >= reason.size() &&
                          last.compare(last.size() - reason.size(), reason.size(), reason) == 0;
        if (!told) fault << "the failure is not told as memory; ";
    }
    for (const auto &[name, contents] : run.files) {
        const std::map<std::string, std::string> inputs = Inputs(scenario.configured);
        if (inputs.count(name) && inputs.at(name) == contents) continue;
        if (name == kCache) continue;
        auto made = reference.files.find(name);
        if (made == reference.files.end()) {
            fault << "left " << name << "; ";
        } else if (r.status != 0 && name == scenario.image) {
            // A stack that stopped keeps the pages scanned before: they
            // must be the first pages of the run without failures. A step
            // after the image (saving a settings text) may fail once the
            // whole image is in place: that image is complete, not a loss.
            if (contents != made->second && !KeptPagesArePrefix(scenario.image, made->second, contents))
                fault << "the image is there after a failure and is neither whole nor the first pages; ";
        } else if (made->second != contents) {
            fault << name << " differs from the run without failures; ";
        }
    }
    if (r.status == 0) {
        for (const std::string &name : scenario.written)
            if (!run.files.count(name)) fault << "no " << name << " after a success; ";
        if (!scenario.image.empty() && !run.files.count(scenario.image)) fault << "no image after a success; ";
        if (scenario.comparesOutput && r.out != reference.result.out) fault << "other output; ";
    }
    std::string text = fault.str();
    if (!text.empty()) text += "stderr: " + r.err;
    return text;
}

void PrintTo(const Scenario &scenario, std::ostream *out) { *out << scenario.name; }

class ZelscanOutOfMemory : public ::testing::TestWithParam<Scenario> {
protected:
    // Runs the scenario with allocation first, first + stride, ... failing
    // (each alone, or from there on), until a run meets no failure.
    void Sweep(uint64_t stride, bool onward) {
        const Scenario &scenario = GetParam();
        zel::test::TempDir reports;
        const std::string reportPath = reports.file("report");
        const Outcome reference = RunOnce(scenario, "", reportPath);
        ASSERT_EQ(reference.result.status, 0) << reference.result.err;
        ASSERT_TRUE(reference.report.read) << "the fault injection library did not load";
        for (const std::string &name : scenario.written) ASSERT_TRUE(reference.files.count(name)) << name;

        const auto started = std::chrono::steady_clock::now();
        uint64_t runs = 0, memory = 0, succeeded = 0;
        std::vector<std::string> faults;
        const uint64_t limit = 3 * reference.report.allocations + 100;
        for (uint64_t n = 1;; n += stride) {
            ASSERT_LT(n, limit) << "no run gets through";
            const Outcome run = RunOnce(scenario, std::to_string(n) + (onward ? "+" : ""), reportPath);
            ++runs;
            std::string fault = Judge(scenario, reference, run);
            if (!run.report.read) fault = "the program ended without its report; " + fault;
            if (!fault.empty())
                faults.push_back("allocation " + std::to_string(n) + (onward ? " and on" : "") + ": " + fault);
            if (run.result.status == 0) ++succeeded;
            else ++memory;
            if (run.result.status == 0 && run.report.failed == 0) break;
        }
        for (size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << faults[i];
        EXPECT_TRUE(faults.empty()) << faults.size() << " of " << runs << " runs went wrong";
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << "[ sweep    ] " << scenario.name << ": allocation 1 to " << reference.report.allocations
                  << (onward ? " (each one on)" : " (each alone)") << ", every " << stride << ": " << runs
                  << " runs, " << memory << " ended in \"Not enough memory.\", " << succeeded << " succeeded, "
                  << seconds << " s\n";
    }
};

// Each allocation alone: in the plain build every one of the whole scan
// (the TIFF stack with settings files) and every second one of the others,
// which share most of their allocations with it; under the sanitizers,
// which make a run several times slower, every seventh. A run costs about
// 15 ms in the plain build.
TEST_P(ZelscanOutOfMemory, EachAllocationFailingAloneEndsInNotEnoughMemoryOrSucceeds) {
    Sweep(kSanitized ? 7 : GetParam().everyOne ? 1 : 2, false);
}

// From one allocation on, everything fails: the failure paths themselves
// (closing a TIFF file, removing the temporary one, the texts of errors)
// run without memory.
TEST_P(ZelscanOutOfMemory, EveryAllocationFromOneOnFailingEndsInNotEnoughMemory) {
    Sweep(kSanitized ? 21 : 4, true);
}

const Scenario kScenarios[] = {
    {"TiffStackWithSettingsFiles",
     {"-q", "--model=Test Feeder", "--load-settings", "in.ini", "-m", "gray", "--save-settings", "out.ini", "-n",
      "2", "-c", "lzw", "-o", "out.tiff"},
     "out.tiff",
     {"out.ini"},
     false,
     true},
    {"PngWithSettingsTexts",
     {"-q", "--load-text", "in.txt", "--save-text", "out.txt", "-o", "out.png"},
     "out.png",
     {"out.txt"}},
    {"PnmBlackAndWhiteStackOfTheConfiguredScanner",
     {"-q", "--set", "Tag 1797=2", "-n", "all", "-m", "bw", "-r", "75", "--area=0,0,20,10", "-o", "out.pnm"},
     "out.pnm",
     {},
     false,
     false,
     true},
    {"ListOfSettings", {"--load-settings", "in.ini", "--options"}, "", {}, true},
};

INSTANTIATE_TEST_SUITE_P(Scans, ZelscanOutOfMemory, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

// ---- A full disk -----------------------------------------------------------

// Standard output on a device that takes no byte: every command that writes
// there fails, with the system's reason.
TEST(ZelscanFullDisk, OutputToAFullDeviceFailsWithTheReason) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::vector<std::vector<std::string>> commands = {
        {"--list"},
        {"--options"},
        {"--help"},
        {"--version"},
        {"-r", "60", "--save-text", "-"},
        {"-q", "-r", "60", "--area=0,0,20,10", "-f", "pnm", "-o", "-"},
    };
    for (const auto &args : commands) {
        SCOPED_TRACE(args.front());
        Sandbox box;
        Result run = box.RunWithOutput(args, "/dev/full");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(Has(run.err, "zelscan: ")) << run.err;
        EXPECT_TRUE(Has(run.err, ": No space left on device\n")) << run.err;
    }
}

// A settings file whose directory has no room: the library's text says
// that the write failed, the system's says why; the old file stays.
TEST(ZelscanFullDisk, ASettingsSaveWithoutRoomSaysWhy) {
    Sandbox box;
    fs::create_directory(box.path("full"));
    WriteFile(box.path("full/s.ini"), "[TESTSCAN]\nXResolution=100/1\n");
    Preload(box);
    box.SetEnv(fi::kFullDirectoryVariable, box.path("full"));
    Result run = box.Run({"-r", "150", "--save-settings", "full/s.ini"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "zelscan: cannot save the settings to full/s.ini: Can't write to file. (No space left on device)\n");
    EXPECT_EQ(ReadFile(box.path("full/s.ini")), "[TESTSCAN]\nXResolution=100/1\n");
    EXPECT_EQ(Tree(box.path("full")).size(), 1u);
    // Where there is room, the same save goes through.
    run = box.Run({"-r", "150", "--save-settings", "s.ini"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(ReadFile(box.path("s.ini")), "XResolution=150/1")) << ReadFile(box.path("s.ini"));
}

// ---- Durability ------------------------------------------------------------

// Every file that zelscan or the library puts in place is synced before
// its rename, and its directory after it: a crash leaves the old file or
// the whole new one, never an empty name.
TEST(ZelscanDurability, EveryFileIsSyncedBeforeItsRenameAndItsDirectoryAfter) {
    Sandbox box;
    zel::test::TempDir logs;
    const std::string log = logs.file("sync.log");
    Preload(box);
    box.SetEnv(fi::kSyncLogVariable, log);
    Result run = box.Run({"-q", "-r", "60", "--area=0,0,20,10", "--save-settings", "s.ini", "--save-text", "s.txt",
                          "-o", "page.png"});
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<std::pair<std::string, std::string>> events;  // (what, path or "from to")
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        events.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    auto normal = [](const std::string &path) { return fs::path(path).lexically_normal().string(); };
    std::set<std::string> placed;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].first != "rename") continue;
        const std::string &both = events[i].second;
        const std::string from = normal(both.substr(0, both.find(' ')));
        const std::string to = normal(both.substr(both.find(' ') + 1));
        placed.insert(fs::path(to).filename().string());
        bool syncedBefore = false, directoryAfter = false;
        for (size_t j = 0; j < i; ++j)
            if (events[j].first == "sync" && normal(events[j].second) == from) syncedBefore = true;
        for (size_t j = i + 1; j < events.size(); ++j)
            if (events[j].first == "sync" && normal(events[j].second) == fs::path(to).parent_path().string())
                directoryAfter = true;
        EXPECT_TRUE(syncedBefore) << from << " was renamed unsynced\n" << ReadFile(log);
        EXPECT_TRUE(directoryAfter) << "the directory of " << to << " was not synced after the rename\n"
                                    << ReadFile(log);
    }
    for (const char *name : {"page.png", "s.ini", "s.txt"}) EXPECT_TRUE(placed.count(name)) << name << "\n" << ReadFile(log);
}

}  // namespace
}  // namespace zelscan::test
