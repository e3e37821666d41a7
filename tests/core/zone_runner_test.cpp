// The zone runner: the sequence of messages of one zone, in one call and
// step by step; how the end of the zone is recognised in every form of
// the code; failed starts and what is ended after them; and the two ways
// the forms combine the answers of the ends.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/memory_internal.h"
#include "support/tag_test_driver.h"

namespace zel::test {
namespace {

// A scanner that answers each pull of its zone with the next bytes of a
// counting pattern, sent on through the zone's destination, and the pull
// after the last bytes with the end of the zone in the form asked for.
class Scanner {
public:
    // The hook captures this, so a Scanner must stay where it was built; the tests make each one
    // in place and never copy it. An empty optional from Answer leaves the message to the driver's
    // ordinary handling, which is how the stack, page and zone records come to exist.
    explicit Scanner(size_t bytes, int32_t endAnswer = ZERR_END_OF_ZONE) : bytes_(bytes), endAnswer_(endAnswer) {
        driver.hook = [this](ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
            return Answer(record, message, p1, p2);
        };
    }
    // The driver outlives what its hook keeps.
    ~Scanner() { driver.hook = nullptr; }

    // Declared first, so it is destroyed last, after rules and seen_. The destructor clears the
    // hook because a message sent while the driver is torn down would otherwise reach vectors that
    // are already gone. 0x0051 is the source that appears in the low half of the packed errors
    // below.
    TestDriver driver{0x0051};
    // Answers for messages to records of a type: a start, an end or data.
    struct Rule {
        // Compared with the message after ZM_MESSAGE, and without regard to the record, so a rule
        // also answers the same message when it is forwarded to another level.
        uint32_t message;
        int32_t answer;
        // Needed for the ends: the default handler takes the records down, and without it they
        // would stay attached to the driver. The default handler's own answer is dropped in favour
        // of the rule's.
        bool thenDefault;  // let the default handler do its part first
    };
    std::vector<Rule> rules;

    // The runner's messages as the scanner's records got them, in order:
    // each at the level it is meant for (the forwarding that a zone sends
    // on to its page and stack is the default handler's, not the runner's).
    std::vector<uint32_t> Sequence() const {
        std::vector<uint32_t> sequence;
        for (const Seen &seen : seen_) {
            // A message that LevelOf doesn't list gives -1, which no record type equals, so it
            // drops out of the sequence.
            if (LevelOf(seen.message) == seen.type) sequence.push_back(seen.message);
        }
        return sequence;
    }

private:
    struct Seen {
        uint32_t message;
        uint16_t type;
    };

    // A start goes to the parent, since the new record doesn't exist yet: ZM_START_PAGE is sent to
    // the stack. An end goes to the record that it ends: ZM_END_PAGE is sent to the page.
    static int LevelOf(uint32_t m) {
        switch (m) {
        case ZM_START_STACK:
            return ZEL_RECORD_DRIVER;
        case ZM_START_PAGE:
        case ZM_END_STACK:
            return ZEL_RECORD_STACK;
        case ZM_START_ZONE:
        case ZM_END_PAGE:
            return ZEL_RECORD_PAGE;
        case ZM_FORWARD:
        case ZM_START_DATA:
        case ZM_PUT_DATA:
        case ZM_END_ZONE:
            return ZEL_RECORD_ZONE;
        default:
            return -1;
        }
    }

    std::optional<int32_t> Answer(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
        uint32_t m = ZM_MESSAGE(message);
        // Noted before the rules are looked at, so a start that a rule refuses still shows in
        // Sequence().
        if (record) seen_.push_back({m, record->wType});
        // The first rule that fits wins. A rule without thenDefault keeps the message from the
        // default handler altogether, so a start answered this way creates no record, whatever it
        // answers.
        for (const Rule &rule : rules) {
            if (rule.message != m) continue;
            if (rule.thenDefault) ZelDrvDefault2(record, message, p1, p2);
            return rule.answer;
        }
        if (m != ZM_PUT_DATA || !record || record->wType != ZEL_RECORD_ZONE) return std::nullopt;
        // Tested before anything is copied, so the end always takes a pull of its own: 1000 bytes
        // through a 300-byte buffer are 300, 300, 300, 100 and then the end. With no bytes at all
        // the first pull is already the end.
        if (sent_ == bytes_) return endAnswer_;
        auto *buffer = reinterpret_cast<uint8_t *>(p2);
        // Only the low word is the size of the buffer; the high word can carry a second quantity,
        // which must not enlarge the copy.
        size_t n = std::min<size_t>(ZEL_LOWORD(p1), bytes_ - sent_);
        // The pattern runs on across pulls because it starts from sent_. As 7 is odd it repeats
        // only after 256 bytes, so a lost, doubled or swapped buffer shows: byte 37 is 259, stored
        // as 3.
        for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>((sent_ + i) * 7);
        sent_ += n;
        // The destination's answer becomes the answer to the pull. The cast loses nothing, since n
        // is at most a 16-bit count.
        return ZelDrvPutDataDest(record, buffer, static_cast<uint16_t>(n), 0);
    }

    size_t bytes_;
    int32_t endAnswer_;
    size_t sent_ = 0;
    std::vector<Seen> seen_;
};

// The last driver of the pipe: keeps what reaches its zone.
class Sink {
public:
    Sink() {
        driver.hook = [this](ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) -> std::optional<int32_t> {
            // The message is tested first, so the record is read only for ZM_PUT_DATA.
            if (ZM_MESSAGE(message) != ZM_PUT_DATA || record->wType != ZEL_RECORD_ZONE) return std::nullopt;
            const auto *bytes = reinterpret_cast<const uint8_t *>(p2);
            // Copied at once, because the runner's caller has one buffer that the next pull fills
            // again.
            received.insert(received.end(), bytes, bytes + ZEL_LOWORD(p1));
            // Counted apart from the bytes, so a test can tell four deliveries from one that holds
            // the same data.
            ++buffers;
            return 0;
        };
    }
    ~Sink() { driver.hook = nullptr; }
    TestDriver driver{0x0053};
    std::vector<uint8_t> received;
    int buffers = 0;
};

// The scanner's formula worked out in one piece from byte 0. The two must change together.
std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> pattern(bytes);
    for (size_t i = 0; i < bytes; ++i) pattern[i] = static_cast<uint8_t>(i * 7);
    return pattern;
}

// Ends with the data start; the pulls and ends differ from test to test and are added with Then.
const std::vector<uint32_t> kWholeZone = {ZM_START_STACK, ZM_START_PAGE, ZM_START_ZONE, ZM_FORWARD, ZM_START_DATA};

// Takes the sequence by value, so kWholeZone itself is not changed.
std::vector<uint32_t> Then(std::vector<uint32_t> sequence, std::initializer_list<uint32_t> more) {
    sequence.insert(sequence.end(), more);
    return sequence;
}

// Every form of "End of zone." ends the zone normally: plain (whose high
// half is all ones), packed with the driver's source, packed without one.
class EndForms : public ::testing::TestWithParam<int32_t> {};

TEST_P(EndForms, RunZonePullsUntilTheEndAndEndsAllThree) {
    Scanner scanner(1000, GetParam());
    Sink sink;
    ASSERT_EQ(ZelDrvAppend(&scanner.driver.handle(), &sink.driver.handle()), 0);
    std::vector<uint8_t> buffer(300);
    // The 0 here is the runner's: the end of the zone, in whichever form it came, is not passed on
    // as an error.
    ASSERT_EQ(ZelRunZone(&scanner.driver.handle(), buffer.data(), static_cast<uint16_t>(buffer.size())), 0);
    EXPECT_EQ(sink.received, Pattern(1000));
    EXPECT_EQ(sink.buffers, 4);
    auto expected = Then(kWholeZone, {ZM_PUT_DATA, ZM_PUT_DATA, ZM_PUT_DATA, ZM_PUT_DATA, ZM_PUT_DATA,
                                      ZM_END_ZONE, ZM_END_PAGE, ZM_END_STACK});
    EXPECT_EQ(scanner.Sequence(), expected);
    // The last data pull delivers only 100 bytes and the fifth none, but each still offers the
    // whole buffer, so the count stays 300.
    for (const auto &entry : scanner.driver.log) {
        if (ZM_MESSAGE(entry.message) == ZM_PUT_DATA) {
            EXPECT_EQ(entry.p1, 300u) << "the count, nothing above it";
        }
    }
    EXPECT_EQ(scanner.driver.record()->Child, nullptr) << "the stack and what it held are gone";
    EXPECT_EQ(sink.driver.record()->Child, nullptr);
}

TEST_P(EndForms, TheFirstPullEndingTheZoneStillSendsAllThreeEnds) {
    Scanner scanner(0, GetParam());
    uint8_t buffer[16];
    // The driver's record is passed here in place of its handle; the runner takes either.
    ASSERT_EQ(ZelRunZone(scanner.driver.record(), buffer, sizeof buffer), 0);
    EXPECT_EQ(scanner.Sequence(), Then(kWholeZone, {ZM_PUT_DATA, ZM_END_ZONE, ZM_END_PAGE, ZM_END_STACK}));
}

// The two packed forms share 0xEE56 in the high half. The low half is 0x0051, the source of the
// scanner's driver, in one and 0 in the other, so recognition can't depend on the source.
INSTANTIATE_TEST_SUITE_P(ZoneRunner, EndForms,
                         ::testing::Values(ZERR_END_OF_ZONE, static_cast<int32_t>(0xEE560051u),
                                           static_cast<int32_t>(0xEE560000u)));

TEST(ZoneRunner, AnotherErrorOfAPullIsReturnedAfterTheEnds) {
    const auto paperJam = static_cast<int32_t>(0xEE5A0051u);
    // 500 bytes through 200 are pulls of 200, 200 and 100; the fourth gets the error. The three
    // ends that follow must not replace it with their own answers.
    Scanner scanner(500, paperJam);
    uint8_t buffer[200];
    EXPECT_EQ(ZelRunZone(&scanner.driver.handle(), buffer, sizeof buffer), paperJam);
    EXPECT_EQ(scanner.Sequence(), Then(kWholeZone, {ZM_PUT_DATA, ZM_PUT_DATA, ZM_PUT_DATA, ZM_PUT_DATA,
                                                    ZM_END_ZONE, ZM_END_PAGE, ZM_END_STACK}));
}

TEST(ZoneRunner, AFailedStartEndsOnlyTheLevelsThatStarted) {
    Scanner scanner(10);
    // The stack has started when this is refused and no page exists, so ZM_END_STACK is the only
    // end due.
    scanner.rules.push_back({ZM_START_PAGE, ZERR_NO_MEMORY, false});
    uint8_t buffer[16];
    EXPECT_EQ(ZelRunZone(&scanner.driver.handle(), buffer, sizeof buffer), ZERR_NO_MEMORY);
    EXPECT_EQ(scanner.Sequence(), (std::vector<uint32_t>{ZM_START_STACK, ZM_START_PAGE, ZM_END_STACK}));
    EXPECT_EQ(scanner.driver.record()->Child, nullptr);

    // With the stack itself refused nothing has started, and not one end may follow.
    Scanner refused(10);
    refused.rules.push_back({ZM_START_STACK, ZERR_NOT_READY, false});
    EXPECT_EQ(ZelRunZone(&refused.driver.handle(), buffer, sizeof buffer), ZERR_NOT_READY);
    EXPECT_EQ(refused.Sequence(), (std::vector<uint32_t>{ZM_START_STACK}));
}

TEST(ZoneRunner, FailuresOfForwardOrDataStartSkipThePullsButNotTheEnds) {
    for (uint32_t failing : {ZM_FORWARD, ZM_START_DATA}) {
        SCOPED_TRACE(failing);
        Scanner scanner(10);
        // All three records exist by the time either of these messages fails, which is why all
        // three ends are due.
        scanner.rules.push_back({failing, ZERR_BAD_SCANNER_PARAMS, false});
        uint8_t buffer[16];
        EXPECT_EQ(ZelRunZone(&scanner.driver.handle(), buffer, sizeof buffer), ZERR_BAD_SCANNER_PARAMS);
        auto sequence = scanner.Sequence();
        EXPECT_EQ(std::count(sequence.begin(), sequence.end(), ZM_PUT_DATA), 0);
        // Only the last three messages are compared, which leaves open what is sent between the
        // failing message and the ends.
        EXPECT_EQ(std::vector<uint32_t>(sequence.end() - 3, sequence.end()),
                  (std::vector<uint32_t>{ZM_END_ZONE, ZM_END_PAGE, ZM_END_STACK}));
    }
}

TEST(ZoneRunner, AStartThatClaimsSuccessWithoutARecordIsAFailureAndNothingIsSentThroughIt) {
    Scanner scanner(10);
    // Answers 0 without the default handler, so no zone record appears. The runner has to look for
    // the record and not trust the answer alone; it turns this into ZERR_CONTROL_SOFTWARE and ends
    // the page and the stack.
    scanner.rules.push_back({ZM_START_ZONE, 0, false});
    uint8_t buffer[16];
    EXPECT_EQ(ZelRunZone(&scanner.driver.handle(), buffer, sizeof buffer), ZERR_CONTROL_SOFTWARE);
    EXPECT_EQ(scanner.Sequence(),
              (std::vector<uint32_t>{ZM_START_STACK, ZM_START_PAGE, ZM_START_ZONE, ZM_END_PAGE, ZM_END_STACK}));

    Scanner stepwise(10);
    stepwise.rules.push_back({ZM_START_PAGE, 0, false});
    // Starts as a pointer that is not null and is never followed, so the check for nullptr proves
    // that the failed start wrote to it.
    ZelDrvRunContext *context = reinterpret_cast<ZelDrvRunContext *>(1);
    EXPECT_EQ(ZelDrvRunStart(&stepwise.driver.handle(), &context), ZERR_CONTROL_SOFTWARE);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(stepwise.Sequence(), (std::vector<uint32_t>{ZM_START_STACK, ZM_START_PAGE, ZM_END_STACK}));
}

TEST(ZoneRunner, RefusesWhatDesignatesNoDriver) {
    ZelDrvHandle empty{};
    uint8_t buffer[4];
    EXPECT_EQ(ZelRunZone(nullptr, buffer, sizeof buffer), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelRunZone(&empty, buffer, sizeof buffer), ZERR_NOT_LOADED);
    ZelDrvRunContext *context = nullptr;
    EXPECT_EQ(ZelDrvRunStart(nullptr, &context), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvRunStart(&empty, &context), ZERR_NOT_LOADED);
    EXPECT_EQ(context, nullptr);
    TestDriver driver;
    // A missing place for the context is refused before the first message, so there is no stack
    // left to end.
    EXPECT_EQ(ZelDrvRunStart(&driver.handle(), nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(driver.count(ZM_START_STACK), 0u);
    // A null context gets ZERR_CONTROL_SOFTWARE, not the ZERR_BAD_PARAM that a null driver gets
    // from the start.
    EXPECT_EQ(ZelDrvRunStep(nullptr, buffer, 4, 0), ZERR_CONTROL_SOFTWARE);
    EXPECT_EQ(ZelDrvRunDone(nullptr), ZERR_CONTROL_SOFTWARE);
}

TEST(ZoneRunnerSteps, StartHoldsTheThreeRecordsAndStepsPullThroughTheZone) {
    Scanner scanner(1000, ZERR_END_OF_ZONE);
    Sink sink;
    ASSERT_EQ(ZelDrvAppend(&scanner.driver.handle(), &sink.driver.handle()), 0);
    ZelDrvRunContext *context = nullptr;
    ASSERT_EQ(ZelDrvRunStart(&scanner.driver.handle(), &context), 0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->Stack.Self->wType, ZEL_RECORD_STACK);
    EXPECT_EQ(context->Page.Self->wType, ZEL_RECORD_PAGE);
    EXPECT_EQ(context->Zone.Self->wType, ZEL_RECORD_ZONE);
    // The start stops once the zone exists. ZM_FORWARD and ZM_START_DATA wait for the first step,
    // and DataStarted tells the later steps not to send them again.
    EXPECT_EQ(context->DataStarted, 0u);
    EXPECT_EQ(scanner.driver.count(ZM_FORWARD), 0u);

    std::vector<uint8_t> buffer(256);
    int32_t answer;
    int steps = 0;
    // 1000 bytes through 256 are three full steps and one of 232; the fifth step gets the end and
    // leaves the loop.
    while ((answer = ZelDrvRunStep(context, buffer.data(), 256, 0)) == 0) {
        ++steps;
        // Between steps the application sees each buffer as it arrived.
        EXPECT_EQ(sink.buffers, steps);
        EXPECT_EQ(context->DataStarted, 1u);
    }
    EXPECT_EQ(answer, ZERR_END_OF_ZONE) << "a step answers the pull as it is";
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(sink.received, Pattern(1000));
    // Still due after the end of the zone, because a step never sends the ends itself.
    EXPECT_EQ(ZelDrvRunDone(context), 0);
    EXPECT_EQ(scanner.driver.record()->Child, nullptr);
    EXPECT_EQ(sink.driver.record()->Child, nullptr);
    EXPECT_EQ(scanner.Sequence(), Then(kWholeZone, {ZM_PUT_DATA, ZM_PUT_DATA, ZM_PUT_DATA, ZM_PUT_DATA,
                                                    ZM_PUT_DATA, ZM_END_ZONE, ZM_END_PAGE, ZM_END_STACK}));
}

TEST(ZoneRunnerSteps, AStepPacksItsTwoQuantitiesIntoTheFirstWord) {
    // Far more than one pull can take, so the single step below gets data and not the end.
    Scanner scanner(100000);
    ZelDrvRunContext *context = nullptr;
    ASSERT_EQ(ZelDrvRunStart(&scanner.driver.handle(), &context), 0);
    std::vector<uint8_t> buffer(0x40);
    // The first quantity goes to the low word and the second to the high word: 0x0002 above 0x0040
    // is 0x00020040. The scanner fills only the 0x40 bytes that the buffer has.
    ASSERT_EQ(ZelDrvRunStep(context, buffer.data(), 0x0040, 0x0002), 0);
    // Looked at before ZelDrvRunDone, whose messages add to the log.
    const auto &pull = scanner.driver.log.back();
    EXPECT_EQ(ZM_MESSAGE(pull.message), uint32_t{ZM_PUT_DATA});
    EXPECT_EQ(pull.p1, 0x00020040u);
    EXPECT_EQ(pull.p2, Address(buffer.data()));
    EXPECT_EQ(ZelDrvRunDone(context), 0);
}

TEST(ZoneRunnerSteps, AFailedForwardIsReturnedAndTriedAgainByTheNextStep) {
    Scanner scanner(10);
    ZelDrvRunContext *context = nullptr;
    ASSERT_EQ(ZelDrvRunStart(&scanner.driver.handle(), &context), 0);
    // Added after the start, so the three records exist and only the step fails.
    scanner.rules.push_back({ZM_FORWARD, ZERR_SCANNER_BUSY, false});
    uint8_t buffer[16];
    EXPECT_EQ(ZelDrvRunStep(context, buffer, sizeof buffer, 0), ZERR_SCANNER_BUSY);
    EXPECT_EQ(context->DataStarted, 0u);
    // ZM_START_DATA is sent only after ZM_FORWARD has succeeded, and DataStarted stays 0 until
    // both are through. That is what lets the next step begin again with ZM_FORWARD.
    EXPECT_EQ(scanner.driver.count(ZM_START_DATA), 0u);
    scanner.rules.clear();
    EXPECT_EQ(ZelDrvRunStep(context, buffer, sizeof buffer, 0), 0);
    // One refused and one accepted; the data start was sent once, by the second step.
    EXPECT_EQ(scanner.driver.count(ZM_FORWARD), 2u);
    EXPECT_EQ(scanner.driver.count(ZM_START_DATA), 1u);
    EXPECT_EQ(ZelDrvRunDone(context), 0);
}

TEST(ZoneRunnerSteps, AFailedStartLeavesNoContextAndEndsWhatStarted) {
    Scanner scanner(10);
    // The stack and page are up and the zone is not, so the start itself must send ZM_END_PAGE and
    // ZM_END_STACK; the caller gets no context to pass to ZelDrvRunDone.
    scanner.rules.push_back({ZM_START_ZONE, ZERR_ZONE_TOO_SMALL, false});
    ZelDrvRunContext *context = reinterpret_cast<ZelDrvRunContext *>(1);
    EXPECT_EQ(ZelDrvRunStart(&scanner.driver.handle(), &context), ZERR_ZONE_TOO_SMALL);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(scanner.Sequence(),
              (std::vector<uint32_t>{ZM_START_STACK, ZM_START_PAGE, ZM_START_ZONE, ZM_END_PAGE, ZM_END_STACK}));
    EXPECT_EQ(scanner.driver.record()->Child, nullptr);
}

TEST(ZoneRunnerSteps, NoMemoryForTheContextStartsNothing) {
    Scanner scanner(10);
    ZelDrvRunContext *context = reinterpret_cast<ZelDrvRunContext *>(1);
    // The context is allocated before the first message, so a failure here leaves nothing to end.
    // The count of ZM_START_STACK below holds that order fast.
    memory::FailAllocationNumber(1);
    EXPECT_EQ(ZelDrvRunStart(&scanner.driver.handle(), &context), ZERR_NO_MEMORY);
    // Switched off before the checks, so that later allocations are not hit.
    memory::FailAllocationNumber(0);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(scanner.driver.count(ZM_START_STACK), 0u);
}

// The ends' answers: the one-call form keeps the first negative one (a
// later non-negative answer replaces an earlier non-negative one), the
// step-wise form the first that is not zero.
struct EndAnswers {
    // In the order in which the ends are sent, which decides what counts as first.
    int32_t zone, page, stack;
    int32_t oneCall, stepwise;
};

class CombinedEnds : public ::testing::TestWithParam<EndAnswers> {};

TEST_P(CombinedEnds, AsEachFormCombinesThem) {
    const EndAnswers &ends = GetParam();
    auto script = [&](Scanner &scanner) {
        // The pulls have no rule, so the zone runs normally and the ends alone shape the result.
        scanner.rules.push_back({ZM_END_ZONE, ends.zone, true});
        scanner.rules.push_back({ZM_END_PAGE, ends.page, true});
        scanner.rules.push_back({ZM_END_STACK, ends.stack, true});
    };
    uint8_t buffer[64];
    Scanner once(100);
    script(once);
    EXPECT_EQ(ZelRunZone(&once.driver.handle(), buffer, sizeof buffer), ends.oneCall);
    EXPECT_EQ(once.driver.record()->Child, nullptr);

    Scanner steps(100);
    script(steps);
    ZelDrvRunContext *context = nullptr;
    ASSERT_EQ(ZelDrvRunStart(&steps.driver.handle(), &context), 0);
    // Stops at the end of the zone after 64 and 36 bytes. That answer is not handed to
    // ZelDrvRunDone, which combines the ends only.
    while (ZelDrvRunStep(context, buffer, sizeof buffer, 0) == 0) {
    }
    EXPECT_EQ(ZelDrvRunDone(context), ends.stepwise);
    EXPECT_EQ(steps.Sequence().back(), uint32_t{ZM_END_STACK}) << "every end is sent";
}

// With 5, 7, 0 the one-call form goes from 5 to 7 to 0 and returns 0, while the step-wise form
// stays at 5. With 5, ZERR_LAMP, 0 the one-call form replaces 5 by the error and keeps it past the
// 0; the step-wise form again returns 5.
INSTANTIATE_TEST_SUITE_P(
    ZoneRunner, CombinedEnds,
    ::testing::Values(EndAnswers{0, 0, 0, 0, 0}, EndAnswers{ZERR_HARDWARE, ZERR_LAMP, 0, ZERR_HARDWARE, ZERR_HARDWARE},
                      EndAnswers{0, ZERR_LAMP, ZERR_HARDWARE, ZERR_LAMP, ZERR_LAMP},
                      EndAnswers{5, 0, 0, 0, 5}, EndAnswers{5, 7, 0, 0, 5}, EndAnswers{0, 0, 9, 9, 9},
                      EndAnswers{5, ZERR_LAMP, 0, ZERR_LAMP, 5}));

}  // namespace
}  // namespace zel::test
