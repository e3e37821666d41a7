/*
 * Thin forwarding calls that keep no state here: the armed callback lives in the library, and
 * results come back unchanged.
 */
#include "dialogs/settings_dialog_links.h"

#include <zel/messages.h>
#include <zel/ui.h>

#include "dialogs/filter_selection.h"

namespace zel::dialogs {

AreaCallback ArmedAreaCallback() {
    AreaCallback armed;
    ZelAreaDialogGetCallback(&armed.value, &armed.function, &armed.data);
    return armed;
}

void ArmAreaCallback(const AreaCallback &callback) {
    ZelAreaDialogSetCallback(callback.value, callback.function, callback.data);
}

int32_t OpenAreaDialog(const ZelDrvHandle &handle, uintptr_t window, uint32_t options, const AreaCallback &callback) {
    // Must precede the send, which opens the dialog: armed later, the callback would miss it.
    ArmAreaCallback(callback);
    return ZelDrvSend(&handle, ZM_AREA_DIALOG, window, options);
}

// The count is ignored, so a stale one cannot alter the list.
int32_t RunHostedFilterSelection(const ZelDrvHandle &handle, uintptr_t window, uint32_t) {
    return RunHostedFilters(handle, window);
}

}  // namespace zel::dialogs
