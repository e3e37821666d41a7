// A driver's choices for a tag as lists, read through the public interface
// the way an application reads them; each read that fails fails the test.
#ifndef ZEL_TESTS_SUPPORT_DRIVER_CHOICES_H
#define ZEL_TESTS_SUPPORT_DRIVER_CHOICES_H

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

// The indices to read: first, step and last of a range, else every choice.
inline std::vector<uint16_t> ChoiceIndices(const void *handle, uint16_t tag) {
    uint32_t flags = 0;
    EXPECT_EQ(ZelChoiceGetFlags(handle, tag, &flags), 0) << std::hex << tag;
    if (flags & ZEL_CHOICE_RANGE) return {ZEL_CHOICE_FIRST, ZEL_CHOICE_STEP, ZEL_CHOICE_LAST};
    uint16_t count = 0;
    EXPECT_EQ(ZelChoiceGetCount(handle, tag, &count), 0) << std::hex << tag;
    std::vector<uint16_t> indices;
    for (uint16_t i = 0; i < count; ++i) indices.push_back(i);
    return indices;
}

// Whole numbers; a range as its first, step and last.
inline std::vector<int32_t> LongChoices(const void *handle, uint16_t tag) {
    std::vector<int32_t> values;
    for (uint16_t i : ChoiceIndices(handle, tag)) {
        int32_t v = 0;
        EXPECT_EQ(ZelChoiceGetLong(handle, tag, i, &v), 0) << std::hex << tag << " " << i;
        values.push_back(v);
    }
    return values;
}

// Rationals (resolutions) as whole numbers; a range as its first, step
// and last.
inline std::vector<int32_t> WholeRationalChoices(const void *handle, uint16_t tag) {
    std::vector<int32_t> values;
    for (uint16_t i : ChoiceIndices(handle, tag)) {
        int32_t pair[2] = {0, 1};
        EXPECT_EQ(ZelChoiceGetRational(handle, tag, i, pair), 0) << std::hex << tag << " " << i;
        values.push_back(pair[1] ? pair[0] / pair[1] : 0);
    }
    return values;
}

// Texts, each of the length ZelChoiceGetAsciiLen says.
inline std::vector<std::string> TextChoices(const void *handle, uint16_t tag) {
    std::vector<std::string> values;
    uint16_t count = 0;
    EXPECT_EQ(ZelChoiceGetCount(handle, tag, &count), 0) << std::hex << tag;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        EXPECT_EQ(ZelChoiceGetAsciiLen(handle, tag, i, &length), 0);
        std::vector<char> text(length + 1u, '\0');
        EXPECT_EQ(ZelChoiceGetAscii(handle, tag, i, text.data()), 0);
        values.emplace_back(text.data());
        EXPECT_EQ(values.back().size() + 1, length) << "the length counts the terminator";
    }
    return values;
}

}  // namespace zel::test

#endif
