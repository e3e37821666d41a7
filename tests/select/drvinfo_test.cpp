// Describing driver module files: the information cache zelcache.ini, its
// records and how they are used, model names given when a driver runs,
// name classes and the list names of the selection dialogs.

#include "select/drvinfo.h"

#include <zel/zel.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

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
    EXPECT_EQ(FormatCacheRecord({65536, 3, "056000002601093", "Flatbed", ""}), "65536:3:056000002601093:Flatbed");
    EXPECT_EQ(FormatCacheRecord({1, 2, "s", "n", "10,20,/d"}), "1:2:s:n:10,20,/d");
    // The texts as they read back (each up to its first ":"), so that the
    // file field is found after the fourth ":".
    EXPECT_EQ(FormatCacheRecord({1, 2, "a:b", "Model: Colon", "10,20,/d"}), "1:2:a:Model:10,20,/d");

    struct Case {
        const char *value;
        CacheRecord record;
    } cases[] = {
        {"65536:3:0560:Flatbed", {65536, 3, "0560", "Flatbed", ""}},
        {"12", {12, 0, "", "", ""}},
        {"x:y:s", {0, 0, "s", "", ""}},
        {"1:2:s:With: Colon", {1, 2, "s", "With", " Colon"}},
        {"4294967295:7::", {4294967295u, 7, "", "", ""}},
        {"", {0, 0, "", "", ""}},
        {"1:2:s:n:10,20,/a:b/c", {1, 2, "s", "n", "10,20,/a:b/c"}},
        {"4501", {4501, 0, "", "", ""}},
    };
    for (const Case &c : cases) {
        CacheRecord r = ParseCacheRecord(c.value);
        EXPECT_EQ(r.versionMS, c.record.versionMS) << c.value;
        EXPECT_EQ(r.versionLS, c.record.versionLS) << c.value;
        EXPECT_EQ(r.stamp, c.record.stamp) << c.value;
        EXPECT_EQ(r.name, c.record.name) << c.value;
        EXPECT_EQ(r.file, c.record.file) << c.value;
    }
    CacheRecord longer = ParseCacheRecord("1:2:" + std::string(100, 's') + ":" + std::string(100, 'n'));
    EXPECT_EQ(longer.stamp, std::string(63, 's'));
    EXPECT_EQ(longer.name, std::string(63, 'n'));
    // The value area holds 269 characters: a name beyond them is gone.
    CacheRecord cut = ParseCacheRecord("1:2:" + std::string(265, 's') + ":name");
    EXPECT_EQ(cut.name, "");
    // The file field is not held to the value area: a deep directory is
    // read whole.
    const std::string deep = "9,9,/" + std::string(400, 'd');
    EXPECT_EQ(ParseCacheRecord("1:2:s:n:" + deep).file, deep);
}

TEST(CacheRecords, TheFileFieldSurvivesTheProfileFile) {
    EXPECT_EQ(FileIdentityText("/home/u/zel", 1003560, 1735070000123456789), "1003560,1735070000123456789,/home/u/zel");
    EXPECT_EQ(FileIdentityText("/a b/%/c\td\n ", -1, -5), "-1,-5,/a%20b/%25/c%09d%0A%20");
    // Written to a profile file and read back, the value is the same.
    test::TempDir dir;
    const std::string file = dir.file("cache.ini");
    const std::string value =
        FormatCacheRecord({1, 2, "s", "n", FileIdentityText(" /odd; dir= [x]\"q'  ", 3, 4)});
    ASSERT_TRUE(platform::ini::Write(file, kCacheSection, "k", value.c_str()));
    EXPECT_EQ(platform::ini::Value(file, kCacheSection, "k"), value);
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
    // What the records of the file at path say to identify it.
    static std::string IdentityOf(const std::string &path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return FileIdentityText(fs::canonical(fs::path(path).parent_path()).string(), info.st_size,
                                int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec);
    }
    // A record of the file at path: its fixed fields, which every reader of
    // the cache reads, and ":" and the file field, which must be the file's.
    std::optional<std::string> RecordOf(const std::string &path, uint32_t model) const {
        std::optional<std::string> value = Record(KeyOf(path, model));
        if (!value || *value == kEndOfModels) return value;
        const std::string file = ParseCacheRecord(*value).file;
        EXPECT_EQ(file, IdentityOf(path)) << *value;
        if (value->size() < file.size() + 1) return value;
        return value->substr(0, value->size() - file.size() - 1);
    }

    // Sets a file's modification time.
    static void SetTime(const std::string &path, time_t seconds, long nanoseconds) {
        const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    // The start of a DOS time step (DOS times count in steps of two
    // seconds, and time zones move by whole minutes).
    static constexpr time_t kEvenSecond = 1700000000;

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
    EXPECT_EQ(RecordOf(path, 0), "65536:3:056000002601093:Load Flatbed");
    EXPECT_EQ(RecordOf(path, 1), "65536:3:056000002601093:Load Feeder");
    EXPECT_EQ(RecordOf(path, 2), "65536:3:056000002601093:Load Sheetfed");
    EXPECT_EQ(RecordOf(path, 3), "4501");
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
    std::string oldRecord = Record(oldKey).value_or("");
    box.Install("load129", box.drivers, "scan.zln");
    DriverSandbox::ShiftTime(path, 10);
    EXPECT_EQ(Describe(path, 0).name, "Display Name");
    EXPECT_EQ(Describe(path, 1).status, ZERR_BAD_PARAM);
    EXPECT_NE(KeyOf(path, 0), oldKey);
    EXPECT_EQ(Record(oldKey), oldRecord);
}

// A record's key holds the DOS time, in steps of two seconds: a file
// replaced within them keeps its keys, and is still described again,
// since the record names another file (its size, or its time to the
// nanosecond).
TEST_F(Describing, AFileReplacedWithinTheSameTwoSecondsIsDescribedAgain) {
    struct Case {
        const char *what;
        long firstNanoseconds, secondNanoseconds;
    } cases[] = {
        {"the same time to the nanosecond, another size", 100, 100},
        {"another time within the same two seconds", 100, 900000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = box.Install("loadmodels", box.drivers, "scan.zln");
        SetTime(path, kEvenSecond, c.firstNanoseconds);
        ASSERT_EQ(Describe(path, 0).name, "Load Flatbed");
        const std::string key = KeyOf(path, 0);
        const auto firstSize = fs::file_size(path);
        box.Install("load129", box.drivers, "scan.zln");
        SetTime(path, kEvenSecond, c.secondNanoseconds);
        ASSERT_EQ(KeyOf(path, 0), key) << "one DOS time, one key";
        ASSERT_NE(fs::file_size(path), firstSize);
        EXPECT_EQ(Describe(path, 0).name, "Display Name");
        EXPECT_EQ(Describe(path, 1).status, ZERR_BAD_PARAM) << "the old file's second model is not this one's";
        EXPECT_EQ(RecordOf(path, 0), "65536:0:056000002601093:Display Name");
        fs::remove(path);
    }
}

// Two copies of one driver, of different versions, in two directories and
// with one time stamp: one key, and each copy still described as itself.
TEST_F(Describing, CopiesInTwoDirectoriesWithOneTimeStampAreToldApart) {
    const std::string older = box.Install("loadv1/loadscan", box.drivers);
    const std::string newer = box.Install("loadv2/loadscan", box.zelhome);
    SetTime(older, kEvenSecond, 123456789);
    SetTime(newer, kEvenSecond, 123456789);
    ASSERT_EQ(KeyOf(older, 0), KeyOf(newer, 0));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Describe(older, 0).ms, 0x00010000u) << round;
        EXPECT_EQ(Describe(newer, 0).ms, 0x00020000u) << round;
        EXPECT_EQ(Describe(older, 1).ms, 0x00010000u) << round;
        EXPECT_EQ(Describe(newer, 1).ms, 0x00020000u) << round;
    }
    EXPECT_TRUE(box.Log().empty()) << "described from the files; none of their code ran";
}

// A record that an older writer made has no file field: it cannot tell
// which file it describes, so the file is described again and the record
// replaced. Its fixed fields stay readable by older readers.
TEST_F(Describing, RecordsWithoutTheFileFieldAreDescribedAgain) {
    std::string path = box.Install("loadmodels", box.drivers);
    platform::ini::Write(box.cacheFile, kCacheSection, "Version", "3");
    platform::ini::Write(box.cacheFile, kCacheSection, KeyOf(path, 0).c_str(), "7:8:stamp:Old Name");
    EXPECT_EQ(Describe(path, 0).name, "Load Flatbed");
    std::optional<std::string> value = Record(KeyOf(path, 0));
    ASSERT_TRUE(value);
    EXPECT_EQ(RecordOf(path, 0), "65536:3:056000002601093:Load Flatbed");
    // An older reader takes the first 269 characters and four fields.
    CacheRecord asOlderReadersSeeIt = ParseCacheRecord(value->substr(0, 269));
    EXPECT_EQ(asOlderReadersSeeIt.name, "Load Flatbed");
    EXPECT_EQ(asOlderReadersSeeIt.versionLS, 3u);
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
    EXPECT_EQ(RecordOf(bare, 0), "65536:0::");
    EXPECT_EQ(RecordOf(bare, 1), "4501");

}

// What cannot be read from the file is not ready: the module is never
// loaded to be described instead, so none of its code runs, whether
// loading is allowed or not.
TEST_F(Describing, ModulesThatCannotBeReadFromTheirFileAreNotReadyAndNeverRun) {
    const std::string whole = test::ReadFile(test::FixturePath("loadmodels"));
    struct Case {
        const char *what;
        std::string contents;
    } cases[] = {
        {"no resource section", test::ReadFile(test::FixturePath("loadnores"))},
        {"cut inside its segments", whole.substr(0, 5000)},
        {"cut before its section headers", whole.substr(0, whole.size() - 100)},
        {"an ELF header only", whole.substr(0, 64)},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = box.drivers + "/cut.zln";
        test::WriteFile(path, c.contents);
        for (uint32_t flags : {0u, unsigned{ZEL_INFO_NO_LOAD}, unsigned{ZEL_INFO_ALWAYS_RECORD}}) {
            EXPECT_EQ(Describe(path, 0, flags).status, ZEL_INFO_NOT_LOADABLE) << flags;
            EXPECT_EQ(Describe(path, 1, flags).status, ZERR_BAD_PARAM) << flags;
        }
        char text[ZEL_PATH_SIZE];
        EXPECT_TRUE(DrvListName(path.c_str(), text, sizeof text, 0, ZEL_CLASS_SCANNER));
        EXPECT_STREQ(text, "cut - (Not Ready)");
        EXPECT_FALSE(Record(KeyOf(path, 0)));
        fs::remove(path);
    }
    EXPECT_TRUE(box.Log().empty()) << "no module was loaded";
}

// Model 0 was never recorded (here because nobody asked for it): a model
// above 0 is described from the module, not answered "no such model".
TEST_F(Describing, AModelAboveZeroOfAnUnknownFileIsDescribed) {
    std::string path = box.Install("loadmodels", box.drivers);
    Answer a = Describe(path, 1);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.name, "Load Feeder");
    EXPECT_EQ(RecordOf(path, 0), "65536:3:056000002601093:Load Flatbed") << "and the module recorded";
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
                                                       "=7:8:stamp:Cached Name:" + IdentityOf(path) + "\n");
    Answer a = Describe(path, 0, 0, date, time);
    EXPECT_EQ(a.name, "Cached Name");
    EXPECT_EQ(a.ms, 7u);
    EXPECT_FALSE(fs::exists(box.cacheFile)) << "no second cache beside it";
}

TEST_F(Describing, WithoutLoadNothingIsRecordedUnlessAsked) {
    std::string path = box.Install("loadmodels", box.drivers);
    EXPECT_EQ(Describe(path, 0, ZEL_INFO_NO_LOAD).name, "Load Flatbed");
    EXPECT_FALSE(RecordOf(path, 0));
    EXPECT_EQ(Describe(path, 0, ZEL_INFO_NO_LOAD | ZEL_INFO_ALWAYS_RECORD).name, "Load Flatbed");
    EXPECT_EQ(RecordOf(path, 2), "65536:3:056000002601093:Load Sheetfed");
}

// Dynamic names: model 0 is recorded as "~", and every query loads the
// driver and asks it.
TEST_F(Describing, DynamicNamesAreAskedFromTheRunningDriverEveryTime) {
    std::string path = box.Install("loaddyn", box.drivers);
    Answer a = Describe(path, 0);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.name, "Dyn Alpha");
    EXPECT_EQ(RecordOf(path, 0), "65536:0:056000002601093:~");
    EXPECT_FALSE(RecordOf(path, 1)) << "only model 0 is recorded";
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
                         ("1:2:s:" + std::string(100, 'n') + ":" + IdentityOf(path)).c_str());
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
