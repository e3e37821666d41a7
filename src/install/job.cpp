// The install job: making it from the driver file and its scripts,
// stepping through it, its properties, and the whole run with the
// library's own prompts.

#include "install/job.h"

#include <zel/errors.h>
#include <zel/install.h>

#include <new>

#include "install/file_install.h"
#include "install/os_class.h"
#include "install/prompts.h"
#include "install/search_path.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"
#include "platform/ini.h"
#include "runtime/bounded_copy.h"
#include "runtime/c_boundary.h"
#include "runtime/localization.h"

namespace zel::install {
namespace {

namespace fs = platform::fs;
namespace names = platform::names;

// A step type answers this when a prompt is needed.
constexpr int32_t kPromptNeeded = 17;

// Looked for in two folders under the driver's SUPPORT folder: the one named after the driver and
// the one for the SCSI layer.
constexpr const char *kScriptName = "ZELSCAN.INS";

// Matches whole words, ignoring case, so "YES" is true, while an empty value, "2" or "on" is
// false.
bool IsTrue(std::string_view value) {
    for (const char *word : {"1", "yes", "true", "ok"})
        if (names::EqualNoCase(value, word)) return true;
    return false;
}

// IF and OS, in that order. An IF that is not a variable reference cannot
// be read, and a step whose condition cannot be read does not run.
bool ConditionHolds(const ZelInstallJob &job, const Step &step, std::string *why) {
    // These two refusals leave *why empty, and StepJob then passes over the step without a report;
    // the refusals below name their reason and are reported.
    if (step.needsSelect && !job.select) return false;
    if (step.needsModel && job.model.empty()) return false;
    if (!step.condition.empty()) {
        std::optional<uint32_t> k = VariableReference(step.condition);
        if (!k) {
            *why = "IF " + step.condition + " is no variable";
            return false;
        }
        // A variable that no step has set is treated like one with an untrue value: the step is
        // skipped, and the job goes on.
        const std::string *value = job.variables.Get(*k);
        if (!value || !IsTrue(*value)) {
            *why = "IF " + step.condition + " is not true";
            return false;
        }
    }
    // A step without a mask runs on every system. A mask of 0 shares no bit with any class, so
    // such a step runs nowhere.
    if (step.osMask && (*step.osMask & job.osClass) == 0) {
        *why = "not for this system";
        return false;
    }
    return true;
}

// The total c includes the SCSI-layer files a, so the order of the tests matters. With c=3 and a=1
// both were updated; with c=2 and a=2 only the layer was; c=2 and a=0 is the driver alone; c=0
// means nothing was copied.
std::string ClosingMessage(const ZelInstallJob &job) {
    const int c = job.copied, a = job.scsiCopied;
    if (a > 0 && a < c) return "Scanner driver has been successfully installed, and ASPI layer updated.";
    if (a > 0) return "Scanner driver was up to date, ASPI layer updated.";
    if (c > 0) return "Scanner driver has been successfully installed.";
    return "Scanner driver was already up to date.";
}

// Falls back to the unconverted text when there is no conversion. The test for length 0 also keeps
// length - 1 from wrapping round to a huge bound.
std::string Localized(const std::string &text) {
    uint32_t length = 0;
    const char *converted = loc::ConvertText(text.c_str(), &length);
    if (!converted || length == 0) return text;
    return std::string(converted, BoundedLength(converted, length - 1));
}

// A step function calls this once it is finished with its step. While a prompt is open the index
// must stay put, since the next call of StepJob resumes at the current step.
void Next(ZelInstallJob &job) { ++job.current; }

// Prompting steps run in two calls. In state 0 the texts are expanded and the prompt is asked for;
// in state 1 the answer is taken and the job moves on. The state keeps the second call from
// prompting again.
int32_t RunMessage(ZelInstallJob &job, Step &step) {
    if (step.state == 0) {
        if (int32_t r = job.Expand(step.prompt, &step.shownPrompt)) return r;
        step.state = 1;
        return kPromptNeeded;
    }
    Next(job);
    return 0;
}

int32_t RunYesNo(ZelInstallJob &job, Step &step) {
    if (step.state == 0) {
        if (int32_t r = job.Expand(step.prompt, &step.shownPrompt)) return r;
        // Both outcomes are expanded before the prompt, so a text that cannot be expanded fails
        // the step before the user is asked anything.
        if (int32_t r = job.Expand(step.yesValue, &step.shownYes)) return r;
        if (int32_t r = job.Expand(step.noValue, &step.shownNo)) return r;
        // Preset here so that a caller who marks the prompt as answered without choosing gets the
        // script's default.
        step.answerYes = step.defaultYes;
        step.state = 1;
        return kPromptNeeded;
    }
    job.SetOutcome(step, step.answerYes ? step.shownYes : step.shownNo);
    Next(job);
    return 0;
}

int32_t RunAsk(ZelInstallJob &job, Step &step) {
    if (step.state == 0) {
        if (int32_t r = job.Expand(step.prompt, &step.shownPrompt)) return r;
        if (int32_t r = job.Expand(step.defaultAnswer, &step.shownDefault)) return r;
        // The default becomes the answer until ZelInstallDriverSetAscii or the library's own
        // prompt replaces it, so confirming without typing yields the default.
        step.answer = step.shownDefault;
        step.state = 1;
        return kPromptNeeded;
    }
    job.SetOutcome(step, step.answer);
    Next(job);
    return 0;
}

int32_t RunAddToPath(ZelInstallJob &job, Step &step) {
    std::string directory, entry;
    if (int32_t r = job.Expand(step.value, &directory)) return r;
    // Negative is an error, 1 means the entry was there already, and anything else means it was
    // added, or would be in a dry run. The entry as it is reported comes back in the last
    // argument.
    int32_t r = AddToSearchPath(directory, job.dryRun, &entry);
    if (r < 0) {
        if (r == ZEL_INST_ERR_PATH_VALUE) job.Report(step, "refused: " + directory + " cannot be a search-path entry");
        return r;
    }
    if (r == 1) {
        job.Report(step, entry + " is on the search path already");
    } else {
        job.Report(step, std::string(job.dryRun ? "would add " : "added ") + entry + " to the search path (" +
                             SearchPathFile() + ")");
        // Set in a dry run too, so a later IF on this command's variable sees the value a real run
        // would give it. An entry that was there already leaves the variable unset.
        job.SetOutcome(step, "1");
        job.pathChanged = true;
        job.restart = true;
    }
    Next(job);
    return 0;
}

int32_t RunFinish(ZelInstallJob &job, Step &step) {
    if (step.state == 0) {
        // Composed when the step is reached rather than when the job is made, because the copy
        // counters it depends on are filled by the steps before it.
        step.shownPrompt = Localized(ClosingMessage(job));
        if (job.dryRun) step.shownPrompt = "Would end with: " + step.shownPrompt;
        step.state = 1;
        return kPromptNeeded;
    }
    Next(job);
    return 0;
}

// The file, INI and registry steps are done in one run.
int32_t RunOnce(ZelInstallJob &job, Step &step, int32_t (*run)(ZelInstallJob &, Step &)) {
    int32_t r = run(job, step);
    // An error leaves the index on the failed step, so Current() still answers that step after the
    // stepping has ended.
    if (r < 0) return r;
    Next(job);
    return 0;
}

int32_t RunType(ZelInstallJob &job, Step &step) {
    switch (step.type) {
    case ZEL_INST_MSG: return RunMessage(job, step);
    case ZEL_INST_ASKYESNO: return RunYesNo(job, step);
    case ZEL_INST_ASK: return RunAsk(job, step);
    case ZEL_INST_COPY: return RunOnce(job, step, RunCopy);
    case ZEL_INST_FILEBACKUP: return RunOnce(job, step, RunBackup);
    case ZEL_INST_INI: return RunOnce(job, step, RunIni);
    case ZEL_INST_REGISTRYSET: return RunOnce(job, step, RunRegistry);
    case ZEL_INST_ADDTOPATH: return RunAddToPath(job, step);
    case ZEL_INST_FINISH: return RunFinish(job, step);
    // A type without a handler is passed over. Returning 0 without advancing would make StepJob
    // run the same step for ever.
    default: Next(job); return 0;
    }
}

// The library's own prompt for the current step, whose answer then counts
// as given.
int32_t ShowOwnPrompt(ZelInstallJob &job, Step &step) {
    prompts::Request request;
    request.text = step.shownPrompt;
    switch (step.type) {
    case ZEL_INST_ASKYESNO:
        request.kind = prompts::Kind::YesNo;
        request.defaultYes = step.defaultYes;
        break;
    case ZEL_INST_ASK:
        request.kind = prompts::Kind::Input;
        // Offers the current answer, not the script's default: a text the caller has set without
        // marking the prompt as answered appears here for confirmation.
        request.defaultText = step.answer;
        request.directory = step.askDirectory;
        request.base = job.roots.windows;
        break;
    default:
        request.kind = prompts::Kind::Message;
        request.owner = job.parent;
        break;
    }
    // The job's title goes first; without one, the caption depends on whether the prompt takes
    // input.
    request.caption = !job.title.empty()                      ? job.title
                      : request.kind == prompts::Kind::Input ? prompts::kInputCaption
                                                             : prompts::kInfoCaption;
    prompts::Reply reply;
    if (int32_t r = prompts::Ask(request, &reply)) return r;
    if (step.type == ZEL_INST_ASKYESNO) step.answerYes = reply.yes;
    if (step.type == ZEL_INST_ASK) step.answer = std::move(reply.text);
    // Reached only when the prompt succeeded. It keeps StepJob from showing the same prompt a
    // second time.
    step.answered = 1;
    return 0;
}

// Runs steps until one needs a prompt, one fails, or the list ends. A prompt returns
// ZEL_INST_PROMPT with the index unchanged; the next call takes the answer and carries on from the
// same step. 0 means that the whole job is done.
int32_t StepJob(ZelInstallJob &job) {
    // An error is final: each later call returns it again and runs nothing.
    if (job.error) return job.error;
    // Read once, and the loop also holds a pointer into the vector, so a step function must not
    // add or remove steps.
    const ptrdiff_t count = static_cast<ptrdiff_t>(job.steps.size());
    while (job.current < count) {
        Step *step = job.Current();
        std::string why;
        // The index starts at -1, where Current() is null, so the first pass merely advances to
        // step 0.
        if (!step || !ConditionHolds(job, *step, &why)) {
            if (step && !why.empty()) job.Report(*step, "skipped: " + why);
            Next(job);
            continue;
        }
        int32_t r = 0;
        // Still -1 here means that the prompt was handed to the caller, who stepped on without
        // marking it as answered. The library then asks by itself before the step resumes.
        if (step->answered == -1) r = ShowOwnPrompt(job, *step);
        if (r == 0) r = RunType(job, *step);
        if (r == kPromptNeeded) {
            // The internal code 17 stops here; callers see ZEL_INST_PROMPT. Marking the step as
            // unanswered is what arms the library's own prompt for the next call.
            step->answered = -1;
            return ZEL_INST_PROMPT;
        }
        if (r < 0) {
            job.error = r;
            return r;
        }
    }
    return 0;
}

// ---- Making the job ---------------------------------------------------------

void AddOwnSteps(ZelInstallJob &job) {
    Step copy;
    copy.type = ZEL_INST_COPY;
    copy.own = true;
    copy.sourceGiven = true;
    copy.source = job.path;
    copy.destination = names::ResolveCase(job.roots.windows + "/ZELHOME/" + job.fileName);
    copy.mode = CompareMode::VersionThenDate;
    job.steps.push_back(std::move(copy));

    Step driver;
    driver.type = ZEL_INST_INI;
    driver.own = true;
    driver.setscan = true;
    driver.needsSelect = true;
    driver.section = "Scanner";
    driver.key = "Driver";
    driver.value = job.baseName;
    job.steps.push_back(driver);

    // Starts as a copy of the driver step and so inherits needsSelect: the model is written only
    // when the driver is to be selected and a model name is set.
    Step model = driver;
    model.needsModel = true;
    model.section = job.baseName;
    model.key = "Model";
    model.value.clear();  // the model name, taken when the step runs
    job.steps.push_back(std::move(model));
}

// Reads one script when it is there: 0 (also when it is not), or its error.
int32_t AddScript(Script *script, const std::string &folder, bool scsiLayer) {
    const std::string path = names::ResolveCase(folder + "/" + kScriptName);
    if (!fs::IsRegularFile(path)) return 0;
    std::shared_ptr<const platform::ini::Document> document = platform::ini::Snapshot(path);
    // The file is there but could not be read as a document, which is an error, unlike a script
    // that does not exist.
    if (!document) return ZEL_INST_ERR_RECORD;
    return ReadScript(*document, names::ResolveCase(folder), scsiLayer, script);
}

// For /cd/scan.so the folder is /cd, the base name is scan, and the first script is sought in
// /cd/SUPPORT/scan. The job is handed over at the very end, so a failure on the way frees it and
// leaves *made untouched.
int32_t MakeJob(const char *path, std::unique_ptr<ZelInstallJob> *made) {
    auto job = std::make_unique<ZelInstallJob>();
    std::optional<std::string> absolute = AbsoluteName(path);
    if (!absolute || *absolute == "/") return ZERR_BAD_PARAM;
    job->path = names::ResolveCase(*absolute);
    job->disk = std::string(names::DirectoryPart(job->path));
    if (job->disk.empty()) job->disk = "/";
    job->fileName = std::string(names::LastComponent(job->path));
    size_t dot = job->fileName.rfind('.');
    // Only the last extension goes: a.b.so gives a.b. A name whose only dot comes first, such as
    // .scan, is kept whole rather than becoming empty.
    job->baseName = dot == std::string::npos || dot == 0 ? job->fileName : job->fileName.substr(0, dot);
    job->roots = Roots::Current();
    // Without a configuration directory there is no ZELHOME to install to.
    if (job->roots.windows.empty()) return ZERR_BAD_PATH;
    job->osClass = os::Current();

    AddOwnSteps(*job);
    Script script;
    const std::string support = job->disk + "/SUPPORT/";
    if (int32_t r = AddScript(&script, support + job->baseName, false)) return r;
    std::string_view scsi = os::ScsiScriptFolder(job->osClass);
    if (!scsi.empty())
        if (int32_t r = AddScript(&script, support + std::string(scsi), true)) return r;
    if (script.title) job->title = *script.title;
    for (Step &step : script.steps) job->steps.push_back(std::move(step));

    // Must stay the last step, since its message sums up what the others have copied.
    Step finish;
    finish.type = ZEL_INST_FINISH;
    finish.own = true;
    job->steps.push_back(std::move(finish));
    *made = std::move(job);
    return 0;
}

// ---- Properties ---------------------------------------------------------------

enum class Fits { Yes, NoStep, WrongType };

// Type 0 accepts a step of any type. Before the first step and after the last there is no current
// step, and the properties of a step then cannot be read or set.
Fits StepOfType(ZelInstallJob &job, int32_t type, Step **step) {
    *step = job.Current();
    if (!*step) return Fits::NoStep;
    if (type != 0 && (*step)->type != type) return Fits::WrongType;
    return Fits::Yes;
}

// Answers a pointer into the job, which holds until that text or the step list changes. On null,
// *error tells an unknown property from one that does not fit the current step.
const std::string *TextProperty(ZelInstallJob &job, int32_t property, int32_t *error) {
    Step *step = nullptr;
    switch (property) {
    case ZEL_INST_MODEL: return &job.model;
    case ZEL_INST_TITLE: return &job.title;
    case ZEL_INST_PROMPT_TEXT:
    case ZEL_INST_PROMPT_TEXT_2:
    case ZEL_INST_PROMPT_TEXT_3:
        if (StepOfType(job, 0, &step) != Fits::Yes) break;
        return &step->shownPrompt;
    case ZEL_INST_ASK_DEFAULT:
        if (StepOfType(job, ZEL_INST_ASK, &step) != Fits::Yes) break;
        return &step->shownDefault;
    case ZEL_INST_ANSWER:
        if (StepOfType(job, ZEL_INST_ASK, &step) != Fits::Yes) break;
        return &step->answer;
    default: *error = ZERR_TAG_NOT_FOUND; return nullptr;
    }
    *error = ZERR_INVALID_STATE;
    return nullptr;
}

}  // namespace
}  // namespace zel::install

using namespace zel::install;

void ZelInstallJob::Report(const zel::install::Step &step, const std::string &text) const {
    // The text is often a temporary of the calling step, so a report function that wants to keep
    // it must copy it.
    if (report) report(reportContext, step.own ? -1 : static_cast<int32_t>(step.command), text.c_str());
}

zel::install::Step *ZelInstallJob::Current() {
    if (current < 0 || current >= static_cast<ptrdiff_t>(steps.size())) return nullptr;
    return &steps[static_cast<size_t>(current)];
}

void ZelInstallJob::SetOutcome(const zel::install::Step &step, std::string value) {
    // The job's own steps are no commands: their outcomes would overwrite
    // (or stand in for) the variable of the script's CMD0.
    if (!step.own) variables.Set(step.command, std::move(value));
}

int32_t ZelInstallJob::Expand(const std::string &text, std::string *out) const {
    // The qualification is needed: a plain Expand would find this member function instead of the
    // free one.
    return zel::install::Expand(text, roots, variables, out);
}

ZEL_API int32_t ZEL_CALL ZelInstallDriverInit(ZelInstallJob **job, const char *path) {
    if (!job) return ZERR_BAD_PARAM;
    *job = nullptr;
    if (!path) return ZERR_BAD_PARAM;
    return zel::StatusOf([&] {
        std::unique_ptr<ZelInstallJob> made;
        if (int32_t r = MakeJob(path, &made)) return r;
        *job = made.release();
        return 0;
    });
}

ZEL_API int32_t ZEL_CALL ZelInstallDriverStep(ZelInstallJob *job) {
    if (!job) return ZERR_BAD_PARAM;
    int32_t r = zel::StatusOf([&] { return StepJob(*job); });
    // StepJob records its own errors. This catches a negative status that StatusOf produced
    // instead, so that the job cannot be stepped on after it.
    if (r < 0 && !job->error) job->error = r;
    return r;
}

ZEL_API int32_t ZEL_CALL ZelInstallDriverDone(ZelInstallJob *job) {
    if (!job) return 0;
    // Read before the job is deleted. The caller's pointer is dead after this call, whatever the
    // result.
    const int32_t r = job->restart ? ZEL_INST_RESTART : 0;
    delete job;
    return r;
}

ZEL_API int32_t ZEL_CALL ZelInstallDriverSetLong(ZelInstallJob *job, int32_t property, intptr_t value) {
    if (!job) return ZERR_BAD_PARAM;
    zel::install::Step *step = nullptr;
    switch (property) {
    case ZEL_INST_PARENT: job->parent = static_cast<uintptr_t>(value); return 0;
    // Looked at when a step is reached, so it has to be set before the job gets to the steps that
    // depend on it.
    case ZEL_INST_SELECT: job->select = value != 0; return 0;
    case ZEL_INST_DRY_RUN: job->dryRun = value != 0; return 0;
    case ZEL_INST_ANSWERED:
        if (StepOfType(*job, 0, &step) != Fits::Yes) return ZERR_INVALID_STATE;
        // Setting 0 asks for the library's own prompt at the next step call; any other value
        // accepts the answer now stored in the step.
        step->answered = value ? 1 : -1;
        return 0;
    case ZEL_INST_YESNO_ANSWER:
        if (StepOfType(*job, ZEL_INST_ASKYESNO, &step) != Fits::Yes) return ZERR_INVALID_STATE;
        step->answerYes = value != 0;
        return 0;
    default: return ZERR_TAG_NOT_FOUND;
    }
}

ZEL_API int32_t ZEL_CALL ZelInstallDriverGetLong(ZelInstallJob *job, int32_t property, intptr_t *value) {
    if (!job || !value) return ZERR_BAD_PARAM;
    zel::install::Step *step = nullptr;
    switch (property) {
    case ZEL_INST_PARENT: *value = static_cast<intptr_t>(job->parent); return 0;
    case ZEL_INST_SELECT: *value = job->select ? 1 : 0; return 0;
    case ZEL_INST_DRY_RUN: *value = job->dryRun ? 1 : 0; return 0;
    case ZEL_INST_STEP_TYPE:
        if (StepOfType(*job, 0, &step) != Fits::Yes) return ZERR_INVALID_STATE;
        *value = step->type;
        return 0;
    case ZEL_INST_COMMAND:
        if (StepOfType(*job, 0, &step) != Fits::Yes) return ZERR_INVALID_STATE;
        *value = step->own ? -1 : static_cast<intptr_t>(step->command);
        return 0;
    case ZEL_INST_ANSWERED:
        if (StepOfType(*job, 0, &step) != Fits::Yes) return ZERR_INVALID_STATE;
        *value = step->answered == 1 ? 1 : 0;
        return 0;
    case ZEL_INST_YESNO_DEFAULT:
    case ZEL_INST_YESNO_ANSWER:
        if (StepOfType(*job, ZEL_INST_ASKYESNO, &step) != Fits::Yes) return ZERR_INVALID_STATE;
        *value = (property == ZEL_INST_YESNO_DEFAULT ? step->defaultYes : step->answerYes) ? 1 : 0;
        return 0;
    case ZEL_INST_ASK_IS_DIR:
        if (StepOfType(*job, ZEL_INST_ASK, &step) != Fits::Yes) return ZERR_INVALID_STATE;
        *value = step->askDirectory ? 1 : 0;
        return 0;
    default: return ZERR_TAG_NOT_FOUND;
    }
}

ZEL_API int32_t ZEL_CALL ZelInstallDriverSetAscii(ZelInstallJob *job, int32_t property, const char *text) {
    if (!job || !text) return ZERR_BAD_PARAM;
    return zel::StatusOf([&]() -> int32_t {
        zel::install::Step *step = nullptr;
        switch (property) {
        case ZEL_INST_MODEL: job->model = text; return 0;
        case ZEL_INST_ANSWER:
            if (StepOfType(*job, ZEL_INST_ASK, &step) != Fits::Yes) return ZERR_INVALID_STATE;
            // Stores the text but does not mark the prompt as answered. The caller also sets
            // ZEL_INST_ANSWERED, or the library asks with this text as its default.
            step->answer = text;
            return 0;
        default: return ZERR_TAG_NOT_FOUND;
        }
    });
}

ZEL_API int32_t ZEL_CALL ZelInstallDriverGetAscii(ZelInstallJob *job, int32_t property, char *buffer, uint32_t size) {
    if (!job) return ZERR_BAD_PARAM;
    int32_t error = 0;
    const std::string *text = TextProperty(*job, property, &error);
    if (!text) return error;
    // Capped so that the length fits the signed result, where negative values are errors. A null
    // buffer asks for the length alone, without a terminator.
    const size_t length = std::min<size_t>(text->size(), INT32_MAX);
    if (!buffer) return static_cast<int32_t>(length);
    return static_cast<int32_t>(zel::CopyBounded(buffer, size, std::string_view(*text).substr(0, length)));
}

ZEL_API int32_t ZEL_CALL ZelInstallDriverSetReport(ZelInstallJob *job, ZelInstallReportProc report, void *context) {
    if (!job) return ZERR_BAD_PARAM;
    // Null switches reporting off. The context is handed back to the function as it is.
    job->report = report;
    job->reportContext = context;
    return 0;
}

// The whole run in one call: make the job, set its properties, then alternate between stepping and
// the library's own prompts until the job ends or fails.
ZEL_API int32_t ZEL_CALL ZelInstallDriver(uintptr_t hwndParent, const char *path, const char *model) {
    ZelInstallJob *job = nullptr;
    int32_t r = ZelInstallDriverInit(&job, path);
    if (r < 0) return r;
    if (model) r = ZelInstallDriverSetAscii(job, ZEL_INST_MODEL, model);
    if (r == 0) r = ZelInstallDriverSetLong(job, ZEL_INST_PARENT, static_cast<intptr_t>(hwndParent));
    while (r == 0 && (r = ZelInstallDriverStep(job)) == ZEL_INST_PROMPT) {
        // Not null here: ZEL_INST_PROMPT leaves the index on the step that is asking.
        zel::install::Step *step = job->Current();
        r = zel::StatusOf([&] { return ShowOwnPrompt(*job, *step); });
    }
    // Also runs after an error, since it frees the job. The error then takes precedence over a
    // restart request.
    const int32_t done = ZelInstallDriverDone(job);
    return r < 0 ? r : done;
}
