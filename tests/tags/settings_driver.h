// A driver for the settings tests: the in-process test driver with a
// scanner's tags, a version text and a name, and a way to read every tag
// back for comparing what a restore brought.
#ifndef ZEL_TESTS_TAGS_SETTINGS_DRIVER_H
#define ZEL_TESTS_TAGS_SETTINGS_DRIVER_H

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <map>
#include <string>
#include <variant>

#include "runtime/bounded_copy.h"
#include "support/tag_test_driver.h"

namespace zel::test {

// A tag's first element as the settings keep it.
using TagValue = std::variant<int32_t, std::string, std::pair<int32_t, int32_t>>;

class SettingsDriver {
public:
    static constexpr uint16_t kUnsaved = 0x600;
    static constexpr uint16_t kNumbered = 0x520;  // saved as "Tag 1312"
    static constexpr uint16_t kText = 0x530;      // a text saved by number
    static constexpr uint16_t kByte = 0x531;

    explicit SettingsDriver(const char *version = "MYSCAN Version 2.0", const char *name = "My Scanner")
        : version_(version ? version : ""), name_(name ? name : ""), known_(version != nullptr) {
        driver.hook = [this](ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
            return Answer(record, message, p1, p2);
        };
    }
    ~SettingsDriver() { driver.hook = nullptr; }

    TestDriver driver{0x0042};
    // Answers a message before the strings and the default handler do.
    TestDriver::Hook hook;

    ZelDrvHandle &handle() { return driver.handle(); }
    ZelDrvD *record() { return driver.record(); }

    // The tags of a small scanner with these values (sets record the
    // defaults too, as a driver's first sets do).
    void CreateScannerTags() {
        Long(ZEL_TAG_SAMPLES_PER_PIXEL, 3);
        ASSERT_EQ(ZelTagCreate(record(), 0, ZEL_TAG_BITS_PER_SAMPLE, ZEL_TYPE_SHORT), 0);
        ASSERT_EQ(ZelTagSetLength(record(), ZEL_TAG_BITS_PER_SAMPLE, 3), 0);
        ASSERT_EQ(ZelTagSetShortMany(record(), ZEL_TAG_BITS_PER_SAMPLE, 3, Address(kEights)), 0);
        Text(ZEL_TAG_PAGE_SIZE, "A4 Size - 210 x 297 mm");
        Rational(ZEL_TAG_X_RESOLUTION, 300, 1);
        Rational(ZEL_TAG_Y_RESOLUTION, 300, 1);
        Long(kUnsaved, 77);
        Long(kNumbered, -12);
    }

    void Long(uint16_t tag, int32_t value, uint16_t type = ZEL_TYPE_LONG) {
        ASSERT_EQ(ZelTagCreate(record(), 0, tag, type), 0);
        ASSERT_EQ(ZelTagSetLong(record(), tag, 0, value), 0);
    }
    void Text(uint16_t tag, const std::string &value) {
        ASSERT_EQ(ZelTagCreate(record(), 0, tag, ZEL_TYPE_ASCII), 0);
        ASSERT_EQ(ZelTagSetAscii(record(), tag, value.c_str()), 0);
    }
    void Rational(uint16_t tag, int32_t numerator, int32_t denominator) {
        ASSERT_EQ(ZelTagCreate(record(), 0, tag, ZEL_TYPE_RATIONAL), 0);
        const int32_t pair[2] = {numerator, denominator};
        ASSERT_EQ(ZelTagSetRational(record(), tag, 0, pair), 0);
    }

    // Element 0 of every tag of the record, by number.
    std::map<uint16_t, TagValue> Values() {
        std::map<uint16_t, TagValue> values;
        uint32_t count = 0;
        ZelTagGetLength(record(), 0, &count);
        for (uint16_t k = 0; k < count; ++k) {
            int32_t tag = 0;
            ZelTagGetLong(record(), 0, k, &tag);
            values[static_cast<uint16_t>(tag)] = ValueOf(static_cast<uint16_t>(tag));
        }
        return values;
    }
    TagValue ValueOf(uint16_t tag) {
        uint16_t type = 0;
        ZelTagGetType(record(), tag, &type);
        if (type == ZEL_TYPE_ASCII) {
            uint32_t length = 0;
            ZelTagGetLength(record(), tag, &length);
            std::string text(length + 1, '\0');
            ZelTagGetAscii(record(), tag, static_cast<uint16_t>(length), text.data());
            return std::string(text.c_str());
        }
        if (type == ZEL_TYPE_RATIONAL) {
            int32_t pair[2] = {0, 0};
            ZelTagGetRational(record(), tag, 0, pair);
            return std::make_pair(pair[0], pair[1]);
        }
        int32_t value = 0;
        ZelTagGetLong(record(), tag, 0, &value);
        return value;
    }

    // Gives every tag of the record another value.
    void ChangeEverything() {
        for (const auto &[tag, value] : Values()) {
            if (auto *number = std::get_if<int32_t>(&value))
                ZelTagSetLong(record(), tag, 0, *number + 1);
            else if (auto *text = std::get_if<std::string>(&value))
                ZelTagSetAscii(record(), tag, (*text + "?").c_str());
            else {
                auto pair = std::get<std::pair<int32_t, int32_t>>(value);
                const int32_t other[2] = {pair.first + 1, pair.second + 2};
                ZelTagSetRational(record(), tag, 0, other);
            }
        }
    }

private:
    std::optional<int32_t> Answer(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
        if (hook)
            if (auto answer = hook(record, message, p1, p2)) return answer;
        if (ZM_MESSAGE(message) != ZM_GET_STRING) return std::nullopt;
        const std::string *text = nullptr;
        if (static_cast<uint32_t>(p1) == 0xFF800000u) text = &version_;
        if (static_cast<uint32_t>(p1) == 0xFF7F0000u) text = &name_;
        if (!text) return std::nullopt;
        if (!known_) return driver.Packed(ZERR_NOT_READY);
        return static_cast<int32_t>(CopyBounded(reinterpret_cast<char *>(p2), ZEL_TEXT_SIZE, *text));
    }

    static constexpr uint16_t kEights[3] = {8, 8, 8};
    std::string version_, name_;
    bool known_;
};

}  // namespace zel::test

#endif
