// Library start-up and shut-down. The library records its own module
// instance when it is loaded; there is no 16-bit thunk layer on this
// platform, so nothing else happens at load or unload time.

#include "runtime/startup.h"

#include <zel/errors.h>
#include <zel/runtime.h>

#include "platform/modules.h"

namespace zel::startup {
namespace {

// Set once, by the load-time constructor or by the first caller that runs
// before it; the instance never changes afterwards.
void *libraryInstance = nullptr;

void RecordInstance() {
    if (!libraryInstance)
        libraryInstance = platform::ModuleBaseOf(reinterpret_cast<const void *>(&ZeldfltInit));
}

__attribute__((constructor)) void OnLoad() { RecordInstance(); }

}  // namespace

void *LibraryInstance() {
    RecordInstance();
    return libraryInstance;
}

std::string LibraryPath() { return platform::ModulePathOf(LibraryInstance()); }

}  // namespace zel::startup

ZEL_API int32_t ZEL_CALL ZeldfltInit(void) { return 0; }

ZEL_API int32_t ZEL_CALL ZeldfltDone(void) { return 0; }

ZEL_API void *ZEL_CALL ZelLibraryInstance(void) { return zel::startup::LibraryInstance(); }
