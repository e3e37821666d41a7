// Where an install may read and write: the roots of a job, and the checks
// that keep every name a script gives inside them.
//
// A script comes from a disk that may be hostile. Its names are expanded
// texts; before any of them reaches the file system it is brought to a
// normal absolute form (separators "/", no ".", "..", or empty steps) and
// checked to lie inside its root, so that neither an absolute name nor a
// ".." can reach a file elsewhere.
#ifndef ZEL_INSTALL_PATHS_H
#define ZEL_INSTALL_PATHS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::install {

// The directories that "$win", "$sys" and "$progfiles" name, taken once
// when a job is made, normal and without a separator at the end.
struct Roots {
    std::string windows;   // the configuration directory
    std::string system;    // the driver directory
    std::string programs;  // the configuration directory's "programs" folder

    // The roots as the environment gives them now.
    static Roots Current();
};

// The normal form of an absolute name ("\" and "/" both separate): "/"
// separators, no "." or empty steps, each ".." removing the step before
// it. Nothing when the name is not absolute or a ".." climbs above "/".
std::optional<std::string> NormalAbsolute(std::string_view name);

// True when path lies below root (both normal); the root itself is not
// below itself.
bool Below(std::string_view path, std::string_view root);

// The file a destination name designates (DST, FILE, BACKUP, INI): a
// relative name is taken in the configuration directory. The answer is
// normal, inside one of the roots, and found without regard to letter
// case where it exists; nothing when the name leaves the roots.
std::optional<std::string> DestinationFile(const Roots &roots, std::string_view name);

// The file SRC designates: name taken in the script's folder, which must
// stay inside the disk (the folder of the driver file). Both folders are
// normal absolute names. Nothing when it leaves the disk.
std::optional<std::string> SourceFile(std::string_view disk, std::string_view scriptFolder, std::string_view name);

// The absolute, normal form of a name the caller gives (relative names are
// taken in the current directory); nothing when there is none.
std::optional<std::string> AbsoluteName(std::string_view name);

}  // namespace zel::install

#endif
