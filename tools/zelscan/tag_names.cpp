/*
 * Converts text typed by a person into tag numbers, 32-bit values and rationals, and tags back
 * into labels. The parsers share one strict number reader, which accepts a text only as a whole,
 * and each then applies its own range. Bad input gives an empty optional, never a partly read
 * number.
 */
#include "tag_names.h"

#include <zel/settings.h>

#include <cctype>
#include <charconv>
#include <limits>

namespace zelscan {

namespace {

// The casts to unsigned char matter: tolower is undefined for a negative char.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// An unsigned number, decimal or 0x hexadecimal, that is the whole text.
std::optional<uint64_t> ParseUnsigned(std::string_view text, bool *hexadecimal) {
    int base = 10;
    *hexadecimal = false;
    // A bare "0x" is too short for the prefix, stays decimal and fails below at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
        *hexadecimal = true;
    }
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Trailing characters ("282abc") and values beyond 64 bits are both refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<uint16_t> ParseTagDesignation(std::string_view text) {
    text = Trimmed(text);
    // The copy into a string supplies the terminating null that a string_view lacks. A result of 0
    // means no such name.
    if (uint16_t named = ZelTagFromSettingsName(std::string(text).c_str())) return named;
    if (text.size() > 4 && EqualIgnoringCase(text.substr(0, 4), "tag ")) text = Trimmed(text.substr(4));
    bool hexadecimal = false;
    std::optional<uint64_t> number = ParseUnsigned(text, &hexadecimal);
    // Checked before the cast, which would wrap 65537 to tag 1.
    if (!number || *number == 0 || *number > std::numeric_limits<uint16_t>::max()) return std::nullopt;
    return static_cast<uint16_t>(*number);
}

std::string TagLabel(uint16_t tag) {
    if (const char *name = ZelTagSettingsName(tag)) return name;
    return "Tag " + std::to_string(tag);
}

// One sign at most: a second one, or a space after the first, fails in ParseUnsigned.
std::optional<int32_t> ParseLong(std::string_view text) {
    text = Trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    bool hexadecimal = false;
    std::optional<uint64_t> magnitude = ParseUnsigned(text, &hexadecimal);
    if (!magnitude) return std::nullopt;
    if (negative) {
        // The negative side reaches one further, to -2147483648; negating in 64 bits keeps that
        // value from overflowing.
        if (*magnitude > uint64_t{1} << 31) return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(*magnitude));
    }
    // 0xFFFFFFFF is a bit pattern a person may well write for a long tag.
    const uint64_t limit = hexadecimal ? std::numeric_limits<uint32_t>::max()
                                       : static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (*magnitude > limit) return std::nullopt;
    // Hexadecimal 0xFFFFFFFF becomes -1 here, while decimal 4294967295 was refused above.
    return static_cast<int32_t>(static_cast<uint32_t>(*magnitude));
}

std::optional<std::pair<int32_t, int32_t>> ParseRational(std::string_view text) {
    size_t slash = text.find('/');
    // Without a slash, find gives npos and substr takes the whole text.
    std::optional<int32_t> numerator = ParseLong(text.substr(0, slash));
    if (!numerator) return std::nullopt;
    if (slash == std::string_view::npos) return std::pair{*numerator, 1};
    std::optional<int32_t> denominator = ParseLong(text.substr(slash + 1));
    // "300/" leaves an empty denominator and "1/2/3" leaves "2/3"; both fail. The fraction is not
    // reduced: "600/2" stays 600 and 2.
    if (!denominator || *denominator <= 0) return std::nullopt;
    return std::pair{*numerator, *denominator};
}

}  // namespace zelscan
