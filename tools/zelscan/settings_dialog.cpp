#include "settings_dialog.h"

#include <zel/zel.h>

namespace zelscan {

Status ShowSettingsDialog(const Session &session) {
    // A dialog that cannot be shown changes nothing: say why, rather than
    // scan with settings nobody saw.
    char reason[ZEL_UI_REASON_SIZE] = {};
    if (ZelUiCanShow(reason, sizeof reason) == ZEL_UI_NONE)
        return Status::Failure(std::string("cannot show the settings dialog: ") + reason);
    const int32_t r = ZelDrvSetDialog(session.head(), 0, 0, ZEL_SETDLG_RETURN_RESULT);
    if (r == 0) return Status();
    if (ZelErrorNumber(r) == ZERR_CANCELLED) return Status::Failure("the settings dialog was cancelled; nothing scanned");
    if (r == -1) return Status::Failure("the settings dialog could not be shown");
    return session.Failure("settings dialog", r);
}

}  // namespace zelscan
