// The automatic conversion pipes inside the library: the conversion table,
// the shared table of installed conversions, tag lists and the search, for
// the exports (autopipe.cpp, autopipe_vorn.cpp), the tests and the
// benchmarks.
#ifndef ZEL_FILTERS_AUTOPIPE_INTERNAL_H
#define ZEL_FILTERS_AUTOPIPE_INTERNAL_H

#include <zel/autopipe.h>
#include <zel/memory.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::autopipe {

// ---- Memory -------------------------------------------------------------

// Containers of the search and the table take their memory from the
// library's pointer blocks, so that memory that runs out there is seen
// (and can be made to run out in the tests) like everywhere else.
template <typename T>
struct BlockAllocator {
    using value_type = T;
    BlockAllocator() = default;
    template <typename U>
    BlockAllocator(const BlockAllocator<U> &) noexcept {}
    T *allocate(size_t n) {
        if (n > std::numeric_limits<uint32_t>::max() / sizeof(T)) throw std::bad_alloc();
        void *block = ZelMemAllocPtr(static_cast<uint32_t>(n * sizeof(T)), 0);
        if (!block) throw std::bad_alloc();
        return static_cast<T *>(block);
    }
    void deallocate(T *block, size_t) noexcept { ZelMemFreePtr(block); }
    template <typename U>
    bool operator==(const BlockAllocator<U> &) const noexcept {
        return true;
    }
};

template <typename T>
using BlockVector = std::vector<T, BlockAllocator<T>>;

// ---- Tag lists ----------------------------------------------------------

struct Pair {
    int32_t tag;
    int32_t value;
    bool operator==(const Pair &) const = default;
};

// A tag list in its own order, each tag once.
using TagList = std::vector<Pair>;

// Reads a caller's tag list (count, then pairs). A tag listed twice keeps
// its first value. Nothing for a null list, or a count that is negative or
// above ZEL_AUTOPIPE_LIST_MAX.
std::optional<TagList> ReadList(const int32_t *list);

// The value of tag in list, or nothing.
std::optional<int32_t> ValueOf(const TagList &list, int32_t tag);

// ---- The conversion table -----------------------------------------------

struct Conversion {
    int32_t tag;
    int32_t input;
    int32_t output;
};

inline constexpr size_t kMostConversions = 8;

// Every tag that the conversions of the table name, each with its place in
// a search's dense view of a state.
inline constexpr int32_t kTableTags[] = {259,  262,  284,  1688, 277,  258,  274,  276,  5416,
                                         ZEL_AUTOPIPE_TAG_EXPANDED, 266, 1824, 1826, 1685, 1687, 1684, 1686, 5135};
inline constexpr size_t kTableTagCount = std::size(kTableTags);

constexpr uint8_t TableSlot(int32_t tag) {
    for (size_t i = 0; i < kTableTagCount; ++i)
        if (kTableTags[i] == tag) return static_cast<uint8_t>(i);
    throw "a conversion names a tag missing from kTableTags";
}

// One conversion of the table: its cost, the filter text (one module,
// optionally with ",argument", or two joined by "|"; empty for a
// relabelling) and the value each listed tag must have before and has
// after.
struct Entry {
    int32_t cost = 0;
    std::string_view filter;
    uint32_t count = 0;
    std::array<Conversion, kMostConversions> conversions{};
    // The place of each conversion's tag among kTableTags.
    std::array<uint8_t, kMostConversions> slots{};
    // The conversions whose input is not ANY (which takes every value), by
    // their index: all that deciding whether the entry applies looks at.
    uint32_t checkCount = 0;
    std::array<uint8_t, kMostConversions> checks{};

    constexpr Entry(int32_t entryCost, std::string_view filterText, std::initializer_list<Conversion> list)
        : cost(entryCost), filter(filterText) {
        for (const Conversion &c : list) {
            if (c.input != ZEL_AUTOPIPE_ANY) checks[checkCount++] = static_cast<uint8_t>(count);
            slots[count] = TableSlot(c.tag);
            conversions[count++] = c;
        }
    }
    std::span<const Conversion> list() const { return {conversions.data(), count}; }
    // True when some output takes the target's value.
    bool TakesTarget() const;
};

// The 131 conversions in table order (the search visits them newest, that
// is last, first).
std::span<const Entry> ConversionTable();

// 1-based number of an entry of ConversionTable().
inline size_t EntryNumber(const Entry *entry) {
    return static_cast<size_t>(entry - ConversionTable().data()) + 1;
}

// The process's table of installed conversions.
struct InstalledTable {
    // Available entries, newest first.
    BlockVector<const Entry *> entries;
    // The same entries split by what they ask of the compression (259),
    // each list newest first: those that name one compression, by that
    // compression, and those that take any.
    struct ForCompression {
        int32_t compression;
        BlockVector<const Entry *> entries;
    };
    BlockVector<ForCompression> byCompression;
    BlockVector<const Entry *> anyCompression;
    // ":" then every installed module name (upper case, no extension)
    // followed by ":".
    std::string modules;
    bool noCompress = false;
};

// The table of the conversions whose modules modules (the form of
// InstalledTable::modules) names.
InstalledTable TableFor(std::string modules, bool noCompress = false);

// The installed table, built on first use; null with the status when the
// build failed (ZERR_NO_MEMORY), and then built again at the next call.
std::shared_ptr<const InstalledTable> Table(int32_t *status);
// Forgets the table and its module list: the next use builds them again.
void ForgetTable();

// The module list of the four directories, as it is now.
std::string ListModules();

// True when every module of a filter text occurs in modules.
bool FilterAvailable(std::string_view filter, std::string_view modules);

// ---- The search ---------------------------------------------------------

inline constexpr int32_t kNoLimit = 100;

// What a search found, for the callers that want more than the text.
struct SearchOutcome {
    std::string text;
    int32_t filters = 0;
    int32_t cost = 0;
    // Entry numbers of the chain, relabellings included, start first.
    std::vector<size_t> path;
    size_t nodesMade = 0;
    size_t nodesExpanded = 0;
};

// The best-first search from source to target with the cost limit:
// returns the number of filters (0 when the source satisfies the target)
// and fills *outcome, or ZERR_BAD_PARAM (no chain) or ZERR_NO_MEMORY.
// table null: the process's table.
int32_t Search(const TagList &source, const TagList &target, int32_t costLimit, SearchOutcome *outcome,
               const InstalledTable *table = nullptr);

// Copies text into buffer (size bytes): ZERR_BAD_PATH, with the empty
// text written, when it does not fit.
int32_t WriteText(const std::string &text, char *buffer, uint32_t size);

// ---- The image-processing module ----------------------------------------

// Releases the image-processing module, which the first search that asks
// for it loads and keeps (autopipe_vorn.cpp).
void ForgetImageProcessor();

// ---- ZelAutoPipeVornEx ----------------------------------------------------

int32_t Vorn(const void *scanner, const int32_t *target, char *text, uint32_t size);

}  // namespace zel::autopipe

#endif
