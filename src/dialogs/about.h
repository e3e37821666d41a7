// The about dialog (template ABOUTBOX): the driver's name, version and
// copyright texts above the library's own.
#ifndef ZEL_DIALOGS_ABOUT_H
#define ZEL_DIALOGS_ABOUT_H

#include <zel/driver.h>

#include <cstdint>

#include "ui/dialog.h"

namespace zel::dialogs {

// Control ids of ABOUTBOX.
enum AboutControl : int {
    kAboutDriverName = 109,
    kAboutDriverVersion = 111,
    kAboutDriverCopyright = 112,
    kAboutInterface = 108,
    kAboutLibraryVersion = 114,
    kAboutLibraryCopyright = 113,
};

class AboutDialog final : public ui::DialogLogic {
public:
    explicit AboutDialog(ZelDrvD *record) : record_(record) {}
    void OnInit(ui::Dialog &dialog) override;
    void OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) override;

private:
    ZelDrvD *record_;
};

// The entry the default handler runs for ZM_ABOUT_BOX: shows the dialog
// for record above parent and answers 0, however it ended (also when it
// could not be shown).
int32_t RunAbout(ZelDrvD *record, uintptr_t parent);

}  // namespace zel::dialogs

#endif
