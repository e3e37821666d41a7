// The settings-file names of the well-known tags, through the public
// interface that applications use to name tags as settings files do.

#include <gtest/gtest.h>

#include <cstring>

#include <zel/zel.h>

namespace {

// Checks the lookup from a tag's number to its settings name and back, first over twenty pairs and
// then at the edges. Names match whole and in any case, and 0 or a null pointer is the answer when
// there is no match.
TEST(SettingsNames, EveryNamedTagGoesBothWays) {
    const struct {
        uint16_t tag;
        const char *name;
    } named[] = {
        {0x115, "SamplesPerPixel"}, {0x102, "BitsPerSample"}, {0x500, "Dither"},
        {0x501, "Contrast"},        {0x502, "Brightness"},    {0x50E, "PageSize"},
        {0x113, "ScanOrientation"}, {0x114, "DataOrientation"}, {0x11A, "XResolution"},
        {0x11B, "YResolution"},     {0x11E, "XPosition"},     {0x11F, "YPosition"},
        {0x100, "ImageWidth"},      {0x101, "ImageLength"},   {0x5A6, "Outline"},
        {0x510, "Emphasis"},        {0x511, "MixedScan"},     {0x50C, "KFactor"},
        {0x124, "Group3Options"},   {0x514, "ScanType"},
    };
    for (const auto &n : named) {
        ASSERT_NE(ZelTagSettingsName(n.tag), nullptr) << n.name;
        EXPECT_STREQ(ZelTagSettingsName(n.tag), n.name);
        EXPECT_EQ(ZelTagFromSettingsName(n.name), n.tag) << n.name;
    }
}

TEST(SettingsNames, CaseIsIgnoredAndOnlyWholeNamesCount) {
    EXPECT_EQ(ZelTagFromSettingsName("xresolution"), 0x11A);
    EXPECT_EQ(ZelTagFromSettingsName("IMAGEWIDTH"), 0x100);
    // Stricter than the reading of a settings section, which takes this key for XResolution: here
    // neither extra characters nor a region suffix is allowed.
    EXPECT_EQ(ZelTagFromSettingsName("XResolutionX"), 0);
    EXPECT_EQ(ZelTagFromSettingsName("XResolution(1)"), 0);
    EXPECT_EQ(ZelTagFromSettingsName("Tag 282"), 0) << "numbers are not names";
    EXPECT_EQ(ZelTagFromSettingsName(""), 0);
    // A null name is answered like an unknown one.
    EXPECT_EQ(ZelTagFromSettingsName(nullptr), 0);
    EXPECT_EQ(ZelTagSettingsName(0x600), nullptr) << "kept by number";
    EXPECT_EQ(ZelTagSettingsName(0), nullptr);
}

}  // namespace
