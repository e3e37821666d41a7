/*
 * Guards settings on their way out to a file and back. Before a save, the target's content is
 * looked at, so that a file of another kind is not overwritten. After a restore, the file or text
 * is parsed again into key and value entries, and each entry that applies is compared with what
 * the scanner holds now. The restore checks change nothing in the driver and compare with its
 * present values, so the settings must have been loaded into the session first.
 */
#include "settings_check.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <vector>

#include "tag_names.h"

namespace zelscan {

namespace {

// 1 << 20 is 1,048,576 bytes, the most that the save check reads of a target; a restored file is
// read whole.
constexpr size_t kLookedAt = 1 << 20;

// Also takes off the '\r' that getline leaves on lines ending in CRLF. The casts are needed
// because isspace is undefined for negative char values.
std::string Trim(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

// Why text is no settings file, or nothing when it reads as one.
std::optional<std::string> NotSettings(const std::string &text) {
    if (text.find('\0') != std::string::npos) return std::string("it holds binary data");
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string trimmed = Trim(line);
        // The test for empty comes first because the tests after it look at the first and last
        // characters.
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
        if (trimmed.front() == '[' && trimmed.back() == ']') continue;
        // A name must stand before the '=': "Dither=" passes with an empty value, "=5" does not.
        if (trimmed.find('=') != std::string::npos && trimmed[0] != '=') continue;
        return "line " + std::to_string(number) + " is neither a section nor a setting: \"" +
               trimmed.substr(0, 40) + (trimmed.size() > 40 ? "..." : "") + "\"";
    }
    return std::nullopt;
}

struct Entry {
    std::string key, value;
};

// The key's tag and region: "XResolution(1)", "Tag 1797(1)", "Dither".
bool ParseKey(const std::string &key, uint16_t *tag, std::optional<int32_t> *region) {
    std::string name = key;
    region->reset();
    // In "XResolution(1)" the bracket is at 11 and the size is 14, so the region text is 14 - 11 -
    // 2 = 1 character from position 12: "1". A bracketed part that is no number fails the whole
    // key.
    const size_t open = name.find('(');
    if (open != std::string::npos && name.back() == ')') {
        const std::optional<int32_t> value = ParseLong(name.substr(open + 1, name.size() - open - 2));
        if (!value) return false;
        *region = *value;
        name = Trim(name.substr(0, open));
    }
    const std::optional<uint16_t> parsed = ParseTagDesignation(name);
    if (!parsed) return false;
    *tag = *parsed;
    return true;
}

// The region the scanner shows (tag 0x69A, else 0x6AD), as the keys
// carry it.
std::optional<int32_t> ShownRegion(const ZelDrvHandle *head) {
    // The first tag that answers wins, so 0x6AD counts only when 0x69A cannot be read.
    for (uint16_t tag : {uint16_t{0x69A}, uint16_t{0x6AD}}) {
        int32_t value = 0;
        if (ZelTagGetLong(head, tag, 0, &value) == 0) return value;
    }
    return std::nullopt;
}

// Whether the scanner holds the value now; nothing when it cannot be told
// (several values, a type not compared).
std::optional<bool> Holds(const ZelDrvHandle *head, uint16_t tag, const std::string &text) {
    uint16_t type = 0;
    uint32_t count = 0;
    // Without both type and count there is nothing to compare by, which is "cannot be told" and
    // not "differs".
    if (ZelTagGetType(head, tag, &type) != 0 || ZelTagGetLength(head, tag, &count) != 0) return std::nullopt;
    switch (type) {
    case ZEL_TYPE_BYTE:
    case ZEL_TYPE_SHORT:
    case ZEL_TYPE_LONG: {
        if (count != 1) return std::nullopt;
        const std::optional<int32_t> wanted = ParseLong(text);
        int32_t value = 0;
        // Text that is no number cannot be what the scanner holds, so this is a definite no.
        if (!wanted) return false;
        return ZelTagGetLong(head, tag, 0, &value) == 0 && value == *wanted;
    }
    case ZEL_TYPE_RATIONAL: {
        if (count != 1) return std::nullopt;
        const std::optional<std::pair<int32_t, int32_t>> wanted = ParseRational(text);
        int32_t pair[2] = {0, 1};
        if (!wanted) return false;
        // Cross products compare the values rather than the spelling: 300/1 equals 600/2 because
        // 300 * 2 = 600 * 1. They are taken in 64 bits since two int32_t factors can overflow 32.
        return ZelTagGetRational(head, tag, 0, pair) == 0 &&
               int64_t{pair[0]} * wanted->second == int64_t{wanted->first} * pair[1];
    }
    case ZEL_TYPE_ASCII: {
        // The length is passed on as 16 bits; the limit keeps the cast below from cutting it
        // short.
        if (count > 0xFFFE) return std::nullopt;
        // One byte more than the count, so the text is terminated even when the driver fills every
        // byte it was offered.
        std::vector<char> value(count + 1, 0);
        if (ZelTagGetAscii(head, tag, static_cast<uint16_t>(count), value.data()) != 0) return std::nullopt;
        value.back() = 0;
        return text == value.data();
    }
    default:
        return std::nullopt;
    }
}

// Stops at the first entry that fails; where leads its message. An entry is compared unless its
// region and the shown one are both known and differ: "XResolution(1)" is passed over while region
// 2 is shown.
Status CheckEntries(const Session &session, const std::vector<Entry> &entries, const std::string &where) {
    const ZelDrvHandle *head = session.head();
    const std::optional<int32_t> shown = ShownRegion(head);
    for (const Entry &e : entries) {
        if (e.key.empty() || e.key[0] == '_') continue;  // the text's own header
        uint16_t tag = 0;
        std::optional<int32_t> region;
        if (!ParseKey(e.key, &tag, &region))
            return Status::Failure(where + ": " + e.key + "=" + e.value + ": no setting has this name");
        // A setting of another model of the driver (a feeder's sides in a
        // flatbed's file) is passed over, as the library passes it over.
        if (!session.HasTag(tag)) continue;
        // Values of another region are kept for it, not shown now.
        if (region && shown && *region != *shown) continue;
        const std::optional<bool> held = Holds(head, tag, e.value);
        // Only a definite no fails; a value that cannot be told passes.
        if (held && !*held)
            return Status::Failure(where + ": " + e.key + "=" + e.value + ": the scanner did not take this value" +
                                   (session.ChoicesText(tag, false).empty()
                                        ? std::string()
                                        : " (it offers " + session.ChoicesText(tag, false) + ")"));
    }
    return {};
}

}  // namespace

Status CheckSettingsTarget(const std::string &path, const std::string &shownName) {
    struct stat info {};
    // A target that is missing, empty or no regular file has no settings text to judge, so it
    // passes before anything is opened.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return {};
    std::ifstream in(path, std::ios::binary);
    std::string text(std::min<size_t>(kLookedAt, static_cast<size_t>(info.st_size)), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cut to what was really read; leftover '\0' filling would otherwise be taken for binary data.
    text.resize(static_cast<size_t>(in.gcount()));
    if (std::optional<std::string> why = NotSettings(text))
        return Status::Failure("cannot save the settings to " + shownName + ": it is not a settings file (" + *why +
                               "); name a settings file or a new one");
    return {};
}

Status CheckRestoredFile(const Session &session, const std::string &path, const std::string &shownName,
                         const std::string &section) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    // A stream that could not take the file for memory says so only by
    // holding less of it.
    std::error_code ignored;
    if (text.size() != std::filesystem::file_size(path, ignored) && !ignored) throw std::bad_alloc();
    const std::string where = "--load-settings " + shownName;
    if (std::optional<std::string> why = NotSettings(text))
        return Status::Failure(where + ": it is not a settings file (" + *why + ")");
    std::string wanted = section;
    if (wanted.empty()) {
        // The driver's own section: the first word of its version text.
        wanted = session.DriverText(128);
        // "ABC 1.2" gives "ABC"; a text without a space is kept whole.
        wanted = wanted.substr(0, wanted.find(' '));
    }
    std::istringstream lines(text);
    std::string line;
    bool inside = false, found = false;
    std::vector<Entry> entries;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
        if (trimmed.front() == '[') {
            // Section names match without regard to case. Sections that repeat the name all add
            // their entries.
            inside = strcasecmp(Trim(trimmed.substr(1, trimmed.size() - 2)).c_str(), wanted.c_str()) == 0;
            // Stays true after the section ends, so that a missing section and an empty one get
            // different messages.
            found = found || inside;
            continue;
        }
        if (!inside) continue;
        // An '=' is certain here, as NotSettings let no other kind of line through. The first one
        // splits, so "Name=a=b" has the value "a=b".
        const size_t equals = trimmed.find('=');
        entries.push_back({Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1))});
    }
    // A line that could not be read for memory ends the loop early.
    if (!lines.eof()) throw std::bad_alloc();
    if (!found) return Status::Failure(where + ": the file has no section [" + wanted + "]");
    if (entries.empty()) return Status::Failure(where + ": the section [" + wanted + "] holds no settings");
    return CheckEntries(session, entries, where);
}

Status CheckRestoredText(const Session &session, const std::string &text, const std::string &shownName) {
    std::vector<Entry> entries;
    std::string item;
    std::istringstream items(text);
    // Items are not trimmed, unlike the lines of a file. Empty text has no items and passes, and a
    // comma at the end adds none, but "a=1,,b=2" fails on its empty item.
    while (std::getline(items, item, ',')) {
        const size_t equals = item.find('=');
        if (equals == std::string::npos) return Status::Failure("--load-text " + shownName + ": \"" + item + "\" is no setting");
        entries.push_back({item.substr(0, equals), item.substr(equals + 1)});
    }
    return CheckEntries(session, entries, "--load-text " + shownName);
}

}  // namespace zelscan
