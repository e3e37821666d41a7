// The scanner and model chosen in SETSCAN.INI, and choosing them with the
// scanner selection dialog.

#include <zel/config.h>
#include <zel/drvinfo.h>
#include <zel/errors.h>

#include <optional>
#include <string>

#include "core/driver_loader.h"
#include "runtime/bounded_copy.h"
#include "runtime/c_boundary.h"
#include "runtime/config.h"
#include "runtime/hooks.h"

namespace zel::select {
namespace {

// The scanner selection dialog, when the program has the dialogs (see
// runtime/hooks.h); without them there is nothing to show, and the choice
// ends the way a cancelled dialog ends: nothing is chosen.
int32_t RunScannerSetup(uintptr_t owner, uint32_t flags) {
    hooks::ScannerSetupFunction setup = hooks::scannerSetup.Get();
    return setup ? setup(owner, flags) : ZERR_CANCELLED;
}

// A value of SETSCAN.INI as a name area holds it (at most 63 characters).
std::string NameValue(const std::string &section, const std::string &key) {
    std::string value = config::SetscanValue(section, key).value_or("");
    if (value.size() > ZEL_MODEL_NAME_SIZE - 1) value.resize(ZEL_MODEL_NAME_SIZE - 1);
    return value;
}

int32_t GetScanName(uintptr_t owner, char *name) {
    if (!name) return ZERR_BAD_PARAM;
    std::string driver = NameValue("Scanner", "Driver");
    // Other programs write SETSCAN.INI too: the value is a driver's name,
    // never a path to a module to run.
    if (loader::HasDirectoryPart(driver)) {
        CopyBounded(name, ZEL_MODEL_NAME_SIZE, "");
        return ZERR_BAD_PATH;
    }
    if (driver.empty()) {
        CopyBounded(name, ZEL_MODEL_NAME_SIZE, "");
        if (!owner || RunScannerSetup(owner, 0) != 0) return ZERR_NO_SCANNER;
        // The dialog ended well, but only a value that is there now is an
        // answer.
        driver = NameValue("Scanner", "Driver");
        if (driver.empty()) return ZERR_NO_SCANNER;
        if (loader::HasDirectoryPart(driver)) return ZERR_BAD_PATH;
    }
    CopyBounded(name, ZEL_MODEL_NAME_SIZE, driver);
    return 0;
}

int32_t GetModelName(char *name) {
    if (!name) return ZERR_BAD_PARAM;
    char driver[ZEL_MODEL_NAME_SIZE];
    if (int32_t r = GetScanName(0, driver)) {
        CopyBounded(name, ZEL_MODEL_NAME_SIZE, "");
        return r;
    }
    std::string model = NameValue(driver, "Model");
    CopyBounded(name, ZEL_MODEL_NAME_SIZE, model);
    return model.empty() ? ZERR_NO_SCANNER : 0;
}

}  // namespace
}  // namespace zel::select

using namespace zel;

ZEL_API int32_t ZEL_CALL ZelDrvGetScanName(uintptr_t hwndParent, char *name) {
    return StatusOf([&] { return select::GetScanName(hwndParent, name); }, ZERR_CONFIG_READ);
}

ZEL_API int32_t ZEL_CALL ZelDrvGetModelName(char *name) {
    return StatusOf([&] { return select::GetModelName(name); }, ZERR_CONFIG_READ);
}

ZEL_API int32_t ZEL_CALL ZelDrvSetScanName(uintptr_t hwndParent) { return select::RunScannerSetup(hwndParent, 0); }

ZEL_API int32_t ZEL_CALL ZelDrvSetScanNameEx(uintptr_t hwndParent, uint32_t flags) {
    return select::RunScannerSetup(hwndParent, flags & 1u);
}
