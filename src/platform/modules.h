// Platform stand-in for loadable modules: finding the module that holds an
// address, and opening, searching and closing module files.
//
// A module's base address (the address its first mapping starts at) plays
// the part of an instance handle: any address inside a module leads to it.
#ifndef ZEL_PLATFORM_MODULES_H
#define ZEL_PLATFORM_MODULES_H

#include <string>

namespace zel::platform {

// Base address of the loaded module that contains address, or null when
// the address lies in no module.
void *ModuleBaseOf(const void *address);

// Full path of the loaded module that contains address; empty when none.
// The main program's path is the executable's.
std::string ModulePathOf(const void *address);

// Opens a module file with every symbol resolved now and kept local.
// Returns the native handle, or null with the loader's message in *error.
void *OpenModule(const std::string &pathOrName, std::string *error);

// The native handle of a module that is already loaded from path, with
// its count raised (CloseModule it); null when it is not loaded.
void *OpenLoadedModule(const std::string &path);

// The address of an exported symbol, or null.
void *ModuleSymbol(void *native, const char *name);

// Closes a handle from OpenModule or OpenLoadedModule; 0, or -1 on failure.
int CloseModule(void *native);

}  // namespace zel::platform

#endif
