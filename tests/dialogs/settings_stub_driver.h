// A stub driver for the settings dialog's lists: it answers the tag and
// choice messages from tables the test fills (values, lists, ranges, and
// choices that depend on other tags), logs what it is sent, and nothing
// else. The lists reach it through a ZelDrvHandle, as they reach a real
// driver.
#ifndef ZEL_TESTS_DIALOGS_SETTINGS_STUB_DRIVER_H
#define ZEL_TESTS_DIALOGS_SETTINGS_STUB_DRIVER_H

#include <zel/zel.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace zel::test {

// Answers driver messages inside the test process. A message sent through handle() reaches
// Procedure, which finds the StubDriver behind the record pointer, logs the message and hands it
// to Answer. Answer looks the tag up in the public tables at that moment, so a test may change
// them between two messages. A tag's choices are computed anew for each choice message, from a
// function that may read the other tables.
class StubDriver {
public:
    using Pair = std::pair<int32_t, int32_t>;
    // A filled range goes before the lists: it counts as three entries, whatever the vectors hold.
    struct Choices {
        uint32_t flags = ZEL_CHOICE_LIST;
        std::vector<int32_t> longs;
        std::vector<Pair> rationals;
        std::vector<std::string> texts;
        // A range: minimum, maximum and step (longs or rationals).
        std::optional<std::vector<Pair>> range;
    };
    // Choices computed when asked (they may depend on other tags).
    using ChoicesOf = std::function<Choices(StubDriver &)>;

    StubDriver() {
        // This has to come before the owner is set, as it would wipe that pointer too.
        std::memset(&record_, 0, sizeof record_);
        handle_.lpfnProc = &StubDriver::Procedure;
        handle_.Self = &record_.record;
        record_.owner = this;
    }
    // The handle points into this object and the record points back at it, so a copy would still
    // lead to the first object.
    StubDriver(const StubDriver &) = delete;
    StubDriver &operator=(const StubDriver &) = delete;

    const ZelDrvHandle &handle() const { return handle_; }

    std::map<uint16_t, int32_t> longs;
    std::map<uint16_t, Pair> rationals;
    std::map<uint16_t, std::string> texts;
    std::map<uint16_t, ChoicesOf> choices;
    // Tags whose values cannot be read.
    std::vector<uint16_t> unreadable;
    // Every message sent, as (message, p1).
    std::vector<std::pair<uint32_t, uintptr_t>> log;

    // The function keeps its own copy of the choices, so later changes to the caller's object have
    // no effect.
    void Fixed(uint16_t tag, Choices c) {
        choices[tag] = [c](StubDriver &) { return c; };
    }
    static Choices LongRange(int32_t low, int32_t high, int32_t step) {
        Choices c;
        c.flags = ZEL_CHOICE_RANGE;
        // The denominators of 1 let the same range answer the rational message too: LongRange(100,
        // 600, 50) is read as 100/1, 600/1 and 50/1.
        c.range = std::vector<Pair>{{low, 1}, {high, 1}, {step, 1}};
        return c;
    }
    static Choices RationalRange(Pair low, Pair high, Pair step) {
        Choices c;
        c.flags = ZEL_CHOICE_RANGE;
        c.range = std::vector<Pair>{low, high, step};
        return c;
    }
    // The values written to a tag, in order.
    std::vector<int32_t> SetsOf(uint16_t tag) const {
        std::vector<int32_t> values;
        for (auto &[t, value] : sets)
            if (t == tag) values.push_back(value);
        return values;
    }
    // The log holds codes already passed through ZM_MESSAGE, so the argument must be such a code.
    size_t Count(uint32_t message) const {
        size_t n = 0;
        for (auto &entry : log) n += entry.first == message;
        return n;
    }

private:
    // The driver record must stay the first member: Procedure gets its address and casts it back
    // to the whole Record to reach the owner.
    struct Record {
        ZelDrvD record;
        StubDriver *owner;
    };

    bool Unreadable(uint16_t tag) const {
        for (uint16_t t : unreadable)
            if (t == tag) return true;
        return false;
    }

    int32_t Answer(uint32_t message, uintptr_t p1, uintptr_t p2) {
        // The high word is a choice index for the choice messages, but the buffer size for
        // ZM_TAG_GET_ASCII.
        uint16_t tag = ZEL_LOWORD(p1), index = ZEL_HIWORD(p1);
        auto *words = reinterpret_cast<int32_t *>(p2);
        switch (message) {
        case ZM_TAG_GET_LONG:
            if (Unreadable(tag) || !longs.count(tag)) return ZERR_TAG_NOT_FOUND;
            *words = longs[tag];
            return 0;
        case ZM_TAG_SET_LONG:
            // The write is noted before the tag is looked up, so SetsOf also returns values
            // refused with ZERR_TAG_NOT_FOUND.
            sets.push_back({tag, static_cast<int32_t>(p2)});
            if (!longs.count(tag)) return ZERR_TAG_NOT_FOUND;
            longs[tag] = static_cast<int32_t>(p2);
            return 0;
        case ZM_TAG_GET_RATIONAL:
            if (Unreadable(tag) || !rationals.count(tag)) return ZERR_TAG_NOT_FOUND;
            words[0] = rationals[tag].first;
            words[1] = rationals[tag].second;
            return 0;
        case ZM_TAG_GET_ASCII: {
            if (Unreadable(tag) || !texts.count(tag)) return ZERR_TAG_NOT_FOUND;
            // The size includes the terminator: with 4, "abcdef" is cut to "abc" and the zero byte
            // fills the fourth place.
            std::string text = texts[tag].substr(0, index ? index - 1u : 0u);
            std::memcpy(reinterpret_cast<char *>(p2), text.c_str(), text.size() + 1);
            return 0;
        }
        case ZM_TAG_SAVE_VALUE:
            // Saves form a stack of whole snapshots, whatever tag is named. The log, the noted
            // writes and the choices are not part of them.
            saved_.push_back({longs, rationals, texts});
            return 0;
        case ZM_TAG_RESTORE_VALUE:
            if (saved_.empty()) return ZERR_BAD_PARAM;
            std::tie(longs, rationals, texts) = saved_.back();
            saved_.pop_back();
            return 0;
        default:
            break;
        }
        auto found = choices.find(tag);
        if (found == choices.end()) return ZERR_TAG_NOT_FOUND;
        Choices c = found->second(*this);
        size_t count = c.range ? 3 : c.longs.size() + c.rationals.size() + c.texts.size();
        // The special indexes become positions first. The last entry of a range is 1, its maximum,
        // since the step comes after it. With empty lists, count - 1 wraps to a huge number, which
        // the size checks below refuse.
        size_t at = index == ZEL_CHOICE_FIRST  ? 0
                    : index == ZEL_CHOICE_LAST ? (c.range ? 1 : count - 1)
                    : index == ZEL_CHOICE_STEP ? 2
                                               : index;
        switch (message) {
        case ZM_CHOICE_GET_COUNT:
            *reinterpret_cast<uint16_t *>(p2) = static_cast<uint16_t>(count);
            return 0;
        case ZM_CHOICE_GET_FLAGS:
            *reinterpret_cast<uint32_t *>(p2) = c.flags;
            return 0;
        case ZM_CHOICE_GET_LONG:
            if (c.range && at < 3) {
                *words = c.range->at(at).first;
                return 0;
            }
            if (at >= c.longs.size()) return ZERR_BAD_PARAM;
            *words = c.longs[at];
            return 0;
        case ZM_CHOICE_GET_RATIONAL:
            if (c.range && at < 3) {
                words[0] = c.range->at(at).first;
                words[1] = c.range->at(at).second;
                return 0;
            }
            if (at >= c.rationals.size()) return ZERR_BAD_PARAM;
            words[0] = c.rationals[at].first;
            words[1] = c.rationals[at].second;
            return 0;
        // The length counts the terminator, so "A4" gives 3, which is what ZM_CHOICE_GET_ASCII
        // writes.
        case ZM_CHOICE_GET_ASCII_LEN:
            if (at >= c.texts.size()) return ZERR_BAD_PARAM;
            *reinterpret_cast<uint16_t *>(p2) = static_cast<uint16_t>(c.texts[at].size() + 1);
            return 0;
        case ZM_CHOICE_GET_ASCII:
            if (at >= c.texts.size()) return ZERR_BAD_PARAM;
            std::memcpy(reinterpret_cast<char *>(p2), c.texts[at].c_str(), c.texts[at].size() + 1);
            return 0;
        // Any other message to a tag that has choices succeeds without writing through p2.
        default:
            return 0;
        }
    }

    static int32_t ZEL_CALL Procedure(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
        StubDriver *self = reinterpret_cast<Record *>(record)->owner;
        uint32_t m = ZM_MESSAGE(message);
        self->log.push_back({m, p1});
        return self->Answer(m, p1, p2);
    }

    Record record_;
    ZelDrvHandle handle_{};
    std::vector<std::pair<uint16_t, int32_t>> sets;
    std::vector<std::tuple<std::map<uint16_t, int32_t>, std::map<uint16_t, Pair>, std::map<uint16_t, std::string>>>
        saved_;
};

}  // namespace zel::test

#endif
