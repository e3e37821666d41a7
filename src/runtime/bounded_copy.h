// Bounded copies into callers' text buffers. Every write of text into a
// buffer that the library did not size itself goes through these.
#ifndef ZEL_RUNTIME_BOUNDED_COPY_H
#define ZEL_RUNTIME_BOUNDED_COPY_H

#include <cstddef>
#include <string_view>

namespace zel {

// Copies at most size - 1 characters of text and a terminator into buffer
// and returns the number of characters copied. With size 0 (or a null
// buffer) nothing is written and the result is 0.
size_t CopyBounded(char *buffer, size_t size, std::string_view text);

// printf-style formatting cut to size - 1 characters and terminated;
// returns the number of characters written (never more than size - 1).
size_t FormatBounded(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The length of a text of at most limit characters (a text that is not
// terminated within limit characters counts as limit long).
size_t BoundedLength(const char *text, size_t limit);

}  // namespace zel

#endif
