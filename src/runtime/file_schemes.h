// The registered schemes of the file services: name prefixes whose files
// a scheme module serves instead of the file system.
#ifndef ZEL_RUNTIME_FILE_SCHEMES_H
#define ZEL_RUNTIME_FILE_SCHEMES_H

#include <string>

#include "platform/scheme_module.h"

namespace zel::files {

struct SchemeEntry {
    const char *prefix;
    const char *moduleName;
    platform::IOFuncsEntry entry;  // the module's RIOGetIOFuncs
    bool loadFailed = false;
    const platform::ZelIOFuncs *table = nullptr;
};

// The first colon of name and the run of separators right after it become
// "//" ... all "/" (so "mem:\\x" reads "mem://x").
std::string WithSchemeSlashes(std::string name);

enum class SchemeMatch {
    None,         // not a scheme name: a plain name or a URL
    Served,       // *entry serves it; (*entry)->table is usable
    Unavailable,  // a scheme name whose module is not available
};

// The scheme of a name that has been through WithSchemeSlashes. The
// module is asked for its table at the first use of its prefix; a module
// without a table, or with one older than the oldest accepted layout, is
// marked failed and never asked again.
SchemeMatch MatchScheme(const std::string &name, SchemeEntry **entry);

// True for the address of a registered entry (what a find block records).
bool IsSchemeEntry(const void *address);

// Tests: serve "mem://" with another module entry, from a fresh state
// (null puts the library's own module back).
void ReplaceMemoryModuleForTesting(platform::IOFuncsEntry entry);

}  // namespace zel::files

#endif
