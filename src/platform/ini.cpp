#include "platform/ini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

#include "platform/common.h"
#include "platform/directories.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"

namespace zel::platform::ini {
namespace {

// A CR that does not end a line (one alone, or at the end of the file) is
// white space like a blank, so every reading of a line agrees.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool WritableSection(std::string_view section) {
    return !HasLineBreak(section) && section.find(']') == std::string_view::npos;
}

bool WritableKey(std::string_view key) {
    if (HasLineBreak(key) || key.find('=') != std::string_view::npos) return false;
    std::string_view trimmed = Trim(key);
    return trimmed.empty() || (trimmed.front() != ';' && trimmed.front() != '[');
}

// Copies a list of names in the double-zero form; see ini.h for the cut.
size_t CopyList(const std::vector<std::string_view> &names, char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    size_t at = 0;
    for (std::string_view name : names) {
        // Room for the name, its zero and the final zero.
        if (at + name.size() + 2 > size) {
            // at is at most size - 1 here; at size - 1 the previous name's
            // zero already stands at size - 2.
            size_t room = at <= size - 2 ? size - 2 - at : 0;
            std::memcpy(buffer + at, name.data(), room);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + at, name.data(), name.size());
        at += name.size();
        buffer[at++] = '\0';
    }
    buffer[at] = '\0';
    if (at == 0) buffer[1] = '\0';  // an empty list is two zeros as well
    // The count leaves the final zero out.
    return at;
}

size_t CopyText(std::string_view text, char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

// ---- The parse cache ----------------------------------------------------

struct CachedFile {
    std::string path;
    fs::FileIdentity identity;
    std::shared_ptr<const Document> document;
};

class ParseCache {
public:
    // The parsed file, or an empty document when the file does not exist;
    // null when it exists but cannot be read.
    std::shared_ptr<const Document> Load(const std::string &path) {
        fs::FileIdentity identity;
        if (!fs::IdentityOf(path, &identity)) {
            if (fs::Exists(path)) return nullptr;
            return std::make_shared<const Document>();
        }
        return Load(path, identity);
    }

    // The file as it is now, read whatever the cache holds, for a change
    // made under the write lock: a file rewritten in place with the same
    // size and time, or a new file that got the old one's inode, looks
    // unchanged to the cache, and an edit of that copy would undo what
    // another writer did.
    std::shared_ptr<const Document> Reload(const std::string &path) {
        fs::FileIdentity identity;
        if (!fs::IdentityOf(path, &identity)) {
            if (fs::Exists(path)) return nullptr;
            return std::make_shared<const Document>();
        }
        std::string contents;
        if (fs::ReadWholeFile(path, &contents, kLargestFile) != fs::FileError::None) return nullptr;
        return std::make_shared<const Document>(std::move(contents));
    }

    // The same for a file whose identity was just taken.
    std::shared_ptr<const Document> Load(const std::string &path, const fs::FileIdentity &identity) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = files_.begin(); enabled_ && it != files_.end(); ++it) {
                if (it->path != path) continue;
                if (it->identity == identity) {
                    files_.splice(files_.begin(), files_, it);
                    return files_.front().document;
                }
                files_.erase(it);
                break;
            }
        }
        std::string contents;
        if (fs::ReadWholeFile(path, &contents, kLargestFile) != fs::FileError::None) return nullptr;
        auto document = std::make_shared<const Document>(std::move(contents));
        // The file may have changed between the stat and the read: only a
        // file whose identity held across the read is remembered.
        fs::FileIdentity after;
        if (fs::IdentityOf(path, &after) && after == identity) Remember(path, identity, document);
        return document;
    }

    void Remember(const std::string &path, const fs::FileIdentity &identity,
                  std::shared_ptr<const Document> document) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!enabled_) return;
        files_.remove_if([&](const CachedFile &file) { return file.path == path; });
        files_.push_front({path, identity, std::move(document)});
        while (files_.size() > kCapacity) files_.pop_back();
    }

    void SetEnabled(bool enabled) {
        std::lock_guard<std::mutex> lock(mutex_);
        enabled_ = enabled;
        if (!enabled) files_.clear();
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.clear();
    }

private:
    static constexpr size_t kCapacity = 32;
    // Profile files are kilobytes; a larger file (or a device that never
    // ends) is not read, and reads as an unreadable one.
    static constexpr size_t kLargestFile = 16 << 20;
    std::mutex mutex_;
    std::list<CachedFile> files_;  // most recently used first
    bool enabled_ = true;
};

ParseCache &Cache() {
    static ParseCache cache;
    return cache;
}

bool IsBareName(std::string_view name) {
    return name.find_first_of("/\\") == std::string_view::npos;
}

// ---- The write lock -----------------------------------------------------

// The file that a write replaces: a symbolic link's target, so that every
// name of one file takes one lock.
std::string ReplacedFile(const std::string &path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char *real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string target = real;
    std::free(real);
    return target;
}

// The directory a write renames the file in, and the lock file there.
struct LockPlace {
    std::string directory;
    std::string lockFile;
};

LockPlace LockPlaceOf(const std::string &path) {
    std::string target = ReplacedFile(path);
    size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return {directory, (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." + base + ".lock"};
}

bool LockExclusive(int descriptor) {
    int locked;
    do {
        locked = flock(descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
}

// Off only in tests of the lock file.
std::atomic<bool> directoryLockEnabled{true};

// Serializes the writers of one file, in this process and in others, from
// before the file is read until the new one is renamed into place. The
// file itself cannot carry the lock, because a write renames a new file
// over it: a writer waiting on the old one would then hold a lock on a
// file no longer there. So the lock is an exclusive flock on the directory
// that holds the file: it leaves nothing behind, whatever fails. Where the
// file system cannot lock a directory (NFS emulates flock with record
// locks, which a directory cannot take), the lock is an flock on
// ".<name>.lock" beside the file instead.
//
// That lock file exists only while a writer holds it: the holder removes
// it before letting go, and a writer that locked a file already removed
// (it opened the name while the holder still had it) tries again with the
// one the name now holds. A lock that cannot be taken at all (a directory
// that cannot be written, which the write itself will find) leaves the
// write unserialized rather than refused.
//
// The writers of this process also take turns on a mutex: record locks
// belong to the process and would let its threads through together.
class WriteLock {
public:
    explicit WriteLock(const std::string &path) : inProcess_(Writers()), place_(LockPlaceOf(path)) {
        if (directoryLockEnabled) directory_ = open(place_.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory_ >= 0) {
            if (LockExclusive(directory_)) return;
            close(directory_);
            directory_ = -1;
        }
        for (;;) {
            int descriptor = open(place_.lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
            // Another user's lock file opens for reading, which is enough
            // for flock on a local file system.
            if (descriptor < 0 && errno == EACCES)
                descriptor = open(place_.lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (descriptor < 0) return;
            if (!LockExclusive(descriptor)) {
                close(descriptor);
                return;
            }
            struct stat held {}, named {};
            if (fstat(descriptor, &held) == 0 && lstat(place_.lockFile.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                lockFile_ = descriptor;
                return;
            }
            close(descriptor);
        }
    }
    ~WriteLock() {
        // Released outright, not only closed: a child forked meanwhile
        // shares the descriptor, and closing ours alone would leave the
        // lock held.
        if (directory_ >= 0) {
            flock(directory_, LOCK_UN);
            close(directory_);
        }
        if (lockFile_ >= 0) {
            unlink(place_.lockFile.c_str());
            flock(lockFile_, LOCK_UN);
            close(lockFile_);
        }
    }
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

private:
    static std::mutex &Writers() {
        static std::mutex writers;
        return writers;
    }

    std::lock_guard<std::mutex> inProcess_;
    LockPlace place_;
    int directory_ = -1;
    int lockFile_ = -1;
};

}  // namespace

// ---- Document -----------------------------------------------------------

Document::Document(std::string text) : text_(std::move(text)) {
    size_t crlf = text_.find("\r\n");
    size_t lf = text_.find('\n');
    if (crlf != std::string::npos && crlf + 1 == lf) lineEnding_ = "\r\n";

    size_t at = 0;
    while (at < text_.size()) {
        size_t newline = text_.find('\n', at);
        Line line;
        line.begin = at;
        line.next = newline == std::string::npos ? text_.size() : newline + 1;
        line.end = newline == std::string::npos ? text_.size() : newline;
        if (newline != std::string::npos && line.end > line.begin && text_[line.end - 1] == '\r') --line.end;
        lines_.push_back(line);
        at = line.next;
    }

    Section *current = nullptr;
    for (size_t index = 0; index < lines_.size(); ++index) {
        Line &line = lines_[index];
        size_t begin = line.begin;
        // A byte-order mark is not part of the first line's text.
        if (index == 0 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0 && line.end >= 3) begin += 3;
        std::string_view raw = std::string_view(text_).substr(begin, line.end - begin);
        std::string_view content = Trim(raw);
        line.blank = content.empty();
        if (content.empty() || content.front() == ';') continue;
        size_t contentAt = static_cast<size_t>(content.data() - text_.data());
        if (content.front() == '[') {
            if (current) current->endLine = index;
            size_t close = content.find(']');
            std::string_view name = content.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            name = Trim(name);
            Section section;
            section.name = {static_cast<size_t>(name.data() - text_.data()), name.size()};
            section.header = index;
            section.endLine = lines_.size();
            std::string lower = Lower(name);
            sectionIndex_.try_emplace(lower, sections_.size());
            sections_.push_back(std::move(section));
            current = &sections_.back();
            continue;
        }
        if (!current) continue;
        size_t equals = content.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = Trim(content.substr(0, equals));
        std::string_view value = Trim(content.substr(equals + 1));
        Entry entry;
        entry.key = {static_cast<size_t>(key.data() - text_.data()), key.size()};
        entry.value = {value.empty() ? contentAt + equals + 1 : static_cast<size_t>(value.data() - text_.data()),
                       value.size()};
        entry.line = index;
        entry.equals = contentAt + equals;
        current->keyIndex.try_emplace(Lower(key), current->entries.size());
        current->entries.push_back(entry);
    }
}

const Document::Section *Document::FindSection(std::string_view name) const {
    auto it = sectionIndex_.find(Lower(Trim(name)));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

bool Document::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

std::optional<std::string_view> Document::Find(std::string_view section, std::string_view key) const {
    const Section *found = FindSection(section);
    if (!found) return std::nullopt;
    auto it = found->keyIndex.find(Lower(Trim(key)));
    if (it == found->keyIndex.end()) return std::nullopt;
    return Unquoted(View(found->entries[it->second].value));
}

std::vector<std::string_view> Document::SectionNames() const {
    std::vector<std::string_view> names;
    for (size_t i = 0; i < sections_.size(); ++i) {
        std::string_view name = View(sections_[i].name);
        if (sectionIndex_.at(Lower(name)) == i) names.push_back(name);
    }
    return names;
}

std::vector<std::string_view> Document::KeyNames(std::string_view section) const {
    std::vector<std::string_view> names;
    const Section *found = FindSection(section);
    if (!found) return names;
    for (size_t i = 0; i < found->entries.size(); ++i) {
        std::string_view name = View(found->entries[i].key);
        if (found->keyIndex.at(Lower(name)) == i) names.push_back(name);
    }
    return names;
}

std::optional<std::string> Document::Edited(std::string_view section, std::optional<std::string_view> key,
                                            std::optional<std::string_view> value) const {
    if (!WritableSection(section)) return std::nullopt;
    if (key && !WritableKey(*key)) return std::nullopt;
    if (value && HasLineBreak(*value)) return std::nullopt;

    std::string_view text = text_;
    const Section *found = FindSection(section);

    if (!key) {
        // Delete every section of that name, each from its header to the
        // next header.
        if (!found) return text_;
        std::string lower = Lower(Trim(section));
        std::string result;
        size_t copiedTo = 0;
        for (const Section &candidate : sections_) {
            if (Lower(View(candidate.name)) != lower) continue;
            size_t from = lines_[candidate.header].begin;
            size_t to = candidate.endLine < lines_.size() ? lines_[candidate.endLine].begin : text_.size();
            result.append(text.substr(copiedTo, from - copiedTo));
            copiedTo = to;
        }
        result.append(text.substr(copiedTo));
        return result;
    }

    if (!found) {
        if (!value) return text_;
        std::string result = text_;
        if (!result.empty() && result.back() != '\n') result += lineEnding_;
        if (!lines_.empty() && !lines_.back().blank) result += lineEnding_;
        result.append("[").append(section).append("]").append(lineEnding_);
        result.append(*key).append("=").append(*value).append(lineEnding_);
        return result;
    }

    std::string lowerKey = Lower(Trim(*key));
    auto existing = found->keyIndex.find(lowerKey);
    if (!value) {
        if (existing == found->keyIndex.end()) return text_;
        std::string result;
        size_t copiedTo = 0;
        for (const Entry &entry : found->entries) {
            if (Lower(View(entry.key)) != lowerKey) continue;
            const Line &line = lines_[entry.line];
            result.append(text.substr(copiedTo, line.begin - copiedTo));
            copiedTo = line.next;
        }
        result.append(text.substr(copiedTo));
        return result;
    }

    if (existing != found->keyIndex.end()) {
        // Keep the line up to the "=" and the blanks after it (unless the
        // new value brings blanks of its own); only the value changes.
        const Entry &entry = found->entries[existing->second];
        const Line &line = lines_[entry.line];
        size_t valueAt = entry.equals + 1;
        if (value->empty() || !IsBlank(value->front()))
            while (valueAt < line.end && IsBlank(text_[valueAt])) ++valueAt;
        std::string result;
        result.reserve(text_.size() + value->size());
        result.append(text.substr(0, valueAt));
        result.append(*value);
        result.append(text.substr(line.end));
        return result;
    }

    // A new key follows the last line of the section that is not blank.
    size_t after = found->header;
    for (size_t i = found->header + 1; i < found->endLine; ++i)
        if (!lines_[i].blank) after = i;
    const Line &line = lines_[after];
    std::string result;
    result.reserve(text_.size() + key->size() + value->size() + 4);
    result.append(text.substr(0, line.next));
    // The file's last line may lack its LF (a lone CR is no ending).
    if (line.next == text_.size() && (text_.empty() || text_.back() != '\n')) result.append(lineEnding_);
    result.append(*key).append("=").append(*value).append(lineEnding_);
    result.append(text.substr(line.next));
    return result;
}

std::optional<std::string> Document::EditedKeys(std::string_view section,
                                                const std::vector<KeyValue> &entries) const {
    if (!WritableSection(section)) return std::nullopt;
    struct Pending {
        std::string lowerKey;
        std::string_view key;
        std::string_view value;
    };
    std::vector<Pending> pending;
    std::unordered_map<std::string, size_t> byKey;
    for (const KeyValue &entry : entries) {
        if (!WritableKey(entry.key) || HasLineBreak(entry.value)) return std::nullopt;
        std::string lower = Lower(Trim(entry.key));
        auto [it, added] = byKey.try_emplace(lower, pending.size());
        if (added)
            pending.push_back({std::move(lower), entry.key, entry.value});
        else
            pending[it->second].value = entry.value;
    }
    if (pending.empty()) return text_;

    const Section *found = FindSection(section);
    if (!found) {
        std::string result = text_;
        if (!result.empty() && result.back() != '\n') result += lineEnding_;
        if (!lines_.empty() && !lines_.back().blank) result += lineEnding_;
        result.append("[").append(section).append("]").append(lineEnding_);
        for (const Pending &entry : pending) result.append(entry.key).append("=").append(entry.value).append(lineEnding_);
        return result;
    }

    // Every change is a splice of the text: values replaced where they
    // stand, new keys inserted after the section's last line that is not
    // blank, as Edited does for one key.
    struct Splice {
        size_t from;
        size_t to;
        std::string_view text;
    };
    std::vector<Splice> splices;
    std::string added;
    for (const Pending &entry : pending) {
        auto existing = found->keyIndex.find(entry.lowerKey);
        if (existing == found->keyIndex.end()) {
            added.append(entry.key).append("=").append(entry.value).append(lineEnding_);
            continue;
        }
        const Entry &old = found->entries[existing->second];
        const Line &line = lines_[old.line];
        size_t valueAt = old.equals + 1;
        if (entry.value.empty() || !IsBlank(entry.value.front()))
            while (valueAt < line.end && IsBlank(text_[valueAt])) ++valueAt;
        splices.push_back({valueAt, line.end, entry.value});
    }
    if (!added.empty()) {
        size_t after = found->header;
        for (size_t i = found->header + 1; i < found->endLine; ++i)
            if (!lines_[i].blank) after = i;
        const Line &line = lines_[after];
        // The file's last line may lack its LF (a lone CR is no ending).
        if (line.next == text_.size() && (text_.empty() || text_.back() != '\n')) added.insert(0, lineEnding_);
        splices.push_back({line.next, line.next, added});
    }
    std::stable_sort(splices.begin(), splices.end(),
                     [](const Splice &a, const Splice &b) { return a.from < b.from; });
    std::string result;
    result.reserve(text_.size() + added.size() + entries.size() * 16);
    size_t copiedTo = 0;
    for (const Splice &splice : splices) {
        result.append(std::string_view(text_).substr(copiedTo, splice.from - copiedTo));
        result.append(splice.text);
        copiedTo = splice.to;
    }
    result.append(std::string_view(text_).substr(copiedTo));
    return result;
}

// ---- Files --------------------------------------------------------------

std::string ProfilePath(std::string_view name) {
    if (name.empty()) return {};
    if (IsBareName(name)) {
        std::string windows = dirs::WindowsDirectory();
        if (windows.empty()) return {};
        return names::ResolveCase(windows + "/" + std::string(name));
    }
    return names::ResolveCase(name);
}

size_t Read(std::string_view file, const char *section, const char *key, const char *defaultValue,
            char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    std::string path = ProfilePath(file);
    std::shared_ptr<const Document> document =
        path.empty() ? std::make_shared<const Document>() : Cache().Load(path);
    if (!document) document = std::make_shared<const Document>();
    if (!section) return CopyList(document->SectionNames(), buffer, size);
    if (!key) return CopyList(document->KeyNames(section), buffer, size);
    std::optional<std::string_view> value = document->Find(section, key);
    return CopyText(value ? *value : std::string_view(defaultValue ? defaultValue : ""), buffer, size);
}

std::shared_ptr<const Document> Snapshot(std::string_view file) {
    // One look at the name as written (the usual case) serves both finding
    // the file and the parse cache; only a name that is not there as
    // written is resolved.
    std::string direct = names::ToNative(file);
    if (IsBareName(file)) {
        std::string windows = dirs::WindowsDirectory();
        direct = windows.empty() ? std::string() : windows + "/" + direct;
    }
    fs::FileIdentity identity;
    if (!direct.empty() && fs::IdentityOf(direct, &identity)) return Cache().Load(direct, identity);
    std::string path = ProfilePath(file);
    if (path.empty()) return std::make_shared<const Document>();
    return Cache().Load(path);
}

std::optional<std::string> Value(std::string_view file, std::string_view section, std::string_view key) {
    std::string path = ProfilePath(file);
    if (path.empty()) return std::nullopt;
    std::shared_ptr<const Document> document = Cache().Load(path);
    if (!document) return std::nullopt;
    std::optional<std::string_view> value = document->Find(section, key);
    if (!value) return std::nullopt;
    return std::string(*value);
}

std::vector<std::string> SectionNames(std::string_view file) {
    std::vector<std::string> names;
    std::string path = ProfilePath(file);
    if (path.empty()) return names;
    if (std::shared_ptr<const Document> document = Cache().Load(path))
        for (std::string_view name : document->SectionNames()) names.emplace_back(name);
    return names;
}

std::vector<std::string> KeyNames(std::string_view file, std::string_view section) {
    std::vector<std::string> names;
    std::string path = ProfilePath(file);
    if (path.empty()) return names;
    if (std::shared_ptr<const Document> document = Cache().Load(path))
        for (std::string_view name : document->KeyNames(section)) names.emplace_back(name);
    return names;
}

namespace {

// Reads the file at path (profile name file), edits it and replaces it by
// the edited text, under the write lock. edit answers the new text, or
// nothing to refuse the write.
template <class Edit>
bool Rewrite(const std::string &path, std::string_view file, Edit edit) {
    // The configuration directory appears at the first write, before the
    // lock file that goes in it.
    if (IsBareName(file)) dirs::EnsureDirectory(dirs::WindowsDirectory());
    WriteLock lock(path);
    std::shared_ptr<const Document> document = Cache().Reload(path);
    if (!document) return false;  // there, but unreadable: never overwrite it blind
    std::optional<std::string> text = edit(*document);
    if (!text) return false;
    bool exists = fs::Exists(path);
    if (exists && *text == document->text()) return true;
    if (!exists && text->empty()) return true;  // deleting from a file that is not there
    if (fs::ReplaceFile(path, *text) != fs::FileError::None) return false;
    fs::FileIdentity identity;
    if (fs::IdentityOf(path, &identity))
        Cache().Remember(path, identity, std::make_shared<const Document>(std::move(*text)));
    return true;
}

}  // namespace

bool Write(std::string_view file, const char *section, const char *key, const char *value) {
    if (!section) return false;
    std::string path = ProfilePath(file);
    if (path.empty()) return false;
    return Rewrite(path, file, [&](const Document &document) {
        return document.Edited(section, key ? std::optional<std::string_view>(key) : std::nullopt,
                               value ? std::optional<std::string_view>(value) : std::nullopt);
    });
}

bool Writable(std::string_view section, std::string_view key, std::string_view value) {
    return WritableSection(section) && WritableKey(key) && !HasLineBreak(value);
}

bool WriteKeys(std::string_view file, const std::vector<SectionKeys> &sections) {
    std::string path = ProfilePath(file);
    if (path.empty()) return false;
    return Rewrite(path, file, [&](const Document &document) -> std::optional<std::string> {
        std::string text = document.text();
        for (size_t i = 0; i < sections.size(); ++i) {
            // Each section edits the text that the one before left.
            std::optional<std::string> edited =
                i == 0 ? document.EditedKeys(sections[i].section, sections[i].entries)
                       : Document(std::move(text)).EditedKeys(sections[i].section, sections[i].entries);
            if (!edited) return std::nullopt;
            text = std::move(*edited);
        }
        return text;
    });
}

void SetCacheEnabled(bool enabled) { Cache().SetEnabled(enabled); }

void SetDirectoryLockEnabled(bool enabled) { directoryLockEnabled = enabled; }

void ClearCache() { Cache().Clear(); }

}  // namespace zel::platform::ini
