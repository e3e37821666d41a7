// The INI engine: the one implementation of private-profile files that
// SETSCAN.INI, the driver cache, settings files and install scripts use.
//
//   - Section and key names match without regard to ASCII case; spaces and
//     tabs (and a CR that ends no line) around names and values do not
//     count, and a value enclosed in a pair of matching quotes (" or ') is
//     read without them.
//   - A read copies at most size - 1 characters and a terminator and
//     returns the number copied. A null key lists the section's keys and a
//     null section lists the sections: each name zero-terminated, then one
//     more zero; a list that does not fit is cut and answers size - 2.
//   - A write creates the file, changes a key where it stands, and puts a
//     new key after the last line of its section (a new section goes at the
//     end of the file). A null value deletes the key, a null key deletes
//     the section. Every other line - comments, blank lines, order, line
//     endings - stays byte for byte.
//   - A write that would not read back is refused: CR or LF in any name or
//     value, "=" in a key, a key that would read as a comment or a section,
//     "]" in a section name.
//   - Every write replaces the file atomically (a temporary file renamed
//     over it), so a crash or a full disk leaves the old file whole.
//   - Writers of one file take turns, in one process and across processes:
//     a write holds an exclusive flock(2) on the directory that holds the
//     file (a symbolic link's target) from before it reads the file until
//     the new file is in place, so concurrent writers of different keys
//     lose nothing. Where a directory cannot be locked (NFS), the lock is
//     an flock on ".<name>.lock" beside the file, which exists only while a
//     write holds it. Readers take no lock: the rename gives them the old
//     file or the new one, whole. Another program that edits the file and
//     wants the same guarantee takes the same lock; one that does not may
//     still lose an update, or have its own lost.
//   - Parsed files are cached by path and the file's identity (device,
//     inode, size, modification time), so bursts of reads parse once. A
//     write reads the file anew under its lock, never from the cache: an
//     identity can survive a change (a rewrite in place within the clock's
//     step, an inode used again).
//   - A file of more than 16 MiB is not read: it reads as an unreadable
//     file (empty to a read, and never overwritten by a write).
//
// A profile name without a separator designates a file in the Windows
// directory (directories.h); names are resolved without regard to case.
// Lines are ";" comments, "[name]" headers and "key=value" entries; lines
// before the first header and lines of any other form are kept but never
// read.
#ifndef ZEL_PLATFORM_INI_H
#define ZEL_PLATFORM_INI_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zel::platform::ini {

// One key and the value to give it.
struct KeyValue {
    std::string key;
    std::string value;
};

// A parsed profile file. Immutable: edits produce the text of a new one.
class Document {
public:
    Document() = default;
    explicit Document(std::string text);

    const std::string &text() const { return text_; }

    // The value of key in section (first section of that name, first key
    // of that name in it), trimmed and without enclosing quotes.
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
    // Section names in file order, each name once.
    std::vector<std::string_view> SectionNames() const;
    // Key names of section in file order, each name once; empty when the
    // section does not exist.
    std::vector<std::string_view> KeyNames(std::string_view section) const;
    bool HasSection(std::string_view section) const;

    // The text after setting key to value (nullopt deletes the key), or
    // after deleting the section (key nullopt). Nothing when the names or
    // the value cannot be written (see above).
    std::optional<std::string> Edited(std::string_view section, std::optional<std::string_view> key,
                                      std::optional<std::string_view> value) const;
    // The text after setting every key of entries in section at once, as
    // setting them one by one would leave it (but for a lone CR that ends
    // the file, which is white space either way): existing keys change
    // where they stand, new keys follow in the order given. A key given
    // twice takes its last value. Nothing when any name or value cannot be
    // written.
    std::optional<std::string> EditedKeys(std::string_view section, const std::vector<KeyValue> &entries) const;

private:
    struct Range {
        size_t begin = 0;
        size_t size = 0;
    };
    struct Line {
        size_t begin = 0;  // first character
        size_t end = 0;    // one past the last character, before CR LF or LF
        size_t next = 0;   // start of the following line
        bool blank = true;
    };
    struct Entry {
        Range key;
        Range value;
        size_t line = 0;
        size_t equals = 0;  // offset of the "=" in the text
    };
    struct Section {
        Range name;
        size_t header = 0;   // line of the header
        size_t endLine = 0;  // the next header's line, or the line count
        std::vector<Entry> entries;
        std::unordered_map<std::string, size_t> keyIndex;  // lower-case name -> first entry
    };

    std::string_view View(Range range) const { return std::string_view(text_).substr(range.begin, range.size); }
    const Section *FindSection(std::string_view name) const;
    const std::string &LineEnding() const { return lineEnding_; }

    std::string text_;
    std::vector<Line> lines_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_;  // lower-case name -> first section
    std::string lineEnding_ = "\n";
};

// The file that a profile name designates.
std::string ProfilePath(std::string_view name);

// Reads like the private-profile read: section null lists the sections,
// key null lists the section's keys, else the value or defaultValue (null:
// empty). Returns the number of characters copied (see above).
size_t Read(std::string_view file, const char *section, const char *key, const char *defaultValue,
            char *buffer, size_t size);

std::optional<std::string> Value(std::string_view file, std::string_view section, std::string_view key);

// The file as it is now, for several reads of one state of it: an empty
// document when the file is not there, null when it is there but cannot be
// read.
std::shared_ptr<const Document> Snapshot(std::string_view file);
std::vector<std::string> SectionNames(std::string_view file);
std::vector<std::string> KeyNames(std::string_view file, std::string_view section);

// Writes like the private-profile write (section must not be null). False
// when the write is refused or the file cannot be replaced; the file is
// then as it was.
bool Write(std::string_view file, const char *section, const char *key, const char *value);

// True when Write would accept this section, key and value.
bool Writable(std::string_view section, std::string_view key, std::string_view value);

// The keys of one section for WriteKeys.
struct SectionKeys {
    std::string section;
    std::vector<KeyValue> entries;
};
// Writes the keys of each section in turn, as that many Writes would, but
// replaces the file once. False, with the file as it was, when any entry
// is refused or the file cannot be replaced.
bool WriteKeys(std::string_view file, const std::vector<SectionKeys> &sections);

// The parse cache: on by default. Benchmarks compare with it off.
void SetCacheEnabled(bool enabled);
// Which write lock writers take: the directory's flock (true, the default)
// or, as where a directory cannot be locked, the lock file beside the file.
// Tests run the writers under both.
void SetDirectoryLockEnabled(bool enabled);
void ClearCache();

}  // namespace zel::platform::ini

#endif
