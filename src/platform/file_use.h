// Platform stand-in for "the file is in use": whether a running program
// has a file mapped, as a loaded module is.
//
// Replacing a file by renaming a new one over it never disturbs a program
// that has the old one mapped (it keeps the old contents), so the question
// is not one of safety: the installer asks it to leave the modules of a
// running program as they are until the programs start again.
#ifndef ZEL_PLATFORM_FILE_USE_H
#define ZEL_PLATFORM_FILE_USE_H

#include <string>

namespace zel::platform::fs {

// True when a process that this one may inspect (its own and the user's
// other processes) has the file at path mapped. False when the file does
// not exist or nothing maps it.
bool MappedByRunningProgram(const std::string &path);

}  // namespace zel::platform::fs

#endif
