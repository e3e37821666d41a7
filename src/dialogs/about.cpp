/*
 * Fills the modal about box from numbered texts, 129, 128 and 130, read once from the driver
 * through its record and once from the library, and closes it on OK or Cancel.
 */
#include "dialogs/about.h"

#include <string>

#include "dialogs/texts.h"
#include "ui/run.h"

namespace zel::dialogs {

void AboutDialog::OnInit(ui::Dialog &dialog) {
    std::string name = DriverString(record_, 129);
    // An image filter's name begins with "+", which is no part of it.
    if (!name.empty() && name.front() == '+') name.erase(0, 1);
    dialog.SetText(kAboutDriverName, name);
    dialog.SetText(kAboutDriverVersion, DriverString(record_, 128));
    dialog.SetText(kAboutDriverCopyright, DriverString(record_, 130));
    dialog.SetText(kAboutInterface, LibraryString(129));
    dialog.SetText(kAboutLibraryVersion, LibraryString(128));
    dialog.SetText(kAboutLibraryCopyright, LibraryString(130));
}

// Both buttons end the dialog alike, because RunAbout ignores the id that End receives.
void AboutDialog::OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) {
    if (notify == ui::Notify::Clicked && (id == ui::kIdOk || id == ui::kIdCancel)) dialog.End(id);
}

int32_t RunAbout(ZelDrvD *record, uintptr_t parent) {
    AboutDialog logic(record);
    ui::RunModal(*ui::FindTemplate("ABOUTBOX"), logic, parent);
    return 0;
}

}  // namespace zel::dialogs
