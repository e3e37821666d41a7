#include "scan.h"

#include <cstdio>
#include <vector>

#include "interruption.h"

namespace zelscan {

namespace {

// Pulls in a row that bring no bytes before zelscan gives up on a driver:
// few once the whole page is there (the next pull should end the zone),
// many before (a driver may answer while it waits for its device). A
// pipe whose filters hold the page until its end brings nothing for as
// many pulls as the page has buffers.
constexpr int kIdlePullsAfterPage = 64;
constexpr uint64_t kIdlePullsInPage = 100000;

constexpr uint32_t kLargestPull = 0xFFFF;

bool EndsStack(int32_t code) {
    const int32_t number = ZelErrorNumber(code);
    return number == ZERR_END_OF_STACK || number == ZERR_FEEDER_EMPTY;
}

// The scanner's page in bytes, from its tags.
uint64_t ScannerPageBytes(const ZelDrvHandle *head, uint64_t *rowBytes) {
    int32_t width = 0, length = 0, samples = 0, bits = 0;
    *rowBytes = 0;
    if (ZelTagGetLong(head, ZEL_TAG_IMAGE_WIDTH, 0, &width) != 0 ||
        ZelTagGetLong(head, ZEL_TAG_SAMPLES_PER_PIXEL, 0, &samples) != 0 ||
        ZelTagGetLong(head, ZEL_TAG_BITS_PER_SAMPLE, 0, &bits) != 0 || width <= 0 || samples <= 0 || bits <= 0)
        return 0;
    *rowBytes = (uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(samples) *
                     static_cast<uint32_t>(bits) + 7) / 8;
    if (ZelTagGetLong(head, ZEL_TAG_IMAGE_LENGTH, 0, &length) != 0 || length <= 0) return 0;
    return *rowBytes * static_cast<uint32_t>(length);
}

// Pulls of whole rows, as many as one message carries, so that the
// writer gets rows without gathering pieces of them.
uint16_t PullSize(const ZelDrvHandle *head, uint16_t asked) {
    uint64_t rowBytes = 0;
    ScannerPageBytes(head, &rowBytes);
    const uint32_t largest = asked ? asked : kLargestPull;
    if (rowBytes == 0 || rowBytes > largest) return static_cast<uint16_t>(largest);
    return static_cast<uint16_t>(largest / rowBytes * rowBytes);
}

// The run context, ended and freed on every path.
class Run {
public:
    ~Run() { Done(); }
    ZelDrvRunContext **address() { return &context_; }
    ZelDrvRunContext *get() const { return context_; }
    int32_t Done() {
        if (!context_) return 0;
        int32_t r = ZelDrvRunDone(context_);
        context_ = nullptr;
        return r;
    }

private:
    ZelDrvRunContext *context_ = nullptr;
};

// Ends the zone of the context: the filters deliver what they held (a
// coder's last bytes, a whole decoded page) on the way.
int32_t EndZone(ZelDrvRunContext *context) {
    if (!context->Zone.lpfnProc) return 0;
    const int32_t r = ZelDrvEndZone(&context->Zone);
    context->Zone = {};
    return r;
}

int32_t EndPage(ZelDrvRunContext *context) {
    int32_t r = EndZone(context);
    if (context->Page.lpfnProc) {
        const int32_t end = ZelDrvEndPage(&context->Page);
        context->Page = {};
        if (r == 0) r = end;
    }
    return r;
}

// Starts the next page and its zone in the context's stack; the data
// starts with the next step, as on the first page.
int32_t StartPage(ZelDrvRunContext *context) {
    context->DataStarted = 0;
    int32_t r = ZelDrvStartPage(&context->Stack, &context->Page);
    if (r != 0) {
        context->Page = {};
        return r;
    }
    r = ZelDrvStartZone(&context->Page, &context->Zone);
    if (r != 0) context->Zone = {};
    return r;
}

}  // namespace

ScanOutcome ScanStack(const Session &session, ImageSink &sink, const ScanOptions &options, Progress &progress,
                      PageHooks &hooks) {
    ScanOutcome outcome;
    auto failed = [&](Status status, int32_t cause) {
        outcome.status = std::move(status);
        outcome.cause = cause;
        return outcome;
    };
    StoppableScan stoppable;
    Status status = hooks.BeforePage(1);
    if (!status) return failed(status, 0);
    Run run;
    int32_t r = ZelDrvRunStart(session.head(), run.address());
    if (r != 0) return failed(session.Failure("cannot start the scan", r), r);
    std::vector<uint8_t> buffer(kLargestPull);

    for (uint32_t page = 1;; ++page) {
        const std::string where = "page " + std::to_string(page);
        const uint16_t pull = PullSize(session.head(), options.pull);
        uint64_t scannerRow = 0;
        const uint64_t scannerPage = ScannerPageBytes(session.head(), &scannerRow);
        // A pipe that holds the page may bring nothing for as many pulls as
        // the scanner's page has bytes (buffers of one byte).
        const uint64_t idleInPage = options.holdingPipe ? std::max(kIdlePullsInPage, 2 * scannerPage + 1000)
                                                        : kIdlePullsInPage;
        bool shown = false;
        uint64_t idle = 0;
        uint64_t received = 0;
        for (;;) {
            if (const int signal = StopSignal()) {
                outcome.signal = signal;
                return outcome;
            }
            r = ZelDrvRunStep(run.get(), buffer.data(), pull, 0);
            if (!shown && sink.pageOpen()) {
                progress.PageStarted(page, options.pages, sink.geometry());
                shown = true;
                // Counted afresh from the page's start: a filter that holds
                // the page brings it whole in one step, as many bytes as
                // the page before may have had.
                received = 0;
            }
            if (r < 0) break;
            const uint64_t total = sink.geometry().Coded() ? 0 : sink.geometry().PageBytes();
            if (total) progress.Advance(sink.bytesReceived(), total);
            idle = sink.bytesReceived() == received ? idle + 1 : 0;
            received = sink.bytesReceived();
            const bool whole = sink.pageOpen() && total && received >= total;
            if (idle > (whole ? kIdlePullsAfterPage : idleInPage))
                return failed(Status::Failure(where + (whole ? ": the driver sent the whole page but does not end it"
                                                             : ": the driver sends no image data")),
                              0);
        }
        if (ZelErrorNumber(r) != ZERR_END_OF_ZONE) {
            if (!sink.failure().ok()) return failed(Status::Failure(where + ": " + sink.failure().message()), 0);
            return failed(session.Failure(where, r), r);
        }
        // The page is whole only once its zone has ended down the pipe.
        r = EndZone(run.get());
        if (!sink.failure().ok()) return failed(Status::Failure(where + ": " + sink.failure().message()), 0);
        if (r != 0) return failed(session.Failure(where, r), r);
        if (options.blankDropped && !sink.pageOpen()) {
            ++outcome.blank;
            if (options.tellBlank) {
                progress.Interrupt();
                std::fprintf(stderr, "zelscan: %s is blank: left out\n", where.c_str());
            }
        } else {
            status = sink.EndPage();
            if (!status) return failed(Status::Failure(where + ": " + status.message()), 0);
            status = hooks.AfterPage(page);
            if (!status) return failed(status, 0);
            progress.PageDone();
            ++outcome.pages;
        }
        if (options.pages != 0 && page == options.pages) break;

        r = EndPage(run.get());
        if (r != 0) return failed(session.Failure("cannot end " + where, r), r);
        if (const int signal = StopSignal()) {
            outcome.signal = signal;
            return outcome;
        }
        status = hooks.BeforePage(page + 1);
        if (!status) return failed(status, 0);
        r = StartPage(run.get());
        if (r != 0) {
            if (EndsStack(r)) {
                outcome.stackEnd = r;
                break;
            }
            return failed(session.Failure("page " + std::to_string(page + 1), r), r);
        }
    }
    r = run.Done();
    if (r != 0) return failed(session.Failure("cannot end the scan", r), r);
    return outcome;
}

}  // namespace zelscan
