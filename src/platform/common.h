// Small helpers that every layer uses, kept in the lowest one so that each
// is written once: a pointer as a message word, ASCII letter case, and a
// bounded read of a value from bytes.
#ifndef ZEL_PLATFORM_COMMON_H
#define ZEL_PLATFORM_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace zel {

// A pointer as the word that carries it in a message (p1, p2) or a tag value.
inline uintptr_t Address(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// ASCII letters in lower case; every other byte as it is. Names and keys of
// the interface compare this way, whatever the program's locale.
constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char &c : lower) c = LowerAscii(c);
    return lower;
}

// ASCII letters compared without regard to case; other bytes exactly.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Reads the T that starts offset bytes into bytes; false (and *out as it
// was) when it does not lie wholly inside them.
template <typename T>
bool ReadAt(std::span<const unsigned char> bytes, size_t offset, T *out) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(out, bytes.data() + offset, sizeof(T));
    return true;
}

}  // namespace zel

#endif
