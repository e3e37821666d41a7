/*
 * Shows one of the library's dialogs and turns the outcome into zelscan's exit status; both
 * functions ask ZelUiCanShow first, so that a missing display ends in a message and status 1.
 */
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

int ShowSelectionDialog(SelectionDialog dialog, const std::string &driver, const std::string &directory) {
    const char *what = dialog == SelectionDialog::Scanner ? "scanner selection" : "filter selection";
    char reason[ZEL_UI_REASON_SIZE] = {};
    if (ZelUiCanShow(reason, sizeof reason) == ZEL_UI_NONE) {
        std::fprintf(stderr, "zelscan: cannot show the %s dialog: %s\n", what, reason);
        return 1;
    }
    int32_t status;
    if (dialog == SelectionDialog::Scanner) {
        // The directory has to be set before the dialog opens, since the dialog lists the modules
        // found there; a path that is refused counts as a wrong command line.
        if (!directory.empty() && ZelDrvSetSysDir(directory.c_str()) != 0) {
            std::fprintf(stderr, "zelscan: --driver-dir %s: the path is too long\n", directory.c_str());
            return 2;
        }
        status = ZelDrvSetScanName(0);
    } else {
        status = ZelDrvSelectFilters(0, driver.c_str());
    }
    if (status == 0) return 0;
    // Cancel is the person's own choice, so it gives 1 without a message.
    if (status == ZERR_CANCELLED) return 1;
    char text[ZEL_TEXT_SIZE] = {};
    ZelDrvGetError(nullptr, nullptr, status, text, sizeof text);
    std::fprintf(stderr, "zelscan: %s: %s\n", what, text);
    // Of the library's failures only a bad path counts as a usage error (2).
    return status == ZERR_BAD_PATH ? 2 : 1;
}

}  // namespace zelscan
