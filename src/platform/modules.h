// Platform stand-in for loadable modules: finding the module that holds an
// address, and opening, searching and closing module files.
//
// A module's base address (the address its first mapping starts at) plays
// the part of an instance handle: any address inside a module leads to it.
// The module handles that the library gives out are these base addresses;
// LoadModule keeps the native handle behind each one, with a count of its
// loads, until the matching FreeModule calls.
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

// Loads a module file (a path, or a bare name for the system's own search
// of library directories) and answers its base address; null with the
// loader's message in *error when it does not load.
void *LoadModule(const std::string &pathOrName, std::string *error);

// Releases one load of the module at base. False when base is not a module
// that LoadModule loaded (nothing happens then).
bool FreeModule(void *base);

// An entry exported by the module at base itself (not by a library it
// depends on); null when it has none. base may be any loaded module.
void *ExportedSymbol(void *base, const char *name);

// The first file of a bare module name in the directories the system's
// own search looks in ($LD_LIBRARY_PATH and the standard library
// directories), or empty when there is none: the file that search would
// load, so that it can be checked first, and so that a failed search means
// a file that would not load rather than no file at all.
std::string LibrarySearchPathFile(const std::string &bareName);

}  // namespace zel::platform

#endif
