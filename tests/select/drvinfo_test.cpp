// Describing driver module files: the information cache zelcache.ini, its
// records and how they are used, model names given when a driver runs,
// name classes and the list names of the selection dialogs.

#include "select/drvinfo.h"

#include <zel/zel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/ini.h"
#include "support/driver_sandbox.h"

namespace zel::select {
namespace {

using test::DriverSandbox;
namespace fs = std::filesystem;

TEST(BaseNames, AreTheFileNameUpToItsFirstDot) {
    struct Case {
        const char *path;
        const char *base;
    } cases[] = {
        {"C:\\DRIVERS\\SCAN.ZLN", "SCAN"}, {"/usr/lib/zel/scan.v2.zln", "scan"}, {"A:SCAN.ZLN", "SCAN"},
        {"dir\\sub/Mixed.zln", "Mixed"},  {"scan", "scan"},                       {"dir/.hidden", ""},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(DrvBaseName(c.path), c.base) << c.path;
}

TEST(NameClasses, FollowTheFirstCharacter) {
    struct Case {
        const char *name;
        uint32_t cls;
        size_t prefix;
    } cases[] = {
        {"Flatbed", ZEL_CLASS_SCANNER, 0}, {"9000", ZEL_CLASS_SCANNER, 0},
        {"<In", ZEL_CLASS_MARK_LESS, 1},  {">Out", ZEL_CLASS_MARK_GREATER, 1},
        {"|Bar", ZEL_CLASS_MARK_BAR, 1},  {"+Sharpen", ZEL_CLASS_FILTER, 1},
        {"~Dyn", ZEL_CLASS_SCANNER, 1},   {"~7", ZEL_CLASS_SCANNER, 1},
        {"~", 0, 1},                      {"~+x", 0, 1},
        {"#x", 0, 1},                     {"", 0, 0},
    };
    for (const Case &c : cases) {
        size_t prefix = 99;
        EXPECT_EQ(DrvNameClass(c.name, 0xFFFF, &prefix), c.cls) << c.name;
        EXPECT_EQ(prefix, c.prefix) << c.name;
        EXPECT_EQ(DrvNameClass(c.name, ZEL_CLASS_FILTER, nullptr), c.cls & ZEL_CLASS_FILTER) << c.name;
    }
    size_t prefix = 99;
    EXPECT_EQ(DrvNameClass(nullptr, 0xFFFF, &prefix), 0u);
    EXPECT_EQ(prefix, 0u);
}

TEST(CacheRecords, KeysAndValuesHaveTheirFixedForm) {
    EXPECT_EQ(CacheKey("SCAN", 0x1234, 0xABCD, 3), "SCAN1234abcd03");
    EXPECT_EQ(CacheKey("s", 0x0001, 0x0002, 0xFF), "s00010002ff");
    EXPECT_EQ(FormatCacheRecord({65536, 3, "056000002601093", "Flatbed"}), "65536:3:056000002601093:Flatbed");

    struct Case {
        const char *value;
        CacheRecord record;
    } cases[] = {
        {"65536:3:0560:Flatbed", {65536, 3, "0560", "Flatbed"}},
        {"12", {12, 0, "", ""}},
        {"x:y:s", {0, 0, "s", ""}},
        {"1:2:s:With: Colon", {1, 2, "s", "With"}},
        {"4294967295:7::", {4294967295u, 7, "", ""}},
        {"", {0, 0, "", ""}},
    };
    for (const Case &c : cases) {
        CacheRecord r = ParseCacheRecord(c.value);
        EXPECT_EQ(r.versionMS, c.record.versionMS) << c.value;
        EXPECT_EQ(r.versionLS, c.record.versionLS) << c.value;
        EXPECT_EQ(r.stamp, c.record.stamp) << c.value;
        EXPECT_EQ(r.name, c.record.name) << c.value;
    }
    CacheRecord longer = ParseCacheRecord("1:2:" + std::string(100, 's') + ":" + std::string(100, 'n'));
    EXPECT_EQ(longer.stamp, std::string(63, 's'));
    EXPECT_EQ(longer.name, std::string(63, 'n'));
    // The value area holds 269 characters: a name beyond them is gone.
    CacheRecord cut = ParseCacheRecord("1:2:" + std::string(265, 's') + ":name");
    EXPECT_EQ(cut.name, "");
}

class Describing : public ::testing::Test {
protected:
    struct Answer {
        int32_t status = 0;
        std::string name, stamp;
        uint32_t ms = 0, ls = 0;
    };
    static Answer Describe(const std::string &path, uint32_t model, uint32_t flags = 0, uint32_t date = 0,
                           uint32_t time = 0) {
        Answer a;
        char name[ZEL_PATH_SIZE + 1], stamp[ZEL_STAMP_SIZE];
        std::memset(name, '#', sizeof name);
        std::memset(stamp, '#', sizeof stamp);
        a.status = ZelDrvGetInfo(path.c_str(), date, time, name, sizeof name, model, &a.ms, &a.ls, stamp, flags);
        EXPECT_EQ(name[ZEL_MODEL_NAME_SIZE], '#') << "at most 64 bytes of the name area are written";
        if (a.status == 0) {
            a.name = name;
            a.stamp = stamp;
        }
        return a;
    }
    std::optional<std::string> Record(const std::string &key) const {
        return platform::ini::Value(box.cacheFile, kCacheSection, key);
    }
    std::vector<std::string> Keys() const { return platform::ini::KeyNames(box.cacheFile, kCacheSection); }
    // The DOS date and time that key the records of a file.
    static std::pair<uint16_t, uint16_t> Stamp(const std::string &path) {
        ZelFind find{};
        EXPECT_EQ(ZelFileFindFirst(path.c_str(), 0, &find), 0);
        ZelFileFindClose(&find);
        return {static_cast<uint16_t>(find.date), static_cast<uint16_t>(find.time)};
    }
    std::string KeyOf(const std::string &path, uint32_t model) const {
        auto [date, time] = Stamp(path);
        return CacheKey(DrvBaseName(path), date, time, model);
    }

    DriverSandbox box;
};

TEST_F(Describing, TheFirstQueryRecordsEveryModelAndTheEnd) {
    std::string path = box.Install("loadmodels", box.drivers);
    Answer a = Describe(path, 0);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.name, "Load Flatbed");
    EXPECT_EQ(a.stamp, ZEL_VERSION_STAMP);
    EXPECT_EQ(a.ms, 0x00010000u);
    EXPECT_EQ(a.ls, 0x00000003u);
    EXPECT_EQ(Record("Version"), "3");
    EXPECT_EQ(Record(KeyOf(path, 0)), "65536:3:056000002601093:Load Flatbed");
    EXPECT_EQ(Record(KeyOf(path, 1)), "65536:3:056000002601093:Load Feeder");
    EXPECT_EQ(Record(KeyOf(path, 2)), "65536:3:056000002601093:Load Sheetfed");
    EXPECT_EQ(Record(KeyOf(path, 3)), "4501");
    EXPECT_EQ(Keys().size(), 5u);
    EXPECT_TRUE(box.Log().empty()) << "described from the file; none of its code ran";
}

// With the file gone, only the cache can answer (the date and time are
// given, so the file is not asked for them).
TEST_F(Describing, LaterQueriesComeFromTheCache) {
    std::string path = box.Install("loadmodels", box.drivers);
    auto [date, time] = Stamp(path);
    ASSERT_EQ(Describe(path, 0).status, 0);
    fs::remove(path);
    const char *names[] = {"Load Flatbed", "Load Feeder", "Load Sheetfed"};
    for (uint32_t model = 0; model < 3; ++model) {
        Answer a = Describe(path, model, 0, date, time);
        ASSERT_EQ(a.status, 0) << model;
        EXPECT_EQ(a.name, names[model]);
        EXPECT_EQ(a.stamp, ZEL_VERSION_STAMP);
        EXPECT_EQ(a.ms, 0x00010000u);
    }
    EXPECT_EQ(Describe(path, 3, 0, date, time).status, ZERR_BAD_PARAM);
    EXPECT_EQ(Describe(path, 0).status, ZERR_FILE_NOT_FOUND) << "the file itself is needed for its time stamp";
    EXPECT_EQ(Describe(path, ZEL_MODELS_MAX, 0, date, time).status, ZERR_BAD_PARAM);
}

// A changed file has a new time stamp and is described afresh under new
// keys; the records of the old one stay.
TEST_F(Describing, AReplacedFileIsDescribedAgain) {
    std::string path = box.Install("loadmodels", box.drivers, "scan.zln");
    ASSERT_EQ(Describe(path, 0).name, "Load Flatbed");
    std::string oldKey = KeyOf(path, 0);
    // Other contents under the same time stamp: the cache still answers.
    auto before = fs::last_write_time(path);
    box.Install("load129", box.drivers, "scan.zln");
    fs::last_write_time(path, before);
    EXPECT_EQ(Describe(path, 0).name, "Load Flatbed");

    DriverSandbox::ShiftTime(path, 10);
    EXPECT_EQ(Describe(path, 0).name, "Display Name");
    EXPECT_EQ(Describe(path, 1).status, ZERR_BAD_PARAM);
    EXPECT_NE(KeyOf(path, 0), oldKey);
    EXPECT_EQ(Record(oldKey), "65536:3:056000002601093:Load Flatbed");
}

TEST_F(Describing, ModulesWithoutModelNames) {
    std::string display = box.Install("load129", box.drivers);
    Answer a = Describe(display, 0);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.name, "Display Name");
    EXPECT_EQ(Describe(display, 1).status, ZERR_BAD_PARAM);

    std::string bare = box.Install("loadbare", box.drivers);
    a = Describe(bare, 0);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.stamp, "");
    EXPECT_EQ(Record(KeyOf(bare, 0)), "65536:0::");
    EXPECT_EQ(Record(KeyOf(bare, 1)), "4501");

    // A module without a resource block has neither texts nor a version.
    std::string silent = box.Install("pipe_silent", box.drivers);
    a = Describe(silent, 0);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.ms, 0u);
    EXPECT_EQ(Record(KeyOf(silent, 0)), "0:0::");
}

// Model 0 was never recorded (here because nobody asked for it): a model
// above 0 is described from the module, not answered "no such model".
TEST_F(Describing, AModelAboveZeroOfAnUnknownFileIsDescribed) {
    std::string path = box.Install("loadmodels", box.drivers);
    Answer a = Describe(path, 1);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.name, "Load Feeder");
    EXPECT_EQ(Record(KeyOf(path, 0)), "65536:3:056000002601093:Load Flatbed") << "and the module recorded";
    EXPECT_EQ(Describe(path, 5).status, ZERR_BAD_PARAM);
}

// The same where the cache cannot be written at all: every query is
// answered from the module.
TEST_F(Describing, ACacheThatCannotBeWrittenOnlyCostsTime) {
    fs::create_directories(box.cacheFile);  // a directory where the file should be
    std::string path = box.Install("loadmodels", box.drivers);
    EXPECT_EQ(Describe(path, 0).name, "Load Flatbed");
    EXPECT_EQ(Describe(path, 2).name, "Load Sheetfed");
    EXPECT_EQ(Describe(path, 3).status, ZERR_BAD_PARAM);
}

// The cache file is found without regard to the case of its name, as
// every profile file is.
TEST_F(Describing, TheCacheFileIsFoundInAnyLetterCase) {
    std::string path = box.Install("loadmodels", box.drivers);
    auto [date, time] = Stamp(path);
    test::WriteFile(box.windows + "/ZELCACHE.INI", "[CachedModuleInfo]\nVersion=3\n" + KeyOf(path, 0) +
                                                       "=7:8:stamp:Cached Name\n");
    Answer a = Describe(path, 0, 0, date, time);
    EXPECT_EQ(a.name, "Cached Name");
    EXPECT_EQ(a.ms, 7u);
    EXPECT_FALSE(fs::exists(box.cacheFile)) << "no second cache beside it";
}

TEST_F(Describing, WithoutLoadNothingIsRecordedUnlessAsked) {
    std::string path = box.Install("loadmodels", box.drivers);
    EXPECT_EQ(Describe(path, 0, ZEL_INFO_NO_LOAD).name, "Load Flatbed");
    EXPECT_FALSE(Record(KeyOf(path, 0)));
    EXPECT_EQ(Describe(path, 0, ZEL_INFO_NO_LOAD | ZEL_INFO_ALWAYS_RECORD).name, "Load Flatbed");
    EXPECT_EQ(Record(KeyOf(path, 2)), "65536:3:056000002601093:Load Sheetfed");
}

// Dynamic names: model 0 is recorded as "~", and every query loads the
// driver and asks it.
TEST_F(Describing, DynamicNamesAreAskedFromTheRunningDriverEveryTime) {
    std::string path = box.Install("loaddyn", box.drivers);
    Answer a = Describe(path, 0);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.name, "Dyn Alpha");
    EXPECT_EQ(Record(KeyOf(path, 0)), "65536:0:056000002601093:~");
    EXPECT_FALSE(Record(KeyOf(path, 1))) << "only model 0 is recorded";
    EXPECT_EQ(box.Count("loaddyn load"), 1u);
    EXPECT_EQ(box.Count("loaddyn unload"), 1u);

    EXPECT_EQ(Describe(path, 1).name, "Dyn Beta");
    EXPECT_EQ(Describe(path, 2).status, ZERR_BAD_PARAM);
    EXPECT_EQ(Describe(path, 0).name, "Dyn Alpha");
    EXPECT_EQ(box.Count("loaddyn load"), 4u);
    EXPECT_EQ(box.Count("loaddyn load"), box.Count("loaddyn unload"));
    // Loaded only from its own directory, without filters, to describe it.
    EXPECT_EQ(box.Count("loaddyn 520"), 0u) << "not initialized";

    // Not run: the names stay as the file has them.
    box.ClearLog();
    a = Describe(path, 0, ZEL_INFO_NO_LOAD);
    EXPECT_EQ(a.name, "~Dynamic");
    EXPECT_EQ(Describe(path, 1, ZEL_INFO_NO_LOAD).status, ZERR_BAD_PARAM);
    EXPECT_TRUE(box.Log().empty());
}

TEST_F(Describing, AnOlderCacheFormatIsEmptied) {
    platform::ini::Write(box.cacheFile, kCacheSection, "Version", "2");
    platform::ini::Write(box.cacheFile, kCacheSection, "stale0000000000", "1:1::Old");
    platform::ini::Write(box.cacheFile, "Other", "kept", "yes");
    std::string path = box.Install("load129", box.drivers);
    ASSERT_EQ(Describe(path, 0).status, 0);
    EXPECT_EQ(Record("Version"), "3");
    EXPECT_FALSE(Record("stale0000000000"));
    EXPECT_EQ(Keys().size(), 3u);  // Version, model 0, the end
    EXPECT_EQ(platform::ini::Value(box.cacheFile, "Other", "kept"), "yes");

    // Without a Version at all, the same.
    platform::ini::Write(box.cacheFile, kCacheSection, "Version", nullptr);
    ASSERT_EQ(Describe(path, 0).status, 0);
    EXPECT_EQ(Record("Version"), "3");
    EXPECT_EQ(Keys().size(), 3u);
}

TEST_F(Describing, ANameWithAColonIsCutWhenItComesFromTheCache) {
    std::string path = box.Install("loadcolon", box.drivers);
    EXPECT_EQ(Describe(path, 0).name, "Model: Colon");
    EXPECT_EQ(Describe(path, 0).name, "Model");
}

TEST_F(Describing, FilesThatAreNoModules) {
    std::string path = box.drivers + "/junk.zln";
    test::WriteFile(path, "this is no module");
    EXPECT_EQ(Describe(path, 0).status, ZEL_INFO_NOT_LOADABLE);
    EXPECT_EQ(Describe(path, 1).status, ZERR_BAD_PARAM);
    EXPECT_EQ(Describe(box.drivers + "/missing.zln", 0).status, ZERR_FILE_NOT_FOUND);
    EXPECT_EQ(ZelDrvGetInfo(nullptr, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, 0), ZERR_BAD_PARAM);
}

TEST_F(Describing, EveryOutputMayBeLeftOutAndTheNameIsBounded) {
    std::string path = box.Install("loadmodels", box.drivers);
    EXPECT_EQ(ZelDrvGetInfo(path.c_str(), 0, 0, nullptr, 0, 1, nullptr, nullptr, nullptr, 0), 0);
    char name[8];
    std::memset(name, '#', sizeof name);
    ASSERT_EQ(ZelDrvGetInfo(path.c_str(), 0, 0, name, 5, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(name, "Load");
    EXPECT_EQ(name[5], '#');
    // A record longer than a name area is read as far as the area goes.
    auto [date, time] = Stamp(path);
    platform::ini::Write(box.cacheFile, kCacheSection, CacheKey("loadmodels", date, time, 1).c_str(),
                         ("1:2:s:" + std::string(100, 'n')).c_str());
    Answer a = Describe(path, 1);
    EXPECT_EQ(a.name, std::string(63, 'n'));
}

// ---- List names -----------------------------------------------------------------

TEST_F(Describing, ListNamesShowTheModelsOfTheClassesAsked) {
    std::string path = box.Install("loadclass", box.drivers);
    char text[ZEL_PATH_SIZE];
    EXPECT_TRUE(DrvListName(path.c_str(), text, sizeof text, 0, ZEL_CLASS_SCANNER));
    EXPECT_STREQ(text, "Class Scanner");
    EXPECT_FALSE(DrvListName(path.c_str(), text, sizeof text, 1, ZEL_CLASS_SCANNER));
    EXPECT_TRUE(DrvListName(path.c_str(), text, sizeof text, 1, ZEL_CLASS_FILTER | ZEL_CLASS_SCANNER));
    EXPECT_STREQ(text, "Class Filter") << "without its class mark";
    EXPECT_FALSE(DrvListName(path.c_str(), text, sizeof text, 2, 0xFFFF));
    EXPECT_FALSE(DrvListName(nullptr, text, sizeof text, 0, 0xFFFF));

    // The text area's size counts its terminator.
    char small[8];
    std::memset(small, '#', sizeof small);
    EXPECT_TRUE(DrvListName(path.c_str(), small, 6, 0, ZEL_CLASS_SCANNER));
    EXPECT_STREQ(small, "Class");
    EXPECT_EQ(small[6], '#');
}

TEST_F(Describing, ListNamesOfModulesThatCannotBeDescribedSayNotReady) {
    std::string path = box.drivers + "/Broken.v1.zln";
    test::WriteFile(path, "no module");
    char text[ZEL_PATH_SIZE];
    EXPECT_TRUE(DrvListName(path.c_str(), text, sizeof text, 0, ZEL_CLASS_SCANNER));
    EXPECT_STREQ(text, "Broken - (Not Ready)");
    EXPECT_FALSE(DrvListName(path.c_str(), text, sizeof text, 0, ZEL_CLASS_SCANNER | ZEL_CLASS_SKIP_UNREADY));
    EXPECT_FALSE(DrvListName(path.c_str(), text, sizeof text, 1, ZEL_CLASS_SCANNER));
}

TEST_F(Describing, ScanDescriptionsOfTheHomeDirectory) {
    box.Install("loadclass", box.zelhome);
    test::WriteFile(box.zelhome + "/zz.zln", "no module");
    ZelFind find{};
    ASSERT_EQ(ZelFileFindFirst((box.zelhome + "/*.zln").c_str(), 0, &find), 0);
    ASSERT_STREQ(find.name, "loadclass.zln");
    char name[ZEL_MODEL_NAME_SIZE];
    EXPECT_EQ(ZelDrvGetScanDescrip(&find, 0, name), 0);
    EXPECT_STREQ(name, "Class Scanner");
    EXPECT_EQ(ZelDrvGetScanDescrip(&find, 1, name), ZERR_HARDWARE);
    EXPECT_STREQ(name, "+Class Filter");
    EXPECT_EQ(ZelDrvGetScanDescrip(&find, 2, name), ZERR_BAD_PARAM);
    ASSERT_EQ(ZelFileFindNext(&find), 0);
    EXPECT_EQ(ZelDrvGetScanDescrip(&find, 0, name), ZERR_DRIVER_NOT_READY);
    ZelFileFindClose(&find);
    EXPECT_EQ(ZelDrvGetScanDescrip(nullptr, 0, name), ZERR_BAD_PARAM);
}

}  // namespace
}  // namespace zel::select
