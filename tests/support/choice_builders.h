// Building choice items through the choice messages, the way a driver
// builds them: ZM_CHOICE_CREATE1, ZM_CHOICE_CREATE2, then the values.
#ifndef ZEL_TESTS_SUPPORT_CHOICE_BUILDERS_H
#define ZEL_TESTS_SUPPORT_CHOICE_BUILDERS_H

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <string>
#include <utility>
#include <vector>

namespace zel::test {

// ZelChoiceCreate1 takes no id, so the item is first named in ZelChoiceCreate2; values can be set
// by id after both calls. A failed ASSERT_EQ returns from this function alone: the caller goes on,
// with the failure recorded.
inline void PlaceItem(const void *h, uint32_t flags, uint16_t type, uint16_t count, uint16_t id,
                      uint16_t tag, uint16_t next) {
    ASSERT_EQ(ZelChoiceCreate1(h, flags, type, count), 0);
    ASSERT_EQ(ZelChoiceCreate2(h, id, tag, next), 0);
}

// Values go in by position from 0: {10, 20, 30} gives a count of 3 and the indices 0, 1 and 2. An
// empty list makes an item with count 0 and sets nothing.
inline void PlaceLongs(const void *h, uint16_t id, uint16_t tag, uint16_t next,
                       const std::vector<int32_t> &values, uint32_t flags = ZEL_CHOICE_LIST,
                       uint16_t type = ZEL_TYPE_LONG) {
    PlaceItem(h, flags, type, static_cast<uint16_t>(values.size()), id, tag, next);
    for (size_t k = 0; k < values.size(); ++k)
        ASSERT_EQ(ZelChoiceSetLong(h, id, static_cast<uint16_t>(k), values[k]), 0);
}

inline void PlaceLongRange(const void *h, uint16_t id, uint16_t tag, uint16_t next, int32_t low,
                           int32_t step, int32_t high, uint16_t type = ZEL_TYPE_LONG) {
    // The count is 3 for first, step and last, not for the values the range spans: 100, 50, 300 is
    // still three entries.
    PlaceItem(h, ZEL_CHOICE_RANGE, type, 3, id, tag, next);
    ASSERT_EQ(ZelChoiceSetLong(h, id, ZEL_CHOICE_FIRST, low), 0);
    ASSERT_EQ(ZelChoiceSetLong(h, id, ZEL_CHOICE_STEP, step), 0);
    ASSERT_EQ(ZelChoiceSetLong(h, id, ZEL_CHOICE_LAST, high), 0);
}

using Fraction = std::pair<int32_t, int32_t>;

// Values go in under positions 0, 1, 2 and so on even when flags asks for a range; PlaceLongRange
// uses the named indices instead.
inline void PlaceRationals(const void *h, uint32_t flags, uint16_t id, uint16_t tag, uint16_t next,
                           const std::vector<Fraction> &values) {
    PlaceItem(h, flags, ZEL_TYPE_RATIONAL, static_cast<uint16_t>(values.size()), id, tag, next);
    for (size_t k = 0; k < values.size(); ++k) {
        // Numerator first, then denominator: 300/1 goes in as {300, 1}.
        const int32_t pair[2] = {values[k].first, values[k].second};
        ASSERT_EQ(ZelChoiceSetRational(h, id, static_cast<uint16_t>(k), pair), 0);
    }
}

inline void PlaceTexts(const void *h, uint16_t id, uint16_t tag, uint16_t next,
                       const std::vector<std::string> &texts) {
    PlaceItem(h, ZEL_CHOICE_LIST, ZEL_TYPE_ASCII, static_cast<uint16_t>(texts.size()), id, tag, next);
    for (size_t k = 0; k < texts.size(); ++k)
        ASSERT_EQ(ZelChoiceSetAscii(h, id, static_cast<uint16_t>(k), texts[k].c_str()), 0);
}

}  // namespace zel::test

#endif
