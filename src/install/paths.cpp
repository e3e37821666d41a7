/*
 * Turns names into one normal absolute form by working on the text, and accepts a file name only
 * when that form lies below an allowed root. DestinationFile and SourceFile keep the same order:
 * join, normalise, check, and only then match the letter case of what exists. An empty result
 * means the name is refused.
 */
#include "install/paths.h"

#include <vector>

#include "platform/directories.h"
#include "platform/filenames.h"

namespace zel::install {
namespace {

namespace names = platform::names;

// A root as the environment gives it; an empty one (no home at all) is
// no root, and nothing can lie below it.
std::string NormalRoot(const std::string &directory) {
    if (directory.empty()) return {};
    std::optional<std::string> normal = AbsoluteName(directory);
    return normal ? *normal : std::string();
}

bool InsideAnyRoot(const Roots &roots, std::string_view path) {
    for (const std::string *root : {&roots.windows, &roots.system, &roots.programs})
        if (!root->empty() && Below(path, *root)) return true;
    return false;
}

}  // namespace

Roots Roots::Current() {
    Roots roots;
    roots.windows = NormalRoot(platform::dirs::WindowsDirectory());
    roots.system = NormalRoot(platform::dirs::SystemDirectory());
    roots.programs = roots.windows.empty() ? std::string() : roots.windows + "/programs";
    return roots;
}

// Keeps the steps as a stack: "/a/./b//../c" pushes a and b, drops b at the ".." and gives "/a/c".
// "/a/../.." is refused, because the second ".." finds the stack empty.
std::optional<std::string> NormalAbsolute(std::string_view name) {
    if (name.empty() || !names::IsSeparator(name.front())) return std::nullopt;
    std::vector<std::string_view> steps;
    size_t at = 0;
    while (at < name.size()) {
        while (at < name.size() && names::IsSeparator(name[at])) ++at;
        size_t end = at;
        while (end < name.size() && !names::IsSeparator(name[end])) ++end;
        std::string_view step = name.substr(at, end - at);
        at = end;
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            if (steps.empty()) return std::nullopt;
            steps.pop_back();
            continue;
        }
        steps.push_back(step);
    }
    // A name such as "/a/.." leaves no steps, and the loop below would give an empty text for it.
    if (steps.empty()) return std::string("/");
    std::string normal;
    for (std::string_view step : steps) {
        normal += '/';
        normal += step;
    }
    return normal;
}

bool Below(std::string_view path, std::string_view root) {
    if (root.empty()) return false;
    // This root ends in its own separator, so the test below, which looks for a "/" after the
    // root, would not fit it.
    if (root == "/") return path.size() > 1 && path.front() == '/';
    // The separator after the root is what keeps "/etc/zelda" from counting as below "/etc/zel".
    return path.size() > root.size() + 1 && path.substr(0, root.size()) == root && path[root.size()] == '/';
}

std::optional<std::string> DestinationFile(const Roots &roots, std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::string full = names::IsSeparator(name.front()) ? std::string(name)
                                                         : roots.windows + "/" + std::string(name);
    // Joined to an empty root, "a.ini" would become "/a.ini", a name at the top of the file
    // system.
    if (roots.windows.empty() && !names::IsSeparator(name.front())) return std::nullopt;
    std::optional<std::string> normal = NormalAbsolute(full);
    if (!normal || !InsideAnyRoot(roots, *normal)) return std::nullopt;
    return names::ResolveCase(*normal);
}

std::optional<std::string> SourceFile(std::string_view disk, std::string_view scriptFolder, std::string_view name) {
    if (name.empty()) return std::nullopt;
    // The folder goes in front even of a name that starts with a separator: "/x" in "/d/s" gives
    // "/d/s/x". A ".." may leave the script's folder but not the disk, so "../b" gives "/d/b" when
    // the disk is "/d".
    std::optional<std::string> normal = NormalAbsolute(std::string(scriptFolder) + "/" + std::string(name));
    if (!normal || !Below(*normal, disk)) return std::nullopt;
    return names::ResolveCase(*normal);
}

std::optional<std::string> AbsoluteName(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (names::IsSeparator(name.front())) return NormalAbsolute(name);
    std::string current = platform::dirs::CurrentDirectory();
    if (current.empty()) return std::nullopt;
    return NormalAbsolute(current + "/" + std::string(name));
}

}  // namespace zel::install
