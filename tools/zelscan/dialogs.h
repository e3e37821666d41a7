// zelscan --about and --configure: the driver's about and configure
// dialogs, shown by the library.
#ifndef ZELSCAN_DIALOGS_H
#define ZELSCAN_DIALOGS_H

#include "session.h"

namespace zelscan {

enum class DriverDialog { None, About, Configure };

// Shows the dialog for the pipe's head and answers the exit status: 0
// once it was shown and closed, 1 (with the reason on standard error) when
// no dialog can be shown here.
int ShowDriverDialog(const Session &session, DriverDialog dialog);

}  // namespace zelscan

#endif
