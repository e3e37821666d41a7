// The selection interface: the scanner models of the driver files in the
// driver, ZELHOME and shared directories (or in one directory), newest
// version of each file only, built one file per call.
//
// An entry is added only once everything it needs is in hand - the room
// in the table, the copies of its texts and, for an installed driver, the
// installed file - so a failure changes nothing that was listed before.

#include <zel/config.h>
#include <zel/drvinfo.h>
#include <zel/errors.h>
#include <zel/files.h>
#include <zel/loader.h>
#include <zel/memory.h>
#include <zel/messages.h>
#include <zel/selection.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/directories.h"
#include "platform/filenames.h"
#include "runtime/bounded_copy.h"
#include "runtime/c_boundary.h"
#include "runtime/config.h"
#include "runtime/hooks.h"
#include "runtime/memory_internal.h"
#include "select/drvinfo.h"

namespace {

constexpr size_t kSlotSize = ZEL_PATH_SIZE + 1;
constexpr uint32_t kSlots = 3;
constexpr uint32_t kGrowth = 10;
constexpr uint32_t kModelNameArea = ZEL_PATH_SIZE + 1;

// Driver file patterns of this platform, searched in this order.
constexpr std::array<const char *, 1> kPatterns = {"*.ZLN"};

struct SelectionEntry {
    char *model;  // owned
    char *file;   // owned: the file name, without directory
    uint32_t versionMS;
    uint32_t versionLS;
    uint32_t slot;
    int32_t superseded;  // a newer version of the same file came later
};

}  // namespace

struct ZelSelection {
    uint32_t count;
    uint32_t capacity;
    SelectionEntry *entries;
    uint32_t patternIndex;
    uint32_t platformRow;
    uint32_t directoryIndex;
    int32_t singleDirectory;
    int32_t searchOpen;
    int32_t finished;
    ZelFind search;
    char current[kSlotSize];
    char slots[kSlots][kSlotSize];
};

struct ZelSelectionIterator {
    ZelSelection *selection;
    uint32_t next;
};

namespace zel::select {
namespace {

using CharBlock = memory::PointerBlock<char>;

CharBlock CopyText(std::string_view text) {
    CharBlock copy(static_cast<char *>(ZelMemAllocPtr(static_cast<uint32_t>(text.size() + 1), 0)));
    if (copy) {
        std::memcpy(copy.get(), text.data(), text.size());
        copy.get()[text.size()] = '\0';
    }
    return copy;
}

bool Newer(uint32_t ms, uint32_t ls, const SelectionEntry &than) {
    return ms != than.versionMS ? ms > than.versionMS : ls > than.versionLS;
}

// Whether a file name being added names the same driver as a listed one:
// SCAN1.ZLW added after SCAN1.ZLN is the same driver (its 16-bit form).
bool SameDriverFile(const char *listed, std::string_view added) {
    if (std::strlen(listed) != added.size()) return false;
    size_t compared = added.size();
    for (const char *extension : {".zl5", ".ZL5", ".zlw", ".ZLW"}) {
        size_t at = added.find(extension);
        if (at != std::string_view::npos) {
            compared = at;
            break;
        }
    }
    return platform::names::EqualNoCase(std::string_view(listed, compared), added.substr(0, compared));
}

// An entry ready to go into the table, its texts already copied.
struct PendingEntry {
    CharBlock model;
    CharBlock file;
    uint32_t versionMS = 0;
    uint32_t versionLS = 0;
    uint32_t slot = 0;
    bool force = false;
};

// Checks that the entry may be added and makes everything ready for it:
// ZERR_INVALID_STATE when that model of that file is listed and the new
// one is not newer (and not forced), ZERR_NO_MEMORY. Nothing changes.
int32_t PrepareEntry(ZelSelection &selection, std::string_view model, std::string_view file, uint32_t ms,
                     uint32_t ls, uint32_t slot, bool force, PendingEntry *pending) {
    if (!force) {
        for (uint32_t i = 0; i < selection.count; ++i) {
            const SelectionEntry &e = selection.entries[i];
            if (e.superseded || !SameDriverFile(e.file, file) || Newer(ms, ls, e)) continue;
            if (platform::names::EqualNoCase(e.model, model)) return ZERR_INVALID_STATE;
        }
    }
    if (selection.count == selection.capacity) {
        uint64_t grown = uint64_t{selection.capacity} + kGrowth;
        uint64_t bytes = grown * sizeof(SelectionEntry);
        if (bytes > 0xFFFFFFFFu) return ZERR_NO_MEMORY;
        auto *table = static_cast<SelectionEntry *>(ZelMemAllocPtr(static_cast<uint32_t>(bytes), ZEL_MEM_ZERO));
        // A table that cannot grow stays as it was, every entry in it.
        if (!table) return ZERR_NO_MEMORY;
        if (selection.count) std::memcpy(table, selection.entries, selection.count * sizeof(SelectionEntry));
        ZelMemFreePtr(selection.entries);
        selection.entries = table;
        selection.capacity = static_cast<uint32_t>(grown);
    }
    pending->model = CopyText(model);
    pending->file = CopyText(file);
    if (!pending->model || !pending->file) return ZERR_NO_MEMORY;
    pending->versionMS = ms;
    pending->versionLS = ls;
    pending->slot = slot;
    pending->force = force;
    return 0;
}

// Puts a prepared entry in, superseding the older versions of its file.
// Answers its id.
int32_t CommitEntry(ZelSelection &selection, PendingEntry &&pending) {
    for (uint32_t i = 0; i < selection.count; ++i) {
        SelectionEntry &e = selection.entries[i];
        if (e.superseded || !SameDriverFile(e.file, pending.file.get())) continue;
        if (pending.force || Newer(pending.versionMS, pending.versionLS, e)) e.superseded = 1;
    }
    SelectionEntry &entry = selection.entries[selection.count];
    entry = SelectionEntry{pending.model.release(), pending.file.release(), pending.versionMS,
                           pending.versionLS,      pending.slot,           0};
    return static_cast<int32_t>(selection.count++);
}

int32_t AddEntry(ZelSelection &selection, std::string_view model, std::string_view file, uint32_t ms,
                 uint32_t ls, uint32_t slot, bool force) {
    PendingEntry pending;
    if (int32_t r = PrepareEntry(selection, model, file, ms, ls, slot, force, &pending)) return r;
    return CommitEntry(selection, std::move(pending));
}

void FillInfo(const ZelSelection &selection, uint32_t id, ZelSelectionInfo *info) {
    const SelectionEntry &e = selection.entries[id];
    // Entries are only added when their path fits the path area.
    FormatBounded(info->szPath, sizeof info->szPath, "%s%s", selection.slots[e.slot], e.file);
    CopyBounded(info->szModel, sizeof info->szModel, e.model);
    CopyBounded(info->szDriver, sizeof info->szDriver, DrvBaseName(e.file));
    info->dwVersionMS = e.versionMS;
    info->dwVersionLS = e.versionLS;
    info->nId = static_cast<int32_t>(id);
}

// The first current entry at or after id, or the entry count.
uint32_t CurrentFrom(const ZelSelection &selection, uint32_t id) {
    while (id < selection.count && selection.entries[id].superseded) ++id;
    return id;
}

// A directory as a slot holds it: one trailing separator, "/". Empty when
// it does not fit.
void FillSlot(char *slot, std::string directory) {
    if (directory.empty()) return;
    if (platform::names::IsSeparator(directory.back())) directory.pop_back();
    directory += '/';
    if (directory.size() < ZEL_PATH_SIZE) CopyBounded(slot, kSlotSize, directory);
}

uint32_t CountMatches(const char *directory, const char *pattern) {
    std::string search = std::string(directory) + pattern;
    ZelFind find{};
    if (ZelFileFindFirst(search.c_str(), 0, &find) != 0) return 0;
    uint32_t n = 1;
    while (ZelFileFindNext(&find) == 0) ++n;
    ZelFileFindClose(&find);
    return n;
}

void CloseSearch(ZelSelection &selection) {
    if (!selection.searchOpen) return;
    ZelFileFindClose(&selection.search);
    selection.searchOpen = 0;
}

// The next pattern, else the next directory that is not empty; false when
// the last one is done.
bool Advance(ZelSelection &selection) {
    if (++selection.patternIndex < kPatterns.size()) return true;
    selection.patternIndex = 0;
    if (selection.singleDirectory) return false;
    while (++selection.directoryIndex < kSlots)
        if (selection.slots[selection.directoryIndex][0]) return true;
    return false;
}

// Adds the scanner models of the file the search is at.
int32_t VisitFile(ZelSelection &selection, char *path, uint32_t pathSize) {
    const ZelFind &find = selection.search;
    std::string file = find.name;
    std::string full = std::string(selection.current) + file;
    if (path && pathSize) CopyBounded(path, pathSize, full);
    // Its entries could not name it, or the driver it holds: such a file
    // is left out.
    if (full.size() >= ZEL_PATH_SIZE || DrvBaseName(file).size() >= ZEL_SELECTION_DRIVER_SIZE) return 0;
    for (uint32_t model = 0; model < ZEL_MODELS_MAX; ++model) {
        char name[kModelNameArea] = {};
        uint32_t ms = 0, ls = 0;
        if (ZelDrvGetInfo(full.c_str(), find.date, find.time, name, sizeof name, model, &ms, &ls, nullptr, 0) != 0)
            break;
        // Only scanner models that show their name go in; anything else
        // ends the file's list.
        if (!((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) break;
        int32_t r = AddEntry(selection, name, file, ms, ls, selection.directoryIndex, false);
        if (r < 0 && r != ZERR_INVALID_STATE) {
            CloseSearch(selection);
            return r;
        }
    }
    return 0;
}

int32_t Init(ZelSelection **handle, int32_t singleDirectory, const char *directory) {
    if (!handle) return ZERR_BAD_PARAM;
    *handle = nullptr;
    std::string given;
    if (singleDirectory) {
        if (!directory || !*directory) return ZERR_BAD_PARAM;
        size_t length = BoundedLength(directory, ZEL_PATH_SIZE);
        if (length >= ZEL_PATH_SIZE - 1) return ZERR_BAD_PATH;
        given.assign(directory, length);
    }
    auto *selection = static_cast<ZelSelection *>(ZelMemAlloc(sizeof(ZelSelection), ZEL_MEM_ZERO));
    if (!selection) return ZERR_NO_MEMORY;
    selection->singleDirectory = singleDirectory ? 1 : 0;
    // No platform here has the 16-bit drivers' file kinds.
    selection->platformRow = 0;
    if (singleDirectory) {
        FillSlot(selection->slots[0], given);
    } else {
        char driverDirectory[ZEL_PATH_SIZE];
        FillSlot(selection->slots[0], ZelDrvGetSysDir(driverDirectory));
        FillSlot(selection->slots[1], GetZelhomeDir());
        if (std::optional<std::string> shared = config::SharedDirectory()) FillSlot(selection->slots[2], *shared);
    }
    uint32_t files = 0;
    for (uint32_t slot = 0; slot < (singleDirectory ? 1u : kSlots); ++slot) {
        if (!selection->slots[slot][0]) continue;
        for (const char *pattern : kPatterns) files += CountMatches(selection->slots[slot], pattern);
    }
    *handle = selection;
    return static_cast<int32_t>(std::min<uint32_t>(files, INT32_MAX));
}

int32_t Build(ZelSelection **handle, char *path, uint32_t pathSize) {
    if (!handle || !*handle) return ZERR_BAD_PARAM;
    ZelSelection &selection = **handle;
    if (selection.finished) return 1;
    while (true) {
        if (selection.searchOpen) {
            if (ZelFileFindNext(&selection.search) == 0) return VisitFile(selection, path, pathSize);
            CloseSearch(selection);
        } else {
            const char *slot = selection.slots[selection.singleDirectory ? 0 : selection.directoryIndex];
            if (slot[0]) {
                CopyBounded(selection.current, sizeof selection.current, slot);
                std::string pattern = std::string(selection.current) + kPatterns[selection.patternIndex];
                if (ZelFileFindFirst(pattern.c_str(), 0, &selection.search) == 0) {
                    selection.searchOpen = 1;
                    return VisitFile(selection, path, pathSize);
                }
            }
        }
        if (!Advance(selection)) {
            selection.finished = 1;
            return 1;
        }
    }
}

int32_t IterateNext(ZelSelectionIterator **iterator, ZelSelectionInfo *info) {
    if (!iterator || !*iterator || !info) return ZERR_BAD_PARAM;
    ZelSelectionIterator &it = **iterator;
    uint32_t id = CurrentFrom(*it.selection, it.next);
    if (id >= it.selection->count) return 1;
    FillInfo(*it.selection, id, info);
    it.next = id + 1;
    return 0;
}

int32_t IterateInit(ZelSelection **handle, ZelSelectionIterator **iterator, ZelSelectionInfo *info) {
    if (!handle || !*handle || !iterator) return ZERR_BAD_PARAM;
    *iterator = static_cast<ZelSelectionIterator *>(ZelMemAlloc(sizeof(ZelSelectionIterator), ZEL_MEM_ZERO));
    if (!*iterator) return ZERR_NO_MEMORY;
    (*iterator)->selection = *handle;
    return IterateNext(iterator, info);
}

int32_t GetById(ZelSelection **handle, int32_t id, ZelSelectionInfo *info) {
    if (!handle || !*handle || !info) return ZERR_BAD_PARAM;
    if (id < 0) return ZERR_BAD_PARAM;
    uint32_t found = CurrentFrom(**handle, static_cast<uint32_t>(id));
    if (found >= (*handle)->count) return ZERR_BAD_PARAM;
    FillInfo(**handle, found, info);
    return 0;
}

int32_t Configure(const ZelSelectionInfo *info, uintptr_t owner, int32_t onlyFirstTime) {
    if (!info) return ZERR_BAD_PARAM;
    std::string driver(info->szDriver, BoundedLength(info->szDriver, sizeof info->szDriver));
    std::string setup = config::SetscanValue(driver, "Setup").value_or("").substr(0, 4);
    if (onlyFirstTime && !setup.empty() && (setup[0] == 'y' || setup[0] == 'Y')) return 0;
    ZelDrvHandle handle{};
    if (int32_t r = ZelDrvLoad(nullptr, driver.c_str(), &handle, 0)) return r;
    int32_t answer = ZelDrvSend(&handle, ZM_CONFIGURE, owner, 0);
    ZelDrvUnload(&handle);
    // Whatever the dialog answered, it has been offered once.
    ZelEnvPut(nullptr, driver.c_str(), "Setup", "Yes");
    return answer;
}

int32_t ChooseDriver(const ZelSelectionInfo *info) {
    if (!info) return ZERR_BAD_PARAM;
    std::string driver(info->szDriver, BoundedLength(info->szDriver, sizeof info->szDriver));
    std::string model(info->szModel, BoundedLength(info->szModel, sizeof info->szModel));
    if (int32_t r = ZelEnvPut(nullptr, "Scanner", "Driver", driver.c_str())) return r;
    std::string recorded = config::SetscanValue(driver, "Model").value_or("").substr(0, 255);
    // A new model needs its configuration again.
    if (recorded != model) {
        if (int32_t r = ZelEnvPut(nullptr, driver.c_str(), "Setup", "")) return r;
    }
    return ZelEnvPut(nullptr, driver.c_str(), "Model", model.c_str());
}

int32_t AddScanner(ZelSelection **handle, ZelSelectionInfo *info, int32_t replace) {
    if (!handle || !*handle || !info) return ZERR_BAD_PARAM;
    ZelSelection &selection = **handle;
    if (selection.singleDirectory) return ZERR_BAD_PARAM;
    std::string source(info->szPath, BoundedLength(info->szPath, sizeof info->szPath));
    size_t separator = source.find_last_of("/\\");
    if (separator == std::string::npos || separator + 1 == source.size()) return ZERR_BAD_PARAM;
    std::string file = source.substr(separator + 1);
    std::string home = selection.slots[1];
    if (home.empty()) return ZERR_BAD_PATH;
    std::string destination = home + file;
    if (destination.size() >= ZEL_PATH_SIZE || DrvBaseName(file).size() >= ZEL_SELECTION_DRIVER_SIZE)
        return ZERR_BAD_PATH;

    std::string model(info->szModel, BoundedLength(info->szModel, sizeof info->szModel));
    PendingEntry pending;
    if (int32_t r = PrepareEntry(selection, model, file, info->dwVersionMS, info->dwVersionLS, 1, replace != 0,
                                 &pending))
        return r;
    hooks::InstallFileFunction install = hooks::installFile.Get();
    if (!install) return ZERR_NO_FUNCTION;
    // A fresh configuration has no ZELHOME directory yet.
    platform::dirs::EnsureDirectory(home);
    if (int32_t r = install(destination.c_str(), source.c_str())) return r;
    int32_t id = CommitEntry(selection, std::move(pending));
    CopyBounded(info->szPath, sizeof info->szPath, destination);
    info->nId = id;
    return id;
}

int32_t Done(ZelSelection **handle) {
    if (!handle || !*handle) return 0;
    ZelSelection *selection = *handle;
    // A build stopped half way leaves its search open.
    CloseSearch(*selection);
    for (uint32_t i = 0; i < selection->count; ++i) {
        ZelMemFreePtr(selection->entries[i].model);
        ZelMemFreePtr(selection->entries[i].file);
    }
    ZelMemFreePtr(selection->entries);
    ZelMemFree(selection);
    *handle = nullptr;
    return 0;
}

}  // namespace
}  // namespace zel::select

using namespace zel;

ZEL_API int32_t ZEL_CALL ZelSelectionInit(ZelSelection **selection, int32_t singleDirectory, const char *directory) {
    return StatusOf([&] { return select::Init(selection, singleDirectory, directory); });
}

ZEL_API int32_t ZEL_CALL ZelSelectionBuild(ZelSelection **selection, char *path, uint32_t pathSize) {
    return StatusOf([&] { return select::Build(selection, path, pathSize); });
}

ZEL_API int32_t ZEL_CALL ZelSelectionIterateInit(ZelSelection **selection, ZelSelectionIterator **iterator,
                                                 ZelSelectionInfo *info) {
    return StatusOf([&] { return select::IterateInit(selection, iterator, info); });
}

ZEL_API int32_t ZEL_CALL ZelSelectionIterateNext(ZelSelectionIterator **iterator, ZelSelectionInfo *info) {
    return StatusOf([&] { return select::IterateNext(iterator, info); });
}

ZEL_API int32_t ZEL_CALL ZelSelectionIterateDone(ZelSelectionIterator **iterator) {
    if (!iterator) return 0;
    ZelMemFree(*iterator);
    *iterator = nullptr;
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelSelectionGetDriverInfoById(ZelSelection **selection, int32_t id, ZelSelectionInfo *info) {
    return StatusOf([&] { return select::GetById(selection, id, info); });
}

ZEL_API int32_t ZEL_CALL ZelSelectionConfigure(ZelSelection **, const ZelSelectionInfo *info, uintptr_t hwndParent,
                                               int32_t onlyFirstTime) {
    return StatusOf([&] { return select::Configure(info, hwndParent, onlyFirstTime); });
}

ZEL_API int32_t ZEL_CALL ZelSelectionChooseDriver(ZelSelection **, const ZelSelectionInfo *info) {
    return StatusOf([&] { return select::ChooseDriver(info); });
}

ZEL_API int32_t ZEL_CALL ZelSelectionAddScanner(ZelSelection **selection, ZelSelectionInfo *info, int32_t replace) {
    return StatusOf([&] { return select::AddScanner(selection, info, replace); });
}

ZEL_API int32_t ZEL_CALL ZelSelectionDone(ZelSelection **selection) { return select::Done(selection); }
