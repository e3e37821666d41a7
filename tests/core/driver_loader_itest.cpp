// Loading, initializing and unloading drivers through the public
// interface, with the loading fixture drivers copied into a sandbox: the
// start-up messages, the directory with the newest copy, version stamps,
// companions, scripted refusals, the page-size request and whole pipes.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/driver_sandbox.h"
#include "support/error_text.h"

namespace zel::test {
namespace {

// GoogleTest builds a new fixture object for each test, so each test starts with its own sandbox.
// The derived fixtures below reach it through the protected member.
class Loading : public ::testing::Test {
protected:
    DriverSandbox box;
};

// Looks the entry point up in the loaded module by its exported name, independently of the
// lpfnProc that the load stored. The lookup's status is not read: if entry stays null, the
// comparison with a working lpfnProc fails and shows it.
ZelDrvProc EntryOf(const ZelDrvHandle &handle) {
    ZelModuleProc entry = nullptr;
    ZelModuleGet(handle.hModule, ZEL_DRIVER_ENTRY, &entry);
    return reinterpret_cast<ZelDrvProc>(entry);
}

TEST_F(Loading, ByNameSendsTheStartUpMessagesAndUnloadUndoesThem) {
    box.Install("loadfix", box.drivers);
    box.Setscan("loadfix", "Model", "Load Feeder");
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, 0), 0);
    ASSERT_NE(handle.Self, nullptr);
    EXPECT_EQ(handle.lpfnProc, EntryOf(handle));
    EXPECT_EQ(handle.Companion, nullptr);
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void *>(handle.lpfnProc)), box.drivers + "/loadfix.zln");
    ZelDrvD *record = handle.Self;
    // The record points back at the caller's own handle, so the address of that variable matters
    // and not just its contents.
    EXPECT_EQ(record->ChoiceDriver, &handle);
    // Error holds the source identifier of the driver's module, which is nonzero once the driver
    // is loaded. The next tests compare it between modules and combine it with a string code.
    EXPECT_NE(record->Error, 0);
    EXPECT_EQ(record->HErrorID, 0);
    EXPECT_EQ(record->lpfnOld, 0u);
    // The whole log is compared, so an extra, missing or reordered message fails here. The module
    // is loaded first, then comes the companion question (101), the start (510), the open (103)
    // and the model (104), whose text is the Model value set above.
    EXPECT_EQ(box.Log(), (std::vector<std::string>{"loadfix load", "loadfix 101", "loadfix 510", "loadfix 103",
                                                   "loadfix 104 Load Feeder"}));

    // With the start-up lines cleared, the log below holds just what the unload adds.
    box.ClearLog();
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
    // The unload clears the handle, and that is what lets the second unload of the same handle
    // return 0 without sending anything.
    EXPECT_TRUE(AllZero(handle));
    EXPECT_EQ(box.Log(), (std::vector<std::string>{"loadfix 530", "loadfix unload"}));
    EXPECT_EQ(ZelDrvUnload(&handle), 0) << "an empty handle unloads nothing";
    EXPECT_EQ(ZelDrvUnload(nullptr), 0);
}

TEST_F(Loading, EachModuleHasItsOwnSourceIdentifier) {
    box.Install("loadfix", box.drivers);
    box.Install("loadmodels", box.drivers);
    // Two handles share the module loadfix and one uses loadmodels, so the test can tell an
    // identifier given per module from one given per load.
    ZelDrvHandle a{}, b{}, c{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &a, 0), 0);
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &b, 0), 0);
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadmodels", &c, 0), 0);
    EXPECT_EQ(a.Self->Error, b.Self->Error) << "one module, one source";
    EXPECT_NE(a.Self->Error, c.Self->Error);
    // A code of the driver's own names the driver's own text.
    int32_t code = static_cast<int32_t>(static_cast<uint32_t>(ZEL_STRING_CODE(4700)) | c.Self->Error);
    // The code joins string number 4700 with the identifier from c's record, combined as unsigned
    // bits before the cast to the signed status type. Passing c gives the lookup the driver whose
    // text is wanted.
    EXPECT_EQ(ErrorText(code, &c), "loadmodels own error");
    for (ZelDrvHandle *h : {&a, &b, &c}) EXPECT_EQ(ZelDrvUnload(h), 0);
}

// The extension goes and the argument stays: "LOADFIX.ZLN,25E" is the
// driver loadfix with the section "LOADFIX,25E", found in any letter case.
TEST_F(Loading, NameWithExtensionAndArgumentUsesTheArgumentsSection) {
    // Both sections exist and name different models, so the model text in message 104 tells which
    // one was read. "Load Sheetfed" means the section with the argument was used and the plain
    // loadfix section was not.
    box.Install("loadfix", box.drivers);
    box.Setscan("LOADFIX,25E", "Model", "Load Sheetfed");
    box.Setscan("loadfix", "Model", "Load Feeder");
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "LOADFIX.ZLN,25E", &handle, 0), 0);
    EXPECT_EQ(box.Logged("loadfix 104"), (std::vector<std::string>{"loadfix 104 Load Sheetfed"}));
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

// Reading the versions for the directory choice does not run the driver,
// not even one whose names are given when it runs (describing that one
// fully would load it as a driver inside this load).
TEST_F(Loading, TheDirectoryChoiceDoesNotRunTheDriver) {
    // Two copies are installed so that there is a real choice to make. Had the comparison run
    // either copy as a driver, its 510 would be logged too and the count below would exceed one.
    box.Install("loaddyn", box.drivers);
    box.Install("loaddyn", box.zelhome);
    box.Setscan("loaddyn,7", "Model", "Dyn Beta");
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loaddyn,7", &handle, 0), 0);
    EXPECT_EQ(box.Logged("loaddyn 510").size(), 1u);
    EXPECT_EQ(box.Logged("loaddyn 104"), (std::vector<std::string>{"loaddyn 104 Dyn Beta"}));
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

// The smallest driver procedure: it handles no message itself and hands them all to the library's
// default, which is enough to be loaded and unloaded.
int32_t ZEL_CALL SinkMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    return ZelDrvDefault2(record, message, p1, p2);
}

TEST_F(Loading, AProcedureBecomesADriverWithoutModuleOrModel) {
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(SinkMain), &handle, ZEL_LOAD_PROCEDURE), 0);
    EXPECT_EQ(handle.lpfnProc, SinkMain);
    // There is no module behind a procedure, so hModule holds a fixed marker in place of a module
    // handle. Code that takes a module from a handle has to tell this marker apart.
    EXPECT_EQ(handle.hModule, ZEL_HMODULE_PROC);
    ASSERT_NE(handle.Self, nullptr);
    EXPECT_NE(handle.Self->Error, 0);
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
    EXPECT_TRUE(AllZero(handle));
    // With the procedure flag the name argument carries the procedure, so null means there is none
    // to call. Without the flag, a null name and a null handle are refused with the same status.
    EXPECT_EQ(ZelDrvLoad(nullptr, nullptr, &handle, ZEL_LOAD_PROCEDURE), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvLoad(nullptr, "loadfix", nullptr, 0), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvLoad(nullptr, nullptr, &handle, 0), ZERR_BAD_PARAM);
}

TEST_F(Loading, NamesThatDoNotFitAreRefusedNotCut) {
    box.Install("loadfix", box.drivers);
    ZelDrvHandle handle{};
    // The text starts with the name of an installed driver. If it were cut to fit, "loadfix" with
    // a shorter argument would still be found and loaded, so the refusal can be told from silent
    // cutting.
    std::string longName = "loadfix," + std::string(ZEL_NAME_SIZE, 'x');
    EXPECT_EQ(ZelDrvLoad(nullptr, longName.c_str(), &handle, 0), ZERR_BAD_PATH);
    // Exactly ZEL_PATH_SIZE characters leave no room for the terminating null in a buffer of that
    // size.
    std::string longDirectory(ZEL_PATH_SIZE, 'd');
    EXPECT_EQ(ZelDrvLoad(longDirectory.c_str(), "loadfix", &handle, 0), ZERR_BAD_PATH);
    EXPECT_TRUE(AllZero(handle));
    // Neither refused call got as far as loading the module, as its load line is missing too.
    EXPECT_TRUE(box.Log().empty());
    // A name that fits but has no file gives a different status from one that is too long.
    EXPECT_EQ(ZelDrvLoad(nullptr, "nosuchdriver", &handle, 0), ZERR_FILE_NOT_FOUND);
}

// ---- Choosing the directory --------------------------------------------------

struct DirectoryCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must not repeat within the table.
    const char *name;
    const char *inDrivers;  // fixture copied to the driver directory, or null
    const char *inHome;     // fixture copied to the ZELHOME directory, or null
    // Which copy must win: true for the one in ZELHOME, false for the one in the driver directory.
    bool fromHome;
};

class DirectoryChoice : public Loading, public ::testing::WithParamInterface<DirectoryCase> {};

// Both fixtures are installed under one file name, so nothing but their directories and versions
// can decide. The winner is read from the file that holds the loaded procedure, not from anything
// the loader reports about its choice.
TEST_P(DirectoryChoice, TheNewestUsableCopyLoads) {
    const DirectoryCase &c = GetParam();
    if (c.inDrivers) box.Install(c.inDrivers, box.drivers, "loadscan.zln");
    if (c.inHome) box.Install(c.inHome, box.zelhome, "loadscan.zln");
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadscan", &handle, 0), 0);
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void *>(handle.lpfnProc)),
              (c.fromHome ? box.zelhome : box.drivers) + "/loadscan.zln");
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

// On equal versions ZELHOME wins, and otherwise the higher version does. In the last case the
// ZELHOME copy is loadnew, which the stamp tests below show to be refused by this library, so the
// choice passes it over and takes the older copy that can be used.
INSTANTIATE_TEST_SUITE_P(
    Copies, DirectoryChoice,
    ::testing::Values(DirectoryCase{"EqualVersionsHomeWins", "loadv1/loadscan", "loadv1/loadscan", true},
                      DirectoryCase{"NewerInDriverDirectory", "loadv2/loadscan", "loadv1/loadscan", false},
                      DirectoryCase{"NewerInHome", "loadv1/loadscan", "loadv2/loadscan", true},
                      DirectoryCase{"OnlyInHome", nullptr, "loadv1/loadscan", true},
                      DirectoryCase{"TooNewInHomeIsPassedOver", "loadv1/loadscan", "loadnew", false}),
    [](const auto &info) { return std::string(info.param.name); });

// Two copies of one driver with one time stamp share their keys in the
// information cache. Once a listing has recorded both, the choice still
// sees each copy's own version.
TEST_F(Loading, CopiesWithOneTimeStampKeepTheirOwnVersionsAfterAListing) {
    // The newer copy goes into the driver directory on purpose. If the two copies shared one
    // cached version, whichever it was, they would tie and ZELHOME would win. Loading from the
    // driver directory therefore proves that each kept its own version.
    const std::string newer = box.Install("loadv2/loadscan", box.drivers);
    const std::string older = box.Install("loadv1/loadscan", box.zelhome);
    // Seconds and nanoseconds are both set alike, after the copying, because installing a file
    // gives it a time of its own.
    const struct timespec times[2] = {{1700000000, 5}, {1700000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, newer.c_str(), times, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, older.c_str(), times, 0), 0);
    // Asking for information by full path, newer copy first and older second, has both recorded
    // before the load has to choose.
    for (const std::string &path : {newer, older}) {
        char name[ZEL_MODEL_NAME_SIZE];
        ASSERT_EQ(ZelDrvGetInfo(path.c_str(), 0, 0, name, sizeof name, 0, nullptr, nullptr, nullptr, 0), 0);
    }
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadscan", &handle, 0), 0);
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void *>(handle.lpfnProc)), newer);
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

TEST_F(Loading, AGivenDirectoryCompetesAndWinsOnEqualVersions) {
    std::string elsewhere = box.file("elsewhere");
    box.Install("loadv1/loadscan", box.drivers);
    box.Install("loadv1/loadscan", elsewhere);
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(elsewhere.c_str(), "loadscan", &handle, 0), 0);
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void *>(handle.lpfnProc)), elsewhere + "/loadscan.zln");
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
    // Now a higher version stands in ZELHOME while the given directory still has the old one.
    // Naming a directory settles a tie but does not outrank a newer copy; for that a caller needs
    // ZEL_LOAD_ONLY_DIRECTORY, tested below.
    box.Install("loadv2/loadscan", box.zelhome);
    ASSERT_EQ(ZelDrvLoad(elsewhere.c_str(), "loadscan", &handle, 0), 0);
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void *>(handle.lpfnProc)), box.zelhome + "/loadscan.zln");
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

// The choice looks for the file of the whole name, however long.
TEST_F(Loading, LongNamesAreChosenByTheirOwnFile) {
    const std::string name = "loadscan_with_a_name_longer_than_nineteen";
    box.Install("loadv2/loadscan", box.drivers, name + ".zln");
    box.Install("loadv1/loadscan", box.zelhome, name + ".zln");
    // A decoy named by the first nineteen characters, "loadscan_with_a_nam". A choice that looked
    // for the cut name would find a copy in ZELHOME alone and load from there, while the whole
    // name leads to the newer copy in the driver directory.
    box.Install("loadv1/loadscan", box.zelhome, name.substr(0, 19) + ".zln");
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, name.c_str(), &handle, 0), 0);
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void *>(handle.lpfnProc)), box.drivers + "/" + name + ".zln");
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

TEST_F(Loading, OnlyFromTheGivenDirectory) {
    std::string given = box.file("given");
    box.Install("loadfix", given);
    box.Install("loadfix", box.zelhome);
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(given.c_str(), "loadfix", &handle, ZEL_LOAD_ONLY_DIRECTORY), 0);
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void *>(handle.lpfnProc)), given + "/loadfix.zln");
    EXPECT_EQ(ZelDrvUnload(&handle), 0);

    // Not in the driver directory: the module loader finds the ZELHOME
    // copy, which is not where the load was told to look.
    box.ClearLog();
    // The flag with a null directory stands for the driver directory, which has no loadfix at this
    // point.
    EXPECT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, ZEL_LOAD_ONLY_DIRECTORY), ZERR_NONSTANDARD_DIR);
    EXPECT_TRUE(AllZero(handle));
    // The module was loaded and unloaded again with no message in between: the place is checked
    // after the module is in memory and before it is used as a driver.
    EXPECT_EQ(box.Log(), (std::vector<std::string>{"loadfix load", "loadfix unload"}));
    EXPECT_EQ(ErrorText(ZERR_NONSTANDARD_DIR), "File was loaded from non-standard directory.");

    // The ZELHOME copy is still there. On equal versions it would win an ordinary load, so the
    // flag is what makes the driver directory count here.
    box.Install("loadfix", box.drivers);
    ASSERT_EQ(ZelDrvLoad("", "loadfix", &handle, ZEL_LOAD_ONLY_DIRECTORY), 0) << "empty: the driver directory";
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void *>(handle.lpfnProc)), box.drivers + "/loadfix.zln");
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

// ---- Version stamps ------------------------------------------------------------

struct StampCase {
    const char *fixture;
    int32_t result;
    // Null in the cases that load, where the test returns before reading it.
    const char *needs;  // the version ZelDrvGetError names, for a refusal
};

class Stamps : public Loading, public ::testing::WithParamInterface<StampCase> {};

TEST_P(Stamps, ADriverThatNeedsANewerLibraryIsRefused) {
    const StampCase &c = GetParam();
    std::string path = box.Install(c.fixture, box.drivers);
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, c.fixture, &handle, 0), c.result);
    // A driver the library accepts needs no more than a balanced unload. The rest of the test is
    // about refusals.
    if (c.result == 0) {
        EXPECT_EQ(ZelDrvUnload(&handle), 0);
        return;
    }
    EXPECT_TRUE(AllZero(handle));
    // Comparing the two counts allows for a refusal made with the module in memory as well as one
    // made without loading it. Either way, nothing may stay loaded.
    EXPECT_EQ(box.Count(std::string(c.fixture) + " load"), box.Count(std::string(c.fixture) + " unload"));
    EXPECT_EQ(box.Count(std::string(c.fixture) + " 510"), 0u) << "refused before it runs";
    // The lookup gets just the status code and no handle, so the path and the version in the text
    // must come from the failed load just made. Another failing call in between could change what
    // it reports.
    std::string library = ModuleFileOf(ZelLibraryInstance());
    EXPECT_EQ(ErrorText(ZERR_WRONG_VERSION, nullptr, 300),
              library + " is too old.  " + path + " requires " + c.needs + " or newer.");
}

// The first two need different versions, which shows that the text gives the driver's own
// requirement and not a fixed one. The last two must load without complaint.
INSTANTIATE_TEST_SUITE_P(Library, Stamps,
                         ::testing::Values(StampCase{"loadnew", ZERR_WRONG_VERSION, "56.0.260.1094"},
                                           StampCase{"loadnew8", ZERR_WRONG_VERSION, "57.0.0.0"},
                                           StampCase{"loadold8", 0, nullptr}, StampCase{"loadbare", 0, nullptr}),
                         [](const auto &info) { return std::string(info.param.fixture); });

// ---- Companions -----------------------------------------------------------------

TEST_F(Loading, ACompanionModuleIsLoadedBesideTheDriverAndReleasedWithIt) {
    box.Install("loadcomp", box.drivers);
    box.Install("loadmate", box.drivers);
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadcomp", &handle, 0), 0);
    ASSERT_NE(handle.Companion, nullptr);
    // Handle and record hold the same companion pointer, not two loads of it. The log lines below
    // confirm it with one load and one unload of loadmate.
    EXPECT_EQ(handle.Self->Companion, handle.Companion);
    EXPECT_EQ(ModuleFileOf(handle.Companion->hModule), box.drivers + "/loadmate.zln");
    // The module and the procedure are checked separately, so a companion handle that named
    // loadmate but called into another module would fail.
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void *>(handle.Companion->lpfnProc)), box.drivers + "/loadmate.zln");
    EXPECT_EQ(box.Count("loadmate load"), 1u);
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
    EXPECT_EQ(box.Count("loadmate unload"), 1u);
    EXPECT_EQ(box.Count("loadcomp unload"), 1u);
}

TEST_F(Loading, AMissingCompanionFailsTheLoadAndLeavesNothing) {
    box.Install("loadcomp", box.drivers);
    ZelDrvHandle handle{};
    EXPECT_EQ(ZelDrvLoad(nullptr, "loadcomp", &handle, 0), ZERR_FILE_NOT_FOUND);
    EXPECT_TRUE(AllZero(handle));
    // The companion is asked for by 101, before the start message 510. When its file is missing
    // the driver was never started, so there is no 530 to end it, just the unload of its module.
    EXPECT_EQ(box.Log(), (std::vector<std::string>{"loadcomp load", "loadcomp 101", "loadcomp unload"}));
}

// ---- Refusals of the start-up messages -------------------------------------------

struct RefusalCase {
    const char *name;
    // Each script names a driver, a message and the status to answer it with: "loadfix:103=7"
    // makes loadfix answer 7 to message 103.
    const char *script;
    int32_t result;
    // True for refusals of 103 and 104, false for 101 and 510. It decides whether an end message,
    // 530, is expected.
    bool recordMade;  // the record existed and went through the unload
};

class Refusals : public Loading, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, EndTheLoadWithANegativeStatusAndNothingLoaded) {
    const RefusalCase &c = GetParam();
    box.Install("loadfix", box.drivers);
    box.Script(c.script);
    ZelDrvHandle handle{};
    // A negative answer comes back as the result of the load. A positive one is no error code, so
    // it is turned into ZERR_CANT_LOAD_DRIVER: 103=7 does not return 7, which a caller testing for
    // negative values would miss.
    EXPECT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, 0), c.result);
    EXPECT_TRUE(AllZero(handle));
    EXPECT_EQ(box.Count("loadfix load"), 1u);
    EXPECT_EQ(box.Count("loadfix unload"), 1u);
    // The end message goes out only when there was a record to end. The module is unloaded once in
    // either case.
    EXPECT_EQ(box.Count("loadfix 530"), c.recordMade ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Refusals,
    ::testing::Values(RefusalCase{"OpenError", "loadfix:103=-4501", ZERR_BAD_PARAM, true},
                      RefusalCase{"OpenPositive", "loadfix:103=7", ZERR_CANT_LOAD_DRIVER, true},
                      RefusalCase{"CompanionError", "loadfix:101=-4412", ZERR_DRIVER_NO_MEMORY, false},
                      RefusalCase{"CompanionPositive", "loadfix:101=1", ZERR_CANT_LOAD_DRIVER, false},
                      RefusalCase{"StartError", "*:510=-4437", ZERR_SCANNER_BUSY, false},
                      RefusalCase{"StartPositive", "*:510=3", ZERR_CANT_LOAD_DRIVER, false},
                      RefusalCase{"ModelError", "loadfix:104=-4406", ZERR_WRONG_SCANNER, true},
                      RefusalCase{"ModelPositive", "loadfix:104=2", ZERR_CANT_LOAD_DRIVER, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The filters come right after the driver; one that is not there fails the
// load (nobody answers the question, which keeps the setting) and takes the
// driver down again.
TEST_F(Loading, AConfiguredFilterThatIsMissingFailsTheLoadAfterTheDriver) {
    box.Install("loadfix", box.drivers);
    box.Setscan("loadfix", "Filter", "somefilter");
    ZelDrvHandle handle{};
    EXPECT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, 0), ZERR_FILE_NOT_FOUND);
    EXPECT_TRUE(AllZero(handle));
    EXPECT_EQ(box.Count("loadfix load"), 1u);
    EXPECT_EQ(box.Count("loadfix unload"), 1u);
    EXPECT_EQ(box.Count("loadfix 530"), 1u) << "the driver was ended";
    // The setting still names the missing filter, so this success comes from the flag alone.
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, ZEL_LOAD_NO_FILTERS), 0);
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
    // An empty value and one made of blanks and bars both name no filter, so the load must not go
    // looking for a filter with an empty name.
    for (const char *none : {"", " | |"}) {
        box.Setscan("loadfix", "Filter", none);
        ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, 0), 0) << "names none: '" << none << "'";
        EXPECT_EQ(ZelDrvUnload(&handle), 0);
    }
}

// Filter values are written by other programs too, and name filters by
// their driver names: one with a directory part is refused as a bad path.
TEST_F(Loading, AFilterValueWithADirectoryPartIsABadPath) {
    box.Install("loadfix", box.drivers);
    // The directory part is tried at the start of the value, in the second element, with a
    // backslash, and after the comma that begins an argument. Checking the first name alone, or
    // just the forward slash, would let some of these through.
    for (const char *filters : {"/opt/x/evil", "somefilter|../evil", "..\\evil", "somefilter,dir/arg"}) {
        box.Setscan("loadfix", "Filter", filters);
        ZelDrvHandle handle{};
        EXPECT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, 0), ZERR_BAD_PATH) << filters;
        EXPECT_TRUE(AllZero(handle));
    }
    // The value is refused before the driver's module is loaded, unlike a missing filter, which is
    // found out after the driver has started.
    EXPECT_TRUE(box.Log().empty()) << "nothing ran";
}

// ---- Initializing ---------------------------------------------------------------

TEST_F(Loading, InitializeSendsItsArgumentsAndNeedsALoadedDriver) {
    box.Install("loadfix", box.drivers);
    ZelDrvHandle handle{};
    // A cleared handle and a null one give the same status, so a caller may initialize without
    // first checking whether the load succeeded.
    EXPECT_EQ(ZelDrvInitialize(&handle, 0, 0), ZERR_NOT_LOADED);
    EXPECT_EQ(ZelDrvInitialize(nullptr, 0, 0), ZERR_NOT_LOADED);
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, 0), 0);
    const char *text = "first";
    // The pointer travels as an integer argument and the driver logs the text it points at, which
    // shows that the value arrives unchanged.
    EXPECT_EQ(ZelDrvInitialize(&handle, reinterpret_cast<uintptr_t>(text), 0), 0);
    EXPECT_EQ(box.Count("loadfix 520 first"), 1u);
    EXPECT_EQ(box.Count("loadfix 410"), 0u) << "no page-size request, no question";
    // The refusal is set after the first initialization has passed. A failed initialization does
    // not unload the driver, so the handle stays valid and still has to be unloaded.
    box.Script("loadfix:520=-4437");
    EXPECT_EQ(ZelDrvInitialize(&handle, 0, 0), ZERR_SCANNER_BUSY);
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

TEST_F(Loading, PageSizeRequestIsMetByTheDriversOwnPageSizes) {
    box.Install("loadfix", box.drivers);
    // Lets loadfix answer the page-size question itself; the next test leaves this out and gets
    // the page-size driver instead.
    box.Script("loadfix:pagesize");
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, ZEL_LOAD_PAGE_SIZE), 0);
    ZelDrvProc own = handle.lpfnProc;
    // lpfnOld has two uses. After a load with ZEL_LOAD_PAGE_SIZE it holds a request marker; the
    // initialization then replaces it with 0, or with the driver's own procedure if the page-size
    // driver was put in front.
    EXPECT_EQ(handle.Self->lpfnOld, ZEL_LPFNOLD_REQUEST);
    EXPECT_EQ(ZelDrvInitialize(&handle, 0, 0), 0);
    EXPECT_EQ(handle.Self->lpfnOld, 0u);
    EXPECT_EQ(handle.Self->InsertedMain, nullptr);
    EXPECT_EQ(handle.lpfnProc, own);
    EXPECT_EQ(box.Count("loadfix 410"), 1u);
    // The request was cleared by the first call, so the count of 410 stays at one.
    EXPECT_EQ(ZelDrvInitialize(&handle, 0, 0), 0);
    EXPECT_EQ(box.Count("loadfix 410"), 1u) << "answered once, not asked again";
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

TEST_F(Loading, PageSizeRequestPutsThePageSizeDriverInFrontOfADriverWithoutPageSizes) {
    box.Install("loadfix", box.drivers);
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, ZEL_LOAD_PAGE_SIZE), 0);
    // Kept before the initialization, because afterwards handle.lpfnProc no longer holds the
    // driver's own procedure.
    ZelDrvProc own = handle.lpfnProc;
    ZelDrvD *record = handle.Self;
    // loadfix has no resolution to measure pages with: the page-size
    // driver's set-up says so, after the driver's own initialization.
    EXPECT_EQ(ZelErrorNumber(ZelDrvInitialize(&handle, 0, 0)), ZERR_TAG_NOT_FOUND);
    EXPECT_EQ(box.Count("loadfix 520"), 1u) << "the driver was initialized once, before the splice";
    EXPECT_EQ(box.Count("loadfix 410"), 2u) << "asked for its page sizes by the loader and by the page-size driver";
    // The splice stays in place although the initialization returned an error. Calls through the
    // handle now reach the page-size driver, while the record keeps the driver's own procedure in
    // lpfnProc and again in lpfnOld.
    EXPECT_EQ(handle.lpfnProc, &PagesizeZelMain);
    EXPECT_EQ(record->lpfnProc, own) << "the record keeps the driver's own procedure";
    EXPECT_EQ(record->lpfnOld, reinterpret_cast<uintptr_t>(own));
    EXPECT_EQ(record->InsertedMain, &PagesizeZelMain);
    uint16_t type = 0;
    // The question goes through the handle, and so to the page-size driver in front of loadfix.
    EXPECT_EQ(ZelTagGetType(&handle, ZEL_TAG_PAGE_SIZE, &type), 0);
    EXPECT_EQ(type, ZEL_TYPE_ASCII);

    // Unloading puts the driver's own procedure back before the end, which
    // therefore reaches the driver.
    box.ClearLog();
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
    EXPECT_EQ(box.Count("loadfix 530"), 1u);
}

TEST_F(Loading, AFailedInitializeDropsThePageSizeRequest) {
    box.Install("loadfix", box.drivers);
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, ZEL_LOAD_PAGE_SIZE), 0);
    ZelDrvProc own = handle.lpfnProc;
    // Scripted after the load, so that the load passes and just the initialization fails.
    box.Script("loadfix:520=-4437");
    EXPECT_EQ(ZelDrvInitialize(&handle, 0, 0), ZERR_SCANNER_BUSY);
    EXPECT_EQ(handle.Self->lpfnOld, 0u);
    EXPECT_EQ(handle.lpfnProc, own) << "nothing was put in front of the driver";
    // The page-size question follows a successful initialization. After a failed one it is not
    // asked, and the request is dropped instead of waiting for the next attempt.
    EXPECT_EQ(box.Count("loadfix 410"), 0u);
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

// A procedure put in front of a driver the way the page-size driver is:
// the handle holds it and the record's lpfnOld the driver's own.
ZelDrvProc spliceTarget = nullptr;
// Counts the messages that pass through InFront. A test has to set spliceTarget and reset this
// count before it puts InFront into a handle.
int spliceCalls = 0;
int32_t ZEL_CALL InFront(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    ++spliceCalls;
    return spliceTarget(record, message, p1, p2);
}

TEST_F(Loading, ASplicedDriverIsNotProbedAgainAndUnloadsThroughItsOwnProcedure) {
    box.Install("loadfix", box.drivers);
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, 0), 0);
    spliceTarget = handle.lpfnProc;
    spliceCalls = 0;
    // The driver's own procedure must be saved in lpfnOld before the handle's lpfnProc is
    // overwritten two lines down. In the other order InFront would be recorded as the procedure to
    // restore.
    handle.Self->lpfnOld = reinterpret_cast<uintptr_t>(handle.lpfnProc);
    handle.Self->InsertedMain = InFront;
    handle.lpfnProc = InFront;

    EXPECT_EQ(ZelDrvInitialize(&handle, 0, 0), 0);
    // The one call is message 520. A page-size question would also have gone through the handle
    // and made it two.
    EXPECT_EQ(spliceCalls, 1);
    EXPECT_EQ(handle.Self->lpfnOld, reinterpret_cast<uintptr_t>(spliceTarget)) << "the splice stays";
    EXPECT_EQ(handle.Self->InsertedMain, InFront);
    EXPECT_EQ(box.Count("loadfix 410"), 0u);

    ZelDrvD *record = handle.Self;
    // The count stays at one because the driver's own procedure is put back first, so 530 reaches
    // loadfix without passing InFront.
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
    EXPECT_EQ(spliceCalls, 1) << "the end went to the driver's own procedure";
    EXPECT_EQ(box.Count("loadfix 530"), 1u);
    (void)record;
}

// ---- Pipes ------------------------------------------------------------------------

class Pipes : public Loading {
protected:
    // Installs three drivers that tests can tell apart by name in the log. Tests that load fewer
    // of them simply leave the others unused.
    void SetUp() override {
        for (const char *stem : {"loadfix", "loadmodels", "loadclass"}) box.Install(stem, box.drivers);
    }
    // The order in which the drivers got message (as its hexadecimal
    // number), by their names.
    std::vector<std::string> Order(const std::string &message) const {
        // A log line is a driver name, a space, the message and sometimes a space with more text.
        // The message must end the line or be followed by a space, so "520" matches "loadfix 520
        // loadfix", and "load" does not match "loadfix unload".
        std::vector<std::string> names;
        for (const std::string &line : box.Log()) {
            size_t space = line.find(' ');
            if (line.compare(space + 1, std::string::npos, message) == 0 ||
                line.compare(space + 1, message.size() + 1, message + " ") == 0)
                names.push_back(line.substr(0, space));
        }
        return names;
    }
};

TEST_F(Pipes, LoadTailFirstLinkHeadToTailAndUnloadTailFirst) {
    ZelDrvHandle head{};
    ASSERT_EQ(ZelDrvLoadInitPipe(nullptr, "loadfix|loadmodels|loadclass", &head, 0), 0);
    // The text lists the head first, but loading runs from the tail, so loadclass starts first and
    // loadfix last. Each driver then gets its own element of the text with message 520.
    EXPECT_EQ(Order("510"), (std::vector<std::string>{"loadclass", "loadmodels", "loadfix"}));
    EXPECT_EQ(box.Logged("loadclass 520"), (std::vector<std::string>{"loadclass 520 loadclass"}));
    EXPECT_EQ(box.Logged("loadmodels 520"), (std::vector<std::string>{"loadmodels 520 loadmodels"}));
    EXPECT_EQ(box.Logged("loadfix 520"), (std::vector<std::string>{"loadfix 520 loadfix"}));
    EXPECT_EQ(Order("520"), (std::vector<std::string>{"loadclass", "loadmodels", "loadfix"}))
        << "each initialized right after its load";

    // The caller holds just the head's handle. The other drivers are reached from record to record
    // through Destination, and the last record's Destination is empty.
    ZelDrvD *x = head.Self;
    ASSERT_NE(x, nullptr);
    ZelDrvD *y = x->Destination.Self;
    ASSERT_NE(y, nullptr);
    ZelDrvD *z = y->Destination.Self;
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->Destination.Self, nullptr);
    EXPECT_EQ(x->ChoiceDriver, &head);
    // The inner handles are the library's, and hold the drivers.
    ASSERT_NE(y->ChoiceDriver, nullptr);
    EXPECT_EQ(y->ChoiceDriver->Self, y);
    EXPECT_EQ(z->ChoiceDriver->Self, z);
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void *>(y->lpfnProc)), box.drivers + "/loadmodels.zln");

    box.ClearLog();
    EXPECT_EQ(ZelDrvUnloadPipe(&head), 0);
    EXPECT_TRUE(AllZero(head));
    // Ends and module unloads are compared as two separate sequences, both tail first. How they
    // interleave is left open.
    EXPECT_EQ(Order("530"), (std::vector<std::string>{"loadclass", "loadmodels", "loadfix"}));
    EXPECT_EQ(Order("unload"), (std::vector<std::string>{"loadclass", "loadmodels", "loadfix"}));
}

TEST_F(Pipes, ALeadingBarAndTheProcedureFlagChangeNothing) {
    ZelDrvHandle head{};
    // For a single load the flag turns the name into a procedure; here the text is still read as
    // driver names.
    ASSERT_EQ(ZelDrvLoadInitPipe(nullptr, "|loadfix|loadmodels", &head, ZEL_LOAD_PROCEDURE), 0);
    EXPECT_EQ(Order("510"), (std::vector<std::string>{"loadmodels", "loadfix"}));
    EXPECT_EQ(ZelDrvUnloadPipe(&head), 0);
}

struct PipeFailure {
    const char *name;
    const char *text;
    // Empty when the text alone causes the failure.
    const char *script;
    int32_t result;
};

// One character more than an element may have.
const std::string kTooLongPipe = "loadfix|" + std::string(ZEL_PIPE_ELEMENT_MAX + 1, 'q');

class PipeFailures : public Pipes, public ::testing::WithParamInterface<PipeFailure> {};

TEST_P(PipeFailures, LeaveNothingLoaded) {
    const PipeFailure &c = GetParam();
    // Has to be in place before the load, since the refused messages are sent during that one
    // call.
    if (*c.script) box.Script(c.script);
    ZelDrvHandle head{};
    EXPECT_EQ(ZelDrvLoadInitPipe(nullptr, c.text, &head, 0), c.result);
    EXPECT_TRUE(AllZero(head));
    for (const char *stem : {"loadfix", "loadmodels", "loadclass"}) {
        SCOPED_TRACE(stem);
        // Equal counts suit every case, whether a driver was loaded or never reached. With an
        // empty text both are 0; when the head refuses to open, each driver has one load and one
        // unload.
        EXPECT_EQ(box.Count(std::string(stem) + " load"), box.Count(std::string(stem) + " unload"));
        // A driver that was started must also be ended, not just have its module unloaded.
        EXPECT_EQ(box.Count(std::string(stem) + " 510"), box.Count(std::string(stem) + " 530"));
    }
}

// Loading from the tail decides what must be undone. With "missing" in the middle, loadmodels is
// already running; when loadmodels fails its initialization, loadclass is running and loadfix has
// not been loaded yet. The table keeps just a pointer into kTooLongPipe, so that string has to
// live at namespace scope for as long as the tests run.
INSTANTIATE_TEST_SUITE_P(
    Texts, PipeFailures,
    ::testing::Values(PipeFailure{"MissingMiddle", "loadfix|missing|loadmodels", "", ZERR_FILE_NOT_FOUND},
                      PipeFailure{"HeadRefusesOpen", "loadfix|loadmodels|loadclass", "loadfix:103=-4437",
                                  ZERR_SCANNER_BUSY},
                      PipeFailure{"MiddleFailsInitialize", "loadfix|loadmodels|loadclass", "loadmodels:520=-4433",
                                  ZERR_CONTROL_SOFTWARE},
                      PipeFailure{"LinkRefused", "loadfix|loadmodels", "loadfix:110=-4438", ZERR_INVALID_STATE},
                      PipeFailure{"EmptyElement", "loadfix||loadmodels", "", ZERR_BAD_PARAM},
                      PipeFailure{"EmptyText", "", "", ZERR_BAD_PARAM},
                      PipeFailure{"TrailingBar", "loadfix|", "", ZERR_BAD_PARAM},
                      PipeFailure{"ElementTooLong", kTooLongPipe.c_str(), "", ZERR_BAD_PATH}),
    [](const auto &info) { return std::string(info.param.name); });

// The longest element allowed. One character more is refused by the ElementTooLong case, so
// together they fix the limit from both sides. The file name holds the whole element, and a cut
// name would not find it.
TEST_F(Pipes, AnElementOfFiftyOneCharactersIsLoadedWhole) {
    std::string name(ZEL_PIPE_ELEMENT_MAX, 'p');
    box.Install("loadmodels", box.drivers, name + ".zln");
    ZelDrvHandle head{};
    ASSERT_EQ(ZelDrvLoadInitPipe(nullptr, ("loadfix|" + name).c_str(), &head, 0), 0);
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void *>(head.Self->Destination.Self->lpfnProc)),
              box.drivers + "/" + name + ".zln");
    EXPECT_EQ(ZelDrvUnloadPipe(&head), 0);
}

TEST_F(Pipes, UnloadingAnEmptyHandleDoesNothing) {
    ZelDrvHandle empty{};
    EXPECT_EQ(ZelDrvUnloadPipe(&empty), 0);
    EXPECT_EQ(ZelDrvUnloadPipe(nullptr), 0);
    // The text is valid here; the missing place for the result is what is refused. The next line
    // swaps the two.
    EXPECT_EQ(ZelDrvLoadInitPipe(nullptr, "loadfix", nullptr, 0), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvLoadInitPipe(nullptr, nullptr, &empty, 0), ZERR_BAD_PARAM);
}

// The stacks open at the head run down into every driver of the pipe.
// Unloading the tail first would free the records those stacks link to;
// they are ended first, head to tail (the address sanitizer watches).
TEST_F(Pipes, StacksStillOpenAreEndedBeforeTheTailGoes) {
    ZelDrvHandle head{};
    ASSERT_EQ(ZelDrvLoadInitPipe(nullptr, "loadfix|loadmodels|loadclass", &head, 0), 0);
    // Each pass opens a stack with a page and a zone and ends none of them, which leaves two
    // stacks open in all three drivers.
    for (int k = 0; k < 2; ++k) {
        ZelDrvHandle stack{}, page{}, zone{};
        ASSERT_EQ(ZelDrvStartStack(&head, &stack), 0);
        ASSERT_EQ(ZelDrvStartPage(&stack, &page), 0);
        ASSERT_EQ(ZelDrvStartZone(&page, &zone), 0);
    }
    box.ClearLog();
    EXPECT_EQ(ZelDrvUnloadPipe(&head), 0);
    // Two stacks through three drivers make six lines: each stack is ended from head to tail
    // before the next one begins. The drivers themselves are then ended tail first, as in a pipe
    // without open stacks.
    EXPECT_EQ(Order("531"), (std::vector<std::string>{"loadfix", "loadmodels", "loadclass", "loadfix",
                                                      "loadmodels", "loadclass"}));
    EXPECT_EQ(Order("530"), (std::vector<std::string>{"loadclass", "loadmodels", "loadfix"}));
}

// A pipe the application linked from drivers it loaded itself is
// unloaded through the links.
TEST_F(Pipes, ApplicationLinkedDriversUnloadThroughTheirLinks) {
    // Both handles belong to the test, and just a is passed to the unload. That loadmodels is
    // ended as well, and before loadfix, shows that the link was followed.
    ZelDrvHandle a{}, b{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &a, 0), 0);
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadmodels", &b, 0), 0);
    ASSERT_EQ(ZelDrvLink(&a, &b), 0);
    box.ClearLog();
    EXPECT_EQ(ZelDrvUnloadPipe(&a), 0);
    EXPECT_EQ(Order("530"), (std::vector<std::string>{"loadmodels", "loadfix"}));
    EXPECT_TRUE(AllZero(a));
}

}  // namespace
}  // namespace zel::test
