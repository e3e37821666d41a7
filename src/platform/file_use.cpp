#include "platform/file_use.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zel::platform::fs {
namespace {

// One line of /proc/<pid>/maps names the mapped file by device
// ("major:minor", hexadecimal), inode and path. On a stacked file system
// the device shown is the lower one's, so the path stands in for it.
bool MapsHold(const char *mapsPath, dev_t device, ino_t inode, const std::string &realPath) {
    FILE *maps = std::fopen(mapsPath, "re");
    if (!maps) return false;
    char line[4096 + 256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps)) {
        unsigned major = 0, minor = 0;
        unsigned long long lineInode = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%*s %*s %*s %x:%x %llu %n", &major, &minor, &lineInode, &pathAt) >= 3 &&
            lineInode == inode) {
            std::string mapped = pathAt > 0 ? std::string(line + pathAt) : std::string();
            while (!mapped.empty() && (mapped.back() == '\n' || mapped.back() == ' ')) mapped.pop_back();
            found = makedev(major, minor) == device || (!realPath.empty() && mapped == realPath);
        }
        // A line longer than the buffer: skip the rest of it.
        while (!std::strchr(line, '\n') && std::fgets(line, sizeof line, maps)) {
        }
    }
    std::fclose(maps);
    return found;
}

}  // namespace

bool MappedByRunningProgram(const std::string &path) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::string realPath;
    if (char *resolved = realpath(path.c_str(), nullptr)) {
        realPath = resolved;
        std::free(resolved);
    }
    DIR *processes = opendir("/proc");
    if (!processes) return false;
    bool mapped = false;
    while (!mapped) {
        dirent *entry = readdir(processes);
        if (!entry) break;
        const char *name = entry->d_name;
        if (name[0] < '0' || name[0] > '9') continue;
        const std::string mapsPath = std::string("/proc/") + name + "/maps";
        mapped = MapsHold(mapsPath.c_str(), info.st_dev, info.st_ino, realPath);
    }
    closedir(processes);
    return mapped;
}

}  // namespace zel::platform::fs
