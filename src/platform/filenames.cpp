#include "platform/filenames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <new>
#include <vector>

namespace zel::platform::names {
namespace {

bool Exists(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

// The one entry of directory that equals component without regard to case;
// empty when there is none or more than one.
std::string SingleMatch(const std::string &directory, std::string_view component) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
    // A directory that could not be read for memory is no answer that no
    // such name exists: the caller's own allocations fail the same way.
    if (!dir && errno == ENOMEM) throw std::bad_alloc();
    if (!dir) return {};
    std::string found;
    int matches = 0;
    while (dirent *entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (EqualNoCase(name, component)) {
            if (++matches > 1) return {};
            found = name;
        }
    }
    return found;
}

}  // namespace

std::string ToNative(std::string_view name) {
    std::string native(name);
    for (char &c : native)
        if (c == '\\') c = '/';
    return native;
}

std::string WithSeparator(std::string name) {
    if (!name.empty() && !IsSeparator(name.back())) name += '/';
    return name;
}

std::string WithoutTrailingSeparators(std::string name) {
    while (name.size() > 1 && IsSeparator(name.back())) name.pop_back();
    return name;
}

std::string WithoutParentSteps(std::string path) {
    path = ToNative(path);
    bool rooted = !path.empty() && path.front() == '/';
    bool trailing = !path.empty() && path.back() == '/';
    std::vector<std::string> kept;
    size_t at = rooted ? 1 : 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        bool followed = slash != std::string::npos;
        std::string part = path.substr(at, followed ? slash - at : std::string::npos);
        at = followed ? slash + 1 : path.size() + 1;
        if (part.empty() && !followed) break;
        // "name/../" goes; a ".." at the very end, or one with no name
        // before it, stays.
        if (part == ".." && (followed || trailing) && !kept.empty() && kept.back() != ".." &&
            !kept.back().empty())
            kept.pop_back();
        else
            kept.push_back(part);
    }
    std::string result = rooted ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) result += '/';
        result += kept[i];
    }
    if (trailing && !kept.empty()) result += '/';
    return result;
}

bool SameDirectory(std::string_view a, std::string_view b) {
    // As a directory, "a/b/.." is a step back like "a/b/../": the separator
    // that follows makes it one.
    auto steps = [](std::string_view name) {
        return WithoutTrailingSeparators(WithoutParentSteps(WithSeparator(ToNative(name))));
    };
    return EqualNoCase(steps(a), steps(b));
}

std::string ResolveCase(std::string_view name) {
    std::string native = ToNative(name);
    if (native.empty() || Exists(native)) return native;

    std::vector<std::string_view> components;
    std::string_view rest = native;
    std::string resolved;
    // push_back rather than assigning "/": GCC 12 at -O3 with ASan warns of
    // an overlapping copy in the inlined assignment (a false -Wrestrict).
    if (rest.front() == '/') resolved.push_back('/');
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (!part.empty()) components.push_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    bool trailingSlash = native.back() == '/';

    size_t i = 0;
    for (; i < components.size(); ++i) {
        std::string_view part = components[i];
        std::string candidate = resolved;
        if (!candidate.empty() && candidate.back() != '/') candidate += '/';
        if (part == "." || part == ".." || Exists(candidate + std::string(part))) {
            resolved = candidate + std::string(part);
            continue;
        }
        std::string match = SingleMatch(resolved, part);
        if (match.empty()) break;
        resolved = candidate + match;
    }
    for (; i < components.size(); ++i) {
        if (!resolved.empty() && resolved.back() != '/') resolved += '/';
        resolved += components[i];
    }
    if (trailingSlash && !resolved.empty() && resolved.back() != '/') resolved += '/';
    return resolved;
}

std::string_view DirectoryPart(std::string_view name) {
    size_t at = name.find_last_of("/\\");
    return at == std::string_view::npos ? std::string_view() : name.substr(0, at);
}

std::string_view LastComponent(std::string_view name) {
    size_t at = name.find_last_of("/\\");
    return at == std::string_view::npos ? name : name.substr(at + 1);
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool MatchPattern(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    // Iterative matcher with one backtracking point per "*": linear in
    // practice, never exponential whatever the pattern.
    size_t p = 0, n = 0, starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace zel::platform::names
