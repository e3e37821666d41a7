// The file form of the settings: what a save writes, what a restore takes
// from a section (names, numbers, regions, values of every type), the
// failures, and round trips that bring every tag back.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <string>
#include <vector>

#include "platform/ini.h"
#include "support/test_env.h"
#include "tags/settings.h"
#include "tags/settings_driver.h"

namespace zel::test {
namespace {

// Runs saves and restores of settings against an in-process driver and an INI file in a temporary
// directory. Every fixture test starts from the same scanner tags, created in SetUp, so values
// such as 3 samples and 300/1 in the checks come from there. A test writes a section or lets a
// save write it, then compares the file's exact text or the driver's tag values. The region tests
// add a hook that records the sets a restore sends. The last two tests need no file: they restore
// from parsed text and check how values are quoted.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { driver.CreateScannerTags(); }

    std::string file(const char *name = "settings.ini") const { return dir.file(name); }
    void Write(const std::string &text, const char *name = "settings.ini") const { WriteFile(file(name), text); }
    std::string Read(const char *name = "settings.ini") const { return ReadFile(file(name)); }
    int32_t Restore(const char *section = "S") { return fZelTagRestoreFile(&driver.handle(), section, file().c_str(), 0); }
    std::pair<int32_t, int32_t> RationalOf(uint16_t tag) {
        return std::get<std::pair<int32_t, int32_t>>(driver.ValueOf(tag));
    }

    TempDir dir;
    SettingsDriver driver;
};

TEST_F(SettingsFile, AFullSaveWritesTheDriversSectionInTableOrderAndNotesItUnderCopy) {
    // With no section given, the name MYSCAN comes from the version text "MYSCAN Version 2.0".
    // BitsPerSample holds 8, 8, 8 in the driver, but just its first element is written. 0x520 has
    // no name and follows the named tags as Tag 1312; 0x600 is missing because a full save leaves
    // it out.
    ASSERT_EQ(fZelTagSaveFile(&driver.handle(), nullptr, file().c_str(), 0), 0);
    EXPECT_EQ(Read(),
              "[MYSCAN]\n"
              "SamplesPerPixel=3\n"
              "BitsPerSample=8\n"
              "PageSize=A4 Size - 210 x 297 mm\n"
              "XResolution=300/1\n"
              "YResolution=300/1\n"
              "Tag 1312=-12\n"
              "\n"
              "[Copy]\n"
              "MYSCAN=1\n");
}

TEST_F(SettingsFile, OneTagIsSavedUnderItsNumberEvenWhenAFullSaveLeavesItOut) {
    // 0x600 is 1536 in decimal. A save of one tag does not apply the left-out rule and also writes
    // no [Copy] entry.
    ASSERT_EQ(fZelTagSaveFile(&driver.handle(), "Mine", file().c_str(), SettingsDriver::kUnsaved), 0);
    EXPECT_EQ(Read(), "[Mine]\nTag 1536=77\n");
}

TEST_F(SettingsFile, ASaveUpdatesTheSectionWhereItStandsAndKeepsTheRestOfTheFile) {
    // The file ends its lines in CR LF, and the lines the save adds must do so too. XResolution
    // changes from 75/1 to 300/1 in its place, the foreign key Notes stays, and the missing keys
    // follow it at the end of the section.
    Write("; my settings\r\n[Other]\r\nKeep=1\r\n[Set1]\r\nXResolution=75/1\r\nNotes=mine\r\n");
    ASSERT_EQ(fZelTagSaveFile(&driver.handle(), "Set1", file().c_str(), 0), 0);
    EXPECT_EQ(Read(),
              "; my settings\r\n[Other]\r\nKeep=1\r\n[Set1]\r\nXResolution=300/1\r\nNotes=mine\r\n"
              "SamplesPerPixel=3\r\nBitsPerSample=8\r\nPageSize=A4 Size - 210 x 297 mm\r\n"
              "YResolution=300/1\r\nTag 1312=-12\r\n\r\n[Copy]\r\nSet1=1\r\n");
}

TEST_F(SettingsFile, ARoundTripBringsEveryTagBack) {
    driver.Long(SettingsDriver::kByte, -3, ZEL_TYPE_BYTE);
    driver.Text(SettingsDriver::kText, std::string(100, 'x') + " and more");
    driver.Long(ZEL_TAG_BRIGHTNESS, 0);
    const auto saved = driver.Values();
    ASSERT_EQ(ZelTagSaveFile(&driver.handle(), "Set", file().c_str()), 0);
    // Numbers go up by one, so the unsaved tag turns from 77 into 78, the value expected after the
    // restore.
    driver.ChangeEverything();
    // Without this check a restore that did nothing could pass, because the values would still
    // equal the saved ones.
    ASSERT_NE(driver.Values(), saved);
    ASSERT_EQ(ZelTagRestoreFile(&driver.handle(), "Set", file().c_str()), 0);
    auto restored = driver.Values();
    // The unsaved tag is not in the file and keeps the value it has now.
    EXPECT_EQ(restored[SettingsDriver::kUnsaved], TagValue{78});
    restored.erase(SettingsDriver::kUnsaved);
    auto expected = saved;
    expected.erase(SettingsDriver::kUnsaved);
    EXPECT_EQ(restored, expected);
}

TEST_F(SettingsFile, TextsComeBackWholeWithBlanksAndQuotesAndUpTo255Characters) {
    const std::vector<std::string> texts = {
        std::string(100, 'a'), std::string(255, 'b'), "  padded  ", "\"quoted\"", "'single'", "\tTab", "",
        "x=y;z [w]",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        ZelTagSetAscii(driver.record(), ZEL_TAG_PAGE_SIZE, text.c_str());
        ASSERT_EQ(fZelTagSaveFile(&driver.handle(), "T", file().c_str(), ZEL_TAG_PAGE_SIZE), 0);
        // The tag is changed before both restores, of one tag and of the whole section, so the
        // text can come only from the file.
        ZelTagSetAscii(driver.record(), ZEL_TAG_PAGE_SIZE, "changed");
        ASSERT_EQ(fZelTagRestoreFile(&driver.handle(), "T", file().c_str(), ZEL_TAG_PAGE_SIZE), 0);
        EXPECT_EQ(driver.ValueOf(ZEL_TAG_PAGE_SIZE), TagValue{text});
        ZelTagSetAscii(driver.record(), ZEL_TAG_PAGE_SIZE, "changed");
        ASSERT_EQ(Restore("T"), 0);
        EXPECT_EQ(driver.ValueOf(ZEL_TAG_PAGE_SIZE), TagValue{text});
    }
    // Longer texts are saved as their first 255 characters.
    ZelTagSetAscii(driver.record(), ZEL_TAG_PAGE_SIZE, std::string(300, 'c').c_str());
    ASSERT_EQ(fZelTagSaveFile(&driver.handle(), "T", file().c_str(), ZEL_TAG_PAGE_SIZE), 0);
    ZelTagSetAscii(driver.record(), ZEL_TAG_PAGE_SIZE, "changed");
    ASSERT_EQ(Restore("T"), 0);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_PAGE_SIZE), TagValue{std::string(255, 'c')});
}

TEST_F(SettingsFile, ASectionRestoresByNumberByTheStartOfANameAndIgnoresOtherKeys) {
    // 283 is 0x11B, YResolution, found although "tag" is in lower case. XResolutionX counts as
    // XResolution because a key only has to begin with the name. Notes names no tag and the driver
    // has no tag 4000, and both are passed over without failing the restore. -0 is read as the
    // number 0.
    Write("[S]\ntag 283=150/1\nXResolutionX=120/1\nNotes=x\nTag 1312=-5\nTag 1536=8\nSamplesPerPixel=-0\n"
          "Tag 4000=1\n");
    ASSERT_EQ(Restore(), 0);
    EXPECT_EQ(RationalOf(ZEL_TAG_Y_RESOLUTION), std::make_pair(150, 1));
    EXPECT_EQ(RationalOf(ZEL_TAG_X_RESOLUTION), std::make_pair(120, 1));
    EXPECT_EQ(driver.ValueOf(0x520), TagValue{-5});
    EXPECT_EQ(driver.ValueOf(SettingsDriver::kUnsaved), TagValue{8}) << "unsaved tags are still restored";
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_SAMPLES_PER_PIXEL), TagValue{0});
}

TEST_F(SettingsFile, RationalsTakeSignedPartsAndOneWithoutDenominatorEndsTheRestore) {
    Write("[S]\nXResolution=-5/3\nYResolution=7/-2\n");
    ASSERT_EQ(Restore(), 0);
    EXPECT_EQ(RationalOf(ZEL_TAG_X_RESOLUTION), std::make_pair(-5, 3));
    EXPECT_EQ(RationalOf(ZEL_TAG_Y_RESOLUTION), std::make_pair(7, -2));
    for (const char *broken : {"300", "300/", "300/x", "3 /1"}) {
        SCOPED_TRACE(broken);
        // Unlike an unknown tag, a malformed rational stops the whole restore. YResolution comes
        // after it in the section, so 99/1 must not arrive and 7/-2 from the restore above stays.
        Write(std::string("[S]\nXResolution=") + broken + "\nYResolution=99/1\n");
        EXPECT_EQ(Restore(), ZERR_CONTROL_SOFTWARE);
        EXPECT_EQ(RationalOf(ZEL_TAG_Y_RESOLUTION), std::make_pair(7, -2)) << "the restore ended there";
    }
    // A missing numerator is read as 0, so /4 gives 0/4, while a missing denominator is an error.
    Write("[S]\nXResolution=/4\n");
    ASSERT_EQ(Restore(), 0);
    EXPECT_EQ(RationalOf(ZEL_TAG_X_RESOLUTION), std::make_pair(0, 4));
}

TEST_F(SettingsFile, EmptyNumbersAreSkippedAndAnEmptyTextIsAValue) {
    Write("[S]\nSamplesPerPixel=\nXResolution=\nPageSize=\n");
    ASSERT_EQ(Restore(), 0);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_SAMPLES_PER_PIXEL), TagValue{3});
    EXPECT_EQ(RationalOf(ZEL_TAG_X_RESOLUTION), std::make_pair(300, 1));
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_PAGE_SIZE), TagValue{std::string()});
    // For one tag too: the empty entry under the name stands when there is
    // none under the number, and the one under the number wins when there is.
    ZelTagSetAscii(driver.record(), ZEL_TAG_PAGE_SIZE, "A5");
    ASSERT_EQ(fZelTagRestoreFile(&driver.handle(), "S", file().c_str(), ZEL_TAG_PAGE_SIZE), 0);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_PAGE_SIZE), TagValue{std::string()});
    Write("[S]\nPageSize=\nTag 1294=Letter\n");
    ASSERT_EQ(fZelTagRestoreFile(&driver.handle(), "S", file().c_str(), ZEL_TAG_PAGE_SIZE), 0);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_PAGE_SIZE), TagValue{std::string("Letter")});
}

TEST_F(SettingsFile, OneTagThatTheFileLacksIsNotFoundAndOneTheDriverLacksIsSkipped) {
    Write("[S]\nTag 2000=5\n");
    EXPECT_EQ(fZelTagRestoreFile(&driver.handle(), "S", file().c_str(), ZEL_TAG_X_RESOLUTION), ZERR_TAG_NOT_FOUND);
    // The driver lacks tag 2000, and the export returns the low 16 bits of the failure unsigned:
    // 0xEE6A is 61034, which is -4502 as a signed 16-bit number. Testing this result for a
    // negative value would miss the failure.
    EXPECT_EQ(fZelTagRestoreFile(&driver.handle(), "S", file().c_str(), 2000), 0xEE6A)
        << "the driver's Tag not found. as a 16-bit number";
    EXPECT_EQ(fZelTagSaveFile(&driver.handle(), "S", file().c_str(), 2000), 0xEE6A);
    // This value in the file is taken as no entry at all, so a one-tag restore reports it as not
    // found.
    Write("[S]\nXResolution=ZELTAGNOTFOUND\n");
    EXPECT_EQ(fZelTagRestoreFile(&driver.handle(), "S", file().c_str(), ZEL_TAG_X_RESOLUTION), ZERR_TAG_NOT_FOUND);
    EXPECT_EQ(Restore("NoSuchSection"), 0);
    EXPECT_EQ(fZelTagRestoreFile(&driver.handle(), "S", dir.file("missing.ini").c_str(), 0), 0);
}

TEST_F(SettingsFile, ASetThatTheDriverRefusesIsSkippedAndTheRestStillRestores) {
    // The hook answers this set itself, so the default handler never stores 9 and the tag keeps 3.
    // An empty optional passes every other message on.
    driver.hook = [](ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t) -> std::optional<int32_t> {
        if (ZM_MESSAGE(message) == ZM_TAG_SET_LONG && ZEL_LOWORD(p1) == ZEL_TAG_SAMPLES_PER_PIXEL)
            return ZelError(record, static_cast<int16_t>(ZERR_BAD_SCANNER_PARAMS));
        return std::nullopt;
    };
    Write("[S]\nSamplesPerPixel=9\nXResolution=100/1\n");
    EXPECT_EQ(Restore(), 0);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_SAMPLES_PER_PIXEL), TagValue{3});
    EXPECT_EQ(RationalOf(ZEL_TAG_X_RESOLUTION), std::make_pair(100, 1));
    EXPECT_EQ(fZelTagRestoreFile(&driver.handle(), "S", file().c_str(), ZEL_TAG_SAMPLES_PER_PIXEL), 0xEEC8);
}

TEST_F(SettingsFile, AWriteThatIsRefusedEndsTheSaveAndKeepsWhatCameBefore) {
    // A line break cannot stand in an INI value, so this entry is refused. The tag has a higher
    // number than 0x520 and was created after it, yet it is saved first; Tag 1312 missing from the
    // file therefore shows that the save stopped.
    driver.Text(SettingsDriver::kText, "two\nlines");
    EXPECT_EQ(fZelTagSaveFile(&driver.handle(), "S", file().c_str(), 0), ZERR_CANT_WRITE);
    // The text is the first of the tags saved by number.
    const std::string written = Read();
    EXPECT_NE(written.find("\nYResolution=300/1\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("Tag 1312"), std::string::npos);
    EXPECT_EQ(written.find("lines"), std::string::npos);
    EXPECT_EQ(written.find("[Copy]"), std::string::npos);
    // A file that cannot be replaced at all stays as it was.
    EXPECT_EQ(fZelTagSaveFile(&driver.handle(), "S", dir.str().c_str(), ZEL_TAG_X_RESOLUTION), ZERR_CANT_WRITE);
}

TEST_F(SettingsFile, WithoutFileAndSectionTheDriversSectionOfSetscanIsUsed) {
    ASSERT_EQ(ZelDrvSetIniDir(dir.str().c_str()), 0);
    driver.Text(0x50A, "Flatbed");
    EXPECT_EQ(ZelTagSaveFile(&driver.handle(), nullptr, nullptr), 0);
    EXPECT_EQ(ZelTagSaveFile(&driver.handle(), "", ""), 0);
    const std::string setscan = ReadFile(dir.file("SETSCAN.INI"));
    EXPECT_EQ(setscan.rfind("[MYSCAN-Flatbed]\nSamplesPerPixel=3\n", 0), 0u) << setscan;
    EXPECT_NE(setscan.find("[Copy]\nMYSCAN-Flatbed=1\n"), std::string::npos);
    ZelTagSetLong(driver.record(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, 1);
    EXPECT_EQ(ZelTagRestoreFile(&driver.handle(), nullptr, nullptr), 0);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_SAMPLES_PER_PIXEL), TagValue{3});
    // Reached even when a check above failed, because EXPECT does not leave the test as ASSERT
    // would; the directory setting would otherwise outlast the fixture.
    ZelDrvSetIniDir(nullptr);
}

TEST_F(SettingsFile, TheDriversSectionIsCutTo259Characters) {
    // The driver's answer is cut to ZEL_TEXT_SIZE - 1 characters, so " Version" is lost and the
    // name is all L. The hyphen and the S text fill the rest: (ZEL_TEXT_SIZE - 1) + 1 + (259 -
    // ZEL_TEXT_SIZE) = 259.
    SettingsDriver longName((std::string(300, 'L') + " Version").c_str());
    longName.Long(ZEL_TAG_SAMPLES_PER_PIXEL, 1);
    longName.Text(0x50A, std::string(255, 'S'));
    ASSERT_EQ(fZelTagSaveFile(&longName.handle(), nullptr, file().c_str(), ZEL_TAG_SAMPLES_PER_PIXEL), 0);
    // The version text arrives as at most a text area holds.
    const std::string section = std::string(ZEL_TEXT_SIZE - 1, 'L') + "-" + std::string(259 - ZEL_TEXT_SIZE, 'S');
    ASSERT_EQ(section.size(), ZEL_SETTINGS_SECTION_SIZE - 1u);
    EXPECT_EQ(Read(), "[" + section + "]\nSamplesPerPixel=1\n");
}

TEST_F(SettingsFile, ADriverWithoutVersionTextHasNoSection) {
    // A null version makes the driver answer the string request with ZERR_NOT_READY. A null
    // section and an empty one both need that string for their name, so both calls fail.
    SettingsDriver speechless(nullptr);
    speechless.Long(ZEL_TAG_SAMPLES_PER_PIXEL, 1);
    const int32_t notReady = ZERR_NOT_READY;
    EXPECT_EQ(fZelTagSaveFile(&speechless.handle(), nullptr, file().c_str(), 0), notReady);
    EXPECT_EQ(fZelTagRestoreFile(&speechless.handle(), "", file().c_str(), 0), notReady);
    EXPECT_EQ(ZelTagSaveFile(&speechless.handle(), nullptr, file().c_str()), speechless.driver.Packed(notReady))
        << "through the message, the failure comes back packed with the driver's source";
}

TEST_F(SettingsFile, BadHandlesAreRefused) {
    ZelDrvHandle empty{};
    EXPECT_EQ(fZelTagSaveFile(nullptr, "S", file().c_str(), 0), ZERR_BAD_PARAM);
    EXPECT_EQ(fZelTagRestoreFile(nullptr, "S", file().c_str(), 0), ZERR_BAD_PARAM);
    EXPECT_EQ(fZelTagSaveFile(&empty, "S", file().c_str(), 0), ZERR_NOT_LOADED);
    EXPECT_EQ(fZelTagRestoreFile(&empty, "S", file().c_str(), 0), ZERR_NOT_LOADED);
}

// A driver with a region tag keeps one set of settings per region; the
// test driver stands in for it with a value of XResolution per region.
class RegionDriver : public SettingsFile {
protected:
    void SetUp() override {
        SettingsFile::SetUp();
        // The region is set before the hook is installed, so regionsSet stays empty until a test
        // acts.
        driver.Long(ZEL_TAG_REGION, 2);
        driver.hook = [this](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t p2) -> std::optional<int32_t> {
            uint16_t tag = ZEL_LOWORD(p1);
            switch (ZM_MESSAGE(message)) {
            case ZM_TAG_SET_LONG:
                if (tag != ZEL_TAG_REGION) break;
                if (static_cast<int32_t>(p2) < 1 || static_cast<int32_t>(p2) > 3) return ZERR_BAD_SCANNER_PARAMS;
                regionsSet.push_back(static_cast<int32_t>(p2));
                break;
            case ZM_TAG_SET_RATIONAL:
                if (tag != ZEL_TAG_X_RESOLUTION) break;
                // Region() reads tags while the hook is running; reads take the default case, so
                // the hook does not call itself without end.
                set.push_back({Region(), reinterpret_cast<const int32_t *>(p2)[0]});
                break;
            default:
                break;
            }
            return std::nullopt;
        };
    }
    int32_t Region() { return std::get<int32_t>(driver.ValueOf(ZEL_TAG_REGION)); }

    std::vector<int32_t> regionsSet;
    std::vector<std::pair<int32_t, int32_t>> set;  // region, numerator
};

TEST_F(RegionDriver, EachKeySelectsItsRegionAndTheStartingRegionComesBack) {
    // Region 2 has two entries and the first one, 300/1, counts; the second neither sets 999 nor
    // selects the region again. The region sets are therefore 1, 2, 3 and last 2, the region in
    // force at the start.
    Write("[S]\nXResolution(1)=200/1\nXResolution(2)=300/1\nXResolution(2)=999/1\nNotes=1\nXResolution(3)=400/1\n");
    ASSERT_EQ(Restore(), 0);
    EXPECT_EQ(set, (std::vector<std::pair<int32_t, int32_t>>{{1, 200}, {2, 300}, {3, 400}}));
    EXPECT_EQ(regionsSet, (std::vector<int32_t>{1, 2, 3, 2}));
    EXPECT_EQ(Region(), 2);
}

TEST_F(RegionDriver, ARegionTheDriverRefusesIsSkippedAndAKeyWithoutRegionEndsTheRestore) {
    // The hook takes regions 1 to 3. Region 7 is refused, and 700 must not be set at all, or it
    // would land in whichever region was still selected.
    Write("[S]\nXResolution(1)=200/1\nXResolution(7)=700/1\nXResolution(3)=400/1\n");
    ASSERT_EQ(Restore(), 0);
    EXPECT_EQ(set, (std::vector<std::pair<int32_t, int32_t>>{{1, 200}, {3, 400}}));
    EXPECT_EQ(Region(), 2);

    set.clear();
    // Once the driver has a region tag, a tag key without a region is an error that stops the
    // restore, so 400 for region 3 is not set. Notes in the test above has no region either, but
    // it names no tag.
    Write("[S]\nXResolution(1)=200/1\nYResolution=100/1\nXResolution(3)=400/1\n");
    EXPECT_EQ(Restore(), ZERR_CONTROL_SOFTWARE);
    EXPECT_EQ(set, (std::vector<std::pair<int32_t, int32_t>>{{1, 200}}));
}

TEST_F(RegionDriver, KeysCarryTheRegionWhenSavedAndOneTagIsReadInTheCurrentRegion) {
    ASSERT_EQ(fZelTagSaveFile(&driver.handle(), "S", file().c_str(), 0), 0);
    const std::string written = Read();
    EXPECT_NE(written.find("\nXResolution(2)=300/1\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nTag 1312(2)=-12\n"), std::string::npos);
    EXPECT_NE(written.find("\nTag 1690(2)=2\n"), std::string::npos);
    Write("[S]\nXResolution(1)=111/1\nXResolution(2)=222/1\n");
    ASSERT_EQ(fZelTagRestoreFile(&driver.handle(), "S", file().c_str(), ZEL_TAG_X_RESOLUTION), 0);
    EXPECT_EQ(RationalOf(ZEL_TAG_X_RESOLUTION), std::make_pair(222, 1));
    EXPECT_TRUE(regionsSet.empty()) << "one tag is restored without switching regions";
}

TEST_F(SettingsFile, TheSecondRegionTagServesWhenTheFirstIsMissing) {
    driver.Long(ZEL_TAG_REGION_ALT, -1);
    ASSERT_EQ(fZelTagSaveFile(&driver.handle(), "S", file().c_str(), ZEL_TAG_X_RESOLUTION), 0);
    EXPECT_EQ(Read(), "[S]\nXResolution(-1)=300/1\n");
}

TEST(SettingsSection, RestoresFromAParsedFileAsTheFileFormDoes) {
    SettingsDriver driver;
    driver.CreateScannerTags();
    platform::ini::Document document("[S]\nXResolution=75/1\nSamplesPerPixel=1\n");
    // The section is [S] in the text and s in the call, so its name is matched without regard to
    // case.
    ASSERT_EQ(settings::RestoreSection(&driver.handle(), document, "s"), 0);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_SAMPLES_PER_PIXEL), TagValue{1});
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_X_RESOLUTION), (TagValue{std::make_pair(75, 1)}));
}

TEST(SettingsProfileValues, QuotesOnlyWhatTheReadWouldChange) {
    EXPECT_EQ(settings::AsProfileValue("plain text"), "plain text");
    EXPECT_EQ(settings::AsProfileValue(""), "");
    EXPECT_EQ(settings::AsProfileValue("\"x"), "\"x");
    // Reading drops outer blanks and one matching pair of outer quotes, so such values get an
    // extra pair that is dropped instead. A lone quote, as in the value before, has no partner and
    // is left as it is.
    EXPECT_EQ(settings::AsProfileValue(" x"), "\" x\"");
    EXPECT_EQ(settings::AsProfileValue("x\t"), "\"x\t\"");
    EXPECT_EQ(settings::AsProfileValue("'x'"), "\"'x'\"");
    EXPECT_EQ(settings::AsProfileValue("\"\""), "\"\"\"\"");
}

}  // namespace
}  // namespace zel::test
