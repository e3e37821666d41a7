// The wiring: sets every hook of runtime/hooks.h to the higher layer's
// function that serves it. This is the one file of the library above every
// layer; it may include any of them, and nothing includes it.
//
// It runs while the library is loaded, before main. In the static library
// that the unit tests link, nothing refers to this file's code, so the
// linker would leave it out of every program: src/CMakeLists.txt makes
// each program that links the static library ask for zel_wiring_anchor,
// which brings the file, and with it the wiring, in.

#include <zel/driver.h>
#include <zel/drvinfo.h>
#include <zel/filterhost.h>
#include <zel/filters.h>

#include "dialogs/entries.h"
#include "dialogs/setup.h"
#include "filters/host_state.h"
#include "install/copy_file.h"
#include "runtime/hooks.h"
#include "ui/prompt.h"

namespace {

// Reading a version must not run the driver: the description that loading
// it would add (dynamic model names) is not needed to choose a directory.
int32_t ModuleVersion(const char *path, uint32_t *versionMS, uint32_t *versionLS, char *stamp) {
    return ZelDrvGetInfo(path, 0, 0, nullptr, 0, 0, versionMS, versionLS, stamp, ZEL_INFO_NO_LOAD);
}

__attribute__((constructor)) void Wire() {
    using namespace zel;
    hooks::defaultHandler.Set(&ZelDrvDefault2);
    hooks::moduleVersion.Set(&ModuleVersion);
    hooks::installFile.Set(&install::DrvCopyFile);
    hooks::pageSizeDriver.Set(&PagesizeZelMain);
    hooks::dialog.Set(&dialogs::RunDialogMessage);
    hooks::scannerSetup.Set(&dialogs::RunScannerSetup);
    hooks::prompt.Set(&ui::Ask);
    hooks::filterAdd.Set(&ZelDrvFilterAdd);
    hooks::filterRemove.Set(&ZelDrvFilterRemove);
    hooks::filterChildMain.Set(&ZelFilterChildMain);
    hooks::filterTagOwner.Set(&host::TagOwnerRecord);
}

}  // namespace

// Named in src/CMakeLists.txt; see above.
extern "C" void zel_wiring_anchor() {}
