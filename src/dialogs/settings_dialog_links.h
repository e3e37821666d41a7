// The dialogs the scanner settings dialog opens from its buttons, each
// reached through one function here so that the settings dialog does not
// depend on how (or whether yet) the other dialog is built:
//
//   Area...     the scan area dialog, through the driver (ZM_AREA_DIALOG),
//               with the area preview callback armed again before it opens;
//   Filters...  the one-list filter selection dialog of the hosted
//               filters, when more than one filter is hosted.
#ifndef ZEL_DIALOGS_SETTINGS_DIALOG_LINKS_H
#define ZEL_DIALOGS_SETTINGS_DIALOG_LINKS_H

#include <zel/driver.h>

#include <cstdint>

namespace zel::dialogs {

// The area preview callback as it is armed: the value word, the callback
// and its data word. All zero: none armed.
struct AreaPreviewCallback {
    uintptr_t value = 0;
    void *function = nullptr;
    uintptr_t data = 0;
};

// What is armed now, for the next scan area dialog.
AreaPreviewCallback ArmedAreaPreviewCallback();
// Arms callback for the next scan area dialog (all zero: disarms).
void ArmAreaPreviewCallback(const AreaPreviewCallback &callback);

// The Area button: arms callback again (the preview of the last area
// dialog consumed it), then sends ZM_AREA_DIALOG through handle with the
// settings dialog's window and options, and answers what the driver
// answers. A driver that passes the message on gets the library's scan
// area dialog; until that dialog is part of the library the default
// handler answers it as a dialog the user cancelled, and nothing changes.
int32_t OpenAreaDialog(const ZelDrvHandle &handle, uintptr_t window, uint32_t options,
                       const AreaPreviewCallback &callback);

// The Filters button with more than one filter hosted: the filter
// selection dialog listing the first elements - 1 elements of pseudo-tag
// 0x5F2 of handle, modal above window, from which the user opens one
// filter's settings. Answers its end value, or -1 when the dialog cannot
// be created (nothing is shown then). The library does not have that
// dialog yet: it answers -1.
int32_t RunHostedFilterSelection(const ZelDrvHandle &handle, uintptr_t window, uint32_t elements);

}  // namespace zel::dialogs

#endif
