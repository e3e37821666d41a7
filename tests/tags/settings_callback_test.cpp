// The callback form and the serialized text: what a caller's writer is
// given and a caller's reader asked, the private-profile write behind a
// null writer, the text with its header and escapes, round trips, a host
// of a filter chain answering for its record, and memory running out.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/memory_internal.h"
#include "support/allocation_failures.h"
#include "support/test_env.h"
#include "tags/settings_driver.h"

namespace zel::test {
namespace {

// The comparison includes the context pointer, so comparing entries also checks that the caller's
// context arrives unchanged.
struct Written {
    std::string section, key, value;
    void *context;
    bool operator==(const Written &) const = default;
};

// A caller's writer that records what it is given. Calls are counted from 0 and failed ones count
// too, so failAt = 2 fails the third call, after two entries. A failed call records nothing.
struct Writer {
    std::vector<Written> entries;
    int32_t calls = 0;
    int32_t failAt = -1;  // the call answered with a failure, if any
    int32_t failure = ZERR_CANT_WRITE;

    // A callback is a plain function pointer and carries no object, so the context brings the
    // Writer back.
    static int32_t ZEL_CALL Write(const char *section, const char *key, const char *value, void *context) {
        auto *self = static_cast<Writer *>(context);
        if (self->calls++ == self->failAt) return self->failure;
        self->entries.push_back({section, key, value, context});
        return 0;
    }
    // Writer and reader have different signatures but pass through one callback type. The last
    // argument of fZelTagSaveRestoreEx, 1 to save and 0 to restore, says which of them it is, so a
    // mismatch would call the function with the wrong arguments.
    ZelTagCallback callback() const { return reinterpret_cast<ZelTagCallback>(&Write); }
};

// A caller's reader that answers from a map and notes the keys in the order asked. A key in
// failures wins over one in values, and an unknown key gets the default text, as a private-profile
// read would give.
struct Reader {
    std::map<std::string, std::string> values;
    std::vector<std::string> asked;
    std::map<std::string, int32_t> failures;
    uint32_t size = 0;
    std::string defaultText;

    static int32_t ZEL_CALL Read(const char *, const char *key, const char *defaultText, char *buffer,
                                 uint32_t size, void *context) {
        auto *self = static_cast<Reader *>(context);
        self->asked.push_back(key);
        self->size = size;
        self->defaultText = defaultText;
        if (auto failure = self->failures.find(key); failure != self->failures.end()) return failure->second;
        auto found = self->values.find(key);
        return static_cast<int32_t>(CopyBounded(buffer, size, found != self->values.end() ? found->second : defaultText));
    }
    ZelTagCallback callback() const { return reinterpret_cast<ZelTagCallback>(&Read); }
};

class SettingsCallback : public ::testing::Test {
protected:
    void SetUp() override { driver.CreateScannerTags(); }
    SettingsDriver driver;
};

// Tags with a name come first; 0x520 has none and is written by its decimal number, 1312. The
// section MYSCAN is the word that begins the driver's version text. Both the direct call and the
// message must produce the same entries in the same order.
TEST_F(SettingsCallback, TheWriterGetsTheDriversSectionAndTheContextUntouched) {
    Writer writer;
    ASSERT_EQ(fZelTagSaveRestoreEx(&driver.handle(), writer.callback(), &writer, 0, 1), 0);
    const std::vector<Written> expected = {
        {"MYSCAN", "SamplesPerPixel", "3", &writer},   {"MYSCAN", "BitsPerSample", "8", &writer},
        {"MYSCAN", "PageSize", "A4 Size - 210 x 297 mm", &writer}, {"MYSCAN", "XResolution", "300/1", &writer},
        {"MYSCAN", "YResolution", "300/1", &writer}, {"MYSCAN", "Tag 1312", "-12", &writer},
    };
    EXPECT_EQ(writer.entries, expected) << "no Copy entry, no unsaved tag";
    writer.entries.clear();
    ASSERT_EQ(ZelTagSaveFileEx(&driver.handle(), reinterpret_cast<ZelTagWriter>(&Writer::Write), &writer), 0);
    EXPECT_EQ(writer.entries, expected) << "the message saves the same";
}

// With failAt = 2 two entries are written and the third ends the save. When the failure is
// ZERR_TAG_NOT_FOUND just that entry is lost, which leaves 5 of 6. The call counter must be reset
// between saves, because failAt is compared with it. Through the message the code comes back
// packed with the driver's source.
TEST_F(SettingsCallback, AFailingWriterEndsTheSaveWithItsCodeButTagNotFoundGoesOn) {
    Writer writer;
    writer.failAt = 2;
    EXPECT_EQ(fZelTagSaveRestoreEx(&driver.handle(), writer.callback(), &writer, 0, 1), ZERR_CANT_WRITE);
    EXPECT_EQ(writer.entries.size(), 2u);
    writer.entries.clear();
    writer.calls = 0;
    writer.failure = ZERR_TAG_NOT_FOUND;
    EXPECT_EQ(fZelTagSaveRestoreEx(&driver.handle(), writer.callback(), &writer, 0, 1), 0);
    EXPECT_EQ(writer.entries.size(), 5u);
    writer.entries.clear();
    writer.calls = 0;
    writer.failAt = 0;
    writer.failure = ZERR_DISK_FULL;
    EXPECT_EQ(ZelTagSaveFileEx(&driver.handle(), reinterpret_cast<ZelTagWriter>(&Writer::Write), &writer),
              driver.driver.Packed(ZERR_DISK_FULL));
}

// A value of 200 characters must arrive whole. "Tag 282" is XResolution under its number: the name
// is answered with 150/1, so 1/1 must not replace it. "Tag 1536" is on offer as well, but must not
// be asked for.
TEST_F(SettingsCallback, TheReaderIsAskedEveryKeyWithRoomForAWholeValue) {
    Reader reader;
    reader.values = {{"XResolution", "150/1"}, {"PageSize", std::string(200, 'p')}, {"Tag 1312", "40"},
                     {"Tag 282", "1/1"}, {"Tag 1536", "5"}};
    ASSERT_EQ(fZelTagSaveRestoreEx(&driver.handle(), reader.callback(), &reader, 0, 0), 0);
    EXPECT_EQ(reader.size, uint32_t{ZEL_SETTINGS_VALUE_SIZE});
    // The default text marks an absent key, so the restore can tell it from a stored value.
    EXPECT_EQ(reader.defaultText, ZEL_SETTINGS_NOT_FOUND);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_X_RESOLUTION), (TagValue{std::make_pair(150, 1)}));
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_PAGE_SIZE), TagValue{std::string(200, 'p')});
    EXPECT_EQ(driver.ValueOf(0x520), TagValue{40});
    EXPECT_EQ(driver.ValueOf(SettingsDriver::kUnsaved), TagValue{77}) << "the callback form restores saved tags only";
    // Every name of the table is asked, then the other saved tags.
    ASSERT_GE(reader.asked.size(), 21u);
    EXPECT_EQ(reader.asked.front(), "SamplesPerPixel");
    EXPECT_EQ(reader.asked.back(), "Tag 1312");
    EXPECT_EQ(std::count(reader.asked.begin(), reader.asked.end(), "Tag 1536"), 0);
}

// Keys are restored in order and nothing is rolled back: SamplesPerPixel is already 1 when
// XResolution fails, and YResolution, which comes later, keeps its 300/1. Asking for the one tag
// gives the same code, and the message form gives it packed.
TEST_F(SettingsCallback, AReadersNegativeAnswerEndsTheRestore) {
    Reader reader;
    reader.values = {{"SamplesPerPixel", "1"}, {"YResolution", "75/1"}};
    // A failing read of the name leads to the number; a failing read of
    // that is the answer.
    reader.failures = {{"XResolution", ZERR_FILE_READ}, {"Tag 282", ZERR_FILE_READ}};
    EXPECT_EQ(fZelTagSaveRestoreEx(&driver.handle(), reader.callback(), &reader, 0, 0), ZERR_FILE_READ);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_SAMPLES_PER_PIXEL), TagValue{1});
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_Y_RESOLUTION), (TagValue{std::make_pair(300, 1)}));
    EXPECT_EQ(fZelTagSaveRestoreEx(&driver.handle(), reader.callback(), &reader, ZEL_TAG_X_RESOLUTION, 0),
              ZERR_FILE_READ);
    EXPECT_EQ(ZelTagRestoreFileEx(&driver.handle(), reinterpret_cast<ZelTagReader>(&Reader::Read), &reader),
              driver.driver.Packed(ZERR_FILE_READ));
}

// With no writer the entries go to SETSCAN.INI in the directory set here. That setting belongs to
// the library, not to the driver, so it is put back to null for the tests that follow.
TEST_F(SettingsCallback, WithoutWriterTheDriversSectionOfSetscanIsWrittenWithoutCopy) {
    TempDir dir;
    ASSERT_EQ(ZelDrvSetIniDir(dir.str().c_str()), 0);
    ASSERT_EQ(ZelTagSaveFileEx(&driver.handle(), nullptr, nullptr), 0);
    const std::string written = ReadFile(dir.file("SETSCAN.INI"));
    EXPECT_EQ(written.rfind("[MYSCAN]\nSamplesPerPixel=3\n", 0), 0u) << written;
    EXPECT_EQ(written.find("[Copy]"), std::string::npos);
    // Changed before the restore, so that the 3 afterwards can come just from the file.
    ZelTagSetLong(driver.record(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, 1);
    ASSERT_EQ(ZelTagRestoreFileEx(&driver.handle(), nullptr, nullptr), 0);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_SAMPLES_PER_PIXEL), TagValue{3});
    ZelDrvSetIniDir(nullptr);

    // A context names another file.
    const std::string other = dir.file("other.ini");
    // Without a callback the context is read as a file name. The tag argument limits the save to
    // one tag, so the file has a single entry; 0 in the other calls stands for the whole set.
    ASSERT_EQ(fZelTagSaveRestoreEx(&driver.handle(), nullptr, const_cast<char *>(other.c_str()),
                                   ZEL_TAG_X_RESOLUTION, 1),
              0);
    EXPECT_EQ(ReadFile(other), "[MYSCAN]\nXResolution=300/1\n");
}

// Commas separate the entries, so a comma inside a value gets a backslash before it, and a
// backslash is doubled to keep it from being read as an escape. The value "one, two\three" becomes
// "one\, two\\three" and is read back as it was.
TEST_F(SettingsCallback, ASerializedTextHasItsHeaderFirstAndEscapesWhatItMust) {
    driver.Text(SettingsDriver::kText, "one, two\\three");
    char *text = nullptr;
    ZelTagSaveSerialize(&driver.handle(), &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text,
                 "_StateVer=1.0,_DriverName=My Scanner,_DriverVersion=MYSCAN Version 2.0,"
                 "SamplesPerPixel=3,BitsPerSample=8,PageSize=A4 Size - 210 x 297 mm,XResolution=300/1,"
                 "YResolution=300/1,Tag 1328=one\\, two\\\\three,Tag 1312=-12");
    ZelTagSetAscii(driver.record(), SettingsDriver::kText, "changed");
    ZelTagRestoreDeserialize(&driver.handle(), text);
    EXPECT_EQ(driver.ValueOf(SettingsDriver::kText), TagValue{std::string("one, two\\three")});
    // The text belongs to the caller, also after a restore from it, and goes back through the
    // library's own free.
    ZelMemFreePtr(text);
}

// Values at the edges: the largest signed byte, 255 commas that become 510 characters when
// escaped, an empty text, and the smallest 32-bit number. The unsaved tag is taken out of both
// sides, as the text does not carry it. ChangeEverything keeps the final comparison from passing
// when the restore does nothing.
TEST_F(SettingsCallback, ASerializedRoundTripBringsEverySavedTagBack) {
    driver.Long(SettingsDriver::kByte, 127, ZEL_TYPE_BYTE);
    driver.Text(SettingsDriver::kText, std::string(255, ','));
    driver.Text(ZEL_TAG_DITHER, "");
    // Written as a difference because 2147483648 does not fit an int, so its negative cannot be
    // written directly as one.
    driver.Long(ZEL_TAG_CONTRAST, -2147483647 - 1);
    auto saved = driver.Values();
    saved.erase(SettingsDriver::kUnsaved);
    char *text = nullptr;
    // The record is passed here where other tests pass the handle; the calls accept both.
    ZelTagSaveSerialize(driver.record(), &text);
    ASSERT_NE(text, nullptr);
    driver.ChangeEverything();
    ZelTagRestoreDeserialize(driver.record(), text);
    ZelMemFreePtr(text);
    auto restored = driver.Values();
    restored.erase(SettingsDriver::kUnsaved);
    EXPECT_EQ(restored, saved);
}

// The escaped comma does not end the PageSize entry, so the first XResolution=1/1 is part of the
// page size's text. The real entry after it must be the one that counts. Splitting at commas
// before looking at escapes would restore 1/1.
TEST_F(SettingsCallback, AValueCannotSmuggleInAnEntryThatShadowsARealOne) {
    const char *text = "_StateVer=1.0,PageSize=x\\,XResolution=1/1,XResolution=200/1";
    ZelTagRestoreDeserialize(&driver.handle(), text);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_X_RESOLUTION), (TagValue{std::make_pair(200, 1)}));
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_PAGE_SIZE), TagValue{std::string("x,XResolution=1/1")});
}

// A number in parentheses after the key is a region. For a driver without regions it is dropped,
// whichever number it is, and the value goes to the plain tag. This holds for named keys and for
// "Tag 1312" alike.
TEST_F(SettingsCallback, ATextSavedWithRegionsRestoresIntoADriverWithout) {
    ZelTagRestoreDeserialize(&driver.handle(), "XResolution(0)=150/1,YResolution(1)=75/1,Tag 1312(1)=9");
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_X_RESOLUTION), (TagValue{std::make_pair(150, 1)}));
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_Y_RESOLUTION), (TagValue{std::make_pair(75, 1)}));
    EXPECT_EQ(driver.ValueOf(0x520), TagValue{9});
}

// The two texts of the header are not equally needed. A missing version text leaves no section and
// so no serialized text, while a missing name is replaced by the word ERROR and the save goes on.
TEST_F(SettingsCallback, MissingTextsBecomeErrorInTheHeader) {
    SettingsDriver speechless(nullptr);
    speechless.Long(ZEL_TAG_SAMPLES_PER_PIXEL, 1);
    char *text = nullptr;
    ZelTagSaveSerialize(&speechless.handle(), &text);
    // Without its version text the driver has no section to save.
    EXPECT_EQ(text, nullptr);

    driver.hook = [](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t) -> std::optional<int32_t> {
        // Fails a single string request; other requests pass, so the version text is still found
        // and the section is known.
        if (ZM_MESSAGE(message) == ZM_GET_STRING && static_cast<uint32_t>(p1) == 0xFF7F0000u) return ZERR_NOT_READY;
        return std::nullopt;
    };
    ZelTagSaveSerialize(&driver.handle(), &text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).rfind("_StateVer=1.0,_DriverName=ERROR,_DriverVersion=MYSCAN Version 2.0,", 0), 0u);
    ZelMemFreePtr(text);
}

// The address 0x1 is a marker that is compared but not read: with a null or an empty handle the
// save must leave the caller's pointer as it was. The status form can say more, and tells a null
// handle (bad parameter) from an empty one (not loaded).
TEST_F(SettingsCallback, BadArgumentsDoNothing) {
    ZelDrvHandle empty{};
    char *text = reinterpret_cast<char *>(0x1);
    ZelTagSaveSerialize(nullptr, &text);
    ZelTagSaveSerialize(&empty, &text);
    EXPECT_EQ(text, reinterpret_cast<char *>(0x1));
    ZelTagSaveSerialize(&driver.handle(), nullptr);
    ZelTagRestoreDeserialize(nullptr, "XResolution=1/1");
    ZelTagRestoreDeserialize(&empty, "XResolution=1/1");
    ZelTagRestoreDeserialize(&driver.handle(), nullptr);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_X_RESOLUTION), (TagValue{std::make_pair(300, 1)}));
    EXPECT_EQ(fZelTagSaveRestoreEx(nullptr, nullptr, nullptr, 0, 1), ZERR_BAD_PARAM);
    EXPECT_EQ(fZelTagSaveRestoreEx(&empty, nullptr, nullptr, 0, 0), ZERR_NOT_LOADED);
}

TEST_F(SettingsCallback, RunningOutOfMemoryLeavesNoTextAndNothingBehind) {
    // Texts long enough that the text must grow while it is written.
    for (uint16_t tag = 0x540; tag < 0x548; ++tag) driver.Text(tag, std::string(200, static_cast<char>('a' + tag % 8)));
    char *text = nullptr;
    // The serialization answers no status: no text is its failure.
    FailEachAllocationInTurn(
        [&] {
            // The function runs again for each failed allocation, so the pointer is cleared first;
            // one left from an earlier round would pass for a result.
            text = nullptr;
            ZelTagSaveSerialize(&driver.handle(), &text);
            return text ? 0 : ZERR_NO_MEMORY;
        },
        {ZERR_NO_MEMORY}, [] {},
        {.succeeded = [&] {
            // 1351 is 0x547, the last of the eight long texts, so the text that finally succeeds
            // was not cut short while growing.
            EXPECT_NE(std::string(text).find("Tag 1351="), std::string::npos);
            ZelMemFreePtr(text);
        }});
}

// A record that hosts a filter chain is asked through the chain's
// procedure for the whole call, and gets its own procedure back.
TEST_F(SettingsCallback, AFilterChainsProcedureAnswersForItsRecord) {
    // Static, because a lambda that becomes a plain procedure pointer cannot capture. They also
    // outlive the test, hence the clear() before use when tests are repeated in one process.
    static std::vector<uint32_t> throughChain;
    static ZelDrvProc driverProcedure;
    throughChain.clear();
    // Kept before the chain is installed: the chain passes its messages on to this procedure, and
    // the checks below compare against it.
    driverProcedure = driver.record()->lpfnProc;
    ZelDrvProc chain = [](ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) -> int32_t {
        throughChain.push_back(ZM_MESSAGE(message));
        return driverProcedure(record, message, p1, p2);
    };
    driver.record()->FilterMain = chain;
    Writer writer;
    ASSERT_EQ(fZelTagSaveRestoreEx(driver.record(), writer.callback(), &writer, 0, 1), 0);
    EXPECT_EQ(writer.entries.size(), 6u);
    // The record's procedure is swapped just for the length of a call. Left in place, the chain
    // would go on receiving the record's messages after the save.
    EXPECT_EQ(driver.record()->lpfnProc, driverProcedure);
    EXPECT_NE(std::count(throughChain.begin(), throughChain.end(), uint32_t{ZM_TAG_GET_TYPE}), 0);
    EXPECT_NE(std::count(throughChain.begin(), throughChain.end(), uint32_t{ZM_GET_STRING}), 0);
    // The restore has to go through the chain too, so the count of messages must grow during it.
    size_t before = throughChain.size();
    ZelTagRestoreDeserialize(driver.record(), "XResolution=10/1");
    EXPECT_GT(throughChain.size(), before);
    EXPECT_EQ(driver.ValueOf(ZEL_TAG_X_RESOLUTION), (TagValue{std::make_pair(10, 1)}));
    EXPECT_EQ(driver.record()->lpfnProc, driverProcedure);
    // Takes the chain off, so the driver's end does not run through this test's procedure.
    driver.record()->FilterMain = nullptr;
}

}  // namespace
}  // namespace zel::test
