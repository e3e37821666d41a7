// zelscan's exit status, for scripts: each cause a person acts on
// differently has its own.
#ifndef ZELSCAN_EXIT_CODES_H
#define ZELSCAN_EXIT_CODES_H

#include <zel/zel.h>

namespace zelscan {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;      // loading, scanning or writing failed
inline constexpr int kExitUsage = 2;        // a wrong command line, or a value the scanner does not offer
inline constexpr int kExitPaperJam = 3;     // a jam, or sheets fed together
inline constexpr int kExitFeederEmpty = 4;  // no page in the feeder
inline constexpr int kExitCoverOpen = 5;    // a cover or door open
inline constexpr int kExitBusy = 6;         // the device is busy

// The exit status for a library code that ended a scan.
inline int ExitCodeFor(int32_t code) {
    switch (ZelErrorNumber(code)) {
    case ZERR_PAPER_JAM: case ZERR_MULTIFEED: return kExitPaperJam;
    case ZERR_FEEDER_EMPTY: return kExitFeederEmpty;
    case ZERR_COVER_OPEN: case ZERR_DOOR_OPEN: return kExitCoverOpen;
    case ZERR_SCANNER_BUSY: return kExitBusy;
    default: return kExitFailure;
    }
}

}  // namespace zelscan

#endif
