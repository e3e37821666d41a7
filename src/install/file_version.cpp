#include "install/file_version.h"

#include <zel/files.h>

#include <cstdio>
#include <cstring>

#include "core/module_file.h"
#include "platform/elf_sections.h"

namespace zel::install {
namespace {

constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};

}  // namespace

bool ReadFileVersion(const std::string &path, std::optional<FileVersion> *version) {
    version->reset();
    platform::ElfFile file(path);
    if (!file.IsOpen()) return false;
    unsigned char magic[sizeof kElfMagic] = {};
    // Only a module has a version; a data file is not read further.
    if (file.Size() < sizeof magic) return true;
    if (!file.ReadAt(0, magic, sizeof magic)) return false;
    if (std::memcmp(magic, kElfMagic, sizeof magic) != 0) return true;
    // What describing the module reads, without loading it. A module that
    // cannot be described (damaged, of another machine, without texts)
    // has no version, so that a good copy replaces it.
    if (std::optional<resources::ModuleFile> module = resources::ReadModuleFile(path)) {
        if (module->resources.hasFileVersion) *version = FileVersion{module->VersionMS(), module->VersionLS()};
    }
    return true;
}

std::string VersionText(const FileVersion &version) {
    const unsigned major = version.ms >> 16, minor = version.ms & 0xFFFF;
    const unsigned build = version.ls >> 16, revision = version.ls & 0xFFFF;
    char text[48];
    if (revision != 0)
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", major, minor, build, revision);
    else if (version.ls != 0)
        std::snprintf(text, sizeof text, "%u.%u.%u", major, minor, build);
    else if (minor != 0)
        std::snprintf(text, sizeof text, "%u.%u", major, minor);
    else
        std::snprintf(text, sizeof text, "%u", major);
    return text;
}

bool ReadFileTime(const std::string &path, uint32_t *stamp) {
    int32_t file = ZelFileOpen(path.c_str(), 0, 0, nullptr, ZEL_OPEN_READ | ZEL_SHARE_DENY_NONE);
    if (file <= 0) return false;
    uint16_t date = 0, time = 0;
    const bool read = ZelFileGetFTime(file, &date, &time) == 0;
    ZelFileClose(file);
    if (read) *stamp = uint32_t{date} << 16 | time;
    return read;
}

std::string TimeText(uint32_t stamp) {
    const unsigned date = stamp >> 16, time = stamp & 0xFFFF;
    char text[48];
    std::snprintf(text, sizeof text, "%u/%u/%02u %02u:%02u:%02u", (date >> 5) & 0xF, date & 0x1F,
                  (1980 + (date >> 9)) % 100, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    return text;
}

}  // namespace zel::install
