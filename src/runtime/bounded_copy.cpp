/*
 * Cuts text to the room a caller's buffer has: the two writers terminate what they write and
 * return the length that was kept, and BoundedLength measures text without looking past its limit.
 */
#include "runtime/bounded_copy.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zel {

size_t CopyBounded(char *buffer, size_t size, std::string_view text) {
    if (!buffer || size == 0) return 0;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    if (n) std::memmove(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

size_t FormatBounded(char *buffer, size_t size, const char *format, ...) {
    if (!buffer || size == 0) return 0;
    va_list args;
    va_start(args, format);
    int wanted = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (wanted < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the whole text needs, not what fitted: with size 8 and 10
    // characters wanted, 7 is returned.
    size_t written = static_cast<size_t>(wanted);
    return written < size ? written : size - 1;
}

size_t BoundedLength(const char *text, size_t limit) {
    if (!text) return 0;
    const void *end = std::memchr(text, '\0', limit);
    return end ? static_cast<size_t>(static_cast<const char *>(end) - text) : limit;
}

}  // namespace zel
