// File services: plain files, URLs and scheme files behind one handle type.
//
// Handles are positive numbers from a table of open files (a block's
// address does not fit 31 bits on this platform). Every export checks its
// handle. Plain-file work goes through the platform layer; URLs are read
// from their local cache copy (platform/url.h), "mem://" names from the
// scheme module (runtime/file_schemes.h).

#include <zel/errors.h>
#include <zel/files.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/common.h"
#include "platform/dostime.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"
#include "platform/url.h"
#include "runtime/bounded_copy.h"
#include "runtime/c_boundary.h"
#include "runtime/file_schemes.h"
#include "runtime/files_internal.h"

namespace zel::files {
namespace {

namespace fs = platform::fs;
using platform::fs::FileError;

constexpr size_t kDiscardPiece = 8192;
// The largest position or count an int32_t result can carry; negative results are left for errors.
constexpr int64_t kLargestPosition = std::numeric_limits<int32_t>::max();

// State behind one handle. The exports ask in a fixed order which kind it is: scheme set means the
// module holds the file as moduleHandle, otherwise url set means a cached resource, otherwise file
// is a plain file. deferredWrite is set by OpenPlain and cleared once TakeWriteAccess has
// succeeded.
struct FileBlock {
    SchemeEntry *scheme = nullptr;
    int16_t moduleHandle = 0;
    fs::File file;
    std::unique_ptr<platform::url::Resource> url;
    bool emulatedPosition = false;
    int64_t position = 0;     // emulated URLs: bytes read since the last (re)open
    int64_t knownLength = 0;  // emulated URLs: 0 while unknown
    bool deferredWrite = false;
    std::string name;
    fs::Access requested = fs::Access::Read;  // what the open asked for
    fs::Access access = fs::Access::Read;     // what the file is open for now
    uint32_t share = 0;
};

// Owns the blocks of the open files. The mutex guards the map and last_, not the blocks: a pointer
// from Find lasts until Take hands the block to a close, so a file must not be closed while
// another call still works on it.
class HandleTable {
public:
    // Numbers go on from the last one given out, so a closed handle's number is not reused at
    // once: after 5 is issued and closed the next is 6. Past 2147483647 counting starts again at 1
    // and skips numbers in use. The result 0 means that no number was free; the block is then
    // destroyed with the parameter.
    int32_t Add(std::unique_ptr<FileBlock> block) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int32_t tries = 0; tries < std::numeric_limits<int32_t>::max(); ++tries) {
            last_ = last_ == std::numeric_limits<int32_t>::max() ? 1 : last_ + 1;
            if (blocks_.count(last_)) continue;
            blocks_.emplace(last_, std::move(block));
            return last_;
        }
        return 0;
    }

    FileBlock *Find(int32_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = blocks_.find(handle);
        return it == blocks_.end() ? nullptr : it->second.get();
    }

    // Moves the block out under the lock, so that of two closes of one handle one gets the block
    // and the other gets null.
    std::unique_ptr<FileBlock> Take(int32_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = blocks_.find(handle);
        if (it == blocks_.end()) return nullptr;
        std::unique_ptr<FileBlock> block = std::move(it->second);
        blocks_.erase(it);
        return block;
    }

private:
    std::mutex mutex_;
    std::unordered_map<int32_t, std::unique_ptr<FileBlock>> blocks_;
    int32_t last_ = 0;
};

HandleTable &Handles() {
    static HandleTable table;
    return table;
}

// Plain searches that are open: a find block's search word is checked
// against these before it is used.
class SearchRegistry {
public:
    void Add(fs::Search *search) {
        std::lock_guard<std::mutex> lock(mutex_);
        searches_.insert(search);
    }
    // The address is compared and never followed, so the check works for a stale or made-up search
    // word in a caller's find block.
    bool Contains(const void *search) {
        std::lock_guard<std::mutex> lock(mutex_);
        return searches_.count(static_cast<fs::Search *>(const_cast<void *>(search))) != 0;
    }
    // True for the one caller that took the search out; that caller then has the duty to delete
    // it.
    bool Remove(void *search) {
        std::lock_guard<std::mutex> lock(mutex_);
        return searches_.erase(static_cast<fs::Search *>(search)) != 0;
    }

private:
    std::mutex mutex_;
    std::set<fs::Search *> searches_;
};

SearchRegistry &Searches() {
    static SearchRegistry registry;
    return registry;
}

// A name the caller gave: null, or longer than the interface allows, is no
// name at all.
bool NameFits(const char *name) {
    // Counting to one past the limit is enough to tell a name of exactly ZEL_FILE_NAME_MAX
    // characters, which fits, from a longer one, without reading the rest of it.
    return name && BoundedLength(name, ZEL_FILE_NAME_MAX + 1) <= ZEL_FILE_NAME_MAX;
}

int32_t BadName(const char *name) { return name ? ZERR_BAD_PATH : ZERR_BAD_PARAM; }

fs::Access AccessOfMode(uint32_t mode) {
    switch (mode & ZEL_OPEN_ACCESS_MASK) {
    case 0: return fs::Access::Read;
    case 1: return fs::Access::Write;
    default: return fs::Access::ReadWrite;
    }
}

// Caps instead of converting: 3000000000 becomes 2147483647, where a bare cast would turn negative
// and read as an error.
int32_t ToStatus(int64_t count) {
    return count > kLargestPosition ? static_cast<int32_t>(kLargestPosition) : static_cast<int32_t>(count);
}

// Derives the DOS-style fields from find->data, which must be filled first, by FillPlatformPart or
// by a scheme module's find function. Attribute bits outside the five listed are dropped.
void FillDosPart(ZelFind *find) {
    find->attrib = static_cast<uint8_t>(find->data.attributes & (ZEL_ATTR_READONLY | ZEL_ATTR_HIDDEN |
                                                                  ZEL_ATTR_SYSTEM | ZEL_ATTR_DIRECTORY |
                                                                  ZEL_ATTR_ARCHIVE));
    platform::DosDateTime words = platform::ToDosDateTime(find->data.lastWriteTime);
    find->time = words.time;
    find->date = words.date;
    find->size = static_cast<uint32_t>(find->data.size);
    // A module may have filled the name to its last byte; CopyBounded takes its length from the
    // terminator, so one is forced here.
    find->data.name[sizeof find->data.name - 1] = '\0';
    CopyBounded(find->name, sizeof find->name, find->data.name);
}

void FillPlatformPart(const fs::DirectoryEntry &entry, ZelFind *find) {
    std::memset(&find->data, 0, sizeof find->data);
    find->data.attributes = entry.attributes;
    find->data.lastWriteTime = entry.modified;
    find->data.size = entry.size;
    CopyBounded(find->data.name, sizeof find->data.name, entry.name);
    FillDosPart(find);
}

// The name a plain-file operation works on: separators made native and
// letter case resolved against what exists.
std::string PlainPath(std::string_view name) { return platform::names::ResolveCase(name); }

// ---- Emulated positioning ----------------------------------------------

// Reads and throws away up to count bytes in pieces; stops early at the end
// of the data or on a failed read.
void Discard(FileBlock &block, int64_t count) {
    std::array<unsigned char, kDiscardPiece> piece;
    while (count > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(count, kDiscardPiece));
        int64_t got = block.url->Read(piece.data(), want);
        if (got <= 0) return;
        // position follows the bytes that really came, so it stays right when the loop stops
        // early.
        block.position += got;
        count -= got;
        if (static_cast<size_t>(got) < want) return;
    }
}

bool Reopen(FileBlock &block) {
    if (!block.url->Reopen()) return false;
    // Set only after the reopen worked; EmulatedMoveTo measures its distance from here.
    block.position = 0;
    return true;
}

// Moves to target from the start: forward by reading, backward by reading
// again from a fresh open.
int32_t EmulatedMoveTo(FileBlock &block, int64_t target) {
    if (target < 0) return ZERR_SEEK;
    // From position 100 to target 30: reopen, position becomes 0, then 30 bytes are discarded.
    // From 100 to 130 no reopen is needed and 30 are discarded. A target past the end gives the
    // end's position, not an error.
    if (target < block.position) {
        if (!Reopen(block)) return ZERR_SEEK;
    }
    Discard(block, target - block.position);
    return ToStatus(block.position);
}

int32_t EmulatedSeek(FileBlock &block, int64_t offset, int32_t origin) {
    // With the length known, a seek from the end becomes one from the start: length 500 and offset
    // -20 give target 480. A length of 0 reads as unknown, so an empty resource takes the reading
    // path again.
    if (origin == ZEL_SEEK_END && block.knownLength > 0) {
        origin = ZEL_SEEK_SET;
        offset += block.knownLength;
    }
    if (origin == ZEL_SEEK_CUR) {
        if (offset == 0) return ToStatus(block.position);
        if (offset > 0) {
            Discard(block, offset);
            return ToStatus(block.position);
        }
        return EmulatedMoveTo(block, block.position + offset);
    }
    if (origin == ZEL_SEEK_END) {
        // The length is learnt by reading to the end once.
        std::array<unsigned char, kDiscardPiece> piece;
        for (;;) {
            int64_t got = block.url->Read(piece.data(), piece.size());
            if (got <= 0) break;
            block.position += got;
            if (static_cast<size_t>(got) < piece.size()) break;
        }
        // Reading began at position, which counts from the start, so at the end it equals the
        // length.
        block.knownLength = block.position;
        // Already at the end, and there is nothing beyond it to move to.
        if (offset >= 0) return ToStatus(block.position);
        return EmulatedMoveTo(block, block.knownLength + offset);
    }
    // ZEL_SEEK_SET, and also origin values that are none of the three.
    return EmulatedMoveTo(block, offset);
}

// ---- Open and create -----------------------------------------------------

// A handle for what a scheme module opened or created; the module's
// handle is closed again when no handle can be made.
int32_t AddSchemeFile(SchemeEntry *scheme, int32_t moduleHandle, std::string name, fs::Access access,
                      uint32_t share) {
    auto block = std::make_unique<FileBlock>();
    block->scheme = scheme;
    block->moduleHandle = static_cast<int16_t>(moduleHandle);
    block->name = std::move(name);
    block->requested = block->access = access;
    block->share = share;
    // Add destroys the block when it returns 0, so the module's handle is closed through the
    // parameters.
    int32_t handle = Handles().Add(std::move(block));
    if (!handle && scheme->table->close) scheme->table->close(static_cast<int16_t>(moduleHandle));
    return handle ? handle : ZERR_TOO_MANY_FILES;
}

// The module gets the name with its slashes made uniform; the block keeps the name as the caller
// spelled it.
int32_t OpenScheme(SchemeEntry *scheme, const std::string &name, const char *callerName, uintptr_t a,
                   uintptr_t b, const char *base, uint32_t mode) {
    if (!scheme->table->open) return ZERR_CANT_OPEN;
    int32_t result = scheme->table->open(name.c_str(), a, b, base, mode);
    // Results of 1 and up are taken as module handles; 0 and negative ones are failures and read
    // ZERR_CANT_OPEN, whatever code the module gave.
    if (result < 1) return ZERR_CANT_OPEN;
    return AddSchemeFile(scheme, result, callerName, AccessOfMode(mode), mode & ZEL_SHARE_MASK);
}

int32_t OpenUrl(const std::string &resolved, uint32_t mode) {
    std::string reason;
    std::unique_ptr<platform::url::Resource> resource = platform::url::Resource::Open(resolved, &reason);
    // A URL that cannot be read is not a local file either: "http://h/x"
    // must never open a file named so below the current directory.
    if (!resource) return ZERR_CANT_OPEN;
    auto block = std::make_unique<FileBlock>();
    block->url = std::move(resource);
    // FTP resources get their seeks from EmulatedSeek, which needs the position that ZelFileRead
    // keeps; other URLs seek through the resource itself.
    block->emulatedPosition = platform::url::IsFtpName(resolved);
    block->name = resolved;
    block->requested = block->access = AccessOfMode(mode);
    block->share = mode & ZEL_SHARE_MASK;
    int32_t handle = Handles().Add(std::move(block));
    return handle ? handle : ZERR_TOO_MANY_FILES;
}

int32_t OpenPlain(std::string_view resolved, uint32_t mode) {
    if (StartsWithNoCase(resolved, "file://")) resolved.remove_prefix(7);
    auto block = std::make_unique<FileBlock>();
    block->requested = AccessOfMode(mode);
    block->share = mode & ZEL_SHARE_MASK;
    // Write access is taken at the first write, so that a file that may
    // not be written can still be opened "for writing" and read.
    block->deferredWrite = block->requested != fs::Access::Read;
    // Kept for TakeWriteAccess, which opens the file a second time by this name.
    block->name = PlainPath(resolved);
    if (fs::Open(block->name, fs::Access::Read, &block->file) != FileError::None) return ZERR_CANT_OPEN;
    int32_t handle = Handles().Add(std::move(block));
    return handle ? handle : ZERR_TOO_MANY_FILES;
}

// Takes write access for a file opened with deferred writing: the file is
// opened again with the access asked for, at the same position. When that
// is refused the file stays open for reading and the write answers
// ZERR_ACCESS; the next write asks again.
int32_t TakeWriteAccess(FileBlock &block) {
    int64_t position = 0;
    // A move by 0 from the current position changes nothing and reports where the file stands.
    if (FileError error = fs::Seek(block.file, 0, ZEL_SEEK_CUR, &position); error != FileError::None)
        return MappedError(error, ZERR_SEEK);
    fs::File writable;
    // Until both steps on writable have worked, block.file and deferredWrite are untouched, so a
    // failure leaves the block as it was.
    if (fs::Open(block.name, block.requested, &writable) != FileError::None) return ZERR_ACCESS;
    int64_t moved = 0;
    if (FileError error = fs::Seek(writable, position, ZEL_SEEK_SET, &moved); error != FileError::None)
        return MappedError(error, ZERR_SEEK);
    // The new descriptor is in place before the old one goes, so the file
    // is never without one.
    fs::File old = std::move(block.file);
    block.file = std::move(writable);
    block.access = block.requested;
    fs::Close(old);
    block.deferredWrite = false;
    return 0;
}

// An operation on a name: the scheme module's function for scheme names,
// the plain one for the others.
using NameFunction = decltype(&platform::ZelIOFuncs::remove);
// schemeFunction picks a slot of the module's table and plainFunction does the same work on the
// file system; own is the code for failures that MappedError has no fixed answer for. The null
// slot of a module that lacks the function gives ZERR_NO_FUNCTION.
int32_t ByName(const char *name, uintptr_t a, NameFunction schemeFunction,
               FileError (*plainFunction)(const std::string &), int32_t own) {
    return StatusOf([&]() -> int32_t {
        if (!NameFits(name)) return BadName(name);
        std::string work = WithSchemeSlashes(name);
        SchemeEntry *scheme = nullptr;
        switch (MatchScheme(work, &scheme)) {
        case SchemeMatch::Unavailable: return ZERR_NO_FUNCTION;
        case SchemeMatch::Served: {
            auto function = scheme->table->*schemeFunction;
            return function ? function(work.c_str(), a) : ZERR_NO_FUNCTION;
        }
        case SchemeMatch::None: break;
        }
        FileError error = plainFunction(PlainPath(work));
        return error == FileError::None ? 0 : MappedError(error, own);
    });
}

// A find function of the scheme module that a search was started with.
using SearchFunction = decltype(&platform::ZelIOFuncs::findNext);
int32_t SchemeSearch(ZelFind *find, SearchFunction searchFunction) {
    // The scheme word lies in the caller's memory, so its address is checked against the
    // registered entries before it is followed.
    if (!IsSchemeEntry(find->scheme)) return ZERR_INVALID_HANDLE;
    auto *scheme = static_cast<const SchemeEntry *>(find->scheme);
    // table is null again after ReplaceMemoryModuleForTesting until MatchScheme next loads it.
    auto function = scheme->table ? scheme->table->*searchFunction : nullptr;
    return function ? function(find) : ZERR_NO_FUNCTION;
}

}  // namespace

// own is the code of the operation that failed, given for errors without a case here. DiskFull is
// one of them: ZelFileWrite answers it before it calls this.
int32_t MappedError(FileError error, int32_t own) {
    switch (error) {
    case FileError::InvalidParameter: return ZERR_BAD_PARAM;
    case FileError::NotFound: return ZERR_FILE_NOT_FOUND;
    case FileError::AccessDenied: return ZERR_ACCESS_RIGHTS;
    case FileError::InvalidHandle: return ZERR_INVALID_HANDLE;
    case FileError::Locked: return ZERR_SHARING;
    case FileError::TooManyOpen:
    case FileError::NoMemory:
    case FileError::NameTooLong:
    case FileError::BrokenPipe: return ZERR_UNKNOWN;
    default: return own;
    }
}

// Returns the path as PlainPath resolved it, which may differ from name in letter case, or an
// empty string when nothing or something other than a regular file is there. Schemes and URLs are
// not looked at.
std::string ExistingFile(std::string_view name) {
    if (name.empty()) return {};
    std::string path = PlainPath(name);
    return fs::IsRegularFile(path) ? path : std::string();
}

}  // namespace zel::files

using namespace zel;
using namespace zel::files;
using zel::platform::fs::FileError;

ZEL_API int32_t ZEL_CALL ZelFileCreat(const char *name, uintptr_t a, uintptr_t b, uintptr_t c,
                                      uint32_t attributes) {
    return StatusOf([&]() -> int32_t {
        if (!NameFits(name)) return BadName(name);
        std::string work = WithSchemeSlashes(name);
        SchemeEntry *scheme = nullptr;
        switch (MatchScheme(work, &scheme)) {
        case SchemeMatch::Unavailable: return ZERR_CANT_CREATE;
        case SchemeMatch::Served: {
            if (!scheme->table->create) return ZERR_CANT_CREATE;
            int32_t result = scheme->table->create(work.c_str(), a, b, c, attributes);
            if (result < 1) return ZERR_CANT_CREATE;
            return AddSchemeFile(scheme, result, work, platform::fs::Access::ReadWrite, 0);
        }
        case SchemeMatch::None: break;
        }
        // Block and path are allocated before the file is created, so running out of memory at
        // that point leaves no file behind.
        auto block = std::make_unique<FileBlock>();
        block->name = PlainPath(work);
        bool readOnly = (attributes & ZEL_ATTR_READONLY) != 0;
        FileError error =
            platform::fs::Create(block->name, readOnly, (attributes & ZEL_CREAT_NEW) != 0, &block->file);
        if (error != FileError::None) return MappedError(error, ZERR_CANT_CREATE);
        // The access comes from the created file itself, and deferredWrite stays false, so the
        // first write goes straight to this descriptor.
        block->requested = block->access = block->file.access();
        int32_t handle = Handles().Add(std::move(block));
        return handle ? handle : ZERR_TOO_MANY_FILES;
    });
}

// Decides by name in a fixed order: scheme module, then URL, then plain file. A scheme name is
// passed on with its base uncombined. Other names are joined to a base first, and the result is
// tested again, since a plain name can become a URL that way.
ZEL_API int32_t ZEL_CALL ZelFileOpen(const char *name, uintptr_t a, uintptr_t b, const char *base,
                                     uint32_t mode) {
    return StatusOf([&]() -> int32_t {
        if (!NameFits(name)) return BadName(name);
        if (base && !NameFits(base)) return ZERR_BAD_PATH;
        std::string baseText = base ? base : "";
        std::string work = WithSchemeSlashes(name);
        SchemeEntry *scheme = nullptr;
        switch (MatchScheme(work, &scheme)) {
        case SchemeMatch::Unavailable: return ZERR_CANT_OPEN;
        case SchemeMatch::Served: return OpenScheme(scheme, work, name, a, b, baseText.c_str(), mode);
        case SchemeMatch::None: break;
        }
        std::string resolved = work;
        if (!baseText.empty() || platform::url::IsUrlName(work)) resolved = platform::url::Combine(baseText, work);
        // The joined name can be longer than either part that NameFits accepted.
        if (resolved.size() > ZEL_FILE_NAME_MAX) return ZERR_CANT_OPEN;
        if (platform::url::IsUrlName(resolved)) return OpenUrl(resolved, mode);
        return OpenPlain(resolved, mode);
    });
}

ZEL_API int32_t ZEL_CALL ZelFileClose(int32_t file) {
    return StatusOf([&]() -> int32_t {
        // 0 is never given out as a handle (Add starts at 1); closing it succeeds and does
        // nothing.
        if (file == 0) return 0;
        // Taken out before closing, so the handle is invalid from here on, also when the module or
        // the platform layer then reports a failure.
        std::unique_ptr<FileBlock> block = Handles().Take(file);
        if (!block) return ZERR_INVALID_HANDLE;
        if (block->scheme) {
            if (!block->scheme->table->close) return ZERR_NO_FUNCTION;
            return block->scheme->table->close(block->moduleHandle);
        }
        if (block->url) return 0;
        // The descriptor is gone even when closing reports a failure: the
        // handle goes with it.
        FileError error = platform::fs::Close(block->file);
        return error == FileError::None ? 0 : MappedError(error, ZERR_CANT_CLOSE);
    });
}

ZEL_API int32_t ZEL_CALL ZelFileRead(int32_t file, void *buffer, uint32_t count) {
    return StatusOf([&]() -> int32_t {
        FileBlock *block = Handles().Find(file);
        if (!block) return ZERR_INVALID_HANDLE;
        // Keeps the number of bytes read within a positive int32_t result.
        if (count > kLargestPosition) count = static_cast<uint32_t>(kLargestPosition);
        if (!buffer && count) return ZERR_BAD_PARAM;
        if (block->scheme) {
            if (!block->scheme->table->read) return ZERR_NO_FUNCTION;
            return block->scheme->table->read(block->moduleHandle, buffer, count);
        }
        if (block->url) {
            int64_t got = block->url->Read(buffer, count);
            if (got < 0) return -1;
            // EmulatedSeek works out its moves from position, so each read has to be counted.
            if (block->emulatedPosition) block->position += got;
            return ToStatus(got);
        }
        size_t got = 0;
        FileError error = platform::fs::Read(block->file, buffer, count, &got);
        if (error != FileError::None) return MappedError(error, ZERR_READ_WRITE);
        return ToStatus(static_cast<int64_t>(got));
    });
}

// For a plain file the answer to a complete write is 0, not the byte count; a module's answer is
// passed on unchanged.
ZEL_API int32_t ZEL_CALL ZelFileWrite(int32_t file, const void *buffer, uint32_t count) {
    return StatusOf([&]() -> int32_t {
        FileBlock *block = Handles().Find(file);
        if (!block) return ZERR_INVALID_HANDLE;
        if (!buffer && count) return ZERR_BAD_PARAM;
        if (block->scheme) {
            if (!block->scheme->table->write) return ZERR_NO_FUNCTION;
            return block->scheme->table->write(block->moduleHandle, buffer, count);
        }
        // URL files are read from a cached copy, whatever access the open asked for.
        if (block->url) return ZERR_ACCESS_RIGHTS;
        // Also runs for a count of 0, so an empty write shows whether the file can be written.
        if (block->deferredWrite)
            if (int32_t status = TakeWriteAccess(*block); status != 0) return status;
        size_t written = 0;
        FileError error = platform::fs::Write(block->file, buffer, count, &written);
        if (error == FileError::DiskFull) return ZERR_DISK_FULL;
        if (error != FileError::None) return MappedError(error, ZERR_ACCESS);
        // Fewer bytes written without an error is taken as a full disk.
        return written == count ? 0 : ZERR_DISK_FULL;
    });
}

ZEL_API int32_t ZEL_CALL ZelFileSeek(int32_t file, int32_t offset, int32_t origin) {
    return StatusOf([&]() -> int32_t {
        FileBlock *block = Handles().Find(file);
        if (!block) return ZERR_INVALID_HANDLE;
        if (block->scheme) {
            if (!block->scheme->table->seek) return ZERR_NO_FUNCTION;
            return block->scheme->table->seek(block->moduleHandle, offset, origin);
        }
        if (block->url) {
            if (block->emulatedPosition) return EmulatedSeek(*block, offset, origin);
            int64_t at = block->url->Seek(offset, origin == 1 || origin == 2 ? origin : 0);
            return at < 0 || at > kLargestPosition ? -1 : static_cast<int32_t>(at);
        }
        // Remembered because the seek below has already moved the file when its result turns out
        // too large to return.
        int64_t before = 0;
        FileError error = platform::fs::Seek(block->file, 0, ZEL_SEEK_CUR, &before);
        int64_t at = 0;
        if (error == FileError::None) error = platform::fs::Seek(block->file, offset, origin, &at);
        if (error != FileError::None) return MappedError(error, ZERR_SEEK);
        if (at > kLargestPosition) {
            // A position past 2 GiB cannot be answered: stay where we were.
            platform::fs::Seek(block->file, before, ZEL_SEEK_SET, &at);
            return ZERR_SEEK;
        }
        return static_cast<int32_t>(at);
    });
}

ZEL_API int32_t ZEL_CALL ZelFileUnlink(const char *name, uintptr_t a) {
    return ByName(name, a, &platform::ZelIOFuncs::remove, &platform::fs::Remove, ZERR_CANT_DELETE);
}

// Both names go to the file system; schemes and URLs are not looked up.
ZEL_API int32_t ZEL_CALL ZelFileRename(const char *oldName, const char *newName) {
    return StatusOf([&]() -> int32_t {
        if (!NameFits(oldName)) return BadName(oldName);
        if (!NameFits(newName)) return BadName(newName);
        FileError error = platform::fs::Rename(PlainPath(oldName), PlainPath(newName));
        return error == FileError::None ? 0 : MappedError(error, ZERR_UNKNOWN);
    });
}

ZEL_API int32_t ZEL_CALL ZelFileMkdir(const char *name, uintptr_t a) {
    return ByName(name, a, &platform::ZelIOFuncs::makeDirectory, &platform::fs::MakeDirectory, ZERR_UNKNOWN);
}

ZEL_API int32_t ZEL_CALL ZelFileFindFirst(const char *pattern, uintptr_t a, ZelFind *find) {
    return StatusOf([&]() -> int32_t {
        if (!find) return ZERR_BAD_PARAM;
        // Cleared first, so that after a failed plain search ZelFileFindNext and ZelFileFindClose
        // find neither a scheme nor a registered search and answer ZERR_INVALID_HANDLE.
        find->scheme = nullptr;
        find->search = nullptr;
        if (!NameFits(pattern)) return BadName(pattern);
        std::string work = WithSchemeSlashes(pattern);
        SchemeEntry *scheme = nullptr;
        switch (MatchScheme(work, &scheme)) {
        case SchemeMatch::Unavailable: return ZERR_NO_FUNCTION;
        case SchemeMatch::Served: {
            if (!scheme->table->findFirst) return ZERR_NO_FUNCTION;
            // ZelFileFindNext and ZelFileFindClose pick the module by this word.
            find->scheme = scheme;
            int32_t result = scheme->table->findFirst(work.c_str(), a, find);
            if (result >= 0) FillDosPart(find);
            return result;
        }
        case SchemeMatch::None: break;
        }
        std::string native = platform::names::ToNative(work);
        std::string_view directory = platform::names::DirectoryPart(native);
        std::string searched = native;
        if (!directory.empty())
            searched = PlainPath(directory) + "/" + std::string(platform::names::LastComponent(native));
        else if (!native.empty() && native[0] == '/')
            searched = native;
        std::unique_ptr<platform::fs::Search> search;
        platform::fs::DirectoryEntry first;
        FileError error = platform::fs::Search::Start(searched, &search, &first);
        if (error != FileError::None) return MappedError(error, ZERR_UNKNOWN);
        FillPlatformPart(first, find);
        // Registered before release: if the insert throws, the unique_ptr still owns the search
        // and frees it.
        Searches().Add(search.get());
        find->search = search.release();
        return 0;
    });
}

ZEL_API int32_t ZEL_CALL ZelFileFindNext(ZelFind *find) {
    return StatusOf([&]() -> int32_t {
        if (!find) return ZERR_BAD_PARAM;
        if (find->scheme) {
            int32_t result = SchemeSearch(find, &platform::ZelIOFuncs::findNext);
            if (result >= 0) FillDosPart(find);
            return result;
        }
        if (!Searches().Contains(find->search)) return ZERR_INVALID_HANDLE;
        platform::fs::DirectoryEntry entry;
        FileError error = static_cast<platform::fs::Search *>(find->search)->Next(&entry);
        // The search stays open after the last entry; the caller still has to close it.
        if (error != FileError::None) return MappedError(error, ZERR_FILE_NOT_FOUND);
        FillPlatformPart(entry, find);
        return 0;
    });
}

ZEL_API int32_t ZEL_CALL ZelFileFindClose(ZelFind *find) {
    return StatusOf([&]() -> int32_t {
        if (!find) return ZERR_BAD_PARAM;
        if (find->scheme) return SchemeSearch(find, &platform::ZelIOFuncs::findClose);
        // Removed before the delete, so that no later call can find the pointer registered.
        if (!Searches().Remove(find->search)) return ZERR_INVALID_HANDLE;
        delete static_cast<platform::fs::Search *>(find->search);
        find->search = nullptr;
        return 0;
    });
}

ZEL_API int32_t ZEL_CALL ZelFileGetFTime(int32_t file, uint16_t *date, uint16_t *time) {
    return StatusOf([&]() -> int32_t {
        FileBlock *block = Handles().Find(file);
        if (!block || block->scheme || block->url) return ZERR_INVALID_HANDLE;
        if (!date || !time) return ZERR_BAD_PARAM;
        int64_t seconds = 0;
        FileError error = platform::fs::ModificationTime(block->file, &seconds);
        if (error != FileError::None) return MappedError(error, ZERR_UNKNOWN);
        platform::DosDateTime words = platform::ToDosDateTime(seconds);
        *date = words.date;
        *time = words.time;
        return 0;
    });
}

ZEL_API int32_t ZEL_CALL ZelFileSetFTime(int32_t file, uint16_t date, uint16_t time) {
    return StatusOf([&]() -> int32_t {
        FileBlock *block = Handles().Find(file);
        if (!block || block->scheme || block->url) return ZERR_INVALID_HANDLE;
        // Words that do not form a date give no value, and the file's time is left alone.
        std::optional<int64_t> seconds = platform::FromDosDateTime(date, time);
        if (!seconds) return ZERR_BAD_PARAM;
        FileError error = platform::fs::SetModificationTime(block->file, *seconds);
        return error == FileError::None ? 0 : MappedError(error, ZERR_UNKNOWN);
    });
}
