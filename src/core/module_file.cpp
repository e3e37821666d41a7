#include "core/module_file.h"

#include <zel/limits.h>
#include <zel/resources.h>

#include "platform/elf_sections.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"
#include "platform/modules.h"

namespace zel::resources {
namespace {

std::optional<ModuleFile> FromLoadedModule(const std::string &path) {
    std::string reason;
    void *base = platform::LoadModule(path, &reason);
    if (!base) return std::nullopt;
    ModuleFile file;
    if (auto parsed = OfLoadedModule(base)) file.resources = std::move(*parsed);
    file.otherFileLoaded = !platform::names::EqualNoCase(platform::ModulePathOf(base), path);
    platform::FreeModule(base);
    return file;
}

}  // namespace

std::optional<std::string> ModuleFile::Text(int number) const {
    auto it = resources.texts.find(number);
    if (it == resources.texts.end()) return std::nullopt;
    std::string text = it->second;
    if (text.size() > ZEL_STRING_WORK_SIZE - 1) text.resize(ZEL_STRING_WORK_SIZE - 1);
    return text;
}

uint32_t ModuleFile::VersionMS() const {
    if (!resources.hasFileVersion) return 0;
    return uint32_t{resources.fileVersion[0]} << 16 | resources.fileVersion[1];
}

uint32_t ModuleFile::VersionLS() const {
    if (!resources.hasFileVersion) return 0;
    return uint32_t{resources.fileVersion[2]} << 16 | resources.fileVersion[3];
}

std::optional<ModuleFile> ReadModuleFile(const std::string &path) {
    std::string image;
    if (platform::fs::ReadWholeFile(path, &image) != platform::fs::FileError::None) return std::nullopt;
    std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char *>(image.data()), image.size());
    if (auto section = platform::FindElfSection(bytes, ZEL_RES_SECTION_NAME)) {
        if (auto parsed = ParseEntries(*section)) return ModuleFile{std::move(*parsed), false};
    }
    // No block to read in the file: what the module says of itself once it
    // is loaded decides, and a file that does not load says nothing.
    return FromLoadedModule(path);
}

}  // namespace zel::resources
