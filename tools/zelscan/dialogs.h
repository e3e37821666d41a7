// zelscan --about and --configure: the driver's about and configure
// dialogs, shown by the library; --setup and --filters: the library's
// scanner selection and filter selection dialogs.
#ifndef ZELSCAN_DIALOGS_H
#define ZELSCAN_DIALOGS_H

#include <string>

#include "session.h"

namespace zelscan {

enum class DriverDialog { None, About, Configure };

// Shows the dialog for the pipe's head and answers the exit status: 0
// once it was shown and closed, 1 (with the reason on standard error) when
// no dialog can be shown here.
int ShowDriverDialog(const Session &session, DriverDialog dialog);

enum class SelectionDialog { None, Scanner, Filters };

// Shows the scanner selection dialog (with directory, if given, as the
// driver directory, so that its modules are listed) or the filter
// selection of driver (empty: the chosen one), and answers the exit
// status: 0 after OK, 1 after Cancel and when no dialog can be shown
// here (with the reason on standard error), 2 when the driver cannot be
// named so.
int ShowSelectionDialog(SelectionDialog dialog, const std::string &driver, const std::string &directory);

}  // namespace zelscan

#endif
