/*
 * Turns a driver module, given by path or as bytes in memory, into its parsed resource block. Both
 * entry points wrap their input as an ELF image and pass it to one shared Read, which checks the
 * image, fetches the resource section and parses it, stopping at the first step that fails.
 */
#include "core/module_file.h"

#include <zel/limits.h>
#include <zel/resources.h>

#include "platform/elf_sections.h"

namespace zel::resources {
namespace {

std::optional<ModuleFile> Read(const platform::ElfImage &image, std::string *problem) {
    auto fail = [problem](const char *why) -> std::optional<ModuleFile> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    // A module that would not load is not ready, whatever its texts say.
    if (platform::ModuleImageFault fault = platform::CheckModuleImage(image); fault != platform::ModuleImageFault::None)
        return fail(platform::ModuleImageFaultText(fault));
    std::optional<std::vector<unsigned char>> section = platform::ReadElfSection(image, ZEL_RES_SECTION_NAME);
    if (!section) return fail("no readable resource section");
    std::optional<ModuleResources> parsed = ParseEntries(*section);
    if (!parsed) return fail("a damaged resource section");
    return ModuleFile{std::move(*parsed)};
}

}  // namespace

std::optional<std::string> ModuleFile::Text(int number) const {
    auto it = resources.texts.find(number);
    if (it == resources.texts.end()) return std::nullopt;
    std::string text = it->second;
    // Leaves room for a terminating zero: a text of exactly ZEL_STRING_WORK_SIZE characters loses
    // its last one.
    if (text.size() > ZEL_STRING_WORK_SIZE - 1) text.resize(ZEL_STRING_WORK_SIZE - 1);
    return text;
}

uint32_t ModuleFile::VersionMS() const {
    if (!resources.hasFileVersion) return 0;
    // The first number fills the high half: 3 and 10 give 0x0003000A. A module without a file
    // version answers 0, the same as version 0.0.
    return uint32_t{resources.fileVersion[0]} << 16 | resources.fileVersion[1];
}

uint32_t ModuleFile::VersionLS() const {
    if (!resources.hasFileVersion) return 0;
    return uint32_t{resources.fileVersion[2]} << 16 | resources.fileVersion[3];
}

std::optional<ModuleFile> ReadModuleFile(const std::string &path, std::string *problem) {
    const platform::ElfFile file(path);
    if (!file.IsOpen()) {
        if (problem) *problem = "no regular file that can be opened";
        return std::nullopt;
    }
    return Read(file, problem);
}

std::optional<ModuleFile> ReadModuleImage(std::span<const unsigned char> image, std::string *problem) {
    // The temporary image lives until Read returns.
    return Read(platform::ElfBytes(image), problem);
}

}  // namespace zel::resources
