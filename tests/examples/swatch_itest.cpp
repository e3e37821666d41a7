// The driver writer's guide's example, examples/swatch/swatch.cpp: loaded
// through the real loader and scanned into an application's sink, its
// choices read back as an application reads them, its own error texts
// found for the zones it refuses, zelscan's image of it decoded, and the
// guide's listing compared with the file the build compiles.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zel/zel.h>

#include "support/test_env.h"

namespace {

// Drives the swatch example in three ways: through the library with a sink procedure of its own,
// through the built zelscan program as a child process, and as text against the listing in the
// guide. The library tests go through the Swatch fixture, which builds the chain and clears the
// shared record that the sink fills. The zelscan tests read the child's exit status, its captured
// output and the image file it leaves in a temporary directory.
constexpr uint16_t kTagPattern = ZEL_TAG_LOCAL_FIRST;
const std::string kExamples = std::string(ZEL_TEST_BINARY_DIR) + "/examples/swatch";

// A file that cannot be opened gives an empty string, not an error, so callers must tell the two
// apart themselves. Binary mode keeps image bytes and line ends as they are.
std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- Through the library -------------------------------------------------

struct Received {
    // Shared by the sink procedure and the tests, because the procedure is handed nothing that
    // leads back to a test object. The Swatch constructor resets it, so only one Swatch may be in
    // use at a time.
    std::vector<unsigned char> bytes;
    int32_t width = 0, length = 0;
} received;

// Answers the three messages the tests need and passes the others to ZelDrvDefault2, which gives
// them the library's default handling.
int32_t ZEL_CALL Sink(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_OPEN:
        // Creates on the sink's own record the two tags that are read back from it once the data
        // start.
        ZelTagCreate(record, 0, ZEL_TAG_IMAGE_WIDTH, ZEL_TYPE_LONG);
        ZelTagCreate(record, 0, ZEL_TAG_IMAGE_LENGTH, ZEL_TYPE_LONG);
        return 0;
    case ZM_DATA_STARTED:
        ZelTagGetLong(record, ZEL_TAG_IMAGE_WIDTH, 0, &received.width);
        ZelTagGetLong(record, ZEL_TAG_IMAGE_LENGTH, 0, &received.length);
        return 0;
    case ZM_PUT_DATA: {
        auto *bytes = reinterpret_cast<const unsigned char *>(p2);
        // The low word of p1 is the byte count and p2 the address. Appending keeps the buffers in
        // order of arrival, so rows split between two pulls join up again.
        received.bytes.insert(received.bytes.end(), bytes, bytes + ZEL_LOWORD(p1));
        return 0;
    }
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// The swatch driver with a sink behind it, unloaded at the end.
class Swatch {
public:
    // Each step runs only if the ones before it returned 0, so loaded_ ends up with the first
    // failure, or 0 when the whole chain stands. Tests must check loaded() before they use the
    // scanner.
    Swatch() : env_("ZEL_WINDIR", windir_.str()) {
        received = {};
        loaded_ = ZelDrvLoad(kExamples.c_str(), "swatch", &scanner_, ZEL_LOAD_ONLY_DIRECTORY);
        if (loaded_ == 0) loaded_ = ZelDrvInitialize(&scanner_, 0, 0);
        if (loaded_ == 0) loaded_ = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(Sink), &sink_, ZEL_LOAD_PROCEDURE);
        if (loaded_ == 0) loaded_ = ZelDrvAppend(&scanner_, &sink_);
    }
    ~Swatch() {
        // lpfnProc stays null when an earlier step failed and the sink was not loaded; then there
        // is no tail to chop. Otherwise the sink leaves the chain before either handle is
        // unloaded.
        if (sink_.lpfnProc) ZelDrvChopTail(&scanner_);
        ZelDrvUnload(&sink_);
        ZelDrvUnload(&scanner_);
    }
    int32_t loaded() const { return loaded_; }
    ZelDrvHandle *scanner() { return &scanner_; }
    // One zone, pulled in buffers of count bytes.
    int32_t Scan(uint16_t count) {
        // The sink only appends, so a second Scan on the same Swatch would add its bytes to those
        // of the first.
        std::vector<unsigned char> buffer(count);
        return ZelRunZone(&scanner_, buffer.data(), count);
    }
    std::string ErrorText(int32_t code) {
        // Starts zeroed, so a call that writes nothing yields an empty string.
        char text[ZEL_STRING_WORK_SIZE] = {};
        ZelDrvGetError(nullptr, &scanner_, code, text, sizeof text);
        return text;
    }

private:
    // The order of these members matters: env_ is built from windir_.str(), so windir_ must come
    // first. Members are destroyed after the destructor's body and in reverse order, so the
    // drivers are unloaded while the directory and the variable still stand.
    zel::test::TempDir windir_;
    zel::test::ScopedEnv env_;
    ZelDrvHandle scanner_{}, sink_{};
    int32_t loaded_ = -1;
};

// Pixels of each pattern that tell it from the others: (x, y, value).
struct Probe {
    uint32_t x, y;
    unsigned char value;
};
struct PatternCase {
    const char *name;
    std::vector<Probe> probes;
};
// Bars change every 16 columns whatever the row, Checks every 16 columns and rows, and Ramp gives
// the column itself. Pixel (255, 63) tells the first two apart: column 15 is odd, so Bars gives
// 255, while 255 / 16 + 63 / 16 = 15 + 3 is even, so Checks gives 0.
const std::vector<PatternCase> kPatternCases = {
    {"Bars", {{0, 0, 0}, {15, 40, 0}, {16, 0, 255}, {16, 17, 255}, {32, 63, 0}, {255, 63, 255}}},
    {"Checks", {{0, 0, 0}, {16, 0, 255}, {0, 16, 255}, {16, 16, 0}, {255, 63, 0}}},
    {"Ramp", {{0, 0, 0}, {0, 63, 0}, {128, 10, 128}, {255, 0, 255}}},
};

TEST(SwatchExample, ScansEachPatternThroughTheLoaderAndTheZoneRunner) {
    for (const PatternCase &pattern : kPatternCases) {
        SCOPED_TRACE(pattern.name);
        // A new fixture for each pattern clears the bytes of the one before.
        Swatch swatch;
        ASSERT_EQ(swatch.loaded(), 0);
        ASSERT_EQ(ZelTagSetAscii(swatch.scanner(), kTagPattern, pattern.name), 0);
        // 1000 bytes a pull: buffers end inside rows.
        ASSERT_EQ(swatch.Scan(1000), 0);
        EXPECT_EQ(received.width, 256);
        EXPECT_EQ(received.length, 64);
        ASSERT_EQ(received.bytes.size(), 256u * 64u);
        for (const Probe &probe : pattern.probes)
            EXPECT_EQ(received.bytes[probe.y * 256 + probe.x], probe.value) << probe.x << "," << probe.y;
    }
}

TEST(SwatchExample, ItsChoicesReadAsAnApplicationReadsThem) {
    Swatch swatch;
    ASSERT_EQ(swatch.loaded(), 0);
    ZelDrvHandle *scanner = swatch.scanner();
    uint16_t count = 0;
    uint32_t flags = 0;
    ASSERT_EQ(ZelChoiceGetCount(scanner, kTagPattern, &count), 0);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(ZelChoiceGetFlags(scanner, kTagPattern, &flags), 0);
    EXPECT_EQ(flags, ZEL_CHOICE_LIST);
    const char *names[] = {"Bars", "Checks", "Ramp"};
    for (uint16_t k = 0; k < count; ++k) {
        uint16_t length = 0;
        ASSERT_EQ(ZelChoiceGetAsciiLen(scanner, kTagPattern, k, &length), 0);
        // The length counts the terminating zero, so it is the whole buffer size: 5 for "Bars".
        std::vector<char> text(length);
        ASSERT_EQ(ZelChoiceGetAscii(scanner, kTagPattern, k, text.data()), 0);
        EXPECT_STREQ(text.data(), names[k]);
        EXPECT_EQ(length, std::strlen(names[k]) + 1);
    }

    ASSERT_EQ(ZelChoiceGetCount(scanner, ZEL_TAG_IMAGE_WIDTH, &count), 0);
    // The range counts as the values it spans, both ends included: 2040 / 8 + 1 = 256.
    EXPECT_EQ(count, (2048 - 8) / 8 + 1);
    ASSERT_EQ(ZelChoiceGetFlags(scanner, ZEL_TAG_IMAGE_WIDTH, &flags), 0);
    EXPECT_EQ(flags, ZEL_CHOICE_RANGE);
    // Three special indexes give the ends and the step of the range; a plain index counts steps
    // from the first value, so 31 gives 8 + 31 * 8 = 256.
    struct {
        uint16_t index;
        int32_t value;
    } widths[] = {{ZEL_CHOICE_FIRST, 8}, {ZEL_CHOICE_STEP, 8}, {ZEL_CHOICE_LAST, 2048}, {31, 256}};
    for (const auto &width : widths) {
        int32_t value = 0;
        EXPECT_EQ(ZelChoiceGetLong(scanner, ZEL_TAG_IMAGE_WIDTH, width.index, &value), 0);
        EXPECT_EQ(value, width.value) << width.index;
    }
    // A tag without choices has one: its own value.
    ASSERT_EQ(ZelChoiceGetCount(scanner, ZEL_TAG_IMAGE_LENGTH, &count), 0);
    EXPECT_EQ(count, 1);
}

TEST(SwatchExample, ZonesItCannotScanAreRefusedWithItsOwnTexts) {
    // A case with a text sets an ASCII tag; one with a null text sets its width as a long.
    struct {
        const char *what;
        uint16_t tag;
        const char *text;
        int32_t width;
        const char *message;
    } cases[] = {
        {"an unknown pattern", kTagPattern, "Waves", 0, "Swatch: the pattern is not one of Bars, Checks and Ramp."},
        {"a width off the step", ZEL_TAG_IMAGE_WIDTH, nullptr, 12,
         "Swatch: the width must be 8 to 2048 pixels, in steps of 8."},
        {"a width above the range", ZEL_TAG_IMAGE_WIDTH, nullptr, 4096,
         "Swatch: the width must be 8 to 2048 pixels, in steps of 8."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Swatch swatch;
        ASSERT_EQ(swatch.loaded(), 0);
        if (c.text)
            ASSERT_EQ(ZelTagSetAscii(swatch.scanner(), c.tag, c.text), 0);
        else
            ASSERT_EQ(ZelTagSetLong(swatch.scanner(), c.tag, 0, c.width), 0);
        // Setting the bad value succeeds, as asserted above; the refusal comes when the zone runs,
        // and before any byte reaches the sink.
        int32_t r = swatch.Scan(1000);
        ASSERT_LT(r, 0);
        EXPECT_EQ(swatch.ErrorText(r), c.message);
        EXPECT_TRUE(received.bytes.empty());
    }
}

// ---- Through zelscan ----------------------------------------------------------

struct Outcome {
    // Stays -1 when the fork or the wait fails, or when a signal ends the child, so it cannot be
    // taken for an exit status.
    int status = -1;
    std::string out, err;
};

// Runs the built zelscan in dir, with the configuration in dir too.
Outcome Zelscan(const zel::test::TempDir &dir, const std::vector<std::string> &args) {
    // The fixed arguments come first and the caller's follow. The environment is built from
    // nothing, so the user's own settings do not reach the child.
    std::vector<std::string> argv = {ZELSCAN_PROGRAM, "--driver-dir", kExamples, "--driver", "swatch"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"HOME=" + dir.str(), "ZEL_WINDIR=" + dir.file("config"),
                                    "XDG_CONFIG_HOME=" + dir.file("xdg"), "XDG_CACHE_HOME=" + dir.file("cache"),
                                    "ZEL_SHARED_WINDIR=" + dir.file("shared"), "LC_ALL=C"};
    // Only the variables that are set are handed on; getenv gives null for the others.
    for (const char *name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    // Makes the null-terminated arrays execve wants. The pointers lead into the strings passed in,
    // so those vectors must outlive the result and stay unchanged.
    auto pointers = [](std::vector<std::string> &texts) {
        std::vector<char *> out;
        for (std::string &text : texts) out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char *> argp = pointers(argv), envp = pointers(env);
    const std::string out = dir.file("stdout"), err = dir.file("stderr");
    // Output still buffered here would otherwise be copied into the child along with the rest of
    // its memory.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // In the child: a failed redirection or chdir ends with 126, a failed execve with 127.
        // _exit leaves without running the test program's exit handlers a second time.
        int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdOut < 0 || fdErr < 0 || dup2(fdOut, 1) < 0 || dup2(fdErr, 2) < 0 || chdir(dir.str().c_str()) != 0)
            _exit(126);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    Outcome run;
    int wait = 0;
    // The wait must come before the files are read, so that they hold all the child wrote.
    if (child > 0 && waitpid(child, &wait, 0) == child && WIFEXITED(wait)) run.status = WEXITSTATUS(wait);
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

TEST(SwatchExample, ZelscanListsItsSettingsAndWritesItsImage) {
    zel::test::TempDir dir;
    Outcome options = Zelscan(dir, {"--options"});
    ASSERT_EQ(options.status, 0) << options.err;
    EXPECT_NE(options.out.find("Swatch Scanner (SWATCH Version 1.0)"), std::string::npos) << options.out;
    EXPECT_NE(options.out.find("choices: \"Bars\", \"Checks\", \"Ramp\""), std::string::npos) << options.out;
    EXPECT_NE(options.out.find("choices: 8 to 2048 in steps of 8"), std::string::npos) << options.out;

    // The relative output name lands in dir because the child changes to it first. Only the width
    // is set; the length stays at the driver's 64 rows.
    Outcome scan = Zelscan(dir, {"--set", "Tag 1792=Checks", "--set", "ImageWidth=64", "-o", "swatch.pgm"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    const std::string image = ReadText(dir.file("swatch.pgm"));
    // A binary PGM header: format, width and height, largest value. It takes 13 bytes, so the file
    // must have 13 + 4096 = 4109.
    const std::string header = "P5\n64 64\n255\n";
    ASSERT_EQ(image.substr(0, header.size()), header);
    ASSERT_EQ(image.size(), header.size() + 64u * 64u);
    // The cast matters where char is signed: a byte of 255 would read as -1 there.
    auto pixel = [&](uint32_t x, uint32_t y) { return static_cast<unsigned char>(image[header.size() + y * 64 + x]); };
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(16, 0), 255);
    EXPECT_EQ(pixel(0, 16), 255);
    EXPECT_EQ(pixel(63, 63), 0);

    // A refused zone must give exit status 1 and the driver's own text on stderr, and leave no
    // image file behind.
    Outcome refused = Zelscan(dir, {"--set", "ImageWidth=12", "-o", "refused.pgm"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Swatch: the width must be 8 to 2048 pixels, in steps of 8."), std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::ifstream(dir.file("refused.pgm")).good());
}

// ---- The guide ------------------------------------------------------------------

TEST(SwatchExample, TheGuidesListingIsTheFileTheBuildCompiles) {
    const std::string guide = ReadText(ZEL_PROJECT_SOURCE_DIR "/docs/driver-guide.md");
    const std::string source = ReadText(ZEL_PROJECT_SOURCE_DIR "/examples/swatch/swatch.cpp");
    // Catches a missing source file, which reads as an empty string.
    ASSERT_FALSE(source.empty());
    // The listing is the fenced block right after the marker line.
    const std::string marker = "<!-- listing: examples/swatch/swatch.cpp -->\n```cpp\n";
    size_t begin = guide.find(marker);
    ASSERT_NE(begin, std::string::npos) << "the guide has no listing of examples/swatch/swatch.cpp";
    begin += marker.size();
    // The first closing fence after the marker ends the listing. The match starts at the newline
    // before the fence, and end + 1 keeps that newline, since the source file ends with one too.
    size_t end = guide.find("\n```\n", begin);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(guide.substr(begin, end + 1 - begin), source)
        << "docs/driver-guide.md lists another swatch.cpp than examples/swatch/swatch.cpp";
}

}  // namespace
