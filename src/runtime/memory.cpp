// Memory blocks shared between the library and the drivers.
//
// Every block carries a small header in front of the caller's bytes: the
// size the caller asked for (so a resize knows which part it adds and can
// zero exactly that part) and a family mark (so each free accepts only the
// blocks of its own family). The header is 16 bytes, which keeps the
// caller's bytes at malloc's alignment.

#include "runtime/memory_internal.h"

#include <zel/memory.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace zel::memory {
namespace {

struct BlockHeader {
    uint64_t size;
    uint32_t family;
    uint32_t reserved;
};
static_assert(sizeof(BlockHeader) == 16);

constexpr uint32_t kPointerFamily = 0x5A4D5054;    // "TPMZ"
constexpr uint32_t kShareableFamily = 0x5A4D5348;  // "HSMZ"
constexpr uint32_t kFreedMark = 0x5A4D4652;        // "RFMZ"

// Fault injection for tests: the allocation with this 1-based number fails
// (0: none). Counted per call of Allocate/Resize, across both families.
long failAtAllocation = 0;
long allocationCount = 0;

bool InjectedFailure() {
    if (failAtAllocation == 0) return false;
    return ++allocationCount == failAtAllocation;
}

BlockHeader *HeaderOf(void *block) {
    return reinterpret_cast<BlockHeader *>(static_cast<unsigned char *>(block) - sizeof(BlockHeader));
}

// Sizes are 32-bit, so header + size cannot wrap the allocator's size_t.
static_assert(std::numeric_limits<uint32_t>::max() <= std::numeric_limits<size_t>::max() - sizeof(BlockHeader),
              "a block size plus its header must fit size_t");

void *Allocate(uint32_t family, uint32_t size, uint32_t flags) {
    if (InjectedFailure()) return nullptr;
    size_t total = sizeof(BlockHeader) + size;
    void *raw = (flags & ZEL_MEM_ZERO) ? std::calloc(1, total) : std::malloc(total);
    if (!raw) return nullptr;
    auto *header = static_cast<BlockHeader *>(raw);
    header->size = size;
    header->family = family;
    header->reserved = 0;
    return header + 1;
}

int32_t Free(uint32_t family, void *block) {
    if (!block) return 0;
    BlockHeader *header = HeaderOf(block);
    // A block of the other family (or one freed already) is left alone:
    // freeing it here would corrupt the allocator.
    if (header->family != family) return 0;
    header->family = kFreedMark;
    std::free(header);
    return 0;
}

void *Resize(uint32_t family, void *block, uint32_t size, uint32_t flags) {
    if (!block) return Allocate(family, size, flags);
    BlockHeader *header = HeaderOf(block);
    if (header->family != family) return nullptr;
    if (InjectedFailure()) return nullptr;
    uint64_t oldSize = header->size;
    // realloc never sees a zero total (the header is always there), so a
    // resize to 0 bytes keeps a valid block instead of freeing it.
    void *raw = std::realloc(header, sizeof(BlockHeader) + size);
    if (!raw) return nullptr;
    header = static_cast<BlockHeader *>(raw);
    header->size = size;
    auto *bytes = reinterpret_cast<unsigned char *>(header + 1);
    if ((flags & ZEL_MEM_ZERO) && size > oldSize) std::memset(bytes + oldSize, 0, size - oldSize);
    return bytes;
}

}  // namespace

uint32_t BlockSize(const void *block) {
    if (!block) return 0;
    return static_cast<uint32_t>(HeaderOf(const_cast<void *>(block))->size);
}

void FailAllocationNumber(long number) {
    failAtAllocation = number;
    allocationCount = 0;
}

bool FailedAllocationReached() { return failAtAllocation != 0 && allocationCount >= failAtAllocation; }

}  // namespace zel::memory

using namespace zel::memory;

ZEL_API void *ZEL_CALL ZelMemAllocPtr(uint32_t size, uint32_t flags) {
    return Allocate(kPointerFamily, size, flags);
}

ZEL_API int32_t ZEL_CALL ZelMemFreePtr(void *block) { return Free(kPointerFamily, block); }

ZEL_API void *ZEL_CALL ZelMemReallocPtr(void *block, uint32_t size, uint32_t flags) {
    return Resize(kPointerFamily, block, size, flags);
}

ZEL_API void *ZEL_CALL ZelMemAlloc(uint32_t size, uint32_t flags) {
    return Allocate(kShareableFamily, size, flags);
}

ZEL_API void *ZEL_CALL ZelMemAllocReal(uint32_t size, uint32_t flags) {
    return ZelMemAlloc(size, flags);
}

ZEL_API int32_t ZEL_CALL ZelMemFree(void *block) { return Free(kShareableFamily, block); }

ZEL_API int32_t ZEL_CALL ZelMemFreeReal(void *block) { return ZelMemFree(block); }

ZEL_API void *ZEL_CALL ZelMemRealloc(void *block, uint32_t size, uint32_t flags) {
    return Resize(kShareableFamily, block, size, flags);
}

// A paragraph number holds 16 bits: it can only reach the first megabyte,
// which a flat 64-bit process never hands out. No block is ever made.
ZEL_API uint32_t ZEL_CALL ZelMemDosAlloc(uint32_t, uint32_t) { return 0; }

ZEL_API int32_t ZEL_CALL ZelMemDosFree(uint32_t) { return 0; }
