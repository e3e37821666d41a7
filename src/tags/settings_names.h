// The names and keys of settings entries: the tags saved under names, the
// tags never saved, a tag's key (with the region's suffix), and reading a
// key back to its tag and region.
#ifndef ZEL_TAGS_SETTINGS_NAMES_H
#define ZEL_TAGS_SETTINGS_NAMES_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zel::settings {

struct NamedTag {
    uint16_t tag;
    std::string_view name;
};

// The tags saved under a name, in the order they are saved.
std::span<const NamedTag> NameTable();

// The tag's name, or empty for a tag saved by number.
std::string_view NameOf(uint16_t tag);

// Tags that a save of all tags leaves out (a restore still takes them).
bool IsUnsaved(uint16_t tag);

// Room for any key: the longest name or "Tag 65535", and "(-32768)".
inline constexpr size_t kKeySize = 48;
using KeyText = std::array<char, kKeySize>;

// The key of tag: its name or "Tag <decimal>", followed by "(<region>)"
// when the driver has a region tag.
KeyText KeyOf(uint16_t tag, std::optional<int16_t> region);
// The key "Tag <decimal>" whatever the tag's name.
KeyText NumberKeyOf(uint16_t tag, std::optional<int16_t> region);

// The tag a key of a section names: "Tag " (any case) and a decimal
// number from 1 to 65535, or a key that begins with a name of the table
// (case kept). 0 when the key names no tag.
uint16_t TagOfKey(std::string_view key);

// The region a key ends with: "(<decimal>)" after its last "(" (a leading
// "-" makes it negative). Nothing when the key does not end so.
std::optional<int32_t> RegionOfKey(std::string_view key);

}  // namespace zel::settings

#endif
