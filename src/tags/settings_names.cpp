/*
 * Turns tag numbers into the keys of a settings section and turns such keys back into a tag and a
 * region. For writing, the tag's name is looked up in a constant table and composed with the
 * region; a tag without a name falls back to its decimal number. For reading, the number form is
 * tried first and the table after it, and the region is parsed separately from the end of the key.
 * The two tables are constant, so calls may come in any order and from any thread.
 */
#include "tags/settings_names.h"

#include <zel/numtext.h>
#include <zel/settings.h>
#include <zel/tags.h>

#include <algorithm>
#include <string>

#include "platform/common.h"
#include "runtime/bounded_copy.h"

namespace zel::settings {
namespace {

// TagOfKey takes the first name that a key begins with, so a name that is the beginning of another
// one must stand after it.
constexpr std::array<NamedTag, 20> kNameTable = {{
    {ZEL_TAG_SAMPLES_PER_PIXEL, "SamplesPerPixel"},
    {ZEL_TAG_BITS_PER_SAMPLE, "BitsPerSample"},
    {ZEL_TAG_DITHER, "Dither"},
    {ZEL_TAG_CONTRAST, "Contrast"},
    {ZEL_TAG_BRIGHTNESS, "Brightness"},
    {ZEL_TAG_PAGE_SIZE, "PageSize"},
    {ZEL_TAG_SCAN_ORIENTATION, "ScanOrientation"},
    {ZEL_TAG_DATA_ORIENTATION, "DataOrientation"},
    {ZEL_TAG_X_RESOLUTION, "XResolution"},
    {ZEL_TAG_Y_RESOLUTION, "YResolution"},
    {ZEL_TAG_X_POSITION, "XPosition"},
    {ZEL_TAG_Y_POSITION, "YPosition"},
    {ZEL_TAG_IMAGE_WIDTH, "ImageWidth"},
    {ZEL_TAG_IMAGE_LENGTH, "ImageLength"},
    {ZEL_TAG_OUTLINE, "Outline"},
    {ZEL_TAG_EMPHASIS, "Emphasis"},
    {ZEL_TAG_MIXED_SCAN, "MixedScan"},
    {ZEL_TAG_KFACTOR, "KFactor"},
    {ZEL_TAG_GROUP3_OPTIONS, "Group3Options"},
    {ZEL_TAG_SCAN_TYPE, "ScanType"},
}};

// Kept sorted for the search.
constexpr std::array<uint16_t, 75> kUnsaved = {
    0x103, 0x10A, 0x503, 0x504, 0x505, 0x507, 0x508, 0x50A, 0x50B, 0x50D, 0x512, 0x513, 0x518,
    0x538, 0x548, 0x558, 0x559, 0x55A, 0x55B, 0x55C, 0x55D, 0x568, 0x569, 0x56A, 0x56B, 0x56C,
    0x56D, 0x58A, 0x58B, 0x58C, 0x58D, 0x58E, 0x58F, 0x590, 0x591, 0x592, 0x593, 0x594, 0x595,
    0x596, 0x597, 0x5A8, 0x5BE, 0x5BF, 0x5C0, 0x5C1, 0x5C2, 0x5C3, 0x5C4, 0x5C5, 0x5C6, 0x5C7,
    0x5C8, 0x5C9, 0x5CA, 0x5CB, 0x5CC, 0x5CD, 0x5CE, 0x5CF, 0x600, 0x601, 0x602, 0x603, 0x604,
    0x680, 0x681, 0x682, 0x700, 0x701, 0x702, 0x703, 0x710, 0x711, 0x712,
};
// An entry out of order would make the binary search miss tags without a sign, so it stops the
// build instead.
static_assert(std::is_sorted(kUnsaved.begin(), kUnsaved.end()));

constexpr std::string_view kNumberPrefix = "Tag ";

// An empty base selects the number form: tag 259 with region 1 gives "Tag 259(1)", while the base
// "Contrast" with region 0 gives "Contrast(0)".
KeyText Compose(std::string_view base, uint16_t number, std::optional<int16_t> region) {
    KeyText key{};
    if (base.empty()) {
        if (region)
            FormatBounded(key.data(), key.size(), "Tag %d(%d)", number, *region);
        else
            FormatBounded(key.data(), key.size(), "Tag %d", number);
    } else if (region) {
        FormatBounded(key.data(), key.size(), "%.*s(%d)", static_cast<int>(base.size()), base.data(), *region);
    } else {
        FormatBounded(key.data(), key.size(), "%.*s", static_cast<int>(base.size()), base.data());
    }
    return key;
}

// The decimal number at the start of text, as the number reader of the
// library reads it (an optional "-", digits); digits says how many it saw.
int32_t DecimalAt(std::string_view text, size_t *digits) {
    // The number reader wants a terminated text, which a view into the middle of a key is not.
    std::string copy(text);
    size_t at = !copy.empty() && copy[0] == '-' ? 1 : 0;
    size_t end = at;
    while (end < copy.size() && copy[end] >= '0' && copy[end] <= '9') ++end;
    *digits = end - at;
    return ZelScanDecimalLong(copy.c_str(), 0);
}

}  // namespace

std::span<const NamedTag> NameTable() { return kNameTable; }

std::string_view NameOf(uint16_t tag) {
    for (const NamedTag &named : kNameTable)
        if (named.tag == tag) return named.name;
    return {};
}

bool IsUnsaved(uint16_t tag) { return std::binary_search(kUnsaved.begin(), kUnsaved.end(), tag); }

KeyText KeyOf(uint16_t tag, std::optional<int16_t> region) { return Compose(NameOf(tag), tag, region); }

KeyText NumberKeyOf(uint16_t tag, std::optional<int16_t> region) { return Compose({}, tag, region); }

uint16_t TagOfKey(std::string_view key) {
    if (StartsWithNoCase(key, kNumberPrefix)) {
        size_t digits = 0;
        int32_t number = DecimalAt(key.substr(kNumberPrefix.size()), &digits);
        // The range is checked before the cast, which would turn 65537 into tag 1.
        if (digits == 0 || number < 1 || number > 0xFFFF) return 0;
        return static_cast<uint16_t>(number);
    }
    // Comparing only the beginning lets "Contrast(1)" match without its suffix being cut off
    // first.
    for (const NamedTag &named : kNameTable)
        if (key.starts_with(named.name)) return named.tag;
    return 0;
}

std::optional<int32_t> RegionOfKey(std::string_view key) {
    if (key.empty() || key.back() != ')') return std::nullopt;
    size_t open = key.rfind('(');
    if (open == std::string_view::npos) return std::nullopt;
    size_t digits = 0;
    // For "Tag 259(-2)" the size is 11 and open is 7, so 2 characters are read, "-2". The key ends
    // in ")", so open is at most size - 2 and the count cannot wrap.
    return DecimalAt(key.substr(open + 1, key.size() - open - 2), &digits);
}

}  // namespace zel::settings

ZEL_API const char *ZEL_CALL ZelTagSettingsName(uint16_t tag) {
    // The table's names are literals, so their text ends in a terminator.
    std::string_view name = zel::settings::NameOf(tag);
    return name.empty() ? nullptr : name.data();
}

// The whole name must match here, in any case: "contrast" is found, "Contrast(1)" is not.
ZEL_API uint16_t ZEL_CALL ZelTagFromSettingsName(const char *name) {
    if (!name) return 0;
    std::string_view wanted(name);
    for (const zel::settings::NamedTag &named : zel::settings::NameTable())
        if (zel::EqualNoCase(named.name, wanted)) return named.tag;
    return 0;
}
