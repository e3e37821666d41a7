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

#include "platform/common.h"

namespace zel::platform::names {

using ::zel::EqualNoCase;

// True for '/' and '\'.
inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The name with every "\" turned into "/".
std::string ToNative(std::string_view name);

// name with a "/" after it, unless it is empty or ends in a separator.
std::string WithSeparator(std::string name);

// name without the separators it ends in; a name of separators alone
// keeps its first.
std::string WithoutTrailingSeparators(std::string name);

// "a/b/../c/" -> "a/c/": every step of a name followed by "..", removed
// until none is left ("/" and "\" alike; "/" comes back). A ".." at the
// very end, with no separator after it, is kept as a name.
std::string WithoutParentSteps(std::string path);

// Whether two directory names read as the same directory: "\" and "/"
// alike, letters without regard to case, separators at the end and
// "name/.." steps aside, so "a/", "A" and "a/b/.." are one directory.
// Only the text counts: two names of one directory through a link are not
// the same here (the file system's identity of the two says that).
bool SameDirectory(std::string_view a, std::string_view b);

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
