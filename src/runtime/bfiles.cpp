// Buffered files: one file-service handle with one buffer that reads ahead
// or writes behind, and a logical position kept here (the file's own runs
// ahead of it while data is read ahead).
//
// Invariants: while reading, the file's position is the logical position
// plus count; while writing, the buffer's first offset bytes belong at the
// file's position, and offset + count == size.

#include <zel/bfiles.h>
#include <zel/errors.h>
#include <zel/files.h>
#include <zel/memory.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

struct BufferedFile {
    int32_t file;
    uint32_t position;
    uint32_t count;    // reading: unread bytes in the buffer; writing: free room
    uint32_t reading;  // 1: empty or read-ahead data; 0: data waiting to be written
    uint32_t size;
    uint32_t offset;   // where the next byte is taken or put
    unsigned char *Buffer() { return reinterpret_cast<unsigned char *>(this + 1); }
};

constexpr uint32_t kFirstBufferSize = 4096;
constexpr uint32_t kTableGrowth = 4;

// Process-wide, like the handles themselves. The mutex guards the table's
// shape; one buffered file is used by one thread at a time.
struct BufferedFileTable {
    std::mutex mutex;
    uint32_t bufferSize = kFirstBufferSize;
    BufferedFile **slots = nullptr;
    uint32_t capacity = 0;
};

BufferedFileTable table;

BufferedFile *Lookup(int32_t handle) {
    std::lock_guard<std::mutex> lock(table.mutex);
    if (handle < 0 || static_cast<uint32_t>(handle) >= table.capacity) return nullptr;
    return table.slots[handle];
}

// The lowest empty slot, growing the table by kTableGrowth slots when all
// are taken; -1 when memory runs out.
int32_t TakeSlot() {
    for (uint32_t i = 0; i < table.capacity; ++i)
        if (!table.slots[i]) return static_cast<int32_t>(i);
    if (table.capacity > static_cast<uint32_t>(INT32_MAX) - kTableGrowth) return -1;
    uint32_t grown = table.capacity + kTableGrowth;
    auto **slots = static_cast<BufferedFile **>(ZelMemAlloc(grown * sizeof(BufferedFile *), ZEL_MEM_ZERO));
    if (!slots) return -1;
    if (table.slots) {
        std::memcpy(slots, table.slots, table.capacity * sizeof(BufferedFile *));
        ZelMemFree(table.slots);
    }
    int32_t slot = static_cast<int32_t>(table.capacity);
    table.slots = slots;
    table.capacity = grown;
    return slot;
}

void ReleaseSlot(int32_t handle) {
    std::lock_guard<std::mutex> lock(table.mutex);
    ZelMemFree(table.slots[handle]);
    table.slots[handle] = nullptr;
    for (uint32_t i = 0; i < table.capacity; ++i)
        if (table.slots[i]) return;
    ZelMemFree(table.slots);
    table.slots = nullptr;
    table.capacity = 0;
}

// Gives an open file-service handle its buffered handle.
int32_t Adopt(int32_t file) {
    if (file < 0) return file;
    std::unique_lock<std::mutex> lock(table.mutex);
    uint32_t size = table.bufferSize;
    int32_t slot = TakeSlot();
    BufferedFile *block = nullptr;
    if (slot >= 0 && size <= UINT32_MAX - sizeof(BufferedFile))
        block = static_cast<BufferedFile *>(ZelMemAlloc(static_cast<uint32_t>(sizeof(BufferedFile) + size), 0));
    if (!block) {
        // A table that was made for this file alone goes again.
        bool empty = true;
        for (uint32_t i = 0; i < table.capacity; ++i) empty = empty && !table.slots[i];
        if (empty && table.slots) {
            ZelMemFree(table.slots);
            table.slots = nullptr;
            table.capacity = 0;
        }
        lock.unlock();
        ZelFileClose(file);
        return ZERR_NO_MEMORY;
    }
    *block = {file, 0, 0, 1, size, 0};
    table.slots[slot] = block;
    return slot;
}

int32_t Flush(BufferedFile *block) {
    if (block->reading) return 0;
    uint32_t waiting = block->size - block->count;
    if (waiting) {
        int32_t result = ZelFileWrite(block->file, block->Buffer(), waiting);
        if (result < 0) return result;
    }
    block->count = 0;
    block->offset = 0;
    block->reading = 1;
    return 0;
}

}  // namespace

ZEL_API int32_t ZEL_CALL ZelBFileSize(uint32_t size) {
    // A buffer without room would make every write wait for room forever.
    if (size == 0) return ZERR_BAD_PARAM;
    std::lock_guard<std::mutex> lock(table.mutex);
    table.bufferSize = size;
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelBFileOpen(const char *name, uintptr_t a, uintptr_t b, const char *base,
                                      uint32_t mode) {
    return Adopt(ZelFileOpen(name, a, b, base, mode));
}

ZEL_API int32_t ZEL_CALL ZelBFileCreat(const char *name, uintptr_t a, uintptr_t b, uintptr_t c,
                                       uint32_t attributes) {
    return Adopt(ZelFileCreat(name, a, b, c, attributes));
}

ZEL_API int32_t ZEL_CALL ZelBFileRead(int32_t handle, void *buffer, uint32_t count) {
    BufferedFile *block = Lookup(handle);
    if (!block) return ZERR_INVALID_HANDLE;
    if (!buffer && count) return ZERR_BAD_PARAM;
    if (int32_t result = Flush(block); result < 0) return result;
    count = std::min<uint32_t>(count, INT32_MAX);
    auto *out = static_cast<unsigned char *>(buffer);
    uint32_t delivered = 0;
    while (delivered < count) {
        if (block->count == 0) {
            int32_t got = ZelFileRead(block->file, block->Buffer(), block->size);
            // What was delivered before a failing refill still counts; the
            // failure comes back with the next read.
            if (got < 0) return delivered ? static_cast<int32_t>(delivered) : got;
            if (got == 0) break;
            block->offset = 0;
            block->count = static_cast<uint32_t>(got);
        }
        uint32_t n = std::min(block->count, count - delivered);
        std::memcpy(out + delivered, block->Buffer() + block->offset, n);
        block->position += n;
        block->offset += n;
        block->count -= n;
        delivered += n;
    }
    return static_cast<int32_t>(delivered);
}

ZEL_API int32_t ZEL_CALL ZelBFileWrite(int32_t handle, const void *buffer, uint32_t count) {
    BufferedFile *block = Lookup(handle);
    if (!block) return ZERR_INVALID_HANDLE;
    if (!buffer && count) return ZERR_BAD_PARAM;
    if (block->reading) {
        // Read-ahead is thrown away: the file goes back to the logical
        // position, where the written bytes belong.
        int32_t at = ZelFileSeek(block->file, static_cast<int32_t>(block->position), ZEL_SEEK_SET);
        if (at < 0) return at;
        block->reading = 0;
        block->count = block->size;
        block->offset = 0;
    }
    auto *in = static_cast<const unsigned char *>(buffer);
    uint32_t done = 0;
    while (done < count) {
        uint32_t n = std::min(block->count, count - done);
        std::memcpy(block->Buffer() + block->offset, in + done, n);
        block->position += n;
        block->offset += n;
        block->count -= n;
        done += n;
        if (block->count == 0) {
            int32_t result = ZelFileWrite(block->file, block->Buffer(), block->size);
            if (result < 0) return result;
            block->offset = 0;
            block->count = block->size;
        }
    }
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelBFileSeek(int32_t handle, int32_t offset, int32_t origin) {
    BufferedFile *block = Lookup(handle);
    if (!block) return ZERR_INVALID_HANDLE;
    if (origin != ZEL_SEEK_SET && origin != ZEL_SEEK_CUR && origin != ZEL_SEEK_END) return ZERR_BAD_PARAM;
    if (int32_t result = Flush(block); result < 0) return result;
    int32_t at;
    if (origin == ZEL_SEEK_CUR) {
        int64_t target = static_cast<int64_t>(block->position) + offset;
        if (target < 0 || target > INT32_MAX) return ZERR_SEEK;
        at = ZelFileSeek(block->file, static_cast<int32_t>(target), ZEL_SEEK_SET);
    } else {
        at = ZelFileSeek(block->file, offset, origin);
    }
    if (at < 0) return at;
    block->count = 0;
    block->position = static_cast<uint32_t>(at);
    return at;
}

ZEL_API int32_t ZEL_CALL ZelBFileClose(int32_t handle) {
    BufferedFile *block = Lookup(handle);
    if (!block) return ZERR_INVALID_HANDLE;
    int32_t flushed = Flush(block);
    int32_t closed = ZelFileClose(block->file);
    ReleaseSlot(handle);
    return flushed < 0 ? flushed : closed;
}
