// Parts of the driver loader that the rest of the library and the tests
// reach besides the exports of <zel/loader.h>.
#ifndef ZEL_CORE_DRIVER_LOADER_H
#define ZEL_CORE_DRIVER_LOADER_H

#include <optional>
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

// Whether a driver name has a directory part ("/" or "\\" anywhere, its
// argument after a comma included). ZelDrvLoad loads a named file for the
// program that calls it; a name that comes from outside - a SANE device
// name, a command line, SETSCAN.INI's Driver and Filter values, which other
// programs write - is a driver name only, and one with a directory part is
// refused (ZERR_BAD_PATH) where only a driver name is meant.
bool HasDirectoryPart(std::string_view name);

// The filters configured behind a driver: the "Filter" value of its
// section in SETSCAN.INI, filter driver names in chain order separated by
// "|" ("ZFGRAY|ZFINVERT"; an element may carry its argument after a comma,
// "ZFGRAY,1"), or nothing when the driver has no such value. driverName is
// a driver name as ZelDrvLoad takes it (an extension is dropped, as for the
// section). ZelDrvLoad hosts exactly these filters; whoever shows or edits
// the setting reads it here.
std::optional<std::string> ConfiguredFilters(std::string_view driverName);

}  // namespace zel::loader

#endif
