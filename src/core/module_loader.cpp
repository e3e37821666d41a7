// Loading driver modules by name: normalizing the name, searching the
// driver, ZELHOME and shared directories, then the system's own search.
//
// Module handles are base addresses (platform/modules.h). Every path that
// is composed here is checked against the interface's path area before it
// is used or written back, and whether a module was "not found" is decided
// by looking for its file, never by reading the loader's message.

#include "core/module_loader.h"

#include <zel/config.h>
#include <zel/errors.h>
#include <zel/limits.h>
#include <zel/modules.h>

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "platform/debug_output.h"
#include "platform/elf_sections.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"
#include "platform/modules.h"
#include "runtime/bounded_copy.h"
#include "runtime/config.h"
#include "runtime/files_internal.h"

namespace zel::modules {
namespace {

struct DebugState {
    std::mutex mutex;
    bool known = false;
    bool on = false;
};

DebugState debug;

// Whether the driver loader, on this thread, is inside its ZelModuleLoad
// (it writes its own line for that load). A thread's own: a load that
// another thread makes meanwhile still writes its line.
thread_local bool driverLoadInProgress = false;

// The library's own table of linked-in drivers is empty.
constexpr std::span<const BuiltInDriver> kLibraryDrivers{};

enum class Outcome { Loaded, NotFound, BadDriver, BadPath };

struct Attempt {
    Outcome outcome = Outcome::NotFound;
    void *module = nullptr;
    std::string loadedFrom;  // the path that loaded, or the bare name
};

// Hands a module file to the system loader only when the file holds what
// its headers promise: the loader maps the file, and touching a mapped page
// beyond the end of a cut file kills the process (SIGBUS).
void *LoadCheckedModule(const std::string &path) {
    const platform::ModuleImageFault fault = platform::CheckModuleImage(platform::ElfFile(path));
    if (fault != platform::ModuleImageFault::None) {
        if (DebugLoadsOn())
            platform::DebugOutput("ZelModuleLoad: " + path + " refused: " + platform::ModuleImageFaultText(fault) + "\n");
        return nullptr;
    }
    std::string reason;
    return platform::LoadModule(path, &reason);
}

// One directory, then the system's search of the bare name.
Attempt TryDirectory(const std::string &directory, const std::string &name) {
    Attempt attempt;
    bool sawFile = false;
    // Joined with one separator: the ZELHOME directory already ends in one.
    std::string path = directory;
    if (path.empty() || !platform::names::IsSeparator(path.back())) path += '/';
    path += name;
    if (path.size() >= ZEL_PATH_SIZE) {
        attempt.outcome = Outcome::BadPath;
    } else if (std::string existing = files::ExistingFile(path); !existing.empty()) {
        sawFile = true;
        if (existing.size() < ZEL_PATH_SIZE) {
            if (void *module = LoadCheckedModule(existing)) return {Outcome::Loaded, module, existing};
        }
    }
    // The system's own search: library directories for a bare name, the
    // name itself for one with a path.
    void *module = nullptr;
    bool exists = false;
    if (name.find_first_of("/\\") == std::string::npos) {
        // The file checked is the one the system finds first in its library
        // directories; a name in none of them is left to the system's own
        // list of its libraries.
        const std::string found = platform::LibrarySearchPathFile(name);
        exists = !found.empty();
        if (!exists || platform::CheckModuleImage(platform::ElfFile(found)) == platform::ModuleImageFault::None)
            module = platform::LoadModule(name, nullptr);
    } else {
        std::string searched = files::ExistingFile(name);
        if (searched.empty()) searched = platform::names::ToNative(name);
        exists = platform::fs::IsRegularFile(searched);
        module = LoadCheckedModule(searched);
    }
    if (module) return {Outcome::Loaded, module, name};
    if (sawFile || exists) attempt.outcome = Outcome::BadDriver;
    return attempt;
}

// Worst of two failed attempts: a file that would not load says more than
// a path that did not fit, which says more than no file at all.
Outcome Worse(Outcome a, Outcome b) {
    auto rank = [](Outcome o) { return o == Outcome::BadDriver ? 2 : o == Outcome::BadPath ? 1 : 0; };
    return rank(a) >= rank(b) ? a : b;
}

int32_t StatusOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::Loaded: return 0;
    case Outcome::BadDriver: return ZERR_BAD_DRIVER;
    case Outcome::BadPath: return ZERR_BAD_PATH;
    case Outcome::NotFound: break;
    }
    return ZERR_FILE_NOT_FOUND;
}

int32_t Load(const char *name, const char *extension, void **pModule, char *directory) {
    if (!pModule) return ZERR_BAD_PARAM;
    *pModule = nullptr;
    if (!name) return ZERR_BAD_PARAM;
    if (BoundedLength(name, ZEL_NAME_SIZE) >= ZEL_NAME_SIZE) return ZERR_BAD_PATH;
    std::string normalized = NormalizedName(name, extension ? extension : "");
    if (normalized.size() >= ZEL_NAME_SIZE) return ZERR_BAD_PATH;

    std::string first;
    if (directory) {
        size_t length = BoundedLength(directory, ZEL_PATH_SIZE);
        if (length >= ZEL_PATH_SIZE) return ZERR_BAD_PATH;
        first.assign(directory, length);
    }
    if (first.empty()) {
        char driverDirectory[ZEL_PATH_SIZE];
        first = ZelDrvGetSysDir(driverDirectory);
    }

    Attempt result = TryDirectory(first, normalized);
    Outcome failure = result.outcome;
    auto tryNext = [&](const std::string &next) {
        if (result.outcome == Outcome::Loaded) return;
        // The directory being searched is left in the caller's buffer.
        if (directory) CopyBounded(directory, ZEL_PATH_SIZE, next.size() < ZEL_PATH_SIZE ? next : std::string());
        result = TryDirectory(next, normalized);
        failure = Worse(failure, result.outcome);
    };
    tryNext(config::ZelhomeDirectory());
    if (std::optional<std::string> shared = config::SharedDirectory()) tryNext(*shared);

    bool debugOn = DebugLoadsOn();
    if (result.outcome != Outcome::Loaded) return StatusOf(failure);

    *pModule = result.module;
    if (directory) CopyBounded(directory, ZEL_PATH_SIZE, result.loadedFrom);
    if (debugOn && !driverLoadInProgress) {
        std::string line = "ZelModuleLoad: " + platform::ModulePathOf(result.module) + "  Handle: ";
        char handle[32];
        std::snprintf(handle, sizeof handle, "%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(result.module));
        platform::DebugOutput(line + handle);
    }
    return 0;
}

}  // namespace

bool DebugLoadsOn() {
    {
        std::lock_guard<std::mutex> lock(debug.mutex);
        if (debug.known) return debug.on;
    }
    std::optional<std::string> value = config::SetscanValue("Options", "DebugLoads");
    std::lock_guard<std::mutex> lock(debug.mutex);
    debug.known = true;
    debug.on = value && *value == "1";
    return debug.on;
}

bool DebugLoadsKnownOn() {
    std::lock_guard<std::mutex> lock(debug.mutex);
    return debug.known && debug.on;
}

void ForgetDebugLoads() {
    std::lock_guard<std::mutex> lock(debug.mutex);
    debug.known = false;
    debug.on = false;
}

void SetDriverLoadInProgress(bool inProgress) { driverLoadInProgress = inProgress; }

std::string NormalizedName(std::string_view name, std::string_view extension) {
    // The argument starts at the first comma that is not inside a directory
    // that exists: commas in existing directory names are part of the path.
    size_t verifiedTo = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (!platform::names::IsSeparator(name[i]) || i == 0) continue;
        std::string prefix = platform::names::ResolveCase(name.substr(0, i));
        if (!platform::fs::IsDirectory(prefix)) break;
        verifiedTo = i + 1;
    }
    std::string file(name);
    size_t comma = file.find(',', verifiedTo);
    if (comma != std::string::npos) file.resize(comma);
    size_t lastSeparator = file.find_last_of("/\\");
    size_t fileStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    comma = file.find(',', fileStart);
    if (comma != std::string::npos) file.resize(comma);
    if (file.find('.', fileStart) == std::string::npos && !extension.empty()) {
        file += '.';
        file += extension;
    }
    return file;
}

int32_t LoadBuiltIn(std::span<const BuiltInDriver> table, const char *name, int32_t *index) {
    if (!name || !index) return ZERR_FILE_NOT_FOUND;
    for (size_t i = 0; i < table.size() && table[i].name; ++i) {
        if (std::string_view(table[i].name) == name) {
            *index = static_cast<int32_t>(i);
            return 0;
        }
    }
    return ZERR_FILE_NOT_FOUND;
}

static bool ValidIndex(std::span<const BuiltInDriver> table, int32_t index) {
    if (index < 0) return false;
    for (size_t i = 0; i < table.size() && table[i].name; ++i)
        if (static_cast<int32_t>(i) == index) return true;
    return false;
}

int32_t GetBuiltIn(std::span<const BuiltInDriver> table, int32_t index, ZelDrvProc *procedure) {
    if (!ValidIndex(table, index)) return ZERR_FILE_NOT_FOUND;
    if (procedure) *procedure = table[static_cast<size_t>(index)].procedure;
    return 0;
}

int32_t FreeBuiltIn(std::span<const BuiltInDriver> table, int32_t index) {
    return ValidIndex(table, index) ? 0 : ZERR_FILE_NOT_FOUND;
}

}  // namespace zel::modules

using namespace zel;

ZEL_API int32_t ZEL_CALL ZelModuleLoad(void *, const char *name, const char *extension, void **pModule,
                                       char *directory) {
    try {
        return modules::Load(name, extension, pModule, directory);
    } catch (const std::bad_alloc &) {
        return ZERR_NO_MEMORY;
    } catch (...) {
        return ZERR_BAD_DRIVER;
    }
}

ZEL_API int32_t ZEL_CALL ZelModuleGet(void *module, const char *name, ZelModuleProc *pProcedure) {
    if (!module) return ZERR_NO_FUNCTION;
    if (!pProcedure) return ZERR_BAD_PARAM;
    void *symbol = name ? platform::ExportedSymbol(module, name) : nullptr;
    *pProcedure = reinterpret_cast<ZelModuleProc>(symbol);
    return symbol ? 0 : ZERR_NO_FUNCTION;
}

ZEL_API int32_t ZEL_CALL ZelModuleFree(void *module) {
    if (modules::DebugLoadsKnownOn()) {
        char line[48];
        std::snprintf(line, sizeof line, "Unloaded Handle: %" PRIxPTR "\n", reinterpret_cast<uintptr_t>(module));
        platform::DebugOutput(line);
    }
    if (module) platform::FreeModule(module);
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelModuleLoadDummy(const char *name, int32_t *pIndex) {
    return modules::LoadBuiltIn(modules::kLibraryDrivers, name, pIndex);
}

ZEL_API int32_t ZEL_CALL ZelModuleGetDummy(int32_t index, const char *, ZelDrvProc *pProcedure) {
    return modules::GetBuiltIn(modules::kLibraryDrivers, index, pProcedure);
}

ZEL_API int32_t ZEL_CALL ZelModuleFreeDummy(int32_t index) {
    return modules::FreeBuiltIn(modules::kLibraryDrivers, index);
}
