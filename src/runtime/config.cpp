// The configuration file SETSCAN.INI and the well-known directories.

#include "runtime/config.h"

#include <zel/config.h>
#include <zel/errors.h>
#include <zel/files.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/directories.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "runtime/bounded_copy.h"
#include "runtime/files_internal.h"
#include "runtime/startup.h"

namespace zel::config {
namespace {

using platform::names::WithSeparator;

constexpr const char *kSetscanName = "SETSCAN.INI";
constexpr const char *kSharedDirectoryKey = "SOFTWARE\\Zelcor Systems\\ZelTools Products";
constexpr const char *kSharedDirectoryValue = "Shared Directory";
// The driver directory is found through its modules.
constexpr const char *kDriverPattern = "*.zln";

// Module-level settings of the application; empty at start.
struct Settings {
    std::mutex mutex;
    const char *iniDirectory = nullptr;  // interned (see Interned); null while none is set
    std::string systemDirectory;
    bool sharedKnown = false;
    std::optional<std::string> shared;
};

Settings settings;

// The texts that ZelDrvGetIniDir and GetZelhomeDir hand out: one copy of
// each distinct text, kept for the life of the process, so that a pointer
// an application holds stays valid and unchanged whatever another thread
// sets or asks for afterwards. There are as many as the directories a
// process names, a handful. The set is never destroyed: a thread may still
// read a text while the process exits.
const char *Interned(const std::string &text) {
    static std::mutex mutex;
    static auto *texts = new std::set<std::string, std::less<>>();
    std::lock_guard<std::mutex> lock(mutex);
    return texts->insert(text).first->c_str();
}

bool DirectoryHoldsDrivers(const std::string &directory) {
    ZelFind find{};
    std::string pattern = WithSeparator(directory) + kDriverPattern;
    if (ZelFileFindFirst(pattern.c_str(), 0, &find) != 0) return false;
    ZelFileFindClose(&find);
    return true;
}

}  // namespace

std::string SetscanPath() {
    {
        std::lock_guard<std::mutex> lock(settings.mutex);
        // The separator is added even after one the directory ends in:
        // "dir//SETSCAN.INI" names the same file.
        if (settings.iniDirectory) return std::string(settings.iniDirectory) + "/" + kSetscanName;
    }
    std::string library = startup::LibraryPath();
    size_t slash = library.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0) {
        std::string beside = library.substr(0, slash + 1) + kSetscanName;
        std::string existing = files::ExistingFile(beside);
        if (!existing.empty()) return existing;
    }
    // A bare name: the INI engine looks in the configuration directory.
    return kSetscanName;
}

std::optional<std::string> SetscanValue(const std::string &section, const std::string &key) {
    return platform::ini::Value(SetscanPath(), section, key);
}

std::string ZelhomeDirectory() { return WithSeparator(platform::dirs::WindowsDirectory()) + "ZELHOME/"; }

std::optional<std::string> SharedDirectory() {
    std::lock_guard<std::mutex> lock(settings.mutex);
    if (settings.sharedKnown) return settings.shared;
    std::string shared;
    auto value = platform::registry::Query(platform::registry::Hive::LocalMachine, kSharedDirectoryKey,
                                           kSharedDirectoryValue);
    if (value && value->type == platform::registry::ValueType::String) shared = WithSeparator(value->text);
    if (shared.empty()) {
        std::string windows = platform::dirs::SharedWindowsDirectory();
        if (!windows.empty()) shared = WithSeparator(windows) + "ZELHOME/";
    }
    // The steps are collapsed before the comparison, so that a shared
    // directory spelled with ".." is still seen to be the home directory.
    shared = platform::names::WithoutParentSteps(shared);
    settings.sharedKnown = true;
    if (shared.empty() || platform::names::SameDirectory(shared, ZelhomeDirectory()))
        settings.shared.reset();
    else
        settings.shared = shared;
    return settings.shared;
}

void ForgetSharedDirectory() {
    std::lock_guard<std::mutex> lock(settings.mutex);
    settings.sharedKnown = false;
    settings.shared.reset();
}

}  // namespace zel::config

using namespace zel;

ZEL_API int32_t ZEL_CALL ZelEnvGet(void *, const char *section, const char *key, char *buffer, uint16_t size) {
    if (!buffer || size == 0) return ZERR_CONFIG_READ;
    buffer[0] = '\0';
    try {
        size_t n = platform::ini::Read(config::SetscanPath(), section, key, "", buffer, size);
        return n > 0 ? 0 : ZERR_CONFIG_READ;
    } catch (...) {
        buffer[0] = '\0';
        return ZERR_CONFIG_READ;
    }
}

ZEL_API int32_t ZEL_CALL ZelEnvPut(void *, const char *section, const char *key, const char *value) {
    try {
        return platform::ini::Write(config::SetscanPath(), section, key, value) ? 0 : ZERR_CONFIG_WRITE;
    } catch (...) {
        return ZERR_CONFIG_WRITE;
    }
}

ZEL_API int32_t ZEL_CALL ZelDrvSetIniDir(const char *directory) {
    size_t length = BoundedLength(directory, ZEL_INI_DIR_MAX + 1);
    if (length > ZEL_INI_DIR_MAX) return ZERR_BAD_PATH;
    const char *interned = nullptr;
    try {
        if (length > 0) interned = config::Interned(std::string(directory, length));
    } catch (...) {
        return ZERR_NO_MEMORY;
    }
    std::lock_guard<std::mutex> lock(config::settings.mutex);
    config::settings.iniDirectory = interned;
    return 0;
}

ZEL_API const char *ZEL_CALL ZelDrvGetIniDir(void) {
    std::lock_guard<std::mutex> lock(config::settings.mutex);
    return config::settings.iniDirectory;
}

ZEL_API int32_t ZEL_CALL ZelDrvSetSysDir(const char *directory) {
    size_t length = BoundedLength(directory, ZEL_PATH_SIZE);
    if (length > ZEL_PATH_SIZE - 1) return ZERR_BAD_PATH;
    try {
        std::string copy(directory ? directory : "", length);
        std::lock_guard<std::mutex> lock(config::settings.mutex);
        config::settings.systemDirectory.swap(copy);
    } catch (...) {
        return ZERR_NO_MEMORY;
    }
    return 0;
}

ZEL_API char *ZEL_CALL ZelDrvGetSysDir(char *buffer) {
    if (!buffer) return buffer;
    auto answer = [&](const std::string &directory) {
        // A directory cut short would name another directory: one that
        // does not fit is no answer.
        CopyBounded(buffer, ZEL_PATH_SIZE, directory.size() < ZEL_PATH_SIZE ? directory : std::string());
        return buffer;
    };
    try {
        {
            std::lock_guard<std::mutex> lock(config::settings.mutex);
            if (!config::settings.systemDirectory.empty()) {
                CopyBounded(buffer, ZEL_PATH_SIZE, config::settings.systemDirectory);
                return buffer;
            }
        }
        std::optional<std::string> configured = config::SetscanValue("Scanner", "Directory");
        if (configured && !configured->empty()) {
            std::string directory = configured->substr(0, ZEL_PATH_SIZE - 1);
            if (platform::names::IsSeparator(directory.back())) directory.pop_back();
            return answer(directory);
        }
        // The current directory, when it holds a driver, wins over the
        // installed ones - only when the user turned the rule on: it would
        // load code from wherever a program was started.
        std::string current =
            platform::dirs::DriversFromCurrentDirectory() ? platform::dirs::CurrentDirectory() : std::string();
        if (!current.empty() && config::DirectoryHoldsDrivers(current)) {
            while (current.size() > 1 && current.back() == '/') current.pop_back();
            return answer(current);
        }
        return answer(platform::dirs::SystemDirectory());
    } catch (...) {
        buffer[0] = '\0';
        return buffer;
    }
}

ZEL_API const char *ZEL_CALL GetZelhomeDir(void) {
    try {
        std::string home = config::ZelhomeDirectory();
        return home.size() < ZEL_PATH_SIZE ? config::Interned(home) : "";
    } catch (...) {
        return "";
    }
}

ZEL_API int32_t ZEL_CALL ZelGetAppExe(char *buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    try {
        std::string path = platform::dirs::ExecutablePath();
        // Programs here have no ".EXE": every program's path is the
        // answer, but only whole.
        if (path.empty() || path.size() >= size) return 0;
        return static_cast<int32_t>(CopyBounded(buffer, size, path));
    } catch (...) {
        buffer[0] = '\0';
        return 0;
    }
}
