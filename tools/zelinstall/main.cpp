// zelinstall: installs a ZEL driver from its disk folder: the driver
// module file and SUPPORT/<NAME>/ZELSCAN.INS beside it. It runs the
// library's install job step by step, prints what each step does, and
// asks the script's questions on the terminal (or takes their answers
// from the command line).

#include <zel/zel.h>

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "answers.h"

namespace zelinstall {
namespace {

// The help text in Usage states these numbers, so the two change together.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Filled by ParseOptions and handed on as non-const, because looking up an answer in AnswerPrompt
// marks it as used.
struct Options {
    std::string driver;
    std::string model;
    bool select = false;
    bool dryRun = false;
    bool defaults = false;
    bool gui = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    GivenAnswers answers;
};

void Usage(std::FILE *out) {
    std::fputs(
        "Usage: zelinstall [OPTION]... DRIVER\n"
        "Installs the ZEL driver module file DRIVER from its disk folder: copies it\n"
        "into the ZELHOME directory and runs its install script,\n"
        "SUPPORT/<NAME>/ZELSCAN.INS beside it, printing what each step does.\n"
        "\n"
        "  -n, --dry-run          list what would happen; change nothing\n"
        "  -s, --select           make the driver the selected scanner (SETSCAN.INI)\n"
        "  -m, --model=NAME       the model to record for it (with --select)\n"
        "  -a, --answer=N=TEXT    answer the question of command N (CMDN) with TEXT;\n"
        "                         yes/no questions take y, yes, n or no\n"
        "  -y, --defaults         take the default answer of every other question\n"
        "      --gui              ask with the library's own dialogs (GTK, on the display)\n"
        "  -q, --quiet            print only questions, messages and errors\n"
        "  -h, --help             show this help and exit\n"
        "  -V, --version          show the version and exit\n"
        "\n"
        "Questions are asked on standard input; an empty answer (or the end of the\n"
        "input) takes the default. Where files go: the configuration directory\n"
        "($ZEL_WINDIR, else $XDG_CONFIG_HOME/zel, else ~/.config/zel) is $win of\n"
        "the script, the driver directory ($ZEL_SYSDIR, else the installed one) $sys.\n"
        "The exit status is 0 when the driver was installed, 1 when a step failed,\n"
        "2 for a wrong command line.\n",
        out);
}

// Returns 0 to go on, or the exit status for main to end with. Help and version return at once, so
// they need no driver file and nothing after them is checked; main must therefore look at those
// two flags before it uses driver.
int ParseOptions(int argc, char **argv, Options *o) {
    // Lies above every character value, so an option with no short form cannot be mistaken for one
    // that has it.
    enum { kGui = 256 };
    static const option kLong[] = {
        {"dry-run", no_argument, nullptr, 'n'}, {"select", no_argument, nullptr, 's'},
        {"model", required_argument, nullptr, 'm'}, {"answer", required_argument, nullptr, 'a'},
        {"defaults", no_argument, nullptr, 'y'}, {"gui", no_argument, nullptr, kGui},
        {"quiet", no_argument, nullptr, 'q'}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "nsm:a:yqhV", kLong, nullptr)) != -1) {
        switch (c) {
        case 'n': o->dryRun = true; break;
        case 's': o->select = true; break;
        case 'm': o->model = optarg; break;
        case 'a':
            // getopt_long cuts a long option at its first '=' only: "--answer=3=yes" arrives here
            // as "3=yes".
            if (!o->answers.Add(optarg)) {
                std::fprintf(stderr, "zelinstall: --answer takes N=TEXT, not '%s'\n", optarg);
                return kExitUsage;
            }
            break;
        case 'y': o->defaults = true; break;
        case kGui: o->gui = true; break;
        case 'q': o->quiet = true; break;
        case 'h': o->help = true; return 0;
        case 'V': o->version = true; return 0;
        // getopt_long has already printed what is wrong with the option, so only the status is
        // left to return.
        default: return kExitUsage;
        }
    }
    // glibc's getopt_long moves operands behind the options, so optind is now at the first
    // operand. In "zelinstall FILE -q" argc is 3 and optind ends at 2, which is exactly one file.
    if (optind != argc - 1) {
        std::fputs(optind == argc ? "zelinstall: no driver file given\n" : "zelinstall: one driver file only\n",
                   stderr);
        return kExitUsage;
    }
    o->driver = argv[optind];
    return 0;
}

// The installer's own error numbers have no message text in the library.
std::string ErrorText(int32_t code) {
    switch (code) {
    case ZEL_INST_ERR_RECORD: return "a file of the installer could not be read or written";
    case ZEL_INST_ERR_DATA_MISSING: return "registry data: a DATA key is missing";
    case ZEL_INST_ERR_DATA_FORM: return "registry data: a DATA key is not pairs of hexadecimal digits";
    case ZEL_INST_ERR_OLD_TIME: return "the time of the installed file cannot be read";
    case ZEL_INST_ERR_NEW_TIME: return "the time of the new file cannot be read";
    case ZEL_INST_ERR_OLD_VERSION: return "the version of the installed file cannot be read";
    case ZEL_INST_ERR_NEW_VERSION: return "the version of the new file cannot be read";
    case ZEL_INST_ERR_PATH_READ: return "the search-path file cannot be read";
    case ZEL_INST_ERR_PATH_WRITE: return "the search-path file cannot be written";
    case ZEL_INST_ERR_REG_KEY: return "the registry key cannot be created";
    case ZEL_INST_ERR_REG_VALUE: return "the registry value cannot be set";
    case ZEL_INST_ERR_INI: return "the INI file cannot be written";
    case ZEL_INST_ERR_SOURCE: return "a file of the disk cannot be opened";
    case ZEL_INST_ERR_CREATE: return "a file or directory cannot be created";
    case ZEL_INST_ERR_WRITE: return "writing a file failed";
    case ZEL_INST_ERR_TOO_LONG: return "a text of the script grows too long";
    case ZEL_INST_ERR_OUTSIDE: return "the script names a file outside the install directories";
    case ZEL_INST_ERR_PATH_VALUE: return "the script names a directory that cannot be on the search path";
    case ZEL_INST_ERR_REG_ROOT: return "the script names an unknown registry root";
    case ZEL_INST_ERR_REG_DATA: return "the script's registry data cannot be read";
    default: break;
    }
    // The buffer starts as zeros, so if the library writes no text for the code, the number itself
    // is shown, as in "error -5".
    char text[512] = {};
    ZelDrvGetError(nullptr, nullptr, code, text, sizeof text);
    return text[0] ? text : "error " + std::to_string(code);
}

// Install passes its address to the library as the report context, so it has to live until the
// last step is done.
struct Reporter {
    bool quiet = false;
};

// The library calls this back during the steps. A negative command number means there is none to
// show, and the text is printed without the CMD label.
void ZEL_CALL PrintStep(void *context, int32_t command, const char *text) {
    if (static_cast<Reporter *>(context)->quiet) return;
    if (command >= 0)
        std::printf("  [CMD%d] %s\n", command, text);
    else
        std::printf("  %s\n", text);
    // Output to a pipe or file is buffered in blocks; without the flush, step lines could appear
    // after error messages that were written to stderr later.
    std::fflush(stdout);
}

// Asks twice: first without a buffer for the length, then with one that has room for the
// terminating zero as well. A length of 5 gives a buffer of 6. An error or an empty text both come
// back as an empty string.
std::string Text(ZelInstallJob *job, int32_t property) {
    int32_t length = ZelInstallDriverGetAscii(job, property, nullptr, 0);
    if (length <= 0) return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    ZelInstallDriverGetAscii(job, property, buffer.data(), static_cast<uint32_t>(buffer.size()));
    return buffer.data();
}

// The call's result is not looked at; value starts at 0, so that is what the caller gets when
// nothing is stored.
intptr_t Number(ZelInstallJob *job, int32_t property) {
    intptr_t value = 0;
    ZelInstallDriverGetLong(job, property, &value);
    return value;
}

// Answers the current prompt: from --answer, --defaults, or a line of
// standard input (its end, or an empty line, takes the default).
void AnswerPrompt(ZelInstallJob *job, Options &o) {
    const std::string title = Text(job, ZEL_INST_TITLE);
    const std::string prompt = Text(job, ZEL_INST_PROMPT_TEXT);
    const intptr_t type = Number(job, ZEL_INST_STEP_TYPE);
    const intptr_t command = Number(job, ZEL_INST_COMMAND);
    const std::string caption = title.empty() ? "" : title + ": ";
    // The lookup marks the answer as used even if its text turns out to be unfit below, so Install
    // does not warn about it a second time. A prompt with a negative command number cannot be
    // answered from the command line.
    std::optional<std::string> given = command >= 0 ? o.answers.For(command) : std::nullopt;

    if (type == ZEL_INST_ASKYESNO) {
        const bool defaultYes = Number(job, ZEL_INST_YESNO_DEFAULT) != 0;
        std::optional<bool> yes;
        if (given) {
            // Text that is neither yes nor no leaves yes unset, and the loop below then asks as if
            // no answer had been given.
            yes = YesOrNo(*given);
            if (!yes) std::fprintf(stderr, "zelinstall: '%s' answers no yes/no question; asking\n", given->c_str());
        }
        // Repeats until the reply is understood: "maybe" asks again, "n" ends it. An empty line or
        // the end of the input takes the default, so the loop cannot spin on closed input. With
        // --defaults the line is always empty and the first pass ends it.
        while (!yes) {
            std::printf("%s%s[%s] ", caption.c_str(), prompt.c_str(), defaultYes ? "Y/n" : "y/N");
            std::fflush(stdout);
            std::optional<std::string> line = o.defaults ? std::optional<std::string>("") : ReadLine(stdin);
            // A typed line brings its own line end to the terminal; here nobody typed one, so it
            // is printed to keep the next output off the prompt's line.
            if (o.defaults || !line) std::printf("\n");
            if (!line || line->empty()) yes = defaultYes;
            else yes = YesOrNo(*line);
        }
        ZelInstallDriverSetLong(job, ZEL_INST_YESNO_ANSWER, *yes ? 1 : 0);
    } else if (type == ZEL_INST_ASK) {
        const std::string fallback = Text(job, ZEL_INST_ASK_DEFAULT);
        std::string answer;
        // An answer from the command line is taken as it is, even when empty: "-a 3=" sends an
        // empty text, while an empty line typed at the prompt means the fallback.
        if (given) {
            answer = *given;
        } else {
            std::printf("%s%s[%s] ", caption.c_str(), prompt.c_str(), fallback.c_str());
            std::fflush(stdout);
            // --defaults is treated like the end of the input: no line, so the fallback is taken.
            std::optional<std::string> line = o.defaults ? std::nullopt : ReadLine(stdin);
            if (!line) std::printf("\n");
            answer = line && !line->empty() ? *line : fallback;
        }
        ZelInstallDriverSetAscii(job, ZEL_INST_ANSWER, answer.c_str());
    } else {
        // Anything that is not one of the two questions is just shown; no input is read for it.
        std::printf("%s%s\n", caption.c_str(), prompt.c_str());
    }
    std::fflush(stdout);
    // Comes last, once the answer is stored: this is what tells the next step that the prompt is
    // dealt with and needs no dialog of the library.
    ZelInstallDriverSetLong(job, ZEL_INST_ANSWERED, 1);
}

int Install(Options &o) {
    if (o.gui) {
        // The library's prompts are windows: without a display they would
        // answer every question with what commits to nothing.
        char reason[ZEL_UI_REASON_SIZE] = {};
        // Checked before the job is made, so this way out has nothing to finish.
        if (ZelUiCanShow(reason, sizeof reason) == ZEL_UI_NONE) {
            std::fprintf(stderr, "zelinstall: --gui: no dialog can be shown: %s\n", reason);
            return kExitFailure;
        }
    }
    ZelInstallJob *job = nullptr;
    int32_t r = ZelInstallDriverInit(&job, o.driver.c_str());
    if (r < 0) {
        std::fprintf(stderr, "zelinstall: %s: %s\n", o.driver.c_str(), ErrorText(r).c_str());
        return kExitFailure;
    }
    Reporter reporter{o.quiet};
    // The report function and the settings go in before the first step, so that they hold from the
    // first step on.
    ZelInstallDriverSetReport(job, PrintStep, &reporter);
    ZelInstallDriverSetLong(job, ZEL_INST_DRY_RUN, o.dryRun ? 1 : 0);
    ZelInstallDriverSetLong(job, ZEL_INST_SELECT, o.select ? 1 : 0);
    if (!o.model.empty()) ZelInstallDriverSetAscii(job, ZEL_INST_MODEL, o.model.c_str());
    if (!o.quiet)
        std::printf("%s %s\n", o.dryRun ? "What installing would do:" : "Installing", o.driver.c_str());
    // With --gui a prompt stays unanswered: the next step shows the
    // library's own prompt for it.
    while ((r = ZelInstallDriverStep(job)) == ZEL_INST_PROMPT)
        if (!o.gui) AnswerPrompt(job, o);
    // Runs after a failed step as well as after a full run. The job is not touched after this, and
    // r keeps the result of the last step for the check below.
    const int32_t done = ZelInstallDriverDone(job);
    // Which answers went unused is known only once the steps have ended.
    for (long unused : o.answers.Unused())
        std::fprintf(stderr, "zelinstall: warning: command %ld asked no question; --answer %ld unused\n", unused,
                     unused);
    // The loop ends on the first result that is not a prompt; a negative one is an error, and the
    // rest count as installed.
    if (r < 0) {
        std::fprintf(stderr, "zelinstall: %s: %s\n", o.driver.c_str(), ErrorText(r).c_str());
        return kExitFailure;
    }
    if (done == ZEL_INST_RESTART && !o.quiet)
        std::printf("Some changes take effect when the programs that use the library start again "
                    "(or at the next log-in for the search path).\n");
    return 0;
}

}  // namespace
}  // namespace zelinstall

int main(int argc, char **argv) {
    zelinstall::Options o;
    // A nonzero result is a wrong command line. Help and version come back as 0 and are told apart
    // by their flags below.
    if (int r = zelinstall::ParseOptions(argc, argv, &o)) {
        std::fputs("Try 'zelinstall --help' for more information.\n", stderr);
        return r;
    }
    if (o.help) {
        zelinstall::Usage(stdout);
        return 0;
    }
    if (o.version) {
        std::printf("zelinstall (%s)\n", ZEL_VERSION_TEXT);
        return 0;
    }
    return zelinstall::Install(o);
}
