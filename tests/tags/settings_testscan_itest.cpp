// Settings of a real scanner driver: TESTSCAN, loaded by the loader, saved
// to a file and as a text, changed, and restored to every value it had;
// its feeder keeps settings per region, which a section restores region
// by region.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <variant>

#include "support/test_env.h"

namespace zel::test {
namespace {

using Value = std::variant<int32_t, std::string, std::pair<int32_t, int32_t>>;

// Saves and restores the settings of a driver that the loader brings in from the test directory,
// so the calls pass through a loaded handle. A test sets known values, takes a snapshot with
// Settings, saves, changes the values, restores and compares with the snapshot. The changing step
// matters, since a restore that did nothing would otherwise pass. The feeder test gives two
// regions different resolutions in one section and checks that each region gets back its own.
constexpr uint16_t kRegion = ZEL_TAG_REGION;

// Loads the driver before each test and unloads it after, with a handle of its own per test.
class TestScan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZelDrvLoad(ZEL_TEST_DRIVER_DIR, "testscan", &scanner, ZEL_LOAD_ONLY_DIRECTORY), 0);
    }
    void TearDown() override { ZelDrvUnload(&scanner); }

    void Model(const char *model) {
        // The message takes the name through a pointer-sized argument, so it gets a writable
        // buffer of ZEL_NAME_SIZE; a longer name is cut with its ending zero kept.
        char text[ZEL_NAME_SIZE];
        std::snprintf(text, sizeof text, "%s", model);
        ASSERT_EQ(ZelDrvSend(&scanner, ZM_SET_MODEL, reinterpret_cast<uintptr_t>(text), 0), 0);
    }

    // The checks are EXPECTs because ASSERT can be used only in functions that return void. A type
    // that is neither text nor rational is read as a number.
    Value Get(uint16_t tag) {
        uint16_t type = 0;
        EXPECT_EQ(ZelTagGetType(&scanner, tag, &type), 0) << tag;
        if (type == ZEL_TYPE_ASCII) {
            char text[ZEL_SETTINGS_VALUE_SIZE] = {};
            // One byte less than the buffer is offered; as the buffer starts out zeroed, the text
            // ends in a zero even at full length.
            EXPECT_EQ(ZelTagGetAscii(&scanner, tag, sizeof text - 1, text), 0);
            return std::string(text);
        }
        if (type == ZEL_TYPE_RATIONAL) {
            int32_t pair[2] = {0, 0};
            EXPECT_EQ(ZelTagGetRational(&scanner, tag, 0, pair), 0);
            return std::make_pair(pair[0], pair[1]);
        }
        int32_t value = 0;
        EXPECT_EQ(ZelTagGetLong(&scanner, tag, 0, &value), 0);
        return value;
    }
    void Set(uint16_t tag, int32_t value) { ASSERT_EQ(ZelTagSetLong(&scanner, tag, 0, value), 0) << tag; }
    void Set(uint16_t tag, const char *text) { ASSERT_EQ(ZelTagSetAscii(&scanner, tag, text), 0) << tag; }
    void Set(uint16_t tag, int32_t numerator, int32_t denominator) {
        const int32_t pair[2] = {numerator, denominator};
        ASSERT_EQ(ZelTagSetRational(&scanner, tag, 0, pair), 0) << tag;
    }

    // Element 0 of every tag a save keeps (the local test tags and the
    // others a save leaves out excepted).
    std::map<uint16_t, Value> Settings() {
        static const uint16_t kLeftOut[] = {0x512, 0x700, 0x701, 0x702, 0x703};
        std::map<uint16_t, Value> values;
        uint32_t count = 0;
        EXPECT_EQ(ZelTagGetLength(&scanner, 0, &count), 0);
        // Tag 0 is the list of tags: its length is their count and element k is the number of one
        // of them.
        for (uint16_t k = 0; k < count; ++k) {
            int32_t tag = 0;
            EXPECT_EQ(ZelTagGetLong(&scanner, 0, k, &tag), 0);
            if (std::find(std::begin(kLeftOut), std::end(kLeftOut), tag) != std::end(kLeftOut)) continue;
            values[static_cast<uint16_t>(tag)] = Get(static_cast<uint16_t>(tag));
        }
        return values;
    }

    void Configure() {
        Set(ZEL_TAG_SAMPLES_PER_PIXEL, 1);
        Set(ZEL_TAG_BITS_PER_SAMPLE, 1);
        Set(ZEL_TAG_DITHER, "Ordered 4x4");
        Set(ZEL_TAG_X_RESOLUTION, 150, 1);
        Set(ZEL_TAG_Y_RESOLUTION, 200, 1);
        Set(ZEL_TAG_X_POSITION, 30);
        Set(ZEL_TAG_IMAGE_WIDTH, 600);
        Set(ZEL_TAG_BRIGHTNESS, 70);
        Set(ZEL_TAG_CONTRAST, 20);
    }
    // Every value set here differs from the one in Configure: 1 becomes 3, 150/1 becomes 300/1, 30
    // becomes 0, 70 becomes -3.
    void ChangeAll() {
        Set(ZEL_TAG_SAMPLES_PER_PIXEL, 3);
        Set(ZEL_TAG_X_RESOLUTION, 300, 1);
        Set(ZEL_TAG_Y_RESOLUTION, 300, 1);
        Set(ZEL_TAG_X_POSITION, 0);
        Set(ZEL_TAG_BRIGHTNESS, -3);
        Set(ZEL_TAG_CONTRAST, 0);
    }

    TempDir dir;
    ZelDrvHandle scanner{};
};

TEST_F(TestScan, AFileRestoresEverySettingItSaved) {
    Configure();
    const auto saved = Settings();
    const std::string file = dir.file("scanner.ini");
    ASSERT_EQ(ZelTagSaveFile(&scanner, "Line art", file.c_str()), 0);
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.rfind("[Line art]\nSamplesPerPixel=1\nBitsPerSample=1\nDither=Ordered 4x4\n", 0), 0u) << text;
    EXPECT_NE(text.find("[Copy]\nLine art=1\n"), std::string::npos);
    ChangeAll();
    ASSERT_NE(Settings(), saved);
    ASSERT_EQ(ZelTagRestoreFile(&scanner, "Line art", file.c_str()), 0);
    EXPECT_EQ(Settings(), saved);
}

TEST_F(TestScan, ATextRestoresEverySettingItSaved) {
    Configure();
    const auto saved = Settings();
    char *text = nullptr;
    ZelTagSaveSerialize(&scanner, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).rfind(
                  "_StateVer=1.0,_DriverName=Virtual Test Scanner,_DriverVersion=TESTSCAN Version 1.0,", 0),
              0u)
        << text;
    ChangeAll();
    ZelTagRestoreDeserialize(&scanner, text);
    // The save allocated the text and the caller frees it, after the restore has read it.
    ZelMemFreePtr(text);
    EXPECT_EQ(Settings(), saved);
}

TEST_F(TestScan, TheFeedersRegionsAreRestoredEachIntoItsOwnSettings) {
    Model("Test Feeder");
    const std::string file = dir.file("feeder.ini");
    Set(kRegion, 1);
    Set(ZEL_TAG_X_RESOLUTION, 150, 1);
    ASSERT_EQ(fZelTagSaveFile(&scanner, "Duplex", file.c_str(), 0), 0);
    Set(kRegion, -1);
    Set(ZEL_TAG_X_RESOLUTION, 200, 1);
    // The second save into the same section adds keys ending in (-1) and leaves those ending in
    // (1), so one section holds both regions.
    ASSERT_EQ(fZelTagSaveFile(&scanner, "Duplex", file.c_str(), 0), 0);
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("\nXResolution(1)=150/1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nXResolution(-1)=200/1\n"), std::string::npos);

    // Restored by the export, and by the message a driver receives (the
    // driver sees the restore's region switches either way).
    for (bool throughMessage : {false, true}) {
        SCOPED_TRACE(throughMessage ? "ZM_TAG_RESTORE_FILE" : "fZelTagRestoreFile");
        // Both regions are overwritten with 300/1 so that each must be restored. Region 1 is
        // chosen last, which makes it the one expected to be in force afterwards.
        Set(kRegion, -1);
        Set(ZEL_TAG_X_RESOLUTION, 300, 1);
        Set(kRegion, 1);
        Set(ZEL_TAG_X_RESOLUTION, 300, 1);
        ASSERT_EQ(throughMessage ? ZelTagRestoreFile(&scanner, "Duplex", file.c_str())
                                 : fZelTagRestoreFile(&scanner, "Duplex", file.c_str(), 0),
                  0);
        EXPECT_EQ(Get(kRegion), Value{1}) << "the region shown before comes back";
        EXPECT_EQ(Get(ZEL_TAG_X_RESOLUTION), (Value{std::make_pair(150, 1)}));
        Set(kRegion, -1);
        EXPECT_EQ(Get(ZEL_TAG_X_RESOLUTION), (Value{std::make_pair(200, 1)}));
    }
}

}  // namespace
}  // namespace zel::test
