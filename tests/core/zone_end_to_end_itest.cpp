// A whole scan through a pipe of real driver modules loaded by the loader:
// the zone fixture scanner, a pass-through filter and the application's
// own sink, a procedure loaded as a driver and appended behind them. The
// sink's bytes must be the scanner's image, whether the zone runs in one
// call or step by step; pipes loaded from a text are edited by name.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/zone_fixture.h"
#include "support/sink_driver.h"
#include "support/test_env.h"

namespace zel::test {
namespace {

// A driver loaded by the real loader, unloaded when the object goes.
class Loaded {
public:
    // A fixture module, from the fixture directory only.
    explicit Loaded(const char *stem) {
        // A constructor cannot use ASSERT, which returns from the function. A failed load is only
        // noted here, and the test is stopped by SetUp, which asserts that record() is not null.
        EXPECT_EQ(ZelDrvLoad(ZEL_TEST_FIXTURE_DIR, stem, &handle_, ZEL_LOAD_ONLY_DIRECTORY), 0) << stem;
    }
    ~Loaded() { ZelDrvUnload(&handle_); }
    // A copy would unload the same driver a second time.
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;

    ZelDrvHandle &handle() { return handle_; }
    ZelDrvD *record() const { return handle_.Self; }

private:
    ZelDrvHandle handle_{};
};

// The counts that the filter module exports, from the module the loader
// loaded.
class FilterCounts {
public:
    // RTLD_NOLOAD never loads anything: it yields a handle only if the module is already resident,
    // so the counts belong to the very copy the pipe runs. The filter therefore has to be loaded
    // before this object is made.
    FilterCounts() {
        module_ = dlopen(FixturePath("zone_filter").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (module_) counts_ = static_cast<ZoneFilterCounts *>(dlsym(module_, ZONE_FILTER_SEEN_SYMBOL));
    }
    // Gives back the reference that the successful dlopen added; the loader's own reference is not
    // touched.
    ~FilterCounts() {
        if (module_) dlclose(module_);
    }
    ZoneFilterCounts *get() const { return counts_; }

private:
    void *module_ = nullptr;
    ZoneFilterCounts *counts_ = nullptr;
};

// The expected bytes, row by row, with the samples of each pixel side by side. At 173 by 61 with 3
// samples that makes 31659 bytes.
std::vector<uint8_t> Image(uint32_t width, uint32_t length, uint32_t samples) {
    std::vector<uint8_t> image;
    // Widening the first factor makes the whole product a size_t calculation.
    image.reserve(size_t{width} * length * samples);
    for (uint32_t y = 0; y < length; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t k = 0; k < samples; ++k) image.push_back(ZoneFixtureSample(x, y, k));
    return image;
}

class ZoneEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(scanner.record(), nullptr);
        ASSERT_NE(filter.record(), nullptr);
        ASSERT_NE(application.record(), nullptr);
        seen = counts.get();
        ASSERT_NE(seen, nullptr);
        *seen = ZoneFilterCounts{};
        // The settings go to the scanner alone, before the pipe is joined. That the width reaches
        // the filter and the sink is checked in the tests.
        ASSERT_EQ(ZelTagSetLong(scanner.record(), ZEL_TAG_IMAGE_WIDTH, 0, kWidth), 0);
        ASSERT_EQ(ZelTagSetLong(scanner.record(), ZEL_TAG_IMAGE_LENGTH, 0, kLength), 0);
        ASSERT_EQ(ZelTagSetLong(scanner.record(), ZEL_TAG_SAMPLES_PER_PIXEL, 0, kSamples), 0);
        ASSERT_EQ(ZelTagSetLong(scanner.record(), ZONE_TAG_CHUNK, 0, kChunk), 0);
        // Both calls name the head of the pipe, and each adds at its end, which gives scanner,
        // filter, application in that order.
        ASSERT_EQ(ZelDrvAppend(&scanner.handle(), &filter.handle()), 0);
        ASSERT_EQ(ZelDrvAppend(&scanner.handle(), application.handle()), 0);
    }

    // Every stack, page and zone record of the pipe is gone again.
    void ExpectNoChildren() const {
        for (const Loaded *driver : {&scanner, &filter}) EXPECT_EQ(driver->record()->Child, nullptr);
        EXPECT_EQ(application.record()->Child, nullptr);
    }

    // The 31659 bytes are a multiple of neither the chunk of 1500 nor the 1000-byte step buffer,
    // so both ways of running end with a short buffer.
    static constexpr int32_t kWidth = 173, kLength = 61, kSamples = 3, kChunk = 1500;
    static constexpr size_t kBytes = size_t{kWidth} * kLength * kSamples;

    // The order of these members matters. FilterCounts finds its module only if the filter was
    // loaded before it, and destruction in reverse order drops that reference before the drivers
    // are unloaded.
    Loaded scanner{"zone_scanner"};
    Loaded filter{"zone_filter"};
    SinkDriver application;
    FilterCounts counts;
    ZoneFilterCounts *seen = nullptr;
};

TEST_F(ZoneEndToEnd, OneCallDeliversTheScannersImageThroughTheFilterToTheSink) {
    // The same pipe runs twice, so the second round also shows that the first left nothing behind
    // that disturbs a new zone.
    for (int32_t form : {0, 1}) {
        SCOPED_TRACE(form ? "packed End of zone." : "plain End of zone.");
        application.Clear();
        *seen = ZoneFilterCounts{};
        ASSERT_EQ(ZelTagSetLong(scanner.record(), ZONE_TAG_END_FORM, 0, form), 0);
        std::vector<uint8_t> buffer(4096);
        ASSERT_EQ(ZelRunZone(&scanner.handle(), buffer.data(), static_cast<uint16_t>(buffer.size())), 0);
        EXPECT_EQ(application.AllBytes(), Image(kWidth, kLength, kSamples));
        // Rounded up: 21 full chunks and one of 159 bytes make 22. The 4096-byte buffer is larger
        // than a chunk, so the chunk sets the count.
        EXPECT_EQ(application.buffers.size(), (kBytes + kChunk - 1) / kChunk);
        EXPECT_EQ(seen->bytes, kBytes);
        EXPECT_EQ(seen->buffers, application.buffers.size());
        EXPECT_EQ(seen->dataStarts, 1u);
        EXPECT_EQ(seen->width, kWidth) << "the settings were forwarded to the filter";
        ASSERT_EQ(application.zones.size(), 1u);
        EXPECT_EQ(application.zones[0].width, kWidth);
        EXPECT_EQ(application.zones[0].length, kLength);
        EXPECT_EQ(application.zones[0].samples, kSamples);
        ExpectNoChildren();
    }
}

TEST_F(ZoneEndToEnd, StepsDeliverTheSameImageOneBufferAtATime) {
    ZelDrvRunContext *context = nullptr;
    ASSERT_EQ(ZelDrvRunStart(&scanner.handle(), &context), 0);
    std::vector<uint8_t> buffer(1000);
    int32_t answer;
    size_t steps = 0;
    for (;;) {
        const size_t before = application.byteCount;
        answer = ZelDrvRunStep(context, buffer.data(), static_cast<uint16_t>(buffer.size()), 0);
        // Any nonzero answer ends the loop, the normal end of the zone included, so that last call
        // is not counted as a step.
        if (answer != 0) break;
        ++steps;
        // Between steps the application has the buffer that just went
        // through the pipe: the scanner filled the one the step gave it.
        const size_t got = application.byteCount - before;
        // Full buffers until the last: with 31000 bytes delivered, the 32nd step brings the
        // remaining 659.
        ASSERT_EQ(got, std::min(buffer.size(), kBytes - before));
        EXPECT_EQ(std::memcmp(application.AllBytes().data() + before, buffer.data(), got), 0);
    }
    EXPECT_EQ(ZelErrorNumber(answer), ZERR_END_OF_ZONE);
    EXPECT_EQ(steps, (kBytes + buffer.size() - 1) / buffer.size());
    EXPECT_EQ(ZelDrvRunDone(context), 0);
    EXPECT_EQ(application.AllBytes(), Image(kWidth, kLength, kSamples));
    EXPECT_EQ(seen->dataStarts, 1u);
    ExpectNoChildren();
}

TEST_F(ZoneEndToEnd, AScannerErrorInTheMiddleEndsTheZoneAndIsReturned) {
    ASSERT_EQ(ZelTagSetLong(scanner.record(), ZONE_TAG_FAIL_AFTER, 0, 3), 0);
    ASSERT_EQ(ZelTagSetLong(scanner.record(), ZONE_TAG_FAIL_CODE, 0, ZERR_PAPER_JAM), 0);
    std::vector<uint8_t> buffer(4096);
    const int32_t jam = ZelRunZone(&scanner.handle(), buffer.data(), static_cast<uint16_t>(buffer.size()));
    // Only the error number is compared, since the status may carry its source as well.
    EXPECT_EQ(ZelErrorNumber(jam), ZERR_PAPER_JAM);
    // The three chunks sent before the failure, 4500 bytes, stay with the sink.
    EXPECT_EQ(application.byteCount, size_t{3} * kChunk);
    ExpectNoChildren();
}

TEST_F(ZoneEndToEnd, ASinkCutOffAgainLeavesAPipeThatStillRuns) {
    ASSERT_EQ(ZelDrvChopTail(&scanner.handle()), 0);
    ZelDrvHandle tail{};
    ASSERT_EQ(ZelDrvGetTail(&scanner.handle(), &tail), 0);
    EXPECT_EQ(tail.Self, filter.record());
    std::vector<uint8_t> buffer(4096);
    ASSERT_EQ(ZelRunZone(&scanner.handle(), buffer.data(), static_cast<uint16_t>(buffer.size())), 0);
    EXPECT_EQ(application.byteCount, 0u);
    EXPECT_EQ(seen->bytes, kBytes);
    // The refused append must leave the pipe intact; the next append and run depend on that.
    EXPECT_EQ(ZelDrvAppend(&scanner.handle(), &filter.handle()), ZERR_BAD_PARAM) << "it is in the pipe already";
    ASSERT_EQ(ZelDrvAppend(&scanner.handle(), application.handle()), 0);
    ASSERT_EQ(ZelRunZone(&scanner.handle(), buffer.data(), static_cast<uint16_t>(buffer.size())), 0);
    EXPECT_EQ(application.AllBytes(), Image(kWidth, kLength, kSamples));
}

TEST(ZonePipeText, APipeLoadedFromItsTextTakesTheSinkAndGivesItBack) {
    // The filter is named twice, so one module serves two drivers with records of their own.
    ZelDrvHandle head{};
    ASSERT_EQ(ZelDrvLoadInitPipe(ZEL_TEST_FIXTURE_DIR, "zone_scanner|zone_filter|zone_filter", &head,
                                 ZEL_LOAD_ONLY_DIRECTORY),
              0);
    ZelDrvHandle tail{};
    ASSERT_EQ(ZelDrvGetTail(&head, &tail), 0);
    ASSERT_NE(tail.Self, nullptr);
    EXPECT_NE(tail.Self, head.Self);
    SinkDriver application;
    ASSERT_EQ(ZelDrvAppend(&head, application.handle()), 0);
    EXPECT_EQ(ZelDrvAppend(&head, &tail), ZERR_BAD_PARAM) << "a driver of the pipe closes no circle";
    // Only the width is changed; length and samples keep the scanner's defaults, which the
    // expected image uses.
    ASSERT_EQ(ZelTagSetLong(head.Self, ZEL_TAG_IMAGE_WIDTH, 0, 40), 0);
    std::vector<uint8_t> buffer(700);
    ASSERT_EQ(ZelRunZone(&head, buffer.data(), static_cast<uint16_t>(buffer.size())), 0);
    EXPECT_EQ(application.AllBytes(), Image(40, ZONE_DEFAULT_LENGTH, ZONE_DEFAULT_SAMPLES));
    ASSERT_EQ(application.zones.size(), 1u);
    EXPECT_EQ(application.zones[0].width, 40) << "forwarded through both filters";

    // The sink is the application's: cut off before the pipe is unloaded.
    ASSERT_EQ(ZelDrvChopTail(&head), 0);
    ZelDrvHandle last{};
    ASSERT_EQ(ZelDrvGetTail(&head, &last), 0);
    EXPECT_EQ(last.Self, tail.Self);
    // Cuts the second filter off, so the first becomes the tail. It is appended again below so
    // that unloading the pipe covers it too.
    ASSERT_EQ(ZelDrvChopBeforeDriver(&head, &tail), 0);
    ASSERT_EQ(ZelDrvGetTail(&head, &last), 0);
    EXPECT_NE(last.Self, tail.Self);
    ASSERT_EQ(ZelDrvAppend(&head, &tail), 0) << "and put back";
    EXPECT_EQ(ZelDrvUnloadPipe(&head), 0);
    EXPECT_NE(application.record(), nullptr) << "still loaded, and unloaded by its owner";
}

}  // namespace
}  // namespace zel::test
