// The install job through its exports: steps, conditions, prompts,
// properties, and the file, INI, registry and search-path commands.

#include <zel/zel.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "install/os_class.h"
#include "install/pending.h"
#include "install/search_path.h"
#include "install_env.h"
#include "platform/registry.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;
namespace registry = platform::registry;

// ZEL_TEST_FIXTURE_DIR is pasted in at compile time, so this depends on no other object and can be
// called while the two constants below are being initialised.
std::string Module(const std::string &name) { return std::string(ZEL_TEST_FIXTURE_DIR) + "/install/modules/" + name; }
// The same module in two versions, 2 and 1. The COPY tests need exactly this difference: the
// installer reads the version out of the file, and its report quotes it as "it is newer (2) than".
const std::string kVersion2 = Module("v2/instscan.zln");
const std::string kVersion1 = Module("v1/instscan.zln");

// What a whole run of a job saw.
struct JobRun {
    // When this is not 0 no step was run, and the other fields keep their defaults. A result of 0
    // therefore means success only together with an init of 0.
    int32_t init = 0;
    int32_t result = 0;  // the last step's answer
    // What ZelInstallDriverDone answered: 0, or ZEL_INST_RESTART when something the job did takes
    // effect only at the next start.
    int32_t done = 0;
    // A job that reaches its end also has its closing message here, as the last entry. A script
    // that shows two messages thus gives three prompts.
    std::vector<std::string> prompts;  // the prompt texts, in order
    // Each entry is "<command>: <text>". Steps that belong to no script command, such as copying
    // the driver file or selecting the scanner, report as -1.
    std::vector<std::string> reports;
    std::string title;
};

// What RunJob answers and sets. A prompt whose command number has no entry is still marked as
// answered, so it keeps the default of its script.
struct Answers {
    std::map<intptr_t, bool> yes;          // by command number
    std::map<intptr_t, std::string> text;  // by command number
    bool select = false;
    std::string model;
    bool dryRun = false;
};

// The context is the JobRun that RunJob registered. RunJob ends the job before it returns that
// object, so the pointer holds for every step. The text is copied into a string, and nothing here
// relies on it after the call.
void ZEL_CALL CollectReport(void *context, int32_t command, const char *text) {
    static_cast<JobRun *>(context)->reports.push_back(std::to_string(command) + ": " + text);
}

// Plays the application's part for a whole job: start it, set its properties, step until something
// other than a prompt comes back, then end it. Every prompt is answered here, so the library never
// has to show one of its own.
JobRun RunJob(const std::string &driver, const Answers &answers = {}) {
    JobRun run;
    ZelInstallJob *job = nullptr;
    run.init = ZelInstallDriverInit(&job, driver.c_str());
    // A failed start must leave the pointer null. There is then no job to end, so returning
    // without ZelInstallDriverDone is right.
    if (run.init != 0) {
        EXPECT_EQ(job, nullptr);
        return run;
    }
    // Set before the first step, because the driver file's own copy reports too and would
    // otherwise be missing from reports.
    ZelInstallDriverSetReport(job, CollectReport, &run);
    // These belong to the job and not to a step, so they can be set before there is a current
    // step. They have to be in place by now, since a dry run must already hold for the first copy.
    ZelInstallDriverSetLong(job, ZEL_INST_SELECT, answers.select);
    ZelInstallDriverSetLong(job, ZEL_INST_DRY_RUN, answers.dryRun);
    // Left unset when empty, which is how a test asks for a selection that records no model.
    if (!answers.model.empty()) ZelInstallDriverSetAscii(job, ZEL_INST_MODEL, answers.model.c_str());
    char text[4096];
    ZelInstallDriverGetAscii(job, ZEL_INST_TITLE, text, sizeof text);
    run.title = text;
    // ZEL_INST_PROMPT means that a step waits for its answer. Any other value ends the loop and
    // stays in result: 0 when the script is through, an error code when a step failed.
    while ((run.result = ZelInstallDriverStep(job)) == ZEL_INST_PROMPT) {
        // The command starts at -2 because -1 is a real value, the closing message's. A read that
        // failed to write it would then match neither that nor any script command.
        intptr_t command = -2, type = 0;
        EXPECT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_COMMAND, &command), 0);
        EXPECT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_STEP_TYPE, &type), 0);
        EXPECT_GE(ZelInstallDriverGetAscii(job, ZEL_INST_PROMPT_TEXT, text, sizeof text), 0);
        run.prompts.push_back(text);
        // The step type is checked along with the number, because an answer of the wrong kind is
        // refused with ZERR_INVALID_STATE and would fail the expectation below.
        if (type == ZEL_INST_ASKYESNO && answers.yes.count(command)) {
            EXPECT_EQ(ZelInstallDriverSetLong(job, ZEL_INST_YESNO_ANSWER, answers.yes.at(command)), 0);
        }
        if (type == ZEL_INST_ASK && answers.text.count(command)) {
            EXPECT_EQ(ZelInstallDriverSetAscii(job, ZEL_INST_ANSWER, answers.text.at(command).c_str()), 0);
        }
        // Without this the next step would ask the same prompt again through the library's own
        // dialogs, or through the procedure set with ZelUiSetPrompt.
        EXPECT_EQ(ZelInstallDriverSetLong(job, ZEL_INST_ANSWERED, 1), 0);
    }
    // Called after a failed step as well as after a finished job, since both leave a job that has
    // to be ended.
    run.done = ZelInstallDriverDone(job);
    return run;
}

// Answers a single yes/no question. Passing false is not the same as leaving the entry out: it
// overrides a script whose default is yes.
Answers YesTo(intptr_t command, bool yes) {
    Answers answers;
    answers.yes[command] = yes;
    return answers;
}

// Joins the lines into one text, so that a test can search all reports with a single find and
// print them when an expectation fails.
std::string Lines(const std::vector<std::string> &lines) {
    std::string all;
    for (const std::string &line : lines) all += line + "\n";
    return all;
}

// Gives each test an installation root of its own. The tests write scripts and support files to a
// disk under it, run a job and then look at what changed below win.
class InstallJob : public ::testing::Test {
protected:
    // Must stay declared before win, because members are initialised in order of declaration and
    // win is taken from root.
    InstallRoot root;
    std::string win = root.windows();
};

// ---- Steps and conditions ---------------------------------------------------------

TEST_F(InstallJob, ACopyCanHangOnTheAnswerToAQuestion) {
    // CMD1 runs only if variable 0, the answer CMD0 leaves behind, reads as true. The first run
    // answers no and must finish with 0 all the same: a skipped step is not a failed one.
    const std::string script =
        "[CMD0]\nTYPE=ASKYESNO\nMSG0=Copy it?\nDEFAULT=No\n"
        "[CMD1]\nTYPE=COPY\nIF=$0\nSRC=a.dat\nDST=$win\\a.dat\n";
    const std::string driver = root.Disk("d", script);
    WriteFile(root.Support("d", "a.dat"), "data");
    JobRun no = RunJob(driver, YesTo(0, false));
    ASSERT_EQ(no.result, 0) << Lines(no.reports);
    EXPECT_FALSE(fs::exists(win + "/a.dat"));

    // The answer is YESVAL, which IF must read as true.
    root.Disk("d", "[CMD0]\nTYPE=ASKYESNO\nMSG0=Copy it?\nDEFAULT=No\nYESVAL=ok\n"
                   "[CMD1]\nTYPE=COPY\nIF=$0\nSRC=a.dat\nDST=$win\\a.dat\n");
    // Disk wrote the new script over the old one for the same driver, so the path from the first
    // call still names it. Here $0 holds "ok" and not the usual "YES", and the copy must still
    // run.
    JobRun yes = RunJob(driver, YesTo(0, true));
    ASSERT_EQ(yes.result, 0) << Lines(yes.reports);
    EXPECT_EQ(ReadFile(win + "/a.dat"), "data");
}

// IF takes one form, a $ followed by the number of a variable that has a value. Everything else
// must skip the step, since running it on a misread condition would install something nobody
// agreed to.
TEST_F(InstallJob, AConditionThatCannotBeReadKeepsItsStepFromRunning) {
    const std::string driver = root.Disk("d", "");
    WriteFile(root.Support("d", "a.dat"), "data");
    // The question is answered yes, which makes careless parsing visible: "$abc" read as number 0
    // would find YES and copy the file. "$99999999999999999999" is too large for 64 bits and must
    // not wrap round to a valid number, and "$7" names a command that never ran.
    for (const char *condition : {"$abc", "yes", "1", "$", "$1x", "$99999999999999999999", "$7"}) {
        root.Disk("d", std::string("[CMD0]\nTYPE=ASKYESNO\nMSG0=?\n[CMD1]\nTYPE=COPY\nIF=") + condition +
                           "\nSRC=a.dat\nDST=$win\\a.dat\n");
        JobRun run = RunJob(driver, YesTo(0, true));
        ASSERT_EQ(run.result, 0) << condition;
        EXPECT_FALSE(fs::exists(win + "/a.dat")) << condition;
    }
    // The counterpart to the loop: the same script with a well-formed condition does copy, so the
    // refusals above come from the condition and not from the rest of the script.
    root.Disk("d", "[CMD0]\nTYPE=ASKYESNO\nMSG0=?\n[CMD1]\nTYPE=COPY\nIF=$0\nSRC=a.dat\nDST=$win\\a.dat\n");
    ASSERT_EQ(RunJob(driver, YesTo(0, true)).result, 0);
    EXPECT_TRUE(fs::exists(win + "/a.dat"));
}

// In an OS list a plain name lets a system in and a name with ! shuts one out. "NT,!XP" therefore
// shows on Windows 2000 and not on XP. "!NT" alone lets nobody in, so its message stays hidden
// even on Windows 98.
TEST_F(InstallJob, OsKeysRunCommandsOnTheNamedSystemsOnly) {
    const std::string driver = root.Disk("d",
                                         "[CMD0]\nTYPE=MSG\nOS=NT,!XP\nMSG0=nt-but-xp\n"
                                         "[CMD1]\nTYPE=MSG\nOS=!NT\nMSG0=never\n"
                                         "[CMD2]\nTYPE=MSG\nOS=95\nMSG0=nine-x\n"
                                         "[CMD3]\nTYPE=MSG\nMSG0=everywhere\n");
    // The class of system to pretend to be, and the script's messages expected on it, without the
    // closing one.
    struct Case {
        uint32_t system;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {install::os::kWindows2000, {"nt-but-xp ", "everywhere "}},
        {install::os::kWindowsXp, {"everywhere "}},
        {install::os::kWindows98, {"nine-x ", "everywhere "}},
        {install::os::kOtherPlatform, {"everywhere "}},
        {0, {"everywhere "}},  // a system whose version cannot be read
    };
    for (const Case &c : cases) {
        // Replaces the system class until the end of this pass, so the next case, and the check
        // after the loop, do not inherit it.
        install::os::ScopedClass system(c.system);
        JobRun run = RunJob(driver);
        ASSERT_EQ(run.result, 0);
        // One more than the listed messages, for the closing message. This has to be an ASSERT,
        // because the loop below indexes prompts by the size of shown.
        ASSERT_EQ(run.prompts.size(), c.shown.size() + 1) << c.system << "\n" << Lines(run.prompts);
        for (size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(run.prompts[i], c.shown[i]) << c.system;
    }
    // Without a replaced class this platform is none of the named ones.
    EXPECT_EQ(RunJob(driver).prompts.front(), "everywhere ");
}

// Besides the driver's own script the job reads one for the SCSI layer: SUPPORT/ASPI on the NT
// family, SUPPORT/ASPI95 on the 9x family, and neither on another platform. Its commands run after
// the driver's, and the closing message mentions the layer when its files were copied.
TEST_F(InstallJob, TheScsiLayerScriptIsReadForTheSystemFamily) {
    const std::string driver = root.Disk("d", "[CMD0]\nTYPE=MSG\nMSG0=driver\n");
    fs::create_directories(root.file("disk/d/SUPPORT/ASPI"));
    fs::create_directories(root.file("disk/d/SUPPORT/ASPI95"));
    WriteFile(root.file("disk/d/SUPPORT/ASPI/ZELSCAN.INS"),
              "[CMD0]\nTYPE=COPY\nSRC=aspi.sys\nDST=$win\\aspi.sys\nMODE=always\n");
    WriteFile(root.file("disk/d/SUPPORT/ASPI/aspi.sys"), "nt layer");
    WriteFile(root.file("disk/d/SUPPORT/ASPI95/ZELSCAN.INS"), "[CMD0]\nTYPE=MSG\nMSG0=nine-x layer\n");
    // What one system is expected to show, to copy and to answer at the end.
    struct Case {
        uint32_t system;
        std::vector<std::string> prompts;
        const char *copied;  // what aspi.sys holds afterwards, "" for none
        // Copying the layer asks for a restart. A freshly copied driver file alone does not, as
        // the closing-message test below shows.
        int32_t done;
    };
    const Case cases[] = {
        // The driver file is copied as well: the layer is "updated" beside it.
        {install::os::kWindowsXp,
         {"driver ", "Scanner driver has been successfully installed, and ASPI layer updated."},
         "nt layer",
         ZEL_INST_RESTART},
        {install::os::kWindows95, {"driver ", "nine-x layer ", "Scanner driver was already up to date."}, "", 0},
        {install::os::kOtherPlatform, {"driver ", "Scanner driver was already up to date."}, "", 0},
    };
    for (const Case &c : cases) {
        // Starts each case from an empty folder, so an aspi.sys copied for one system cannot pass
        // for another's.
        fs::remove_all(win);
        fs::create_directories(win + "/ZELHOME");
        // Placing the driver file beforehand makes its copy unnecessary, which gives the "already
        // up to date" wording. On XP it is left out, so that driver and layer are both copied and
        // the message names both.
        if (c.system != install::os::kWindowsXp) fs::copy_file(driver, win + "/ZELHOME/DRIVER.ZLN");
        install::os::ScopedClass system(c.system);
        JobRun run = RunJob(driver);
        ASSERT_EQ(run.result, 0) << Lines(run.reports);
        EXPECT_EQ(run.prompts, c.prompts) << c.system;
        EXPECT_EQ(ReadFile(win + "/aspi.sys"), c.copied) << c.system;
        EXPECT_EQ(run.done, c.done) << c.system;
    }
    // Only layer files copied: the driver was up to date.
    install::os::ScopedClass nt(install::os::kNt4);
    // The last pass of the loop left the driver file in place and no aspi.sys. On NT the layer is
    // thus the one thing copied, and the message changes accordingly.
    JobRun layerOnly = RunJob(driver);
    EXPECT_EQ(layerOnly.prompts.back(), "Scanner driver was up to date, ASPI layer updated.");
}

TEST_F(InstallJob, PromptsShowTheirExpandedTexts) {
    const std::string driver = root.Disk("d",
                                         "[GENERAL]\nScanner=Test Title\n"
                                         "[CMD0]\nTYPE=MSG\nMSG0=Hello\nMSG1=world\n"
                                         "[CMD1]\nTYPE=MSG\nMSG0=before: [$5]\n"
                                         "[CMD5]\nTYPE=ASKSTRING\nMSG0=Name?\nDEFAULT=$win\n");
    // CMD5 is never reached: CMD2 is missing. A second script fixes that.
    root.Disk("d",
              "[GENERAL]\nScanner=Test Title\n"
              "[CMD0]\nTYPE=MSG\nMSG0=Hello\nMSG1=world\n"
              "[CMD1]\nTYPE=MSG\nMSG0=before: [$2]\n"
              "[CMD2]\nTYPE=ASKSTRING\nMSG0=Name?\nDEFAULT=$win\\x\n"
              "[CMD3]\nTYPE=MSG\nMSG0=after: [$2]\n");
    // The answer is keyed by command number, which is also the number of the variable it fills:
    // command 2 gives $2.
    Answers answers;
    answers.text[2] = "my answer";
    JobRun run = RunJob(driver, answers);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.title, "Test Title");
    // The four prompts of the script and the closing message.
    ASSERT_EQ(run.prompts.size(), 5u);
    // The MSG lines are joined with a space after each, including the last, which is why script
    // messages end in a space throughout these tests. The closing message has none.
    EXPECT_EQ(run.prompts[0], "Hello world ");
    // CMD2 has not run yet, so $2 has no value and stays in the text as written. It is neither
    // dropped nor an error. After the answer the same reference gives "my answer".
    EXPECT_EQ(run.prompts[1], "before: [$2] ");
    EXPECT_EQ(run.prompts[2], "Name? ");
    EXPECT_EQ(run.prompts[3], "after: [my answer] ");
}

TEST_F(InstallJob, AnInputStepOffersItsExpandedDefault) {
    const std::string driver =
        root.Disk("d", "[CMD0]\nTYPE=ASKDIR\nMSG0=Where?\nDEFAULT=$progfiles\\Tool\n[CMD1]\nTYPE=MSG\nMSG0=[$0]\n");
    // Drives the exports by hand, because RunJob does not keep the default a step offers.
    ZelInstallJob *job = nullptr;
    ASSERT_EQ(ZelInstallDriverInit(&job, driver.c_str()), 0);
    ASSERT_EQ(ZelInstallDriverStep(job), ZEL_INST_PROMPT);
    intptr_t directory = 0;
    // Tells ASKDIR apart from the other input steps; ASKNUM answers 0 here in the properties test.
    ASSERT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_ASK_IS_DIR, &directory), 0);
    EXPECT_EQ(directory, 1);
    char text[512];
    ASSERT_GT(ZelInstallDriverGetAscii(job, ZEL_INST_ASK_DEFAULT, text, sizeof text), 0);
    // $progfiles becomes the programs folder under win, while the backslash that follows it in the
    // script stays. Prompts show the expanded text as it is; turning it into a real path is left
    // to the commands that use it.
    EXPECT_EQ(std::string(text), win + "/programs\\Tool");
    // Before the application sets anything, the answer is already the default. Marking the step as
    // answered therefore accepts it, and $0 below holds the expanded path.
    ASSERT_GT(ZelInstallDriverGetAscii(job, ZEL_INST_ANSWER, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), win + "/programs\\Tool");
    ZelInstallDriverSetLong(job, ZEL_INST_ANSWERED, 1);
    ASSERT_EQ(ZelInstallDriverStep(job), ZEL_INST_PROMPT);
    // The third text property gives the same text as the first for a message. The expansion is
    // visible in it, so the variable was filled by the accepted default.
    ZelInstallDriverGetAscii(job, ZEL_INST_PROMPT_TEXT_3, text, sizeof text);
    EXPECT_EQ(std::string(text), "[" + win + "/programs\\Tool] ");
    ZelInstallDriverDone(job);
}

// ---- The library's own prompts ---------------------------------------------------

// The application's prompt procedure (<zel/ui.h>): it answers what the
// library asks, and notes what it was asked.
struct AskedPrompt {
    // One call of the prompt procedure, with its texts copied out of the structure so that the
    // tests can look at them after the call.
    uint32_t kind = 0, flags = 0;
    std::string caption, text, offered;
    uintptr_t parent = 0;
};
// Kept at namespace scope because the procedure is a plain function that ignores its context
// argument. ScopedPromptProcedure empties it, so each test counts its prompts from 0.
std::vector<AskedPrompt> askedPrompts;
// Answers by kind: "typed" to a text prompt, yes to a question, OK to everything else. It ignores
// the default offered, so a test can tell an answer given here from one the script proposed. The
// default may be null and is then noted as empty.
int32_t ZEL_CALL AnswerPrompt(void *, const ZelUiPromptInfo *prompt, char *answer, uint32_t size) {
    askedPrompts.push_back({prompt->dwKind, prompt->dwFlags, prompt->lpszCaption, prompt->lpszText,
                            prompt->lpszDefault ? prompt->lpszDefault : "", prompt->hwndParent});
    if (prompt->dwKind == ZEL_UI_PROMPT_TEXT) std::snprintf(answer, size, "typed");
    return prompt->dwKind == ZEL_UI_PROMPT_YESNO ? ZEL_UI_YES : ZEL_UI_OK;
}
// Registers AnswerPrompt for one test. The destructor takes it out again even when an ASSERT
// leaves the test early, so later tests do not run with it by accident.
class ScopedPromptProcedure {
public:
    ScopedPromptProcedure() {
        // Cleared before registering, so that no call can land among the entries of an earlier
        // test.
        askedPrompts.clear();
        ZelUiSetPrompt(AnswerPrompt, nullptr);
    }
    ~ScopedPromptProcedure() { ZelUiSetPrompt(nullptr, nullptr); }
};

TEST_F(InstallJob, APromptLeftUnansweredIsAskedThroughTheLibrary) {
    ScopedPromptProcedure procedure;
    const std::string driver = root.Disk("d", "[CMD0]\nTYPE=MSG\nMSG0=Hello\n[CMD1]\nTYPE=ASKDIR\nMSG0=?\nDEFAULT=x\n"
                                              "[CMD2]\nTYPE=MSG\nMSG0=[$1]\n");
    ZelInstallJob *job = nullptr;
    ASSERT_EQ(ZelInstallDriverInit(&job, driver.c_str()), 0);
    // An arbitrary window value, used to see which of the library's prompts carry the parent on.
    ASSERT_EQ(ZelInstallDriverSetLong(job, ZEL_INST_PARENT, 0x77), 0);
    ASSERT_EQ(ZelInstallDriverStep(job), ZEL_INST_PROMPT);
    // Starts at 7 so that the 0 expected below must have been written by the call.
    intptr_t answered = 7;
    ASSERT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_ANSWERED, &answered), 0);
    EXPECT_EQ(answered, 0);
    // Returning ZEL_INST_PROMPT gives the application its chance first. The library asks nothing
    // until the next step finds the prompt still unanswered.
    EXPECT_TRUE(askedPrompts.empty());
    // Not answered: the library asks the message itself, then goes on.
    ASSERT_EQ(ZelInstallDriverStep(job), ZEL_INST_PROMPT);
    ASSERT_EQ(askedPrompts.size(), 1u);
    EXPECT_EQ(askedPrompts[0].kind, uint32_t{ZEL_UI_PROMPT_MESSAGE});
    EXPECT_EQ(askedPrompts[0].text, "Hello ");
    EXPECT_EQ(askedPrompts[0].caption, "Info");
    EXPECT_EQ(askedPrompts[0].parent, 0x77u);
    // The input too (a directory: the application's procedure answers it
    // as it answers any text); its answer is the variable.
    ASSERT_EQ(ZelInstallDriverStep(job), ZEL_INST_PROMPT);
    // Counts both prompts so far: the message and this input. The input is asked without a parent,
    // although the job has one and the message carried it.
    ASSERT_EQ(askedPrompts.size(), 2u);
    EXPECT_EQ(askedPrompts[1].kind, uint32_t{ZEL_UI_PROMPT_TEXT});
    EXPECT_EQ(askedPrompts[1].caption, "Enter a string");
    EXPECT_EQ(askedPrompts[1].offered, "x");
    EXPECT_EQ(askedPrompts[1].parent, 0u);
    char text[64];
    ZelInstallDriverGetAscii(job, ZEL_INST_PROMPT_TEXT, text, sizeof text);
    // CMD2 shows $1 as the procedure's "typed" and not as the script's default "x", so the answer
    // did reach the variable.
    EXPECT_STREQ(text, "[typed] ");
    // Answered by the application: the library asks nothing.
    ZelInstallDriverSetLong(job, ZEL_INST_ANSWERED, 1);
    ASSERT_EQ(ZelInstallDriverStep(job), ZEL_INST_PROMPT);  // the closing message
    // The count stays at 2, because an answered prompt must not be asked a second time.
    EXPECT_EQ(askedPrompts.size(), 2u);
    ZelInstallDriverDone(job);
}

// ZelInstallDriver is the whole job in one call. Its caller sees no prompts, so each goes to the
// registered procedure, and the return value is all it learns of a failure.
TEST_F(InstallJob, ZelInstallDriverAsksThroughTheLibraryAndReportsStepErrors) {
    ScopedPromptProcedure procedure;
    const std::string driver = root.Disk("d", "[GENERAL]\nScanner=T\n[CMD0]\nTYPE=ASKYESNO\nMSG0=?\nDEFAULT=no\n"
                                              "[CMD1]\nTYPE=MSG\nMSG0=$0\n");
    EXPECT_EQ(ZelInstallDriver(0x55, driver.c_str(), "Model A"), 0);
    // The question, the message and the closing message, in that order.
    ASSERT_EQ(askedPrompts.size(), 3u);
    EXPECT_EQ(askedPrompts[0].kind, uint32_t{ZEL_UI_PROMPT_YESNO});
    // Masked, so the check covers just the bit that makes No the default button and ignores other
    // flags. The procedure answers yes in spite of it, hence the "YES " in the next message.
    EXPECT_EQ(askedPrompts[0].flags & ZEL_UI_PROMPT_DEFAULT_NO, uint32_t{ZEL_UI_PROMPT_DEFAULT_NO});
    EXPECT_EQ(askedPrompts[0].caption, "T");
    EXPECT_EQ(askedPrompts[0].parent, 0u);  // a question has no owner
    EXPECT_EQ(askedPrompts[1].text, "YES ");
    EXPECT_EQ(askedPrompts[1].parent, 0x55u);
    EXPECT_EQ(askedPrompts[2].text, "Scanner driver has been successfully installed.");
    // It does not select the scanner.
    EXPECT_FALSE(fs::exists(win + "/SETSCAN.INI"));

    // A failing step is the answer, not the closing message's 0.
    root.Disk("d", "[CMD0]\nTYPE=COPY\nSRC=a.dat\nDST=/etc/a.dat\n");
    WriteFile(root.Support("d", "a.dat"), "x");
    // The closing prompt after a failure is answered as usual, and that success must not replace
    // the step's error. The destination is absolute and outside the installation's folders, so the
    // copy fails with ZEL_INST_ERR_OUTSIDE.
    EXPECT_EQ(ZelInstallDriver(0, driver.c_str(), nullptr), ZEL_INST_ERR_OUTSIDE);
    EXPECT_EQ(ZelInstallDriver(0, nullptr, nullptr), ZERR_BAD_PARAM);
}

// ---- Closing messages and properties -------------------------------------------------

TEST_F(InstallJob, TheClosingMessageSaysWhatWasCopied) {
    // With an empty script the one thing left to do is copying the driver file, so the closing
    // message depends on that copy alone.
    const std::string driver = root.Disk("d", "");
    JobRun first = RunJob(driver);
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(first.prompts, std::vector<std::string>{"Scanner driver has been successfully installed."});
    EXPECT_EQ(first.done, 0);
    // The second run finds the file it would install already there and copies nothing.
    JobRun again = RunJob(driver);
    EXPECT_EQ(again.prompts, std::vector<std::string>{"Scanner driver was already up to date."});
    EXPECT_EQ(again.done, 0);

    // A backup is no installed file.
    WriteFile(win + "/old.ini", "old");
    // The backup does write a file, yet the message must go on saying "up to date": it counts what
    // was installed, and a saved copy of an old file is not that.
    root.Disk("d", "[CMD0]\nTYPE=FILEBACKUP\nFILE=$win\\old.ini\nBACKUP=$win\\old.bak\n");
    JobRun backup = RunJob(driver);
    ASSERT_EQ(backup.result, 0) << Lines(backup.reports);
    EXPECT_EQ(ReadFile(win + "/old.bak"), "old");
    EXPECT_EQ(backup.prompts, std::vector<std::string>{"Scanner driver was already up to date."});
}

TEST_F(InstallJob, PropertiesAnswerForTheRightStepsOnly) {
    // One step of each kind, so that every property can be asked both on a step that has it and on
    // one that has not. DEFAULT=N is read as no just like the written-out word.
    const std::string driver = root.Disk("d", "[CMD0]\nTYPE=ASKYESNO\nMSG0=?\nDEFAULT=N\n[CMD1]\nTYPE=ASKNUM\nMSG0=n?\n");
    ZelInstallJob *job = nullptr;
    ASSERT_EQ(ZelInstallDriverInit(&job, driver.c_str()), 0);
    intptr_t value = 0;
    char text[16];
    // Before the first step there is no current step.
    EXPECT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_STEP_TYPE, &value), ZERR_INVALID_STATE);
    EXPECT_EQ(ZelInstallDriverSetLong(job, ZEL_INST_ANSWERED, 1), ZERR_INVALID_STATE);
    EXPECT_EQ(ZelInstallDriverGetAscii(job, ZEL_INST_PROMPT_TEXT, text, sizeof text), ZERR_INVALID_STATE);
    // Job properties need none.
    EXPECT_EQ(ZelInstallDriverSetLong(job, ZEL_INST_SELECT, 5), 0);
    EXPECT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_SELECT, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(ZelInstallDriverSetLong(job, ZEL_INST_PARENT, 0x1234), 0);
    EXPECT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_PARENT, &value), 0);
    EXPECT_EQ(value, 0x1234);
    // Switched off again so that the steps below do not write a selection to SETSCAN.INI.
    EXPECT_EQ(ZelInstallDriverSetLong(job, ZEL_INST_SELECT, 0), 0);

    ASSERT_EQ(ZelInstallDriverStep(job), ZEL_INST_PROMPT);  // CMD0, yes/no
    // A property and the code, or for texts the length, expected when it is read.
    struct Case {
        int32_t property;
        int32_t get;
    };
    // Two refusals are kept apart. ZERR_INVALID_STATE is for a property that exists but does not
    // belong to this kind of step; ZERR_TAG_NOT_FOUND is for a number that is no integer property
    // at all, whatever the step.
    const Case longs[] = {
        {ZEL_INST_STEP_TYPE, 0},         {ZEL_INST_YESNO_DEFAULT, 0}, {ZEL_INST_YESNO_ANSWER, 0},
        {ZEL_INST_ASK_IS_DIR, ZERR_INVALID_STATE}, {ZEL_INST_COMMAND, 0}, {ZEL_INST_MODEL, ZERR_TAG_NOT_FOUND},
        {105, ZERR_TAG_NOT_FOUND},       {0, ZERR_TAG_NOT_FOUND},     {ZEL_INST_PROMPT_TEXT, ZERR_TAG_NOT_FOUND},
    };
    for (const Case &c : longs) EXPECT_EQ(ZelInstallDriverGetLong(job, c.property, &value), c.get) << c.property;
    // A good read answers the length of the text without its terminator: "? " gives 2. The title
    // and the model are both empty here, so their 0 is a length and not a mere success code.
    const Case texts[] = {
        {ZEL_INST_PROMPT_TEXT, 2}, {ZEL_INST_PROMPT_TEXT_2, 2}, {ZEL_INST_PROMPT_TEXT_3, 2},
        {ZEL_INST_ASK_DEFAULT, ZERR_INVALID_STATE}, {ZEL_INST_ANSWER, ZERR_INVALID_STATE},
        {ZEL_INST_STEP_TYPE, ZERR_TAG_NOT_FOUND}, {ZEL_INST_TITLE, 0}, {ZEL_INST_MODEL, 0},
    };
    for (const Case &c : texts) EXPECT_EQ(ZelInstallDriverGetAscii(job, c.property, text, sizeof text), c.get) << c.property;
    EXPECT_EQ(ZelInstallDriverSetAscii(job, ZEL_INST_ANSWER, "x"), ZERR_INVALID_STATE);
    // The title can be read but not set, and the step type likewise. Both setters refuse them as
    // unknown and not as a wrong state.
    EXPECT_EQ(ZelInstallDriverSetAscii(job, ZEL_INST_TITLE, "x"), ZERR_TAG_NOT_FOUND);
    EXPECT_EQ(ZelInstallDriverSetLong(job, ZEL_INST_STEP_TYPE, 1), ZERR_TAG_NOT_FOUND);
    EXPECT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_YESNO_DEFAULT, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_COMMAND, &value), 0);
    EXPECT_EQ(value, 0);
    ZelInstallDriverSetLong(job, ZEL_INST_ANSWERED, 1);

    ASSERT_EQ(ZelInstallDriverStep(job), ZEL_INST_PROMPT);  // CMD1, input
    // The yes/no answer was accepted as a property of the step before, and is refused now that the
    // current step is an input.
    EXPECT_EQ(ZelInstallDriverSetLong(job, ZEL_INST_YESNO_ANSWER, 1), ZERR_INVALID_STATE);
    EXPECT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_ASK_IS_DIR, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ZelInstallDriverSetAscii(job, ZEL_INST_ANSWER, "12"), 0);
    ZelInstallDriverSetLong(job, ZEL_INST_ANSWERED, 1);
    ASSERT_EQ(ZelInstallDriverStep(job), ZEL_INST_PROMPT);  // the closing message
    EXPECT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_COMMAND, &value), 0);
    // The closing message comes from no script command, and -1 marks it.
    EXPECT_EQ(value, -1);
    ZelInstallDriverSetLong(job, ZEL_INST_ANSWERED, 1);
    // A finished job can be stepped again and keeps answering 0. It then has no current step, so
    // step properties are refused as they were before the first one.
    EXPECT_EQ(ZelInstallDriverStep(job), 0);
    EXPECT_EQ(ZelInstallDriverStep(job), 0);
    EXPECT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_STEP_TYPE, &value), ZERR_INVALID_STATE);

    // Null arguments.
    EXPECT_EQ(ZelInstallDriverGetLong(job, ZEL_INST_SELECT, nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelInstallDriverSetAscii(job, ZEL_INST_MODEL, nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelInstallDriverStep(nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelInstallDriverSetLong(nullptr, ZEL_INST_SELECT, 1), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelInstallDriverGetAscii(nullptr, ZEL_INST_MODEL, text, sizeof text), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelInstallDriverSetReport(nullptr, nullptr, nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelInstallDriverDone(job), 0);
    // Ending no job is allowed, unlike the other calls on a null job, so clean-up code need not
    // test for it.
    EXPECT_EQ(ZelInstallDriverDone(nullptr), 0);
}

TEST_F(InstallJob, TextPropertiesAreCopiedWithinTheBuffer) {
    const std::string driver = root.Disk("d", "");
    ZelInstallJob *job = nullptr;
    ASSERT_EQ(ZelInstallDriverInit(&job, driver.c_str()), 0);
    ASSERT_EQ(ZelInstallDriverSetAscii(job, ZEL_INST_MODEL, "Model Name"), 0);
    char buffer[8];
    // Filled with a character the name does not contain, so each byte the call leaves alone can be
    // recognised.
    std::memset(buffer, '#', sizeof buffer);
    // Size 0 writes nothing at all.
    EXPECT_EQ(ZelInstallDriverGetAscii(job, ZEL_INST_MODEL, buffer, 0), 0);
    EXPECT_EQ(buffer[0], '#');
    // A null buffer with size 0 asks for the length: 10 for "Model Name", without the terminator.
    // With a real buffer, size 0 answers 0 instead, as above.
    EXPECT_EQ(ZelInstallDriverGetAscii(job, ZEL_INST_MODEL, nullptr, 0), 10);
    // Size 5 leaves room for four characters and the terminator. The answer is the 4 characters
    // copied, not the 10 there are, and the byte after the terminator is still untouched.
    EXPECT_EQ(ZelInstallDriverGetAscii(job, ZEL_INST_MODEL, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Mode");
    EXPECT_EQ(buffer[5], '#');
    // With size 1 the terminator alone fits, so the text is empty and the length 0.
    EXPECT_EQ(ZelInstallDriverGetAscii(job, ZEL_INST_MODEL, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    ZelInstallDriverDone(job);
}

TEST_F(InstallJob, AJobIsMadeOnlyFromAReadableScript) {
    // A value that is neither null nor a job, so that the null expected after a failed start must
    // come from the call itself. It must never be passed to another export.
    ZelInstallJob *job = reinterpret_cast<ZelInstallJob *>(1);
    EXPECT_EQ(ZelInstallDriverInit(nullptr, "x"), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelInstallDriverInit(&job, nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(job, nullptr);
    // CMD1 promises two bytes and gives none. The whole script is read at the start, so the
    // mistake shows before CMD0 could run and before anything was installed.
    const std::string driver = root.Disk("d", "[CMD0]\nTYPE=MSG\n[CMD1]\nTYPE=REGISTRYSET\nDATATYPE=REG_BINARY\nDATASIZE=2\n");
    job = reinterpret_cast<ZelInstallJob *>(1);
    EXPECT_EQ(ZelInstallDriverInit(&job, driver.c_str()), ZEL_INST_ERR_DATA_MISSING);
    EXPECT_EQ(job, nullptr);
    // No script at all is no error; a missing driver file fails its copy.
    JobRun missing = RunJob(root.file("disk/none/NONE.ZLN"));
    EXPECT_EQ(missing.init, 0);
    // The start succeeds, and the error comes from the first step, which has no driver file to
    // copy.
    EXPECT_EQ(missing.result, ZEL_INST_ERR_SOURCE);
}

// ---- Where files may go -------------------------------------------------------------

TEST_F(InstallJob, NamesThatLeaveTheirRootsAreRefusedAndWriteNothing) {
    const std::string driver = root.Disk("d", "");
    WriteFile(root.Support("d", "a.dat"), "payload");
    WriteFile(root.file("outside.txt"), "outside");
    WriteFile(win + "/present.txt", "present");
    // Written with backslashes, as a script has them, so it works as a way up only if the
    // installer turns them into path separators before it checks where a name leads.
    const std::string up = "..\\..\\..\\..";  // from $win: home/.config/zel -> the root
    const std::string commands[] = {
        "TYPE=COPY\nSRC=a.dat\nDST=/tmp/zel-escape.txt",
        "TYPE=COPY\nSRC=a.dat\nDST=$win\\" + up + "\\outside.txt",
        "TYPE=COPY\nSRC=a.dat\nDST=" + up + "\\outside.txt",
        "TYPE=COPY\nSRC=..\\..\\..\\..\\outside.txt\nDST=$win\\stolen.txt",
        "TYPE=COPY\nSRC=/etc/passwd\nDST=$win\\stolen.txt",  // taken in the script's folder: not there
        "TYPE=FILEBACKUP\nFILE=$win\\present.txt\nBACKUP=$win\\" + up + "\\outside.txt",
        "TYPE=FILEBACKUP\nFILE=" + root.file("outside.txt") + "\nBACKUP=$win\\stolen.txt",
        "TYPE=SETINI\nINI=$win\\" + up + "\\outside.txt\nSECTION=s\nKEY=k\nVALUE=v",
        "TYPE=ADDINI\nINI=/etc/zel.ini\nSECTION=s\nKEY=k\nVALUE=v",
    };
    // Taken once before the loop, so the list of changes at the end covers all the commands
    // together.
    const Tree before = Snapshot(root.path());
    for (const std::string &command : commands) {
        root.Disk("d", "[CMD0]\n" + command + "\n");
        JobRun run = RunJob(driver);
        // The leading slash of a source does not make it absolute: the name is looked up below the
        // script's folder, where there is no such file. Hence the source error and not the outside
        // one.
        if (command.find("/etc/passwd") != std::string::npos)
            EXPECT_EQ(run.result, ZEL_INST_ERR_SOURCE) << command;
        else
            EXPECT_EQ(run.result, ZEL_INST_ERR_OUTSIDE) << command << "\n" << Lines(run.reports);
    }
    EXPECT_FALSE(fs::exists("/tmp/zel-escape.txt"));
    EXPECT_FALSE(fs::exists("/etc/zel.ini"));
    EXPECT_EQ(ReadFile(root.file("outside.txt")), "outside");
    EXPECT_FALSE(fs::exists(win + "/stolen.txt"));
    // The driver file's own copy is all that was written.
    std::vector<std::string> changes = Changes(before, Snapshot(root.path()));
    // Besides the driver's copy in ZELHOME, the loop itself has rewritten the script below
    // SUPPORT, so both are expected among the changes.
    for (const std::string &change : changes)
        EXPECT_TRUE(change.find("ZELHOME") != std::string::npos || change.find("SUPPORT") != std::string::npos)
            << change;
}

TEST_F(InstallJob, AnExpansionThatGrowsTooMuchEndsTheJob) {
    const std::string driver =
        root.Disk("d", "[CMD0]\nTYPE=ASKSTRING\nMSG0=?\n[CMD1]\nTYPE=MSG\nMSG0=$0$0\n[CMD2]\nTYPE=MSG\nMSG0=never\n");
    Answers answers;
    // 600 characters are accepted as an answer, but the message of CMD1 holds it twice and would
    // grow to 1200. The limit thus has to be checked on the expanded text, not on each value.
    answers.text[0] = std::string(600, 'x');
    JobRun run = RunJob(driver, answers);
    EXPECT_EQ(run.result, ZEL_INST_ERR_TOO_LONG);
    // The question is the one prompt shown. Neither CMD2 nor a closing message follows, because
    // the error ended the job.
    EXPECT_EQ(run.prompts.size(), 1u);
    // The error stays the job's answer.
    ZelInstallJob *job = nullptr;
    ASSERT_EQ(ZelInstallDriverInit(&job, driver.c_str()), 0);
    ASSERT_EQ(ZelInstallDriverStep(job), ZEL_INST_PROMPT);
    ZelInstallDriverStep(job);  // the library's own prompt: the default, empty
    ZelInstallDriverDone(job);
}

// ---- COPY's decision -----------------------------------------------------------------

void SetTime(const std::string &file, int daysAgo) {
    // A larger number means an older file. The table below uses 1 and 5, so files that are meant
    // to differ lie four days apart.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
}

// Each case puts one file in place and offers another, both with chosen ages, and runs a single
// COPY. MODE decides whether versions, times, both or neither count.
TEST_F(InstallJob, CopyDecidesByVersionsThenTimes) {
    const std::string driver = root.Disk("d", "");
    struct Case {
        const char *name;
        // Empty leaves the MODE line out, and "both" stands for the longer "versions and times".
        // Any other word goes into the script as it is.
        const char *mode;
        // Either the path of a module to copy, which has a version, or "text:" and the contents of
        // a file without one.
        std::string installed;  // module or contents of the installed file ("" : none)
        int installedAge;
        std::string offered;
        int offeredAge;
        bool copied;
    };
    // The same pair shows the modes apart: version 2 installed five days ago, version 1 offered
    // from yesterday. "always" copies, the default mode keeps the higher version, and "date"
    // copies because yesterday is later. Where versions are compared, a file without one loses to
    // a file that has one, and two without are a tie, which "version" keeps and "both" settles by
    // time.
    const Case cases[] = {
        {"always over a newer version", "always", kVersion2, 5, kVersion1, 1, true},
        {"default mode keeps a newer version", "", kVersion2, 5, kVersion1, 1, false},
        {"default mode takes a newer version", "", kVersion1, 1, kVersion2, 5, true},
        {"mode 3, equal versions, later source", "both", kVersion2, 5, kVersion2, 1, true},
        {"mode 3, equal versions, equal times", "both", kVersion2, 5, kVersion2, 5, false},
        {"mode 3, equal versions, earlier source", "both", kVersion2, 1, kVersion2, 5, false},
        {"mode 3, newer version though older", "both", kVersion1, 1, kVersion2, 5, true},
        {"mode 4, only the source has a version", "version", "text:plain", 1, kVersion1, 5, true},
        {"mode 4, only the installed one has", "version", kVersion1, 5, "text:plain", 1, false},
        {"mode 4, neither has a version", "version", "text:old", 5, "text:new", 1, false},
        {"mode 3, neither has: times decide", "both", "text:old", 5, "text:new", 1, true},
        {"date, later source", "date", kVersion2, 5, kVersion1, 1, true},
        {"date, earlier source", "date", kVersion1, 1, kVersion2, 5, false},
        {"nothing installed", "", "", 0, kVersion1, 5, true},
        {"a damaged installed module has no version", "", std::string("text:\x7F" "ELF\x02\x01 cut short"), 1, kVersion1,
         5, true},
    };
    for (const Case &c : cases) {
        const std::string installed = win + "/ZELHOME/x.zln", offered = root.Support("d", "x.zln");
        fs::create_directories(win + "/ZELHOME");
        // The file left by the case before would otherwise stand in for the case with nothing
        // installed. Removing a file that is not there is no error.
        fs::remove(installed);
        // Puts down either kind of file described in the table. Overwriting is needed because the
        // offered file stays on the disk from one case to the next.
        auto place = [](const std::string &what, const std::string &file, int age) {
            if (what.rfind("text:", 0) == 0)
                WriteFile(file, what.substr(5));
            else
                fs::copy_file(what, file, fs::copy_options::overwrite_existing);
            // Comes last, because writing the file would set its time to now and undo the age.
            SetTime(file, age);
        };
        if (!c.installed.empty()) place(c.installed, installed, c.installedAge);
        place(c.offered, offered, c.offeredAge);
        const std::string mode = std::string(c.mode) == "both" ? "MODE=versions and times\n"
                                 : *c.mode                    ? std::string("MODE=") + c.mode + "\n"
                                                              : "";
        // CMD1 shows variable 0, in which COPY leaves 1 if it copied and 0 if it kept the
        // installed file.
        root.Disk("d", "[CMD0]\nTYPE=COPY\nSRC=x.zln\nDST=$win\\ZELHOME\\x.zln\n" + mode +
                           "[CMD1]\nTYPE=MSG\nMSG0=$0\n");
        // Read before the run, so that a kept file can be compared with what it held. With nothing
        // installed it is not used, as that case copies.
        const std::string before = ReadFile(installed);
        JobRun run = RunJob(driver);
        ASSERT_EQ(run.result, 0) << c.name << "\n" << Lines(run.reports);
        // Compares contents and not times, and the prompt below must tell the same story: a copy
        // that happened but was reported as 0 would mislead later conditions.
        EXPECT_EQ(ReadFile(installed), c.copied ? ReadFile(offered) : before) << c.name;
        EXPECT_EQ(run.prompts.at(0), c.copied ? "1 " : "0 ") << c.name;
    }
}

TEST_F(InstallJob, TheNewerInstalledFileIsReported) {
    const std::string driver = root.Disk("d", "[CMD0]\nTYPE=COPY\nSRC=x.zln\nDST=$win\\x.zln\n");
    fs::copy_file(kVersion2, win + "/x.zln");
    fs::copy_file(kVersion1, root.Support("d", "x.zln"));
    JobRun run = RunJob(driver);
    ASSERT_EQ(run.result, 0);
    // The number in brackets is the installed file's version. The report starts with the command
    // number, 0.
    EXPECT_NE(Lines(run.reports).find("0: kept " + win + "/x.zln: it is newer (2) than"), std::string::npos)
        << Lines(run.reports);
}

// ---- Replacements that wait for the next start --------------------------------------------

TEST_F(InstallJob, AFileInUseIsReplacedAtTheNextStart) {
    // The folder's dot must not make the sibling's name.
    const std::string folder = win + "/drivers.d";
    const std::string installed = folder + "/SCAN.ZLN";
    fs::create_directories(folder);
    fs::copy_file(kVersion1, installed);
    // Takes the first name the waiting file could have. The installer has to leave it alone and go
    // on to SCAN.2.
    WriteFile(folder + "/SCAN.1", "someone else's file");
    const std::string driver = root.Disk("d", "[CMD0]\nTYPE=COPY\nSRC=SCAN.ZLN\nDST=$win\\drivers.d\\SCAN.ZLN\n");
    fs::copy_file(kVersion2, root.Support("d", "SCAN.ZLN"));
    JobRun run;
    {
        // The mapping puts the file in use, and the block ends it before the replacement is
        // applied. run is declared outside so that its results outlive the block.
        Mapping loaded(installed);
        ASSERT_TRUE(loaded.ok());
        run = RunJob(driver);
    }
    ASSERT_EQ(run.result, 0) << Lines(run.reports);
    // Not a failure: the job ends with 0, and the restart answer tells the application that the
    // new file is not in place yet.
    EXPECT_EQ(run.done, ZEL_INST_RESTART);
    // Untouched while in use; the new one waits beside it under a free name.
    EXPECT_EQ(ReadFile(installed), ReadFile(kVersion1));
    EXPECT_EQ(ReadFile(folder + "/SCAN.1"), "someone else's file");
    EXPECT_EQ(ReadFile(folder + "/SCAN.2"), ReadFile(kVersion2));
    // The record names the destination first and the waiting file second. Both are full paths,
    // because whatever program starts next has just this line to go by.
    EXPECT_EQ(ReadFile(win + "/WININIT.INI"), "[rename]\n" + installed + "=" + folder + "/SCAN.2\n");

    // The next start puts it in place and clears the record.
    install::ApplyCounts counts = install::ApplyPendingReplacements(install::Roots::Current());
    EXPECT_EQ(counts.applied, 1);
    EXPECT_EQ(ReadFile(installed), ReadFile(kVersion2));
    EXPECT_FALSE(fs::exists(folder + "/SCAN.2"));
    // The record held nothing else, so the file goes too. The next test shows that other sections
    // keep it alive.
    EXPECT_FALSE(fs::exists(win + "/WININIT.INI"));
    EXPECT_EQ(ReadFile(folder + "/SCAN.1"), "someone else's file");
}

TEST_F(InstallJob, OnlyTheInstallersOwnReplacementsAreApplied) {
    // A name with "=" in it still makes a record that reads back.
    const std::string odd = win + "/x=y.dat";
    WriteFile(odd, "old");
    WriteFile(win + "/x=y.1", "new");
    // The record reads ".../x=y.dat=.../x=y.1". Cut at its first "=", it would name a destination
    // "x" that nobody recorded, so the reader has to find the right one of the three.
    ASSERT_EQ(install::RecordReplacement(install::Roots::Current(), odd, win + "/x=y.1"), 0);
    EXPECT_EQ(install::ApplyPendingReplacements(install::Roots::Current()).applied, 1);
    EXPECT_EQ(ReadFile(odd), "new");

    const std::string a = win + "/a.dat", b = win + "/b.dat";
    WriteFile(a, "old a");
    WriteFile(win + "/a.1", "new a");
    WriteFile(win + "/a.2", "newer a");
    WriteFile(b, "old b");
    WriteFile(win + "/b.1", "new b");
    WriteFile(win + "/evil", "evil");
    WriteFile(root.file("victim"), "victim");
    // Every record here is decided by itself. A waiting file is accepted only as a sibling of its
    // destination, with the same name and a number for its extension, and inside the
    // installation's folders; a refused one must not stop those after it.
    const std::string record = "[other]\nkeep=me\n[rename]\n" +
                               // applied in order: the later one wins
                               a + "=" + win + "/a.1\n" + a + "=" + win + "/a.2\n" +
                               // applied before: its sibling is gone
                               b + "=" + win + "/b.7\n" +
                               // not the destination's sibling
                               b + "=" + win + "/evil\n" +
                               // outside the roots, or not in normal form
                               root.file("victim") + "=" + root.file("victim.1") + "\n" + win + "/../x=" + win +
                               "/../x.1\n" + "NUL=" + a + "\n";
    WriteFile(win + "/WININIT.INI", record);
    // The source does exist, so this record is refused for where it points and not for want of a
    // file.
    WriteFile(root.file("victim.1"), "replaced");
    install::ApplyCounts counts = install::ApplyPendingReplacements(install::Roots::Current());
    // Both records for a count. The one dropped is b.7, whose waiting file is missing, and the
    // four kept are "evil", the victim, the path with ".." in it and NUL.
    EXPECT_EQ(counts.applied, 2);
    EXPECT_EQ(counts.dropped, 1);
    EXPECT_EQ(counts.kept, 4);
    EXPECT_EQ(ReadFile(a), "newer a");
    EXPECT_EQ(ReadFile(b), "old b");
    EXPECT_EQ(ReadFile(root.file("victim")), "victim");
    // Applied and dropped records are gone. The refused ones stay as they were and in their order,
    // and so does the section that is none of the installer's business.
    EXPECT_EQ(ReadFile(win + "/WININIT.INI"), "[other]\nkeep=me\n[rename]\n" + b + "=" + win + "/evil\n" +
                                                  root.file("victim") + "=" + root.file("victim.1") + "\n" + win +
                                                  "/../x=" + win + "/../x.1\nNUL=" + a + "\n");
    // Applying again changes nothing.
    const Tree before = Snapshot(root.path());
    // The remaining records are refused again in the same way, so starting the library many times
    // does no further work and does not rewrite the file.
    install::ApplyPendingReplacements(install::Roots::Current());
    EXPECT_EQ(Changes(before, Snapshot(root.path())), std::vector<std::string>{});
}

// ---- INI, registry and search path -------------------------------------------------------

TEST_F(InstallJob, IniCommandsWriteTheirFiles) {
    const std::string driver = root.Disk("d",
                                         "[CMD0]\nTYPE=SETINI\nINI=my.ini\nSECTION=Main\nKEY=Dir\nVALUE=$win\n"
                                         "[CMD1]\nTYPE=ADDINI\nINI=$win\\sub\\list.ini\nSECTION=Files\nKEY=F\nVALUE=a\n"
                                         "[CMD2]\nTYPE=ADDINI\nINI=$win\\sub\\list.ini\nSECTION=Files\nKEY=F\nVALUE=b\n"
                                         "[CMD3]\nTYPE=SETINI\nINI=my.ini\nSECTION=Main\nKEY=Bad\nVALUE=x\n");
    JobRun run = RunJob(driver);
    ASSERT_EQ(run.result, 0) << Lines(run.reports);
    // A bare name is taken in the windows folder, so "my.ini" lands beside files named with $win.
    // The second SETINI adds its key to the section that is already there.
    EXPECT_EQ(ReadFile(win + "/my.ini"), "[Main]\nDir=" + win + "\nBad=x\n");
    // ADDINI adds a line even when the key exists, where SETINI would replace the value. That is
    // how a key comes to stand twice.
    EXPECT_EQ(ReadFile(win + "/sub/list.ini"), "[Files]\nF=a\nF=b\n");
    // The file as it was before the last change is saved beside it with ".PT" added. It holds the
    // one line from CMD1, because CMD2 saved it before adding its own.
    EXPECT_EQ(ReadFile(win + "/sub/list.ini.PT"), "[Files]\nF=a\n");
}

TEST_F(InstallJob, RegistryValuesGoToTheStore) {
    const std::string driver = root.Disk(
        "d",
        "[CMD0]\nTYPE=REGISTRYSET\nROOT=HKEY_CURRENT_USER\nKEY=Software\\\\Zel\\\\Test\nVALUE=Bytes\n"
        "DATATYPE=REG_BINARY\nDATASIZE=3\nDATA0=0a0B\nDATA1=ff\n"
        "[CMD1]\nTYPE=REGISTRYSET\nROOT=hkey_current_user\nKEY=Software\\Zel\\Test\nVALUE=Dir\nDATA=$win\n"
        "[CMD2]\nTYPE=REGISTRYSET\nROOT=HKEY_CURRENT_USER\nKEY=Software\\Zel\\Test\nVALUE=N\nDATATYPE=REG_DWORD\nDATA=-2\n"
        "[CMD3]\nTYPE=REGISTRYSET\nKEY=Software\\Zel\nVALUE=Machine\nDATA=yes\n"
        "[CMD4]\nTYPE=REGISTRYSET\nROOT=HKEY_CLASSES_ROOT\nKEY=.zln\nVALUE=Type\nDATA=driver\n");
    JobRun run = RunJob(driver);
    ASSERT_EQ(run.result, 0) << Lines(run.reports);
    using registry::Hive;
    using registry::Value;
    // The hex digits of DATA0 and DATA1 are joined into the three bytes DATASIZE promises, in
    // either case of letter. The key was written with doubled backslashes and is the same one CMD1
    // names with single ones.
    EXPECT_EQ(registry::Query(Hive::CurrentUser, "Software\\Zel\\Test", "Bytes"), Value::Binary({0x0A, 0x0B, 0xFF}));
    EXPECT_EQ(registry::Query(Hive::CurrentUser, "Software\\Zel\\Test", "Dir"), Value::String(win));
    // A negative number is stored as its 32-bit pattern: -2 becomes 0xFFFFFFFE.
    EXPECT_EQ(registry::Query(Hive::CurrentUser, "Software\\Zel\\Test", "N"), Value::Number(0xFFFFFFFEu));
    // CMD3 names no root and goes to the local machine's store. HKEY_CLASSES_ROOT has no store of
    // its own and leads to Software\Classes in the same one.
    EXPECT_EQ(registry::Query(Hive::LocalMachine, "Software\\Zel", "Machine"), Value::String("yes"));
    EXPECT_EQ(registry::Query(Hive::LocalMachine, "Software\\Classes\\.zln", "Type"), Value::String("driver"));

    // A root of no store is refused, not taken for the machine's.
    for (const char *rootName : {"HKEY_USERS", "HKEY_LOCAL_MACHINES", "HKLM", ""}) {
        root.Disk("d", std::string("[CMD0]\nTYPE=REGISTRYSET\nROOT=") + rootName + "\nKEY=K\nVALUE=V\nDATA=x\n");
        EXPECT_EQ(RunJob(driver).result, *rootName ? ZEL_INST_ERR_REG_ROOT : 0) << rootName;
        EXPECT_FALSE(registry::Query(Hive::LocalMachine, "K", "V") && *rootName) << rootName;
    }
    root.Disk("d", "[CMD0]\nTYPE=REGISTRYSET\nKEY=\\\\\nVALUE=V\nDATA=x\n");
    // A key of nothing but backslashes has no part left once they are split off, and is refused
    // instead of writing to the top of the store.
    EXPECT_EQ(RunJob(driver).result, ZEL_INST_ERR_REG_KEY);
}

TEST_F(InstallJob, ADirectoryIsAddedToTheSearchPathOnce) {
    // A fixed PATH, so whether the directory counts as new does not hang on the environment the
    // test is started from.
    ScopedEnv path("PATH", "/usr/bin:/bin");
    const std::string driver = root.Disk("d",
                                         "[CMD0]\nTYPE=ADDTOPATH\nVALUE=$progfiles\\Tool\\\n"
                                         "[CMD1]\nTYPE=MSG\nMSG0=[$0]\n");
    JobRun first = RunJob(driver);
    ASSERT_EQ(first.result, 0) << Lines(first.reports);
    EXPECT_EQ(first.prompts.at(0), "[1] ");
    EXPECT_EQ(first.done, ZEL_INST_RESTART);
    // The entry is stored in its final form, with forward slashes and without the trailing
    // backslash of the script. Comparing that form is what lets the second run recognise it.
    EXPECT_EQ(install::FileEntries(ReadFile(root.searchPathFile())), std::vector<std::string>{win + "/programs/Tool"});
    JobRun again = RunJob(driver);
    ASSERT_EQ(again.result, 0);
    // Nothing was added, so CMD0 leaves no value and the reference stays in the text. Unlike COPY
    // it does not leave a 0. With nothing changed, no restart is asked for either.
    EXPECT_EQ(again.prompts.at(0), "[$0] ");
    EXPECT_EQ(again.done, 0);

    root.Disk("d", "[CMD0]\nTYPE=ADDTOPATH\nVALUE=$win\r\nPATH=/evil\n");
    root.Disk("d", "[CMD0]\nTYPE=ADDTOPATH\nVALUE=$win;/evil\n");
    // A separator in the value would slip in a second directory, so the whole value is refused and
    // the one entry from before remains.
    EXPECT_EQ(RunJob(driver).result, ZEL_INST_ERR_PATH_VALUE);
    EXPECT_EQ(install::FileEntries(ReadFile(root.searchPathFile())).size(), 1u);
}

// ---- Selection and the dry run ------------------------------------------------------

TEST_F(InstallJob, SelectingRecordsTheDriverAndItsModel) {
    const std::string driver = root.Disk("d", "");
    Answers answers;
    answers.select = true;
    // The dollar sign checks that a model name is taken literally. It comes from the application
    // and not from the script, so no variable may be filled in.
    answers.model = "Model $1";
    ASSERT_EQ(RunJob(driver, answers).result, 0);
    // The driver is recorded by its file name without the extension, and the same name heads the
    // section that holds its model.
    EXPECT_EQ(ReadFile(win + "/SETSCAN.INI"), "[Scanner]\nDriver=DRIVER\n\n[DRIVER]\nModel=Model $1\n");
    // Without a model name only the driver is recorded.
    fs::remove(win + "/SETSCAN.INI");
    // select stays set, so the second run still records the driver. The old file was removed
    // first, as its model line would otherwise remain.
    answers.model.clear();
    ASSERT_EQ(RunJob(driver, answers).result, 0);
    EXPECT_EQ(ReadFile(win + "/SETSCAN.INI"), "[Scanner]\nDriver=DRIVER\n");
}

TEST_F(InstallJob, ADryRunChangesNothing) {
    ScopedEnv path("PATH", "/usr/bin");
    // One command of each kind that writes, and a message that shows what three of them left in
    // their variables.
    const std::string driver = root.Disk("d",
                                         "[CMD0]\nTYPE=COPY\nSRC=a.dat\nDST=$win\\new\\a.dat\n"
                                         "[CMD1]\nTYPE=FILEBACKUP\nFILE=$win\\old.ini\nBACKUP=$win\\old.bak\n"
                                         "[CMD2]\nTYPE=SETINI\nINI=old.ini\nSECTION=s\nKEY=k\nVALUE=v\n"
                                         "[CMD3]\nTYPE=ADDINI\nINI=old.ini\nSECTION=s\nKEY=k\nVALUE=w\n"
                                         "[CMD4]\nTYPE=REGISTRYSET\nKEY=K\nVALUE=V\nDATA=x\n"
                                         "[CMD5]\nTYPE=ADDTOPATH\nVALUE=$win\\bin\n"
                                         "[CMD6]\nTYPE=MSG\nMSG0=$0 $1 $5\n");
    WriteFile(root.Support("d", "a.dat"), "a");
    WriteFile(win + "/old.ini", "[s]\nk=old\n");
    // Taken after the disk and the old INI file are in place, so any difference afterwards comes
    // from the job.
    const Tree before = Snapshot(root.path());
    Answers answers;
    answers.dryRun = true;
    answers.select = true;
    JobRun run = RunJob(driver, answers);
    ASSERT_EQ(run.result, 0) << Lines(run.reports);
    EXPECT_EQ(Changes(before, Snapshot(root.path())), std::vector<std::string>{});
    // Each step leaves the value it would leave if it had really been done. Later steps that hang
    // on such a value thus take the same way in a dry run as in a real one.
    EXPECT_EQ(run.prompts.at(0), "1 1 1 ");
    EXPECT_EQ(run.prompts.at(1), "Would end with: Scanner driver has been successfully installed.");
    const std::string reports = Lines(run.reports);
    // The number before each line is the command it belongs to. The driver file's copy and the
    // selection both carry -1, one before the script and one after it. Each line is looked for by
    // its beginning, as the paths that follow differ from run to run.
    for (const char *line : {"-1: would copy ", "0: would copy ", "1: would save ", "2: would set in ",
                             "3: would add to ", "4: would set HKEY_LOCAL_MACHINE\\K V = \"x\"", "5: would add ",
                             "-1: would set SETSCAN.INI [Scanner] Driver=DRIVER"})
        EXPECT_NE(reports.find(line), std::string::npos) << line << "\n" << reports;
}

}  // namespace
}  // namespace zel::test
