// Numbered texts by module instance: the library's own table for the
// library's instance, the module's resource entries for a driver module.
#ifndef ZEL_CORE_STRING_TABLE_H
#define ZEL_CORE_STRING_TABLE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::strings {

// Text number (positive) of the module whose instance (or any address
// inside it) is given, as the module stores it, cut to the 1023 characters
// of a string work area. Nothing for a null instance or a missing text.
std::optional<std::string> RawText(const void *instance, int number);

// Whether a stored text is a reference into the localization store: "@",
// four decimal digits, then "@" or a fifth digit and "@", and more than
// five characters in all.
bool IsLocalizationReference(std::string_view text);

// ZelLoadString's work, for callers inside the library that must tell a
// missing text from memory that ran out: that throws std::bad_alloc here,
// where ZelLoadString answers an empty text and 0 as for a missing one.
int32_t LoadString(const void *instance, int16_t number, char *buffer, uint16_t size);

}  // namespace zel::strings

#endif
