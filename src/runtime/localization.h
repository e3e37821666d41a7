// The localization interface: every text the library shows or returns
// passes through these operations. This build carries no translations: the
// operations leave texts as they are.
#ifndef ZEL_RUNTIME_LOCALIZATION_H
#define ZEL_RUNTIME_LOCALIZATION_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::loc {

// Loads string -number of instance into buffer, given stored, the text the
// module's string table holds for it: a reference into the localization
// store. With no translations, the stored text is the answer. Returns the
// number of characters written.
int32_t LoadString(const void *instance, int16_t number, std::string_view stored, char *buffer,
                   uint16_t size);

// The converted form of text, or null when it needs no conversion; in both
// cases *length receives the bytes to copy, terminator included.
const char *ConvertText(const char *text, uint32_t *length);

// Copies count bytes of a converted form, terminated, to destination.
void CopyText(char *destination, const char *converted, uint32_t count);

// A text as the user sees it: ConvertText, then CopyText of the converted
// form when there is one, else the text itself. Every caption of a dialog
// passes through it when the dialog starts, and so do choice texts.
std::string Translated(std::string_view text);

// Writes the translated form of source (a driver's display name) into
// destination (size bytes, terminator included).
void TranslateText(const void *instance, const char *source, char *destination, uint32_t size);

// Tests: converts texts with this function instead (null: no conversion
// again). It answers like ConvertText.
using Converter = const char *(*)(const char *text, uint32_t *length);
void ReplaceConverterForTesting(Converter converter);

}  // namespace zel::loc

#endif
