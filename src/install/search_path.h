// ADDTOPATH: making a directory part of the user's search path.
//
// The search path is extended in a file of the installer's own, never in
// a system file or a file the user wrote:
//     $XDG_CONFIG_HOME/environment.d/60-zel-path.conf
// (~/.config/environment.d/... without XDG_CONFIG_HOME), one line
//     PATH="${PATH}:DIRECTORY"
// per directory. The user's session manager reads environment.d files at
// log-in, so the programs of the next session find the directory; the same
// lines are shell assignments, so a profile can source the file for
// terminal log-ins (". ~/.config/environment.d/60-zel-path.conf"). The
// file is replaced whole in one step; other lines in it are kept.
#ifndef ZEL_INSTALL_SEARCH_PATH_H
#define ZEL_INSTALL_SEARCH_PATH_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::install {

// The search-path file; empty when there is no configuration directory.
std::string SearchPathFile();

// The directory as a search-path entry: "\" turned into "/", normal, one
// trailing "/" dropped. Returns 0, or ZEL_INST_ERR_PATH_VALUE when it is
// not absolute or holds a control character, ';', ':', '"', '$', '`' or
// '\' (after the turn: none is left).
int32_t SearchPathEntry(std::string_view directory, std::string *entry);

// True when entry is one of the entries of the ":"-separated path (whole
// entries; one trailing "/" of an entry does not count).
bool PathHolds(std::string_view path, std::string_view entry);

// The directories the file's lines add.
std::vector<std::string> FileEntries(std::string_view text);

// Adds the directory to the search path: 1 when it is there already (in
// the process's own PATH or in the file), 0 when it was added (or, with
// dryRun, would be), or ZEL_INST_ERR_PATH_VALUE, ZEL_INST_ERR_PATH_READ,
// ZEL_INST_ERR_PATH_WRITE.
int32_t AddToSearchPath(std::string_view directory, bool dryRun, std::string *entry);

}  // namespace zel::install

#endif
