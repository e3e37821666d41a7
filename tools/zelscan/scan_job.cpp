#include "scan_job.h"

#include <zel/imgproc.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "conversion.h"
#include "exit_codes.h"
#include "image_sink.h"
#include "image_writer.h"
#include "interruption.h"
#include "scan.h"

namespace zelscan {

namespace {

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

void Say(Progress &progress, const std::string &line) {
    // A note that finds no memory changes nothing.
    try {
        progress.Note(line);
    } catch (const std::bad_alloc &) {
    }
}

std::string Pages(uint32_t n) { return std::to_string(n) + (n == 1 ? " page" : " pages"); }

std::string Where(const std::string &name) { return name == "-" ? "standard output" : name; }

// Opens a writer whose temporary file a signal removes.
Status OpenWriter(const OutputOptions &output, std::unique_ptr<ImageWriter> *writer, Progress &progress) {
    {
        SignalsHeld held;
        Status status = ImageWriter::Create(output, writer);
        if (!status) return status;
        RemoveOnSignal::Moved(std::as_const(**writer).output().temporaryPath());
    }
    const OutputFile &file = std::as_const(**writer).output();
    (*writer)->WatchTemporaryPath(&RemoveOnSignal::Moved);
    if (!file.warning().empty()) Say(progress, "warning: " + file.warning());
    return {};
}

// -T: every page is checked as a writer would take it, nothing is kept.
class CheckingHooks : public PageHooks {
public:
    CheckingHooks(ImageSink &sink, Progress &progress) : sink_(sink), progress_(progress) {}
    Status AfterPage(uint32_t page) override {
        Say(progress_, "page " + std::to_string(page) + " passed the test (" + std::to_string(sink_.bytesReceived()) +
                           " bytes)");
        return {};
    }

private:
    ImageSink &sink_;
    Progress &progress_;
};

// --batch: a file for every page, named by the pattern.
class BatchHooks : public PageHooks {
public:
    BatchHooks(const Options &o, const OutputOptions &output, ImageSink &sink, Progress &progress)
        : o_(o), output_(output), sink_(sink), progress_(progress) {}

    Status BeforePage(uint32_t) override {
        if (writer_) return {};  // a page that did not start keeps its file open
        OutputOptions output = output_;
        output.name = BatchFileName(o_.batch.pattern, o_.batch.start + static_cast<int64_t>(done_) * o_.batch.increment);
        Status status = OpenWriter(output, &writer_, progress_);
        if (!status) return status;
        name_ = output.name;
        sink_.SetWriter(writer_.get());
        return {};
    }
    Status AfterPage(uint32_t) override {
        Status status = writer_->Finish();
        sink_.SetWriter(nullptr);
        writer_.reset();
        RemoveOnSignal::Moved("");
        if (!status) return status;
        ++done_;
        Say(progress_, "wrote page " + std::to_string(done_) + " to " + name_);
        return {};
    }
    uint32_t done() const { return done_; }

private:
    const Options &o_;
    const OutputOptions &output_;
    ImageSink &sink_;
    Progress &progress_;
    std::unique_ptr<ImageWriter> writer_;
    std::string name_;
    uint32_t done_ = 0;
};

// Asks for the next page on a flatbed; false at the end of the input.
bool Prompt(uint32_t page) {
    std::fprintf(stderr,
                 "Place document no. %u on the scanner.\nPress <RETURN> to continue.\n"
                 "Press Control + D to terminate.\n",
                 page);
    std::fflush(stderr);
    std::string line;
    return static_cast<bool>(std::getline(std::cin, line));
}

int ExitFor(const ScanOutcome &outcome) {
    if (outcome.status.refused()) return kExitUsage;
    if (outcome.cause) return ExitCodeFor(outcome.cause);
    return kExitFailure;
}

void Tell(Progress &progress, const Status &status) {
    progress.Interrupt();
    std::fprintf(stderr, "zelscan: %s\n", status.message().c_str());
}

}  // namespace

// Whether the scanner is set to black and white now.
bool ScansBilevel(const Session &session) {
    int32_t samples = 1, bits = 8;
    ZelTagGetLong(session.head(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, &samples);
    ZelTagGetLong(session.head(), ZEL_TAG_BITS_PER_SAMPLE, 0, &bits);
    return samples == 1 && bits == 1;
}

// The image processor's request in front of the plan's target: the
// image-processing module writes the chain up to the image processor, the
// automatic pipe the rest; a form that a writer makes takes the black and
// white rows after it.
void RequestImageProcessing(uint32_t operations, OutputPlan *plan) {
    if (!plan->pipe) plan->target = {0};
    plan->target.insert(plan->target.begin() + 1, {ZEL_AUTOPIPE_TAG_IP_REQUEST, static_cast<int32_t>(operations)});
    plan->target[0] += 1;
    plan->stems.emplace_back("ZFIMGPRC");
}

int RunScan(Session &session, const Options &o, Progress &progress) {
    OutputOptions output = o.output;
    const bool processing = o.imageProcessing != 0;
    // Black and white pages go into a PDF as CCITT G4, where the filters
    // that code it are there; pages whose text is read stay rows.
    bool pdfG4 = false;
    if (output.format == ImageFormat::Pdf && output.compression == TiffCompression::None && o.via != Via::Writer &&
        output.ocrLanguages.empty() && (processing || ScansBilevel(session))) {
        output.compression = TiffCompression::Group4;
        pdfG4 = true;
    }
    OutputPlan plan;
    Status status = PlanOutput(output, o.via, &plan);
    if (!status) {
        Tell(progress, status);
        return kExitUsage;
    }
    const bool writerForm = !plan.pipe;
    if (processing) RequestImageProcessing(o.imageProcessing, &plan);
    // JPEG from colour is coded from BGR rows (the conversion table's JPEG
    // rows take no RGB), from gray as it is: said in the target, so that
    // the chain does not reduce colour to a palette first.
    if (plan.pipe) {
        const int32_t c = plan.target.size() >= 3 ? plan.target[2] : 0;
        if (plan.target.size() >= 3 && plan.target[1] == 259 && (c == 6 || c == 50014 || c == 50015)) {
            int32_t samples = 1;
            ZelTagGetLong(session.head(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, &samples);
            plan.target.insert(plan.target.end(), {262, samples == 3 ? 120 : 1});
            plan.target[0] += 1;
        }
    }
    Conversion conversion;
    // CCITT G3 and G4 TIFF pages made in the pipe come from the library's
    // compression adapter where it can make them (it finds its own chain
    // for the scanner's settings); the automatic pipe's chain otherwise.
    bool adapter = false;
    if (plan.pipe && !processing && output.format == ImageFormat::Tiff &&
        (output.compression == TiffCompression::Group3 || output.compression == TiffCompression::Group4)) {
        status = session.AttachCompression(output.compression == TiffCompression::Group3 ? 3 : 4, &adapter);
        if (!status) {
            Tell(progress, status);
            return kExitFailure;
        }
    }
    if ((plan.pipe || processing) && !adapter) {
        // The image-processing route keeps the scanner's settings as they
        // are: ZelAutoPipeVorn chooses none for it.
        status = conversion.Find(session, plan, !processing && (o.mode.has_value() || o.depth.has_value() || pdfG4));
        if (!status && pdfG4) {
            // Without the G4 filters the pages go in deflated.
            output.compression = TiffCompression::None;
            status = PlanOutput(output, o.via, &plan);
            if (status && processing) {
                RequestImageProcessing(o.imageProcessing, &plan);
                status = conversion.Find(session, plan, false);
            }
            if (!status) {
                Tell(progress, status);
                return kExitFailure;
            }
        } else if (!status) {
            Tell(progress, status);
            return kExitFailure;
        }
    }
    if (o.verbose) {
        std::string how;
        if (!plan.pipe && conversion.text().empty())
            how = plan.form + " by zelscan's writer over " + plan.writer +
                  (plan.pipeAlso ? " (conversion filters could make it too; the writer is faster)" : "");
        else if (!plan.pipe || (processing && writerForm))
            how = plan.form + " by zelscan's writer over " + plan.writer + ", behind the pipe " + session.name() + "|" +
                  conversion.text();
        else if (adapter)
            how = plan.form + " through the library's compression adapter behind " + session.name();
        else if (conversion.text().empty())
            how = plan.form + ": the scanner delivers it itself";
        else
            how = plan.form + " through the pipe " + session.name() + "|" + conversion.text();
        // Asked for, so told even with -q.
        progress.Interrupt();
        if (const std::string hosted = session.HostedChain(); !hosted.empty())
            std::fprintf(stderr, "zelscan: filters hosted: %s\n", hosted.c_str());
        std::fprintf(stderr, "zelscan: %s\n", how.c_str());
    }

    ImageSink sink;
    status = sink.Load();
    if (!status) {
        Tell(progress, status);
        return kExitFailure;
    }
    sink.SetFileFormat(plan.fileFormat);

    RemoveOnSignal removeOnSignal("");
    std::unique_ptr<ImageWriter> writer;
    if (o.test) {
        OutputOptions check = o.output;
        check.name = "/dev/null";
        status = ImageWriter::CreateCheck(check, &writer);
    } else if (!o.batch.on) {
        status = OpenWriter(output, &writer, progress);
    }
    if (!status) {
        Tell(progress, status);
        return kExitFailure;
    }
    if (writer) sink.SetWriter(writer.get());
    status = session.Append(sink.handle());
    if (!status) {
        Tell(progress, status);
        return kExitFailure;
    }
    Attachment attached(session, sink);

    ScanOptions scan;
    scan.pull = o.pull.value_or(0);
    scan.holdingPipe = conversion.loaded() || adapter;
    scan.blankDropped = (o.imageProcessing & ZEL_IP_DROP_BLANK) != 0;
    scan.tellBlank = o.verbose;
    PageHooks none;
    CheckingHooks checking(sink, progress);
    BatchHooks batch(o, output, sink, progress);
    PageHooks &hooks = o.test ? static_cast<PageHooks &>(checking) : o.batch.on ? batch : none;

    ScanOutcome outcome;
    uint32_t pages = 0;
    if (!o.batch.on) {
        scan.pages = o.pages;
        outcome = ScanStack(session, sink, scan, progress, hooks);
        pages = outcome.pages;
    } else {
        // A batch: one stack holds a feeder's sheets; a flatbed's stack
        // holds one page, so the batch starts another for each page it
        // still wants.
        const int64_t wanted = o.batch.count;
        for (;;) {
            if (o.batch.prompt && !Prompt(batch.done() + 1)) break;
            scan.pages = o.batch.prompt ? 1 : wanted < 0 ? 0 : static_cast<uint32_t>(wanted - batch.done());
            outcome = ScanStack(session, sink, scan, progress, hooks);
            pages = batch.done();
            if (!outcome.status.ok() || outcome.signal) break;
            if (wanted >= 0 && batch.done() >= wanted) break;
            const bool flatbedEnd = ZelErrorNumber(outcome.stackEnd) == ZERR_END_OF_STACK;
            if (!o.batch.prompt && !(flatbedEnd && wanted > 0)) break;
        }
        if (outcome.status.ok() && !outcome.signal)
            Say(progress, "batch terminated, " + Pages(pages) + " scanned");
    }

    const bool stopped = !outcome.status.ok() || outcome.signal;
    if (!stopped) {
        if (o.batch.on) return kExitSuccess;
        if (pages == 0) {
            Tell(progress, Status::Failure(outcome.blank ? "every page scanned was blank (--skip-blank left out " +
                                                               Pages(outcome.blank) + ")"
                                                         : "the scan delivered no page"));
            return kExitFailure;
        }
        status = writer->Finish();
        if (!status) {
            Tell(progress, status);
            return kExitFailure;
        }
        std::string note = o.test ? "the test scan of " + Pages(pages) + " passed"
                                  : "wrote " + Pages(pages) + " to " + Where(o.output.name);
        if (outcome.blank) note += " (" + Pages(outcome.blank) + " blank, left out)";
        if (outcome.stackEnd && o.pages != 0 && pages + outcome.blank < o.pages)
            note += " (the stack ended after " + Pages(pages + outcome.blank) + " of " + std::to_string(o.pages) + ": " +
                    session.ErrorText(outcome.stackEnd) + ")";
        Say(progress, note);
        return kExitSuccess;
    }

    // The scan stopped: what it scanned whole is kept.
    // The cause is told last, after what was kept.
    if (!o.batch.on && !o.test && pages > 0) {
        Status dropped = writer->DropOpenPage();
        if (dropped) dropped = writer->Finish();
        if (dropped)
            Tell(progress, Status::Failure("kept the " + Pages(pages) + " scanned whole in " + Where(o.output.name)));
        else
            Tell(progress, Status::Failure("the " + Pages(pages) + " scanned whole could not be kept: " + dropped.message()));
    } else if (o.batch.on && pages > 0) {
        Tell(progress, Status::Failure("the files of the " + Pages(pages) + " scanned whole are kept"));
    }
    if (writer) writer->Abandon();
    if (outcome.signal) {
        Tell(progress, Status::Failure("the scan was stopped (" + SignalName(outcome.signal) + ")"));
        EndBySignal(outcome.signal);
    }
    Tell(progress, outcome.status);
    return ExitFor(outcome);
}

}  // namespace zelscan
