// ADDINI: adding the line key=value to a section of an INI file even when
// the key is there already (a restart file holds many lines of one key).
#ifndef ZEL_INSTALL_LINE_WRITER_H
#define ZEL_INSTALL_LINE_WRITER_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::install {

// The text with the line key=value added to each section headed [section]
// (name without regard to letter case) that does not hold that line yet:
// before the section's first empty or indented line or the next header,
// else at the section's end; a text without the section gets the header
// and the line at its end. Every other byte stays as it is; the new lines
// end like the text's first line (CR LF or LF; LF in an empty text).
// Nothing when the line is there in every such section already.
std::optional<std::string> WithLineAdded(std::string_view text, std::string_view section, std::string_view key,
                                         std::string_view value);

// True when the line key=value can be added to section and found again:
// no line break anywhere, no "]" in the section name, and a key that is
// not empty and does not begin with a blank or "[".
bool CanAdd(std::string_view section, std::string_view key, std::string_view value);

// Adds the line to the INI file at path (an absolute name). The file is
// replaced in one step; when it existed, its former state is kept beside
// it as path + ".PT" first. Nothing is written when the line is there.
// Returns 0, or ZEL_INST_ERR_RECORD when the file cannot be read or
// written, or CanAdd refuses the line.
int32_t AddIniLine(const std::string &path, std::string_view section, std::string_view key, std::string_view value);

// The name of the saved copy of an INI file.
std::string SavedCopyName(const std::string &path);

}  // namespace zel::install

#endif
