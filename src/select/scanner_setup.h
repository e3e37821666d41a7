// The scanner selection dialog, as the functions that choose the scanner
// run it.
#ifndef ZEL_SELECT_SCANNER_SETUP_H
#define ZEL_SELECT_SCANNER_SETUP_H

#include <cstdint>

namespace zel::select {

// Runs the scanner selection dialog owned by the window owner with the
// flag word (bit 0: no Add button) and answers how it ended: 0 after OK
// with a scanner chosen, ZERR_CANCELLED after Cancel, or its failure.
int32_t RunScannerSetup(uintptr_t owner, uint32_t flags);

}  // namespace zel::select

#endif
