// What a driver module file says about itself - its numbered texts and
// its file version - read for describing it: the resource block of
// core/resources.h, read from the file's own section. Describing never
// loads a module, so none of its code runs.
#ifndef ZEL_CORE_MODULE_FILE_H
#define ZEL_CORE_MODULE_FILE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/resources.h"

namespace zel::resources {

struct ModuleFile {
    ModuleResources resources;

    // Text number of the module, cut to a string work area; nothing when
    // the module has no such text.
    std::optional<std::string> Text(int number) const;
    uint32_t VersionMS() const;
    uint32_t VersionLS() const;
};

// Reads the module file at path. Only a file that the system loader could
// load into this process (platform/elf_sections.h: CheckModuleImage) and
// that holds a well-formed resource section is described; anything else -
// no regular file, a damaged or cut file, a module of another machine, a
// module without resources - gives nothing, and *problem (when given)
// says why. The file is read piece by piece, never mapped or loaded.
std::optional<ModuleFile> ReadModuleFile(const std::string &path, std::string *problem = nullptr);

// The same over a whole file's bytes in memory.
std::optional<ModuleFile> ReadModuleImage(std::span<const unsigned char> image, std::string *problem = nullptr);

}  // namespace zel::resources

#endif
