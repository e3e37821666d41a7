#include "dialogs/settings_dialog_links.h"

#include <zel/messages.h>

namespace zel::dialogs {

// The armed callback belongs to the scan area dialog's preview. Until the
// library has that dialog there is no callback to read or to arm: nothing
// is armed, and arming keeps nothing.
AreaPreviewCallback ArmedAreaPreviewCallback() { return {}; }

void ArmAreaPreviewCallback(const AreaPreviewCallback &) {}

int32_t OpenAreaDialog(const ZelDrvHandle &handle, uintptr_t window, uint32_t options,
                       const AreaPreviewCallback &callback) {
    ArmAreaPreviewCallback(callback);
    return ZelDrvSend(&handle, ZM_AREA_DIALOG, window, options);
}

int32_t RunHostedFilterSelection(const ZelDrvHandle &, uintptr_t, uint32_t) { return -1; }

}  // namespace zel::dialogs
