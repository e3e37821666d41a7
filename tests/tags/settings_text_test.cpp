// The pieces of the settings entries: keys of tags and regions, reading a
// section's keys back to tags, and the serialized text's escaping, its
// reader (which finds a key only where an entry begins) and its writer's
// growth.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstring>
#include <string>

#include "runtime/memory_internal.h"
#include "tags/settings_names.h"
#include "tags/settings_text.h"

namespace zel::settings {
namespace {

// Tests the helpers beneath the settings without a driver: keys built from a tag and a region and
// read back, and the serialized text of key=value entries joined by commas. AppendEntry writes an
// entry with its commas and backslashes escaped, and ReadValue finds a key and undoes the escapes.
// A SerialText carries its block, length, capacity and a failed state from one append to the next;
// the test that owns it frees the block, except where a failed append has already done so.
TEST(SettingsKeys, NamesOrNumbersWithTheRegionAsASigned16BitSuffix) {
    struct Case {
        uint16_t tag;
        std::optional<int16_t> region;
        const char *key;
    };
    const Case cases[] = {
        {ZEL_TAG_X_RESOLUTION, std::nullopt, "XResolution"},
        {ZEL_TAG_SAMPLES_PER_PIXEL, int16_t{1}, "SamplesPerPixel(1)"},
        {0x520, int16_t{1}, "Tag 1312(1)"},
        {0x600, std::nullopt, "Tag 1536"},
        {ZEL_TAG_SCAN_TYPE, int16_t{-2}, "ScanType(-2)"},
        {0xFFFF, int16_t{-32768}, "Tag 65535(-32768)"},
    };
    for (const Case &c : cases) EXPECT_STREQ(KeyOf(c.tag, c.region).data(), c.key);
    EXPECT_STREQ(NumberKeyOf(ZEL_TAG_X_RESOLUTION, int16_t{3}).data(), "Tag 282(3)");
}

TEST(SettingsKeys, ASectionKeyNamesATagByNumberInAnyCaseOrByTheStartOfAName) {
    struct Case {
        const char *key;
        uint16_t tag;
    };
    // The word Tag matches in any case, while names need their exact case, so xresolution gives 0.
    // A number must lie from 1 to 65535: -5 must not wrap around to 65531.
    const Case cases[] = {
        {"Tag 282", ZEL_TAG_X_RESOLUTION}, {"tag 282", ZEL_TAG_X_RESOLUTION}, {"TAG 1312(1)", 0x520},
        {"XResolution", ZEL_TAG_X_RESOLUTION}, {"XResolutionX", ZEL_TAG_X_RESOLUTION},
        {"YResolution(2)", ZEL_TAG_Y_RESOLUTION}, {"xresolution", 0}, {"Notes", 0}, {"Tag 0", 0},
        {"Tag 65536", 0}, {"Tag -5", 0}, {"Tag ", 0}, {"Tag x1", 0}, {"Tag", 0}, {"", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(TagOfKey(c.key), c.tag) << c.key;
}

TEST(SettingsKeys, TheRegionIsWhatStandsInTheLastParentheses) {
    EXPECT_EQ(RegionOfKey("XResolution(1)"), 1);
    EXPECT_EQ(RegionOfKey("Tag 1312(-2)"), -2);
    EXPECT_EQ(RegionOfKey("Odd(1)(3)"), 3);
    EXPECT_EQ(RegionOfKey("XResolution"), std::nullopt);
    EXPECT_EQ(RegionOfKey("XResolution(1"), std::nullopt);
    EXPECT_EQ(RegionOfKey("XResolution1)"), std::nullopt);
}

TEST(SettingsKeys, UnsavedTagsAreLeftOutAndNamedOnesKeepTheirOrder) {
    EXPECT_TRUE(IsUnsaved(0x600));
    EXPECT_TRUE(IsUnsaved(0x103));
    EXPECT_TRUE(IsUnsaved(0x712));
    EXPECT_FALSE(IsUnsaved(ZEL_TAG_REGION));
    EXPECT_FALSE(IsUnsaved(0x520));
    ASSERT_EQ(NameTable().size(), 20u);
    EXPECT_EQ(NameTable().front().name, "SamplesPerPixel");
    EXPECT_EQ(NameTable().back().name, "ScanType");
}

std::optional<std::string> Read(const char *text, std::string_view key, size_t size = 256) {
    // Filled with a byte other than zero, so the ending zero checked below must have been written
    // by ReadValue.
    std::string buffer(size, '\x7F');
    auto n = ReadValue(text, key, buffer.data(), buffer.size());
    if (!n) return std::nullopt;
    EXPECT_EQ(buffer[*n], '\0');
    return buffer.substr(0, *n);
}

TEST(SerialText, EscapedValuesComeBackUnchanged) {
    SerialText text;
    const std::string tricky = "a,b\\c,\\,end\\";
    ASSERT_EQ(AppendEntry(text, "Notes", tricky), 0);
    ASSERT_EQ(AppendEntry(text, "Tag 1312", ""), 0);
    ASSERT_EQ(AppendEntry(text, "Last", "x"), 0);
    EXPECT_STREQ(text.text, "Notes=a\\,b\\\\c\\,\\\\\\,end\\\\,Tag 1312=,Last=x");
    EXPECT_EQ(Read(text.text, "Notes"), tricky);
    EXPECT_EQ(Read(text.text, "Tag 1312"), "");
    EXPECT_EQ(Read(text.text, "Last"), "x");
    EXPECT_EQ(Read(text.text, "Missing"), std::nullopt);
    ZelMemFreePtr(text.text);
}

TEST(SerialText, AKeyCountsOnlyWhereAnEntryBegins) {
    // A value may hold what looks like another entry; it must not shadow
    // the real one that follows.
    const char *text = "_StateVer=1.0,Notes=x\\,XResolution=1/1\\\\,XResolution=300/1";
    // The comma after one backslash belongs to the value; the comma after two follows an escaped
    // backslash and ends the entry. The search therefore passes 1/1 and finds 300/1.
    EXPECT_EQ(Read(text, "XResolution"), "300/1");
    EXPECT_EQ(Read(text, "Notes"), "x,XResolution=1/1\\");
    EXPECT_EQ(Read("Resolution=5,XResolution=6", "Resolution"), "5");
    EXPECT_EQ(Read("XResolution=6", "Resolution"), std::nullopt);
    EXPECT_EQ(Read("a=\\\\\\,K=1,K=2", "K"), "2") << "three escapes before a comma keep it inside";
}

TEST(SerialText, RegionZeroThenRegionOneStandInForAKeyWithoutRegion) {
    // The exact key comes first, then (0), then (1), wherever they stand in the text; region 2
    // does not stand in.
    EXPECT_EQ(Read("XResolution(1)=200/1,XResolution(0)=150/1", "XResolution"), "150/1");
    EXPECT_EQ(Read("XResolution(1)=200/1,XResolution(2)=300/1", "XResolution"), "200/1");
    EXPECT_EQ(Read("XResolution(0)=150/1,XResolution=100/1", "XResolution"), "100/1");
    EXPECT_EQ(Read("XResolution(2)=300/1", "XResolution"), std::nullopt);
}

TEST(SerialText, ValuesAreCutToTheBufferAndATrailingEscapeEndsThem) {
    // Four bytes leave room for three characters and the zero. An escaped comma takes two
    // characters in the text but one in the buffer, so ab\,cd gives ab and a comma.
    EXPECT_EQ(Read("K=abcdef", "K", 4), "abc");
    EXPECT_EQ(Read("K=ab\\,cd", "K", 4), "ab,");
    EXPECT_EQ(Read("K=abc\\", "K"), "abc");
    EXPECT_EQ(Read("K=", "K"), "");
    char one = 'x';
    EXPECT_EQ(ReadValue("K=abc", "K", &one, 1), 0u);
    EXPECT_EQ(one, '\0');
}

TEST(SerialText, AKeyEndsAtItsFirstZero) {
    // The zero would otherwise match the end of a shorter entry and the
    // value be read from past the text.
    EXPECT_EQ(Read("K", std::string_view("K\0=X", 4)), std::nullopt);
    EXPECT_EQ(Read("K=1,KX=2", std::string_view("K\0X", 3)), "1");
}

TEST(SerialText, TheReaderAnswersTheDefaultForAnAbsentKey) {
    char buffer[8];
    EXPECT_EQ(SerialReader("any", "K", "default-text", buffer, sizeof buffer, const_cast<char *>("K=12")), 2);
    EXPECT_STREQ(buffer, "12");
    EXPECT_EQ(SerialReader("any", "Q", "default-text", buffer, sizeof buffer, const_cast<char *>("K=12")), 7);
    EXPECT_STREQ(buffer, "default");
    EXPECT_EQ(SerialReader("any", "Q", nullptr, buffer, sizeof buffer, nullptr), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(SerialText, TheTextGrowsFrom512ToTwiceItsSizeOrWhatTheEntryNeeds) {
    SerialText text;
    ASSERT_EQ(AppendEntry(text, "K", "v"), 0);
    EXPECT_EQ(text.capacity, 512u);
    const std::string big(600, 'z');
    // K=v is 3 characters and ,Big= with 600 more makes 608, so 609 bytes with the zero; twice 512
    // is enough.
    ASSERT_EQ(AppendEntry(text, "Big", big), 0);
    EXPECT_EQ(text.capacity, 1024u);
    const std::string bigger(3000, 'y');
    ASSERT_EQ(AppendEntry(text, "Bigger", bigger), 0);
    // The length is now 608 + 8 + 3000 = 3616, more than twice 1024, so the block takes what is
    // needed with 50 bytes to spare: 3667.
    EXPECT_EQ(text.capacity, text.length + 1 + 50);
    EXPECT_EQ(std::strlen(text.text), text.length);
    EXPECT_EQ(Read(text.text, "Bigger", 4000), bigger);
    ZelMemFreePtr(text.text);

    SerialText large;
    ASSERT_EQ(AppendEntry(large, "Big", big), 0);
    EXPECT_EQ(large.capacity, 3u + 1 + 600 + 1) << "a first entry larger than 512 bytes is what it needs";
    ZelMemFreePtr(large.text);
}

TEST(SerialText, NoMemoryFreesTheTextAndRefusesEveryLaterEntry) {
    SerialText text;
    ASSERT_EQ(AppendEntry(text, "K", "v"), 0);
    memory::FailAllocationNumber(1);
    EXPECT_EQ(AppendEntry(text, "Big", std::string(1000, 'z')), ZERR_CANT_WRITE);
    memory::FailAllocationNumber(0);
    EXPECT_EQ(text.text, nullptr);
    // Memory is available again, yet the entry is refused: a text that lost its earlier entries
    // must not start over and look complete.
    EXPECT_EQ(AppendEntry(text, "K", "v"), ZERR_CANT_WRITE);
    EXPECT_EQ(text.text, nullptr);
}

TEST(SerialText, ATextNear4GBIsRefusedRatherThanWrappingItsSize) {
    // Only the bookkeeping says the text is this long; a size that wrapped
    // around 32 bits would let the entry be written far past the block.
    SerialText text;
    text.text = static_cast<char *>(ZelMemAllocPtr(16, ZEL_MEM_ZERO));
    // The entry ,Key=value and its zero need 11 bytes: UINT32_MAX - 8 + 11 wraps to 2 in 32 bits
    // and would seem to fit the capacity.
    text.length = UINT32_MAX - 8;
    text.capacity = UINT32_MAX - 4;
    EXPECT_EQ(AppendEntry(text, "Key", "value"), ZERR_CANT_WRITE);
    EXPECT_EQ(text.text, nullptr);
    EXPECT_TRUE(text.failed);
}

}  // namespace
}  // namespace zel::settings
