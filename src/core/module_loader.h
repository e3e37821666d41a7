// The module loader's state that the driver loader shares, and its parts
// that the tests reach.
#ifndef ZEL_CORE_MODULE_LOADER_H
#define ZEL_CORE_MODULE_LOADER_H

#include <zel/driver.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zel::modules {

// Whether Options/DebugLoads of SETSCAN.INI is "1": read at the first call
// in the process and remembered.
bool DebugLoadsOn();
// The remembered answer, without reading the file (false before the first
// read).
bool DebugLoadsKnownOn();
// Tests: read the setting again at the next DebugLoadsOn.
void ForgetDebugLoads();

// Set by the driver loader while it calls ZelModuleLoad: it writes its own
// load line, so the module loader stays quiet for that load. The setting
// belongs to the calling thread; loads on other threads are not quieted.
void SetDriverLoadInProgress(bool inProgress);

// The file name ZelModuleLoad looks for: the argument after a comma cut
// off (a comma inside an existing directory belongs to the path), and
// "." + extension added when the file name has no dot.
std::string NormalizedName(std::string_view name, std::string_view extension);

// A driver linked into the program.
struct BuiltInDriver {
    const char *name;
    ZelDrvProc procedure;
};

// The table-driven family over a given table (the exports use the
// library's own, which is empty).
int32_t LoadBuiltIn(std::span<const BuiltInDriver> table, const char *name, int32_t *index);
int32_t GetBuiltIn(std::span<const BuiltInDriver> table, int32_t index, ZelDrvProc *procedure);
int32_t FreeBuiltIn(std::span<const BuiltInDriver> table, int32_t index);

}  // namespace zel::modules

#endif
