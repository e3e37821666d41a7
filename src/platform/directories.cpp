/*
 * Works out the directories the library uses from environment variables, with fallbacks in a fixed
 * order, and creates directories on request. An explicit ZEL_ variable wins where there is one,
 * then come the XDG or home locations or the built-in paths. No answer is cached, and apart from
 * EnsureDirectory the functions do not create what they name, so a returned path need not exist.
 */
#include "platform/directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/modules.h"

#ifndef ZEL_INSTALL_DRIVERDIR
#define ZEL_INSTALL_DRIVERDIR "/usr/local/lib/zel/drivers"
#endif
#ifndef ZEL_INSTALL_SHAREDIR
#define ZEL_INSTALL_SHAREDIR "/usr/local/share/zel"
#endif

namespace zel::platform::dirs {
namespace {

std::string Environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The size test keeps the root directory "/" from becoming an empty string.
std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool IsDirectory(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Under $HOME (or the account's home when HOME is unset); empty when there
// is no home to speak of.
std::string HomeSubdirectory(const char *relative) {
    std::string home = Environment("HOME");
    if (home.empty()) {
        struct passwd entry {};
        struct passwd *found = nullptr;
        char buffer[4096];
        // getpwuid_r returns 0 also when the account has no entry, and then leaves found null, so
        // both must be tested. The strings of entry lie in buffer, so the home is copied while
        // buffer is still in scope.
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty()) return {};
    return WithoutTrailingSeparators(home) + "/" + relative;
}

}  // namespace

std::string WindowsDirectory() {
    std::string explicitDirectory = Environment("ZEL_WINDIR");
    if (!explicitDirectory.empty()) return WithoutTrailingSeparators(explicitDirectory);
    std::string config = Environment("XDG_CONFIG_HOME");
    if (!config.empty()) return WithoutTrailingSeparators(config) + "/zel";
    return HomeSubdirectory(".config/zel");
}

std::string SystemDirectory() {
    std::string explicitDirectory = Environment("ZEL_SYSDIR");
    if (!explicitDirectory.empty()) return WithoutTrailingSeparators(explicitDirectory);
    // This function's own module is the library: its drivers lie beside it.
    std::string library = ModulePathOf(reinterpret_cast<const void *>(&SystemDirectory));
    size_t slash = library.rfind('/');
    if (slash != std::string::npos) {
        // For a library at /usr/lib/x.so this is /usr/lib/zel/drivers. It counts only if it
        // exists; otherwise the built-in path is returned without such a test.
        std::string beside = library.substr(0, slash) + "/zel/drivers";
        if (IsDirectory(beside)) return beside;
    }
    return ZEL_INSTALL_DRIVERDIR;
}

std::string SharedWindowsDirectory() {
    std::string explicitDirectory = Environment("ZEL_SHARED_WINDIR");
    if (!explicitDirectory.empty()) return WithoutTrailingSeparators(explicitDirectory);
    return ZEL_INSTALL_SHAREDIR;
}

std::string UrlCacheDirectory() {
    std::string cache = Environment("XDG_CACHE_HOME");
    if (!cache.empty()) return WithoutTrailingSeparators(cache) + "/zel/urlcache";
    std::string home = HomeSubdirectory(".cache/zel/urlcache");
    if (!home.empty()) return home;
    std::string windows = WindowsDirectory();
    return windows.empty() ? std::string() : windows + "/urlcache";
}

std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return {};
    return buffer;
}

bool DriversFromCurrentDirectory() { return Environment("ZEL_DRIVERS_FROM_CWD") == "1"; }

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

bool EnsureDirectory(const std::string &path) {
    if (path.empty()) return false;
    if (IsDirectory(path)) return true;
    size_t slash = path.find_last_of('/');
    // Parents are made first: for /a/b/c the calls go down to /a, where the slash at position 0
    // stops the recursion. A relative name without a slash stops it as well.
    if (slash != std::string::npos && slash > 0 && !EnsureDirectory(path.substr(0, slash)))
        return false;
    if (mkdir(path.c_str(), 0777) == 0) return true;
    // Another process may have created the directory since the test above, which is a success. A
    // plain file of that name also gives EEXIST, so the type is checked again.
    return errno == EEXIST && IsDirectory(path);
}

}  // namespace zel::platform::dirs
