// What the rest of the library uses of the file services besides the
// exports.
#ifndef ZEL_RUNTIME_FILES_INTERNAL_H
#define ZEL_RUNTIME_FILES_INTERNAL_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/filesystem.h"

namespace zel::files {

// The status code of a failed plain-file operation: the system's reason
// where it has a code of its own, else the operation's own code.
int32_t MappedError(platform::fs::FileError error, int32_t own);

// The path of the plain file (not a directory) that name designates,
// found without regard to letter case; empty when there is none.
std::string ExistingFile(std::string_view name);

}  // namespace zel::files

#endif
