#include "scan.h"

#include <vector>

namespace zelscan {

namespace {

// Pulls in a row that bring no bytes before zelscan gives up on a driver:
// few once the whole page is there (the next pull should end the zone),
// many before (a driver may answer while it waits for its device).
constexpr int kIdlePullsAfterPage = 64;
constexpr int kIdlePullsInPage = 100000;

constexpr uint32_t kLargestPull = 0xFFFF;

bool EndsStack(int32_t code) {
    const int32_t number = ZelErrorNumber(code);
    return number == ZERR_END_OF_STACK || number == ZERR_FEEDER_EMPTY;
}

// Pulls of whole rows, as many as one message carries, so that the
// writer gets rows without gathering pieces of them.
uint16_t PullSize(const ZelDrvHandle *head) {
    int32_t width = 0, samples = 0, bits = 0;
    if (ZelTagGetLong(head, ZEL_TAG_IMAGE_WIDTH, 0, &width) != 0 ||
        ZelTagGetLong(head, ZEL_TAG_SAMPLES_PER_PIXEL, 0, &samples) != 0 ||
        ZelTagGetLong(head, ZEL_TAG_BITS_PER_SAMPLE, 0, &bits) != 0 || width <= 0 || samples <= 0 ||
        bits <= 0)
        return kLargestPull;
    const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(samples) *
                                   static_cast<uint32_t>(bits) + 7) / 8;
    if (rowBytes > kLargestPull) return kLargestPull;
    return static_cast<uint16_t>(kLargestPull / rowBytes * rowBytes);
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

// Ends the zone and the page of the context, for the next page of the
// same stack; 0 or the first end's error.
int32_t EndPage(ZelDrvRunContext *context) {
    int32_t r = 0;
    if (context->Zone.lpfnProc) {
        r = ZelDrvEndZone(&context->Zone);
        context->Zone = {};
    }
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

Status ScanStack(const Session &session, ImageSink &sink, uint32_t pages, Progress &progress,
                 uint32_t *pagesDone) {
    *pagesDone = 0;
    Run run;
    int32_t r = ZelDrvRunStart(session.head(), run.address());
    if (r != 0) return session.Failure("cannot start the scan", r);
    std::vector<uint8_t> buffer(kLargestPull);

    for (uint32_t page = 1;; ++page) {
        const std::string where = "page " + std::to_string(page);
        const uint16_t pull = PullSize(session.head());
        bool shown = false;
        int idle = 0;
        uint64_t received = 0;
        for (;;) {
            r = ZelDrvRunStep(run.get(), buffer.data(), pull, 0);
            if (!shown && sink.pageOpen()) {
                progress.PageStarted(page, pages, sink.geometry());
                shown = true;
            }
            if (r < 0) break;
            const uint64_t total = sink.geometry().PageBytes();
            progress.Advance(sink.bytesReceived(), total);
            idle = sink.bytesReceived() == received ? idle + 1 : 0;
            received = sink.bytesReceived();
            const bool whole = sink.pageOpen() && received >= total;
            if (idle > (whole ? kIdlePullsAfterPage : kIdlePullsInPage))
                return Status::Failure(where + (whole ? ": the driver sent the whole page but does not end it"
                                                      : ": the driver sends no image data"));
        }
        if (ZelErrorNumber(r) != ZERR_END_OF_ZONE) {
            if (!sink.failure().ok()) return Status::Failure(where + ": " + sink.failure().message());
            return session.Failure(where, r);
        }
        Status status = sink.EndPage();
        if (!status) return Status::Failure(where + ": " + status.message());
        progress.PageDone();
        *pagesDone = page;
        if (pages != 0 && page == pages) break;

        r = EndPage(run.get());
        if (r != 0) return session.Failure("cannot end " + where, r);
        r = StartPage(run.get());
        if (r != 0) {
            if (pages == 0 && EndsStack(r)) break;
            return session.Failure("page " + std::to_string(page + 1), r);
        }
    }
    r = run.Done();
    if (r != 0) return session.Failure("cannot end the scan", r);
    return {};
}

}  // namespace zelscan
