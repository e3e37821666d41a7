// The file version and the time of a file, as COPY compares them.
#ifndef ZEL_INSTALL_FILE_VERSION_H
#define ZEL_INSTALL_FILE_VERSION_H

#include <cstdint>
#include <optional>
#include <string>

namespace zel::install {

// A module's file version: major and minor in the high half, build and
// revision in the low half.
struct FileVersion {
    uint32_t ms = 0;
    uint32_t ls = 0;
    auto operator<=>(const FileVersion &) const = default;
};

// Reads the version that a module file declares in its resource block,
// straight from the file (none of its code runs). *version is nothing for
// a file without one: any file that is no module, and a module that
// cannot be described (damaged, of another machine). False when the file
// cannot be read.
bool ReadFileVersion(const std::string &path, std::optional<FileVersion> *version);

// "1.2.3.4", shortened to "1.2.3" when the last part is 0, to "1.2" when
// the low half is 0, to "1" when the minor part is 0 too.
std::string VersionText(const FileVersion &version);

// The file's last-write time in the DOS form the file services give
// (date << 16 | time), so that a copy, which keeps that form, compares
// equal to its source. False when the file cannot be read.
bool ReadFileTime(const std::string &path, uint32_t *stamp);

// "month/day/yy hh:mm:ss" of a DOS time stamp.
std::string TimeText(uint32_t stamp);

}  // namespace zel::install

#endif
