/*
 * Keeps typed values as text entries in one INI file per hive. Every access first turns the hive
 * into a file path, and key paths are brought to one normal form before they serve as section
 * names. Writing goes through Encode and then the INI engine; reading takes the stored text back
 * through Decode, which refuses anything malformed instead of guessing. No state is held between
 * calls, so each call reads or writes through the INI functions afresh. The key tree exists only
 * in the section names: finding or deleting subkeys means comparing name prefixes.
 */
#include "platform/registry.h"

#include <cstdio>

#include "platform/directories.h"
#include "platform/filenames.h"
#include "platform/ini.h"

namespace zel::platform::registry {
namespace {

// "SOFTWARE//Zelcor\Systems\" -> "SOFTWARE\Zelcor\Systems": one separator
// between names, none at either end.
std::string NormalKey(std::string_view key) {
    std::string normal;
    bool pending = false;
    for (char c : key) {
        if (names::IsSeparator(c)) {
            // A separator is only remembered here and written when a further name character
            // arrives. For "/A//B/" the first is dropped because normal is still empty, the pair
            // becomes one "\", and the last is never written, leaving "A\B".
            pending = !normal.empty();
            continue;
        }
        if (pending) normal += '\\';
        pending = false;
        normal += c;
    }
    return normal;
}

std::string Escape(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\r': escaped += "\\r"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        default: escaped += c;
        }
    }
    // The INI engine trims blanks at the end of a value: keep them as "\s".
    size_t kept = escaped.size();
    while (kept > 0 && escaped[kept - 1] == ' ') --kept;
    // For "ab" followed by two spaces, size is 4 and kept is 2, so trailing is 2 and the result is
    // "ab\s\s". Spaces inside the text stay as they are.
    size_t trailing = escaped.size() - kept;
    escaped.resize(kept);
    for (size_t i = 0; i < trailing; ++i) escaped += "\\s";
    return escaped;
}

// Undoes Escape; "\0" ends an item of a multi-string (items is null for a
// plain string, where "\0" is not allowed).
bool Unescape(std::string_view text, std::string *out, std::vector<std::string> *items) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // A lone backslash at the end is an unfinished escape, so the whole text is rejected.
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': *out += '\\'; break;
        case 'r': *out += '\r'; break;
        case 'n': *out += '\n'; break;
        case 't': *out += '\t'; break;
        case 's': *out += ' '; break;
        case '0':
            if (!items) return false;
            // The finished item moves into the list; clearing out afterwards gives the next item a
            // known empty start. Text after the last "\0" stays in out for the caller to judge.
            items->push_back(std::move(*out));
            out->clear();
            break;
        default: return false;
        }
    }
    return true;
}

// Takes both letter cases, so hand-edited entries decode too, although Encode writes lower case.
// The result is -1 for anything that is not a hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// The four factories set the type and its one matching field and leave the others at their
// defaults. The defaulted comparison looks at every field, so stray content in an unused one would
// make equal values differ.
Value Value::String(std::string text) {
    Value value;
    value.type = ValueType::String;
    value.text = std::move(text);
    return value;
}

Value Value::Number(uint32_t number) {
    Value value;
    value.type = ValueType::Number;
    value.number = number;
    return value;
}

Value Value::Binary(std::vector<uint8_t> bytes) {
    Value value;
    value.type = ValueType::Binary;
    value.bytes = std::move(bytes);
    return value;
}

Value Value::MultiString(std::vector<std::string> strings) {
    Value value;
    value.type = ValueType::MultiString;
    value.strings = std::move(strings);
    return value;
}

std::string Encode(const Value &value) {
    switch (value.type) {
    case ValueType::String: return "sz:" + Escape(value.text);
    case ValueType::Number: {
        // Eight hex digits and the terminating null. The number 255 gives "dword:000000ff".
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", value.number);
        return std::string("dword:") + digits;
    }
    case ValueType::Binary: {
        static const char kHex[] = "0123456789abcdef";
        std::string text = "hex:";
        for (uint8_t byte : value.bytes) {
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        }
        return text;
    }
    case ValueType::MultiString: {
        std::string text = "multi_sz:";
        // The "\0" ends each item instead of separating items, so an empty list ("multi_sz:") and
        // a list of one empty string ("multi_sz:\0") stay distinct.
        for (const std::string &item : value.strings) text += Escape(item) + "\\0";
        return text;
    }
    }
    return {};
}

std::optional<Value> Decode(std::string_view text) {
    if (StartsWith(text, "sz:")) {
        std::string decoded;
        if (!Unescape(text.substr(3), &decoded, nullptr)) return std::nullopt;
        return Value::String(std::move(decoded));
    }
    if (StartsWith(text, "dword:")) {
        std::string_view digits = text.substr(6);
        // More than eight digits would shift the high ones out of the 32 bits. Fewer are accepted:
        // "1f" gives 1, then 1 * 16 + 15 = 31.
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        uint32_t number = 0;
        for (char c : digits) {
            int digit = HexDigit(c);
            if (digit < 0) return std::nullopt;
            number = (number << 4) | static_cast<uint32_t>(digit);
        }
        return Value::Number(number);
    }
    if (StartsWith(text, "hex:")) {
        std::string_view digits = text.substr(4);
        // Two digits make one byte, so an odd count is malformed; checking it here also keeps
        // digits[i + 1] in range. No digits at all decode to empty binary data.
        if (digits.size() % 2) return std::nullopt;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < digits.size(); i += 2) {
            int high = HexDigit(digits[i]), low = HexDigit(digits[i + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        }
        return Value::Binary(std::move(bytes));
    }
    if (StartsWith(text, "multi_sz:")) {
        std::vector<std::string> items;
        std::string rest;
        // Leftover text means that the last item lacks its "\0": "multi_sz:a\0b" is rejected, not
        // read as one or two items.
        if (!Unescape(text.substr(9), &rest, &items) || !rest.empty()) return std::nullopt;
        return Value::MultiString(std::move(items));
    }
    return std::nullopt;
}

std::string HiveFile(Hive hive) {
    std::string directory =
        hive == Hive::CurrentUser ? dirs::WindowsDirectory() : dirs::SharedWindowsDirectory();
    // An empty path tells the callers that the hive has no place to live; each of them checks for
    // it before touching the INI engine.
    if (directory.empty()) return {};
    return names::ResolveCase(directory + "/registry.ini");
}

std::optional<Value> Query(Hive hive, std::string_view key, std::string_view name) {
    std::string file = HiveFile(hive);
    if (file.empty()) return std::nullopt;
    std::optional<std::string> stored = ini::Value(file, NormalKey(key), name);
    if (!stored) return std::nullopt;
    return Decode(*stored);
}

bool Set(Hive hive, std::string_view key, std::string_view name, const Value &value) {
    std::string file = HiveFile(hive);
    std::string section = NormalKey(key);
    // A key made of nothing but separators normalizes to an empty name and cannot hold values.
    if (file.empty() || section.empty()) return false;
    size_t slash = file.rfind('/');
    // The result is not checked here; the answer of Set is that of the write below.
    if (slash != std::string::npos) dirs::EnsureDirectory(file.substr(0, slash));
    std::string text = Encode(value);
    return ini::Write(file, section.c_str(), std::string(name).c_str(), text.c_str());
}

bool DeleteValue(Hive hive, std::string_view key, std::string_view name) {
    std::string file = HiveFile(hive);
    if (file.empty()) return false;
    // A null text asks the INI engine to remove the entry instead of storing one.
    return ini::Write(file, NormalKey(key).c_str(), std::string(name).c_str(), nullptr);
}

bool DeleteKey(Hive hive, std::string_view key) {
    std::string file = HiveFile(hive);
    std::string section = NormalKey(key);
    if (file.empty() || section.empty()) return false;
    // The closing "\" confines the match to real subkeys: deleting "A\B" must not take "A\Bc" with
    // it.
    std::string below = section + "\\";
    for (const std::string &existing : ini::SectionNames(file)) {
        bool inside = existing.size() > below.size() &&
                      names::EqualNoCase(std::string_view(existing).substr(0, below.size()), below);
        // Each section goes in a write of its own, and the key itself goes last. A failure part
        // way leaves the key in place with some of its subkeys already gone.
        if (inside && !ini::Write(file, existing.c_str(), nullptr, nullptr)) return false;
    }
    return ini::Write(file, section.c_str(), nullptr, nullptr);
}

std::vector<std::string> ValueNames(Hive hive, std::string_view key) {
    std::string file = HiveFile(hive);
    if (file.empty()) return {};
    return ini::KeyNames(file, NormalKey(key));
}

std::vector<std::string> SubkeyNames(Hive hive, std::string_view key) {
    std::vector<std::string> subkeys;
    std::string file = HiveFile(hive);
    if (file.empty()) return subkeys;
    std::string below = NormalKey(key);
    // For the root the prefix stays empty, so every section counts as below it and the top-level
    // names are listed.
    if (!below.empty()) below += '\\';
    for (const std::string &existing : ini::SectionNames(file)) {
        if (existing.size() <= below.size() ||
            !names::EqualNoCase(std::string_view(existing).substr(0, below.size()), below))
            continue;
        std::string child = existing.substr(below.size());
        // Cutting at the next "\" keeps the direct child. With key "A", the section "A\B\C" yields
        // "B", even if "A\B" has no section of its own.
        child = child.substr(0, child.find('\\'));
        bool known = false;
        // Several sections can share a child, perhaps in different letter case; the spelling met
        // first is the one returned.
        for (const std::string &seen : subkeys) known = known || names::EqualNoCase(seen, child);
        if (!known) subkeys.push_back(child);
    }
    return subkeys;
}

}  // namespace zel::platform::registry
