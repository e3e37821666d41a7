// Replacements that wait for the next start.
//
// A destination that a running program has loaded is not replaced under
// it: the new file is written beside it (its name less the extension, a
// dot and a number: SCANNER.1) and the pair is recorded as the line
// destination=sibling in section "rename" of WININIT.INI in the
// configuration directory. The next time the library starts in a process
// (when it is loaded), it makes every recorded sibling the destination and
// removes the applied lines.
//
// Applying is safe at any point of failure: the record is only ever
// replaced whole (the file is never half-written); each destination is
// replaced in one step by a copy of its sibling, and the sibling is
// removed after that, so a start that stops half-way leaves lines that
// the next start applies again with the same result, and a line whose
// sibling is gone has been applied and is dropped. A line is applied only
// when both names lie inside the install roots, in one directory, and the
// sibling's name is the destination's sibling form; any other line is
// left alone.
#ifndef ZEL_INSTALL_PENDING_H
#define ZEL_INSTALL_PENDING_H

#include <cstdint>
#include <string>

#include "install/paths.h"

namespace zel::install {

inline constexpr const char *kRestartFile = "WININIT.INI";
inline constexpr const char *kRestartSection = "rename";

// The record's file for these roots.
std::string RestartFile(const Roots &roots);

// A free name beside destination for its new contents: the last
// component less its extension, ".", and the first number from 1 that no
// file has. Empty when there is none below 1000.
std::string SiblingFor(const std::string &destination);

// True when sibling is a name SiblingFor could give for destination.
bool IsSiblingOf(const std::string &sibling, const std::string &destination);

// Records the replacement of destination by sibling. 0, or
// ZEL_INST_ERR_RECORD.
int32_t RecordReplacement(const Roots &roots, const std::string &destination, const std::string &sibling);

// True when the record holds the replacement of destination by sibling.
bool HasReplacement(const Roots &roots, const std::string &destination, const std::string &sibling);

struct ApplyCounts {
    int applied = 0;  // destinations replaced now
    int dropped = 0;  // lines whose sibling was gone
    int kept = 0;     // lines left for a later start
};

// Applies the recorded replacements (what the library does when it
// starts). Never fails: what cannot be done now stays recorded.
ApplyCounts ApplyPendingReplacements(const Roots &roots);

}  // namespace zel::install

#endif
