// Parts of the driver loader that the rest of the library and the tests
// reach besides the exports of <zel/loader.h>.
#ifndef ZEL_CORE_DRIVER_LOADER_H
#define ZEL_CORE_DRIVER_LOADER_H

#include <string>
#include <string_view>

namespace zel::loader {

// Whether a driver whose version stamp is stamp needs a newer library than
// this one. Stamps of 8 and of 15 digits are compared as the version
// numbers they stand for; an empty stamp needs nothing; any other text is
// compared with this library's stamp as text.
bool NeedsNewerLibrary(std::string_view stamp);

// The driver name without the extension of its file name, the argument
// after a comma kept: "SCANNER.ZLN,25E" -> "SCANNER,25E". This is also the
// driver's section in SETSCAN.INI.
std::string WithoutExtension(std::string_view name);

}  // namespace zel::loader

#endif
