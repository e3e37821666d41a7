// Internal helpers of the memory services.
#ifndef ZEL_RUNTIME_MEMORY_INTERNAL_H
#define ZEL_RUNTIME_MEMORY_INTERNAL_H

#include <cstdint>
#include <memory>

#include <zel/memory.h>

namespace zel::memory {

// The size the caller asked for when it made block (0 for null).
uint32_t BlockSize(const void *block);

// Tests: make the allocation with this 1-based number fail, counting from
// now; 0 turns fault injection off.
void FailAllocationNumber(long number);

// Tests: whether the allocation that FailAllocationNumber named has been
// asked for (and failed) since it was named.
bool FailedAllocationReached();

// Owners for blocks of the two families.
struct SharedFree {
    void operator()(void *block) const { ZelMemFree(block); }
};
struct PointerFree {
    void operator()(void *block) const { ZelMemFreePtr(block); }
};
template <typename T>
using SharedBlock = std::unique_ptr<T, SharedFree>;
template <typename T>
using PointerBlock = std::unique_ptr<T, PointerFree>;

}  // namespace zel::memory

#endif
