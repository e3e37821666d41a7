#include "select/scanner_setup.h"

#include <zel/errors.h>

namespace zel::select {

// Dialogs need the UI layer, which this build does not have yet. Until it
// comes, the dialog ends the way one the user cancels ends, so callers
// take the path they take for a cancelled choice and nothing is chosen.
int32_t RunScannerSetup(uintptr_t, uint32_t) { return ZERR_CANCELLED; }

}  // namespace zel::select
