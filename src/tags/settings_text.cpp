#include "tags/settings_text.h"

#include <zel/errors.h>
#include <zel/memory.h>

#include <algorithm>
#include <cstring>

#include "runtime/bounded_copy.h"

namespace zel::settings {
namespace {

constexpr uint32_t kFirstCapacity = 512;
constexpr uint32_t kGrowthSlack = 50;

bool NeedsEscape(char c) { return c == ',' || c == '\\'; }

size_t EscapedLength(std::string_view text) {
    return text.size() + static_cast<size_t>(std::count_if(text.begin(), text.end(), NeedsEscape));
}

char *CopyEscaped(char *out, std::string_view text) {
    for (char c : text) {
        if (NeedsEscape(c)) *out++ = '\\';
        *out++ = c;
    }
    return out;
}

void Discard(SerialText &text) {
    ZelMemFreePtr(text.text);
    text.text = nullptr;
    text.length = text.capacity = 0;
    text.failed = true;
}

// Makes room for need bytes (terminator included). The first block holds
// at least 512 bytes, every later one at least twice the last, so that a
// long save copies its text only a few times.
bool Reserve(SerialText &text, uint64_t need) {
    if (need <= text.capacity) return true;
    uint64_t capacity = text.capacity == 0 ? std::max<uint64_t>(kFirstCapacity, need)
                                           : std::max<uint64_t>(uint64_t{text.capacity} * 2, need + kGrowthSlack);
    // A block size is 32 bits: what does not fit there is no block at all.
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    if (need > capacity) return false;
    auto *block = static_cast<char *>(ZelMemAllocPtr(static_cast<uint32_t>(capacity), ZEL_MEM_ZERO));
    if (!block) return false;
    if (text.text) std::memcpy(block, text.text, text.length);
    ZelMemFreePtr(text.text);
    text.text = block;
    text.capacity = static_cast<uint32_t>(capacity);
    return true;
}

// The escaped key (cut to the longest the reader looks for) and "=".
std::string Pattern(std::string_view key) {
    std::string pattern = Escape(key);
    if (pattern.size() > kEscapedKeyMax) pattern.resize(kEscapedKeyMax);
    return pattern;
}

// The start of the entry after the one at entry, or null after the last.
// A "," ends an entry when an even number of "\" stands before it: the
// escapes of an entry pair up from its start.
const char *NextEntry(const char *entry) {
    for (const char *from = entry;;) {
        const char *comma = std::strchr(from, ',');
        if (!comma) return nullptr;
        size_t escapes = 0;
        for (const char *p = comma; p > entry && p[-1] == '\\'; --p) ++escapes;
        if (escapes % 2 == 0) return comma + 1;
        from = comma + 1;
    }
}

// The first character of key's value, or null.
const char *FindValue(const char *text, std::string_view key) {
    const std::string pattern = Pattern(key);
    const char *region0 = nullptr, *region1 = nullptr;
    for (const char *entry = text; entry; entry = NextEntry(entry)) {
        // The first character rules out most entries without a call.
        if (!pattern.empty() && *entry != pattern[0]) continue;
        if (std::strncmp(entry, pattern.c_str(), pattern.size()) != 0) continue;
        const char *after = entry + pattern.size();
        if (*after == '=') return after + 1;
        if (!region0 && std::strncmp(after, "(0)=", 4) == 0) region0 = after + 4;
        if (!region1 && std::strncmp(after, "(1)=", 4) == 0) region1 = after + 4;
    }
    return region0 ? region0 : region1;
}

}  // namespace

std::string Escape(std::string_view text) {
    std::string escaped(EscapedLength(text), '\0');
    CopyEscaped(escaped.data(), text);
    return escaped;
}

int32_t AppendEntry(SerialText &text, std::string_view key, std::string_view value) {
    if (text.failed) return ZERR_CANT_WRITE;
    const uint64_t entry = (text.length ? 1 : 0) + uint64_t{EscapedLength(key)} + 1 + EscapedLength(value);
    if (!Reserve(text, text.length + entry + 1)) {
        Discard(text);
        return ZERR_CANT_WRITE;
    }
    char *out = text.text + text.length;
    if (text.length) *out++ = ',';
    out = CopyEscaped(out, key);
    *out++ = '=';
    out = CopyEscaped(out, value);
    *out = '\0';
    text.length = static_cast<uint32_t>(out - text.text);
    return 0;
}

std::optional<size_t> ReadValue(const char *text, std::string_view key, char *buffer, size_t size) {
    // A key is a C text: what follows a zero in it is not part of it, and
    // a pattern holding a zero would match past the end of the text.
    key = key.substr(0, key.find('\0'));
    const char *value = text ? FindValue(text, key) : nullptr;
    if (!value) return std::nullopt;
    if (!buffer || size == 0) return 0;
    size_t n = 0;
    for (const char *p = value; *p && *p != ',' && n + 1 < size; ++p) {
        if (*p == '\\' && !*++p) break;
        buffer[n++] = *p;
    }
    buffer[n] = '\0';
    return n;
}

int32_t ZEL_CALL SerialWriter(const char *, const char *key, const char *value, void *context) {
    if (!context) return ZERR_CANT_WRITE;
    return AppendEntry(*static_cast<SerialText *>(context), key ? key : "", value ? value : "");
}

int32_t ZEL_CALL SerialReader(const char *, const char *key, const char *defaultText, char *buffer,
                              uint32_t size, void *context) {
    if (auto n = ReadValue(static_cast<const char *>(context), key ? key : "", buffer, size))
        return static_cast<int32_t>(*n);
    return static_cast<int32_t>(CopyBounded(buffer, size, defaultText ? defaultText : ""));
}

}  // namespace zel::settings
