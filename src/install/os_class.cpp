/*
 * Holds the system class as a bit mask and turns an OS list into a mask of the same bits, so that
 * the two can be matched bit by bit. The class is kOtherPlatform until a ScopedClass object
 * replaces it. Those objects save and restore one shared pair of atomics, so they must end in the
 * reverse order of their making.
 */
#include "install/os_class.h"

#include <atomic>

#include "platform/filenames.h"

namespace zel::install::os {
namespace {

// 0 while no test replaced the class.
std::atomic<uint32_t> replacedClass{0};
// Kept apart from the value, so that a class replaced by 0 still counts as replaced.
std::atomic<bool> replaced{false};

struct Name {
    std::string_view name;
    uint32_t bits;
};

constexpr Name kNames[] = {
    {"95", kFamily9x}, {"98", kWindows98}, {"ME", kWindowsMe}, {"95ONLY", kWindows95},
    {"NT", kFamilyNt}, {"NT4", kNt4},      {"2000", kWindows2000}, {"XP", kWindowsXp},
    {"NT351", kNt351},
};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

uint32_t Current() { return replaced.load() ? replacedClass.load() : kOtherPlatform; }

ScopedClass::ScopedClass(uint32_t bits) : saved_(replacedClass.load()), hadSaved_(replaced.load()) {
    replacedClass.store(bits);
    replaced.store(true);
}

ScopedClass::~ScopedClass() {
    replacedClass.store(saved_);
    replaced.store(hadSaved_);
}

uint32_t MaskOf(std::string_view list) {
    uint32_t named = 0, excluded = 0;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = Trimmed(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        bool exclude = !item.empty() && item.front() == '!';
        if (exclude) item = Trimmed(item.substr(1));
        for (const Name &entry : kNames) {
            if (!platform::names::EqualNoCase(item, entry.name)) continue;
            (exclude ? excluded : named) |= entry.bits;
            break;
        }
    }
    // Taken out last, so an exclusion wins wherever it stands: "!NT4,NT" gives 0x8F00 less 0x100,
    // which is 0x8E00. "!95" alone names nothing and ends as kNoSystem.
    uint32_t mask = named & ~excluded;
    return mask ? mask : kNoSystem;
}

std::string_view ScsiScriptFolder(uint32_t bits) {
    if (bits & kFamilyNt) return "ASPI";
    if (bits & kFamily9x) return "ASPI95";
    return {};
}

}  // namespace zel::install::os
