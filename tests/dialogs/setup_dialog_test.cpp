// The scanner selection dialog and the add-scanner dialogs, played
// headless over real driver files (tests/fixtures/setupdlg) in the
// sandbox's driver, ZELHOME and shared directories: what is listed and
// selected, what SETSCAN.INI holds after OK and after Cancel, when the
// chosen driver's configure dialog runs, Stop in the middle of the
// listing, and installing drivers from another directory.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/setup.h"
#include "runtime/config.h"
#include "support/dialog_script.h"
#include "support/driver_sandbox.h"
#include "support/test_env.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using dialogs::kAddList;
using dialogs::kAddPathEdit;
using dialogs::kSetupAdd;
using dialogs::kSetupConfigure;
using dialogs::kSetupFilters;
using dialogs::kSetupList;

constexpr int kOk = ZEL_UI_OK, kCancel = ZEL_UI_CANCEL;

// Gives each test its own driver directories and SETSCAN.INI. A test installs driver files,
// registers handlers on a DialogScript under the names of the dialogs it expects, then calls
// ZelDrvSetScanName or a related entry point. The handlers play the user while that call is still
// running, and what it recorded is read back with Value afterwards.
class SetupDialog : public ::testing::Test {
protected:
    // The sandbox is a member, so it is already built when SetUp runs and still there in TearDown.
    // Forgetting the shared directory at both ends keeps one test's directory from reaching the
    // next.
    void SetUp() override { config::ForgetSharedDirectory(); }
    void TearDown() override { config::ForgetSharedDirectory(); }

    std::string Install(const std::string &stem, const std::string &directory, const std::string &name = "") {
        return box.Install("setupdlg/" + stem, directory, name);
    }
    // alpha and beta in the driver directory, gamma in ZELHOME.
    void StandardSet() {
        Install("alpha", box.drivers);
        Install("beta", box.drivers);
        Install("gamma", box.zelhome);
    }
    // A missing key reads as "(none)" and a key with no text as "". Several tests depend on that
    // difference, as OK writes an empty Filter where Setup leaves the key out.
    static std::string Value(const char *section, const char *key) {
        return config::SetscanValue(section, key).value_or("(none)");
    }
    Strings Log() const {
        Strings lines;
        std::string text = fs::exists(logPath) ? ReadFile(logPath) : "";
        // A last line without a newline is kept, and a newline at the very end adds no empty line.
        // When find fails, end - start is still large enough for substr to take the rest.
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    std::string SetscanFile() const {
        std::string path = config::SetscanPath();
        // A file that does not exist reads as empty text, so contents can be compared before and
        // after a run either way.
        return fs::exists(path) ? ReadFile(path) : "";
    }
    // Selects the item of the list whose text is text, the n-th of that text.
    static void SelectNth(UiDialog &d, const std::string &text, int n) {
        Strings items = d.Items(kSetupList);
        // The count n goes down on a matching item alone, because the text is compared first. With
        // n = 1 the first match is passed over and the second is selected.
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == text && n-- == 0) {
                EXPECT_EQ(d.Select(kSetupList, static_cast<int>(i)), ZEL_UI_DELIVERED);
                return;
            }
        // Reached when the list has too few items of that text; the test fails, but the handler
        // goes on.
        ADD_FAILURE() << "no item " << text;
    }

    // The order of these members matters: the log path is made from the sandbox, and the
    // environment variable from the log path.
    DriverSandbox box;
    std::string logPath = box.file("setupfix.log");
    ScopedEnv logEnv{"ZEL_SETUPFIX_LOG", logPath};
};

TEST_F(SetupDialog, ListsTheScannerModelsOfEveryDirectory) {
    StandardSet();
    Install("sharpen", box.drivers);  // a filter: no scanner model
    WriteFile(box.drivers + "/broken.zln", "not a module");
    // A directory with a driver's extension must not be listed, while the unreadable file above
    // must be, marked as not ready.
    fs::create_directories(box.drivers + "/folder.zln");
    // The lowest bit alone hides the Add button: 0xFE sets the other seven bits and the button
    // stays, 1 and 0xFF hide it.
    struct Case {
        uint32_t flags;
        bool addShown;
    } cases[] = {{0, true}, {1, false}, {0xFE, true}, {0xFF, false}};
    for (const Case &c : cases) {
        DialogScript script;
        script.On("ZELSCANNERSETUP", [&](UiDialog &d) {
            EXPECT_EQ(d.Title(), "Scanner Selection");
            // "Alpha Flatbed" stands here twice, once for alpha and once for gamma, so an item's
            // text does not tell its driver.
            EXPECT_EQ(d.Items(kSetupList), (Strings{"Alpha Feeder", "Alpha Flatbed", "Alpha Flatbed",
                                                    "Beta Sheetfed", "broken - (Not Ready)"}));
            EXPECT_EQ(d.Visible(kSetupAdd), c.addShown) << c.flags;
            EXPECT_TRUE(d.Visible(kSetupFilters));
            EXPECT_TRUE(d.Enabled(kSetupFilters));
            // Nothing is recorded, so nothing is chosen.
            EXPECT_EQ(d.Selection(kSetupList), -1);
            EXPECT_FALSE(d.Enabled(kOk));
            EXPECT_FALSE(d.Enabled(kSetupConfigure));
            EXPECT_TRUE(d.Focused(kSetupList));
            d.Select(kSetupList, "Beta Sheetfed");
            EXPECT_TRUE(d.Enabled(kOk));
            EXPECT_TRUE(d.Enabled(kSetupConfigure));
            d.Click(kCancel);
        });
        EXPECT_EQ(ZelDrvSetScanNameEx(0, c.flags), ZERR_CANCELLED);
        EXPECT_TRUE(script.Done());
    }
}

TEST_F(SetupDialog, OkRecordsTheDriverOfTheItemChosen) {
    // alpha and gamma both offer "Alpha Flatbed": each item stands for its
    // own driver.
    StandardSet();
    Strings drivers;
    // Each round picks one of the two equal items. Which driver comes first is left open, hence
    // the sort before the comparison.
    for (int n = 0; n < 2; ++n) {
        DialogScript script;
        script.On("ZELSCANNERSETUP", [&](UiDialog &d) {
            SelectNth(d, "Alpha Flatbed", n);
            d.Click(kOk);
        });
        // Neither driver has been set up before, so OK may open a configure dialog, which has to
        // be answered.
        script.On("CONFIG", [](UiDialog &d) { d.Click(kOk); });
        ASSERT_EQ(ZelDrvSetScanName(0), 0);
        drivers.push_back(Value("Scanner", "Driver"));
        EXPECT_EQ(Value(drivers.back().c_str(), "Model"), "Alpha Flatbed");
    }
    std::sort(drivers.begin(), drivers.end());
    EXPECT_EQ(drivers, (Strings{"alpha", "gamma"}));
}

TEST_F(SetupDialog, TheRecordedChoiceIsSelected) {
    StandardSet();
    struct Case {
        const char *driver, *model;
        // The value -2 marks the gamma case. Its item may be at 1 or 2 with the same text, so the
        // handler presses OK and the recorded driver shows which one was selected.
        int selected;  // item, -1 for none
    } cases[] = {
        {"beta", "Beta Sheetfed", 3},
        {"BETA", "beta sheetfed", 3},
        {"gamma", "Alpha Flatbed", -2},  // gamma's item, whichever place it has
        {"beta", "Gone Model", -1},      // a model no longer there
        {"omega", "", -1},               // a driver no longer there
        {"beta", "", 3},                 // no model recorded: the driver's first
    };
    // The cases share one SETSCAN.INI, so each writes the driver and the model it depends on.
    for (const Case &c : cases) {
        DriverSandbox::Setscan("Scanner", "Driver", c.driver);
        DriverSandbox::Setscan(c.driver, "Model", c.model);
        // With the recorded model marked as set up, OK in the gamma case opens no configure
        // dialog; this script has no handler for one.
        DriverSandbox::Setscan(c.driver, "Setup", "Yes");
        DialogScript script;
        script.On("ZELSCANNERSETUP", [&](UiDialog &d) {
            int selected = d.Selection(kSetupList);
            if (c.selected == -2) {
                EXPECT_EQ(d.Items(kSetupList)[static_cast<size_t>(selected)], "Alpha Flatbed");
                d.Click(kOk);
                return;
            }
            EXPECT_EQ(selected, c.selected) << c.driver << "/" << c.model;
            // OK is enabled just when an item was selected from the record.
            EXPECT_EQ(d.Enabled(kOk), c.selected >= 0);
            d.Click(kCancel);
        });
        int32_t r = ZelDrvSetScanName(0);
        if (c.selected == -2) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(Value("Scanner", "Driver"), "gamma") << "the recorded driver's item was selected";
        } else {
            EXPECT_EQ(r, ZERR_CANCELLED);
        }
    }
}

TEST_F(SetupDialog, TheConfigureDialogRunsTheFirstTimeAModelIsChosen) {
    Install("alpha", box.drivers);
    Install("beta", box.drivers);
    // The steps build on one another through SETSCAN.INI: whether a driver is loaded depends on
    // the model and the Setup mark the step before left there. They cannot be reordered or run
    // alone.
    struct Step {
        const char *model;
        bool configured;  // the CONFIG dialog ran
        bool loaded;
    } steps[] = {
        {"Alpha Flatbed", true, true},
        {"Alpha Flatbed", false, false},  // the same model again, set up: nothing is loaded
        {"Alpha Feeder", true, true},     // another model: set up again
        {"Beta Sheetfed", false, true},   // no configuration to show
        {"Beta Sheetfed", false, false},
    };
    for (const Step &s : steps) {
        // The log is removed before each step, so the loads counted below belong to this step.
        fs::remove(logPath);
        DialogScript script;
        int configs = 0;
        script.On("ZELSCANNERSETUP", [&](UiDialog &d) {
            d.Select(kSetupList, s.model);
            d.Click(kOk);
        });
        script.On("CONFIG", [&](UiDialog &d) {
            ++configs;
            // ZelDrvSetScanName was given no owner window, so an owner seen here comes from the
            // dialogs themselves.
            EXPECT_EQ(d.Info().hwndOwner != 0, true) << "above the selection dialog";
            d.Select(106, "Network");
            d.Click(kOk);
        });
        ASSERT_EQ(ZelDrvSetScanName(0), 0) << s.model;
        EXPECT_EQ(configs, s.configured ? 1 : 0) << s.model;
        Strings log = Log();
        std::string driver = Value("Scanner", "Driver");
        // The log is expected to hold a line such as "alpha load" for a load of the driver. Beta
        // is loaded the first time although it shows no dialog.
        EXPECT_EQ(std::count(log.begin(), log.end(), driver + " load"), s.loaded ? 1 : 0) << s.model;
        EXPECT_EQ(Value(driver.c_str(), "Model"), s.model);
        EXPECT_EQ(Value(driver.c_str(), "Setup"), "Yes");
        // A driver without a chain gets an empty Filter key, not a missing one.
        EXPECT_EQ(Value(driver.c_str(), "Filter"), "");
    }
}

TEST_F(SetupDialog, ADriverThatCannotBeLoadedIsReportedAndStillChosen) {
    WriteFile(box.drivers + "/broken.zln", "not a module");
    // The message box texts are kept outside the handlers so that they can be compared after the
    // call has returned.
    std::string text, caption;
    DialogScript script;
    script.On("ZELSCANNERSETUP", [](UiDialog &d) {
        d.Select(kSetupList, "broken - (Not Ready)");
        d.Click(kOk);
    });
    script.On("MESSAGEBOX", [&](UiDialog &d) {
        text = d.Text(100);
        caption = d.Title();
        EXPECT_EQ(d.Info().dwStyle, 0u) << "OK alone";
        d.Click(kOk);
    });
    // The failed load does not fail the choice: the call returns 0 and the driver is recorded.
    EXPECT_EQ(ZelDrvSetScanName(0), 0);
    EXPECT_EQ(text, "Can't load driver.");
    EXPECT_FALSE(caption.empty());
    EXPECT_NE(caption, text) << "the caption says what failed";
    EXPECT_EQ(Value("Scanner", "Driver"), "broken");
    EXPECT_EQ(Value("broken", "Model"), "broken - (Not Ready)");
    // The key is there but empty, unlike the "Yes" that a completed setup leaves.
    EXPECT_EQ(Value("broken", "Setup"), "") << "set up again next time";
}

TEST_F(SetupDialog, SetupRunsTheConfigureDialogWithoutChoosing) {
    StandardSet();
    DriverSandbox::Setscan("Scanner", "Driver", "beta");
    DriverSandbox::Setscan("beta", "Model", "Beta Sheetfed");
    DialogScript script;
    script.On("ZELSCANNERSETUP", [&](UiDialog &d) {
        d.Select(kSetupList, "Alpha Feeder");
        EXPECT_EQ(d.Click(kSetupConfigure), ZEL_UI_DELIVERED);
        // These values are read while the selection dialog is still open: Setup writes the model
        // and its mark at once, without waiting for OK.
        EXPECT_EQ(Value("alpha", "Model"), "Alpha Feeder");
        EXPECT_EQ(Value("alpha", "Setup"), "Yes");
        // Setup asks even where there is nothing to configure.
        d.Select(kSetupList, "Beta Sheetfed");
        d.Click(kSetupConfigure);
        d.Click(kCancel);
    });
    script.On("CONFIG", [](UiDialog &d) { d.Click(kOk); });
    // Beta's dialog has this other name. It appears for the Setup button, whereas OK on a beta
    // item opens no CONFIG dialog.
    script.On("CONFIG0", [](UiDialog &d) { d.Click(kOk); });
    EXPECT_EQ(ZelDrvSetScanName(0), ZERR_CANCELLED);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(Value("Scanner", "Driver"), "beta") << "Setup chooses nothing";
    // The Filter key is still missing, as the selection dialog was not left with OK.
    EXPECT_EQ(Value("alpha", "Filter"), "(none)");
}

TEST_F(SetupDialog, CancelChangesNothing) {
    StandardSet();
    DriverSandbox::Setscan("Scanner", "Driver", "alpha");
    DriverSandbox::Setscan("alpha", "Model", "Alpha Flatbed");
    DriverSandbox::Setscan("alpha", "Filter", "sharpen|despeck");
    // The whole text of the file is compared, so an added, changed or moved key would show.
    std::string before = SetscanFile();
    // The second round, with Escape, starts from the same file because the first must leave it
    // untouched.
    for (bool escape : {false, true}) {
        DialogScript script;
        script.On("ZELSCANNERSETUP", [&](UiDialog &d) {
            d.Select(kSetupList, "Beta Sheetfed");
            // The filter dialog is confirmed with its own OK before the selection dialog is
            // cancelled. That inner OK must not reach the file by itself.
            d.Click(kSetupFilters);
            escape ? d.Escape() : d.Click(kCancel);
        });
        script.On("ZELFILTERSELECTION", [](UiDialog &d) {
            d.Click(103);  // Remove
            d.Click(kOk);
        });
        EXPECT_EQ(ZelDrvSetScanName(0), ZERR_CANCELLED);
        EXPECT_EQ(SetscanFile(), before);
    }
}

TEST_F(SetupDialog, OkWithNothingSelected) {
    Install("beta", box.drivers);
    Install("alpha", box.drivers);
    DialogScript script;
    // The handler returns with the dialog still open, and the call then reports ZERR_CANCELLED as
    // if the user had cancelled.
    script.On("ZELSCANNERSETUP", [](UiDialog &d) { d.Enter(); });
    EXPECT_EQ(ZelDrvSetScanName(0), ZERR_CANCELLED) << "OK is disabled, Enter does nothing";
    EXPECT_EQ(Value("Scanner", "Driver"), "(none)");
}

// ---- The filter chain, as OK writes it ---------------------------------------

TEST_F(SetupDialog, OkWritesTheChosenDriversOwnFilters) {
    // A driver name of 62 characters leaves no room in a 64-byte text for
    // its filters: they must be kept whole all the same.
    std::string longName(62, 'l');
    // The name takes 62 bytes of such a text, and a separator and the terminator would take the
    // other two. The chain "sharpen|despeck" needs 15 more.
    Install("alpha", box.drivers);
    Install("beta", box.drivers, longName + ".zln");
    DriverSandbox::Setscan("Scanner", "Driver", longName.c_str());
    DriverSandbox::Setscan(longName.c_str(), "Model", "Beta Sheetfed");
    DriverSandbox::Setscan(longName.c_str(), "Setup", "Yes");
    DriverSandbox::Setscan(longName.c_str(), "Filter", "sharpen|despeck");
    // Both drivers get a model and a Setup mark that match the cases below, so OK opens no
    // configure dialog and the chains are what is tested.
    DriverSandbox::Setscan("alpha", "Filter", "despeck");
    DriverSandbox::Setscan("alpha", "Setup", "Yes");
    DriverSandbox::Setscan("alpha", "Model", "Alpha Feeder");
    struct Case {
        const char *model;
        std::string driver;
        const char *filters;
    } cases[] = {
        {"Beta Sheetfed", longName, "sharpen|despeck"},
        // Another driver keeps its own chain, not the recorded driver's.
        {"Alpha Feeder", "alpha", "despeck"},
        {"Beta Sheetfed", longName, "sharpen|despeck"},
    };
    // The third case returns to the first driver, to show that choosing alpha in between did not
    // damage its chain.
    for (const Case &c : cases) {
        DialogScript script;
        script.On("ZELSCANNERSETUP", [&](UiDialog &d) {
            d.Select(kSetupList, c.model);
            d.Click(kOk);
        });
        ASSERT_EQ(ZelDrvSetScanName(0), 0);
        EXPECT_EQ(Value("Scanner", "Driver"), c.driver);
        EXPECT_EQ(Value(c.driver.c_str(), "Filter"), c.filters) << c.model;
    }
    EXPECT_EQ(Value(longName.c_str(), "Filter"), "sharpen|despeck");
    EXPECT_EQ(Value("alpha", "Filter"), "despeck");
}

TEST_F(SetupDialog, EachRunStartsFromTheChainsInTheFile) {
    StandardSet();
    DriverSandbox::Setscan("Scanner", "Driver", "alpha");
    DriverSandbox::Setscan("alpha", "Filter", "sharpen");
    // This run reads alpha's chain and is cancelled, which is when a chain kept in memory could
    // leak into the next run.
    DialogScript first;
    first.On("ZELSCANNERSETUP", [](UiDialog &d) { d.Click(kCancel); });
    EXPECT_EQ(ZelDrvSetScanName(0), ZERR_CANCELLED);
    // beta has no chain at all: nothing of the last run's is carried over.
    DriverSandbox::Setscan("Scanner", "Driver", "beta");
    DriverSandbox::Setscan("beta", "Setup", "Yes");
    DriverSandbox::Setscan("beta", "Model", "Beta Sheetfed");
    DialogScript second;
    second.On("ZELSCANNERSETUP", [](UiDialog &d) { d.Click(kOk); });
    EXPECT_EQ(ZelDrvSetScanName(0), 0);
    // A leftover from the first run would show here as "sharpen".
    EXPECT_EQ(Value("beta", "Filter"), "");
    EXPECT_EQ(Value("alpha", "Filter"), "sharpen");
}

TEST_F(SetupDialog, TheFilterSelectionEditsTheSelectedDriversChain) {
    StandardSet();
    Install("sharpen", box.zelhome);
    Install("despeck", box.zelhome);
    // The recorded driver and the selected one differ on purpose: a filter dialog that followed
    // the record would show and change alpha's chain.
    DriverSandbox::Setscan("Scanner", "Driver", "alpha");
    DriverSandbox::Setscan("alpha", "Filter", "sharpen");
    // The mark is written for beta alone; its model is recorded by the OK below.
    DriverSandbox::Setscan("beta", "Setup", "Yes");
    DialogScript script;
    script.On("ZELSCANNERSETUP", [](UiDialog &d) {
        d.Select(kSetupList, "Beta Sheetfed");
        d.Click(kSetupFilters);
        d.Click(kOk);
    });
    script.On("ZELFILTERSELECTION", [](UiDialog &d) {
        EXPECT_EQ(d.Items(101), Strings{}) << "beta's chain, not alpha's";
        // List 100 offers filters by their titles and button 102 moves the selected one into the
        // chain in list 101. The file then holds the driver's name, "despeck", not the title
        // "Despeckle".
        d.Select(100, "Despeckle");
        d.Click(102);
        d.Click(kOk);
    });
    ASSERT_EQ(ZelDrvSetScanName(0), 0);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(Value("beta", "Filter"), "despeck");
    EXPECT_EQ(Value("alpha", "Filter"), "sharpen");
}

// ---- The listing and its progress window ----------------------------------

TEST_F(SetupDialog, StopEndsTheListingWithWhatIsListed) {
    for (int i = 0; i < 6; ++i) Install("beta", box.drivers, "scan" + std::to_string(i) + ".zln");
    // A driver is recorded, so the empty selection checked below cannot be put down to a
    // SETSCAN.INI with no choice in it.
    DriverSandbox::Setscan("Scanner", "Driver", "scan0");
    int pumps = 0;
    int ignoredClicks = 0;
    DialogScript script;
    // This handler runs once for each file shown in the progress window, so pumps counts the files
    // reached.
    script.OnPump("SAVEPROGRESSDLG", [&](UiDialog &d) {
        ++pumps;
        EXPECT_EQ(d.Title(), "Loading Driver Names");
        // The selection dialog takes no input while its lists are filled.
        UiDialog owner(reinterpret_cast<ZelUiDialog *>(d.Info().hwndOwner));
        EXPECT_EQ(owner.Name(), "ZELSCANNERSETUP");
        // Four controls of the selection dialog are tried at each of the three pumps, which makes
        // the 12 ignored clicks expected at the end. The casts give the list a single element
        // type.
        for (int id : {kOk, kCancel, int{kSetupFilters}, int{kSetupAdd}})
            if (owner.Click(id) == ZEL_UI_IGNORED) ++ignoredClicks;
        // Stop comes while the third file is shown, so that file is not listed and two items
        // remain.
        if (pumps == 3) {
            EXPECT_EQ(d.Click(kCancel), ZEL_UI_DELIVERED);
        }
    });
    script.On("ZELSCANNERSETUP", [](UiDialog &d) {
        // The two files visited before Stop are listed, nothing is selected.
        EXPECT_EQ(d.Items(kSetupList).size(), 2u);
        EXPECT_EQ(d.Selection(kSetupList), -1);
        EXPECT_FALSE(d.Enabled(kOk));
        // The selection dialog must accept input again after Stop, or it could not be left.
        EXPECT_TRUE(d.Enabled(kCancel));
        d.Click(kCancel);
    });
    EXPECT_EQ(ZelDrvSetScanName(0), ZERR_CANCELLED);
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(ignoredClicks, 12);
    EXPECT_TRUE(script.Done());
}

TEST_F(SetupDialog, TheProgressWindowShowsEachFile) {
    for (int i = 0; i < 3; ++i) Install("beta", box.drivers, "scan" + std::to_string(i) + ".zln");
    Strings paths, percents;
    std::vector<int> filled;
    DialogScript script;
    script.OnPump("SAVEPROGRESSDLG", [&](UiDialog &d) {
        paths.push_back(d.Text(106));
        percents.push_back(d.Text(102));
        int width = 0, height = 0;
        // The bar is measured from its image: the gray pixels of the middle row, as a percentage
        // of the width. With 100 gray pixels out of 200 this gives 50; the division drops any
        // fraction.
        std::vector<uint32_t> pixels = d.Image(101, &width, &height);
        int gray = 0;
        for (int x = 0; x < width; ++x) gray += pixels[static_cast<size_t>(height / 2) * width + x] == 0x808080;
        filled.push_back(gray * 100 / width);
    });
    script.On("ZELSCANNERSETUP", [](UiDialog &d) { d.Click(kCancel); });
    ZelDrvSetScanName(0);
    ASSERT_EQ(paths.size(), 3u);
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix. The order in which the directory yields the files is left open.
    for (const std::string &path : paths) EXPECT_EQ(path.rfind(box.drivers + "/scan", 0), 0u) << path;
    // Three files are two steps of the bar: half, then all of it.
    EXPECT_EQ(percents, (Strings{"50 %", "100 %", "100 %"}));
    EXPECT_EQ(filled, (std::vector<int>{50, 100, 100}));
}

TEST_F(SetupDialog, OneFileOpensNoProgressWindow) {
    Install("beta", box.drivers);
    DialogScript script;
    script.On("ZELSCANNERSETUP", [](UiDialog &d) { d.Click(kCancel); });
    ZelDrvSetScanName(0);
    // The list of opened dialogs is compared whole, so a progress window would show up as a second
    // name.
    EXPECT_EQ(script.opened(), Strings{"ZELSCANNERSETUP"});
}

TEST_F(SetupDialog, StopTakesTheWindowDownOnce) {
    DialogScript script;
    script.OnPump("SAVEPROGRESSDLG", [](UiDialog &d) { d.Click(kCancel); });
    // Uses the progress object directly, without a selection dialog around it.
    dialogs::Progress progress;
    progress.Open(0, 1, 4);
    ASSERT_TRUE(progress.open());
    // The click on Stop happens inside this call, so the window is already stopped when it
    // returns.
    progress.Step("/one");
    EXPECT_TRUE(progress.stopped());
    progress.Step("/two");  // a step after Stop shows nothing
    // Stop has taken the window down before the two calls to Close, and the count of closings must
    // stay at 1 through both.
    progress.Close();
    progress.Close();
    EXPECT_FALSE(progress.open());
    EXPECT_EQ(progress.closings(), 1);
}

// ---- Adding scanners ------------------------------------------------------------

class AddScanner : public SetupDialog {
protected:
    // Plays the selection dialog: Add, the path typed, then play2 in the
    // list dialog; then check in the selection dialog, then Cancel.
    void Run(const std::string &path, const std::function<void(UiDialog &)> &play2,
             const std::function<void(UiDialog &)> &check) {
        // For tests that need no handlers of their own; the others pass in a script on which they
        // have registered, for example, a MESSAGEBOX handler.
        DialogScript script;
        Run(script, path, play2, check);
    }
    void Run(DialogScript &script, const std::string &path, const std::function<void(UiDialog &)> &play2,
             const std::function<void(UiDialog &)> &check) {
        // The handlers refer to Run's own parameters, and the caller's script outlives them. The
        // dialogs played here must therefore not be opened again through that script once Run has
        // returned.
        script.On("ZELSCANNERSETUP", [&](UiDialog &d) {
            // The two add dialogs run inside this click, so check sees the selection dialog as
            // they left it.
            EXPECT_EQ(d.Click(kSetupAdd), ZEL_UI_DELIVERED);
            check(d);
            d.Click(kCancel);
        });
        script.On("ZELADDSCANNER1", [&](UiDialog &d) {
            EXPECT_EQ(d.Title(), "Add Scanner");
            EXPECT_EQ(d.Control(kAddPathEdit).nLimit, 256);
            d.Type(kAddPathEdit, path);
            d.Click(kOk);
        });
        script.On("ZELADDSCANNER2", play2);
        EXPECT_EQ(ZelDrvSetScanName(0), ZERR_CANCELLED);
    }
    static uint32_t VersionOf(const std::string &path) {
        uint32_t ms = 0;
        EXPECT_EQ(ZelDrvGetInfo(path.c_str(), 0, 0, nullptr, 0, 0, &ms, nullptr, nullptr, ZEL_INFO_NO_LOAD), 0);
        // The major version is the high half of the value: 0x00020000 gives 2. The value is
        // unsigned, so 0x80000000 gives 32768 and not a negative number.
        return ms >> 16;
    }
    // This is just a path; the directory does not exist until a test creates it or installs a
    // driver into it.
    std::string disk = box.file("disk");
};

TEST_F(AddScanner, InstallsTheChosenModelIntoZelhome) {
    Install("beta", box.drivers);
    Install("v2/delta", disk);
    Install("alpha", disk);
    // Installing must therefore create the directory before it copies the driver.
    fs::remove_all(box.zelhome);  // a fresh configuration has none
    Run(
        disk,
        [](UiDialog &d) {
            // The list offers the models found in the typed directory; beta, which is in the
            // driver directory, is absent.
            EXPECT_EQ(d.Items(kAddList), (Strings{"Alpha Feeder", "Alpha Flatbed", "Delta Flatbed"}));
            EXPECT_EQ(d.Selection(kAddList), 0);
            d.Select(kAddList, "Delta Flatbed");
            d.Click(kOk);
        },
        [](UiDialog &d) {
            EXPECT_EQ(d.Items(kSetupList), (Strings{"Beta Sheetfed", "Delta Flatbed"}));
            // The new model is selected on return, ready for OK, although no driver was recorded.
            EXPECT_EQ(d.Selection(kSetupList), 1);
            EXPECT_TRUE(d.Enabled(kOk));
            EXPECT_TRUE(d.Enabled(kSetupConfigure));
        });
    EXPECT_TRUE(fs::exists(box.zelhome + "/delta.zln"));
    // Alpha was offered from the same directory but not chosen, so its file must stay behind.
    EXPECT_FALSE(fs::exists(box.zelhome + "/alpha.zln"));
}

TEST_F(AddScanner, ThePathIsChecked) {
    Install("alpha", disk);
    // ZELHOME holds a driver, so its refusal below is about being the destination and not about
    // being empty.
    Install("beta", box.zelhome);
    std::string empty = box.file("empty");
    fs::create_directories(empty);
    // A directory whose driver paths would not fit a path area.
    std::string deep = box.file("deep");
    while (deep.size() + 61 < 256) deep += "/" + std::string(60, 'd');
    ASSERT_LT(deep.size() + 1, 256u);
    // Brings the path to exactly 256 characters, the limit of the edit field. From 200 characters,
    // a slash and 55 letters are added. The assertion above keeps at least one letter after the
    // slash.
    deep += "/" + std::string(255 - deep.size(), 'd');
    ASSERT_EQ(deep.size(), 256u);
    fs::create_directories(deep);
    Install("alpha", deep);
    // ZELHOME is typed in three spellings, since a plain comparison of texts would let the ones
    // ending in "/" and "/." through.
    struct Case {
        std::string path;
        const char *message;  // nullptr: accepted
    } cases[] = {
        {box.file("missing"), "Path is bad."},
        {empty, "Path is bad."},
        {deep, "Path is bad."},
        {box.zelhome, "The chosen directory is the same as the destination directory."},
        {box.zelhome + "/", "The chosen directory is the same as the destination directory."},
        {box.zelhome + "/.", "The chosen directory is the same as the destination directory."},
        {disk + "/", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string shown;
        DialogScript script;
        script.On("ZELSCANNERSETUP", [&](UiDialog &d) { d.Click(kSetupAdd); });
        script.On("ZELADDSCANNER1", [&](UiDialog &d) {
            // Emptying the field first shows that OK follows the text: disabled without any,
            // enabled once a path is typed.
            d.Type(kAddPathEdit, "");
            EXPECT_FALSE(d.Enabled(kOk));
            d.Type(kAddPathEdit, c.path);
            EXPECT_TRUE(d.Enabled(kOk));
            d.Click(kOk);
            // The message box is opened and answered within the click above. After a refusal the
            // dialog is still open and has to be cancelled here.
            EXPECT_EQ(d.Info().dwFlags & ZEL_UI_ENDED, c.message ? 0u : ZEL_UI_ENDED) << "stays on a refusal";
            if (c.message) d.Click(kCancel);
        });
        script.On("MESSAGEBOX", [&](UiDialog &d) {
            shown = d.Text(100);
            EXPECT_EQ(d.Title(), "Error:");
            EXPECT_EQ(d.Info().dwStyle, 0x30u) << "OK alone, the exclamation icon";
            d.Click(kOk);
        });
        script.On("ZELADDSCANNER2", [](UiDialog &d) { d.Click(kCancel); });
        ZelDrvSetScanName(0);
        // For the accepted path this also checks that no message was shown.
        EXPECT_EQ(shown, c.message ? c.message : "");
        EXPECT_EQ(std::count(script.opened().begin(), script.opened().end(), "ZELADDSCANNER2"), c.message ? 0 : 1);
    }
}

TEST_F(AddScanner, AnOlderDriverIsCopiedOnlyWhenConfirmed) {
    struct Case {
        // Both names are fixture directories, a "v" followed by the major version of the delta
        // driver in it.
        const char *installed, *offered;
        const char *answer;  // the question's answer; nullptr: not asked
        const char *after;   // the version in ZELHOME afterwards
    } cases[] = {
        {"v2", "v1", "No", "v2"},
        {"v2", "v1", "Yes", "v1"},
        {"v1", "v2", nullptr, "v2"},
        {"v2", "v2", nullptr, "v2"},
        // Version 32768 is the newest: versions compare unsigned.
        {"v2", "v32768", nullptr, "v32768"},
        {"v32768", "v2", "No", "v32768"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " over " + c.offered);
        // The source directory is emptied for each case, and the driver in ZELHOME is replaced by
        // the version the case starts from.
        fs::remove_all(disk);
        std::string installed = Install(std::string(c.installed) + "/delta", box.zelhome);
        std::string source = Install(std::string(c.offered) + "/delta", disk);
        // The time shift is the same in every case, so the different outcomes can come from the
        // versions alone.
        DriverSandbox::ShiftTime(source, 60);
        std::string asked;
        DialogScript script;
        script.On("MESSAGEBOX", [&](UiDialog &d) {
            asked = d.Text(100);
            EXPECT_EQ(d.Title(), "Add Scanner");
            // The answer may be null, and a std::string must not be built from a null pointer,
            // hence the empty text in its place.
            d.Click(std::string(c.answer ? c.answer : "") == "Yes" ? ZEL_UI_YES : ZEL_UI_NO);
        });
        Run(
            script, disk, [](UiDialog &d) { d.Click(kOk); },
            [](UiDialog &d) { EXPECT_EQ(d.Items(kSetupList), Strings{"Delta Flatbed"}); });
        // The question names the file offered, not the one installed. Where no question is
        // expected, asked must still be empty.
        EXPECT_EQ(asked, c.answer ? "The driver " + source + " is already installed.  Copy Anyway ?" : "");
        // Skipping the first letter turns "v32768" into 32768. Taken as a signed 16-bit number
        // that would be -32768, older than version 2.
        EXPECT_EQ(VersionOf(installed), static_cast<uint32_t>(std::stoul(c.after + 1)));
    }
}

TEST_F(AddScanner, ALongNameIsSelectedWhole) {
    // A module that cannot be read is listed under its file's name, which
    // may be far longer than a model name.
    std::string name(80, 'n');
    fs::create_directories(disk);
    WriteFile(disk + "/" + name + ".zln", "not a module");
    // The suffix adds 14 characters to the 80 of the name, so an item of 94 characters must be
    // found again after the copy.
    std::string text = name + " - (Not Ready)";
    DialogScript script;
    // No question or error is expected on the way, so a message box fails the test with its text.
    script.On("MESSAGEBOX", [](UiDialog &d) { ADD_FAILURE() << d.Text(100); });
    Run(script, 
        disk,
        [&](UiDialog &d) {
            EXPECT_EQ(d.Items(kAddList), Strings{text});
            d.Click(kOk);
        },
        [&](UiDialog &d) {
            ASSERT_EQ(d.Items(kSetupList), Strings{text});
            EXPECT_EQ(d.Selection(kSetupList), 0);
        });
    // The file is copied under its full name although it cannot be loaded as a driver.
    EXPECT_TRUE(fs::exists(box.zelhome + "/" + name + ".zln"));
}

TEST_F(AddScanner, CancelAndStopInstallNothing) {
    // The driver directory stays empty here, so an item in the selection dialog could come from an
    // unwanted copy alone.
    for (int i = 0; i < 4; ++i) Install("beta", disk, "scan" + std::to_string(i) + ".zln");
    Run(
        disk, [](UiDialog &d) { d.Click(kCancel); },
        [](UiDialog &d) { EXPECT_EQ(d.Items(kSetupList), Strings{}); });
    int pumps = 0;
    DialogScript outer;
    outer.OnPump("SAVEPROGRESSDLG", [&](UiDialog &d) {
        // Stop at the second file leaves one file read, in step with the two left by a stop at the
        // third in the selection dialog's listing.
        if (++pumps == 2) d.Click(kCancel);
    });
    outer.On("ZELSCANNERSETUP", [&](UiDialog &d) {
        d.Click(kSetupAdd);
        d.Click(kCancel);
    });
    outer.On("ZELADDSCANNER1", [&](UiDialog &d) {
        d.Type(kAddPathEdit, disk);
        d.Click(kOk);
    });
    outer.On("ZELADDSCANNER2", [](UiDialog &d) {
        // Stopped at the second file: what was read before is offered.
        EXPECT_EQ(d.Items(kAddList).size(), 1u);
        d.Click(kCancel);
    });
    ZelDrvSetScanName(0);
    EXPECT_TRUE(outer.Done());
    // Checked once at the end for both halves: the cancelled list, and the stopped listing that
    // was then cancelled.
    EXPECT_TRUE(fs::is_empty(box.zelhome));
}

// ---- Through the selection interface --------------------------------------------

TEST_F(SetupDialog, GetScanNameAsksWhenNoScannerIsChosen) {
    StandardSet();
    char name[ZEL_MODEL_NAME_SIZE] = "#";
    {
        DialogScript script;
        script.On("ZELSCANNERSETUP", [](UiDialog &d) { d.Click(kCancel); });
        // The first call has a window and asks, and the user cancels. The second has none and must
        // fail without a dialog, so the count below stays at 1.
        EXPECT_EQ(ZelDrvGetScanName(0x1234, name), ZERR_NO_SCANNER);
        EXPECT_EQ(ZelDrvGetScanName(0, name), ZERR_NO_SCANNER);
        EXPECT_EQ(std::count(script.opened().begin(), script.opened().end(), "ZELSCANNERSETUP"), 1)
            << "asked with a window only";
    }
    DialogScript script;
    script.On("ZELSCANNERSETUP", [](UiDialog &d) {
        // Item 3 is "Beta Sheetfed", after the three Alpha items. The double click both selects it
        // and confirms the dialog as OK would.
        d.DoubleClick(kSetupList, 3);
    });
    EXPECT_EQ(ZelDrvGetScanName(0x1234, name), 0);
    // The name returned is the driver's, not the text of the item chosen.
    EXPECT_STREQ(name, "beta");
    EXPECT_EQ(ZelDrvGetScanName(0x1234, name), 0);
    EXPECT_EQ(std::count(script.opened().begin(), script.opened().end(), "ZELSCANNERSETUP"), 1)
        << "a chosen scanner asks nothing";
}

TEST_F(SetupDialog, WithoutADisplayNothingIsChosen) {
    StandardSet();
    // No script is set up, as no dialog is expected to open. The call must come back by itself
    // with the same result as a cancel.
    ScopedEnv none("ZEL_UI", "none");
    EXPECT_EQ(ZelDrvSetScanName(0), ZERR_CANCELLED);
    EXPECT_EQ(Value("Scanner", "Driver"), "(none)");
}

}  // namespace
}  // namespace zel::test
