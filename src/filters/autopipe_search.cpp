// The search of the automatic pipes: tag lists completed on both ends,
// compared, changed by the conversions of the table, and a best-first
// search over the states they reach that stops at the first state that
// satisfies the target.
//
// Inside the search a state is a list sorted by tag number, each tag once:
// the order of a list's pairs means nothing once every tag is there once,
// and sorted lists compare in one pass.

#include <zel/errors.h>

#include <algorithm>
#include <string>

#include "filters/autopipe_internal.h"
#include "runtime/bounded_copy.h"

namespace zel::autopipe {
namespace {

constexpr int32_t ANY = ZEL_AUTOPIPE_ANY;
constexpr int32_t TARGET = ZEL_AUTOPIPE_TARGET;
constexpr int32_t UNKNOWN = ZEL_AUTOPIPE_UNKNOWN;

// The value a tag missing from a list takes when the list is completed.
constexpr Pair kDefaults[] = {{1684, 0}, {1686, 0}, {1687, 1}, {277, 1}, {262, 0}, {258, 1},
                              {259, 1},  {284, 1},  {274, 1},  {276, 1}, {266, 1}, {5135, 0}};

// A state's score against the goal counts down from here, one for every
// tag of the goal that the state lacks or holds with another value.
constexpr int32_t kFullScore = 30;

using State = TagList;  // sorted by tag

const Pair *Find(std::span<const Pair> state, int32_t tag) {
    auto at = std::lower_bound(state.begin(), state.end(), tag,
                               [](const Pair &p, int32_t t) { return p.tag < t; });
    return at != state.end() && at->tag == tag ? &*at : nullptr;
}

void Put(State &state, int32_t tag, int32_t value) {
    auto at = std::lower_bound(state.begin(), state.end(), tag,
                               [](const Pair &p, int32_t t) { return p.tag < t; });
    if (at != state.end() && at->tag == tag)
        at->value = value;
    else
        state.insert(at, {tag, value});
}

State Sorted(const TagList &list) {
    State state(list);
    std::stable_sort(state.begin(), state.end(), [](const Pair &a, const Pair &b) { return a.tag < b.tag; });
    return state;
}

// Every pair of completion whose tag the state lacks, with its own value.
void CompleteExplicit(State &state, std::initializer_list<Pair> completion) {
    for (const Pair &p : completion)
        if (!Find(state, p.tag)) Put(state, p.tag, p.value);
}

// Every tag that the state lacks, with its default value; tags without a
// default are left out, and photometric interpretation follows the samples
// per pixel (0 for one sample or none, 2 for three, else left out).
template <typename Tags>
void CompleteDefaulted(State &state, const Tags &tags) {
    for (int32_t tag : tags) {
        if (Find(state, tag)) continue;
        if (tag == 262) {
            const Pair *samples = Find(state, 277);
            if (!samples || samples->value == 1)
                Put(state, 262, 0);
            else if (samples->value == 3)
                Put(state, 262, 2);
            continue;
        }
        for (const Pair &d : kDefaults)
            if (d.tag == tag) Put(state, tag, d.value);
    }
}

enum class Mode { Lenient, Strict };

// Every tag that both lists hold must have equal values; TARGET on either
// side takes the other's value, and in lenient mode ANY on either side
// matches too. Tags that only one list holds do not count.
bool Matches(std::span<const Pair> a, std::span<const Pair> b, Mode mode) {
    auto i = a.begin(), j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (i->tag < j->tag) {
            ++i;
        } else if (j->tag < i->tag) {
            ++j;
        } else {
            int32_t x = i->value, y = j->value;
            bool same = x == y || x == TARGET || y == TARGET ||
                        (mode == Mode::Lenient && (x == ANY || y == ANY));
            if (!same) return false;
            ++i;
            ++j;
        }
    }
    return true;
}

bool InputMatches(std::span<const Pair> state, const Entry &entry) {
    for (const Conversion &c : entry.list()) {
        const Pair *held = Find(state, c.tag);
        if (!held) continue;
        int32_t x = held->value, y = c.input;
        if (!(x == y || x == TARGET || y == TARGET || x == ANY || y == ANY)) return false;
    }
    return true;
}

// The entry's outputs, then every pair of the state whose tag they do not
// name; an output TARGET takes the goal's value (0 when it lacks the tag).
void Apply(std::span<const Pair> state, const Entry &entry, const State &goal, State &out) {
    out.assign(state.begin(), state.end());
    for (const Conversion &c : entry.list()) {
        int32_t value = c.output;
        if (value == TARGET) {
            const Pair *wanted = Find(goal, c.tag);
            value = wanted ? wanted->value : 0;
        }
        Put(out, c.tag, value);
    }
}

int32_t Score(std::span<const Pair> state, const State &goal) {
    int32_t score = kFullScore;
    for (const Pair &wanted : goal) {
        const Pair *held = Find(state, wanted.tag);
        if (!held)
            --score;
        else if (held->value != wanted.value && held->value != ANY && wanted.value != ANY)
            --score;
    }
    return score;
}

struct Node {
    uint32_t offset;  // first pair of the state in the pool
    uint32_t length;
    int32_t cost;
    int32_t rank;    // score minus cost
    const Entry *entry;  // null for the start
    int32_t parent;  // -1 for the start
    int32_t next;    // the following node of the list, -1 at its end
};

class NodeList {
public:
    std::span<const Pair> StateOf(const Node &node) const { return {pool_.data() + node.offset, node.length}; }
    const Node &operator[](int32_t i) const { return nodes_[static_cast<size_t>(i)]; }
    size_t size() const { return nodes_.size(); }

    int32_t Add(const State &state, int32_t cost, int32_t rank, const Entry *entry, int32_t parent) {
        Node node{static_cast<uint32_t>(pool_.size()), static_cast<uint32_t>(state.size()), cost, rank, entry,
                  parent, -1};
        pool_.insert(pool_.end(), state.begin(), state.end());
        nodes_.push_back(node);
        return static_cast<int32_t>(nodes_.size() - 1);
    }
    // Puts node after `after`, before the first later node of lower rank.
    void InsertAfter(int32_t after, int32_t node) {
        int32_t previous = after;
        int32_t following = nodes_[static_cast<size_t>(after)].next;
        int32_t rank = nodes_[static_cast<size_t>(node)].rank;
        while (following != -1 && nodes_[static_cast<size_t>(following)].rank >= rank) {
            previous = following;
            following = nodes_[static_cast<size_t>(following)].next;
        }
        nodes_[static_cast<size_t>(node)].next = following;
        nodes_[static_cast<size_t>(previous)].next = node;
    }
    bool HoldsMatch(const State &state) const {
        for (const Node &node : nodes_)
            if (Matches(StateOf(node), state, Mode::Strict)) return true;
        return false;
    }

private:
    BlockVector<Node> nodes_;
    BlockVector<Pair> pool_;
};

// The chain that leads to node: from the start along the parent links.
void WriteChain(const NodeList &nodes, int32_t goal, SearchOutcome &outcome) {
    std::vector<int32_t> chain;
    for (int32_t n = goal; nodes[n].parent != -1; n = nodes[n].parent) chain.push_back(n);
    std::reverse(chain.begin(), chain.end());
    for (int32_t n : chain) {
        const Entry &entry = *nodes[n].entry;
        outcome.path.push_back(EntryNumber(&entry));
        if (entry.filter.empty()) continue;
        if (!outcome.text.empty()) outcome.text += '|';
        outcome.text += entry.filter;
        ++outcome.filters;
        outcome.cost += entry.cost;
        for (const Conversion &c : entry.list()) {
            if (c.output != TARGET) continue;
            const Pair *value = Find(nodes.StateOf(nodes[n]), c.tag);
            outcome.text += ',';
            outcome.text += std::to_string(value ? value->value : 0);
            break;
        }
    }
}

}  // namespace

std::optional<TagList> ReadList(const int32_t *list) {
    if (!list) return std::nullopt;
    int32_t count = list[0];
    if (count < 0 || count > ZEL_AUTOPIPE_LIST_MAX) return std::nullopt;
    TagList pairs;
    pairs.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        Pair p{list[1 + 2 * i], list[2 + 2 * i]};
        bool listed = std::any_of(pairs.begin(), pairs.end(), [&](const Pair &q) { return q.tag == p.tag; });
        if (!listed) pairs.push_back(p);
    }
    return pairs;
}

std::optional<int32_t> ValueOf(const TagList &list, int32_t tag) {
    for (const Pair &p : list)
        if (p.tag == tag) return p.value;
    return std::nullopt;
}

int32_t Search(const TagList &source, const TagList &target, int32_t costLimit, SearchOutcome *outcome,
               const InstalledTable *table) {
    *outcome = SearchOutcome{};
    State start = Sorted(source);
    CompleteDefaulted(start, std::initializer_list<int32_t>{274});
    CompleteExplicit(start, {{276, UNKNOWN}, {ZEL_AUTOPIPE_TAG_EXPANDED, 0}, {5416, UNKNOWN}});
    std::vector<int32_t> targetTags;
    for (const Pair &p : target) targetTags.push_back(p.tag);
    CompleteDefaulted(start, targetTags);

    State goal = Sorted(target);
    CompleteDefaulted(goal, std::initializer_list<int32_t>{276});
    CompleteExplicit(goal, {{274, UNKNOWN}, {5416, 1}});

    // Data of an unknown origin has an unknown flip state.
    if (const Pair *origin = Find(start, 5416); origin && origin->value != 1)
        for (Pair &p : start)
            if (p.tag == 276) p.value = UNKNOWN;

    if (Matches(start, goal, Mode::Lenient)) return 0;

    std::shared_ptr<const InstalledTable> shared;
    if (!table) {
        int32_t status = 0;
        shared = Table(&status);
        if (!shared) return status;
        table = shared.get();
    }

    NodeList nodes;
    nodes.Add(start, 0, Score(start, goal), nullptr, -1);
    State next;
    for (int32_t n = 0; n != -1; n = nodes[n].next) {
        if (nodes[n].cost >= costLimit) continue;
        ++outcome->nodesExpanded;
        for (const Entry *entry : table->entries) {
            if (!InputMatches(nodes.StateOf(nodes[n]), *entry)) continue;
            Apply(nodes.StateOf(nodes[n]), *entry, goal, next);
            if (nodes.HoldsMatch(next)) continue;
            int32_t cost = nodes[n].cost + entry->cost;
            int32_t made = nodes.Add(next, cost, Score(next, goal) - cost, entry, n);
            nodes.InsertAfter(n, made);
            ++outcome->nodesMade;
            if (Matches(next, goal, Mode::Lenient)) {
                WriteChain(nodes, made, *outcome);
                return outcome->filters;
            }
        }
    }
    return ZERR_BAD_PARAM;
}

int32_t WriteText(const std::string &text, char *buffer, uint32_t size) {
    if (text.size() >= size) {
        CopyBounded(buffer, size, "");
        return ZERR_BAD_PATH;
    }
    CopyBounded(buffer, size, text);
    return 0;
}

}  // namespace zel::autopipe
