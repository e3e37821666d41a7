// ZELSANE through its real module over real SANE: Debian's libsane with
// its test backend and the fixture backend of backend/zelfake.c, configured
// in a private SANE_CONFIG_DIR. What the driver scans is compared with
// what scanimage gets from the same device with the same settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include <zel/zel.h>

#include "sane_harness.h"
#include "support/driver_choices.h"
#include "support/error_text.h"
#include "support/sink_driver.h"

namespace {

using zel::test::Pnm;
using Sink = zel::test::SinkDriver;
using Zone = zel::test::SinkZone;
using zel::test::SaneConfig;
using zel::test::ScopedEnv;
using zel::test::TempDir;

constexpr uint16_t kTagSource = 0x6B0;

// ---- The driver, loaded by the library's loader ---------------------------

class Bridge {
public:
    // The device to use is the model of the driver's SETSCAN.INI section.
    explicit Bridge(const std::string &model) {
        EXPECT_EQ(ZelEnvPut(nullptr, "ZELSANE", "Model", model.c_str()), 0);
        loadAnswer_ = ZelDrvLoad(nullptr, "ZELSANE", &handle_, 0);
    }
    // The device told with ZM_SET_MODEL after the load, as programs that
    // choose one do; SETSCAN.INI stays as it is.
    struct Told {};
    Bridge(const std::string &model, Told) {
        loadAnswer_ = ZelDrvLoad(nullptr, "ZELSANE", &handle_, 0);
        char text[ZEL_NAME_SIZE] = {};
        std::memcpy(text, model.data(), std::min(model.size(), sizeof text - 1));
        if (loadAnswer_ == 0) loadAnswer_ = ZelDrvSend(&handle_, ZM_SET_MODEL, reinterpret_cast<uintptr_t>(text), 0);
    }
    ~Bridge() { ZelDrvUnload(&handle_); }
    bool loaded() const { return loadAnswer_ == 0; }
    int32_t modelAnswer() const { return loadAnswer_; }
    const ZelDrvHandle *handle() const { return &handle_; }

    int32_t Initialize() { return ZelDrvInitialize(&handle_, 0, 0); }
    // A model name as the driver information code asks for it.
    std::pair<int32_t, std::string> ModelName(int index) const {
        char buffer[ZEL_STRING_WORK_SIZE] = {};
        const uint32_t number = static_cast<uint16_t>(-(150 + index));
        const int32_t r = ZelDrvSend(&handle_, ZM_GET_STRING, uintptr_t{number} << 16, reinterpret_cast<uintptr_t>(buffer));
        return {r, buffer};
    }
    int32_t Long(uint16_t tag) const {
        int32_t v = -999;
        EXPECT_EQ(ZelTagGetLong(&handle_, tag, 0, &v), 0) << std::hex << tag;
        return v;
    }
    std::pair<int32_t, int32_t> Rational(uint16_t tag) const {
        int32_t pair[2] = {0, 0};
        EXPECT_EQ(ZelTagGetRational(&handle_, tag, 0, pair), 0) << std::hex << tag;
        return {pair[0], pair[1]};
    }
    std::string Text(uint16_t tag) const {
        char text[ZEL_TEXT_SIZE] = {};
        EXPECT_EQ(ZelTagGetAscii(&handle_, tag, sizeof text - 1, text), 0);
        return text;
    }
    int32_t Set(uint16_t tag, int32_t v) { return ZelTagSetLong(&handle_, tag, 0, v); }
    int32_t SetResolution(uint16_t tag, int32_t n, int32_t d = 1) {
        const int32_t pair[2] = {n, d};
        return ZelTagSetRational(&handle_, tag, 0, pair);
    }
    int32_t SetMode(int32_t samples, int32_t bits) {
        const int32_t r = Set(ZEL_TAG_SAMPLES_PER_PIXEL, samples);
        return r ? r : Set(ZEL_TAG_BITS_PER_SAMPLE, bits);
    }

    std::vector<int32_t> LongChoices(uint16_t tag) const { return zel::test::LongChoices(&handle_, tag); }
    // Resolutions as whole dpi; a range as minimum, step, maximum.
    std::vector<int32_t> ResolutionChoices(uint16_t tag = ZEL_TAG_X_RESOLUTION) const {
        return zel::test::WholeRationalChoices(&handle_, tag);
    }
    std::vector<std::string> TextChoices(uint16_t tag) const { return zel::test::TextChoices(&handle_, tag); }
    std::string ErrorText(int32_t code) const { return zel::test::ErrorText(code, &handle_); }

private:
    ZelDrvHandle handle_{};
    int32_t loadAnswer_ = -1;
};

// One stack through the zone runner: its first page from ZelDrvRunStart,
// each next page started in the run's stack, until the driver refuses one.
struct StackRun {
    int32_t result = 0;  // the answer that ended the stack (0 after one flatbed page)
    int32_t pages = 0;   // pages scanned to their end
};

// settle: how long to wait after the last pull before the page ends (see
// ZelsaneStatusTest).
StackRun ScanStack(Bridge &bridge, Sink &sink, int maxPages = 50, uint16_t pull = 65535,
                   std::chrono::milliseconds settle = std::chrono::milliseconds{0}) {
    StackRun run;
    EXPECT_EQ(ZelDrvLink(bridge.handle(), sink.handle()), 0);
    std::vector<uint8_t> buffer(pull);
    ZelDrvRunContext *context = nullptr;
    run.result = ZelDrvRunStart(bridge.handle(), &context);
    while (run.result == 0) {
        while ((run.result = ZelDrvRunStep(context, buffer.data(), pull, 0)) == 0) {
        }
        if (ZelErrorNumber(run.result) == ZERR_END_OF_ZONE) run.result = 0;
        std::this_thread::sleep_for(settle);
        ZelDrvEndZone(&context->Zone);
        context->Zone = {};
        ZelDrvEndPage(&context->Page);
        context->Page = {};
        if (run.result != 0 || ++run.pages >= maxPages) break;
        context->DataStarted = 0;
        run.result = ZelDrvStartPage(&context->Stack, &context->Page);
        if (run.result == 0) run.result = ZelDrvStartZone(&context->Page, &context->Zone);
    }
    if (context) ZelDrvRunDone(context);
    if (ZelErrorNumber(run.result) == ZERR_END_OF_STACK) run.result = 0;
    return run;
}

// The pixels of a scanimage PNM in the pipe's layout (PNM's bitmap has
// 1 = black and gray 0 = black, as the pipe).
Pnm ScanimagePnm(const std::string &arguments, const TempDir &scratch) {
    auto command = zel::test::Scanimage("--format=pnm " + arguments, scratch);
    EXPECT_EQ(command.status, 0) << command.err;
    return zel::test::ParsePnm(command.out);
}

class ZelsaneTest : public ::testing::Test {
protected:
    TempDir windows;
    ScopedEnv env{"ZEL_WINDIR", windows.str()};
};

// ---- Models -------------------------------------------------------------

TEST_F(ZelsaneTest, ModelsAreTheSaneDevicesAskedEachTime) {
    SaneConfig sane({"test", "zelfake"}, {"number_of_devices 2"});
    {
        Bridge bridge("");
        ASSERT_TRUE(bridge.loaded());
        // The module's own model text marks the names as the driver's to give.
        char text[ZEL_TEXT_SIZE] = {};
        const void *instance = nullptr;
        ZelDrvSend(bridge.handle(), ZM_GET_INSTANCE, 0, reinterpret_cast<uintptr_t>(&instance));
        ASSERT_GT(ZelLoadString(instance, -150, text, sizeof text), 0);
        EXPECT_EQ(text[0], '~');
    
        std::vector<std::string> names;
        for (int i = 0;; ++i) {
            auto [length, name] = bridge.ModelName(i);
            if (length == 0) break;
            EXPECT_EQ(length, static_cast<int32_t>(name.size()));
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"test:0", "test:1", "zelfake:0"}));
    }

    // A device that appears later is there at the next enumeration.
    sane.SetTestOptions({"number_of_devices 3"});
    Bridge later("");
    ASSERT_TRUE(later.loaded());
    std::vector<std::string> now;
    for (int i = 0; later.ModelName(i).first > 0; ++i) now.push_back(later.ModelName(i).second);
    EXPECT_EQ(now.size(), 4u);
    EXPECT_NE(std::find(now.begin(), now.end(), "test:2"), now.end());
}

// The driver information code asks the loaded driver for its model names
// every time, and its cache keeps only that they are asked for.
TEST_F(ZelsaneTest, DriverInformationListsTheSaneDevices) {
    SaneConfig sane({"test"}, {"number_of_devices 2"});
    const std::string path = std::string(ZEL_TEST_DRIVER_DIR) + "/zelsane.zln";
    std::vector<std::string> names;
    for (uint32_t model = 0; model < 4; ++model) {
        char name[ZEL_MODEL_NAME_SIZE] = {};
        if (ZelDrvGetInfo(path.c_str(), 0, 0, name, sizeof name, model, nullptr, nullptr, nullptr, 0) != 0) break;
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"test:0", "test:1"}));
    EXPECT_NE(zel::test::ReadFile(windows.path() / "zelcache.ini").find(":~"), std::string::npos);
    sane.SetTestOptions({"number_of_devices 1"});
    char name[ZEL_MODEL_NAME_SIZE] = {};
    EXPECT_EQ(ZelDrvGetInfo(path.c_str(), 0, 0, name, sizeof name, 1, nullptr, nullptr, nullptr, 0), ZERR_BAD_PARAM);
}

TEST_F(ZelsaneTest, ModelChoosesTheDeviceWhenFirstNeeded) {
    SaneConfig sane({"test", "zelfake"});
    {
        Bridge bridge("zelfake:0");
        ASSERT_TRUE(bridge.loaded());
        EXPECT_EQ(bridge.Initialize(), 0);
        EXPECT_EQ(bridge.ResolutionChoices(), (std::vector<int32_t>{75, 150, 300, 600}));
    }
    {
        // Loading does not open the device: an unknown one shows when the
        // driver is initialized.
        Bridge bridge("nosuch:0");
        ASSERT_TRUE(bridge.loaded());
        const int32_t r = bridge.Initialize();
        EXPECT_EQ(ZelErrorNumber(r), ZERR_WRONG_SCANNER);
        EXPECT_EQ(bridge.ErrorText(r), "Driver can't handle this type of scanner.");
    }
    {
        // The library's own SANE backend would lead back here.
        Bridge bridge("zel:TESTSCAN:Test Flatbed");
        EXPECT_EQ(ZelErrorNumber(bridge.modelAnswer()), ZERR_WRONG_SCANNER);
    }
}

// ---- Options as tags ------------------------------------------------------

TEST_F(ZelsaneTest, TestBackendOptionsBecomeTagsAndChoices) {
    SaneConfig sane({"test"});
    Bridge bridge("test:0");
    ASSERT_TRUE(bridge.loaded());
    ASSERT_EQ(bridge.Initialize(), 0);
    // Gray and colour of 8 and 16 bits, 1 bit only for gray.
    EXPECT_EQ(bridge.LongChoices(ZEL_TAG_SAMPLES_PER_PIXEL), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(bridge.LongChoices(ZEL_TAG_BITS_PER_SAMPLE), (std::vector<int32_t>{1, 8, 16}));
    EXPECT_EQ(bridge.Long(ZEL_TAG_SAMPLES_PER_PIXEL), 1);
    EXPECT_EQ(bridge.Long(ZEL_TAG_BITS_PER_SAMPLE), 8);
    ASSERT_EQ(bridge.Set(ZEL_TAG_SAMPLES_PER_PIXEL, 3), 0);
    EXPECT_EQ(bridge.LongChoices(ZEL_TAG_BITS_PER_SAMPLE), (std::vector<int32_t>{8, 16}));

    // The resolution is a FIXED range 1..1200 in steps of 1.
    EXPECT_EQ(bridge.Rational(ZEL_TAG_X_RESOLUTION), std::make_pair(50, 1));
    EXPECT_EQ(bridge.ResolutionChoices(), (std::vector<int32_t>{1, 1, 1200}));
    EXPECT_EQ(bridge.ResolutionChoices(ZEL_TAG_Y_RESOLUTION), (std::vector<int32_t>{1, 1, 1200}));

    // The default area, 80 x 100 mm from the corner, in pixels at 50 dpi,
    // and ranges up to the 200 mm edge.
    EXPECT_EQ(bridge.Long(ZEL_TAG_X_POSITION), 0);
    EXPECT_EQ(bridge.Long(ZEL_TAG_IMAGE_WIDTH), 157);
    EXPECT_EQ(bridge.Long(ZEL_TAG_IMAGE_LENGTH), 197);
    EXPECT_EQ(bridge.LongChoices(ZEL_TAG_X_POSITION), (std::vector<int32_t>{0, 1, 393}));
    EXPECT_EQ(bridge.LongChoices(ZEL_TAG_IMAGE_WIDTH), (std::vector<int32_t>{1, 1, 394}));

    EXPECT_EQ(bridge.Text(kTagSource), "Flatbed");
    EXPECT_EQ(bridge.TextChoices(kTagSource),
              (std::vector<std::string>{"Flatbed", "Automatic Document Feeder"}));
}

TEST_F(ZelsaneTest, ResolutionKeepsTheAreaOnPaperAndRepairedValuesAreReadBack) {
    SaneConfig sane({"test"});
    Bridge bridge("test:0");
    ASSERT_EQ(bridge.Initialize(), 0);
    ASSERT_EQ(bridge.SetResolution(ZEL_TAG_X_RESOLUTION, 300), 0);
    // One resolution option: both directions follow it.
    EXPECT_EQ(bridge.Rational(ZEL_TAG_Y_RESOLUTION), std::make_pair(300, 1));
    EXPECT_EQ(bridge.Long(ZEL_TAG_IMAGE_WIDTH), 945);  // 80 mm
    EXPECT_EQ(bridge.Long(ZEL_TAG_IMAGE_LENGTH), 1181);
    EXPECT_EQ(bridge.LongChoices(ZEL_TAG_IMAGE_WIDTH), (std::vector<int32_t>{1, 1, 2362}));

    // SANE keeps whole millimetres: 100 px at 300 dpi is 8.47 mm, kept as 8.
    ASSERT_EQ(bridge.Set(ZEL_TAG_X_POSITION, 100), 0);
    EXPECT_EQ(bridge.Long(ZEL_TAG_X_POSITION), 94);
    // 150.5 dpi is kept as a whole number.
    ASSERT_EQ(bridge.SetResolution(ZEL_TAG_X_RESOLUTION, 301, 2), 0);
    const auto kept = bridge.Rational(ZEL_TAG_X_RESOLUTION);
    EXPECT_EQ(kept.second, 1);
    EXPECT_TRUE(kept.first == 150 || kept.first == 151) << kept.first;
}

TEST_F(ZelsaneTest, FixtureOptionsAndTheReloadNotice) {
    SaneConfig sane({"zelfake"});
    Bridge bridge("zelfake:0");
    ASSERT_EQ(bridge.Initialize(), 0);
    // Lineart, gray, colour.
    EXPECT_EQ(bridge.LongChoices(ZEL_TAG_SAMPLES_PER_PIXEL), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(bridge.LongChoices(ZEL_TAG_BITS_PER_SAMPLE), (std::vector<int32_t>{1, 8}));
    // Separate x and y resolutions.
    ASSERT_EQ(bridge.SetResolution(ZEL_TAG_X_RESOLUTION, 600), 0);
    ASSERT_EQ(bridge.SetResolution(ZEL_TAG_Y_RESOLUTION, 75), 0);
    EXPECT_EQ(bridge.Rational(ZEL_TAG_X_RESOLUTION), std::make_pair(600, 1));
    EXPECT_EQ(bridge.Rational(ZEL_TAG_Y_RESOLUTION), std::make_pair(75, 1));
    EXPECT_EQ(bridge.Long(ZEL_TAG_IMAGE_WIDTH), 1200);  // 2 inches
    EXPECT_EQ(bridge.Long(ZEL_TAG_IMAGE_LENGTH), 225);  // 3 inches
    // A value between the listed ones: SANE takes the nearest, the tag shows it.
    ASSERT_EQ(bridge.SetResolution(ZEL_TAG_Y_RESOLUTION, 200), 0);
    EXPECT_EQ(bridge.Rational(ZEL_TAG_Y_RESOLUTION), std::make_pair(150, 1));

    // Colour stops at 300 dpi: the mode's reload notice brings the new list
    // and the repaired resolution.
    ASSERT_EQ(bridge.Set(ZEL_TAG_SAMPLES_PER_PIXEL, 3), 0);
    EXPECT_EQ(bridge.Long(ZEL_TAG_BITS_PER_SAMPLE), 8);
    EXPECT_EQ(bridge.ResolutionChoices(), (std::vector<int32_t>{75, 150, 300}));
    EXPECT_EQ(bridge.Rational(ZEL_TAG_X_RESOLUTION), std::make_pair(300, 1));
    EXPECT_EQ(bridge.Long(ZEL_TAG_IMAGE_WIDTH), 600);

    // Brightness is a FIXED percentage, contrast goes in steps of 5.
    EXPECT_EQ(bridge.LongChoices(ZEL_TAG_BRIGHTNESS), (std::vector<int32_t>{-100, 1, 100}));
    EXPECT_EQ(bridge.LongChoices(ZEL_TAG_CONTRAST), (std::vector<int32_t>{-100, 5, 100}));
    ASSERT_EQ(bridge.Set(ZEL_TAG_BRIGHTNESS, -40), 0);
    EXPECT_EQ(bridge.Long(ZEL_TAG_BRIGHTNESS), -40);
    ASSERT_EQ(bridge.Set(ZEL_TAG_CONTRAST, 12), 0);
    EXPECT_EQ(bridge.Long(ZEL_TAG_CONTRAST), 10);
    ASSERT_EQ(bridge.Set(ZEL_TAG_CONTRAST, 250), 0);
    EXPECT_EQ(bridge.Long(ZEL_TAG_CONTRAST), 100);

    // A mode that the device does not have changes nothing.
    EXPECT_EQ(ZelErrorNumber(bridge.Set(ZEL_TAG_SAMPLES_PER_PIXEL, 4)), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(bridge.Long(ZEL_TAG_SAMPLES_PER_PIXEL), 3);
    // A source that the device does not know is refused by SANE.
    EXPECT_EQ(ZelErrorNumber(ZelTagSetAscii(bridge.handle(), kTagSource, "Tray 9")), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(bridge.Text(kTagSource), "Flatbed");
}

TEST_F(ZelsaneTest, RestoringSavedValuesSendsThemToSane) {
    SaneConfig sane({"zelfake"});
    Bridge bridge("zelfake:0");
    ASSERT_EQ(bridge.Initialize(), 0);
    ASSERT_EQ(ZelTagSaveValue(bridge.handle(), 0), 0);
    ASSERT_EQ(bridge.SetResolution(ZEL_TAG_X_RESOLUTION, 600), 0);
    ASSERT_EQ(bridge.Set(ZEL_TAG_IMAGE_WIDTH, 300), 0);
    ASSERT_EQ(ZelTagRestoreValue(bridge.handle(), 0), 0);
    EXPECT_EQ(bridge.Rational(ZEL_TAG_X_RESOLUTION), std::make_pair(150, 1));
    EXPECT_EQ(bridge.Long(ZEL_TAG_IMAGE_WIDTH), 300);
    // What SANE scans is what the tags say.
    Sink sink;
    ASSERT_EQ(ScanStack(bridge, sink).result, 0);
    ASSERT_EQ(sink.zones.size(), 1u);
    EXPECT_EQ(sink.zones[0].width, 300);
    EXPECT_EQ(sink.zones[0].bytes.size(), 300u * 450u);
}

// ---- Scanning -------------------------------------------------------------

struct SameAsScanimage {
    const char *name;
    std::vector<std::string> testOptions;  // test.conf lines
    int32_t samples, bits;
};

class ZelsaneScanimageTest : public ZelsaneTest, public ::testing::WithParamInterface<SameAsScanimage> {};

// The bridge hands on exactly the pixels that scanimage writes, whatever
// way the test backend sends them.
TEST_P(ZelsaneScanimageTest, GivesTheSamePixels) {
    const SameAsScanimage &c = GetParam();
    std::vector<std::string> options = {"resolution 40.0", "test-picture \"Color pattern\"", "br_x 61.0",
                                        "br_y 33.0", "tl_x 3.0"};
    options.insert(options.end(), c.testOptions.begin(), c.testOptions.end());
    SaneConfig sane({"test"}, options);
    Pnm expected = ScanimagePnm("-d test:0", sane.dir());
    ASSERT_NE(expected.kind, 0);

    Bridge bridge("test:0");
    ASSERT_EQ(bridge.Initialize(), 0);
    Sink sink;
    StackRun run = ScanStack(bridge, sink, 50, 4000);
    ASSERT_EQ(run.result, 0) << bridge.ErrorText(run.result);
    ASSERT_EQ(sink.zones.size(), 1u);
    const Zone &zone = sink.zones[0];
    EXPECT_EQ(zone.samples, c.samples);
    EXPECT_EQ(zone.bits, c.bits);
    EXPECT_EQ(static_cast<uint32_t>(zone.width), expected.width);
    EXPECT_EQ(static_cast<uint32_t>(zone.length), expected.height);
    // scanimage writes SANE's whole lines, with the pixels that the test
    // backend loses at their ends; the pipe gets the announced width only.
    std::vector<uint8_t> rows = expected.pixels;
    const size_t rowBytes = (size_t{expected.width} * c.samples * c.bits + 7) / 8;
    if (expected.height > 0 && rows.size() > rowBytes * expected.height) {
        const size_t lineBytes = rows.size() / expected.height;
        rows.clear();
        for (uint32_t y = 0; y < expected.height; ++y)
            rows.insert(rows.end(), expected.pixels.begin() + y * lineBytes,
                        expected.pixels.begin() + y * lineBytes + rowBytes);
    }
    EXPECT_EQ(zone.bytes.size(), rows.size());
    EXPECT_TRUE(zone.bytes == rows);
}

// The test backend's own non-blocking mode is left out: now and then it
// answers a read with a length of -1 and then the end of the frame, before
// any data (a plain C front end sees the same). The fixture's non-blocking
// reads are tested below.
INSTANTIATE_TEST_SUITE_P(
    Frames, ZelsaneScanimageTest,
    ::testing::Values(
        SameAsScanimage{"Gray", {"mode Gray", "depth 8"}, 1, 8},
        SameAsScanimage{"Lineart", {"mode Gray", "depth 1"}, 1, 1},
        SameAsScanimage{"Colour", {"mode Color", "depth 8"}, 3, 8},
        SameAsScanimage{"ThreePass", {"mode Color", "depth 8", "three-pass true", "three-pass-order GBR"}, 3, 8},
        SameAsScanimage{"HandScanner", {"mode Gray", "depth 8", "hand-scanner true"}, 1, 8},
        SameAsScanimage{"SmallReads", {"mode Gray", "depth 1", "read-limit true", "read-limit-size 7"}, 1, 1},
        SameAsScanimage{"LostPixels", {"mode Gray", "depth 8", "ppl-loss 5"}, 1, 8}),
    [](const auto &info) { return std::string(info.param.name); });

// Independent handles on different threads: each opens its own device,
// sets its own mode and scans what it scans alone, while the other opens,
// scans and closes its own. SANE itself is started by the first and ended
// by the last, whichever thread that is. The devices are of two backends:
// SANE's test backend loses its reader pipes when two of its own devices
// scan at once in one process, with or without threads.
TEST_F(ZelsaneTest, HandlesOnDifferentThreadsScanWhatTheyScanAlone) {
    SaneConfig sane({"test", "zelfake"}, {"resolution 25.0", "br_x 40.0", "br_y 30.0", "test-picture \"Color pattern\""});
    struct Job {
        const char *device;
        int32_t samples, bits;
        std::vector<uint8_t> alone;
    };
    std::vector<Job> jobs = {{"test:0", 1, 8, {}}, {"zelfake:0", 1, 1, {}}, {"test:0", 3, 8, {}}, {"zelfake:0", 1, 8, {}}};
    auto scan = [](Job &job, std::vector<uint8_t> *bytes) {
        Bridge bridge(job.device, Bridge::Told{});
        if (!bridge.loaded()) return bridge.modelAnswer();
        if (int32_t r = bridge.Initialize()) return r;
        if (int32_t r = bridge.SetMode(job.samples, job.bits)) return r;
        Sink sink;
        const StackRun run = ScanStack(bridge, sink);
        if (run.result != 0) return run.result;
        if (sink.zones.size() != 1) return int32_t{-1};
        *bytes = sink.zones[0].bytes;
        return int32_t{0};
    };
    for (Job &job : jobs) {
        ASSERT_EQ(scan(job, &job.alone), 0) << job.device;
        ASSERT_FALSE(job.alone.empty());
    }
    for (size_t first : {size_t{0}, size_t{2}}) {
        std::vector<std::thread> threads;
        std::vector<std::string> failures(jobs.size());
        for (size_t j : {first, first + 1})
            threads.emplace_back([&, j] {
                for (int round = 0; round < 6; ++round) {
                    std::vector<uint8_t> bytes;
                    const int32_t r = scan(jobs[j], &bytes);
                    if (r != 0) failures[j] += "round " + std::to_string(round) + ": " + std::to_string(r) + "; ";
                    else if (bytes != jobs[j].alone) failures[j] += "round " + std::to_string(round) + ": other bytes; ";
                }
            });
        for (std::thread &t : threads) t.join();
        for (size_t j : {first, first + 1}) EXPECT_EQ(failures[j], "") << jobs[j].device << " " << jobs[j].samples;
    }
}

#ifdef ZEL_TEST_ZELSCAN
// zelscan through ZELSANE writes what scanimage writes, the settings being
// SANE's own in both.
TEST_F(ZelsaneTest, ZelscanWritesWhatScanimageWrites) {
    for (const char *mode : {"mode Color", "mode Gray"}) {
        SCOPED_TRACE(mode);
        SaneConfig sane({"test"}, {"resolution 40.0", "test-picture \"Color pattern\"", "br_x 61.0", "br_y 33.0",
                                   "tl_x 3.0", mode, "depth 8"});
        const Pnm expected = ScanimagePnm("-d test:0", sane.dir());
        // SANE's dll leaks the device names it copies; in another process the
        // leak checker cannot tell them from this project's (the tests above
        // check ZELSANE's own memory in this one).
        auto zelscan = zel::test::Run(std::string("ASAN_OPTIONS=detect_leaks=0 '") + ZEL_TEST_ZELSCAN +
                                          "' -q -d ZELSANE --model test:0 -f pnm -o -",
                                      sane.dir());
        ASSERT_EQ(zelscan.status, 0) << zelscan.err;
        const Pnm image = zel::test::ParsePnm(zelscan.out);
        EXPECT_EQ(image.kind, expected.kind);
        EXPECT_EQ(image.width, expected.width);
        EXPECT_EQ(image.height, expected.height);
        EXPECT_TRUE(image.pixels == expected.pixels);
    }
}
#endif

#ifdef ZEL_TEST_ZELSCAN
// 16 bits a sample from SANE's depth option: zelscan writes the samples
// scanimage writes (both PNM, big-endian).
TEST_F(ZelsaneTest, ZelscanWritesSixteenBitScansOfSane) {
    for (const char *mode : {"Gray", "Color"}) {
        SCOPED_TRACE(mode);
        SaneConfig sane({"test"}, {"resolution 40.0", "test-picture \"Color pattern\"", "br_x 41.0", "br_y 23.0"});
        const Pnm expected = ScanimagePnm(std::string("-d test:0 --mode ") + mode + " --depth 16", sane.dir());
        ASSERT_GT(expected.width, 0u);
        auto zelscan = zel::test::Run(std::string("ASAN_OPTIONS=detect_leaks=0 '") + ZEL_TEST_ZELSCAN +
                                          "' -q -d test:0 --depth 16 -m " + (std::string(mode) == "Color" ? "color" : "gray") +
                                          " -f pnm -o -",
                                      sane.dir());
        ASSERT_EQ(zelscan.status, 0) << zelscan.err;
        const Pnm image = zel::test::ParsePnm(zelscan.out);
        EXPECT_EQ(image.kind, expected.kind);
        EXPECT_EQ(image.width, expected.width);
        EXPECT_EQ(image.height, expected.height);
        EXPECT_EQ(image.pixels.size(), size_t{image.width} * image.height * (expected.kind == 6 ? 6 : 2));
        EXPECT_TRUE(image.pixels == expected.pixels);
    }
}

// --source names SANE's sources as scanimage users know them.
TEST_F(ZelsaneTest, ZelscanSourcesAreSanesSources) {
    SaneConfig sane({"test"});
    const std::string zelscan = std::string("ASAN_OPTIONS=detect_leaks=0 '") + ZEL_TEST_ZELSCAN + "' -d test:0 -A";
    for (const auto &[source, shown] : {std::pair{"front", "\"Automatic Document Feeder\""}, std::pair{"flatbed", "\"Flatbed\""},
                                        std::pair{"'Automatic Document Feeder'", "\"Automatic Document Feeder\""}}) {
        SCOPED_TRACE(source);
        auto run = zel::test::Run(zelscan + " --source " + source, sane.dir());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("Tag 1712 (0x6B0): ") + shown), std::string::npos) << run.out;
    }
    auto duplex = zel::test::Run(zelscan + " --source duplex", sane.dir());
    EXPECT_EQ(duplex.status, 2);
    EXPECT_NE(duplex.err.find("the scanner has no such source (its sources: \"Flatbed\", \"Automatic Document Feeder\")"),
              std::string::npos)
        << duplex.err;
}

// zelscan --list answers SANE's devices from the list SANE gave last time,
// says so, and asks SANE again with --refresh.
TEST_F(ZelsaneTest, ListingsAnswerFromTheKeptDeviceList) {
    SaneConfig sane({"test"}, {"number_of_devices 1"});
    const std::string zelscan = std::string("ASAN_OPTIONS=detect_leaks=0 '") + ZEL_TEST_ZELSCAN + "' --list";
    auto first = zel::test::Run(zelscan, sane.dir());
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("zelsane   test:0"), std::string::npos) << first.out;
    // SANE has no test backend now, but the kept list still has its device.
    sane.SetBackends({});
    auto kept = zel::test::Run(zelscan, sane.dir());
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.out.find("zelsane   test:0"), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("The zelsane models are the SANE devices as SANE listed them on "), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("zelscan --list --refresh asks SANE again."), std::string::npos) << kept.out;
    auto fresh = zel::test::Run(zelscan + " --refresh", sane.dir());
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fresh.out.find("zelsane"), std::string::npos) << fresh.out;
    // The refreshed list is the one kept now.
    auto after = zel::test::Run(zelscan, sane.dir());
    EXPECT_EQ(after.out.find("test:0"), std::string::npos) << after.out;
}
#endif

TEST_F(ZelsaneTest, FeederScansUntilSaneHasNoDocuments) {
    SaneConfig sane({"test"}, {"br_x 10.0", "br_y 10.0"});
    Bridge bridge("test:0");
    ASSERT_EQ(bridge.Initialize(), 0);
    ASSERT_EQ(ZelTagSetAscii(bridge.handle(), kTagSource, "Automatic Document Feeder"), 0);
    EXPECT_EQ(bridge.Text(kTagSource), "Automatic Document Feeder");
    Sink sink;
    StackRun run = ScanStack(bridge, sink);
    EXPECT_EQ(run.pages, 10);
    EXPECT_EQ(ZelErrorNumber(run.result), ZERR_FEEDER_EMPTY);
    EXPECT_EQ(bridge.ErrorText(run.result), "No page was found in the feeder.");
    EXPECT_EQ(sink.zones.size(), 10u);
}

TEST_F(ZelsaneTest, FlatbedStackHoldsOnePage) {
    SaneConfig sane({"zelfake"});
    Bridge bridge("zelfake:0");
    ASSERT_EQ(bridge.Initialize(), 0);
    ASSERT_EQ(bridge.SetMode(1, 1), 0);
    Sink sink;
    StackRun run = ScanStack(bridge, sink, 50, 333);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.pages, 1);
    ASSERT_EQ(sink.zones.size(), 1u);
    // 2 x 3 inches at 150 dpi, one bit per pixel: the fixture's padding
    // bytes are gone and its checkerboard of 4-pixel squares is there.
    const Zone &zone = sink.zones[0];
    EXPECT_EQ(zone.width, 300);
    EXPECT_EQ(zone.length, 450);
    ASSERT_EQ(zone.bytes.size(), 38u * 450u);
    EXPECT_EQ(zone.bytes[0], 0x0F);
    EXPECT_EQ(zone.bytes[38 * 4], 0xF0);
    EXPECT_EQ(zone.bytes[37], 0x00);  // the last 4 bits of a row are beyond the width
    // A second stack scans again.
    Sink again;
    EXPECT_EQ(ScanStack(bridge, again).pages, 1);
    EXPECT_TRUE(again.zones.at(0).bytes == zone.bytes);
}

// Reads that find no data yet are waited for, on the select fd where the
// backend offers one; the fixture fails a read made without non-blocking
// mode when it asks for it.
TEST_F(ZelsaneTest, NonBlockingReadsGiveTheSameBytes) {
    SaneConfig sane({"zelfake"});
    auto scan = [] {
        Bridge bridge("zelfake:0");
        EXPECT_EQ(bridge.Initialize(), 0);
        Sink sink;
        EXPECT_EQ(ScanStack(bridge, sink, 1, 1000).result, 0);
        return sink.zones.empty() ? std::vector<uint8_t>{} : sink.zones[0].bytes;
    };
    const std::vector<uint8_t> blocking = scan();
    ASSERT_EQ(blocking.size(), 300u * 450u);
    for (const char *mode : {"1", "select"}) {
        ScopedEnv nonBlocking("ZEL_FAKE_SANE_NONBLOCKING", mode);
        EXPECT_TRUE(scan() == blocking) << mode;
    }
}

TEST_F(ZelsaneTest, FixtureFeederEndsWithNoDocuments) {
    ScopedEnv sheets("ZEL_FAKE_SANE_SHEETS", "3");
    SaneConfig sane({"zelfake"});
    Bridge bridge("zelfake:0");
    ASSERT_EQ(bridge.Initialize(), 0);
    ASSERT_EQ(ZelTagSetAscii(bridge.handle(), kTagSource, "ADF"), 0);
    Sink sink;
    StackRun run = ScanStack(bridge, sink);
    EXPECT_EQ(run.pages, 3);
    EXPECT_EQ(ZelErrorNumber(run.result), ZERR_FEEDER_EMPTY);
    // Every sheet is drawn a little differently.
    ASSERT_EQ(sink.zones.size(), 3u);
    EXPECT_NE(sink.zones[0].bytes, sink.zones[1].bytes);
}

struct StatusCase {
    const char *status;
    int32_t error;
    const char *text;
};

class ZelsaneStatusTest : public ZelsaneTest, public ::testing::WithParamInterface<StatusCase> {};

// What sane_read answers becomes the library's code, with its text.
//
// SANE's test backend writes a frame into a pipe from a thread that its
// sane_cancel cancels asynchronously; a thread cancelled inside the
// allocator leaves the allocator locked for good (so it happens under
// AddressSanitizer). The frames here are tiny and the page ends only once
// the backend's thread has written all of it and gone.
TEST_P(ZelsaneStatusTest, ReadStatusMapsToTheLibrarysCode) {
    const StatusCase &c = GetParam();
    SaneConfig sane({"test"}, {std::string("read-status-code ") + c.status, "br_x 5.0", "br_y 5.0"});
    Bridge bridge("test:0");
    ASSERT_EQ(bridge.Initialize(), 0);
    Sink sink;
    StackRun run = ScanStack(bridge, sink, 50, 65535, std::chrono::milliseconds{100});
    EXPECT_EQ(ZelErrorNumber(run.result), c.error);
    EXPECT_EQ(bridge.ErrorText(run.result), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ZelsaneStatusTest,
    ::testing::Values(
        StatusCase{"SANE_STATUS_NO_DOCS", ZERR_FEEDER_EMPTY, "No page was found in the feeder."},
        StatusCase{"SANE_STATUS_JAMMED", ZERR_PAPER_JAM, "Paper jammed in scanner; clear paper and continue."},
        StatusCase{"SANE_STATUS_COVER_OPEN", ZERR_COVER_OPEN, "Scanner cover is open."},
        StatusCase{"SANE_STATUS_IO_ERROR", ZERR_NO_CONTACT, "Can't talk to scanner, check cables and power."},
        StatusCase{"SANE_STATUS_NO_MEM", ZERR_NO_MEMORY, "Not enough memory."},
        StatusCase{"SANE_STATUS_ACCESS_DENIED", ZERR_ACCESS_RIGHTS, "Invalid access rights."},
        StatusCase{"SANE_STATUS_DEVICE_BUSY", ZERR_SCANNER_BUSY, "Scanner is busy, operation can not be completed."},
        StatusCase{"SANE_STATUS_CANCELLED", ZERR_CANCELLED, "User cancelled operation."},
        StatusCase{"SANE_STATUS_INVAL", ZERR_BAD_SCANNER_PARAMS, "Scanner parameters are incorrect."},
        StatusCase{"SANE_STATUS_UNSUPPORTED", ZERR_INVALID_STATE, "Scanner command invalid in current state."}),
    [](const auto &info) { return std::string(info.param.status).substr(12); });

TEST_F(ZelsaneTest, EndOfFileAtOnceGivesAWhitePage) {
    SaneConfig sane({"test"}, {"read-status-code SANE_STATUS_EOF", "resolution 10.0"});
    Bridge bridge("test:0");
    ASSERT_EQ(bridge.Initialize(), 0);
    Sink sink;
    // The pause: see ZelsaneStatusTest.
    ASSERT_EQ(ScanStack(bridge, sink, 50, 65535, std::chrono::milliseconds{100}).result, 0);
    ASSERT_EQ(sink.zones.size(), 1u);
    const Zone &zone = sink.zones[0];
    EXPECT_EQ(zone.bytes.size(), static_cast<size_t>(zone.width) * zone.length);
    EXPECT_EQ(std::count(zone.bytes.begin(), zone.bytes.end(), 0xFF), static_cast<long>(zone.bytes.size()));
}

// ---- A backend that hangs -----------------------------------------------

class ZelsaneHangTest : public ZelsaneTest {
protected:
    void SetUp() override {
        ASSERT_EQ(ZelEnvPut(nullptr, "ZELSANE", "Timeout", "0.2"), 0);
        zel::test::WriteFile(release.path() / "hold", "");
        env.set("ZEL_FAKE_SANE_RELEASE", release.file("hold"));
    }
    void Release() { std::filesystem::remove(release.path() / "hold"); }
    TempDir release;
    ScopedEnv env;
};

TEST_F(ZelsaneHangTest, HungStartAnswersNotRespondingAndTheBridgeRecovers) {
    SaneConfig sane({"zelfake"});
    {
        ScopedEnv hang("ZEL_FAKE_SANE_HANG", "start");
        Bridge bridge("zelfake:0");
        ASSERT_EQ(bridge.Initialize(), 0);
        Sink sink;
        const StackRun run = ScanStack(bridge, sink);
        EXPECT_EQ(ZelErrorNumber(run.result), ZERR_NOT_RESPONDING);
        EXPECT_EQ(bridge.ErrorText(run.result), "Scanner is not responding, check card, power, and cables.");
        // While the backend still holds on, nothing else is sent to SANE.
        EXPECT_EQ(ZelErrorNumber(ScanStack(bridge, sink).result), ZERR_NOT_RESPONDING);
        Release();
        // The driver ends while the start may still be returning.
    }
    // Once the backend has let go, SANE works again in this process.
    bool scanned = false;
    for (int attempt = 0; attempt < 100 && !scanned; ++attempt) {
        Bridge bridge("zelfake:0");
        if (bridge.Initialize() == 0) {
            Sink sink;
            scanned = ScanStack(bridge, sink).result == 0 && sink.zones.size() == 1;
        }
        if (!scanned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(scanned);
}

TEST_F(ZelsaneHangTest, HungReadAndHungOpenAnswerNotResponding) {
    SaneConfig sane({"zelfake"});
    for (const char *call : {"read", "open"}) {
        SCOPED_TRACE(call);
        zel::test::WriteFile(release.path() / "hold", "");
        {
            ScopedEnv hang("ZEL_FAKE_SANE_HANG", call);
            Bridge bridge("zelfake:0");
            int32_t r = bridge.Initialize();
            if (r == 0) {
                Sink sink;
                r = ScanStack(bridge, sink).result;
            }
            EXPECT_EQ(ZelErrorNumber(r), ZERR_NOT_RESPONDING);
            Release();
        }
        // Let the held call return before the next round.
        for (int attempt = 0; attempt < 100; ++attempt) {
            Bridge probe("zelfake:0");
            if (probe.Initialize() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

}  // namespace
