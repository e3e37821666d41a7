/*
 * Keeps a text record of file replacements and carries them out when the library is loaded. An
 * installer takes a free name from SiblingFor and records the pair with RecordReplacement; at
 * load, ApplyPendingReplacements parses the record, tries each rename line and writes back the
 * lines it kept. IsSiblingOf ties the two halves together: it decides where a line is split and
 * whether it may be applied. The record is rewritten last, after the files themselves.
 */
#include "install/pending.h"

#include <zel/install.h>

#include <vector>

#include "install/line_writer.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"

namespace zel::install {
namespace {

namespace fs = platform::fs;
namespace names = platform::names;

// Bound to AllDigits, which takes three digits at most; a larger limit here would give names that
// IsSiblingOf refuses.
constexpr int kMostSiblings = 999;

// Cuts at the last dot, so "A.B.DLL" gives "A.B"; a dot in first place starts no extension, and
// ".rc" stays whole.
std::string_view Stem(std::string_view fileName) {
    size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// Takes just the numbers as SiblingFor writes them, 1 to 999: "12" passes, while "0", "012" and
// "1000" do not.
bool AllDigits(std::string_view text) {
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return text.front() != '0';
}

// An empty root needs no test here, since Below refuses it.
bool InsideRoots(const Roots &roots, std::string_view path) {
    for (const std::string *root : {&roots.windows, &roots.system, &roots.programs})
        if (Below(path, *root)) return true;
    return false;
}

// One line of the record: its place in the text and, for a line of the
// rename section, its two names.
struct RecordLine {
    // Offsets into the text, so that a kept line can be copied back byte for byte with its own
    // line ending.
    size_t begin = 0, end = 0;  // the line with its line feed
    bool rename = false;
    std::string destination, sibling;
};

// The lines cover the text without gaps, blank lines and other sections included, so joining them
// all gives the text back. A line without "=" inside the rename section stays a plain line.
std::vector<RecordLine> ParseRecord(const std::string &text) {
    std::vector<RecordLine> lines;
    bool inRename = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t feed = text.find('\n', at);
        size_t end = feed == std::string::npos ? text.size() : feed + 1;
        std::string_view content(text.data() + at, (feed == std::string::npos ? text.size() : feed) - at);
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        RecordLine line;
        line.begin = at;
        line.end = end;
        if (!content.empty() && content.front() == '[') {
            // Text after the "]" is ignored, and any other header ends the section.
            inRename = content.size() >= 8 && names::EqualNoCase(content.substr(0, 8), "[rename]");
        } else if (inRename) {
            // Names may hold "=" themselves: the line splits where its
            // second name is the first one's sibling, else at its first "=".
            for (size_t equals = content.find('='); equals != std::string_view::npos;
                 equals = content.find('=', equals + 1)) {
                std::string destination(content.substr(0, equals)), sibling(content.substr(equals + 1));
                const bool pair = IsSiblingOf(sibling, destination);
                // The first "=" is stored as the fallback, and a later one replaces it only when
                // it makes a pair. "/w/a=b.dll=/w/a=b.1" is first split into "/w/a" and the rest;
                // the second "=" gives "/w/a=b.dll" and "/w/a=b.1", which match.
                if (!line.rename || pair) {
                    line.rename = true;
                    line.destination = std::move(destination);
                    line.sibling = std::move(sibling);
                }
                if (pair) break;
            }
        }
        lines.push_back(std::move(line));
        at = end;
    }
    return lines;
}

// Applied and Dropped lines leave the record; Kept ones stay in it.
enum class Outcome { Applied, Dropped, Kept };

// The destination replaced in one step by the sibling's contents, with
// the sibling's time. Only the platform layer is used: this runs while
// the library is being loaded, before the rest of it is set up.
bool ReplaceWithCopy(const std::string &destination, const std::string &sibling) {
    // Time and contents are both read before the destination is touched, so a failed read leaves
    // it as it was.
    std::string contents;
    int64_t modified = 0;
    {
        fs::File file;
        if (fs::Open(sibling, fs::Access::Read, &file) != fs::FileError::None ||
            fs::ModificationTime(file, &modified) != fs::FileError::None)
            return false;
    }
    if (fs::ReadWholeFile(sibling, &contents) != fs::FileError::None) return false;
    if (fs::ReplaceFile(destination, contents) != fs::FileError::None) return false;
    // The new contents are in place from here on, so a time that cannot be set does not make the
    // replacement fail.
    fs::File copy;
    if (fs::Open(destination, fs::Access::Read, &copy) == fs::FileError::None)
        fs::SetModificationTime(copy, modified);
    return true;
}

Outcome Apply(const Roots &roots, const RecordLine &line) {
    std::optional<std::string> destination = NormalAbsolute(line.destination);
    std::optional<std::string> sibling = NormalAbsolute(line.sibling);
    // Both names must already be in normal form: a line with "/w/x/../a" is kept, not corrected.
    // These checks come before any file is touched.
    if (!destination || !sibling || *destination != line.destination || *sibling != line.sibling ||
        !InsideRoots(roots, *destination) || !IsSiblingOf(*sibling, *destination))
        return Outcome::Kept;
    if (!fs::IsRegularFile(*sibling)) return Outcome::Dropped;
    if (!ReplaceWithCopy(*destination, *sibling)) return Outcome::Kept;
    // Gone after its copy is in place: a start that stops before this
    // copies it again.
    fs::Remove(*sibling);
    return Outcome::Applied;
}

}  // namespace

std::string RestartFile(const Roots &roots) {
    if (roots.windows.empty()) return {};
    return names::ResolveCase(roots.windows + "/" + kRestartFile);
}

// Creates nothing, so a second call before the file is written gives the same name.
// "/w/SCANNER.DLL" gives "/w/SCANNER.1", or "/w/SCANNER.2" when the first exists.
std::string SiblingFor(const std::string &destination) {
    std::string_view directory = names::DirectoryPart(destination);
    std::string_view stem = Stem(names::LastComponent(destination));
    for (int n = 1; n <= kMostSiblings; ++n) {
        std::string candidate = std::string(directory) + "/" + std::string(stem) + "." + std::to_string(n);
        if (!fs::Exists(candidate)) return candidate;
    }
    return {};
}

// Compares with regard to letter case. For "SCANNER.DLL" the stem has 7 characters, so a sibling
// needs at least 9: the stem, the dot and one digit.
bool IsSiblingOf(const std::string &sibling, const std::string &destination) {
    if (names::DirectoryPart(sibling) != names::DirectoryPart(destination)) return false;
    std::string_view stem = Stem(names::LastComponent(destination));
    std::string_view name = names::LastComponent(sibling);
    return name.size() > stem.size() + 1 && name.substr(0, stem.size()) == stem && name[stem.size()] == '.' &&
           AllDigits(name.substr(stem.size() + 1));
}

int32_t RecordReplacement(const Roots &roots, const std::string &destination, const std::string &sibling) {
    const std::string file = RestartFile(roots);
    if (file.empty()) return ZEL_INST_ERR_RECORD;
    // A pair that is recorded already is not added again and still gives 0.
    return AddIniLine(file, kRestartSection, destination, sibling);
}

bool HasReplacement(const Roots &roots, const std::string &destination, const std::string &sibling) {
    std::string text;
    const std::string file = RestartFile(roots);
    if (file.empty() || fs::ReadWholeFile(file, &text) != fs::FileError::None) return false;
    // Parsed as it is at load, so both split a line at the same "=". The names must match exactly.
    for (const RecordLine &line : ParseRecord(text))
        if (line.rename && line.destination == destination && line.sibling == sibling) return true;
    return false;
}

ApplyCounts ApplyPendingReplacements(const Roots &roots) {
    ApplyCounts counts;
    const std::string file = RestartFile(roots);
    if (file.empty() || !fs::IsRegularFile(file)) return counts;
    std::string text;
    if (fs::ReadWholeFile(file, &text) != fs::FileError::None) return counts;
    std::string kept;
    bool anyRemoved = false, anyEntry = false;
    for (const RecordLine &line : ParseRecord(text)) {
        // Lines outside the rename section take the Kept path too, so their text survives, but
        // they are not counted.
        Outcome outcome = line.rename ? Apply(roots, line) : Outcome::Kept;
        switch (outcome) {
        case Outcome::Applied: ++counts.applied; break;
        case Outcome::Dropped: ++counts.dropped; break;
        case Outcome::Kept:
            if (line.rename) ++counts.kept;
            break;
        }
        if (outcome == Outcome::Kept) {
            std::string_view piece(text.data() + line.begin, line.end - line.begin);
            kept.append(piece);
            std::string_view content = piece;
            while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
            // Blank lines and headers do not count as entries, but a line of any other section
            // does and so keeps the file from being removed.
            if (!content.empty() && content.front() != '[') anyEntry = true;
        } else {
            anyRemoved = true;
        }
    }
    // With nothing applied or dropped, the file is not written at all.
    if (!anyRemoved) return counts;
    // Nothing but headers left: the record goes.
    if (!anyEntry)
        fs::Remove(file);
    else
        fs::ReplaceFile(file, kept);
    return counts;
}

}  // namespace zel::install

namespace zel::install {
namespace {

// The library's start in a process: what waits for it is done first.
__attribute__((constructor)) void ApplyAtLibraryStart() {
    try {
        ApplyPendingReplacements(Roots::Current());
    } catch (...) {
        // Memory ran out: the record stays for the next start.
    }
}

}  // namespace
}  // namespace zel::install
