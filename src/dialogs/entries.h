// The standard dialogs as the default handler reaches them (through
// runtime/hooks.h): one entry per dialog message.
#ifndef ZEL_DIALOGS_ENTRIES_H
#define ZEL_DIALOGS_ENTRIES_H

#include <zel/driver.h>

#include <cstdint>

namespace zel::dialogs {

// Runs the dialog of message (bits 0-11: ZM_SET_DIALOG, ZM_ABOUT_BOX,
// ZM_CONFIGURE, ZM_AREA_DIALOG) for record with p1 the parent window and
// p2 the options, and answers its entry's status. A dialog message
// without an entry in this build answers ZERR_CANCELLED, as a dialog the
// user cancelled.
int32_t RunDialogMessage(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2);

}  // namespace zel::dialogs

#endif
