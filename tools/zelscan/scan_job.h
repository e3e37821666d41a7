// A scan as the command line asks for it: the output's form made by a
// writer or a chain of filters, one file or a file per page (--batch),
// the pages kept whatever stops the scan, and the exit status that names
// the cause.
#ifndef ZELSCAN_SCAN_JOB_H
#define ZELSCAN_SCAN_JOB_H

#include "options.h"
#include "progress.h"
#include "session.h"

namespace zelscan {

// Scans and writes; answers the exit status (a stop by a signal ends the
// program as the signal asks, once the pages are kept).
int RunScan(Session &session, const Options &options, Progress &progress);

}  // namespace zelscan

#endif
