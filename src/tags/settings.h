// Settings files: saving a driver's tags to a section and restoring them,
// in the file form, the callback form and the serialized text. The
// exports are in include/zel/settings.h; this is what the library's own
// code and its tests reach besides them.
#ifndef ZEL_TAGS_SETTINGS_H
#define ZEL_TAGS_SETTINGS_H

#include <zel/driver.h>

#include <cstdint>
#include <string>

#include "platform/ini.h"

namespace zel::settings {

// Restores every key of section of a parsed file into the driver of handle
// (a handle or record with a procedure), as fZelTagRestoreFile with tag 0
// does once it has read the file.
int32_t RestoreSection(const void *handle, const platform::ini::Document &document,
                       const std::string &section);

// A value as the private-profile write must store it to read back
// unchanged: in quotes when blanks at either end or a pair of enclosing
// quotes would otherwise be taken away by the read.
std::string AsProfileValue(std::string_view value);

}  // namespace zel::settings

#endif
