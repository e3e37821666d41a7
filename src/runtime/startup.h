// The library's own module instance, recorded when the library is loaded.
#ifndef ZEL_RUNTIME_STARTUP_H
#define ZEL_RUNTIME_STARTUP_H

#include <string>

namespace zel::startup {

// The library's instance (its module base address). Where the library is
// linked statically into a program, the program's.
void *LibraryInstance();

// Full path of the library's own file.
std::string LibraryPath();

}  // namespace zel::startup

#endif
