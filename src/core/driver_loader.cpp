// Loading drivers: choosing the directory with the newest usable copy of
// the driver file, loading the module and its companion, the start-up
// messages, the page-size request, unloading, and whole pipes.
//
// A load can run inside another one (describing a module loads it as a
// driver, and describing is part of choosing the directory), so all the
// state of a load - the driver's name and section, the chosen directory,
// the paths - lives in the call, never in module-level buffers.

#include "core/driver_loader.h"

#include <zel/config.h>
#include <zel/drvinfo.h>
#include <zel/errors.h>
#include <zel/limits.h>
#include <zel/loader.h>
#include <zel/memory.h>
#include <zel/messages.h>
#include <zel/modules.h>
#include <zel/resources.h>
#include <zel/tags.h>
#include <zel/version.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/errors_internal.h"
#include "core/module_loader.h"
#include "core/resources.h"
#include "core/source_ids.h"
#include "platform/debug_output.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"
#include "platform/modules.h"
#include "runtime/bounded_copy.h"
#include "runtime/c_boundary.h"
#include "runtime/config.h"
#include "runtime/hooks.h"

namespace zel::loader {
namespace {

constexpr size_t kMemoryProbeBytes = 12288;

int32_t Unload(ZelDrvHandle *handle);
constexpr const char *kModuleExtension = "ZLN";

int32_t AsFailure(int32_t answer) {
    // A driver that refuses a start-up message with a positive answer still
    // refused it: the caller must not read the load as a success.
    return answer > 0 ? ZERR_CANT_LOAD_DRIVER : answer;
}

bool IsSpliced(uintptr_t lpfnOld) { return lpfnOld != 0 && lpfnOld != ZEL_LPFNOLD_REQUEST; }

using platform::names::SameDirectory;
using platform::names::WithSeparator;

// Two names of one directory on disk, however they are spelled.
bool SameDirectoryOnDisk(const std::string &a, const std::string &b) {
    platform::fs::FileIdentity first, second;
    if (!platform::fs::IdentityOf(platform::names::ResolveCase(a.empty() ? "." : a), &first) ||
        !platform::fs::IdentityOf(platform::names::ResolveCase(b.empty() ? "." : b), &second))
        return SameDirectory(a, b);
    return first.device == second.device && first.inode == second.inode;
}

std::string DriverDirectory() {
    char buffer[ZEL_PATH_SIZE];
    return ZelDrvGetSysDir(buffer);
}

// ---- Choosing the directory ------------------------------------------------

struct Candidate {
    std::string directory;
    uint32_t versionMS = 0;
    uint32_t versionLS = 0;
};

bool NotOlder(const Candidate &a, const Candidate &b) {
    return a.versionMS != b.versionMS ? a.versionMS > b.versionMS : a.versionLS >= b.versionLS;
}

// The directory among the driver directory, the ZELHOME directory and the
// given one whose copy of the driver file is the newest that this library
// can run; on equal versions the later one. Empty when none qualifies (the
// module loader's own search decides then, as it does when no description
// of module files is wired in, see runtime/hooks.h). The whole name is looked
// for: a name of any length designates its own file.
std::string ChooseDirectory(const std::string &given, const std::string &name) {
    if (name.find_first_of("/\\") != std::string::npos) return {};  // the name brings its path
    hooks::ModuleVersionFunction describe = hooks::moduleVersion.Get();
    if (!describe) return {};
    std::string file = name.substr(0, name.find(',')) + ".zln";
    std::vector<std::string> directories{DriverDirectory()};
    std::string home = GetZelhomeDir();
    if (!home.empty()) home.pop_back();
    if (!home.empty() && !SameDirectory(home, directories[0])) directories.push_back(home);
    bool givenIsNew = !given.empty();
    for (const std::string &d : directories) givenIsNew = givenIsNew && !SameDirectory(given, d);
    if (givenIsNew) directories.push_back(given);

    std::optional<Candidate> best;
    for (const std::string &directory : directories) {
        if (directory.empty()) continue;
        std::string path = WithSeparator(directory) + file;
        Candidate candidate{directory};
        char stamp[ZEL_STAMP_SIZE] = {};
        if (describe(path.c_str(), &candidate.versionMS, &candidate.versionLS, stamp) != 0) continue;
        if (NeedsNewerLibrary(stamp)) continue;
        if (!best || NotOlder(candidate, *best)) best = candidate;
    }
    return best ? best->directory : std::string();
}

// ---- Loading ----------------------------------------------------------------

// A module loaded by this call, released unless it is handed on.
class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule() {
        if (module_) ZelModuleFree(module_);
    }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;
    void **out() { return &module_; }
    void *get() const { return module_; }
    void *release() {
        void *module = module_;
        module_ = nullptr;
        return module;
    }

private:
    void *module_ = nullptr;
};

void WriteLoadLine(const std::string &path, const void *module) {
    if (!modules::DebugLoadsKnownOn()) return;
    char handle[32];
    std::snprintf(handle, sizeof handle, "%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(module));
    platform::DebugOutput("ZelModuleLoad: " + path + "  Handle: " + handle);
}

// Loads the companion module that the driver named into a new companion
// block of the handle, searching the driver's own directory first.
int32_t LoadCompanion(ZelDrvHandle *handle, const char *name, const std::string &driverDirectory) {
    auto *block = static_cast<ZelDrvCompanion *>(ZelMemAlloc(sizeof(ZelDrvCompanion), ZEL_MEM_ZERO));
    if (!block) return ZERR_NO_MEMORY;
    char where[ZEL_PATH_SIZE];
    CopyBounded(where, sizeof where, driverDirectory.size() < ZEL_PATH_SIZE ? driverDirectory : std::string());
    void *module = nullptr;
    int32_t r = ZelModuleLoad(nullptr, name, kModuleExtension, &module, where);
    ZelModuleProc entry = nullptr;
    if (r == 0) r = ZelModuleGet(module, ZEL_DRIVER_ENTRY, &entry);
    if (r != 0) {
        if (module) ZelModuleFree(module);
        ZelMemFree(block);
        return r;
    }
    block->hModule = module;
    block->lpfnProc = reinterpret_cast<ZelDrvProc>(entry);
    handle->Companion = block;
    return 0;
}

void ReleaseCompanion(ZelDrvHandle *handle) {
    if (!handle->Companion) return;
    ZelModuleFree(handle->Companion->hModule);
    ZelMemFree(handle->Companion);
    handle->Companion = nullptr;
}

// From the companion on: the handle gets the procedure and the module (an
// owner of it until the record exists), and the driver its start-up
// messages. section is the driver's section in SETSCAN.INI (none for a
// driver given as a procedure).
int32_t StartDriver(ZelDrvHandle *handle, ZelDrvProc procedure, LoadedModule *module,
                    const std::optional<std::string> &section, const std::string &driverDirectory,
                    uint32_t flags) {
    char companion[ZEL_NAME_SIZE] = {};
    int32_t r = procedure(nullptr, ZM_GET_COMPANION, 0, reinterpret_cast<uintptr_t>(companion));
    if (r != 0) return AsFailure(r);
    companion[sizeof companion - 1] = '\0';
    if (companion[0]) {
        if (int32_t failed = LoadCompanion(handle, companion, driverDirectory)) return failed;
    }

    handle->lpfnProc = procedure;
    handle->hModule = module ? module->release() : ZEL_HMODULE_PROC;
    // From here on everything that was loaded goes through the unload.
    auto fail = [handle](int32_t answer) {
        ZelDrvUnload(handle);
        return AsFailure(answer);
    };
    r = ZelDrvSend(handle, ZM_START_DRIVER, 0, reinterpret_cast<uintptr_t>(handle));
    if (r != 0) return fail(r);
    ZelDrvSend(handle, ZM_SET_HERROR_ID, 0, 0);
    ZelDrvSend(handle, ZM_SET_ERROR_ID, sources::IdentifierFor(reinterpret_cast<const void *>(procedure)), 0);
    r = ZelDrvSend(handle, ZM_OPEN, 0, 0);
    if (r != 0) return fail(r);

    char model[ZEL_NAME_SIZE] = {};
    if (section) {
        if (std::optional<std::string> value = config::SetscanValue(*section, "Model"))
            CopyBounded(model, sizeof model, *value);
    }
    r = ZelDrvSend(handle, ZM_SET_MODEL, reinterpret_cast<uintptr_t>(model), 0);
    if (r != 0) return fail(r);
    if ((flags & ZEL_LOAD_PAGE_SIZE) && handle->Self) handle->Self->lpfnOld = ZEL_LPFNOLD_REQUEST;
    return 0;
}

int32_t LoadByName(const char *directory, const char *name, ZelDrvHandle *handle, uint32_t flags);

// The driver first, then the filters of its Filter key behind it. A filter
// the user chose to drop (ZERR_FILTER_REMOVED) empties the key, so that the
// next try loads the driver alone.
int32_t LoadWithFilters(const char *directory, const char *name, ZelDrvHandle *handle, uint32_t flags,
                        const std::string &section, const std::string &filters) {
    int32_t r = LoadByName(directory, name, handle, flags | ZEL_LOAD_NO_FILTERS);
    if (r != 0) return r;
    auto add = hooks::filterAdd.Get();
    // Without the host the driver would run without the filters the user
    // chose: it does not run at all.
    r = add ? add(handle, filters.c_str()) : ZERR_NO_FUNCTION;
    if (r >= 0) return 0;
    if (ZelErrorNumber(r) == ZERR_FILTER_REMOVED) ZelEnvPut(nullptr, section.c_str(), "Filter", "");
    return r;
}

int32_t LoadByName(const char *directory, const char *name, ZelDrvHandle *handle, uint32_t flags) {
    if (!name) return ZERR_BAD_PARAM;
    size_t length = BoundedLength(name, ZEL_NAME_SIZE);
    // A name cut short would name another driver.
    if (length >= ZEL_NAME_SIZE) return ZERR_BAD_PATH;
    const std::string section = WithoutExtension(std::string_view(name, length));
    if (section.empty()) return ZERR_BAD_PARAM;

    if (!(flags & ZEL_LOAD_NO_FILTERS)) {
        std::optional<std::string> filters = ConfiguredFilters(section);
        // The value names filters, each a driver name: one with a
        // directory part is refused as what it is.
        if (filters && HasDirectoryPart(*filters)) return ZERR_BAD_PATH;
        // A value of blanks and bars names none.
        if (filters && filters->find_first_not_of(" \t|") != std::string::npos)
            return LoadWithFilters(directory, name, handle, flags, section, *filters);
    }

    std::string given;
    if (directory) {
        size_t n = BoundedLength(directory, ZEL_PATH_SIZE);
        if (n >= ZEL_PATH_SIZE) return ZERR_BAD_PATH;
        given.assign(directory, n);
    }
    std::string chosen;
    if (flags & ZEL_LOAD_ONLY_DIRECTORY)
        chosen = given.empty() ? DriverDirectory() : given;
    else
        chosen = ChooseDirectory(given, section);
    if (chosen.size() >= ZEL_PATH_SIZE) return ZERR_BAD_PATH;

    char where[ZEL_PATH_SIZE];
    CopyBounded(where, sizeof where, chosen);
    LoadedModule module;
    modules::SetDriverLoadInProgress(true);
    int32_t r = ZelModuleLoad(nullptr, section.c_str(), kModuleExtension, module.out(), where);
    modules::SetDriverLoadInProgress(false);
    if (r != 0) return r;

    ZelModuleProc entry = nullptr;
    if (ZelModuleGet(module.get(), ZEL_DRIVER_ENTRY, &entry) != 0) return ZERR_NO_FUNCTION;
    const std::string path = platform::ModulePathOf(module.get());
    WriteLoadLine(path, module.get());
    // The stamp of the module that did load, whichever file that was.
    std::string stamp = resources::LoadedModuleText(module.get(), ZEL_TEXT_VERSION_STAMP).value_or("");
    if (NeedsNewerLibrary(stamp)) {
        errors::RecordTooNewDriver(path, stamp);
        return ZERR_WRONG_VERSION;
    }
    const std::string loadedFrom(platform::names::DirectoryPart(path));
    if ((flags & ZEL_LOAD_ONLY_DIRECTORY) && !SameDirectoryOnDisk(loadedFrom, chosen)) return ZERR_NONSTANDARD_DIR;
    return StartDriver(handle, reinterpret_cast<ZelDrvProc>(entry), &module, section, loadedFrom, flags);
}

int32_t Load(const char *directory, const char *name, ZelDrvHandle *handle, uint32_t flags) {
    modules::DebugLoadsOn();
    if (!handle) return ZERR_BAD_PARAM;
    *handle = ZelDrvHandle{};
    int32_t r;
    try {
        if (flags & ZEL_LOAD_PROCEDURE) {
            auto procedure = reinterpret_cast<ZelDrvProc>(reinterpret_cast<uintptr_t>(name));
            r = procedure ? StartDriver(handle, procedure, nullptr, std::nullopt, std::string(), flags)
                          : ZERR_BAD_PARAM;
        } else {
            r = LoadByName(directory, name, handle, flags);
        }
    } catch (const std::bad_alloc &) {
        r = ZERR_NO_MEMORY;
    } catch (...) {
        r = ZERR_UNKNOWN;
    }
    // Whatever the handle holds by now (companion, module, record) goes.
    if (r != 0) Unload(handle);
    return r;
}

// ---- Initializing and unloading ---------------------------------------------

int32_t Initialize(ZelDrvHandle *handle, uintptr_t p1, uintptr_t p2) {
    // A driver about to scan needs working memory; a system that cannot
    // give this much now will not get through the first page.
    void *probe = ZelMemAllocPtr(kMemoryProbeBytes, 0);
    if (!probe) return ZERR_NO_MEMORY;
    ZelMemFreePtr(probe);
    if (!handle || !handle->lpfnProc) return ZERR_NOT_LOADED;

    int32_t r = ZelDrvSend(handle, ZM_INITIALIZE, p1, p2);
    ZelDrvD *record = handle->Self;
    if (!record) return r;
    if (r < 0) {
        record->lpfnOld = 0;
        return r;
    }
    // Only an open request is looked at: once the page-size driver is in,
    // lpfnOld holds the procedure it replaced and must stay for the unload.
    if (record->lpfnOld != ZEL_LPFNOLD_REQUEST) return r;
    uint16_t count = 0;
    if (ZelDrvSend(handle, ZM_CHOICE_GET_COUNT, ZEL_TAG_PAGE_SIZE, reinterpret_cast<uintptr_t>(&count)) == 0) {
        record->lpfnOld = 0;
        record->InsertedMain = nullptr;
        return 0;
    }
    // The driver knows no page sizes: the page-size driver goes in front of
    // it in the handle (the record keeps the driver's own procedure, so that
    // what the page-size driver asks of the record reaches the driver) and
    // sets itself up with an initialization of its own.
    ZelDrvProc pageSize = hooks::pageSizeDriver.Get();
    if (!pageSize) return ZERR_NO_FUNCTION;  // the request stays for a later try
    record->InsertedMain = pageSize;
    record->lpfnOld = reinterpret_cast<uintptr_t>(handle->lpfnProc);
    handle->lpfnProc = pageSize;
    return ZelDrvSend(handle, ZM_INITIALIZE, 0, 0);
}

int32_t Unload(ZelDrvHandle *handle) {
    if (!handle) return 0;
    ZelDrvHandle copy = *handle;
    *handle = ZelDrvHandle{};
    int32_t r = 0;
    if (copy.Self && copy.lpfnProc) {
        ZelDrvD *record = copy.Self;
        if (IsSpliced(record->lpfnOld)) {
            // The driver's own procedure back in the handle and the record,
            // so that the end reaches the driver itself.
            auto own = reinterpret_cast<ZelDrvProc>(record->lpfnOld);
            copy.lpfnProc = own;
            record->lpfnProc = own;
            record->lpfnOld = 0;
            record->InsertedMain = nullptr;
        }
        ZelDrvSend(&copy, ZM_LINK, 0, 0);
        if (record->Filter || record->FilterMain) {
            // The chain goes first, and the driver gets its own procedure
            // back in the copy and the record for its end.
            if (auto remove = hooks::filterRemove.Get()) remove(&copy);
        }
        r = ZelDrvSend(&copy, ZM_END_DRIVER, 0, 0);
    }
    ReleaseCompanion(&copy);
    if (copy.hModule && copy.hModule != ZEL_HMODULE_PROC) ZelModuleFree(copy.hModule);
    return r;
}

// ---- Pipes ------------------------------------------------------------------

// The handles of the inner drivers of the pipes that ZelDrvLoadInitPipe
// loaded: each driver record's ChoiceDriver points to one, so each lives
// until ZelDrvUnloadPipe unloads its driver. One set for the process,
// shared by the pipes of every thread, so it is locked; a handle in it
// belongs to one pipe and is used by that pipe's thread.
struct InnerHandles {
    std::mutex mutex;
    std::unordered_set<ZelDrvHandle *> owned;
};

InnerHandles &PipeStorage() {
    static InnerHandles storage;
    return storage;
}

ZelDrvHandle *NewInnerHandle() {
    auto *handle = static_cast<ZelDrvHandle *>(ZelMemAllocPtr(sizeof(ZelDrvHandle), ZEL_MEM_ZERO));
    if (!handle) return nullptr;
    try {
        InnerHandles &storage = PipeStorage();
        std::lock_guard<std::mutex> lock(storage.mutex);
        storage.owned.insert(handle);
    } catch (...) {
        ZelMemFreePtr(handle);
        return nullptr;
    }
    return handle;
}

void FreeInnerHandle(ZelDrvHandle *handle) {
    if (!handle) return;
    {
        InnerHandles &storage = PipeStorage();
        std::lock_guard<std::mutex> lock(storage.mutex);
        if (storage.owned.erase(handle) == 0) return;
    }
    ZelMemFreePtr(handle);
}

// The library's own handle of the driver a link leads to, when the
// library loaded that driver as part of a pipe.
ZelDrvHandle *InnerHandleOf(const ZelDrvHandle &link) {
    if (!link.Self) return nullptr;
    ZelDrvHandle *choice = link.Self->ChoiceDriver;
    InnerHandles &storage = PipeStorage();
    std::lock_guard<std::mutex> lock(storage.mutex);
    return storage.owned.count(choice) ? choice : nullptr;
}

// Ends the stacks still open at a pipe's head. Their ends run down the
// pipe, so no record further down keeps a stack that a record up the pipe
// still links to once the drivers are unloaded tail first.
int32_t EndOpenStacks(ZelDrvD *record) {
    int32_t first = 0;
    while (ZelDrvD *child = record->Child) {
        uint32_t end = child->wType >= ZEL_RECORD_STACK && child->wType <= ZEL_RECORD_ZONE
                           ? ZM_END_DRIVER + child->wType
                           : ZM_END_STACK;
        int32_t r = child->lpfnProc ? ZelDrvSend(child, end, 0, 0) : ZelDrvDefault2(child, end, 0, 0);
        if (first == 0) first = r;
        if (record->Child == child) break;  // the driver keeps it: its own end deals with it
    }
    return first;
}

int32_t UnloadPipe(ZelDrvHandle *handle) {
    if (!handle) return 0;
    int32_t stacks = 0, tail = 0;
    if (handle->lpfnProc && handle->Self) {
        stacks = EndOpenStacks(handle->Self);
        ZelDrvHandle next{};
        if (ZelDrvSend(handle, ZM_GET_LINK, 0, reinterpret_cast<uintptr_t>(&next)) == 0 && next.lpfnProc &&
            next.Self) {
            ZelDrvHandle *inner = InnerHandleOf(next);
            tail = UnloadPipe(inner ? inner : &next);
            FreeInnerHandle(inner);
        }
        ZelDrvSend(handle, ZM_LINK, 0, 0);
    }
    int32_t head = Unload(handle);
    if (tail != 0) return tail;
    return stacks != 0 ? stacks : head;
}

// The driver names of a pipe text; false when an element is empty or too
// long (an element is never cut: that would load another driver).
int32_t SplitPipe(std::string_view text, std::vector<std::string> *elements) {
    if (!text.empty() && text.front() == '|') text.remove_prefix(1);
    while (true) {
        size_t bar = text.find('|');
        std::string_view element = text.substr(0, bar);
        if (element.empty()) return ZERR_BAD_PARAM;
        if (element.size() > ZEL_PIPE_ELEMENT_MAX) return ZERR_BAD_PATH;
        elements->emplace_back(element);
        if (bar == std::string_view::npos) return 0;
        text.remove_prefix(bar + 1);
    }
}

int32_t LoadInitPipe(const char *directory, const char *text, ZelDrvHandle *handle, uint32_t flags) {
    if (!handle) return ZERR_BAD_PARAM;
    *handle = ZelDrvHandle{};
    if (!text) return ZERR_BAD_PARAM;
    std::vector<std::string> elements;
    if (int32_t r = SplitPipe(text, &elements)) return r;
    // Every element is a driver module: a procedure cannot be named in text.
    flags &= ~ZEL_LOAD_PROCEDURE;

    // From the tail to the head: each driver is linked to the pipe behind it.
    ZelDrvHandle *rest = nullptr;
    auto giveUp = [&](ZelDrvHandle *target, int32_t r) {
        if (target != handle) FreeInnerHandle(target);
        if (rest) {
            UnloadPipe(rest);
            FreeInnerHandle(rest);
        }
        *handle = ZelDrvHandle{};
        return r;
    };
    for (size_t k = elements.size(); k-- > 0;) {
        ZelDrvHandle *target = k == 0 ? handle : NewInnerHandle();
        if (!target) return giveUp(target, ZERR_NO_MEMORY);
        const std::string &element = elements[k];
        int32_t r = ZelDrvLoad(directory, element.c_str(), target, flags);
        if (r != 0) return giveUp(target, r);
        r = ZelDrvInitialize(target, reinterpret_cast<uintptr_t>(element.c_str()), 0);
        if (r < 0) {
            ZelDrvUnload(target);
            return giveUp(target, r);
        }
        if (rest) {
            r = ZelDrvSend(target, ZM_LINK, reinterpret_cast<uintptr_t>(rest), 0);
            if (r != 0) {
                ZelDrvUnload(target);
                return giveUp(target, AsFailure(r));
            }
        }
        rest = target;
    }
    return 0;
}

}  // namespace

bool NeedsNewerLibrary(std::string_view stamp) {
    if (stamp.empty()) return false;
    int wanted[4], own[4];
    const std::string text(stamp);
    if (errors::SplitVersionStamp(text, wanted) && errors::SplitVersionStamp(ZEL_VERSION_STAMP, own)) {
        for (int i = 0; i < 4; ++i)
            if (wanted[i] != own[i]) return wanted[i] > own[i];
        return false;
    }
    return text > std::string_view(ZEL_VERSION_STAMP);
}

bool HasDirectoryPart(std::string_view name) { return name.find_first_of("/\\") != std::string_view::npos; }

std::string WithoutExtension(std::string_view name) {
    size_t separator = name.find_last_of("/\\");
    size_t fileStart = separator == std::string_view::npos ? 0 : separator + 1;
    size_t end = name.find(',', fileStart);
    if (end == std::string_view::npos) end = name.size();
    std::string result(name);
    size_t dot = std::string_view(name.substr(fileStart, end - fileStart)).rfind('.');
    if (dot != std::string_view::npos) result.erase(fileStart + dot, end - fileStart - dot);
    return result;
}

}  // namespace zel::loader

using namespace zel;

namespace zel::loader {

std::optional<std::string> ConfiguredFilters(std::string_view driverName) {
    const std::string section = WithoutExtension(driverName);
    if (section.empty()) return std::nullopt;
    return config::SetscanValue(section, "Filter");
}

}  // namespace zel::loader

ZEL_API int32_t ZEL_CALL ZelDrvLoad(const char *directory, const char *name, ZelDrvHandle *pHandle,
                                    uint32_t flags) {
    return StatusOf([&] { return loader::Load(directory, name, pHandle, flags); });
}

ZEL_API int32_t ZEL_CALL ZelDrvInitialize(ZelDrvHandle *pHandle, uintptr_t p1, uintptr_t p2) {
    return StatusOf([&] { return loader::Initialize(pHandle, p1, p2); });
}

ZEL_API int32_t ZEL_CALL ZelDrvUnload(ZelDrvHandle *pHandle) {
    return StatusOf([&] { return loader::Unload(pHandle); });
}

ZEL_API int32_t ZEL_CALL ZelDrvLoadInitPipe(const char *directory, const char *text, ZelDrvHandle *pHandle,
                                            uint32_t flags) {
    return StatusOf([&] { return loader::LoadInitPipe(directory, text, pHandle, flags); });
}

ZEL_API int32_t ZEL_CALL ZelDrvUnloadPipe(ZelDrvHandle *pHandle) {
    return StatusOf([&] { return loader::UnloadPipe(pHandle); });
}
