// Filters hosted behind TESTSCAN by the real loader: the driver section's
// Filter key names them, ZelDrvLoad hosts them, and the application talks
// to the scanner's handle alone. The pixels are compared with the same
// filters run as a plain pipe (filter_pipe.h). The driver directory holds
// the build's modules (linked, not copied) and the hosting fixtures
// (tests/fixtures/hostfilter: HOSTODD takes only photometric 0, HOSTPASS
// anything; both own tag 0x5E8).

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "filter_pipe.h"
#include "zelfilter.h"
#include "support/driver_sandbox.h"
#include "support/sink_driver.h"

namespace zel::test {
namespace {

constexpr uint16_t kSideTag = 0x5E8;
constexpr uint16_t kFailAfter = 0x700;  // TESTSCAN: the pull after N buffers fails
constexpr int32_t kEndOfZoneBoth = static_cast<int32_t>(0xEE56EE56u);

class Hosting : public ::testing::Test {
protected:
    Hosting() {
        ZelAutoPipeDone();
        namespace fs = std::filesystem;
        for (const char *from : {ZEL_TEST_DRIVER_DIR, ZEL_TEST_FIXTURE_DIR "/hosting"})
            for (const auto &entry : fs::directory_iterator(from))
                if (entry.path().extension() == ".zln")
                    fs::create_symlink(entry.path(), fs::path(box.drivers) / entry.path().filename());
        ZelUiSetPrompt(nullptr, nullptr);
    }
    ~Hosting() override {
        ZelUiSetPrompt(nullptr, nullptr);
        ZelAutoPipeDone();
    }
    DriverSandbox box;
};

// TESTSCAN with the filters of its Filter key, set to an area and
// initialized (which builds the chain).
class Hosted {
public:
    Hosted(const char *filters, int32_t samples, int32_t bits, int32_t width = 301, int32_t length = 120) {
        DriverSandbox::Setscan("TESTSCAN", "Filter", filters);
        status_ = ZelDrvLoad(nullptr, "TESTSCAN", &handle_, 0);
        if (status_ != 0) return;
        const std::pair<uint16_t, int32_t> area[] = {{ZEL_TAG_SAMPLES_PER_PIXEL, samples},
                                                     {ZEL_TAG_BITS_PER_SAMPLE, bits},
                                                     {ZEL_TAG_IMAGE_WIDTH, width},
                                                     {ZEL_TAG_IMAGE_LENGTH, length}};
        for (const auto &[tag, value] : area)
            if ((status_ = ZelTagSetLong(&handle_, tag, 0, value)) != 0) return;
        status_ = ZelDrvInitialize(&handle_, 0, 0);
    }
    ~Hosted() {
        if (handle_.lpfnProc) ZelDrvUnload(&handle_);
    }
    int32_t status() const { return status_; }
    ZelDrvHandle *handle() { return &handle_; }
    uint32_t elements() {
        uint32_t n = 0;
        EXPECT_EQ(ZelTagGetLength(&handle_, ZEL_TAG_FILTER_ELEMENTS, &n), 0);
        return n;
    }
    ZelDrvHandle element(uint16_t i) {
        ZelDrvHandle element{};
        EXPECT_EQ(ZelTagGetLong(&handle_, ZEL_TAG_FILTER_ELEMENTS, i, reinterpret_cast<int32_t *>(&element)), 0);
        return element;
    }

private:
    ZelDrvHandle handle_{};
    int32_t status_ = 0;
};

std::string Text(const ZelDrvHandle &handle, uint16_t tag) {
    char text[256] = {};
    if (ZelTagGetAscii(&handle, tag, sizeof text, text) < 0) return "(none)";
    return text;
}

std::string FirstWordOf128(const ZelDrvHandle &handle) {
    char text[ZEL_TEXT_SIZE] = {};
    if (ZelDrvGetString(&handle, ZEL_STRING_CODE(128), text) < 0) return "?";
    std::string word(text);
    return word.substr(0, word.find(' '));
}

// The drivers from the scanner's destination on, by the first word of
// their text 128, as far as the links go (at most 12).
std::vector<std::string> ChainBehind(Hosted &scanner) {
    std::vector<std::string> names;
    ZelDrvHandle at = *ZelDrvDDestination(scanner.handle()->Self);
    for (int i = 0; i < 12 && at.lpfnProc; ++i) {
        names.push_back(FirstWordOf128(at));
        ZelDrvHandle next{};
        if (ZelDrvGetLink(&at, &next) != 0) break;
        at = next;
    }
    return names;
}

int32_t PackedFor(const ZelDrvD *record, int32_t code) {
    return static_cast<int32_t>(static_cast<uint32_t>(code) << 16 | record->Error);
}

struct Pulled {
    std::vector<uint8_t> bytes;
    int32_t end = 0;  // the answer that ended the pulls
};

// Pulls through a handle of the run until the answer is no count.
Pulled PullAll(const std::function<int32_t(uint8_t *, uint16_t)> &pull, uint16_t size) {
    Pulled pulled;
    std::vector<uint8_t> buffer(size);
    for (int guard = 0; guard < 4'000'000; ++guard) {
        const int32_t r = pull(buffer.data(), size);
        if (r <= 0) {
            pulled.end = r;
            return pulled;
        }
        EXPECT_LE(r, size);
        pulled.bytes.insert(pulled.bytes.end(), buffer.begin(), buffer.begin() + r);
    }
    ADD_FAILURE() << "the pulls never ended";
    return pulled;
}

// A zone pulled in pull mode; *done receives the run's end (else it must
// be 0).
Pulled PullZone(ZelDrvHandle *scanner, uint16_t size, int32_t *done = nullptr) {
    EXPECT_EQ(ZelDrvLink(scanner, nullptr), 0);
    ZelDrvRunContext *run = nullptr;
    EXPECT_EQ(ZelDrvRunStart(scanner, &run), 0);
    if (!run) return {};
    Pulled pulled = PullAll([&](uint8_t *b, uint16_t n) { return ZelDrvRunStep(run, b, n, 0); }, size);
    const int32_t end = ZelDrvRunDone(run);
    if (done) *done = end;
    else EXPECT_EQ(end, 0);
    return pulled;
}

std::vector<uint8_t> PushZone(ZelDrvHandle *scanner, int32_t *status = nullptr) {
    SinkDriver sink;
    EXPECT_EQ(sink.loadStatus(), 0);
    EXPECT_EQ(ZelDrvLink(scanner, sink.handle()), 0);
    std::vector<uint8_t> buffer(65535);
    const int32_t r = ZelRunZone(scanner, buffer.data(), 65535);
    if (status) *status = r;
    else EXPECT_EQ(r, 0);
    EXPECT_EQ(ZelDrvLink(scanner, nullptr), 0);
    return sink.AllBytes();
}

std::function<void(const ZelDrvHandle *)> Area(int32_t samples, int32_t bits, int32_t width = 301,
                                               int32_t length = 120) {
    return [=](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, samples), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, bits), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, width), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_LENGTH, 0, length), 0);
    };
}

// ---- Adding and removing --------------------------------------------------------

TEST_F(Hosting, TheFilterKeyHostsItsFiltersBehindTheDriversOwnHandle) {
    Hosted scanner("HOSTPASS", 1, 8);
    ASSERT_EQ(scanner.status(), 0);
    ZelDrvHandle *handle = scanner.handle();
    EXPECT_EQ(handle->lpfnProc, &ZelFilterMain);
    EXPECT_EQ(*ZelDrvDFilterMain(handle->Self), &ZelFilterMain);
    EXPECT_NE(handle->Self->lpfnProc, &ZelFilterMain) << "the record keeps the driver's own procedure";
    ASSERT_EQ(scanner.elements(), 2u) << "the filter and the compression adapter";
    EXPECT_EQ(FirstWordOf128(scanner.element(0)), "HOSTPASS");
    EXPECT_EQ(scanner.element(1).Self->Parent, nullptr);
    EXPECT_NE(scanner.element(1).Self, scanner.element(0).Self);

    ZelDrvHandle element{};
    EXPECT_EQ(ZelTagGetLong(handle, ZEL_TAG_FILTER_ELEMENTS, 2, reinterpret_cast<int32_t *>(&element)),
              PackedFor(handle->Self, ZERR_BAD_PARAM));
    EXPECT_EQ(ZelDrvUnload(handle), 0);
    EXPECT_EQ(handle->lpfnProc, nullptr);
    EXPECT_EQ(handle->Self, nullptr);
}

TEST_F(Hosting, RemovingFromADriverWithoutFiltersChangesNothing) {
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "TESTSCAN", &handle, 0), 0);
    const ZelDrvHandle before = handle;
    const ZelDrvProc own = handle.Self->lpfnProc;
    EXPECT_EQ(ZelDrvFilterRemove(&handle), 0);
    EXPECT_EQ(ZelDrvFilterRemove(nullptr), 0);
    EXPECT_EQ(std::memcmp(&before, &handle, sizeof handle), 0);
    EXPECT_EQ(handle.Self->lpfnProc, own);
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

// Added but not initialized: the driver's data goes to the callback driver.
TEST_F(Hosting, BeforeTheChainIsBuiltTheDriverIsLinkedToTheCallback) {
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "TESTSCAN", &handle, ZEL_LOAD_NO_FILTERS), 0);
    ASSERT_EQ(ZelDrvFilterAdd(&handle, "HOSTPASS"), 0);
    EXPECT_EQ(ZelDrvFilterAdd(&handle, "HOSTPASS"), ZERR_INVALID_STATE);
    ASSERT_EQ(ZelDrvLink(&handle, nullptr), 0);
    const ZelDrvHandle callback = *ZelDrvDDestination(handle.Self);
    ASSERT_NE(callback.Self, nullptr);
    EXPECT_EQ(callback.lpfnProc, &ZelFilterCallback);
    ZelDrvHandle link{};
    EXPECT_EQ(ZelDrvGetLink(&handle, &link), 0);
    EXPECT_EQ(link.Self, nullptr) << "the host's callback is no destination of the application's";
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

// A user's answer to "Filter Error": Yes drops the setting, No keeps it.
struct Asked {
    std::string caption, text;
    int32_t answer;
};

int32_t ZEL_CALL Answer(void *data, const ZelUiPromptInfo *prompt, char *, uint32_t) {
    auto *asked = static_cast<Asked *>(data);
    asked->caption = prompt->lpszCaption ? prompt->lpszCaption : "";
    asked->text = prompt->lpszText ? prompt->lpszText : "";
    return asked->answer;
}

TEST_F(Hosting, AMissingFilterIsAskedAboutAndYesRemovesTheSetting) {
    for (int32_t answer : {ZEL_UI_NO, ZEL_UI_YES}) {
        SCOPED_TRACE(answer);
        Asked asked{"", "", answer};
        ZelUiSetPrompt(&Answer, &asked);
        DriverSandbox::Setscan("TESTSCAN", "Filter", "HOSTPASS|NOSUCH");
        ZelDrvHandle handle{};
        EXPECT_EQ(ZelDrvLoad(nullptr, "TESTSCAN", &handle, 0),
                  answer == ZEL_UI_YES ? ZERR_FILTER_REMOVED : ZERR_FILE_NOT_FOUND);
        EXPECT_EQ(handle.lpfnProc, nullptr);
        EXPECT_EQ(asked.caption, "Filter Error");
        EXPECT_NE(asked.text.find("The filter NOSUCH was chosen"), std::string::npos) << asked.text;
        char value[64] = "unread";
        ZelEnvGet(nullptr, "TESTSCAN", "Filter", value, sizeof value);
        EXPECT_EQ(std::string(value), answer == ZEL_UI_YES ? "" : "HOSTPASS|NOSUCH");
    }
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "TESTSCAN", &handle, 0), 0) << "the retry loads the driver alone";
    EXPECT_NE(handle.lpfnProc, &ZelFilterMain);
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

// An element that fails its initialization leaves a chain built in part;
// the next initialization tries again and the unload takes it all down.
TEST_F(Hosting, AChainThatFailsToBuildIsTakenDownSafely) {
    Hosted scanner("HOSTPASS|ZFGRAY,7", 3, 8);
    EXPECT_EQ(ZelErrorNumber(scanner.status()), ZEL_FILTER_ERR_ARGUMENT);
    EXPECT_EQ(ZelErrorNumber(ZelDrvInitialize(scanner.handle(), 0, 0)), ZEL_FILTER_ERR_ARGUMENT);
    EXPECT_EQ(ZelDrvUnload(scanner.handle()), 0);
}

// ---- The chain's data ----------------------------------------------------------

// filters hosted give the bytes of plain, the chain as the host builds it
// (a filter gets the first of its forms that can be reached).
struct PixelCase {
    const char *name;
    const char *filters;
    const char *plain;
    int32_t samples;
    uint16_t pull;
};

class HostedPixels : public Hosting, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(HostedPixels, AreThoseOfTheSameFiltersAsAPlainPipe) {
    const PixelCase &c = GetParam();
    const Received plain = RunTestscan(c.plain, Area(c.samples, 8));
    ASSERT_EQ(plain.status, 0);
    ASSERT_FALSE(plain.bytes.empty());
    Hosted scanner(c.filters, c.samples, 8);
    ASSERT_EQ(scanner.status(), 0);
    EXPECT_EQ(PushZone(scanner.handle()), plain.bytes) << "push";
    const Pulled pulled = PullZone(scanner.handle(), c.pull);
    EXPECT_TRUE(ZelErrorNumber(pulled.end) == ZERR_END_OF_ZONE) << pulled.end;
    EXPECT_EQ(pulled.bytes, plain.bytes) << "pull";
    EXPECT_EQ(PushZone(scanner.handle()), plain.bytes) << "push again after a pull";
}

INSTANTIATE_TEST_SUITE_P(
    Chains, HostedPixels,
    ::testing::Values(PixelCase{"GrayInverted", "ZFGRAY,8|ZFINVERT", "ZFGRAY,8|ZFINVERT", 3, 4096},
                      // The encoder's first form is BGR: the host expands the gray for it.
                      PixelCase{"GrayInvertedJpeg", "ZFGRAY,8|ZFINVERT|ZFJPGENC",
                                "ZFGRAY,8|ZFINVERT|ZFRGB24|ZFSWAP|ZFJPGENC", 3, 65535},
                      PixelCase{"OneBytePulls", "ZFGRAY,8|ZFINVERT", "ZFGRAY,8|ZFINVERT", 3, 1},
                      PixelCase{"ABlockAPull", "ZFINVERT", "ZFINVERT", 1, 16300},
                      PixelCase{"ABlockAndOne", "ZFINVERT", "ZFINVERT", 1, 16301},
                      PixelCase{"Pass", "HOSTPASS", "", 3, 8192}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Hosting, AFilterThatTakesOnlyAnOddFormGetsAConversionPipeInFrontOfIt) {
    const Received plain = RunTestscan("ZFINVERT", Area(1, 8));
    ASSERT_EQ(plain.status, 0);
    Hosted scanner("HOSTODD", 1, 8);
    ASSERT_EQ(scanner.status(), 0);
    const ZelDrvHandle odd = scanner.element(0);
    EXPECT_EQ(Text(odd, ZEL_TAG_FILTER_ACCEPTED), "259=1 262=0 258=8 277=1") << "its second form";
    const std::vector<std::string> chain = ChainBehind(scanner);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "ZFINVERT");
    EXPECT_EQ(chain[1], "HOSTODD");
    EXPECT_EQ(PullZone(scanner.handle(), 4096).bytes, plain.bytes);
}

TEST_F(Hosting, AFilterTakingWhatReachesItIsLinkedDirectly) {
    Hosted scanner("ZFINVERT|HOSTODD", 1, 8);
    ASSERT_EQ(scanner.status(), 0);
    const std::vector<std::string> chain = ChainBehind(scanner);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "ZFINVERT");
    EXPECT_EQ(chain[1], "HOSTODD") << "no second inverter: the first one's output fits";
}

// The first filter's search may set the driver (here from gray to colour,
// which the gray converter takes): the later filters' forms are met from
// what the driver delivers after it, so no pipe goes in front of them.
TEST_F(Hosting, TheChainFollowsTheDriverSettingsTheFirstSearchChose) {
    const Received plain = RunTestscan("ZFGRAY,8|ZFINVERT", Area(3, 8));
    ASSERT_EQ(plain.status, 0);
    Hosted scanner("ZFGRAY,8|ZFINVERT", 1, 8);
    ASSERT_EQ(scanner.status(), 0);
    int32_t samples = 0;
    EXPECT_EQ(ZelTagGetLong(scanner.handle(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, &samples), 0);
    EXPECT_EQ(samples, 3);
    const std::vector<std::string> chain = ChainBehind(scanner);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "ZFGRAY");
    EXPECT_EQ(chain[1], "ZFINVERT");
    EXPECT_EQ(PullZone(scanner.handle(), 4096).bytes, plain.bytes);
}

// A zone that the application starts and whose data it starts without
// ZM_FORWARD gets its settings forwarded by the host.
TEST_F(Hosting, DataStartedWithoutAForwardIsForwardedFirst) {
    const Received plain = RunTestscan("ZFGRAY,8", Area(3, 8));
    ASSERT_EQ(plain.status, 0);
    Hosted scanner("ZFGRAY,8", 3, 8);
    ASSERT_EQ(scanner.status(), 0);
    ZelDrvHandle stack{}, page{}, zone{};
    ASSERT_EQ(ZelDrvStartStack(scanner.handle(), &stack), 0);
    ASSERT_EQ(ZelDrvStartPage(&stack, &page), 0);
    ASSERT_EQ(ZelDrvStartZone(&page, &zone), 0);
    ASSERT_EQ(ZelDrvSend(&zone, ZM_START_DATA, 0, 0), 0);
    const Pulled pulled =
        PullAll([&](uint8_t *b, uint16_t n) { return ZelDrvSend(&zone, ZM_PUT_DATA, n, reinterpret_cast<uintptr_t>(b)); },
                8192);
    EXPECT_EQ(pulled.end, kEndOfZoneBoth);
    EXPECT_EQ(pulled.bytes, plain.bytes);
    uint8_t byte = 0;
    EXPECT_EQ(ZelDrvSend(&zone, ZM_PUT_DATA, 1, reinterpret_cast<uintptr_t>(&byte)), kEndOfZoneBoth)
        << "a pull after the end";
    EXPECT_EQ(ZelDrvEndStack(&stack), 0);
}

// The driver's failure in the middle of a zone: the bytes before it, then
// the failure itself, not an end of zone and not a pull that never ends.
TEST_F(Hosting, ADriversFailureInAPullIsAnsweredAfterTheBytesBeforeIt) {
    Hosted scanner("ZFINVERT", 1, 8, 301, 400);
    ASSERT_EQ(scanner.status(), 0);
    ASSERT_EQ(ZelTagSetLong(scanner.handle(), kFailAfter, 0, 3), 0);
    int32_t done = 0;
    const Pulled pulled = PullZone(scanner.handle(), 1000, &done);
    EXPECT_EQ(ZelErrorNumber(pulled.end), ZERR_PAPER_JAM);
    EXPECT_GT(pulled.bytes.size(), 0u);
    EXPECT_LT(pulled.bytes.size(), size_t{301} * 400);
}

// Data asked of the driver record itself is the driver's: no zone of the
// chain ends and the chain stays as it was built.
TEST_F(Hosting, APullOnTheDriverRecordEndsNoZoneOfTheChain) {
    const Received plain = RunTestscan("ZFINVERT", Area(1, 8));
    ASSERT_EQ(plain.status, 0);
    Hosted scanner("ZFINVERT", 1, 8);
    ASSERT_EQ(scanner.status(), 0);
    ASSERT_EQ(ZelDrvLink(scanner.handle(), nullptr), 0);
    const std::vector<std::string> before = ChainBehind(scanner);
    std::vector<uint8_t> buffer(4096);
    EXPECT_NE(ZelDrvSend(scanner.handle(), ZM_PUT_DATA, 4096, reinterpret_cast<uintptr_t>(buffer.data())),
              kEndOfZoneBoth);
    EXPECT_EQ(ChainBehind(scanner), before);
    EXPECT_EQ(PullZone(scanner.handle(), 4096).bytes, plain.bytes);
}

// A file packer's bytes come at the stack's end: pushed to the
// application's sink, or pulled on the stack handle after the zone.
TEST_F(Hosting, AStacksOwnBytesReachTheApplicationInPushAndPull) {
    Hosted scanner("ZFTIFF", 1, 8);
    ASSERT_EQ(scanner.status(), 0);
    const std::vector<uint8_t> pushed = PushZone(scanner.handle());
    ASSERT_GT(pushed.size(), 8u);
    EXPECT_EQ(std::string(pushed.begin(), pushed.begin() + 4), std::string("II*\0", 4));

    ASSERT_EQ(ZelDrvLink(scanner.handle(), nullptr), 0);
    ZelDrvRunContext *run = nullptr;
    ASSERT_EQ(ZelDrvRunStart(scanner.handle(), &run), 0);
    const Pulled zone = PullAll([&](uint8_t *b, uint16_t n) { return ZelDrvRunStep(run, b, n, 0); }, 8192);
    EXPECT_TRUE(ZelErrorNumber(zone.end) == ZERR_END_OF_ZONE);
    ASSERT_EQ(ZelDrvEndZone(&run->Zone), 0);
    run->Zone = ZelDrvHandle{};
    const Pulled stack = PullAll(
        [&](uint8_t *b, uint16_t n) { return ZelDrvSend(&run->Stack, ZM_PUT_DATA, n, reinterpret_cast<uintptr_t>(b)); },
        4096);
    EXPECT_EQ(stack.end, kEndOfZoneBoth);
    std::vector<uint8_t> pulled = zone.bytes;
    pulled.insert(pulled.end(), stack.bytes.begin(), stack.bytes.end());
    EXPECT_EQ(pulled, pushed);
    EXPECT_EQ(ZelDrvRunDone(run), 0);
}

// Two hosted scanners, each pulled on a thread of its own at the same
// time: each chain keeps to its own state.
TEST_F(Hosting, TwoHostedScannersRunOnTwoThreadsAtOnce) {
    const Received plain = RunTestscan("ZFGRAY,8|ZFINVERT", Area(3, 8));
    ASSERT_EQ(plain.status, 0);
    DriverSandbox::Setscan("TESTSCAN", "Filter", "ZFGRAY,8|ZFINVERT");
    std::vector<uint8_t> got[2];
    int32_t status[2] = {-1, -1};
    auto run = [&](int k) {
        ZelDrvHandle scanner{};
        status[k] = ZelDrvLoad(nullptr, "TESTSCAN", &scanner, 0);
        if (status[k] == 0) status[k] = ZelTagSetLong(&scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, 3);
        if (status[k] == 0) status[k] = ZelTagSetLong(&scanner, ZEL_TAG_IMAGE_WIDTH, 0, 301);
        if (status[k] == 0) status[k] = ZelTagSetLong(&scanner, ZEL_TAG_IMAGE_LENGTH, 0, 120);
        if (status[k] == 0) status[k] = ZelDrvInitialize(&scanner, 0, 0);
        ZelDrvRunContext *context = nullptr;
        if (status[k] == 0) status[k] = ZelDrvRunStart(&scanner, &context);
        int32_t r = 0;
        std::vector<uint8_t> buffer(3000);
        while (context && (r = ZelDrvRunStep(context, buffer.data(), 3000, 0)) > 0)
            got[k].insert(got[k].end(), buffer.begin(), buffer.begin() + r);
        if (context) {
            if (ZelErrorNumber(r) != ZERR_END_OF_ZONE) status[k] = r;
            ZelDrvRunDone(context);
        }
        if (scanner.lpfnProc) ZelDrvUnload(&scanner);
    };
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(status[k], 0) << k;
        EXPECT_EQ(got[k], plain.bytes) << k;
    }
}

// ---- Tags ------------------------------------------------------------------------

TEST_F(Hosting, TheLaterOfTwoElementsListingATagAnswersItForTheChain) {
    Hosted scanner("HOSTODD|HOSTPASS", 1, 8);
    ASSERT_EQ(scanner.status(), 0);
    ZelDrvHandle *handle = scanner.handle();
    EXPECT_EQ(Text(*handle, kSideTag), "Up");
    ASSERT_EQ(ZelTagSetAscii(handle, kSideTag, "Right"), 0);
    EXPECT_EQ(Text(scanner.element(1), kSideTag), "Right");
    EXPECT_EQ(Text(scanner.element(0), kSideTag), "Left");
    uint16_t choices = 0;
    EXPECT_EQ(ZelChoiceGetCount(handle, kSideTag, &choices), 0);
    EXPECT_EQ(choices, 3u) << "HOSTPASS's choices";

    // Tag 0 lists the driver's tags and the owned one, each once.
    uint32_t count = 0;
    ASSERT_EQ(ZelTagGetLength(handle, ZEL_TAG_LIST, &count), 0);
    std::vector<int32_t> tags(count);
    for (uint16_t i = 0; i < count; ++i) ASSERT_EQ(ZelTagGetLong(handle, ZEL_TAG_LIST, i, &tags[i]), 0);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), kSideTag), 1);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), ZEL_TAG_IMAGE_WIDTH), 1);
    int32_t beyond = 0;
    EXPECT_EQ(ZelTagGetLong(handle, ZEL_TAG_LIST, static_cast<uint16_t>(count), &beyond),
              PackedFor(handle->Self, ZERR_BAD_PARAM));
}

TEST_F(Hosting, ASettingsFileSavedWithFiltersRestoresEveryElementsTags) {
    const std::string file = box.file("saved.ini");
    {
        Hosted scanner("HOSTODD|HOSTPASS", 1, 8);
        ASSERT_EQ(scanner.status(), 0);
        ASSERT_EQ(ZelTagSetAscii(scanner.handle(), kSideTag, "Left"), 0);
        ASSERT_EQ(ZelTagSetLong(scanner.handle(), ZEL_TAG_IMAGE_WIDTH, 0, 222), 0);
        ASSERT_EQ(ZelTagSaveFile(scanner.handle(), nullptr, file.c_str()), 0);
    }
    std::ifstream in(file);
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_NE(saved.str().find("|HOSTODD|HOSTPASS]"), std::string::npos) << saved.str();
    EXPECT_EQ(saved.str().find("[TESTSCAN"), 0u) << saved.str();

    Hosted scanner("HOSTODD|HOSTPASS", 1, 8);
    ASSERT_EQ(scanner.status(), 0);
    EXPECT_EQ(Text(*scanner.handle(), kSideTag), "Up");
    ASSERT_EQ(ZelTagRestoreFile(scanner.handle(), nullptr, file.c_str()), 0);
    EXPECT_EQ(Text(scanner.element(1), kSideTag), "Left");
    int32_t width = 0;
    EXPECT_EQ(ZelTagGetLong(scanner.handle(), ZEL_TAG_IMAGE_WIDTH, 0, &width), 0);
    EXPECT_EQ(width, 222);
}

}  // namespace
}  // namespace zel::test
