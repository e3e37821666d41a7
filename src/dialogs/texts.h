// Texts the dialogs show: a driver's numbered texts asked through its
// record, the library's own, and tag and choice texts read without trusting
// their length.
#ifndef ZEL_DIALOGS_TEXTS_H
#define ZEL_DIALOGS_TEXTS_H

#include <zel/driver.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::dialogs {

// Text `number` of the driver of record (ZM_GET_STRING with the record's
// Error as source, into a driver text area), as the record answers it:
// the library's text of that number when the driver has none, and the
// "String not found" text when neither has one.
std::string DriverString(ZelDrvD *record, int number);

// The library's own text `number`, cut to what a work area of `size`
// bytes holds.
std::string LibraryString(int number, uint16_t size = 130);

// The message text of code (ZelDrvGetError), cut to size - 1 characters.
std::string ErrorText(const void *handle, int32_t code, uint16_t size);

// The text of choice `index` of tag through handle; nothing when it cannot
// be read. The text is read into a buffer sized from the choice's own
// length, so a long choice cannot overrun it.
std::optional<std::string> ChoiceText(const void *handle, uint16_t tag, uint16_t index);

// The current text of tag, read with at most `size` bytes; nothing when
// it cannot be read.
std::optional<std::string> TagText(const void *handle, uint16_t tag, uint16_t size);

// The number of choices of tag; nothing when it cannot be read.
std::optional<uint16_t> ChoiceCount(const void *handle, uint16_t tag);

// Whether two texts are equal ignoring ASCII case, and whether text begins
// with prefix ignoring case.
bool EqualIgnoringCase(std::string_view a, std::string_view b);
bool BeginsIgnoringCase(std::string_view text, std::string_view prefix);

}  // namespace zel::dialogs

#endif
