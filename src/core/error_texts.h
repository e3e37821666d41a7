// The library's own string table.
#ifndef ZEL_CORE_ERROR_TEXTS_H
#define ZEL_CORE_ERROR_TEXTS_H

#include <optional>
#include <span>
#include <string_view>

namespace zel::texts {

// Text number (positive) of the library's table, or nothing.
std::optional<std::string_view> LibraryText(int number);

// The numbers of every error text (4400 to 5999), ascending.
std::span<const int> ErrorNumbers();

}  // namespace zel::texts

#endif
