// The "mem://" module: files that live in the process's memory, served to
// the file services through the scheme function table (scheme_module.h).
//
// Names are compared exactly, with "\" taken as "/". A file lives until it
// is deleted or the process ends; deleting it leaves open handles reading
// the old bytes. Status codes are those of <zel/errors.h>.
#ifndef ZEL_PLATFORM_MEMFILES_H
#define ZEL_PLATFORM_MEMFILES_H

#include "platform/scheme_module.h"

namespace zel::platform::memfiles {

// What the module's RIOGetIOFuncs answers.
const ZelIOFuncs *ZEL_CALL IOFuncs();

// Drops every file, directory, handle and search (tests start from an
// empty store).
void Reset();

}  // namespace zel::platform::memfiles

#endif
