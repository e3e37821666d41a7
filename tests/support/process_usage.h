// What a process holds: the bytes its allocator has handed out and its
// open descriptors, for the checks that repeated loads leave nothing
// behind.
#ifndef ZEL_TESTS_SUPPORT_PROCESS_USAGE_H
#define ZEL_TESTS_SUPPORT_PROCESS_USAGE_H

#include <cstddef>
#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count; its allocator is not malloc's.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

namespace zel::test {

inline size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

inline size_t OpenDescriptors() {
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

}  // namespace zel::test

#endif
