// Configuration store and directories: what the rest of the library uses
// besides the exports.
#ifndef ZEL_RUNTIME_CONFIG_H
#define ZEL_RUNTIME_CONFIG_H

#include <optional>
#include <string>

namespace zel::config {

// The SETSCAN.INI that ZelEnvGet and ZelEnvPut use now.
std::string SetscanPath();

// A value of SETSCAN.INI, or nothing when it is missing.
std::optional<std::string> SetscanValue(const std::string &section, const std::string &key);

// The product home directory (ending in "/").
std::string ZelhomeDirectory();

// The shared directory (ending in "/"), or nothing when there is none or
// it is the product home directory. Worked out once per process.
std::optional<std::string> SharedDirectory();

// Tests: work the shared directory out again at the next use.
void ForgetSharedDirectory();

}  // namespace zel::config

#endif
