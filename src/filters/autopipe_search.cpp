// The search of the automatic pipes: tag lists completed on both ends,
// compared, changed by the conversions of the table, and a best-first
// search over the states they reach that stops at the first state that
// satisfies the target.
//
// The lists are completed as lists sorted by tag number, each tag once (the
// order of a list's pairs means nothing then). Inside the search a state is
// only its values of the tags that the table's conversions name, each at
// its fixed place: no conversion changes any other tag, so every state of
// one search holds the start's values of the others, and what they
// contribute to a comparison with the target or to a score is worked out
// once, from the start.

#include <zel/errors.h>

#include <algorithm>
#include <map>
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

// TARGET on either side takes the other's value; in lenient mode ANY on
// either side matches too.
bool SameValue(int32_t x, int32_t y, Mode mode) {
    return x == y || x == TARGET || y == TARGET || (mode == Mode::Lenient && (x == ANY || y == ANY));
}

bool IsTableTag(int32_t tag) {
    return std::find(std::begin(kTableTags), std::end(kTableTags), tag) != std::end(kTableTags);
}

// A state's (or the goal's) values of the table's tags. Two of them match
// when every tag that both hold has the same value (tags that only one
// holds do not count).
struct Dense {
    std::array<int32_t, kTableTagCount> values{};
    uint32_t held = 0;  // bit i: the tag of place i is there

    static_assert(kTableTagCount <= 32);
    explicit Dense(std::span<const Pair> list) {
        for (size_t i = 0; i < kTableTagCount; ++i) {
            if (const Pair *p = Find(list, kTableTags[i])) {
                values[i] = p->value;
                held |= 1u << i;
            }
        }
    }
    bool Holds(size_t i) const { return held & (1u << i); }
};

bool Matches(const Dense &a, const Dense &b, Mode mode) {
    for (uint32_t both = a.held & b.held; both; both &= both - 1) {
        int i = __builtin_ctz(both);
        if (!SameValue(a.values[i], b.values[i], mode)) return false;
    }
    return true;
}

bool InputMatches(const Dense &state, const Entry &entry) {
    for (uint32_t c = 0; c < entry.checkCount; ++c) {
        uint8_t k = entry.checks[c];
        uint8_t slot = entry.slots[k];
        if (state.Holds(slot) && !SameValue(state.values[slot], entry.conversions[k].input, Mode::Lenient))
            return false;
    }
    return true;
}

// The target as the search compares with it: its table tags, and what the
// start's other tags make of the comparison and the score.
struct Goal {
    Dense table;
    bool restMatches = true;  // the start's other tags match the goal's
    int32_t restScore = 0;    // and take this much from every score

    Goal(const State &goal, const State &start) : table(goal) {
        std::vector<Pair> rest;
        for (const Pair &p : start)
            if (!IsTableTag(p.tag)) rest.push_back(p);
        for (const Pair &wanted : goal) {
            if (IsTableTag(wanted.tag)) continue;
            const Pair *held = Find(rest, wanted.tag);
            if (!held) {
                --restScore;
            } else {
                if (!SameValue(held->value, wanted.value, Mode::Lenient)) restMatches = false;
                if (held->value != wanted.value && held->value != ANY && wanted.value != ANY) --restScore;
            }
        }
    }

    bool Reached(const Dense &state) const { return restMatches && Matches(state, table, Mode::Lenient); }

    // 30, less one for every tag of the goal that the state lacks or holds
    // with another value (neither being ANY).
    int32_t Score(const Dense &state) const {
        int32_t score = kFullScore + restScore;
        for (uint32_t wanted = table.held; wanted; wanted &= wanted - 1) {
            int i = __builtin_ctz(wanted);
            int32_t x = state.values[i], y = table.values[i];
            if (!state.Holds(static_cast<size_t>(i)) || (x != y && x != ANY && y != ANY)) --score;
        }
        return score;
    }
};

// The entry's outputs over the state; an output TARGET takes the goal's
// value (0 when it lacks the tag).
Dense Apply(const Dense &state, const Entry &entry, const Goal &goal) {
    Dense out = state;
    for (uint32_t k = 0; k < entry.count; ++k) {
        uint8_t slot = entry.slots[k];
        int32_t value = entry.conversions[k].output;
        if (value == TARGET) value = goal.table.Holds(slot) ? goal.table.values[slot] : 0;
        out.values[slot] = value;
        out.held |= 1u << slot;
    }
    return out;
}

struct Node {
    Dense state;
    int32_t cost;
    int32_t rank;        // score minus cost
    const Entry *entry;  // null for the start
    int32_t parent;      // -1 for the start
    int32_t next;        // the following node of the list, -1 at its end
    int32_t sameKey;     // the next node of the same duplicate-check bucket
    bool wild;           // holds TARGET in a key tag: in no bucket
    uint64_t key;
};

// The search's nodes, in one list that the search walks from the start.
//
// Two things make a search with thousands of nodes cheap without changing
// what it finds:
//  - Every state holds every tag that the start holds (a conversion only
//    changes or adds values), so two states that match strictly agree on
//    the start's tags, unless one of them holds TARGET there. States are
//    kept in buckets by those values, and a new state is compared only with
//    its bucket and with the few states that hold a TARGET.
//  - The part of the list after the node being expanded is always ordered
//    by rank, highest first (every insertion keeps it so), so a new node's
//    place is after the last node of the lowest rank not below its own:
//    the list remembers the last node of each rank there.
class NodeList {
public:
    explicit NodeList(const Dense &start) : keyTags_(start.held) { buckets_.assign(kFirstBuckets, -1); }

    const Node &operator[](int32_t i) const { return nodes_[static_cast<size_t>(i)]; }

    // The start's values of a state, hashed; wild when one is TARGET.
    struct Key {
        uint64_t hash = 14695981039346656037ull;
        bool wild = false;
    };
    Key KeyOf(const Dense &state) const {
        Key key;
        for (uint32_t tags = keyTags_; tags; tags &= tags - 1) {
            int32_t value = state.values[__builtin_ctz(tags)];
            if (value == TARGET) key.wild = true;
            key.hash = (key.hash ^ static_cast<uint32_t>(value)) * 1099511628211ull;
        }
        return key;
    }

    int32_t Add(const Dense &state, Key k, int32_t cost, int32_t rank, const Entry *entry, int32_t parent) {
        bool wild = k.wild;
        uint64_t key = k.hash;
        if (nodes_.size() + 1 > buckets_.size() / 2) Rehash();
        Node node{state, cost, rank, entry, parent, -1, -1, wild, key};
        auto index = static_cast<int32_t>(nodes_.size());
        if (wild) {
            wild_.push_back(index);
        } else {
            int32_t &head = buckets_[key & (buckets_.size() - 1)];
            node.sameKey = head;
            head = index;
        }
        nodes_.push_back(node);
        return index;
    }

    // The node that is expanded next: it leaves the ordered part.
    void Take(int32_t node) {
        auto last = lastOfRank_.find(nodes_[static_cast<size_t>(node)].rank);
        if (last != lastOfRank_.end() && last->second == node) lastOfRank_.erase(last);
    }

    // Puts node after `after` (the node being expanded), before the first
    // later node of lower rank.
    void InsertAfter(int32_t after, int32_t node) {
        int32_t rank = nodes_[static_cast<size_t>(node)].rank;
        auto notBelow = lastOfRank_.lower_bound(rank);
        int32_t previous = notBelow == lastOfRank_.end() ? after : notBelow->second;
        nodes_[static_cast<size_t>(node)].next = nodes_[static_cast<size_t>(previous)].next;
        nodes_[static_cast<size_t>(previous)].next = node;
        lastOfRank_[rank] = node;
    }

    // Whether some node's state matches state strictly (the node's state
    // first).
    bool HoldsMatch(const Dense &state, Key k) const {
        uint64_t key = k.hash;
        if (k.wild) {
            for (const Node &node : nodes_)
                if (Matches(node.state, state, Mode::Strict)) return true;
            return false;
        }
        for (int32_t n = buckets_[key & (buckets_.size() - 1)]; n != -1; n = nodes_[static_cast<size_t>(n)].sameKey) {
            const Node &node = nodes_[static_cast<size_t>(n)];
            if (node.key == key && Matches(node.state, state, Mode::Strict)) return true;
        }
        for (int32_t n : wild_)
            if (Matches(nodes_[static_cast<size_t>(n)].state, state, Mode::Strict)) return true;
        return false;
    }

private:
    static constexpr size_t kFirstBuckets = 256;

    void Rehash() {
        buckets_.assign(buckets_.size() * 2, -1);
        for (size_t i = 0; i < nodes_.size(); ++i) {
            Node &node = nodes_[i];
            if (node.wild) continue;
            int32_t &head = buckets_[node.key & (buckets_.size() - 1)];
            node.sameKey = head;
            head = static_cast<int32_t>(i);
        }
    }

    uint32_t keyTags_;
    BlockVector<Node> nodes_;
    BlockVector<int32_t> buckets_;
    BlockVector<int32_t> wild_;
    std::map<int32_t, int32_t> lastOfRank_;  // rank -> last node of that rank after the expanded one
};

// Calls visit with every installed entry that may apply to state, newest
// first, until it answers true; answers whether one did. Only the entries
// that take the state's compression can apply, so where the state names
// one plainly, the others are not looked at.
template <typename Visit>
bool ForEachCandidate(const InstalledTable &table, const Dense &state, Visit visit) {
    constexpr size_t kCompression = TableSlot(259);
    int32_t compression = state.values[kCompression];
    if (!state.Holds(kCompression) || compression == ANY || compression == TARGET) {
        for (const Entry *entry : table.entries)
            if (visit(*entry)) return true;
        return false;
    }
    const BlockVector<const Entry *> *named = nullptr;
    for (const auto &list : table.byCompression)
        if (list.compression == compression) named = &list.entries;
    auto a = table.anyCompression.begin(), aEnd = table.anyCompression.end();
    const Entry *const *b = named ? named->data() : nullptr;
    const Entry *const *bEnd = named ? b + named->size() : nullptr;
    // Both lists run newest first, that is from the table's end.
    while (a != aEnd || b != bEnd) {
        const Entry *entry;
        if (b == bEnd || (a != aEnd && *a > *b))
            entry = *a++;
        else
            entry = *b++;
        if (visit(*entry)) return true;
    }
    return false;
}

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
        for (uint32_t k = 0; k < entry.count; ++k) {
            if (entry.conversions[k].output != TARGET) continue;
            outcome.text += ',';
            outcome.text += std::to_string(nodes[n].state.values[entry.slots[k]]);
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

    Dense first(start);
    Goal wanted(goal, start);
    if (wanted.Reached(first)) return 0;

    std::shared_ptr<const InstalledTable> shared;
    if (!table) {
        int32_t status = 0;
        shared = Table(&status);
        if (!shared) return status;
        table = shared.get();
    }

    NodeList nodes(first);
    nodes.Add(first, nodes.KeyOf(first), 0, wanted.Score(first), nullptr, -1);
    for (int32_t n = 0; n != -1; n = nodes[n].next) {
        nodes.Take(n);
        if (nodes[n].cost >= costLimit) continue;
        ++outcome->nodesExpanded;
        const Dense state = nodes[n].state;
        const int32_t cost = nodes[n].cost;
        bool reached = ForEachCandidate(*table, state, [&](const Entry &entry) {
            if (!InputMatches(state, entry)) return false;
            Dense next = Apply(state, entry, wanted);
            NodeList::Key key = nodes.KeyOf(next);
            if (nodes.HoldsMatch(next, key)) return false;
            int32_t made = nodes.Add(next, key, cost + entry.cost, wanted.Score(next) - (cost + entry.cost), &entry, n);
            nodes.InsertAfter(n, made);
            ++outcome->nodesMade;
            if (!wanted.Reached(next)) return false;
            WriteChain(nodes, made, *outcome);
            return true;
        });
        if (reached) return outcome->filters;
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
