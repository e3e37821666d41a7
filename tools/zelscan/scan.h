// Scanning a stack of pages through the pipe, step by step with the
// library's zone runner so that every buffer can be shown as progress and
// a signal can stop the scan between buffers.
#ifndef ZELSCAN_SCAN_H
#define ZELSCAN_SCAN_H

#include <cstdint>

#include "image_sink.h"
#include "progress.h"
#include "session.h"
#include "status.h"

namespace zelscan {

// What the program does around each page: a batch opens a file for every
// page and completes it when the page is done.
class PageHooks {
public:
    virtual ~PageHooks() = default;
    // Before page (1, 2, ...) of the stack starts.
    virtual Status BeforePage(uint32_t) { return {}; }
    // After the page arrived whole.
    virtual Status AfterPage(uint32_t) { return {}; }
};

struct ScanOptions {
    uint32_t pages = 1;        // 0: every page until the stack ends
    uint16_t pull = 0;         // bytes per pull; 0: as many whole rows as fit
    bool holdingPipe = false;  // filters behind the scanner may hold a page's data until it ends
    // The image processor drops blank pages: a page that never reaches the
    // sink is one of them, not a failure.
    bool blankDropped = false;
    bool tellBlank = false;  // say so on standard error for each
};

struct ScanOutcome {
    uint32_t pages = 0;    // the pages that arrived whole
    uint32_t blank = 0;    // the blank pages dropped (ScanOptions::blankDropped)
    int32_t cause = 0;     // the library's code that ended the scan early (a jam ...), or 0
    int32_t stackEnd = 0;  // the code with which the stack ended before the pages asked for, or 0
    int signal = 0;        // the signal that stopped the scan, or 0
    Status status;         // what failed, to tell the user; ok when nothing did
};

// Scans one stack into the sink, which must already be the pipe's last
// driver. A failure stops the scan with the pages before it kept (the
// outcome counts them); a stack that ends before the pages asked for is no
// failure.
ScanOutcome ScanStack(const Session &session, ImageSink &sink, const ScanOptions &options, Progress &progress,
                      PageHooks &hooks);

}  // namespace zelscan

#endif
