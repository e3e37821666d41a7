// Every tag of a driver with its value as text, read through a handle as
// an application reads them: for comparing a driver's state before and
// after something that must leave it as it was (a cancelled dialog).
#ifndef ZEL_TESTS_SUPPORT_TAG_VALUES_H
#define ZEL_TESTS_SUPPORT_TAG_VALUES_H

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstdint>
#include <map>
#include <string>

namespace zel::test {

// Tag number: its element 0 ("300/1" for a rational, the text of a text).
inline std::map<uint16_t, std::string> AllTagValues(const void *handle) {
    std::map<uint16_t, std::string> tags;
    uint32_t count = 0;
    EXPECT_EQ(ZelTagGetLength(handle, 0, &count), 0);
    for (uint32_t k = 0; k < count; ++k) {
        int32_t number = 0;
        EXPECT_EQ(ZelTagGetLong(handle, 0, static_cast<uint16_t>(k), &number), 0);
        const auto tag = static_cast<uint16_t>(number);
        uint16_t type = 0;
        ZelTagGetType(handle, tag, &type);
        std::string value;
        if (type == ZEL_TYPE_ASCII) {
            char text[256] = {};
            ZelTagGetAscii(handle, tag, sizeof text - 1, text);
            value = text;
        } else if (type == ZEL_TYPE_RATIONAL) {
            int32_t pair[2] = {0, 0};
            ZelTagGetRational(handle, tag, 0, pair);
            value = std::to_string(pair[0]) + "/" + std::to_string(pair[1]);
        } else {
            int32_t v = 0;
            ZelTagGetLong(handle, tag, 0, &v);
            value = std::to_string(v);
        }
        tags[tag] = value;
    }
    return tags;
}

}  // namespace zel::test

#endif
