#include "install/file_version.h"

#include <zel/files.h>
#include <zel/resources.h>

#include <cstdio>
#include <cstring>
#include <span>

#include "core/resources.h"
#include "platform/elf_sections.h"
#include "platform/filesystem.h"

namespace zel::install {
namespace {

namespace fs = platform::fs;

constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};

}  // namespace

bool ReadFileVersion(const std::string &path, std::optional<FileVersion> *version) {
    version->reset();
    fs::File file;
    if (fs::Open(path, fs::Access::Read, &file) != fs::FileError::None) return false;
    unsigned char magic[sizeof kElfMagic] = {};
    size_t got = 0;
    if (fs::Read(file, magic, sizeof magic, &got) != fs::FileError::None) return false;
    fs::Close(file);
    // Only a module has a version; a data file is not read further.
    if (got < sizeof magic || std::memcmp(magic, kElfMagic, sizeof magic) != 0) return true;

    std::string image;
    if (fs::ReadWholeFile(path, &image) != fs::FileError::None) return false;
    std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char *>(image.data()), image.size());
    std::optional<std::span<const unsigned char>> section = platform::FindElfSection(bytes, ZEL_RES_SECTION_NAME);
    if (!section) return true;
    std::optional<resources::ModuleResources> parsed = resources::ParseEntries(*section);
    if (!parsed) return false;
    if (parsed->hasFileVersion) {
        const auto &v = parsed->fileVersion;
        *version = FileVersion{uint32_t{v[0]} << 16 | v[1], uint32_t{v[2]} << 16 | v[3]};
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
