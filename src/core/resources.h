// Reading the numbered texts and the file version that a module declares
// with the macros of <zel/resources.h>.
//
// The entries are read either from a loaded module (through its exported
// descriptor) or straight from the module's file image (the "zelres" ELF
// section, see core/module_file.h), which describes a module without
// running any of its code.
#ifndef ZEL_CORE_RESOURCES_H
#define ZEL_CORE_RESOURCES_H

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel::resources {

struct ModuleResources {
    std::map<int, std::string> texts;
    bool hasFileVersion = false;
    std::array<uint16_t, 4> fileVersion{};  // major, minor, build, revision
};

// Parses a run of entries. Zero words between entries (alignment padding)
// are skipped; anything else that is not an entry, or an entry that runs
// past the end, makes the whole run invalid. A run without its module
// entry is invalid too.
std::optional<ModuleResources> ParseEntries(std::span<const unsigned char> bytes);

// The entries of the loaded module that contains instance (any address
// inside it, or its base). Nothing when no module holds the address or the
// module declares no entries.
std::optional<ModuleResources> OfLoadedModule(const void *instance);

// One text of the loaded module that contains instance.
std::optional<std::string> LoadedModuleText(const void *instance, int number);

}  // namespace zel::resources

#endif
