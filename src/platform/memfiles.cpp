/*
 * Keeps files as byte vectors in one process-wide store and serves them through a table of create,
 * open, read, write, seek and find functions. Names map to shared file objects, and an open handle
 * is a number that maps to one of those objects plus a position of its own. Create or Open issues
 * the handle, Read, Write and Seek move its position, and Close drops it while the file stays in
 * the store. A search copies its matches at FindFirst, FindNext steps through the copy, and
 * FindClose frees it. Each of these operations takes the store's one mutex, so calls from several
 * threads run one after another.
 */
#include "platform/memfiles.h"

#include <zel/errors.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/filenames.h"

namespace zel::platform::memfiles {
namespace {

// One stored file or directory. The name map and the open handles share it, so a change made
// through one handle is seen by the others.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    int64_t modified = 0;
    bool directory = false;
    bool readOnly = false;
};

// The state behind one handle. The position may lie past the end of the file but never above
// kLargestFile, which Seek and Write both enforce.
struct OpenFile {
    std::shared_ptr<MemoryFile> file;
    uint32_t position = 0;
    bool canRead = true;
    bool canWrite = true;
};

// Results of one search, copied when it starts, so files created or deleted later do not change
// what FindNext returns. next is the index of the match to give out next.
struct FindState {
    std::vector<ZelFindData> matches;
    size_t next = 0;
};

// Read and Seek return sizes and positions as int32_t with errors in the same value, so no file
// may grow beyond what that type holds.
constexpr int32_t kLargestFile = std::numeric_limits<int32_t>::max();

// Everything the module remembers, guarded by mutex. The searches are raw pointers owned by this
// set: an entry is deleted when it is taken out, by FindClose or Reset.
struct Store {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<MemoryFile>> files;
    std::map<int32_t, OpenFile> handles;
    std::set<FindState *> searches;
    int32_t lastHandle = 0;

    // The lowest free handle after the last one given, so a closed handle
    // is not handed out again at once. 0 when all 32767 are open.
    int32_t NewHandle() {
        // The caller must hold the mutex. One full round of 1 to 32767 is tried: after 32767 the
        // count goes back to 1, and if 1 and 2 are still open the answer is 3. Zero is never a
        // handle, so it can mean failure.
        for (int32_t tries = 0; tries < 32767; ++tries) {
            lastHandle = lastHandle >= 32767 ? 1 : lastHandle + 1;
            if (!handles.count(lastHandle)) return lastHandle;
        }
        return 0;
    }
};

Store &TheStore() {
    static Store store;
    return store;
}

std::string NormalName(const char *name) {
    std::string normal = names::ToNative(name ? name : "");
    while (normal.size() > 1 && normal.back() == '/' && normal[normal.size() - 2] != '/') normal.pop_back();
    return normal;
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Fills a search result. The record is zeroed first and at most one byte less than the name field
// is copied, so a long name is cut and still terminated.
void Describe(const std::string &name, const MemoryFile &file, ZelFindData *data) {
    std::memset(data, 0, sizeof *data);
    data->attributes = file.directory ? 0x10u : 0x20u;
    if (file.readOnly) data->attributes |= 0x01u;
    data->lastWriteTime = file.modified;
    data->size = file.bytes.size();
    std::string last(names::LastComponent(name));
    size_t n = std::min(last.size(), sizeof data->name - 1);
    std::memcpy(data->name, last.data(), n);
}

// Creates a file or empties the existing one, and returns a handle at position 0. With 0x8000 in
// attributes an existing name is refused instead. No parent directory has to exist, since names
// are plain keys.
int32_t ZEL_CALL Create(const char *name, uintptr_t, uintptr_t, uintptr_t, uint32_t attributes) {
    std::string key = NormalName(name);
    if (key.empty()) return ZERR_CANT_CREATE;
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    try {
        auto &slot = store.files[key];
        if (slot) {
            if (attributes & 0x8000u) return ZERR_FILE_EXISTS;
            if (slot->directory || slot->readOnly) return ZERR_ACCESS_RIGHTS;
            slot->bytes.clear();  // open handles see the file emptied, as on disk
        } else {
            slot = std::make_shared<MemoryFile>();
        }
        slot->readOnly = (attributes & 0x01u) != 0;
        slot->modified = Now();
        int32_t handle = store.NewHandle();
        if (!handle) return ZERR_TOO_MANY_FILES;
        store.handles[handle] = {slot, 0, true, !slot->readOnly};
        return handle;
    } catch (const std::bad_alloc &) {
        return ZERR_NO_MEMORY;
    }
}

// Takes only the name out of the store. A handle still open shares ownership of the bytes, and a
// file created later under the same name is a separate object that the old handle does not see.
int32_t ZEL_CALL Remove(const char *name, uintptr_t) {
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto it = store.files.find(NormalName(name));
    if (it == store.files.end()) return ZERR_FILE_NOT_FOUND;
    if (it->second->directory) return ZERR_ACCESS_RIGHTS;
    store.files.erase(it);
    return 0;
}

int32_t ZEL_CALL Open(const char *name, uintptr_t, uintptr_t, const char *, uint32_t mode) {
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto it = store.files.find(NormalName(name));
    if (it == store.files.end() || it->second->directory) return ZERR_CANT_OPEN;
    // The low two bits choose the access: 0 reads, 1 writes, 2 or 3 does both. Other mode bits are
    // ignored.
    uint32_t access = mode & 0x03u;
    bool canWrite = access != 0;
    if (canWrite && it->second->readOnly) return ZERR_ACCESS_RIGHTS;
    int32_t handle = store.NewHandle();
    if (!handle) return ZERR_TOO_MANY_FILES;
    try {
        store.handles[handle] = {it->second, 0, access != 1, canWrite};
    } catch (const std::bad_alloc &) {
        return ZERR_NO_MEMORY;
    }
    return handle;
}

int32_t ZEL_CALL Close(int32_t handle) {
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.handles.erase(handle) ? 0 : ZERR_INVALID_HANDLE;
}

// Writes all of count or nothing, and returns 0 on success, not the number of bytes.
int32_t ZEL_CALL Write(int32_t handle, const void *buffer, uint32_t count) {
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto it = store.handles.find(handle);
    if (it == store.handles.end()) return ZERR_INVALID_HANDLE;
    OpenFile &open = it->second;
    if (!open.canWrite) return ZERR_ACCESS_RIGHTS;
    if (count == 0) return 0;
    if (!buffer) return ZERR_BAD_PARAM;
    // The first test keeps the subtraction from wrapping. At position 2147483640 a count of 7 just
    // fits, while 10 is refused because 2147483640 exceeds 2147483637.
    if (count > static_cast<uint32_t>(kLargestFile) || open.position > static_cast<uint32_t>(kLargestFile) - count)
        return ZERR_DISK_FULL;
    std::vector<unsigned char> &bytes = open.file->bytes;
    try {
        // Writing past the end fills the gap with zeros: 5 bytes at position 20 of a 10-byte file
        // make it 25 bytes long, with 10 to 19 zero.
        if (bytes.size() < open.position + count) bytes.resize(open.position + count);
    } catch (const std::bad_alloc &) {
        return ZERR_DISK_FULL;
    }
    std::memcpy(bytes.data() + open.position, buffer, count);
    open.position += count;
    open.file->modified = Now();
    return 0;
}

int32_t ZEL_CALL Read(int32_t handle, void *buffer, uint32_t count) {
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto it = store.handles.find(handle);
    if (it == store.handles.end()) return ZERR_INVALID_HANDLE;
    OpenFile &open = it->second;
    if (!open.canRead) return ZERR_ACCESS_RIGHTS;
    const std::vector<unsigned char> &bytes = open.file->bytes;
    // At or past the end a read returns 0, and the buffer is not looked at. This test must come
    // before the subtraction below, which would wrap otherwise.
    if (open.position >= bytes.size() || count == 0) return 0;
    if (!buffer) return ZERR_BAD_PARAM;
    size_t n = std::min<size_t>({count, bytes.size() - open.position, static_cast<size_t>(kLargestFile)});
    std::memcpy(buffer, bytes.data() + open.position, n);
    open.position += static_cast<uint32_t>(n);
    return static_cast<int32_t>(n);
}

int32_t ZEL_CALL Seek(int32_t handle, int32_t offset, int32_t origin) {
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto it = store.handles.find(handle);
    if (it == store.handles.end()) return ZERR_INVALID_HANDLE;
    OpenFile &open = it->second;
    // Origin 0 counts from the start, 1 from the current position and 2 from the end; any other
    // value gives -1 and is refused. The sum is done in 64 bits, so 2147483647 plus 1 is seen as
    // out of range and the position stays as it was.
    int64_t base = origin == 0 ? 0
                   : origin == 1 ? static_cast<int64_t>(open.position)
                   : origin == 2 ? static_cast<int64_t>(open.file->bytes.size())
                                 : -1;
    if (base < 0) return ZERR_BAD_PARAM;
    int64_t target = base + offset;
    if (target < 0 || target > kLargestFile) return ZERR_SEEK;
    open.position = static_cast<uint32_t>(target);
    return static_cast<int32_t>(target);
}

int32_t ZEL_CALL MakeDirectory(const char *name, uintptr_t) {
    std::string key = NormalName(name);
    if (key.empty()) return ZERR_BAD_PARAM;
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Files and directories share one set of names, so a file of this name also blocks the
    // directory.
    if (store.files.count(key)) return ZERR_FILE_EXISTS;
    try {
        auto directory = std::make_shared<MemoryFile>();
        directory->directory = true;
        directory->modified = Now();
        store.files.emplace(key, std::move(directory));
    } catch (const std::bad_alloc &) {
        return ZERR_NO_MEMORY;
    }
    return 0;
}

int32_t ZEL_CALL FindFirst(const char *pattern, uintptr_t, ZelFind *find) {
    if (!find) return ZERR_BAD_PARAM;
    // Cleared first, so that after a failed search FindNext and FindClose answer
    // ZERR_INVALID_HANDLE.
    find->search = nullptr;
    std::string normal = NormalName(pattern);
    std::string_view directory = names::DirectoryPart(normal);
    std::string_view namePattern = names::LastComponent(normal);
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto state = std::make_unique<FindState>();
    for (const auto &[name, file] : store.files) {
        // The directory part must be equal, so entries of subdirectories are not listed. Matches
        // come in the map's name order.
        if (names::DirectoryPart(name) != directory) continue;
        if (!names::MatchPattern(namePattern, names::LastComponent(name))) continue;
        ZelFindData data;
        Describe(name, *file, &data);
        state->matches.push_back(data);
    }
    if (state->matches.empty()) return ZERR_FILE_NOT_FOUND;
    find->data = state->matches[0];
    state->next = 1;
    // Registered before release, so the unique_ptr still frees the state if the insertion throws.
    store.searches.insert(state.get());
    find->search = state.release();
    return 0;
}

int32_t ZEL_CALL FindNext(ZelFind *find) {
    if (!find) return ZERR_BAD_PARAM;
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto *state = static_cast<FindState *>(find->search);
    // The pointer is looked up before it is used, so a null or already closed search is refused
    // without being read.
    if (!store.searches.count(state)) return ZERR_INVALID_HANDLE;
    if (state->next >= state->matches.size()) return ZERR_FILE_NOT_FOUND;
    find->data = state->matches[state->next++];
    return 0;
}

int32_t ZEL_CALL FindClose(ZelFind *find) {
    if (!find) return ZERR_BAD_PARAM;
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto *state = static_cast<FindState *>(find->search);
    if (!store.searches.erase(state)) return ZERR_INVALID_HANDLE;
    delete state;
    find->search = nullptr;
    return 0;
}

// Entries are matched to the table's members by position, so their order must not change. The null
// one leaves that function unprovided.
const ZelIOFuncs kTable = {
    kIOFuncsMinimumVersion, Create, Remove, Open,  Close, Write,    Read,
    Seek,                   nullptr, MakeDirectory, FindFirst, FindNext, FindClose,
};

}  // namespace

const ZelIOFuncs *ZEL_CALL IOFuncs() { return &kTable; }

// Handle numbers start at 1 again afterwards, so handles and searches from before must not be used
// any more.
void Reset() {
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.files.clear();
    store.handles.clear();
    for (FindState *state : store.searches) delete state;
    store.searches.clear();
    store.lastHandle = 0;
}

}  // namespace zel::platform::memfiles
