// Scanning a stack of pages through the pipe, step by step with the
// library's zone runner so that every buffer can be shown as progress.
#ifndef ZELSCAN_SCAN_H
#define ZELSCAN_SCAN_H

#include <cstdint>

#include "image_sink.h"
#include "progress.h"
#include "session.h"
#include "status.h"

namespace zelscan {

// Scans pages (0: every page until the stack ends) of one stack into the
// sink, which must already be the pipe's last driver. *pagesDone counts
// the pages that arrived whole.
Status ScanStack(const Session &session, ImageSink &sink, uint32_t pages, Progress &progress,
                 uint32_t *pagesDone);

}  // namespace zelscan

#endif
