// Platform stand-in for the well-known directories and the process's own
// files.
//
//   Windows directory         $ZEL_WINDIR, else $XDG_CONFIG_HOME/zel, else
//                             ~/.config/zel. Bare INI names mean files here.
//   system directory          $ZEL_SYSDIR, else <libdir>/zel/drivers beside
//                             the library's own file (the build tree has
//                             the same layout), else the installed one.
//   shared Windows directory  $ZEL_SHARED_WINDIR, else <prefix>/share/zel.
//
// The answers are read from the environment on every call, so a process
// (or a test) that changes the variables sees the change at once. None of
// them ends in a separator.
#ifndef ZEL_PLATFORM_DIRECTORIES_H
#define ZEL_PLATFORM_DIRECTORIES_H

#include <string>

namespace zel::platform::dirs {

std::string WindowsDirectory();
std::string SystemDirectory();
std::string SharedWindowsDirectory();

// Where fetched URLs are kept: $XDG_CACHE_HOME/zel/urlcache, else
// ~/.cache/zel/urlcache, else a directory under the Windows directory.
std::string UrlCacheDirectory();

// The current working directory; empty when it cannot be read.
std::string CurrentDirectory();

// Whether the current directory may be the driver directory (when it holds
// a driver module): only when $ZEL_DRIVERS_FROM_CWD is "1". Off by default,
// since it would load code from wherever a program was started.
bool DriversFromCurrentDirectory();

// The full path of the running program; empty when it cannot be read.
std::string ExecutablePath();

// Creates the directory and its missing parents; true when it exists
// afterwards.
bool EnsureDirectory(const std::string &path);

}  // namespace zel::platform::dirs

#endif
