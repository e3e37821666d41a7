// Platform stand-in for file names: both separators, and names resolved
// without regard to letter case.
//
// Drivers, scripts and configuration files were written for a file system
// that ignores letter case and takes "\" as well as "/". Every name that
// the library receives or composes goes through these functions before it
// reaches the file system, so "SCANNER.ZLN" finds scanner.zln.
#ifndef ZEL_PLATFORM_FILENAMES_H
#define ZEL_PLATFORM_FILENAMES_H

#include <string>
#include <string_view>

namespace zel::platform::names {

// ASCII letters compared without regard to case; other bytes exactly.
bool EqualNoCase(std::string_view a, std::string_view b);

// True for '/' and '\'.
inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The name with every "\" turned into "/".
std::string ToNative(std::string_view name);

// The existing file or directory that name designates: the name itself
// when it exists as written, else, component by component, the single
// entry of each directory that matches without regard to case. Where a
// component has no match (or more than one), the rest is kept as written,
// so the answer for a new file is its directory resolved and its own name
// unchanged. Separators come back as "/".
std::string ResolveCase(std::string_view name);

// The part before the last separator ("" when there is none) and the last
// component.
std::string_view DirectoryPart(std::string_view name);
std::string_view LastComponent(std::string_view name);

// Matches name against a pattern of "*" (any run) and "?" (one character),
// without regard to case. "*.*" matches every name, with or without a dot.
bool MatchPattern(std::string_view pattern, std::string_view name);

// True when the name holds "*" or "?".
bool HasWildcards(std::string_view name);

}  // namespace zel::platform::names

#endif
