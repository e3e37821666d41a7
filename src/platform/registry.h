// Platform stand-in for the registry: a file-backed store of typed values
// under case-insensitive key paths.
//
//   current user   <Windows directory>/registry.ini
//   local machine  <shared Windows directory>/registry.ini
//
// Each key path is one section of the file (separators "\" or "/", kept as
// "\"), each value one entry whose text starts with its type:
//   sz:<text>          a string
//   dword:<8 hex>      a 32-bit number
//   hex:<hex pairs>    binary data
//   multi_sz:<texts>   several strings
// Strings escape "\" as "\\", CR as "\r", LF as "\n", tab as "\t" and
// spaces at their end as "\s"; a multi-string ends each item with "\0". Writes go through the INI
// engine, so each is an atomic replacement of the file.
#ifndef ZEL_PLATFORM_REGISTRY_H
#define ZEL_PLATFORM_REGISTRY_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::platform::registry {

enum class Hive { CurrentUser, LocalMachine };

enum class ValueType { String, Number, Binary, MultiString };

struct Value {
    ValueType type = ValueType::String;
    std::string text;                  // String
    uint32_t number = 0;               // Number
    std::vector<uint8_t> bytes;        // Binary
    std::vector<std::string> strings;  // MultiString

    static Value String(std::string text);
    static Value Number(uint32_t number);
    static Value Binary(std::vector<uint8_t> bytes);
    static Value MultiString(std::vector<std::string> strings);
    bool operator==(const Value &) const = default;
};

// The file that holds a hive.
std::string HiveFile(Hive hive);

// The value, or nothing when the key or the value does not exist or its
// stored text is not a value of a known type.
std::optional<Value> Query(Hive hive, std::string_view key, std::string_view name);

// Creates the key as needed. False when the file cannot be written or the
// name cannot be stored ("=", CR or LF in it, or a name that would read as
// a comment).
bool Set(Hive hive, std::string_view key, std::string_view name, const Value &value);

// Both answer true when there is nothing left to delete.
bool DeleteValue(Hive hive, std::string_view key, std::string_view name);
// Deletes the key, its values and every key below it.
bool DeleteKey(Hive hive, std::string_view key);

// Value names of a key and the names of its direct subkeys.
std::vector<std::string> ValueNames(Hive hive, std::string_view key);
std::vector<std::string> SubkeyNames(Hive hive, std::string_view key);

// The stored text of a value and back (exposed for the tests).
std::string Encode(const Value &value);
std::optional<Value> Decode(std::string_view text);

}  // namespace zel::platform::registry

#endif
