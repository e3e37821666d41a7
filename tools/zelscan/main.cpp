// zelscan: scans pages with a ZEL scanner driver through the library's
// public interface and writes them to TIFF, PNG or PNM.

#include <zel/zel.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "dialogs.h"
#include "image_sink.h"
#include "image_writer.h"
#include "interruption.h"
#include "listing.h"
#include "options.h"
#include "progress.h"
#include "scan.h"
#include "session.h"
#include "settings_dialog.h"
#include "tag_names.h"

namespace zelscan {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(Progress &progress, const Status &status) {
    progress.Interrupt();
    std::fprintf(stderr, "zelscan: %s\n", status.message().c_str());
    return kExitFailure;
}

Status ApplySettings(Session &session, const Options &o) {
    Status status;
    if (!o.loadSettings.empty()) status = session.LoadSettingsFile(o.loadSettings, o.section);
    if (status && !o.loadText.empty()) status = session.LoadSettingsText(o.loadText);
    if (status && o.mode) status = session.SetMode(*o.mode);
    if (status && o.resolution) status = session.SetResolution(o.resolution->first, o.resolution->second);
    if (status && o.area) status = session.SetArea(*o.area);
    for (const auto &[name, value] : o.sets) {
        if (!status) break;
        status = session.SetTag(name, value);
    }
    if (status && o.settingsDialog) status = ShowSettingsDialog(session);
    if (status && !o.saveSettings.empty()) status = session.SaveSettingsFile(o.saveSettings, o.section);
    if (status && !o.saveText.empty()) status = session.SaveSettingsText(o.saveText);
    return status;
}

// The sink stays the pipe's tail while it is attached, and no longer than
// it is loaded.
class Attachment {
public:
    Attachment(Session &session, const ImageSink &sink) : session_(session), sink_(sink) {}
    ~Attachment() { session_.Detach(sink_.handle()); }
    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;

private:
    Session &session_;
    const ImageSink &sink_;
};

int Scan(Session &session, const Options &o, Progress &progress) {
    ImageSink sink;
    Status status = sink.Load();
    if (!status) return Fail(progress, status);
    std::unique_ptr<ImageWriter> writer;
    status = ImageWriter::Create(o.output, &writer);
    if (!status) return Fail(progress, status);
    RemoveOnSignal removeOnSignal(std::as_const(*writer).output().temporaryPath());
    sink.SetWriter(writer.get());
    // CCITT pages made in the pipe, by the library's compression adapter,
    // where it can make them; libtiff codes the rows otherwise.
    if (o.output.format == ImageFormat::Tiff &&
        (o.output.compression == TiffCompression::Group3 || o.output.compression == TiffCompression::Group4)) {
        bool attached = false;
        status = session.AttachCompression(o.output.compression == TiffCompression::Group3 ? 3 : 4, &attached);
        if (!status) return Fail(progress, status);
    }
    status = session.Append(sink.handle());
    if (!status) return Fail(progress, status);
    uint32_t pages = 0;
    {
        Attachment attached(session, sink);
        status = ScanStack(session, sink, o.pages, progress, &pages);
    }
    if (!status) return Fail(progress, status);
    status = writer->Finish();
    if (!status) return Fail(progress, status);
    // The file is in place: a note that finds no memory changes nothing.
    try {
        const std::string where = o.output.name == "-" ? "standard output" : o.output.name;
        progress.Note("wrote " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + " to " + where);
    } catch (const std::bad_alloc &) {
    }
    return 0;
}

int Run(const Options &o) {
    Progress progress(Progress::StyleFor(stderr, o.quiet), stderr);
    if (o.list) {
        Status status = ListModels(o.driver.directory, stdout);
        return status ? 0 : Fail(progress, status);
    }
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
        return status ? 0 : Fail(progress, status);
    }
    if (o.dialog != DriverDialog::None) return ShowDriverDialog(*session, o.dialog);
    if (!o.Scans()) return 0;
    return Scan(*session, o, progress);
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

int Main(int argc, char **argv) {
    ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zelscan: %s\nTry 'zelscan --help' for more information.\n",
                     parsed.error.c_str());
        return kExitUsage;
    }
    if (parsed.options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return CheckStandardOutput(0);
    }
    if (parsed.options.version) {
        std::fputs(VersionText().c_str(), stdout);
        return CheckStandardOutput(0);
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
