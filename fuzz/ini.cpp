// Fuzzes the INI engine's parser and editor: any bytes parse, every listed
// name can be read, and an accepted edit changes exactly the value it
// names, leaving every other value of the file as it was.
//
// Input: the edit's section, key and value (random-length strings), an
// operation byte (from the end of the input), then the file's text.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/ini.h"

using zel::platform::ini::Document;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view AsRead(std::string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// Every value the document answers, by lower-case section and key.
std::map<std::pair<std::string, std::string>, std::string> Values(const Document &document) {
    std::map<std::pair<std::string, std::string>, std::string> values;
    for (std::string_view section : document.SectionNames()) {
        Check(document.HasSection(section));
        for (std::string_view key : document.KeyNames(section)) {
            std::optional<std::string_view> value = document.Find(section, key);
            Check(value.has_value());
            values[{Lower(section), Lower(key)}] = std::string(*value);
        }
    }
    return values;
}

bool Writable(std::string_view section, std::optional<std::string_view> key, std::optional<std::string_view> value) {
    auto breaks = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
    if (breaks(section) || section.find(']') != std::string_view::npos) return false;
    if (key) {
        std::string_view trimmed = Trim(*key);
        if (breaks(*key) || key->find('=') != std::string_view::npos) return false;
        if (!trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '[')) return false;
    }
    return !value || !breaks(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::string section = input.ConsumeRandomLengthString(64);
    std::string key = input.ConsumeRandomLengthString(64);
    std::string value = input.ConsumeRandomLengthString(128);
    uint8_t operation = input.ConsumeIntegral<uint8_t>();
    Document document{input.ConsumeRemainingBytesAsString()};
    auto before = Values(document);

    std::optional<std::string_view> editKey, editValue;
    switch (operation % 3) {
    case 0: editKey = key; editValue = value; break;  // set
    case 1: editKey = key; break;                     // delete the key
    default: break;                                   // delete the section
    }
    std::optional<std::string> text = document.Edited(section, editKey, editValue);
    Check(text.has_value() == Writable(section, editKey, editValue));
    if (!text) return 0;

    Document edited{*text};
    auto after = Values(edited);
    std::string lowerSection = Lower(Trim(section));
    std::string lowerKey = Lower(Trim(key));
    if (operation % 3 == 0) {
        std::optional<std::string_view> read = edited.Find(section, key);
        Check(read.has_value() && *read == AsRead(value));
    } else if (operation % 3 == 1) {
        Check(!edited.Find(section, key).has_value());
    } else {
        Check(!edited.HasSection(section));
    }
    for (const auto &[name, old] : before) {
        bool touched = name.first == lowerSection && (operation % 3 == 2 || name.second == lowerKey);
        if (touched) continue;
        auto it = after.find(name);
        Check(it != after.end() && it->second == old);
    }
    // Editing the same way again changes nothing more.
    std::optional<std::string> twice = edited.Edited(section, editKey, editValue);
    Check(twice.has_value() && *twice == *text);
    return 0;
}
