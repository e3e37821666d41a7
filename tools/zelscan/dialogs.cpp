#include "dialogs.h"

#include <zel/zel.h>

#include <cstdio>

namespace zelscan {

int ShowDriverDialog(const Session &session, DriverDialog dialog) {
    // The dialogs answer 0 whether they were shown or not: ask first, so
    // that a person without a display hears why nothing appeared.
    char reason[ZEL_UI_REASON_SIZE] = {};
    if (ZelUiCanShow(reason, sizeof reason) == ZEL_UI_NONE) {
        std::fprintf(stderr, "zelscan: cannot show the %s dialog: %s\n",
                     dialog == DriverDialog::About ? "about" : "configure", reason);
        return 1;
    }
    if (dialog == DriverDialog::About)
        ZelDrvAboutBox(session.head(), 0);
    else
        ZelDrvConfigure(session.head(), 0);
    return 0;
}

}  // namespace zelscan
