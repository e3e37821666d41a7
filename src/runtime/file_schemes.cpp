// Registered schemes. The table has one entry: "mem://", served by the
// library's own memory-file module in place of a separate module.

#include "runtime/file_schemes.h"

#include <cstring>
#include <mutex>

#include "platform/memfiles.h"

namespace zel::files {
namespace {

// Guards the fields that change after start: entry, loadFailed and table. IsSchemeEntry compares
// addresses, which stay fixed, and takes no lock.
std::mutex schemeMutex;
SchemeEntry schemes[] = {
    {"mem://", "vazarud", &platform::memfiles::IOFuncs},
};

bool LoadTable(SchemeEntry &scheme) {
    if (scheme.table) return true;
    if (scheme.loadFailed || !scheme.entry) return false;
    const platform::ZelIOFuncs *table = scheme.entry();
    // The low 16 bits of version are compared and the rest ignored.
    if (!table || (table->version & 0xFFFFu) < platform::kIOFuncsMinimumVersion) {
        scheme.loadFailed = true;
        return false;
    }
    scheme.table = table;
    return true;
}

}  // namespace

std::string WithSchemeSlashes(std::string name) {
    size_t colon = name.find(':');
    if (colon == std::string::npos) return name;
    // Separators are replaced one for one, none added or dropped, and the run ends at the first
    // other character: "C:\dir\f" becomes "C:/dir\f".
    for (size_t i = colon + 1; i < name.size() && (name[i] == '\\' || name[i] == '/'); ++i) name[i] = '/';
    return name;
}

SchemeMatch MatchScheme(const std::string &name, SchemeEntry **entry) {
    std::lock_guard<std::mutex> lock(schemeMutex);
    for (SchemeEntry &scheme : schemes) {
        if (name.compare(0, std::strlen(scheme.prefix), scheme.prefix) != 0) continue;
        *entry = &scheme;
        return LoadTable(scheme) ? SchemeMatch::Served : SchemeMatch::Unavailable;
    }
    *entry = nullptr;
    return SchemeMatch::None;
}

bool IsSchemeEntry(const void *address) {
    for (const SchemeEntry &scheme : schemes)
        if (address == &scheme) return true;
    return false;
}

void ReplaceMemoryModuleForTesting(platform::IOFuncsEntry entry) {
    std::lock_guard<std::mutex> lock(schemeMutex);
    SchemeEntry &memory = schemes[0];
    memory.entry = entry ? entry : &platform::memfiles::IOFuncs;
    // LoadTable asks the new entry only when table is null and loadFailed is false.
    memory.loadFailed = false;
    memory.table = nullptr;
}

}  // namespace zel::files
