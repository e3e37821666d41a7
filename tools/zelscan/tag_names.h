// Tags as a person names them on the command line: by the names that
// settings files use for the well-known tags (XResolution), or by number
// ("Tag 282", 282, 0x11A). The same names label the tags in --options.
#ifndef ZELSCAN_TAG_NAMES_H
#define ZELSCAN_TAG_NAMES_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelscan {

// The tag a designation names: a settings-file name (without regard to
// case), "Tag N" or a bare number N, decimal or 0x hexadecimal, 1 to
// 65535. Nothing for anything else.
std::optional<uint16_t> ParseTagDesignation(std::string_view text);

// The settings-file name of a well-known tag, else "Tag N".
std::string TagLabel(uint16_t tag);

// A whole number with an optional sign, decimal or 0x hexadecimal, that
// fits in 32 bits signed (or, written in hexadecimal, unsigned).
std::optional<int32_t> ParseLong(std::string_view text);

// A rational "N/D" or a whole number N (meaning N/1); D must be positive.
std::optional<std::pair<int32_t, int32_t>> ParseRational(std::string_view text);

}  // namespace zelscan

#endif
