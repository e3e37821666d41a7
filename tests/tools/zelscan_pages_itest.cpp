// Pages are never lost, through the real program: a stack that stops
// keeps the pages scanned whole (with the exit status of the cause), a
// stack past the classic TIFF limit goes on as a BigTIFF, a closed pipe
// is a signal like the others, standard output that is closed is an
// error, outputs are replaced as a user expects; and scanimage's
// conventions: --batch and its options, -T, -B, device names of
// libsane-zel and SANE, and the messages that say what went wrong.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zelscan_cli.h"

namespace zelscan::test {
namespace {

namespace fs = std::filesystem;
using zel::test::ReadFile;
using zel::test::WriteFile;

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const std::vector<std::string> kFeeder = {"--model", "Test Feeder", "-r", "75"};

std::vector<std::string> Feeder(std::vector<std::string> more) {
    std::vector<std::string> args = kFeeder;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Page numbers and subfile types of a TIFF's directories.
std::vector<std::pair<uint16_t, uint16_t>> PageNumbers(const std::string &path, std::vector<uint32_t> *subfile) {
    std::vector<std::pair<uint16_t, uint16_t>> numbers;
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return numbers;
    do {
        uint16_t page = 0, total = 0;
        uint32_t type = 0;
        TIFFGetField(tiff, TIFFTAG_PAGENUMBER, &page, &total);
        TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &type);
        numbers.emplace_back(page, total);
        subfile->push_back(type);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return numbers;
}

// ---- Pages are never lost --------------------------------------------------

TEST(ZelscanPages, AStackThatStopsKeepsItsWholePagesAndNamesTheCause) {
    Sandbox box;
    Result whole = box.Run(Feeder({"-q", "-n", "all", "-o", "whole.tiff"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<Image> all = ReadTiff(box.path("whole.tiff"));
    ASSERT_EQ(all.size(), 3u);
    std::vector<uint32_t> types;
    EXPECT_EQ(PageNumbers(box.path("whole.tiff"), &types),
              (std::vector<std::pair<uint16_t, uint16_t>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(types, (std::vector<uint32_t>{FILETYPE_PAGE, FILETYPE_PAGE, FILETYPE_PAGE}));

    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        size_t kept;
        std::string cause;
    } cases[] = {
        // A jam in the middle of page 3 (each page is eight buffers).
        {"jam", {"-s", "Tag 1792=20"}, 3, 2, "page 3: Paper jammed in scanner"},
        // A cover opened at page 2's start.
        {"cover", {"-s", "Tag 1795=2", "-s", "Tag 1796=2", "-s", "Tag 1793=-4429"}, 5, 1, "page 2: Scanner cover is open."},
    };
    for (const Case &c : cases) {
        for (const char *file : {"kept.tiff", "kept.pgm", "kept.pdf"}) {
            SCOPED_TRACE(std::string(c.name) + " " + file);
            std::vector<std::string> args = Feeder({"-q", "-n", "all", "-o", file});
            args.insert(args.end(), c.args.begin(), c.args.end());
            Result run = box.Run(args);
            EXPECT_EQ(run.status, c.status);
            EXPECT_TRUE(Has(run.err, "zelscan: kept the " + std::to_string(c.kept) + " pages scanned whole in " + file + "\n") ||
                        Has(run.err, "zelscan: kept the 1 page scanned whole in " + std::string(file) + "\n"))
                << run.err;
            // The cause comes last.
            EXPECT_TRUE(Has(run.err.substr(run.err.rfind("zelscan: ")), c.cause)) << run.err;
            if (std::string(file) == "kept.tiff") {
                std::vector<Image> pages = ReadTiff(box.path(file));
                ASSERT_EQ(pages.size(), c.kept);
                for (size_t i = 0; i < c.kept; ++i) EXPECT_TRUE(pages[i].pixels == all[i].pixels) << i;
                types.clear();
                EXPECT_EQ(PageNumbers(box.path(file), &types).back().second, c.kept);
            } else if (std::string(file) == "kept.pgm") {
                std::vector<Image> pages = ParsePnm(ReadFile(box.path(file)));
                ASSERT_EQ(pages.size(), c.kept);
                for (size_t i = 0; i < c.kept; ++i) EXPECT_TRUE(pages[i].pixels == all[i].pixels) << i;
            } else {
                Result list = box.RunProgram("/usr/bin/pdfimages", {"-list", box.path(file)});
                EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), static_cast<long>(2 + c.kept)) << list.out;
            }
        }
    }
    for (const std::string &name : box.Files()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

// A stack that would pass the classic TIFF's limit (4 GiB; a few hundred
// kilobytes here) is copied into a BigTIFF and goes on there: every page
// kept, the same pixels.
TEST(ZelscanPages, AStackPastTheClassicLimitBecomesABigTiff) {
    Sandbox box;
    ASSERT_EQ(box.Run(Feeder({"-q", "-n", "all", "-o", "classic.tiff"})).status, 0);
    box.SetEnv("ZELSCAN_CLASSIC_TIFF_LIMIT", "800000");  // more than one page of 525 KB, less than two
    Result run = box.Run(Feeder({"-q", "-n", "all", "-s", "Tag 1797=4", "-o", "big.tiff"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(box.path("big.tiff")).substr(0, 4), std::string("II+\0", 4));
    std::vector<Image> big = ReadTiff(box.path("big.tiff")), classic = ReadTiff(box.path("classic.tiff"));
    ASSERT_EQ(big.size(), 4u);
    for (size_t i = 0; i < classic.size(); ++i) EXPECT_TRUE(big[i].pixels == classic[i].pixels) << i;
    std::vector<uint32_t> types;
    EXPECT_EQ(PageNumbers(box.path("big.tiff"), &types).back(), (std::pair<uint16_t, uint16_t>{3, 4}));
    EXPECT_EQ(box.Files().size(), 2u);
}

// A closed pipe on standard error is a signal like the others: the pages
// scanned whole are kept, no temporary file stays, and the program ends as
// the signal asks.
TEST(ZelscanPages, SigpipeIsHandledLikeTheOtherSignals) {
    Sandbox box;
    // Pages of a few tenths of a second (buffers of 400 bytes): head is
    // gone long before the second page starts and says so.
    const std::string script = std::string("'") + ZELSCAN_PROGRAM +
                               "' --model 'Test Feeder' -r 300 -n all -s 'Tag 1794=400' -o x.tiff 2>&1 | head -1; "
                               "echo status=${PIPESTATUS[0]}";
    Result run = box.RunProgram("/bin/bash", {"-c", script});
    EXPECT_TRUE(Has(run.out, "zelscan: page 1: 2550 x 3300 pixels")) << run.out;
    EXPECT_TRUE(Has(run.out, "status=141")) << run.out;
    EXPECT_EQ(box.Files(), std::vector<std::string>{"x.tiff"});
    EXPECT_EQ(ReadTiff(box.path("x.tiff")).size(), 1u);
}

TEST(ZelscanPages, AClosedStandardOutputIsAnError) {
    Sandbox box;
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-r", "50", "-f", "tiff", "-o", "-"},
                                                 std::vector<std::string>{"-r", "50", "-f", "pnm", "-o", "-"},
                                                 std::vector<std::string>{"--list"}}) {
        SCOPED_TRACE(args.back());
        std::string line = "exec 1>&-; '" + std::string(ZELSCAN_PROGRAM) + "'";
        for (const std::string &a : args) line += " '" + a + "'";
        Result run = box.RunProgram("/bin/bash", {"-c", line});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "zelscan: cannot write to standard output: Bad file descriptor\n");
    }
    EXPECT_TRUE(box.Files().empty());
}

TEST(ZelscanPages, OutputsAreReplacedAsAUserExpects) {
    Sandbox box;
    // A file that may not be written is not replaced behind its owner.
    WriteFile(box.path("locked.tiff"), "keep me");
    chmod(box.path("locked.tiff").c_str(), 0444);
    Result locked = box.Run({"-q", "-r", "50", "-o", "locked.tiff"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.err, "zelscan: cannot replace locked.tiff: the file is read-only (Permission denied); remove it "
                          "or make it writable first\n");
    EXPECT_EQ(ReadFile(box.path("locked.tiff")), "keep me");
    // Names as long as a name can be: the temporary name stays within the
    // limit too.
    for (size_t length : {241u, 250u, 255u}) {
        const std::string name = std::string(length - 5, 'n') + ".tiff";
        Result run = box.Run({"-q", "-r", "50", "-o", name});
        EXPECT_EQ(run.status, 0) << length << run.err;
        EXPECT_EQ(ReadTiff(box.path(name)).size(), 1u) << length;
    }
    // A settings save never appends to a file that is no settings file.
    const std::string image = ReadFile(box.path(std::string(236, 'n') + ".tiff"));
    WriteFile(box.path("victim.tiff"), image);
    Result victim = box.Run({"-r", "150", "--save-settings", "victim.tiff"});
    EXPECT_EQ(victim.status, 1);
    EXPECT_TRUE(Has(victim.err, "cannot save the settings to victim.tiff: it is not a settings file (it holds binary data)"))
        << victim.err;
    EXPECT_TRUE(ReadFile(box.path("victim.tiff")) == image);
    for (const std::string &name : box.Files()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

// A writable file in a directory where no file can be made: written in
// place, with a warning, once the scan is complete (as another user than
// root, whom no directory refuses).
TEST(ZelscanPages, AFileInADirectoryWithoutRoomForATemporaryIsWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run zelscan as another user";
    Sandbox box;
    for (const std::string &dir : {box.root(), box.configDir()}) chmod(dir.c_str(), 0777);
    // The way there must be open to the other user.
    for (fs::path up = fs::path(box.root()).parent_path(); up != up.root_path(); up = up.parent_path())
        fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
    fs::create_directory(box.path("shut"));
    WriteFile(box.path("shut/page.tiff"), "old");
    chmod(box.path("shut/page.tiff").c_str(), 0666);
    chmod(box.path("shut").c_str(), 0555);
    Result run = box.RunProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", ZELSCAN_PROGRAM,
                                                     "-r", "50", "-o", "shut/page.tiff"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "zelscan: warning: cannot make a temporary file beside shut/page.tiff (Permission denied); "
                             "the file is rewritten in place when the output is complete\n"))
        << run.err;
    EXPECT_EQ(ReadTiff(box.path("shut/page.tiff")).size(), 1u);
    // A scan that fails leaves the old file.
    WriteFile(box.path("shut/page.tiff"), "old");
    Result failed = box.RunProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", ZELSCAN_PROGRAM,
                                                        "-r", "50", "-s", "Tag 1792=2", "-o", "shut/page.tiff"});
    EXPECT_EQ(failed.status, 3) << failed.err;
    EXPECT_EQ(ReadFile(box.path("shut/page.tiff")), "old");
    chmod(box.path("shut").c_str(), 0755);
}

// ---- scanimage's conventions -------------------------------------------

TEST(ZelscanBatch, AFilePerPageNamedByThePattern) {
    Sandbox box;
    const std::vector<Image> all = [&] {
        EXPECT_EQ(box.Run(Feeder({"-q", "-n", "all", "-o", "all.tiff"})).status, 0);
        return ReadTiff(box.path("all.tiff"));
    }();
    ASSERT_EQ(all.size(), 3u);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;
    } cases[] = {
        {{"--batch=p%03d.pgm"}, {"p001.pgm", "p002.pgm", "p003.pgm"}},
        {{"--batch=s%d.pgm", "--batch-start=5", "--batch-increment=2"}, {"s5.pgm", "s7.pgm", "s9.pgm"}},
        {{"--batch=d%d.pgm", "--batch-double", "--batch-count=2"}, {"d1.pgm", "d3.pgm"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.front());
        Result run = box.Run(Feeder(c.args));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Has(run.err, "batch terminated, " + std::to_string(c.files.size()) + " pages scanned")) << run.err;
        for (size_t i = 0; i < c.files.size(); ++i) {
            std::vector<Image> page = ParsePnm(ReadFile(box.path(c.files[i])));
            ASSERT_EQ(page.size(), 1u) << c.files[i];
            EXPECT_TRUE(page[0].pixels == all[i].pixels) << c.files[i];
        }
    }
    // The default pattern follows the format.
    ASSERT_EQ(box.Run(Feeder({"-q", "--batch", "-f", "png", "--batch-count=1"})).status, 0);
    EXPECT_TRUE(fs::exists(box.path("page1.png")));
    // A jam keeps the files of the pages before it.
    Result jam = box.Run(Feeder({"-q", "--batch=j%d.tif", "-s", "Tag 1792=12"}));
    EXPECT_EQ(jam.status, 3) << jam.err;
    EXPECT_TRUE(fs::exists(box.path("j1.tif")));
    EXPECT_FALSE(fs::exists(box.path("j2.tif")));
    for (const std::string &name : box.Files()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

// A flatbed's stack holds one page: a batch of several scans it again for
// each, and --batch-prompt asks before each page until the input ends.
TEST(ZelscanBatch, AFlatbedScansAgainForEachPage) {
    Sandbox box;
    Result counted = box.Run({"-q", "-r", "50", "--batch=f%d.pgm", "--batch-count=3"});
    ASSERT_EQ(counted.status, 0) << counted.err;
    for (const char *file : {"f1.pgm", "f2.pgm", "f3.pgm"}) EXPECT_EQ(ParsePnm(ReadFile(box.path(file))).size(), 1u) << file;
    Result prompted = box.Run({"-r", "50", "--batch=q%d.pgm", "--batch-prompt"}, "\n\n");
    ASSERT_EQ(prompted.status, 0) << prompted.err;
    EXPECT_TRUE(Has(prompted.err, "Place document no. 1 on the scanner.\nPress <RETURN> to continue.\n"
                                  "Press Control + D to terminate.\n"))
        << prompted.err;
    EXPECT_TRUE(Has(prompted.err, "Place document no. 3 on the scanner.")) << prompted.err;
    EXPECT_TRUE(fs::exists(box.path("q2.pgm")));
    EXPECT_FALSE(fs::exists(box.path("q3.pgm")));
    EXPECT_TRUE(Has(prompted.err, "batch terminated, 2 pages scanned")) << prompted.err;
}

TEST(ZelscanBatch, ATestScanChecksEveryPageAndWritesNothing) {
    Sandbox box;
    Result test = box.Run(Feeder({"-T", "-n", "all"}));
    ASSERT_EQ(test.status, 0) << test.err;
    EXPECT_TRUE(Has(test.err, "zelscan: page 3 passed the test (525525 bytes)")) << test.err;
    EXPECT_TRUE(Has(test.err, "zelscan: the test scan of 3 pages passed")) << test.err;
    Result broken = box.Run({"-T", "--driver-dir", ZELSCAN_TEST_DRIVER_DIR, "-d", "runaway", "-s", "Tag 1792=3"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_TRUE(Has(broken.err, "the scan ended after 2 of 4 rows of page 1")) << broken.err;
    EXPECT_TRUE(box.Files().empty());
}

TEST(ZelscanBatch, TheBufferSizeChangesNoPixel) {
    Sandbox box;
    ASSERT_EQ(box.Run({"-q", "-r", "100", "-o", "plain.pgm"}).status, 0);
    for (const std::vector<std::string> &b : {std::vector<std::string>{"-B1"}, std::vector<std::string>{"-B"},
                                              std::vector<std::string>{"--buffer-size=64"}}) {
        SCOPED_TRACE(b.front());
        std::vector<std::string> args = {"-q", "-r", "100", "-o", "b.pgm"};
        args.insert(args.end(), b.begin(), b.end());
        ASSERT_EQ(box.Run(args).status, 0);
        EXPECT_TRUE(ReadFile(box.path("b.pgm")) == ReadFile(box.path("plain.pgm")));
    }
}

// -d takes the names libsane-zel gives this library's scanners, and a SANE
// device name goes to ZELSANE.
TEST(ZelscanDevices, SaneStyleDeviceNames) {
    Sandbox box;
    for (const char *name : {"zel:TESTSCAN:Test Feeder", "TESTSCAN:Test Feeder", "testscan:Test Feeder"}) {
        SCOPED_TRACE(name);
        Result run = box.Run({"-q", "-d", name, "-r", "75", "-n", "all", "-o", "f.tiff"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadTiff(box.path("f.tiff")).size(), 3u);
    }
    Result both = box.Run({"-d", "TESTSCAN:Test Feeder", "--model", "Test Flatbed"});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(Has(both.err, "the device TESTSCAN:Test Feeder names the model Test Feeder, --model Test Flatbed")) << both.err;
    // A name no driver has goes to ZELSANE, whose SANE knows no such
    // device: the message says where it looked. (SANE's dll backend opens
    // a name of a backend it has even when its configuration lists none,
    // so test:0 would scan.)
    Result sane = box.Run({"-d", "nosuchbackend:0", "-o", "s.tiff"});
    EXPECT_EQ(sane.status, 1);
    EXPECT_TRUE(Has(sane.err, "zelscan: SANE has no device nosuchbackend:0 (a name with a colon that names no installed driver "
                              "is taken for a SANE device, scanned through ZELSANE; zelscan --list --refresh shows "
                              "what SANE finds)"))
        << sane.err;
    EXPECT_FALSE(fs::exists(box.path("s.tiff")));
}

// ---- Messages that help -----------------------------------------------------

TEST(ZelscanMessages, WhatIsWrongIsSaid) {
    Sandbox box;
    fs::create_directory(box.path("mods"));
    WriteFile(box.path("mods/empty.zln"), "");
    WriteFile(box.path("mods/text.zln"), "this is a text, not a driver\n");
    std::string random(4096, '\0');
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteFile(box.path("mods/random.zln"), random);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--driver-dir", box.path("mods"), "-d", "empty"}, 1,
         "zelscan: cannot load the driver empty: empty.zln is not a driver module (the file is empty)\n"},
        {{"--driver-dir", box.path("mods"), "-d", "text"}, 1,
         "zelscan: cannot load the driver text: text.zln is not a driver module (it is not an ELF shared object)\n"},
        {{"--driver-dir", box.path("mods"), "-d", "random"}, 1,
         "zelscan: cannot load the driver random: random.zln is not a driver module (it is not an ELF shared object)\n"},
        {{"--pipe", "TESTSCAN|NOPE"}, 1, "zelscan: cannot load the pipe TESTSCAN|NOPE: its element NOPE: File not found.\n"},
        {{"--driver-dir", box.path("mods"), "--pipe", "TESTSCAN|text"}, 1,
         "zelscan: cannot load the pipe TESTSCAN|text: its element text: text.zln is not a driver module (it is not an "
         "ELF shared object)\n"},
        {{"--driver-dir", "/nonexistent"}, 2, "zelscan: --driver-dir /nonexistent: No such file or directory\n"},
        {{"--model", "Nope"}, 1,
         "zelscan: model Nope: Driver can't handle this type of scanner. (TESTSCAN has the models \"Test Flatbed\", "
         "\"Test Feeder\")\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        Result run = box.Run(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.message);
    }
    EXPECT_EQ(box.Files(), std::vector<std::string>{});
}

// Settings that cannot be loaded as they are: an error that names the
// key and the value, and nothing scanned.
TEST(ZelscanMessages, SettingsThatDoNotLoadAreRefused) {
    Sandbox box;
    ASSERT_EQ(box.Run({"-r", "150", "--save-settings", "good.ini", "--save-text", "good.txt"}).status, 0);
    const std::string ini = ReadFile(box.path("good.ini")), text = ReadFile(box.path("good.txt"));
    auto replaced = [](std::string s, const std::string &from, const std::string &to) {
        const size_t at = s.find(from);
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    WriteFile(box.path("binary.ini"), std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    WriteFile(box.path("other.ini"), "[ELSEWHERE]\nXResolution=100/1\n");
    WriteFile(box.path("badvalue.ini"), replaced(ini, "XResolution=150/1", "XResolution=abc"));
    WriteFile(box.path("outside.ini"), replaced(ini, "Brightness=-3", "Brightness=500"));
    WriteFile(box.path("badvalue.txt"), replaced(text, "Brightness=-3", "Brightness=bright"));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--load-settings", "binary.ini"}, "--load-settings binary.ini: it is not a settings file (it holds binary data)"},
        {{"--load-settings", "other.ini"}, "--load-settings other.ini: the file has no section [TESTSCAN]"},
        {{"--load-settings", "outside.ini"},
         "--load-settings outside.ini: Brightness=500: the scanner did not take this value (it offers -3..100)"},
        {{"--load-settings", "badvalue.ini"}, "XResolution"},
        {{"--load-text", "badvalue.txt"}, "--load-text badvalue.txt: Brightness=bright: the scanner did not take this value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "page.tiff"});
        Result run = box.Run(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        EXPECT_FALSE(fs::exists(box.path("page.tiff")));
    }
    EXPECT_EQ(box.Run({"-q", "--load-settings", "good.ini", "-o", "page.tiff"}).status, 0);
}

// Ctrl-C says that the scan was stopped.
TEST(ZelscanMessages, AnInterruptSaysTheScanWasStopped) {
    Sandbox box;
    zel::test::TempDir logs;
    const pid_t child = box.StartLogged({"-m", "color", "-r", "300", "--set", "Tag 1794=1", "-o", "page.tiff"}, logs.file("err"));
    ASSERT_GT(child, 0);
    EXPECT_TRUE(WaitUntil([&] { return Has(ReadFile(logs.file("err")), "page 1:"); }));
    kill(child, SIGINT);
    EXPECT_EQ(Sandbox::Wait(child), 128 + SIGINT);
    EXPECT_TRUE(Has(ReadFile(logs.file("err")), "zelscan: the scan was stopped (Interrupt)\n")) << ReadFile(logs.file("err"));
    EXPECT_TRUE(box.Files().empty());
}

}  // namespace
}  // namespace zelscan::test
