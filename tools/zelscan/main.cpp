// zelscan: scans pages with a ZEL scanner driver through the library's
// public interface and writes them to TIFF, PNG, PNM, JPEG, PDF or the
// files the conversion filters make.

#include <zel/zel.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "conversion.h"
#include "dialogs.h"
#include "exit_codes.h"
#include "listing.h"
#include "options.h"
#include "progress.h"
#include "scan_job.h"
#include "session.h"
#include "settings_dialog.h"
#include "tag_names.h"

namespace zelscan {

namespace {

int Fail(Progress &progress, const Status &status) {
    progress.Interrupt();
    std::fprintf(stderr, "zelscan: %s\n", status.message().c_str());
    return status.refused() ? kExitUsage : kExitFailure;
}

// Whether a --set names the feeder's sides or the source: those go first,
// so that the settings after them reach every side they choose.
bool ChoosesSides(const std::string &name) {
    std::optional<uint16_t> tag = ParseTagDesignation(name);
    return tag && (*tag == 0x69A || *tag == 0x6B0);
}

Status ApplySettings(Session &session, const Options &o) {
    Status status;
    if (!o.loadSettings.empty()) status = session.LoadSettingsFile(o.loadSettings, o.section);
    if (status && !o.loadText.empty()) status = session.LoadSettingsText(o.loadText);
    if (status && !o.source.empty()) status = session.SetSource(o.source);
    for (const auto &[name, value] : o.sets)
        if (status && ChoosesSides(name)) status = session.SetTag(name, value);
    if (status && o.mode) status = session.SetMode(*o.mode, o.depth);
    if (status && !o.mode && o.depth) status = session.SetDepth(*o.depth);
    if (status && o.resolution) status = session.SetResolution(o.resolution->first, o.resolution->second);
    if (status && o.area) status = session.SetArea(*o.area);
    if (status && o.geometry.Any()) status = session.SetGeometry(o.geometry);
    for (const auto &[name, value] : o.sets) {
        if (!status) break;
        if (!ChoosesSides(name)) status = session.SetTag(name, value);
    }
    if (status && o.settingsDialog) status = ShowSettingsDialog(session);
    if (status && !o.saveSettings.empty()) status = session.SaveSettingsFile(o.saveSettings, o.section);
    if (status && !o.saveText.empty()) status = session.SaveSettingsText(o.saveText);
    return status;
}

int Run(const Options &o) {
    const Progress::Style style =
        o.progress ? Progress::StyleFor(stderr, false) : Progress::StyleFor(stderr, o.quiet);
    Progress progress(style, stderr);
    if (!o.driver.directory.empty()) {
        struct stat info {};
        const int reason = stat(o.driver.directory.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
        if (reason) return Fail(progress, Status::Refused("--driver-dir " + o.driver.directory + ": " + SystemReason(reason)));
    }
    if (o.list) {
        Status status = ListModels(o.driver.directory, o.refresh, stdout);
        return status ? kExitSuccess : Fail(progress, status);
    }
    if (o.listFilters) {
        Status status = ListFilters(stdout);
        return status ? kExitSuccess : Fail(progress, status);
    }
    if (o.selection != SelectionDialog::None)
        return ShowSelectionDialog(o.selection, o.driver.driver, o.driver.directory);
    // A page chosen by name needs the library's page sizes in front of a
    // driver that has none of its own.
    DriverChoice driver = o.driver;
    for (const auto &set : o.sets)
        if (ParseTagDesignation(set.first) == ZEL_TAG_PAGE_SIZE) driver.pageSizes = true;
    std::unique_ptr<Session> session;
    Status status = Session::Open(driver, &session);
    if (!status) return Fail(progress, status);
    status = ApplySettings(*session, o);
    if (!status) return Fail(progress, status);
    if (o.showSettings) {
        status = ListSettings(*session, stdout);
        return status ? kExitSuccess : Fail(progress, status);
    }
    if (o.dialog != DriverDialog::None) return ShowDriverDialog(*session, o.dialog);
    if (!o.Scans()) return kExitSuccess;
    return RunScan(*session, o, progress);
}

// The library's use, ended on every way out of the program (an exception
// too, so that what the library holds is given back).
class LibraryUse {
public:
    LibraryUse() { ZeldfltInit(); }
    ~LibraryUse() { ZeldfltDone(); }
    LibraryUse(const LibraryUse &) = delete;
    LibraryUse &operator=(const LibraryUse &) = delete;
};

// Whatever went to standard output must have arrived: a full disk or a
// closed pipe fails a run that would otherwise succeed.
int CheckStandardOutput(int status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    const int error = errno ? errno : EIO;
    if (status != 0) return status;  // the run's own failure was told
    std::fprintf(stderr, "zelscan: cannot write to standard output: %s\n", SystemReason(error).c_str());
    return kExitFailure;
}

// A standard descriptor that is closed would be taken by the next file
// the program opens (a spool file as descriptor 1 would receive the
// image). It gets /dev/null; true when descriptor 1 was closed.
bool GuardStandardDescriptors() {
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) outputClosed = true;
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return outputClosed;
}

int Main(int argc, char **argv) {
    const bool outputClosed = GuardStandardDescriptors();
    ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zelscan: %s\nTry 'zelscan --help' for more information.\n",
                     parsed.error.c_str());
        return kExitUsage;
    }
    // How large a classic TIFF may grow before a stack moves to a BigTIFF:
    // 4 GiB, less for tests, which cannot write gigabytes.
    if (const char *limit = std::getenv("ZELSCAN_CLASSIC_TIFF_LIMIT")) {
        char *end = nullptr;
        const unsigned long long bytes = std::strtoull(limit, &end, 10);
        if (end != limit && *end == 0 && bytes > 0 && bytes < parsed.options.output.classicTiffLimit)
            parsed.options.output.classicTiffLimit = bytes;
    }
    if (outputClosed && parsed.options.WritesStandardOutput()) {
        std::fprintf(stderr, "zelscan: cannot write to standard output: %s\n", SystemReason(EBADF).c_str());
        return kExitFailure;
    }
    if (parsed.options.help || parsed.options.version) {
        errno = 0;
        const std::string text = parsed.options.help ? HelpText() : VersionText();
        if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "zelscan: cannot write to standard output: %s\n", SystemReason(errno ? errno : EIO).c_str());
            return kExitFailure;
        }
        return CheckStandardOutput(kExitSuccess);
    }
    int status = kExitFailure;
    {
        LibraryUse library;
        status = Run(parsed.options);
    }
    return CheckStandardOutput(status);
}

}  // namespace

}  // namespace zelscan

int main(int argc, char **argv) {
    try {
        return zelscan::Main(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "zelscan: %s\n", zelscan::kNoMemoryText);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "zelscan: %s\n", error.what());
    }
    return zelscan::kExitFailure;
}
