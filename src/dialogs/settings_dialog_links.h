// The dialogs the scanner settings dialog opens from its buttons, each
// reached through one function here:
//
//   Area...     the scan area dialog, through the driver (ZM_AREA_DIALOG),
//               with the area preview callback armed again before it opens;
//   Filters...  the one-list filter selection dialog of the hosted
//               filters, when more than one filter is hosted.
#ifndef ZEL_DIALOGS_SETTINGS_DIALOG_LINKS_H
#define ZEL_DIALOGS_SETTINGS_DIALOG_LINKS_H

#include <zel/driver.h>

#include <cstdint>

#include "dialogs/preview.h"

namespace zel::dialogs {

// What is armed now for the next scan area dialog (all zero: nothing),
// left armed.
AreaCallback ArmedAreaCallback();
// Arms callback for the next scan area dialog (all zero: disarms).
void ArmAreaCallback(const AreaCallback &callback);

// The Area button: arms callback again (the preview of the last area
// dialog took it over), then sends ZM_AREA_DIALOG through handle with the
// settings dialog's window and options, and answers what the driver
// answers. A driver that passes the message on gets the library's scan
// area dialog.
int32_t OpenAreaDialog(const ZelDrvHandle &handle, uintptr_t window, uint32_t options, const AreaCallback &callback);

// The Filters button with more than one filter hosted: the filter
// selection dialog listing the first elements - 1 elements of pseudo-tag
// 0x5F2 of handle, modal above window, from which the user opens one
// filter's settings. Answers its end value, or -1 when the dialog cannot
// be created (nothing is shown then). The dialog reads the element count
// from handle itself; elements is what the settings dialog read.
int32_t RunHostedFilterSelection(const ZelDrvHandle &handle, uintptr_t window, uint32_t elements);

}  // namespace zel::dialogs

#endif
