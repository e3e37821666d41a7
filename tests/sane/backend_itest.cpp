// libsane-zel, the SANE backend over this library's drivers, as SANE's
// own front end sees it: the real scanimage with a private
// SANE_CONFIG_DIR whose dll.conf names "zel", finding the backend of the
// build tree through LD_LIBRARY_PATH and the build's drivers through
// ZEL_SYSDIR. The notices that scanimage does not show are checked by
// calling the backend's entry points in this process.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <zel/zel.h>

#include "sane_harness.h"
#include "support/sink_driver.h"

namespace {

using zel::test::Pnm;
using zel::test::SaneConfig;
using zel::test::ScopedEnv;
using zel::test::TempDir;

const char *const kFlatbed = "zel:TESTSCAN:Test Flatbed";
const char *const kFeeder = "zel:TESTSCAN:Test Feeder";

class BackendTest : public ::testing::Test {
protected:
    TempDir windows;
    ScopedEnv env{"ZEL_WINDIR", windows.str()};
    SaneConfig sane{{"zel"}};

    zel::test::Command Scanimage(const std::string &arguments) {
        return zel::test::Scanimage(arguments, sane.dir());
    }
};

// ---- What scanimage sees ----------------------------------------------------

TEST_F(BackendTest, ListsTheInstalledScannerModels) {
    auto list = Scanimage("-L");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("device `zel:TESTSCAN:Test Flatbed' is a ZEL Test Flatbed"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("device `zel:TESTSCAN:Test Feeder'"), std::string::npos) << list.out;
    // The driver over SANE would lead back into SANE.
    EXPECT_EQ(list.out.find("ZELSANE"), std::string::npos) << list.out;
}

TEST_F(BackendTest, ShowsTheTagsAsOptions) {
    auto all = Scanimage(std::string("-A -d '") + kFlatbed + "'");
    ASSERT_EQ(all.status, 0) << all.err;
    for (const char *expected : {"--mode Lineart|Gray|Color [Gray]", "--resolution 50..1200dpi (in steps of 1) [300]",
                                 "-l 0..215.9mm [0]", "-y 0..355.6mm [279.4]",
                                 "--brightness -3..100 (in steps of 1) [-3]", "--contrast 0..100 (in steps of 1) [0]",
                                 "--tag-703 0..5 (in steps of 1) [0] [advanced]"})
        EXPECT_NE(all.out.find(expected), std::string::npos) << expected << "\n" << all.out;
    // One dither only in gray: the option is there, inactive. In lineart
    // the driver offers three, and the option is active.
    EXPECT_NE(all.out.find("--dither None [inactive]"), std::string::npos) << all.out;
    auto lineart = Scanimage(std::string("-A -d '") + kFlatbed + "' --mode Lineart");
    ASSERT_EQ(lineart.status, 0) << lineart.err;
    EXPECT_NE(lineart.out.find("--dither None|Ordered 4x4|Ordered 8x8 [None]"), std::string::npos) << lineart.out;
    // Colour stops at 600 dpi; the driver puts a resolution beyond that back
    // to its default, and that is what shows.
    auto colour = Scanimage(std::string("-A -d '") + kFlatbed + "' --resolution 1000 --mode Color");
    ASSERT_EQ(colour.status, 0) << colour.err;
    EXPECT_NE(colour.out.find("--resolution 50..600dpi (in steps of 1) [300]"), std::string::npos) << colour.out;
    // A millimetre is not a whole number of pixels at 50 dpi: the area
    // keeps the nearest pixel.
    auto area = Scanimage(std::string("-A -d '") + kFlatbed + "' --resolution 50 -l 1");
    ASSERT_EQ(area.status, 0) << area.err;
    EXPECT_NE(area.out.find("-l 0..215.9mm [1.01"), std::string::npos) << area.out;
}

// The page's CCITT stream as the data of the frame, behind the PNM header
// that scanimage puts in front of a black and white frame; libtiff's
// decoding of it, with the page's width and length.
std::vector<uint8_t> DecodedCcittFrame(const std::string &pnm, uint32_t width, uint32_t length,
                                       uint16_t compression, const TempDir &dir) {
    size_t at = 0;
    for (int line = 0; line < 3 && at != std::string::npos; ++line) at = pnm.find('\n', at) + 1;
    if (at == 0 || at > pnm.size()) return {};
    const std::string path = dir.file("strip.tif");
    TIFF *out = TIFFOpen(path.c_str(), "w");
    if (!out) return {};
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, length);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, length);
    TIFFWriteRawStrip(out, 0, const_cast<char *>(pnm.data() + at), static_cast<tmsize_t>(pnm.size() - at));
    TIFFClose(out);
    TIFF *in = TIFFOpen(path.c_str(), "r");
    if (!in) return {};
    const tmsize_t line = TIFFScanlineSize(in);
    std::vector<uint8_t> rows(static_cast<size_t>(line) * length);
    for (uint32_t y = 0; y < length; ++y)
        if (TIFFReadScanline(in, rows.data() + y * line, y, 0) < 0) rows.clear();
    TIFFClose(in);
    return rows;
}

// A SANE front end asks for CCITT data with the "compression" option (in
// black and white; inactive otherwise): the frame it reads is the page's
// G3 or G4 stream, made by the library's compression adapter, which
// libtiff decodes to the page scanned without compression.
TEST_F(BackendTest, ACcittCompressionDeliversThePagesStream) {
    const std::string device = std::string("-d '") + kFlatbed + "' --mode Lineart --resolution 100";
    auto plain = Scanimage(device + " --format=pnm");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Pnm page = zel::test::ParsePnm(plain.out);
    ASSERT_EQ(page.kind, 4);
    auto all = Scanimage("-A " + device);
    EXPECT_NE(all.out.find("--compression None|CCITT G3|CCITT G4 [None] [advanced]"), std::string::npos) << all.out;
    for (auto [name, tag] : {std::pair{"CCITT G4", uint16_t{COMPRESSION_CCITTFAX4}},
                             std::pair{"CCITT G3", uint16_t{COMPRESSION_CCITTFAX3}}}) {
        SCOPED_TRACE(name);
        auto coded = Scanimage(device + " --format=pnm --compression '" + name + "'");
        ASSERT_EQ(coded.status, 0) << coded.err;
        EXPECT_LT(coded.out.size(), plain.out.size() / 4);
        EXPECT_EQ(DecodedCcittFrame(coded.out, page.width, page.height, tag, sane.dir()), page.pixels);
    }
    auto gray = Scanimage(std::string("-d '") + kFlatbed + "' --compression 'CCITT G4' --format=pnm");
    EXPECT_NE(gray.status, 0) << "inactive in gray";
}

TEST_F(BackendTest, PassesScanimagesOwnTest) {
    auto test = Scanimage(std::string("-T -d '") + kFlatbed + "' --resolution 50");
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_NE(test.err.find("PASS"), std::string::npos) << test.err;
    EXPECT_EQ(test.err.find("FAIL"), std::string::npos) << test.err;
}

TEST_F(BackendTest, FeederBatchEndsWhenTheFeederIsEmpty) {
    const std::string pattern = sane.dir().file("page%d.pnm");
    auto batch = Scanimage(std::string("-d '") + kFeeder + "' --resolution 75 --batch='" + pattern + "'");
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(batch.err.find("Batch terminated, 3 pages scanned"), std::string::npos) << batch.err;
    uint32_t width = 0;
    for (int page = 1; page <= 3; ++page) {
        const Pnm image = zel::test::ParsePnm(zel::test::ReadFile(sane.dir().file("page" + std::to_string(page) + ".pnm")));
        EXPECT_EQ(image.kind, 5) << page;
        if (page == 1) width = image.width;
        EXPECT_EQ(image.width, width);
        EXPECT_GT(image.height, 0u);
    }
    EXPECT_GT(width, 600u);  // about 8.5 inches
    EXPECT_FALSE(std::filesystem::exists(sane.dir().file("page4.pnm")));
}

TEST_F(BackendTest, DriverFailuresBecomeSaneStatuses) {
    // TESTSCAN's test tags: fail when the data starts, with its default
    // error, a paper jam.
    auto jam = Scanimage(std::string("-d '") + kFlatbed + "' --resolution 50 --tag-703 4");
    EXPECT_NE(jam.status, 0);
    EXPECT_NE(jam.err.find("Document feeder jammed"), std::string::npos) << jam.err;
    auto open = Scanimage("-d 'zel:NOSUCHDRIVER:x'");
    EXPECT_NE(open.status, 0);
    EXPECT_NE(open.err.find("Invalid argument"), std::string::npos) << open.err;
}

// ---- Device names ---------------------------------------------------------------

// A device name comes from any SANE front end, and through saned from the
// network: only a DRIVER:model pair of the device list opens, and a name
// that points at a module file elsewhere - with an absolute or a relative
// path - runs none of its code.
TEST_F(BackendTest, OnlyListedDevicesOpenAndNoNameLoadsCodeFromAPath) {
    namespace fs = std::filesystem;
    TempDir elsewhere;
    fs::copy_file(zel::test::FixturePath("loadmodels"), elsewhere.file("evil.zln"));
    const std::string ran = elsewhere.file("ran.log");
    ScopedEnv log("ZEL_LOADFIX_LOG", ran);
    // From the driver directory up to the root, then down to the module.
    std::string up;
    for (fs::path p = ZEL_TEST_DRIVER_DIR; p != p.root_path(); p = p.parent_path()) up += "../";
    const std::string relative = up + (elsewhere.path().relative_path() / "evil").string();
    ASSERT_TRUE(fs::exists(std::string(ZEL_TEST_DRIVER_DIR) + "/" + relative + ".zln")) << relative;

    struct Case {
        std::string device;
        bool opens;
    } cases[] = {
        {"zel:" + elsewhere.file("evil") + ":Load Flatbed", false},
        {"zel:" + relative + ":Load Flatbed", false},
        {"zel:" + elsewhere.file("evil.zln") + ":Load Flatbed", false},
        {"zel:TESTSCAN:No Such Model", false},
        {"zel:TESTSCAN", false},
        {"zel:TESTSCAN,arg:Test Flatbed", false},
        {"zel:TESTSCAN:Test Flatbed", true},
        {"zel:testscan:Test Flatbed", true},
    };
    for (const Case &c : cases) {
        auto run = Scanimage("-n -d '" + c.device + "'");
        if (c.opens) {
            EXPECT_EQ(run.status, 0) << c.device << "\n" << run.err;
        } else {
            EXPECT_NE(run.status, 0) << c.device;
            EXPECT_NE(run.err.find("Invalid argument"), std::string::npos) << c.device << "\n" << run.err;
        }
        EXPECT_FALSE(fs::exists(ran)) << c.device << " ran the module:\n" << zel::test::ReadFile(ran);
    }
}

// A cut copy of a module in ZELHOME (the first 30000 bytes of TESTSCAN)
// is not listed, and lists and scans go on with the whole one.
TEST_F(BackendTest, ACutModuleInZelhomeCrashesNeitherListNorScan) {
    const std::string whole = zel::test::ReadFile(std::string(ZEL_TEST_DRIVER_DIR) + "/testscan.zln");
    ASSERT_GT(whole.size(), 30000u);
    std::filesystem::create_directories(windows.file("ZELHOME"));
    zel::test::WriteFile(windows.file("ZELHOME/testscan.zln"), whole.substr(0, 30000));
    auto list = Scanimage("-L");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("zel:TESTSCAN:Test Flatbed"), std::string::npos) << list.out;
    auto scan = Scanimage(std::string("--format=pnm -d '") + kFlatbed + "' --resolution 50 -x 10 -y 10");
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(zel::test::ParsePnm(scan.out).kind, 5);
}

// A program started in a directory that holds a module - saned started in
// a download folder - serves the installed drivers, not that directory's,
// unless its environment turns the current-directory rule on.
TEST_F(BackendTest, TheCurrentDirectoryServesDriversOnlyWhenTurnedOn) {
    namespace fs = std::filesystem;
    TempDir stray;
    fs::copy_file(zel::test::FixturePath("loadmodels"), stray.file("loadmodels.zln"));
    const fs::path previous = fs::current_path();
    fs::current_path(stray.path());
    auto off = Scanimage("-L");
    zel::test::Command on;
    {
        ScopedEnv rule("ZEL_DRIVERS_FROM_CWD", "1");
        on = Scanimage("-L");
    }
    fs::current_path(previous);
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_NE(off.out.find("zel:TESTSCAN:Test Flatbed"), std::string::npos) << off.out;
    EXPECT_EQ(off.out.find("LOADMODELS"), std::string::npos) << off.out;
    ASSERT_EQ(on.status, 0) << on.err;
    EXPECT_NE(on.out.find("zel:LOADMODELS:Load Flatbed"), std::string::npos) << on.out;
    EXPECT_EQ(on.out.find("TESTSCAN"), std::string::npos) << on.out;
}

// ---- The same pixels as the zone runner ---------------------------------------

// TESTSCAN's flatbed at 50 dpi, the area 5 pixels from the left, 50 wide
// and 100 long, scanned through the zone runner step by step.
std::vector<uint8_t> ScanThroughZoneRunner(int32_t samples, int32_t bits) {
    ZelDrvHandle scanner{};
    zel::test::SinkDriver sink;
    EXPECT_EQ(ZelDrvLoad(nullptr, "TESTSCAN", &scanner, 0), 0);
    char model[ZEL_NAME_SIZE] = "Test Flatbed";
    EXPECT_EQ(ZelDrvSend(&scanner, ZM_SET_MODEL, reinterpret_cast<uintptr_t>(model), 0), 0);
    EXPECT_EQ(ZelDrvInitialize(&scanner, 0, 0), 0);
    EXPECT_EQ(ZelTagSetLong(&scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, samples), 0);
    EXPECT_EQ(ZelTagSetLong(&scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, bits), 0);
    const int32_t dpi[2] = {50, 1};
    EXPECT_EQ(ZelTagSetRational(&scanner, ZEL_TAG_X_RESOLUTION, 0, dpi), 0);
    EXPECT_EQ(ZelTagSetRational(&scanner, ZEL_TAG_Y_RESOLUTION, 0, dpi), 0);
    EXPECT_EQ(ZelTagSetLong(&scanner, ZEL_TAG_X_POSITION, 0, 5), 0);
    EXPECT_EQ(ZelTagSetLong(&scanner, ZEL_TAG_Y_POSITION, 0, 0), 0);
    EXPECT_EQ(ZelTagSetLong(&scanner, ZEL_TAG_IMAGE_WIDTH, 0, 50), 0);
    EXPECT_EQ(ZelTagSetLong(&scanner, ZEL_TAG_IMAGE_LENGTH, 0, 100), 0);
    EXPECT_EQ(ZelDrvLink(&scanner, sink.handle()), 0);
    ZelDrvRunContext *run = nullptr;
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(ZelDrvRunStart(&scanner, &run), 0);
    int32_t r = 0;
    while ((r = ZelDrvRunStep(run, buffer.data(), 4096, 0)) == 0) {
    }
    EXPECT_EQ(ZelErrorNumber(r), ZERR_END_OF_ZONE);
    EXPECT_EQ(ZelDrvRunDone(run), 0);
    ZelDrvUnload(&scanner);
    return sink.zones.size() == 1 ? sink.zones[0].bytes : std::vector<uint8_t>{};
}

struct SameCase {
    const char *mode;
    int32_t samples, bits;
    int kind;  // the PNM scanimage writes
};

class BackendPixelsTest : public BackendTest, public ::testing::WithParamInterface<SameCase> {};

TEST_P(BackendPixelsTest, ScanimageGetsWhatTheZoneRunnerGets) {
    const SameCase &c = GetParam();
    auto scan = Scanimage(std::string("--format=pnm -d '") + kFlatbed + "' --mode " + c.mode +
                          " --resolution 50 -l 2.54 -t 0 -x 25.4 -y 50.8");
    ASSERT_EQ(scan.status, 0) << scan.err;
    const Pnm image = zel::test::ParsePnm(scan.out);
    EXPECT_EQ(image.kind, c.kind);
    EXPECT_EQ(image.width, 50u);
    EXPECT_EQ(image.height, 100u);
    const std::vector<uint8_t> expected = ScanThroughZoneRunner(c.samples, c.bits);
    ASSERT_EQ(expected.size(), (50u * c.samples * c.bits + 7) / 8 * 100u);
    EXPECT_TRUE(image.pixels == expected);
}

#ifdef ZEL_TEST_ZELSCAN
// The same scan through zelscan, the library's own program.
TEST_P(BackendPixelsTest, ScanimageGetsWhatZelscanWrites) {
    const SameCase &c = GetParam();
    const std::string zelscanMode = c.samples == 3 ? "color" : c.bits == 1 ? "bw" : "gray";
    auto direct = zel::test::Run(std::string("'") + ZEL_TEST_ZELSCAN + "' -q -d TESTSCAN --model 'Test Flatbed' -m " +
                                     zelscanMode + " -r 50 -a 2.54,0,25.4,50.8 -f pnm -o -",
                                 sane.dir());
    ASSERT_EQ(direct.status, 0) << direct.err;
    auto scan = Scanimage(std::string("--format=pnm -d '") + kFlatbed + "' --mode " + c.mode +
                          " --resolution 50 -l 2.54 -t 0 -x 25.4 -y 50.8");
    ASSERT_EQ(scan.status, 0) << scan.err;
    const Pnm fromZelscan = zel::test::ParsePnm(direct.out), fromScanimage = zel::test::ParsePnm(scan.out);
    EXPECT_EQ(fromZelscan.kind, c.kind);
    EXPECT_EQ(fromScanimage.kind, c.kind);
    EXPECT_EQ(fromScanimage.width, fromZelscan.width);
    EXPECT_EQ(fromScanimage.height, fromZelscan.height);
    EXPECT_EQ(fromZelscan.width, 50u);
    EXPECT_TRUE(fromScanimage.pixels == fromZelscan.pixels);
}
#endif

INSTANTIATE_TEST_SUITE_P(Modes, BackendPixelsTest,
                         ::testing::Values(SameCase{"Color", 3, 8, 6}, SameCase{"Gray", 1, 8, 5},
                                           SameCase{"Lineart", 1, 1, 4}),
                         [](const auto &info) { return std::string(info.param.mode); });

// ---- The notices, through the entry points ------------------------------------

class BackendCalls : public BackendTest {
protected:
    void SetUp() override {
        module_ = dlopen(ZEL_TEST_SANE_ZEL_BACKEND, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        init = Entry<decltype(init)>("sane_zel_init");
        exit = Entry<decltype(exit)>("sane_zel_exit");
        open = Entry<decltype(open)>("sane_zel_open");
        close = Entry<decltype(close)>("sane_zel_close");
        describe = Entry<decltype(describe)>("sane_zel_get_option_descriptor");
        control = Entry<decltype(control)>("sane_zel_control_option");
        SANE_Int version = 0;
        ASSERT_EQ(init(&version, nullptr), SANE_STATUS_GOOD);
        EXPECT_EQ(SANE_VERSION_MAJOR(version), 1);
        ASSERT_EQ(open(kFlatbed + 4, &handle), SANE_STATUS_GOOD);
    }
    void TearDown() override {
        if (handle) close(handle);
        if (exit) exit();
        if (module_) dlclose(module_);
    }
    template <typename F>
    F Entry(const char *name) {
        auto f = reinterpret_cast<F>(dlsym(module_, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    int Index(const char *name) {
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor *d = describe(handle, i);
            if (!d) return -1;
            if (d->name && std::strcmp(d->name, name) == 0) return i;
        }
    }

    SANE_Status (*init)(SANE_Int *, SANE_Auth_Callback) = nullptr;
    void (*exit)() = nullptr;
    SANE_Status (*open)(SANE_String_Const, SANE_Handle *) = nullptr;
    void (*close)(SANE_Handle) = nullptr;
    const SANE_Option_Descriptor *(*describe)(SANE_Handle, SANE_Int) = nullptr;
    SANE_Status (*control)(SANE_Handle, SANE_Int, SANE_Action, void *, SANE_Int *) = nullptr;
    SANE_Handle handle = nullptr;

private:
    void *module_ = nullptr;
};

TEST_F(BackendCalls, RepairedValuesAreInexactAndDependentChoicesReload) {
    SANE_Int info = 0;
    // Within the choices: neither notice about the options.
    SANE_Word resolution = 100;
    ASSERT_EQ(control(handle, Index(SANE_NAME_SCAN_RESOLUTION), SANE_ACTION_SET_VALUE, &resolution, &info),
              SANE_STATUS_GOOD);
    EXPECT_EQ(info & (SANE_INFO_INEXACT | SANE_INFO_RELOAD_OPTIONS), 0);
    EXPECT_TRUE(info & SANE_INFO_RELOAD_PARAMS);
    // Above the range: brought to its end, and said so.
    resolution = 5000;
    ASSERT_EQ(control(handle, Index(SANE_NAME_SCAN_RESOLUTION), SANE_ACTION_SET_VALUE, &resolution, &info),
              SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
    EXPECT_EQ(resolution, 1200);
    // Colour has other resolutions: the options change, and the driver put
    // the resolution, beyond them, back to its default.
    char mode[16] = SANE_VALUE_SCAN_MODE_COLOR;
    ASSERT_EQ(control(handle, Index(SANE_NAME_SCAN_MODE), SANE_ACTION_SET_VALUE, mode, &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_RELOAD_OPTIONS);
    ASSERT_EQ(control(handle, Index(SANE_NAME_SCAN_RESOLUTION), SANE_ACTION_GET_VALUE, &resolution, nullptr),
              SANE_STATUS_GOOD);
    EXPECT_EQ(resolution, 300);
    const SANE_Option_Descriptor *d = describe(handle, Index(SANE_NAME_SCAN_RESOLUTION));
    ASSERT_EQ(d->constraint_type, SANE_CONSTRAINT_RANGE);
    EXPECT_EQ(d->constraint.range->max, 600);
    // A mode that is not offered.
    char unknown[16] = "Halftone";
    EXPECT_EQ(control(handle, Index(SANE_NAME_SCAN_MODE), SANE_ACTION_SET_VALUE, unknown, &info), SANE_STATUS_INVAL);
}

// The options keep their number and their places for as long as the
// handle is open: front ends address options by index, and SANE's net
// backend refuses a device whose count changes. An option with nothing to
// choose is inactive, and refuses to be set.
TEST_F(BackendCalls, OptionsKeepTheirPlacesWhenChoicesComeAndGo) {
    SANE_Word count = 0;
    ASSERT_EQ(control(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
    const int dither = Index("dither"), lastTag = Index("tag-703");
    ASSERT_GT(dither, 0);
    ASSERT_GT(lastTag, 0);
    EXPECT_FALSE(SANE_OPTION_IS_ACTIVE(describe(handle, dither)->cap));
    char none[16] = "None";
    EXPECT_EQ(control(handle, dither, SANE_ACTION_SET_VALUE, none, nullptr), SANE_STATUS_INVAL);

    SANE_Int info = 0;
    char mode[16] = SANE_VALUE_SCAN_MODE_LINEART;
    ASSERT_EQ(control(handle, Index(SANE_NAME_SCAN_MODE), SANE_ACTION_SET_VALUE, mode, &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_RELOAD_OPTIONS);
    SANE_Word after = 0;
    ASSERT_EQ(control(handle, 0, SANE_ACTION_GET_VALUE, &after, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(after, count);
    EXPECT_EQ(Index("dither"), dither);
    EXPECT_EQ(Index("tag-703"), lastTag);
    EXPECT_TRUE(SANE_OPTION_IS_ACTIVE(describe(handle, dither)->cap));
    char ordered[16] = "Ordered 4x4";
    EXPECT_EQ(control(handle, dither, SANE_ACTION_SET_VALUE, ordered, &info), SANE_STATUS_GOOD);
}

// A front end may use its handles on different threads: each opens,
// scans and closes its own while another lists the devices, and every
// page is the one the handle scans alone.
TEST_F(BackendCalls, HandlesOnDifferentThreadsScanWhatTheyScanAlone) {
    auto start = Entry<SANE_Status (*)(SANE_Handle)>("sane_zel_start");
    auto read = Entry<SANE_Status (*)(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *)>("sane_zel_read");
    auto cancel = Entry<void (*)(SANE_Handle)>("sane_zel_cancel");
    auto list = Entry<SANE_Status (*)(const SANE_Device ***, SANE_Bool)>("sane_zel_get_devices");
    ASSERT_TRUE(start && read && cancel && list);
    // One page at 50 dpi, gray on the flatbed and in colour on the feeder.
    auto page = [&](const char *device, const char *mode, std::vector<uint8_t> *bytes) {
        SANE_Handle h = nullptr;
        if (open(device, &h) != SANE_STATUS_GOOD) return std::string("open");
        std::string failed;
        SANE_Word resolution = 50;
        char wanted[16] = {};
        std::strncpy(wanted, mode, sizeof wanted - 1);
        int resolutionIndex = -1, modeIndex = -1;
        for (SANE_Int i = 1; const SANE_Option_Descriptor *d = describe(h, i); ++i) {
            if (d->name && std::strcmp(d->name, SANE_NAME_SCAN_RESOLUTION) == 0) resolutionIndex = i;
            if (d->name && std::strcmp(d->name, SANE_NAME_SCAN_MODE) == 0) modeIndex = i;
        }
        if (control(h, modeIndex, SANE_ACTION_SET_VALUE, wanted, nullptr) != SANE_STATUS_GOOD ||
            control(h, resolutionIndex, SANE_ACTION_SET_VALUE, &resolution, nullptr) != SANE_STATUS_GOOD)
            failed = "options";
        else if (start(h) != SANE_STATUS_GOOD)
            failed = "start";
        bytes->clear();
        SANE_Byte buffer[4096];
        SANE_Int length = 0;
        SANE_Status status = SANE_STATUS_GOOD;
        while (failed.empty() && (status = read(h, buffer, sizeof buffer, &length)) == SANE_STATUS_GOOD)
            bytes->insert(bytes->end(), buffer, buffer + length);
        if (failed.empty() && status != SANE_STATUS_EOF) failed = "read";
        cancel(h);
        close(h);
        return failed;
    };
    struct Job {
        const char *device, *mode;
        std::vector<uint8_t> alone;
    } jobs[] = {{kFlatbed + 4, SANE_VALUE_SCAN_MODE_GRAY, {}}, {kFeeder + 4, SANE_VALUE_SCAN_MODE_COLOR, {}}};
    for (Job &job : jobs) {
        ASSERT_EQ(page(job.device, job.mode, &job.alone), "") << job.device;
        ASSERT_FALSE(job.alone.empty());
    }
    std::string failures[3];
    std::vector<std::thread> threads;
    for (size_t j = 0; j < 2; ++j)
        threads.emplace_back([&, j] {
            for (int round = 0; round < 5; ++round) {
                std::vector<uint8_t> bytes;
                const std::string failed = page(jobs[j].device, jobs[j].mode, &bytes);
                if (!failed.empty()) failures[j] += "round " + std::to_string(round) + ": " + failed + "; ";
                else if (bytes != jobs[j].alone) failures[j] += "round " + std::to_string(round) + ": other bytes; ";
            }
        });
    threads.emplace_back([&] {
        for (int round = 0; round < 5; ++round) {
            const SANE_Device **devices = nullptr;
            if (list(&devices, SANE_TRUE) != SANE_STATUS_GOOD || !devices || !devices[0]) failures[2] += "list; ";
        }
    });
    for (std::thread &t : threads) t.join();
    for (const std::string &failure : failures) EXPECT_EQ(failure, "");
}

// A flatbed scans its page again at every sane_start, as SANE's flatbeds
// do: a batch of two pages on it gives two pages.
TEST_F(BackendTest, AFlatbedBatchScansEveryPage) {
    const std::string pattern = sane.dir().file("flat%d.pnm");
    auto batch = Scanimage(std::string("-d '") + kFlatbed + "' --resolution 50 --batch='" + pattern + "' --batch-count=2");
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(batch.err.find("Batch terminated, 2 pages scanned"), std::string::npos) << batch.err;
    const Pnm first = zel::test::ParsePnm(zel::test::ReadFile(sane.dir().file("flat1.pnm")));
    const Pnm second = zel::test::ParsePnm(zel::test::ReadFile(sane.dir().file("flat2.pnm")));
    EXPECT_EQ(first.kind, 5);
    EXPECT_EQ(first.width, 425u);
    EXPECT_TRUE(first.pixels == second.pixels);
}

// Drivers that break the data rules (tests/tools/drivers/runaway.c) end
// the scan with an error: one that answers every pull without data does
// not keep sane_start busy for ever, one that ends its zone early gives no
// image that looks whole.
TEST_F(BackendTest, ADriverThatBreaksTheDataRulesIsAnIoError) {
    TempDir drivers;
    for (const std::string &file : {std::string(ZEL_TEST_DRIVER_DIR) + "/testscan.zln",
                                    std::string(ZEL_TEST_TOOL_DRIVERS) + "/runaway.zln"})
        std::filesystem::copy_file(file, drivers.path() / std::filesystem::path(file).filename());
    ScopedEnv sysdir("ZEL_SYSDIR", drivers.str());
    for (const char *behaviour : {"0", "1", "3"}) {
        SCOPED_TRACE(behaviour);
        ScopedEnv misbehave("RUNAWAY_BEHAVIOUR", std::string(behaviour));
        auto scan = Scanimage("-d 'zel:RUNAWAY:Runaway' --format=pnm");
        EXPECT_NE(scan.status, 0) << scan.err;
        EXPECT_NE(scan.err.find("Error during device I/O"), std::string::npos) << scan.err;
    }
}

// 16 bits a sample from a driver that offers them: a depth option, and
// scanimage's 16-bit PNM holds the driver's samples.
TEST_F(BackendTest, SixteenBitModesOfADriverThatOffersThem) {
    TempDir drivers;
    std::filesystem::copy_file(std::string(ZEL_TEST_TOOL_DRIVERS) + "/deep.zln", drivers.path() / "deep.zln");
    ScopedEnv sysdir("ZEL_SYSDIR", drivers.str());
    auto all = Scanimage("-A -d 'zel:DEEP:Deep Ramp'");
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("--mode Gray|Color [Gray]"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("--depth 8|16bit [16]"), std::string::npos) << all.out;
    for (const char *mode : {"Gray", "Color"}) {
        SCOPED_TRACE(mode);
        const int samples = std::string(mode) == "Color" ? 3 : 1;
        auto scan = Scanimage(std::string("--format=pnm -d 'zel:DEEP:Deep Ramp' --mode ") + mode + " --depth 16");
        ASSERT_EQ(scan.status, 0) << scan.err;
        const Pnm image = zel::test::ParsePnm(scan.out);
        EXPECT_EQ(image.kind, samples == 3 ? 6 : 5);
        ASSERT_EQ(image.pixels.size(), 64u * 32u * samples * 2u);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < samples; ++c) {
                    const size_t at = ((size_t(y) * 64 + x) * samples + c) * 2;
                    const unsigned value = image.pixels[at] << 8 | image.pixels[at + 1];
                    ASSERT_EQ(value, static_cast<unsigned>((x * 1024 + y * 8 + c * 300) & 0xFFFF)) << x << "," << y;
                }
        auto eight = Scanimage(std::string("--format=pnm -d 'zel:DEEP:Deep Ramp' --mode ") + mode + " --depth 8");
        ASSERT_EQ(eight.status, 0) << eight.err;
        EXPECT_EQ(zel::test::ParsePnm(eight.out).pixels.size(), 64u * 32u * samples);
    }
}

// ZELSANE with the library's backend among SANE's: the backend, called by
// SANE from inside ZELSANE, offers nothing (describing the drivers would
// load ZELSANE again, and its SANE call would wait for itself until the
// deadline), and ZELSANE leaves out whatever "zel:" devices there are.
TEST(BackendAndBridge, ZelsaneDoesNotSeeTheLibrarysOwnDevices) {
    TempDir windows;
    ScopedEnv env("ZEL_WINDIR", windows.str());
    ASSERT_EQ(ZelEnvPut(nullptr, "ZELSANE", "Timeout", "5"), 0);
    SaneConfig sane({"test", "zel"});
    ZelDrvHandle bridge{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "ZELSANE", &bridge, 0), 0);
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        char buffer[ZEL_STRING_WORK_SIZE] = {};
        const uint32_t number = static_cast<uint16_t>(-(150 + i));
        if (ZelDrvSend(&bridge, ZM_GET_STRING, uintptr_t{number} << 16, reinterpret_cast<uintptr_t>(buffer)) <= 0)
            break;
        names.emplace_back(buffer);
    }
    ZelDrvUnload(&bridge);
    EXPECT_EQ(names, (std::vector<std::string>{"test:0", "test:1"}));
}

}  // namespace
