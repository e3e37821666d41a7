// What a driver module file says about itself - its numbered texts and
// its file version - read for describing it: the resource block of
// core/resources.h, read from the file's own section without loading it
// when it can be.
#ifndef ZEL_CORE_MODULE_FILE_H
#define ZEL_CORE_MODULE_FILE_H

#include <cstdint>
#include <optional>
#include <string>

#include "core/resources.h"

namespace zel::resources {

struct ModuleFile {
    ModuleResources resources;
    // The system loaded another file than the one asked for (one of the
    // same name that was loaded already): the texts are that file's.
    bool otherFileLoaded = false;

    // Text number of the module, cut to a string work area; nothing when
    // the module has no such text.
    std::optional<std::string> Text(int number) const;
    uint32_t VersionMS() const;
    uint32_t VersionLS() const;
};

// Reads the module file at path (an existing file's name). Its resource
// block is read straight from the file, so none of the module's code
// runs; a file without a readable block is loaded for the purpose and
// released again. Nothing when the file cannot be read or does not load.
std::optional<ModuleFile> ReadModuleFile(const std::string &path);

}  // namespace zel::resources

#endif
