/*
 * Maps a dialog message to the function that runs that dialog, by a linear search of a constant
 * table whose entries share one signature.
 */
#include "dialogs/entries.h"

#include <zel/errors.h>
#include <zel/messages.h>

#include <iterator>

#include "dialogs/about.h"
#include "dialogs/area_dialog.h"
#include "dialogs/configure.h"
#include "dialogs/settings_dialog.h"

namespace zel::dialogs {
namespace {

using Entry = int32_t (*)(ZelDrvD *record, uintptr_t parent, uintptr_t options);

// Lambdas in the table adapt the functions that take no options; having no captures, they convert
// to plain function pointers.
struct Route {
    uint32_t message;
    Entry entry;
};

// One line per dialog message.
constexpr Route kRoutes[] = {
    {ZM_SET_DIALOG, &RunSettingsDialog},
    {ZM_ABOUT_BOX, [](ZelDrvD *record, uintptr_t parent, uintptr_t) { return RunAbout(record, parent); }},
    {ZM_CONFIGURE, [](ZelDrvD *record, uintptr_t parent, uintptr_t) { return RunConfigure(record, parent); }},
    {ZM_AREA_DIALOG, [](ZelDrvD *record, uintptr_t parent, uintptr_t options) { return RunAreaDialog(record, parent, options); }},
};

}  // namespace

int32_t RunDialogMessage(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    uint32_t m = ZM_MESSAGE(message);
    for (const Route &route : kRoutes)
        if (route.message == m) return route.entry(record, p1, p2);
    // A message without a route opens nothing and gets this answer, while a routed one returns its
    // dialog's own result unchanged.
    return ZERR_CANCELLED;
}

}  // namespace zel::dialogs
