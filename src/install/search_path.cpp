/*
 * Adds a directory to the user's search path by appending a PATH line to a configuration file.
 * AddToSearchPath first brings the directory into one normal form, then looks for it in the
 * process's PATH and in the lines of the file, and rewrites the file only when both lack it.
 * Writing and recognising lines share the same prefix and suffix constants, so a change to them
 * makes lines already written unrecognisable.
 */
#include "install/search_path.h"

#include <zel/install.h>

#include <cstdlib>
#include <optional>

#include "install/paths.h"
#include "platform/directories.h"
#include "platform/filesystem.h"

namespace zel::install {
namespace {

namespace fs = platform::fs;

constexpr std::string_view kLinePrefix = "PATH=\"${PATH}:";
constexpr std::string_view kLineSuffix = "\"";
constexpr const char *kHeader =
    "# Directories that installed ZEL drivers added to the search path.\n"
    "# Read by the session manager at log-in (environment.d); a shell profile\n"
    "# may source it as well. Written by the ZEL driver installer.\n";

std::string WithoutTrailingSlash(std::string_view entry) {
    if (entry.size() > 1 && entry.back() == '/') entry.remove_suffix(1);
    return std::string(entry);
}

std::string Environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

// XDG_CONFIG_HOME comes first and $HOME/.config second; an unset variable counts as an empty one.
// An empty result tells AddToSearchPath that there is nowhere to write.
std::string SearchPathFile() {
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty()) {
        std::string home = Environment("HOME");
        if (home.empty()) return {};
        config = home + "/.config";
    }
    std::optional<std::string> normal = AbsoluteName(config);
    if (!normal) return {};
    return *normal + "/environment.d/60-zel-path.conf";
}

int32_t SearchPathEntry(std::string_view directory, std::string *entry) {
    // These characters would change the meaning of the written line: ':' splits the entry in two,
    // '"' ends the quoting, '$' and '`' start an expansion in a shell, and a line feed starts
    // another line.
    for (char c : directory) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ';' || c == ':' || c == '"' || c == '$' || c == '`')
            return ZEL_INST_ERR_PATH_VALUE;
    }
    std::optional<std::string> normal = NormalAbsolute(directory);
    if (!normal) return ZEL_INST_ERR_PATH_VALUE;
    *entry = WithoutTrailingSlash(*normal);
    return 0;
}

bool PathHolds(std::string_view path, std::string_view entry) {
    const std::string wanted = WithoutTrailingSlash(entry);
    size_t at = 0;
    while (at <= path.size()) {
        size_t colon = path.find(':', at);
        std::string_view item = path.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at);
        // Empty items, as in "/bin::/usr/bin", match nothing.
        if (!item.empty() && WithoutTrailingSlash(item) == wanted) return true;
        if (colon == std::string_view::npos) break;
        at = colon + 1;
    }
    return false;
}

std::vector<std::string> FileEntries(std::string_view text) {
    std::vector<std::string> entries;
    size_t at = 0;
    while (at < text.size()) {
        size_t feed = text.find('\n', at);
        std::string_view line = text.substr(at, feed == std::string_view::npos ? std::string_view::npos : feed - at);
        at = feed == std::string_view::npos ? text.size() : feed + 1;
        // The strict comparison leaves out a line whose directory is empty. From
        // PATH="${PATH}:/opt/bin" the 14 characters of the prefix and the closing quote are cut,
        // which leaves /opt/bin.
        if (line.size() > kLinePrefix.size() + kLineSuffix.size() && line.substr(0, kLinePrefix.size()) == kLinePrefix &&
            line.substr(line.size() - kLineSuffix.size()) == kLineSuffix)
            entries.emplace_back(line.substr(kLinePrefix.size(), line.size() - kLinePrefix.size() - kLineSuffix.size()));
    }
    return entries;
}

int32_t AddToSearchPath(std::string_view directory, bool dryRun, std::string *entry) {
    if (int32_t r = SearchPathEntry(directory, entry)) return r;
    if (PathHolds(Environment("PATH"), *entry)) return 1;
    const std::string file = SearchPathFile();
    if (file.empty()) return ZEL_INST_ERR_PATH_WRITE;
    std::string text;
    // A file that exists but cannot be read must stop the work here: going on with empty text
    // would replace it and lose its lines.
    if (fs::Exists(file) && fs::ReadWholeFile(file, &text) != fs::FileError::None) return ZEL_INST_ERR_PATH_READ;
    for (const std::string &present : FileEntries(text))
        if (WithoutTrailingSlash(present) == *entry) return 1;
    // Placed after the checks, so a dry run still reports a bad directory, an unreadable file or
    // an entry already present, but creates nothing.
    if (dryRun) return 0;
    if (text.empty()) text = kHeader;
    if (text.back() != '\n') text += '\n';
    text.append(kLinePrefix).append(*entry).append(kLineSuffix).append("\n");
    if (!platform::dirs::EnsureDirectory(file.substr(0, file.rfind('/')))) return ZEL_INST_ERR_PATH_WRITE;
    if (fs::ReplaceFile(file, text) != fs::FileError::None) return ZEL_INST_ERR_PATH_WRITE;
    return 0;
}

}  // namespace zel::install
