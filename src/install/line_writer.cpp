#include "install/line_writer.h"

#include <zel/install.h>

#include <vector>

#include "platform/directories.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"

namespace zel::install {
namespace {

namespace fs = platform::fs;
using platform::names::EqualNoCase;

struct Line {
    std::string_view content;  // without its line feed (a CR before it stays)
    bool terminated = false;   // followed by a line feed
};

std::vector<Line> Lines(std::string_view text) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t feed = text.find('\n', at);
        if (feed == std::string_view::npos) {
            lines.push_back({text.substr(at), false});
            break;
        }
        lines.push_back({text.substr(at, feed - at), true});
        at = feed + 1;
    }
    return lines;
}

bool HeadsSection(std::string_view line, std::string_view section) {
    return line.size() >= section.size() + 2 && line.front() == '[' &&
           EqualNoCase(line.substr(1, section.size()), section) && line[section.size() + 1] == ']';
}

// key=value and nothing after it but the CR of a CR LF.
bool IsEntry(std::string_view line, std::string_view key, std::string_view value) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line.size() == key.size() + 1 + value.size() && EqualNoCase(line.substr(0, key.size()), key) &&
           line[key.size()] == '=' && EqualNoCase(line.substr(key.size() + 1), value);
}

bool EndsTheEntries(std::string_view line) {
    return line.empty() || line.front() == ' ' || line.front() == '\r' || line.front() == '[';
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool CanAdd(std::string_view section, std::string_view key, std::string_view value) {
    // The line must read back as this entry of this section: no line
    // breaks, no "]" that would end the header early, and a key that does
    // not make the line a header, a blank line or an indented one.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    if (section.find(']') != std::string_view::npos) return false;
    return !key.empty() && !EndsTheEntries(key);
}

std::optional<std::string> WithLineAdded(std::string_view text, std::string_view section, std::string_view key,
                                         std::string_view value) {
    const std::vector<Line> lines = Lines(text);
    const std::string ending =
        !lines.empty() && lines[0].terminated && !lines[0].content.empty() && lines[0].content.back() == '\r'
            ? "\r\n"
            : "\n";
    const std::string entry = std::string(key) + "=" + std::string(value) + ending;
    std::string out;
    out.reserve(text.size() + entry.size() + section.size() + 4);
    bool pending = false, sawSection = false, changed = false;
    auto put = [&] {
        out += entry;
        pending = false;
        changed = true;
    };
    for (const Line &line : lines) {
        if (pending && EndsTheEntries(line.content)) put();
        out.append(line.content);
        if (line.terminated) out += '\n';
        if (!line.content.empty() && line.content.front() == '[') {
            pending = HeadsSection(line.content, section);
            sawSection = sawSection || pending;
        } else if (pending && IsEntry(line.content, key, value)) {
            pending = false;
        }
    }
    // A section that runs to the end of the text gets its line at the end;
    // a text without the section gets both.
    if (pending || !sawSection) {
        if (!out.empty() && out.back() != '\n') out += ending;
        // Appended piece by piece: GCC 12 at -O3 misreads a chain of
        // concatenations as an overlapping copy (a false -Wrestrict).
        if (!sawSection) out.append("[").append(section).append("]").append(ending);
        put();
    }
    if (!changed) return std::nullopt;
    return out;
}

std::string SavedCopyName(const std::string &path) { return path + ".PT"; }

int32_t AddIniLine(const std::string &path, std::string_view section, std::string_view key, std::string_view value) {
    if (!CanAdd(section, key, value)) return ZEL_INST_ERR_RECORD;
    std::string old;
    const bool existed = fs::Exists(path);
    if (existed && fs::ReadWholeFile(path, &old) != fs::FileError::None) return ZEL_INST_ERR_RECORD;
    std::optional<std::string> text = WithLineAdded(old, section, key, value);
    if (!text) return 0;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !platform::dirs::EnsureDirectory(path.substr(0, slash)))
        return ZEL_INST_ERR_RECORD;
    if (existed && fs::ReplaceFile(SavedCopyName(path), old) != fs::FileError::None) return ZEL_INST_ERR_RECORD;
    if (fs::ReplaceFile(path, *text) != fs::FileError::None) return ZEL_INST_ERR_RECORD;
    return 0;
}

}  // namespace zel::install
