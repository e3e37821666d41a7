// Independent pipes on different threads at once, through the public
// interface: every thread loads its own TESTSCAN pipe, sets tags and
// choices, scans a small zone, saves and restores its settings, puts its
// defaults back, unloads, describes and lists driver modules, while another
// thread moves SETSCAN.INI's directory back and forth. A run on a thread
// must see exactly what the same run saw alone.
//
// The rest are the cases where one thread's work used to change another's
// answers, each set up so that the two threads meet at the point where
// they did.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/error_text.h"
#include "support/loopback_http.h"
#include "support/sink_driver.h"
#include "support/test_env.h"

namespace {

using zel::test::ErrorText;
using zel::test::ScopedEnv;
using zel::test::SinkDriver;
using zel::test::TempDir;

constexpr uint16_t kLocalTag = ZEL_TAG_LOCAL_FIRST + 0x10;

// Every answer and value a run sees, one line each, so that a run on a
// thread is compared with the same run alone in one step.
class Transcript {
public:
    void Add(const std::string &what, int64_t value) { text_ += what + "=" + std::to_string(value) + "\n"; }
    void Add(const std::string &what, const std::string &value) { text_ += what + "=\"" + value + "\"\n"; }
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

uint64_t Fnv(const std::vector<uint8_t> &bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

int32_t LongOf(const void *handle, uint16_t tag) {
    int32_t value = -999;
    return ZelTagGetLong(handle, tag, 0, &value) == 0 ? value : -999;
}

std::string LongChoicesOf(const void *handle, uint16_t tag) {
    uint16_t count = 0;
    if (int32_t r = ZelChoiceGetCount(handle, tag, &count)) return "error " + std::to_string(r);
    std::string text;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t value = 0;
        int32_t r = ZelChoiceGetLong(handle, tag, i, &value);
        text += (r == 0 ? std::to_string(value) : "error " + std::to_string(r)) + " ";
    }
    return text;
}

std::string TextChoicesOf(const void *handle, uint16_t tag) {
    uint16_t count = 0;
    if (int32_t r = ZelChoiceGetCount(handle, tag, &count)) return "error " + std::to_string(r);
    std::string text;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        char choice[128] = {};
        if (ZelChoiceGetAsciiLen(handle, tag, i, &length) == 0 && length <= sizeof choice &&
            ZelChoiceGetAscii(handle, tag, i, choice) == 0)
            text += std::string(choice) + "|";
        else
            text += "error|";
    }
    return text;
}

// The lines where a transcript differs from the one a run saw alone.
std::string Difference(const std::string &seen, const std::string &alone) {
    auto lines = [](const std::string &text) {
        std::vector<std::string> out;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    };
    std::vector<std::string> a = lines(seen), b = lines(alone);
    std::string text;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::string x = i < a.size() ? a[i] : "(nothing)", y = i < b.size() ? b[i] : "(nothing)";
        if (x != y) text += "  " + x + "   alone: " + y + "\n";
    }
    return text;
}

// What one thread scans, and how.
struct Job {
    const char *pipe;
    int32_t samples, bits, dpi;
    int32_t x, y, width, length;
    int32_t brightness;
};

const Job kJobs[] = {
    {"TESTSCAN|ZFINVERT", 1, 1, 100, 16, 8, 61, 9, 40},
    {"TESTSCAN|ZFINVERT", 1, 8, 75, 3, 30, 33, 17, 65},
    {"TESTSCAN", 3, 8, 150, 40, 2, 24, 11, 20},
    {"TESTSCAN", 1, 8, 200, 0, 0, 50, 6, 90},
};

// The places one run uses.
struct Places {
    std::string settingsFile;  // the thread's own settings file
    std::string listed;        // a directory that holds a copy of TESTSCAN
    uint16_t describedTime;    // the DOS time the copy is described under
};

Transcript RunJob(const Job &job, const Places &places) {
    Transcript t;
    ZelDrvHandle head{};
    t.Add("load", ZelDrvLoadInitPipe(ZEL_TEST_DRIVER_DIR, job.pipe, &head, 0));
    if (!head.lpfnProc) return t;
    t.Add("set samples", ZelTagSetLong(&head, ZEL_TAG_SAMPLES_PER_PIXEL, 0, job.samples));
    t.Add("set bits", ZelTagSetLong(&head, ZEL_TAG_BITS_PER_SAMPLE, 0, job.bits));
    const int32_t dpi[2] = {job.dpi, 1};
    t.Add("set x dpi", ZelTagSetRational(&head, ZEL_TAG_X_RESOLUTION, 0, dpi));
    t.Add("set y dpi", ZelTagSetRational(&head, ZEL_TAG_Y_RESOLUTION, 0, dpi));
    t.Add("set x", ZelTagSetLong(&head, ZEL_TAG_X_POSITION, 0, job.x));
    t.Add("set y", ZelTagSetLong(&head, ZEL_TAG_Y_POSITION, 0, job.y));
    t.Add("set width", ZelTagSetLong(&head, ZEL_TAG_IMAGE_WIDTH, 0, job.width));
    t.Add("set length", ZelTagSetLong(&head, ZEL_TAG_IMAGE_LENGTH, 0, job.length));
    t.Add("set brightness", ZelTagSetLong(&head, ZEL_TAG_BRIGHTNESS, 0, job.brightness));
    t.Add("bits choices", LongChoicesOf(&head, ZEL_TAG_BITS_PER_SAMPLE));
    t.Add("dither choices", TextChoicesOf(&head, ZEL_TAG_DITHER));

    // The settings go to a file and come back over a changed value.
    t.Add("save", fZelTagSaveFile(&head, nullptr, places.settingsFile.c_str(), 0));
    t.Add("change", ZelTagSetLong(&head, ZEL_TAG_BRIGHTNESS, 0, job.brightness + 5));
    t.Add("restore", fZelTagRestoreFile(&head, nullptr, places.settingsFile.c_str(), 0));
    t.Add("brightness", LongOf(&head, ZEL_TAG_BRIGHTNESS));

    // The sink makes choices of its own while the other threads' drivers
    // make theirs.
    SinkDriver sink;
    t.Add("sink", sink.loadStatus());
    t.Add("sink tag", ZelTagCreate(sink.handle(), 0, kLocalTag, ZEL_TYPE_LONG));
    uint16_t id = 0;
    ZelChoiceMaxID(sink.handle(), &id);
    ++id;
    t.Add("create1", ZelChoiceCreate1(sink.handle(), ZEL_CHOICE_LIST, ZEL_TYPE_LONG, 3));
    t.Add("create2", ZelChoiceCreate2(sink.handle(), id, kLocalTag, static_cast<uint16_t>(id + 1)));
    for (uint16_t k = 0; k < 3; ++k) ZelChoiceSetLong(sink.handle(), id, k, job.dpi + k);
    t.Add("sink choices", LongChoicesOf(sink.handle(), kLocalTag));

    t.Add("append", ZelDrvAppend(&head, sink.handle()));
    std::vector<uint8_t> buffer(4096);
    t.Add("zone", ZelRunZone(&head, buffer.data(), static_cast<uint16_t>(buffer.size())));
    t.Add("zones", static_cast<int64_t>(sink.zones.size()));
    for (const zel::test::SinkZone &zone : sink.zones) {
        t.Add("width", zone.width);
        t.Add("length", zone.length);
        t.Add("samples", zone.samples);
        t.Add("bits", zone.bits);
        t.Add("x dpi", zone.xResolution);
        t.Add("bytes", static_cast<int64_t>(zone.bytes.size()));
        t.Add("hash", static_cast<int64_t>(Fnv(zone.bytes)));
    }
    t.Add("chop", ZelDrvChopTail(&head));

    t.Add("defaults", ZelTagSetDefault(&head, 0));
    int32_t pair[2] = {0, 1};
    ZelTagGetRational(&head, ZEL_TAG_X_RESOLUTION, 0, pair);
    t.Add("default dpi", pair[1] ? pair[0] / pair[1] : -1);
    t.Add("default width", LongOf(&head, ZEL_TAG_IMAGE_WIDTH));
    t.Add("default samples", LongOf(&head, ZEL_TAG_SAMPLES_PER_PIXEL));
    t.Add("unload", ZelDrvUnloadPipe(&head));

    // Describing: every thread describes the same file under the same new
    // time at once, so they write and read its records together.
    const std::string module = places.listed + "/testscan.zln";
    for (uint32_t model = 0; model < 3; ++model) {
        char name[ZEL_MODEL_NAME_SIZE] = {};
        int32_t r = ZelDrvGetInfo(module.c_str(), 0x5A21, places.describedTime, name, sizeof name, model, nullptr,
                                  nullptr, nullptr, 0);
        t.Add("model " + std::to_string(model), std::to_string(r) + " " + name);
    }
    ZelSelection *selection = nullptr;
    t.Add("selection", ZelSelectionInit(&selection, 1, places.listed.c_str()));
    while (ZelSelectionBuild(&selection, nullptr, 0) == 0) {
    }
    ZelSelectionIterator *iterator = nullptr;
    ZelSelectionInfo info{};
    for (int32_t r = ZelSelectionIterateInit(&selection, &iterator, &info); r == 0;
         r = ZelSelectionIterateNext(&iterator, &info))
        t.Add("listed", std::string(info.szDriver) + " " + info.szModel);
    ZelSelectionIterateDone(&iterator);
    ZelSelectionDone(&selection);
    return t;
}

// The directories of the test's own: configuration (SETSCAN.INI, the
// information cache, ZELHOME), two ini directories, one listed directory.
class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("ZEL_WINDIR", config.str());
        std::filesystem::create_directories(listed.path());
        std::filesystem::copy_file(ZEL_TEST_DRIVER_DIR "/testscan.zln", listed.path() / "testscan.zln");
        // Different lengths, so that a text of one written over the other
        // shows.
        std::filesystem::create_directories(iniB.path() / "a-longer-name-for-the-second-directory");
        iniDirs[0] = iniA.str();
        iniDirs[1] = iniB.str() + "/a-longer-name-for-the-second-directory";
        ASSERT_EQ(ZelDrvSetIniDir(iniDirs[0].c_str()), 0);
        home = config.str() + "/ZELHOME/";
    }
    void TearDown() override { ZelDrvSetIniDir(nullptr); }

    TempDir config, iniA, iniB, listed, files;
    ScopedEnv env;
    std::string iniDirs[2];
    std::string home;
};

TEST_F(Threads, IndependentPipesOnDifferentThreadsScanWhatTheyScanAlone) {
    constexpr int kThreads = static_cast<int>(std::size(kJobs));
    constexpr int kRounds = 6;
    auto places = [&](int thread, int round) {
        return Places{files.file("settings" + std::to_string(thread) + ".ini"), listed.str(),
                      static_cast<uint16_t>(0x6000 + round)};
    };

    // Alone first: what each job sees.
    std::vector<std::string> expected;
    for (int k = 0; k < kThreads; ++k) {
        expected.push_back(RunJob(kJobs[k], places(k, 0)).text());
        SCOPED_TRACE(expected.back());
        const Job &job = kJobs[k];
        const int64_t rowBytes = (int64_t{job.width} * job.samples * job.bits + 7) / 8;
        EXPECT_NE(expected.back().find("zone=0\nzones=1\n"), std::string::npos);
        EXPECT_NE(expected.back().find("\nbytes=" + std::to_string(rowBytes * job.length) + "\n"), std::string::npos);
        EXPECT_NE(expected.back().find("\nbrightness=" + std::to_string(job.brightness) + "\n"), std::string::npos);
        EXPECT_NE(expected.back().find("sink choices=\"" + std::to_string(job.dpi) + " "), std::string::npos);
        EXPECT_NE(expected.back().find("default dpi=300\ndefault width=2550\ndefault samples=1\n"), std::string::npos);
        EXPECT_NE(expected.back().find("model 1=\"0 Test Feeder\""), std::string::npos);
        EXPECT_NE(expected.back().find("model 2=\"" + std::to_string(ZERR_BAD_PARAM) + " \""), std::string::npos);
        EXPECT_NE(expected.back().find("listed=\"testscan Test Flatbed\"\nlisted=\"testscan Test Feeder\"\n"),
                  std::string::npos);
    }

    // Each kind of failure once, with how often it happened.
    std::mutex mutex;
    std::map<std::string, std::pair<int, std::string>> failures;
    auto fail = [&](const std::string &kind, const std::string &detail) {
        std::lock_guard<std::mutex> lock(mutex);
        auto &[count, first] = failures[kind];
        if (count++ == 0) first = detail;
    };
    std::atomic<int> running{kThreads};
    std::latch start(kThreads + 1);

    // Moves SETSCAN.INI between two directories that hold none, so the
    // pipes' loads see the same configuration wherever it is. A text
    // handed out earlier keeps reading what it read.
    std::thread mover([&] {
        start.arrive_and_wait();
        const char *previous = nullptr;
        std::string previousText;
        for (int i = 0; running.load() > 0 || i < 100; ++i) {
            const std::string &dir = iniDirs[i % 2];
            if (ZelDrvSetIniDir(dir.c_str()) != 0) fail("ZelDrvSetIniDir failed", dir);
            const char *now = ZelDrvGetIniDir();
            if (!now || dir != now) fail("ZelDrvGetIniDir reads another text", now ? now : "null");
            if (previous && previousText != previous) fail("an earlier ZelDrvGetIniDir text changed", previous);
            previous = now;
            previousText = now ? now : "";
            if (const char *zelhome = GetZelhomeDir(); home != zelhome) fail("GetZelhomeDir reads another text", zelhome);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int k = 0; k < kThreads; ++k) {
        workers.emplace_back([&, k] {
            start.arrive_and_wait();
            for (int round = 1; round <= kRounds; ++round) {
                const char *ini = ZelDrvGetIniDir();
                std::string iniText = ini ? ini : "null";
                if (iniText != iniDirs[0] && iniText != iniDirs[1]) fail("ZelDrvGetIniDir reads neither directory", iniText);
                const char *zelhome = GetZelhomeDir();
                if (home != zelhome) fail("GetZelhomeDir reads another text", zelhome);
                std::string seen = RunJob(kJobs[k], places(k, round)).text();
                if (seen != expected[k])
                    fail("a run saw what it did not see alone", "thread " + std::to_string(k) + " round " +
                                                                    std::to_string(round) + ":\n" +
                                                                    Difference(seen, expected[k]));
            }
            running.fetch_sub(1);
        });
    }
    for (std::thread &worker : workers) worker.join();
    mover.join();
    for (const auto &[kind, seen] : failures)
        ADD_FAILURE() << kind << " (" << seen.first << " times), first:\n" << seen.second;
}

// ---- Where two threads met -------------------------------------------------

// A choice item made on one thread is placed by that thread, whatever
// another thread makes and places in between.
TEST(ThreadsMeet, EachThreadPlacesTheChoiceItemItMade) {
    SinkDriver first, second;
    ASSERT_EQ(first.loadStatus(), 0);
    ASSERT_EQ(second.loadStatus(), 0);
    ASSERT_EQ(ZelTagCreate(first.handle(), 0, kLocalTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagCreate(second.handle(), 0, kLocalTag, ZEL_TYPE_LONG), 0);
    std::latch made(1), placed(1);
    int32_t create = -1, place = -1, otherCreate = -1, otherPlace = -1;
    std::thread one([&] {
        create = ZelChoiceCreate1(first.handle(), ZEL_CHOICE_LIST, ZEL_TYPE_LONG, 2);
        made.count_down();
        placed.wait();
        place = ZelChoiceCreate2(first.handle(), 1, kLocalTag, 2);
        ZelChoiceSetLong(first.handle(), 1, 0, 11);
        ZelChoiceSetLong(first.handle(), 1, 1, 12);
    });
    std::thread other([&] {
        made.wait();
        otherCreate = ZelChoiceCreate1(second.handle(), ZEL_CHOICE_RANGE, ZEL_TYPE_LONG, 3);
        otherPlace = ZelChoiceCreate2(second.handle(), 1, kLocalTag, 2);
        for (uint16_t k = 0; k < 3; ++k) ZelChoiceSetLong(second.handle(), 1, k, 100 * (k + 1));
        placed.count_down();
    });
    one.join();
    other.join();
    EXPECT_EQ(create, 0);
    EXPECT_EQ(place, 0);
    EXPECT_EQ(otherCreate, 0);
    EXPECT_EQ(otherPlace, 0);
    uint32_t flags = 0;
    EXPECT_EQ(ZelChoiceGetFlags(first.handle(), kLocalTag, &flags), 0);
    EXPECT_EQ(flags, ZEL_CHOICE_LIST);
    EXPECT_EQ(LongChoicesOf(first.handle(), kLocalTag), "11 12 ");
    EXPECT_EQ(ZelChoiceGetFlags(second.handle(), kLocalTag, &flags), 0);
    EXPECT_EQ(flags, ZEL_CHOICE_RANGE);
    // The range: from 100 in steps of 200 up to 300.
    EXPECT_EQ(LongChoicesOf(second.handle(), kLocalTag), "100 300 ");
}

// A driver whose tag list, asked for while a reset of its defaults runs,
// holds the reset there until the test lets it go on.
struct HeldReset {
    std::atomic<bool> armed{false};
    std::latch inside{1}, resume{1};
};
HeldReset *heldReset = nullptr;

int32_t ZEL_CALL HoldingDriver(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) == ZM_TAG_GET_LENGTH && ZEL_LOWORD(p1) == ZEL_TAG_LIST && heldReset &&
        heldReset->armed.exchange(false)) {
        heldReset->inside.count_down();
        heldReset->resume.wait();
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// Inside a reset, the resets it sets off on its own thread do nothing; a
// reset of another driver on another thread meanwhile puts its defaults
// back.
TEST(ThreadsMeet, AResetOnOneThreadLeavesResetsOnOthersToRun) {
    ZelDrvHandle held{};
    ASSERT_EQ(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(&HoldingDriver), &held, ZEL_LOAD_PROCEDURE), 0);
    ASSERT_EQ(ZelTagCreate(&held, 0, kLocalTag, ZEL_TYPE_LONG), 0);
    SinkDriver other;
    ASSERT_EQ(other.loadStatus(), 0);
    ASSERT_EQ(ZelTagCreate(other.handle(), 0, kLocalTag, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(other.handle(), kLocalTag, 0, 5), 0);  // the default
    ASSERT_EQ(ZelTagSetLong(other.handle(), kLocalTag, 0, 9), 0);

    HeldReset hold;
    heldReset = &hold;
    hold.armed = true;
    int32_t heldAnswer = -1, otherAnswer = -1, otherValue = -1;
    std::thread resetting([&] { heldAnswer = ZelTagSetDefault(&held, 0); });
    hold.inside.wait();
    std::thread meanwhile([&] {
        otherAnswer = ZelTagSetDefault(other.handle(), kLocalTag);
        otherValue = LongOf(other.handle(), kLocalTag);
    });
    meanwhile.join();
    hold.resume.count_down();
    resetting.join();
    heldReset = nullptr;
    EXPECT_EQ(heldAnswer, 0);
    EXPECT_EQ(otherAnswer, 0);
    EXPECT_EQ(otherValue, 5);
    EXPECT_EQ(ZelDrvUnload(&held), 0);
}

// The texts of ZelDrvGetIniDir and GetZelhomeDir stay as they were handed
// out, whatever is set or asked for afterwards on any thread.
TEST(ThreadsMeet, DirectoryTextsStayAsTheyWereHandedOut) {
    TempDir a, b;
    const std::string longer = b.str() + "/a-directory-name-longer-than-the-first-one";
    ASSERT_EQ(ZelDrvSetIniDir(a.str().c_str()), 0);
    const char *first = ZelDrvGetIniDir();
    ASSERT_NE(first, nullptr);
    std::thread([&] {
        for (int i = 0; i < 10; ++i) ZelDrvSetIniDir(i % 2 ? a.str().c_str() : longer.c_str());
        ZelDrvSetIniDir(nullptr);
    }).join();
    EXPECT_EQ(ZelDrvGetIniDir(), nullptr);
    EXPECT_EQ(std::string(first), a.str());

    ScopedEnv env("ZEL_WINDIR", a.str());
    const char *mine = GetZelhomeDir();
    env.set("ZEL_WINDIR", longer);
    const char *theirs = nullptr;
    std::thread([&] { theirs = GetZelhomeDir(); }).join();
    EXPECT_EQ(std::string(mine), a.str() + "/ZELHOME/");
    EXPECT_EQ(std::string(theirs), longer + "/ZELHOME/");
    EXPECT_EQ(GetZelhomeDir(), theirs) << "one text for one directory";
}

// The text of "needs a newer library" names a refused driver whole while
// other threads have other drivers refused.
TEST(ThreadsMeet, TheRefusedDriversTextIsWholeWhileOthersAreRefused) {
    TempDir drivers;
    const char *fixtures[] = {"loadnew", "loadnew8"};
    std::vector<std::string> texts;
    for (const char *fixture : fixtures) {
        std::filesystem::copy_file(zel::test::FixturePath(fixture), drivers.path() / (std::string(fixture) + ".zln"));
        ZelDrvHandle handle{};
        ASSERT_EQ(ZelDrvLoad(drivers.str().c_str(), fixture, &handle, ZEL_LOAD_ONLY_DIRECTORY), ZERR_WRONG_VERSION);
        texts.push_back(ErrorText(ZERR_WRONG_VERSION, nullptr, 512));
        ASSERT_NE(texts.back().find(fixture), std::string::npos) << texts.back();
    }
    std::atomic<int> torn{0}, wrong{0};
    std::vector<std::thread> threads;
    for (const char *fixture : fixtures) {
        threads.emplace_back([&, fixture] {
            for (int i = 0; i < 100; ++i) {
                ZelDrvHandle handle{};
                if (ZelDrvLoad(drivers.str().c_str(), fixture, &handle, ZEL_LOAD_ONLY_DIRECTORY) != ZERR_WRONG_VERSION)
                    ++wrong;
                const std::string text = ErrorText(ZERR_WRONG_VERSION, nullptr, 512);
                if (text != texts[0] && text != texts[1]) ++torn;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

// Buffered files and "mem://" files of several threads at once: the
// shared tables grow and shrink under the files in use.
TEST(ThreadsMeet, BufferedFilesOfManyThreadsKeepTheirBytes) {
    TempDir dir;
    constexpr int kThreads = 6, kFiles = 20;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int f = 0; f < kFiles; ++f) {
                const std::string name = t % 2 ? "mem://threads/" + std::to_string(t) + "-" + std::to_string(f)
                                               : dir.file(std::to_string(t) + "-" + std::to_string(f));
                std::vector<uint8_t> bytes(10000 + 97 * f);
                for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + t * 13 + f);
                int32_t out = ZelBFileCreat(name.c_str(), 0, 0, 0, 0);
                if (out < 0) {
                    ++bad;
                    continue;
                }
                // Small pieces, so that the buffer fills and empties many times.
                for (size_t at = 0; at < bytes.size(); at += 333)
                    if (ZelBFileWrite(out, bytes.data() + at,
                                      static_cast<uint32_t>(std::min<size_t>(333, bytes.size() - at))) != 0)
                        ++bad;
                if (ZelBFileClose(out) != 0) ++bad;
                int32_t in = ZelBFileOpen(name.c_str(), 0, 0, nullptr, ZEL_OPEN_READ);
                std::vector<uint8_t> back(bytes.size() + 1);
                int32_t got = in < 0 ? in : ZelBFileRead(in, back.data(), static_cast<uint32_t>(back.size()));
                back.resize(got > 0 ? static_cast<size_t>(got) : 0);
                if (back != bytes) ++bad;
                if (in >= 0 && ZelBFileClose(in) != 0) ++bad;
                ZelFileUnlink(name.c_str(), 0);
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(bad.load(), 0);
}

// URLs opened on several threads at once, the first of them loading
// libcurl: each reads its own resource and the one they share.
TEST(ThreadsMeet, UrlsOpenedOnManyThreadsReadTheirOwnBytes) {
    TempDir cache;
    ScopedEnv env("XDG_CACHE_HOME", cache.str());
    zel::test::LoopbackHttpServer server;
    constexpr int kThreads = 4;
    server.Serve("/shared", std::string(5000, 's'));
    for (int t = 0; t < kThreads; ++t) server.Serve("/own" + std::to_string(t), std::string(3000 + t, char('a' + t)));
    auto read = [](const std::string &url) {
        int32_t file = ZelFileOpen(url.c_str(), 0, 0, nullptr, ZEL_OPEN_READ);
        if (file < 0) return "open: " + std::to_string(file);
        std::string bytes(10000, '\0');
        int32_t got = ZelFileRead(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
        ZelFileClose(file);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    };
    std::vector<std::string> own(kThreads), shared(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            own[t] = read(server.Url("/own" + std::to_string(t)));
            shared[t] = read(server.Url("/shared"));
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(own[t], std::string(3000 + t, char('a' + t))) << t;
        EXPECT_EQ(shared[t], std::string(5000, 's')) << t;
    }
}

}  // namespace
