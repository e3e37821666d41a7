// The serialized settings text: entries key=value separated by ",", with
// "\" before every "," and "\" inside keys and values. The writer and the
// reader here are the ones the library hands to the callback form of the
// settings files, so a driver sees them like any caller's.
#ifndef ZEL_TAGS_SETTINGS_TEXT_H
#define ZEL_TAGS_SETTINGS_TEXT_H

#include <zel/platform.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::settings {

// Longest escaped key the reader looks for.
inline constexpr size_t kEscapedKeyMax = 198;

// The text while a save builds it: a zero-filled pointer block that grows.
// Once a growth has failed the text is gone and every later entry is
// refused too.
struct SerialText {
    char *text = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
    bool failed = false;
};

// key and value with "\" before every "," and "\".
std::string Escape(std::string_view text);

// Appends key=value (after a "," unless the text is empty). 0, or
// ZERR_CANT_WRITE when the text cannot grow (it is then freed).
int32_t AppendEntry(SerialText &text, std::string_view key, std::string_view value);

// The value of key in a serialized text, unescaped, at most size - 1
// characters and a terminator in buffer; nothing when the text has no
// entry for key. Only a key at the start of an entry counts. A key the
// text lacks is looked up again with "(0)" and then "(1)" added.
std::optional<size_t> ReadValue(const char *text, std::string_view key, char *buffer, size_t size);

// The library's writer (context: a SerialText) and reader (context: the
// zero-terminated text), in the shapes of ZelTagWriter and ZelTagReader.
int32_t ZEL_CALL SerialWriter(const char *section, const char *key, const char *value, void *context);
int32_t ZEL_CALL SerialReader(const char *section, const char *key, const char *defaultText, char *buffer,
                              uint32_t size, void *context);

}  // namespace zel::settings

#endif
