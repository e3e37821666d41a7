// zelscan --dialog: the scanner settings dialog of the library, shown for
// the pipe's head after the command line's settings, before the scan.
#ifndef ZELSCAN_SETTINGS_DIALOG_H
#define ZELSCAN_SETTINGS_DIALOG_H

#include "session.h"
#include "status.h"

namespace zelscan {

// Shows the dialog and waits for it. Success after OK: the driver holds
// what the person chose. A failure that says so when the person cancels
// (the driver keeps the settings it had), when no dialog can be shown
// here, and when the driver answers with an error of its own.
Status ShowSettingsDialog(const Session &session);

}  // namespace zelscan

#endif
