// The selection interface over real driver files in the sandbox's driver,
// ZELHOME and shared directories: counting, building file by file,
// iterating the newest versions, choosing and configuring a scanner, and
// installing one from another selection.

#include <zel/zel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "runtime/config.h"
#include "runtime/hooks.h"
#include "runtime/memory_internal.h"
#include "support/allocation_failures.h"
#include "support/driver_sandbox.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// Each test puts driver files into the sandbox, opens a selection with ZelSelectionInit, visits
// the files with ZelSelectionBuild until it answers 1, and reads the listed models back through an
// iterator. BuildAll and Entries do the last two steps and work on the member selection unless
// given another one. TearDown frees that member alone, so a test or derived fixture that opens a
// second selection must free it itself. Choosing and configuring go through SETSCAN.INI instead,
// which Setscan reads back.
class Selection : public ::testing::Test {
protected:
    // The shared directory is remembered between calls. Forgetting it before and after a test
    // keeps the path of one test's sandbox from being used in the next.
    void SetUp() override { config::ForgetSharedDirectory(); }
    void TearDown() override {
        // A test may end with the selection already freed or never opened; ZelSelectionDone
        // answers 0 for a null selection, so this needs no check.
        ZelSelectionDone(&selection);
        config::ForgetSharedDirectory();
        // Turns fault injection off even if a test ended early, so that later tests do not inherit
        // a failing allocation.
        memory::FailAllocationNumber(0);
    }

    // Builds the selection to its end; the number of files visited.
    int BuildAll(ZelSelection **s = nullptr) {
        // A default argument cannot name a non-static member, so null stands for the fixture's own
        // selection.
        if (!s) s = &selection;
        int visited = 0;
        int32_t r;
        while ((r = ZelSelectionBuild(s, nullptr, 0)) == 0) ++visited;
        // The loop stops at any answer but 0. This tells the end of the files (1) from an error;
        // with four files the calls answer 0, 0, 0, 0, 1 and visited is 4.
        EXPECT_EQ(r, 1);
        return visited;
    }
    std::vector<ZelSelectionInfo> Entries(ZelSelection **s = nullptr) {
        if (!s) s = &selection;
        std::vector<ZelSelectionInfo> entries;
        ZelSelectionIterator *it = nullptr;
        ZelSelectionInfo info{};
        // ZelSelectionIterateInit already fills info with the first entry, so it is stored before
        // ZelSelectionIterateNext is called. An empty selection answers 1 at once and the body
        // never runs.
        for (int32_t r = ZelSelectionIterateInit(s, &it, &info); r == 0; r = ZelSelectionIterateNext(&it, &info))
            entries.push_back(info);
        // The iterator is closed after an empty iteration too, because ZelSelectionIterateInit
        // hands one out even when it answers 1.
        EXPECT_EQ(ZelSelectionIterateDone(&it), 0);
        EXPECT_EQ(it, nullptr);
        return entries;
    }
    static std::vector<std::string> Models(const std::vector<ZelSelectionInfo> &entries) {
        std::vector<std::string> models;
        for (const auto &e : entries) models.push_back(e.szModel);
        return models;
    }
    // Reads the stamp through the library's own file search, so two files are compared by the date
    // and time fields that the library reports.
    static std::pair<uint32_t, uint32_t> DosStamp(const std::string &path) {
        ZelFind find{};
        EXPECT_EQ(ZelFileFindFirst(path.c_str(), 0, &find), 0) << path;
        ZelFileFindClose(&find);
        return {find.date, find.time};
    }
    static std::string Setscan(const char *section, const char *key) {
        return config::SetscanValue(section, key).value_or("(none)");
    }

    // Declared first because the initialisers below, and those of the derived fixture, build their
    // paths from it.
    DriverSandbox box;
    std::string shared = box.file("shared") + "/ZELHOME";
    ZelSelection *selection = nullptr;
};

TEST_F(Selection, CountsTheDriverFilesOfItsDirectories) {
    box.Install("loadfix", box.drivers);
    box.Install("loadmodels", box.drivers);
    WriteFile(box.drivers + "/notes.txt", "not a driver");
    box.Install("loadclass", box.zelhome);
    box.Install("load129", shared);
    // The count goes by file name: notes.txt is left out, and the four .zln files are spread over
    // the three directories as 2 + 1 + 1.
    EXPECT_EQ(ZelSelectionInit(&selection, 0, nullptr), 4);
    EXPECT_EQ(BuildAll(), 4);
    // Entries follow the search order of driver directory, ZELHOME, then shared directory: three
    // models each from loadfix and loadmodels, then one each from loadclass and load129.
    EXPECT_EQ(Models(Entries()),
              (std::vector<std::string>{"Load Flatbed", "Load Feeder", "Load Sheetfed", "Load Flatbed",
                                        "Load Feeder", "Load Sheetfed", "Class Scanner", "Display Name"}));
    EXPECT_EQ(ZelSelectionBuild(&selection, nullptr, 0), 1) << "and stays at its end";
}

TEST_F(Selection, WithoutASharedDirectoryTheThirdSlotIsEmpty) {
    ScopedEnv sameAsHome("ZEL_SHARED_WINDIR", box.windows);
    // SetUp forgot the directory before the variable changed; forgetting it again makes sure the
    // new value is read.
    config::ForgetSharedDirectory();
    box.Install("loadfix", box.drivers);
    box.Install("load129", shared);
    // load129 does lie in the shared directory, so a count of 1 rather than 2 shows that the
    // directory was not searched.
    EXPECT_EQ(ZelSelectionInit(&selection, 0, nullptr), 1);
    EXPECT_EQ(BuildAll(), 1);
    EXPECT_EQ(Models(Entries()), (std::vector<std::string>{"Load Flatbed", "Load Feeder", "Load Sheetfed"}));
}

TEST_F(Selection, OverOneDirectory) {
    std::string floppy = box.file("floppy");
    box.Install("loadclass", floppy);
    box.Install("loadfix", box.drivers);
    // The trailing slash must not be doubled in the visited paths below. loadfix in the driver
    // directory is not counted, as mode 1 looks in the given directory alone.
    EXPECT_EQ(ZelSelectionInit(&selection, 1, (floppy + "/").c_str()), 1);
    char path[ZEL_PATH_SIZE];
    ASSERT_EQ(ZelSelectionBuild(&selection, path, sizeof path), 0);
    EXPECT_EQ(std::string(path), floppy + "/loadclass.zln");
    EXPECT_EQ(ZelSelectionBuild(&selection, path, sizeof path), 1);
    auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::string(entries[0].szPath), floppy + "/loadclass.zln");

    ZelSelection *other = nullptr;
    EXPECT_EQ(ZelSelectionInit(&other, 1, nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelSelectionInit(&other, 1, ""), ZERR_BAD_PARAM);
    // A directory of ZEL_PATH_SIZE characters leaves no room for the terminating null, and is
    // answered with a different error than a missing or empty one.
    EXPECT_EQ(ZelSelectionInit(&other, 1, std::string(ZEL_PATH_SIZE, 'd').c_str()), ZERR_BAD_PATH);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(ZelSelectionInit(nullptr, 0, nullptr), ZERR_BAD_PARAM);
}

TEST_F(Selection, TheVisitedPathIsCutToTheCallersArea) {
    box.Install("loadfix", box.drivers);
    ASSERT_EQ(ZelSelectionInit(&selection, 0, nullptr), 1);
    char path[16];
    std::memset(path, '#', sizeof path);
    // The size passed is 10 although the array holds 16: nine characters and the null fit, and
    // path[10] must keep its filler.
    ASSERT_EQ(ZelSelectionBuild(&selection, path, 10), 0);
    EXPECT_EQ(std::string(path), (box.drivers + "/loadfix.zln").substr(0, 9));
    EXPECT_EQ(path[10], '#');
}

TEST_F(Selection, TheNewestVersionOfAFileWins) {
    box.Install("loadv1/loadscan", box.drivers);
    // The cache knows a file by its name and time stamp: the two versions
    // were not made in the same second.
    DriverSandbox::ShiftTime(box.Install("loadv2/loadscan", box.zelhome), 60);
    ASSERT_EQ(ZelSelectionInit(&selection, 0, nullptr), 2);
    BuildAll();
    auto entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto &e : entries) {
        EXPECT_EQ(std::string(e.szPath), box.zelhome + "/loadscan.zln");
        EXPECT_STREQ(e.szDriver, "loadscan");
        EXPECT_EQ(e.dwVersionMS, 0x00020000u);
        EXPECT_EQ(e.dwVersionLS, 0u);
    }
    EXPECT_EQ(Models(entries), (std::vector<std::string>{"Scan Flatbed", "Scan Feeder"}));
    // Ids are given in build order: the two models of the older file have 0 and 1, those of the
    // newer file 2 and 3. Superseding hides an entry from iteration but does not renumber the
    // rest.
    EXPECT_EQ(entries[0].nId, 2) << "the superseded ones keep their ids";

    // By id: a superseded entry leads to the next current one.
    ZelSelectionInfo info{};
    // Id 0 is superseded, and so is 1, so the search moves on to 2. Id 3 is current and answers
    // itself, while 4 is past the last entry.
    ASSERT_EQ(ZelSelectionGetDriverInfoById(&selection, 0, &info), 0);
    EXPECT_EQ(info.nId, 2);
    ASSERT_EQ(ZelSelectionGetDriverInfoById(&selection, 3, &info), 0);
    EXPECT_EQ(info.nId, 3);
    EXPECT_EQ(ZelSelectionGetDriverInfoById(&selection, 4, &info), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelSelectionGetDriverInfoById(&selection, -1, &info), ZERR_BAD_PARAM);
}

TEST_F(Selection, TheSameVersionTwiceIsListedOnce) {
    box.Install("loadv1/loadscan", box.drivers);
    box.Install("loadv1/loadscan", box.zelhome);
    ASSERT_EQ(ZelSelectionInit(&selection, 0, nullptr), 2);
    EXPECT_EQ(BuildAll(), 2);
    auto entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    // With equal versions the first one found stays, and the driver directory is searched before
    // ZELHOME.
    for (const auto &e : entries) EXPECT_EQ(std::string(e.szPath), box.drivers + "/loadscan.zln");
}

TEST_F(Selection, OnlyScannerModelsThatBeginWithALetterAreListed) {
    box.Install("loadclass", box.drivers);
    box.Install("loaddigit", box.drivers);
    box.Install("loaddyn", box.drivers);
    test::WriteFile(box.drivers + "/junk.zln", "no module");
    ASSERT_EQ(ZelSelectionInit(&selection, 0, nullptr), 4);
    // loaddigit and junk.zln count as visited although they add no entry: a file that yields no
    // model does not stop the build.
    EXPECT_EQ(BuildAll(), 4);
    EXPECT_EQ(Models(Entries()), (std::vector<std::string>{"Class Scanner", "Dyn Alpha", "Dyn Beta"}));
}

TEST_F(Selection, AnEmptySelection) {
    ASSERT_EQ(ZelSelectionInit(&selection, 0, nullptr), 0);
    EXPECT_EQ(ZelSelectionBuild(&selection, nullptr, 0), 1);
    ZelSelectionIterator *it = nullptr;
    ZelSelectionInfo info{};
    // 1 means that there is no first entry, but an iterator is handed out all the same and has to
    // be closed.
    EXPECT_EQ(ZelSelectionIterateInit(&selection, &it, &info), 1);
    EXPECT_NE(it, nullptr);
    EXPECT_EQ(ZelSelectionIterateNext(&it, &info), 1);
    EXPECT_EQ(ZelSelectionIterateDone(&it), 0);
    EXPECT_EQ(ZelSelectionGetDriverInfoById(&selection, 0, &info), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelSelectionDone(&selection), 0);
    EXPECT_EQ(selection, nullptr);
    EXPECT_EQ(ZelSelectionDone(&selection), 0);
    EXPECT_EQ(ZelSelectionBuild(&selection, nullptr, 0), ZERR_BAD_PARAM);
}

// A file whose path would not fit an entry's path area is left out (and a
// stopped build leaves a search open for ZelSelectionDone to close).
TEST_F(Selection, FilesWhosePathDoesNotFitAreLeftOut) {
    std::string deep = box.drivers + "/" + std::string(200, 'd');
    box.Install("loadfix", deep, std::string(60, 'f') + ".zln");
    box.Install("loadmodels", deep, "fits.zln");
    // The long name has 60 + 4 characters and a slash goes before it. This checks that the path
    // really reaches the limit, or the test would prove nothing.
    ASSERT_GE(deep.size() + 1 + 64, size_t{ZEL_PATH_SIZE});
    ASSERT_EQ(ZelSelectionInit(&selection, 1, deep.c_str()), 2);
    ASSERT_EQ(ZelSelectionBuild(&selection, nullptr, 0), 0);
    // The test relies on the long name being visited first; it sorts before fits.zln because 'f'
    // comes before 'i'. Its visit answers 0 but lists nothing, and the next one adds the three
    // models of loadmodels.
    EXPECT_TRUE(Entries().empty());
    ASSERT_EQ(ZelSelectionBuild(&selection, nullptr, 0), 0);
    EXPECT_EQ(Entries().size(), 3u);
}

TEST_F(Selection, ChoosingAModelAsksForItsConfigurationOnce) {
    box.Install("loadfix", box.drivers);
    ZelSelectionInfo info{};
    std::strcpy(info.szDriver, "loadfix");
    std::strcpy(info.szModel, "Load Feeder");
    // The selection is still null here: choosing and configuring work from the driver and model
    // names in info and need no selection opened first.
    EXPECT_EQ(ZelSelectionChooseDriver(&selection, &info), 0);
    EXPECT_EQ(Setscan("Scanner", "Driver"), "loadfix");
    EXPECT_EQ(Setscan("loadfix", "Model"), "Load Feeder");
    // An empty Setup value marks the model as not yet configured.
    EXPECT_EQ(Setscan("loadfix", "Setup"), "");

    // The configure dialog runs the first time; without a display it is
    // not shown and answers 0, as it does after OK or Cancel, and the run
    // counts all the same.
    constexpr uintptr_t kWindow = 0x77;
    // With a last argument of 1 the configuration runs only while Setup is not yet "Yes"; with 0
    // it runs regardless.
    EXPECT_EQ(ZelSelectionConfigure(&selection, &info, kWindow, 1), 0);
    EXPECT_EQ(box.Count("loadfix 122"), 1u);
    EXPECT_EQ(Setscan("loadfix", "Setup"), "Yes");
    EXPECT_EQ(ZelSelectionConfigure(&selection, &info, kWindow, 1), 0);
    EXPECT_EQ(box.Count("loadfix 122"), 1u) << "not again";
    // Each load of the driver made for configuring must be matched by an unload.
    EXPECT_EQ(box.Count("loadfix load"), box.Count("loadfix unload"));

    EXPECT_EQ(ZelSelectionChooseDriver(&selection, &info), 0);
    EXPECT_EQ(Setscan("loadfix", "Setup"), "Yes") << "the same model keeps its configuration";
    std::strcpy(info.szModel, "Load Sheetfed");
    EXPECT_EQ(ZelSelectionChooseDriver(&selection, &info), 0);
    // Another model of the same driver clears the mark, so the next call configures again and the
    // count goes from 1 to 2.
    EXPECT_EQ(Setscan("loadfix", "Setup"), "");
    EXPECT_EQ(ZelSelectionConfigure(&selection, &info, kWindow, 1), 0);
    EXPECT_EQ(box.Count("loadfix 122"), 2u);
    EXPECT_EQ(ZelSelectionConfigure(&selection, &info, kWindow, 0), 0) << "asked for: runs";
    EXPECT_EQ(box.Count("loadfix 122"), 3u);

    std::strcpy(info.szDriver, "missing");
    EXPECT_EQ(ZelSelectionConfigure(&selection, &info, kWindow, 0), ZERR_FILE_NOT_FOUND);
    // A driver that cannot be found must not be recorded as configured.
    EXPECT_EQ(Setscan("missing", "Setup"), "(none)");
    EXPECT_EQ(ZelSelectionChooseDriver(&selection, nullptr), ZERR_BAD_PARAM);
}

TEST_F(Selection, AChoiceThatCannotBeRecordedIsAnError) {
    std::string iniDirectory = box.file("ini");
    fs::create_directories(iniDirectory + "/SETSCAN.INI");  // a directory: no file can be written there
    ASSERT_EQ(ZelDrvSetIniDir(iniDirectory.c_str()), 0);
    ZelSelectionInfo info{};
    std::strcpy(info.szDriver, "loadfix");
    std::strcpy(info.szModel, "Load Feeder");
    EXPECT_EQ(ZelSelectionChooseDriver(&selection, &info), ZERR_CONFIG_WRITE);
    // The fixture's TearDown does not touch the INI directory, so the test resets it itself.
    ZelDrvSetIniDir(nullptr);
}

// Sets up an upgrade: version 1 of loadscan is in the driver directory and listed in selection,
// while version 2 lies in a separate directory listed in disk. offered is the first model of disk;
// tests pass a copy of it, because ZelSelectionAddScanner writes the new id and path into the info
// it is given.
class Installing : public Selection {
protected:
    void SetUp() override {
        Selection::SetUp();
        box.Install("loadv1/loadscan", box.drivers);
        source = box.Install("loadv2/loadscan", floppy);
        DriverSandbox::ShiftTime(source, 60);
        ASSERT_EQ(ZelSelectionInit(&selection, 0, nullptr), 1);
        BuildAll();
        ASSERT_EQ(ZelSelectionInit(&disk, 1, floppy.c_str()), 1);
        BuildAll(&disk);
        auto entries = Entries(&disk);
        ASSERT_EQ(entries.size(), 2u);
        offered = entries[0];
    }
    void TearDown() override {
        // Also runs when an assertion in SetUp failed before disk was opened; it is null then,
        // which ZelSelectionDone accepts.
        ZelSelectionDone(&disk);
        Selection::TearDown();
    }
    std::string floppy = box.file("floppy");
    std::string source;
    std::string installed = box.zelhome + "/loadscan.zln";
    ZelSelection *disk = nullptr;
    ZelSelectionInfo offered{};
};

TEST_F(Installing, ANewerDriverIsCopiedToTheHomeDirectoryAndReplacesTheOlder) {
    ZelSelectionInfo info = offered;
    int32_t id = ZelSelectionAddScanner(&selection, &info, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(info.nId, id);
    EXPECT_EQ(std::string(info.szPath), installed);
    EXPECT_EQ(ReadFile(installed), ReadFile(source));
    EXPECT_EQ(DosStamp(installed), DosStamp(source)) << "with the source's time stamp";
    auto entries = Entries();
    // Version 1 had listed two models. Both are superseded by the installed file, for which only
    // the one model that was added is listed.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].nId, id);
    EXPECT_EQ(std::string(entries[0].szPath), installed);
    EXPECT_STREQ(entries[0].szModel, "Scan Flatbed");
    EXPECT_EQ(entries[0].dwVersionMS, 0x00020000u);

    // The same model again is refused, and the installed file not touched.
    DriverSandbox::ShiftTime(installed, 100);
    auto stamp = fs::last_write_time(installed);
    info = offered;
    EXPECT_EQ(ZelSelectionAddScanner(&selection, &info, 0), ZERR_INVALID_STATE);
    EXPECT_EQ(fs::last_write_time(installed), stamp);
    EXPECT_EQ(Entries().size(), 1u);

    // Unless it is to replace what is there.
    info = offered;
    int32_t again = ZelSelectionAddScanner(&selection, &info, 1);
    // Replacing adds a new entry with a higher id instead of reusing the old one, which is no
    // longer listed.
    EXPECT_GT(again, id);
    EXPECT_NE(fs::last_write_time(installed), stamp);
    entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].nId, again);
}

TEST_F(Installing, AFailedCopyLeavesNoEntry) {
    ZelSelectionInfo info = offered;
    // The entry in disk outlives its file, so the failure comes when the source is opened for
    // copying.
    fs::remove(source);
    auto before = Entries();
    EXPECT_EQ(ZelSelectionAddScanner(&selection, &info, 0), ZERR_CANT_OPEN);
    auto after = Entries();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].nId, before[i].nId);
    EXPECT_FALSE(fs::exists(installed));
}

// Installing the installed file over itself would copy nothing onto
// nothing; it is refused and the file stays whole.
TEST_F(Installing, TheInstalledFileIsNotCopiedOntoItself) {
    ZelSelectionInfo info = offered;
    ASSERT_GE(ZelSelectionAddScanner(&selection, &info, 0), 0);
    const std::string contents = ReadFile(installed);
    int32_t before = static_cast<int32_t>(Entries().size());
    // The first call changed info.szPath to the installed file, so source and destination are now
    // the same. Passing 1 to replace gets past the refusal of a model already listed, leaving the
    // path as the reason.
    EXPECT_EQ(ZelSelectionAddScanner(&selection, &info, 1), ZERR_FILE_EXISTS);
    EXPECT_EQ(ReadFile(installed), contents);
    EXPECT_EQ(static_cast<int32_t>(Entries().size()), before);
}

// Installing goes through the install layer's copy, reached by a hook: a
// program without it cannot add a driver, and nothing changes.
TEST_F(Installing, WithoutTheInstallLayerNothingIsAdded) {
    // The cast gives template deduction a function type, which a bare nullptr does not have.
    hooks::ScopedHook none(hooks::installFile, static_cast<hooks::InstallFileFunction>(nullptr));
    ZelSelectionInfo info = offered;
    size_t before = Entries().size();
    EXPECT_EQ(ZelSelectionAddScanner(&selection, &info, 0), ZERR_NO_FUNCTION);
    EXPECT_EQ(Entries().size(), before);
    EXPECT_FALSE(fs::exists(installed));
}

TEST_F(Installing, RefusedWhereThereIsNothingToInstallInto) {
    ZelSelectionInfo info = offered;
    EXPECT_EQ(ZelSelectionAddScanner(&disk, &info, 0), ZERR_BAD_PARAM) << "a selection over one directory";
    std::strcpy(info.szPath, "loadscan.zln");
    EXPECT_EQ(ZelSelectionAddScanner(&selection, &info, 0), ZERR_BAD_PARAM) << "a path without a directory";
    std::strcpy(info.szPath, "/");
    EXPECT_EQ(ZelSelectionAddScanner(&selection, &info, 0), ZERR_BAD_PARAM);
    EXPECT_FALSE(fs::exists(installed));
}

// Every allocation of a build, failed in turn: the build answers "Not
// enough memory.", what was listed before stays listed, and the
// selection is freed cleanly (the address sanitizer watches).
TEST_F(Selection, AShortageAtAnyAllocationKeepsWhatWasListed) {
    // Four copies with three models each make the 12 entries expected of a complete build.
    for (const char *name : {"a.zln", "b.zln", "c.zln", "d.zln"}) box.Install("loadmodels", box.drivers, name);
    bool failedAtGrowth = false;
    FailEachAllocationInTurn(
        [&] {
            int32_t r;
            while ((r = ZelSelectionBuild(&selection, nullptr, 0)) == 0) {
            }
            // FailEachAllocationInTurn takes 0 as success, so the build's end answer of 1 is
            // translated and errors pass through unchanged.
            return r == 1 ? 0 : r;  // 1: every file listed
        },
        {ZERR_NO_MEMORY},
        [&] {
            size_t listed = Entries().size();
            EXPECT_LT(listed, 12u);
            // Three files fill nine places and the first model of the fourth takes the tenth. A
            // run that stops with 10 listed therefore failed while making room for the eleventh.
            failedAtGrowth = failedAtGrowth || listed == 10;
        },
        {.before = [&] { ASSERT_EQ(ZelSelectionInit(&selection, 0, nullptr), 4); },
         .succeeded = [&] { EXPECT_EQ(Entries().size(), 12u); },
         .after = [&] { ASSERT_EQ(ZelSelectionDone(&selection), 0); }});
    EXPECT_TRUE(failedAtGrowth) << "one run failed to grow the full table of ten";
}

}  // namespace
}  // namespace zel::test
