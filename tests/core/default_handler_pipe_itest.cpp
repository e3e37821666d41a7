// The default handler in pipes of real driver modules: children started
// and ended down the pipe, undoing failed starts, data, splits, passing
// messages on, string lookup and forwarding.

#include <gtest/gtest.h>

#include <zel/driver.hpp>
#include <zel/zel.h>

#include <cstring>
#include <string>

#include "core/default_handler_harness.h"

namespace zel::test {
namespace {

// The modules are members and the drivers are locals of each test body, so the drivers are
// destroyed while the modules whose code they run still exist. Keep that order when moving a
// driver into a fixture.
class Pipe : public ::testing::Test {
protected:
    FixtureModule pipe{"pipe_driver"};
    FixtureModule other{"pipe_other"};
    FixtureModule silent{"pipe_silent"};
};

// The child records of every driver, newest first.
std::vector<ZelDrvD *> Children(const ZelDrvD *record) {
    std::vector<ZelDrvD *> children;
    // Child leads to the newest record and Sib to the next older one. Grandchildren are left out,
    // and a record without children gives an empty vector.
    for (ZelDrvD *child = record->Child; child; child = child->Sib) children.push_back(child);
    return children;
}

// Each pass starts one level at the head and then follows the new child's link to the child made
// in the next driver. The records just made become the parents of the next pass, so the three
// passes build stack, page and zone in a, b and c.
TEST_F(Pipe, StartsAtTheHeadCreateOneChildPerDriverLinkedHeadToTail) {
    PipeDriver a(pipe), b(pipe), c(pipe);
    Link(a, b);
    Link(b, c);
    ZelDrvD *parents[3] = {a.record(), b.record(), c.record()};
    const void *head = a.record();
    for (uint32_t start : {ZM_START_STACK, ZM_START_PAGE, ZM_START_ZONE}) {
        ZelDrvD *child = StartChild(head, start);
        ASSERT_NE(child, nullptr);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(parents[k]->Child, child);
            EXPECT_EQ(child->Parent, parents[k]);
            // A record's type is the distance of its start message from ZM_START_DRIVER, so the
            // start messages and the record types have to keep the same order.
            EXPECT_EQ(child->wType, start - ZM_START_DRIVER);
            EXPECT_EQ(child->Error, parents[k]->Error);
            EXPECT_EQ(child->ChoiceDriver, parents[k]->ChoiceDriver);
            EXPECT_EQ(child->Size, sizeof(ZelDrvD));
            // The message 0x10 above a start tells the driver that the record now exists. It goes
            // to the new child, while the start itself goes to the parent.
            EXPECT_EQ(pipe.CountTo(child, start + 0x10), 1u) << "its driver saw it start";
            parents[k] = child;
            child = child->Destination.Self;
        }
        EXPECT_EQ(child, nullptr) << "the tail's child links nowhere";
        // The head's new record takes the next start: the page is started on the stack, and the
        // zone on the page.
        head = parents[0];
    }
    ZelDrvD *zones[3] = {parents[0], parents[1], parents[2]};
    // The pages are read through the zones before the end, because the zones' memory must not be
    // read afterwards. From then on the zone pointers serve as keys into the log.
    ZelDrvD *pages[3] = {zones[0]->Parent, zones[1]->Parent, zones[2]->Parent};
    ASSERT_EQ(ZelDrvEndZone(zones[0]), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pages[k]->Child, nullptr);
        EXPECT_EQ(pipe.CountTo(zones[k], ZM_END_ZONE), 1u);
    }
    // The pages are still open here, so ending the head's stack has to take them along in all
    // three drivers.
    ASSERT_EQ(ZelDrvEndStack(pages[0]->Parent), 0);
    for (const PipeDriver *driver : {&a, &b, &c}) EXPECT_EQ(driver->record()->Child, nullptr);
}

class PipeOfLength : public Pipe, public ::testing::WithParamInterface<int> {};

// Ending a stack with its page and zone still open: every child is ended
// before the links that lead to the next drivers' children, so no end is
// sent to a record that is gone (the address sanitizer would see it).
TEST_P(PipeOfLength, EndingAStackEndsItsOpenPagesAndZonesFirst) {
    const int length = GetParam();
    std::vector<std::unique_ptr<PipeDriver>> drivers;
    for (int k = 0; k < length; ++k) {
        drivers.push_back(std::make_unique<PipeDriver>(pipe));
        if (k) Link(*drivers[k - 1], *drivers[k]);
    }
    ZelDrvD *stack = StartChild(drivers[0]->record(), ZM_START_STACK);
    ASSERT_NE(stack, nullptr);
    ZelDrvD *page = StartChild(stack, ZM_START_PAGE);
    ASSERT_NE(page, nullptr);
    // Two zones under one page give the three levels different counts: each driver should see two
    // zone ends but one page end and one stack end.
    ASSERT_NE(StartChild(page, ZM_START_ZONE), nullptr);
    ASSERT_NE(StartChild(page, ZM_START_ZONE), nullptr);

    EXPECT_EQ(ZelDrvEndStack(stack), 0);
    for (const auto &driver : drivers) {
        EXPECT_EQ(driver->record()->Child, nullptr);
        // CountAt finds messages by the driver that handled them, whichever of its records they
        // were sent to. CountTo, used elsewhere, finds them by the addressed record. The zones'
        // own addresses are therefore not needed here.
        EXPECT_EQ(pipe.CountAt(driver->record(), ZM_END_ZONE), 2u);
        EXPECT_EQ(pipe.CountAt(driver->record(), ZM_END_PAGE), 1u);
        EXPECT_EQ(pipe.CountAt(driver->record(), ZM_END_STACK), 1u);
    }
}

// Two drivers are just a head and a tail. The third adds a driver in the middle, whose children
// are both reached from a link and lead on to another.
INSTANTIATE_TEST_SUITE_P(Drivers, PipeOfLength, ::testing::Values(2, 3));

TEST_F(Pipe, EndingADriverEndsItsStacksButNotTheNextDriver) {
    PipeDriver a(pipe), b(pipe);
    Link(a, b);
    // Each round leaves a stack, a page and a zone open, and the pipe mirrors them in b. Two
    // rounds therefore give b two stacks to be ended along with a's.
    for (int k = 0; k < 2; ++k) {
        ZelDrvD *stack = StartChild(a.record(), ZM_START_STACK);
        ASSERT_NE(stack, nullptr);
        ZelDrvD *page = StartChild(stack, ZM_START_PAGE);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(StartChild(page, ZM_START_ZONE), nullptr);
    }
    ASSERT_EQ(Children(b.record()).size(), 2u);
    const ZelDrvD *bRecord = b.record();
    EXPECT_EQ(a.End(), 0);
    EXPECT_EQ(pipe.CountAt(bRecord, ZM_END_STACK), 2u);
    EXPECT_EQ(pipe.CountAt(bRecord, ZM_END_ZONE), 2u);
    // The end of the driver itself stays with a, although the ends of its stacks travel on. b must
    // remain usable, which the type query below confirms.
    EXPECT_EQ(pipe.CountTo(bRecord, ZM_END_DRIVER), 0u);
    EXPECT_EQ(b.record()->Child, nullptr);
    // The start value 9 shows whether the call really writes its result.
    uint16_t type = 9;
    EXPECT_EQ(ZelDrvGetType(b.record(), &type), 0);
    EXPECT_EQ(type, ZEL_RECORD_DRIVER);
}

TEST_F(Pipe, ChildThatIsNotEndedIsUnlinkedAndTheFirstErrorKept) {
    PipeDriver a(pipe);
    ZelDrvD *stack = StartChild(a.record(), ZM_START_STACK);
    ASSERT_NE(stack, nullptr);
    ZelDrvD *older = StartChild(stack, ZM_START_PAGE);
    ZelDrvD *newer = StartChild(stack, ZM_START_PAGE);
    ASSERT_TRUE(older && newer);
    // The driver refuses the first end of a page and does not let the
    // default end it: that page stays, the other one still ends.
    pipe.Answer(a.record(), ZM_END_PAGE, ZERR_SCANNER_BUSY, 1);
    pipe.Answer(a.record(), ZM_END_ZONE, ZERR_PAPER_JAM, 1);
    // The stack itself is ended even though one page refused. The page's error is still the
    // answer, so a non-zero status does not mean that the stack is left.
    EXPECT_EQ(ZelDrvEndStack(stack), ZERR_SCANNER_BUSY);
    EXPECT_EQ(a.record()->Child, nullptr);
    EXPECT_EQ(pipe.CountTo(older, ZM_END_PAGE), 1u);
    EXPECT_EQ(newer->Parent, nullptr) << "no link to the freed stack remains";
    EXPECT_EQ(newer->Sib, nullptr);
    // The refusal was good for one message, so this end succeeds. Without it the page that
    // outlived its stack would be left behind.
    EXPECT_EQ(ZelDrvEndPage(newer), 0);
}

TEST_F(Pipe, ZoneWithAChildOfItsOwnEndsIt) {
    PipeDriver a(pipe);
    ZelDrvD *stack = StartChild(a.record(), ZM_START_STACK);
    ZelDrvD *page = StartChild(stack, ZM_START_PAGE);
    ZelDrvD *zone = StartChild(page, ZM_START_ZONE);
    ASSERT_NE(zone, nullptr);
    // A zone may be the parent of another zone, so ending one has to look for children just as
    // ending a page or a stack does.
    ZelDrvD *inner = StartChild(zone, ZM_START_ZONE);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(ZelDrvEndZone(zone), 0);
    EXPECT_EQ(pipe.CountTo(inner, ZM_END_ZONE), 1u);
    EXPECT_EQ(page->Child, nullptr);
    EXPECT_EQ(ZelDrvEndStack(stack), 0);
}

// Head a with split s and destination b; the stack start fails at b.
TEST_F(Pipe, FailedStartDownThePipeIsUndoneEverywhere) {
    PipeDriver a(pipe), s(pipe), b(pipe);
    Split(a, s);
    Link(a, b);
    // The refusal comes at the started message, when b's record already exists. The undo therefore
    // has to remove a finished record in b as well as those of a and s.
    pipe.Answer(b.record(), ZM_STACK_STARTED, ZERR_SCANNER_BUSY);
    int32_t status = 0;
    EXPECT_EQ(StartChild(a.record(), ZM_START_STACK, &status), nullptr);
    EXPECT_EQ(status, ZERR_SCANNER_BUSY);
    for (const PipeDriver *driver : {&a, &s, &b}) EXPECT_EQ(driver->record()->Child, nullptr);

    // The failed start hands back no child, so the log is the one place to learn which record each
    // driver had. The first entry of that driver is taken, or null if it was not told of a start.
    auto started = [&](const PipeDriver &driver) {
        for (const auto &entry : pipe.Logged(ZM_STACK_STARTED))
            if (entry.driver == driver.record()) return entry.record;
        return static_cast<ZelDrvD *>(nullptr);
    };
    // The head's stack and the split's had been told they started, so each
    // is ended; b refused its stack, which is freed without an end.
    EXPECT_EQ(pipe.CountTo(started(a), ZM_END_STACK), 1u);
    EXPECT_EQ(pipe.CountTo(started(s), ZM_END_STACK), 1u);
    EXPECT_EQ(pipe.CountTo(started(b), ZM_END_STACK), 0u);
}

TEST_F(Pipe, RefusedStartsStopThePipeThere) {
    PipeDriver a(pipe), s(pipe), b(pipe);
    Split(a, s);
    Link(a, b);
    pipe.Answer(s.record(), ZM_PAGE_STARTED, ZERR_PAPER_JAM);
    ZelDrvD *stack = StartChild(a.record(), ZM_START_STACK);
    ASSERT_NE(stack, nullptr);
    int32_t status = 0;
    EXPECT_EQ(StartChild(stack, ZM_START_PAGE, &status), nullptr);
    EXPECT_EQ(status, ZERR_PAPER_JAM);
    // The order is the driver itself, then its split, then its destination. A failure at s
    // therefore leaves b unasked, while a, which had already accepted its page, has to be told of
    // the end.
    EXPECT_EQ(pipe.CountAt(b.record(), ZM_START_PAGE), 0u) << "the destination is not asked after the split failed";
    EXPECT_EQ(pipe.CountAt(a.record(), ZM_END_PAGE), 1u);
    EXPECT_EQ(stack->Child, nullptr);

    pipe.Answer(a.record(), ZM_ZONE_STARTED, ZERR_PAPER_JAM);
    // The answer set for s has no count, so it still stands and this page fails as well. Reset
    // drops the answers, after which the same start succeeds.
    ZelDrvD *page = StartChild(stack, ZM_START_PAGE, &status);
    EXPECT_EQ(page, nullptr);
    pipe.Reset();
    page = StartChild(stack, ZM_START_PAGE);
    ASSERT_NE(page, nullptr);
    pipe.Answer(a.record(), ZM_ZONE_STARTED, ZERR_PAPER_JAM);
    EXPECT_EQ(StartChild(page, ZM_START_ZONE, &status), nullptr);
    EXPECT_EQ(status, ZERR_PAPER_JAM);
    // Here the head itself refuses. Its zone is the first in line, so there is nothing in other
    // drivers to undo, and the refusing driver gets no end for a zone it did not accept.
    EXPECT_EQ(pipe.CountAt(s.record(), ZM_START_ZONE), 0u) << "a refused start goes no further";
    EXPECT_EQ(pipe.CountAt(a.record(), ZM_END_ZONE), 0u) << "and is not ended";
    EXPECT_EQ(ZelDrvEndStack(stack), 0);
}

// One answer to the question how many extra bytes a stack record needs, with the expected outcome.
// The name becomes the suffix of the test's name.
struct ExtraCase {
    const char *name;
    int32_t extra;
    bool started;
};

class PrivateArea : public Pipe, public ::testing::WithParamInterface<ExtraCase> {};

TEST_P(PrivateArea, SizesThatCannotBeAllocatedRefuseTheStart) {
    const ExtraCase &c = GetParam();
    PipeDriver a(pipe);
    pipe.Answer(a.record(), ZM_STACK_EXTRA, c.extra);
    int32_t status = 0;
    ZelDrvD *stack = StartChild(a.record(), ZM_START_STACK, &status);
    EXPECT_EQ(stack != nullptr, c.started) << status;
    if (stack) {
        // Writing the whole area makes a block that is too small show up under the address
        // sanitizer. For the case None the length is 0 and nothing is written.
        std::memset(zel::PrivateArea<unsigned char>(stack), 0x5A, static_cast<size_t>(c.extra));
        EXPECT_EQ(ZelDrvEndStack(stack), 0);
    } else if (c.extra < 0) {
        // A negative size counts as the driver's own error and is not repacked: -5 comes back as
        // -5. A size above the limit is an error of the default handler, so it comes back as a bad
        // parameter packed with a's source.
        EXPECT_EQ(status, c.extra) << "the driver's refusal comes back as it is";
    } else {
        EXPECT_EQ(status, a.Packed(ZERR_BAD_PARAM));
    }
    EXPECT_EQ(a.record()->Child, nullptr);
}

// ZEL_PRIVATE_AREA_MAX is still accepted and one byte more is refused, which fixes the limit as
// inclusive. The largest positive int would overflow if the record size were added to it before
// the check.
INSTANTIATE_TEST_SUITE_P(Sizes, PrivateArea,
                         ::testing::Values(ExtraCase{"None", 0, true}, ExtraCase{"Largest", ZEL_PRIVATE_AREA_MAX, true},
                                           ExtraCase{"Negative", -5, false},
                                           ExtraCase{"Refusal", ZERR_SCANNER_BUSY, false},
                                           ExtraCase{"TooLarge", ZEL_PRIVATE_AREA_MAX + 1, false},
                                           ExtraCase{"Absurd", 0x7FFFFFFF, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Pipe, DriverRecordWithANegativePrivateAreaIsNotMade) {
    // The size is asked for before the driver record exists, so the answer has to be set for a
    // null record.
    pipe.Answer(nullptr, ZM_DRIVER_EXTRA, -1);
    PipeDriver a(pipe);
    EXPECT_EQ(a.startStatus(), -1);
    EXPECT_EQ(a.record(), nullptr);
}

// Starting the data goes to the destination first, then to the driver itself and last to its
// split. The two failures below pin that order: when a fails, s is not asked, and when b fails, a
// has not started yet.
TEST_F(Pipe, DataStartsOnceAtEveryDriverAndTheSplit) {
    PipeDriver a(pipe), s(pipe), b(pipe);
    Split(a, s);
    Link(a, b);
    EXPECT_EQ(ZelDrvStartData(a.record()), 0);
    for (const PipeDriver *driver : {&a, &s, &b}) EXPECT_EQ(pipe.CountTo(driver->record(), ZM_DATA_STARTED), 1u);

    pipe.ClearLog();
    pipe.Answer(a.record(), ZM_DATA_STARTED, ZERR_NOT_READY);
    EXPECT_EQ(ZelDrvStartData(a.record()), ZERR_NOT_READY) << "a failing start of the data is no success";
    EXPECT_EQ(pipe.CountTo(s.record(), ZM_START_DATA), 0u);

    pipe.Reset();
    pipe.Answer(b.record(), ZM_DATA_STARTED, ZERR_NOT_READY);
    EXPECT_EQ(ZelDrvStartData(a.record()), ZERR_NOT_READY);
    EXPECT_EQ(pipe.CountTo(a.record(), ZM_DATA_STARTED), 0u) << "the destination failed first";
}

TEST_F(Pipe, DataGoesToTheSplitOnly) {
    PipeDriver a(pipe), s(pipe), b(pipe);
    Link(a, b);
    char buffer[16] = {};
    EXPECT_EQ(ZelDrvPutData(a.record(), buffer, 0x0010, 0x0002), 0) << "no split: nothing to do";
    // The one entry is the call arriving at a. The linked b gets nothing, even though a has no
    // split to hand the data to.
    EXPECT_EQ(pipe.Logged(ZM_PUT_DATA).size(), 1u);
    Split(a, s);
    pipe.Answer(s.record(), ZM_PUT_DATA, ZERR_END_OF_ZONE);
    EXPECT_EQ(ZelDrvPutData(a.record(), buffer, 0x0010, 0x0002), ZERR_END_OF_ZONE);
    auto atSplit = pipe.Logged(ZM_PUT_DATA);
    // The log was not cleared, so it holds the earlier call at a, then this call at a and at s.
    // Index 2 is the split's entry.
    ASSERT_EQ(atSplit.size(), 3u);
    EXPECT_EQ(atSplit[2].record, s.record());
    // The two 16-bit arguments share one word, the first in the low half: 0x0010 and 0x0002 become
    // 0x00020010.
    EXPECT_EQ(atSplit[2].p1, 0x00020010u);
    EXPECT_EQ(atSplit[2].p2, reinterpret_cast<uintptr_t>(buffer));
    EXPECT_EQ(pipe.CountTo(b.record(), ZM_PUT_DATA), 0u);
}

// Bytes sent on a stack record are the stack's own (a file packer's last
// bytes): every driver that does not take them passes them on, to its
// split and down the pipe, so they reach the tail. Zones keep theirs for
// the split only.
TEST_F(Pipe, DataOnAStackGoesDownThePipe) {
    PipeDriver a(pipe), s(pipe), b(pipe), c(pipe);
    Link(a, b);
    Link(b, c);
    Split(b, s);
    ZelDrvD *stack = StartChild(a.record(), ZM_START_STACK);
    ASSERT_NE(stack, nullptr);
    ZelDrvD *atB = stack->Destination.Self;
    ASSERT_NE(atB, nullptr);
    // The children are linked like their drivers, so the stacks made in s and c are found through
    // the Dup and Destination of b's stack.
    ZelDrvD *atS = atB->Dup.Self, *atC = atB->Destination.Self;
    ASSERT_NE(atS, nullptr);
    ASSERT_NE(atC, nullptr);
    char bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(ZelDrvPutDataDest(stack, bytes, 4, 0), 0);
    for (const ZelDrvD *record : {atB, atS, atC}) {
        EXPECT_EQ(pipe.CountTo(record, ZM_PUT_DATA), 1u);
    }
    for (const auto &entry : pipe.Logged(ZM_PUT_DATA)) {
        EXPECT_EQ(entry.p1, 4u);
        EXPECT_EQ(entry.p2, reinterpret_cast<uintptr_t>(bytes));
    }
    // The tail's refusal is the answer; a split's refusal stops the bytes
    // before the destination.
    pipe.Answer(c.record(), ZM_PUT_DATA, ZERR_CANT_WRITE, 1);
    EXPECT_EQ(ZelDrvPutDataDest(stack, bytes, 4, 0), ZERR_CANT_WRITE);
    pipe.Answer(s.record(), ZM_PUT_DATA, ZERR_NO_MEMORY, 1);
    EXPECT_EQ(ZelDrvPutDataDest(stack, bytes, 4, 0), ZERR_NO_MEMORY);
    // Three puts were made. The first passed, the second reached c and was refused there, and the
    // third ended at s, so c's stack has seen two.
    EXPECT_EQ(pipe.CountTo(atC, ZM_PUT_DATA), 2u);

    ZelDrvD *page = StartChild(stack, ZM_START_PAGE);
    ASSERT_NE(page, nullptr);
    ZelDrvD *zone = StartChild(page, ZM_START_ZONE);
    ASSERT_NE(zone, nullptr);
    ZelDrvD *zoneAtB = zone->Destination.Self;
    ASSERT_NE(zoneAtB, nullptr);
    // The zone's counts must not be mixed with entries from the stack above, so the log starts
    // empty here.
    pipe.ClearLog();
    EXPECT_EQ(ZelDrvPutDataDest(zone, bytes, 4, 0), 0);
    EXPECT_EQ(pipe.CountTo(zoneAtB, ZM_PUT_DATA), 1u);
    EXPECT_EQ(pipe.CountTo(zoneAtB->Dup.Self, ZM_PUT_DATA), 1u) << "a zone's data reach the split";
    EXPECT_EQ(pipe.CountTo(zoneAtB->Destination.Self, ZM_PUT_DATA), 0u) << "and go no further";
    EXPECT_EQ(ZelDrvEndStack(stack), 0);
}

// A number the default handler has no answer of its own for, so it is passed along the pipe.
constexpr uint32_t kDriverMessage = 0x650;

TEST_F(Pipe, UnknownMessagesGoToTheSplitThenTheDestination) {
    PipeDriver a(pipe), s1(pipe), b(pipe), s2(pipe), c(pipe);
    Link(a, b);
    Link(b, c);
    Split(a, s1);
    Split(b, s2);
    // The word is 0x12342650: a high half that must survive, bit 13 set, and the message number.
    // The splits should see 0x12340650, while b and c see 0x12342650 again.
    const uint32_t word = 0x12340000u | 0x2000u | kDriverMessage;
    EXPECT_EQ(ZelDrvSend(a.record(), word, 7, 9), 0);
    for (const PipeDriver *driver : {&a, &s1, &b, &s2, &c}) {
        // Logged compares the message number alone, so it finds the entries of the splits and of
        // the pipe although their other bits differ.
        auto logged = pipe.Logged(kDriverMessage);
        size_t seen = 0;
        for (const auto &entry : logged) {
            if (entry.record != driver->record()) continue;
            ++seen;
            bool split = driver == &s1 || driver == &s2;
            EXPECT_EQ(entry.message, split ? 0x12340000u | kDriverMessage : word)
                << "a split gets bits 12 to 15 cleared, the destination the message as it is";
            EXPECT_EQ(entry.p1, 7u);
            EXPECT_EQ(entry.p2, 9u);
        }
        EXPECT_EQ(seen, 1u);
    }

    pipe.ClearLog();
    pipe.Answer(s1.record(), kDriverMessage, 17);
    // s1 comes before b in the pass, so its 17 goes straight back to the caller. An answer of 0 is
    // what lets a message travel on.
    EXPECT_EQ(ZelDrvSend(a.record(), kDriverMessage, 0, 0), 17) << "a non-zero answer ends the pass";
    EXPECT_EQ(pipe.CountTo(b.record(), kDriverMessage), 0u);
}

TEST_F(Pipe, NoSplitMessageLeavesOutEverySplitDownThePipe) {
    PipeDriver a(pipe), s1(pipe), b(pipe), s2(pipe), c(pipe);
    Link(a, b);
    Link(b, c);
    Split(a, s1);
    Split(b, s2);
    // The flag has to stay in the word when a passes it to b. If it were removed there, b would
    // send the message to s2.
    const uint32_t word = 0x00560000u | ZM_NO_SPLIT | kDriverMessage;
    EXPECT_EQ(ZelDrvSend(a.record(), word, 1, 2), 0);
    EXPECT_EQ(pipe.CountTo(s1.record(), kDriverMessage), 0u);
    EXPECT_EQ(pipe.CountTo(s2.record(), kDriverMessage), 0u);
    auto logged = pipe.Logged(kDriverMessage);
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[1].record, b.record());
    EXPECT_EQ(logged[1].message, word);
    EXPECT_EQ(logged[2].record, c.record());
    EXPECT_EQ(logged[2].message, word);
}

TEST_F(Pipe, TagSetsReachTheDriversThatHoldTheTag) {
    PipeDriver a(pipe), b(pipe);
    Link(a, b);
    constexpr uint16_t kTag = 0x600;
    ASSERT_EQ(ZelTagCreate(b.record(), 0, kTag, ZEL_TYPE_LONG), 0);
    // a does not hold the tag, so the set finds nothing to change there and goes on to b.
    EXPECT_EQ(ZelTagSetLong(a.record(), kTag, 0, 5), 0);
    int32_t value = 0;
    ASSERT_EQ(ZelTagGetLong(b.record(), kTag, 0, &value), 0);
    EXPECT_EQ(value, 5);

    pipe.Answer(b.record(), ZM_TAG_SET_LONG, ZERR_SCANNER_BUSY, 1);
    EXPECT_EQ(ZelTagSetLong(a.record(), kTag, 0, 6), ZERR_SCANNER_BUSY);
    EXPECT_EQ(ZelTagSetLength(a.record(), kTag, 2), 0);
    uint32_t length = 0;
    ASSERT_EQ(ZelTagGetLength(b.record(), kTag, &length), 0);
    EXPECT_EQ(length, 2u);

    // Local tags stay where they are set, whatever the answer.
    ASSERT_EQ(ZelTagCreate(b.record(), 0, ZEL_TAG_LOCAL_FIRST, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagCreate(a.record(), 0, ZEL_TAG_LOCAL_LAST, ZEL_TYPE_LONG), 0);
    pipe.ClearLog();
    EXPECT_EQ(ZelTagSetLong(a.record(), ZEL_TAG_LOCAL_FIRST, 0, 1), 0);
    EXPECT_EQ(ZelTagSetLong(a.record(), ZEL_TAG_LOCAL_LAST, 0, 1), 0);
    EXPECT_EQ(pipe.CountTo(b.record(), ZM_TAG_SET_LONG), 0u);
    // A set for an unknown tag at the end of the pipe is no error.
    EXPECT_EQ(ZelTagSetLong(a.record(), 0x6FE, 0, 1), 0);
    // The log was cleared before the local sets, so this one entry is the set of the unknown tag.
    // It travelled to b, found no holder, and still counted as success.
    EXPECT_EQ(pipe.CountTo(b.record(), ZM_TAG_SET_LONG), 1u);
}

TEST_F(Pipe, RegionReadAndTagCheckGoDownThePipe) {
    PipeDriver a(pipe), b(pipe);
    Link(a, b);
    constexpr uint16_t kRegion = 0x69B;
    ASSERT_EQ(ZelTagCreate(b.record(), 0, kRegion, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(b.record(), kRegion, 0, 3), 0);
    int32_t value = 0;
    // b alone holds this tag, so the value read at a has come up the pipe. Tag 0x69C is held by
    // neither driver, and the error for it carries a's source.
    EXPECT_EQ(ZelTagGetLong(a.record(), kRegion, 0, &value), 0);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(ZelTagGetLong(a.record(), 0x69C, 0, &value), a.Packed(ZERR_TAG_NOT_FOUND));
    EXPECT_EQ(ZelTagCheck(a.record(), 0x600), 0);
    EXPECT_EQ(pipe.CountTo(b.record(), ZM_TAG_CHECK), 1u);
}

class Strings : public Pipe {
protected:
    std::string Get(const void *handle, int32_t code, int32_t *length) {
        char buffer[ZEL_TEXT_SIZE];
        // The filling makes an untouched buffer recognizable. It then comes back as ZEL_TEXT_SIZE
        // - 1 marks, because the last byte is always set to the terminator so that the string ends
        // inside the buffer.
        std::memset(buffer, '#', sizeof buffer);
        *length = ZelDrvGetString(handle, code, buffer);
        buffer[sizeof buffer - 1] = '\0';
        return buffer;
    }
    static int32_t Code(int number, uint16_t source) {
        // The source identifier goes into the low bits of the code and tells the lookup whose text
        // is meant. Source 0 names no driver. The combination is done unsigned and converted back
        // at the end.
        return static_cast<int32_t>(static_cast<uint32_t>(ZEL_STRING_CODE(number)) | source);
    }
};

TEST_F(Strings, ComeFromTheDriverThatMadeTheCode) {
    PipeDriver a(pipe), b(other), s(other);
    Link(a, b);
    const uint16_t mine = a.record()->Error, theirs = b.record()->Error;
    ASSERT_NE(mine, theirs) << "each module has a source of its own";
    ASSERT_EQ(s.record()->Error, theirs);
    // A source that belongs to neither module: with sources 1 and 2, for example, it would be 4.
    // The cast keeps it within 16 bits.
    const uint16_t nobody = static_cast<uint16_t>(mine + theirs + 1);
    int32_t length = 0;
    EXPECT_EQ(Get(a.record(), Code(4700, 0), &length), "Pipe driver text");
    EXPECT_EQ(length, 16);
    EXPECT_EQ(Get(a.record(), Code(4700, mine), &length), "Pipe driver text");
    EXPECT_EQ(Get(a.record(), Code(4700, theirs), &length), "Other driver text");
    EXPECT_EQ(length, 17);
    // Nobody in the pipe made this code: no text, and the buffer untouched.
    EXPECT_EQ(Get(a.record(), Code(4700, nobody), &length), std::string(ZEL_TEXT_SIZE - 1, '#'));
    EXPECT_EQ(length, 0);
    // Through the split: b is cut off, s answers for its source.
    ASSERT_EQ(ZelDrvLink(a.record(), nullptr), 0);
    // b's module is still loaded, but a no longer leads to it. The lookup follows the links of the
    // pipe and does not search the loaded modules.
    EXPECT_EQ(Get(a.record(), Code(4700, theirs), &length), std::string(ZEL_TEXT_SIZE - 1, '#'));
    Split(a, s);
    EXPECT_EQ(Get(a.record(), Code(4700, theirs), &length), "Other driver text");
    EXPECT_EQ(length, 17);
    // A library text the driver does not have comes from the library.
    EXPECT_EQ(Get(a.record(), Code(4500, 0), &length), "Not enough memory.");

    char text[ZEL_TEXT_SIZE] = {};
    EXPECT_EQ(ZelDrvGetError(nullptr, &a.handle(), Code(4700, theirs), text, sizeof text), 17);
    EXPECT_STREQ(text, "Other driver text");

    // The codes a driver builds with ZelError carry its second identifier.
    ASSERT_EQ(ZelDrvSend(a.record(), ZM_SET_HERROR_ID, 0x33, 0), 0);
    // The code now carries 0x33, which differs from the identifier in Error that the earlier
    // lookups used. -4700 is 0xEDA4 in 16 bits, so the code is 0xEDA40033, and a has to recognize
    // it as its own.
    EXPECT_EQ(Get(a.record(), ZelError(a.record(), -4700), &length), "Pipe driver text");
}

TEST_F(Strings, DriverWithoutTextsFallsBackToTheLibrary) {
    PipeDriver d(silent);
    int32_t length = 0;
    EXPECT_EQ(Get(d.record(), Code(4502, 0), &length), "Tag not found.");
    EXPECT_EQ(length, 14);
    // The source is this driver's own, so a placeholder text is written, unlike a code that nobody
    // in the pipe made, where the buffer stays as it was. The length is 0 in both cases, so test
    // the length, not the buffer.
    EXPECT_EQ(Get(d.record(), Code(4700, d.record()->Error), &length), "String not found (-4700)");
    EXPECT_EQ(length, 0);
}

// Forwarding the settings of a's stack to b's stack, and from there on to
// c's: every kind of tag, the local ones left out.
TEST_F(Pipe, ForwardCopiesEveryTagTypeDownThePipe) {
    PipeDriver a(pipe), b(pipe), c(pipe);
    Link(a, b);
    Link(b, c);
    ZelDrvD *ar = a.record();
    struct Kind {
        uint16_t tag, type;
    };
    const Kind kinds[] = {{0x601, ZEL_TYPE_BYTE},  {0x602, ZEL_TYPE_SHORT}, {0x603, ZEL_TYPE_LONG},
                          {0x604, ZEL_TYPE_ASCII}, {0x605, ZEL_TYPE_ASCII}, {0x606, ZEL_TYPE_RATIONAL},
                          {0x607, ZEL_TYPE_LONG},  {0x701, ZEL_TYPE_LONG}};
    // A set takes effect where the tag is held, so each driver needs all the tags beforehand.
    // Otherwise a value could get lost on the way without an error.
    for (const PipeDriver *driver : {&a, &b, &c})
        for (const Kind &kind : kinds) ASSERT_EQ(ZelTagCreate(driver->record(), 0, kind.tag, kind.type), 0);

    ASSERT_EQ(ZelTagSetLength(ar, 0x601, 2), 0);
    ASSERT_EQ(ZelTagSetLong(ar, 0x601, 0, -3), 0);
    ASSERT_EQ(ZelTagSetLong(ar, 0x601, 1, 0x7F), 0);
    ASSERT_EQ(ZelTagSetLength(ar, 0x602, 5), 0);
    // 0xFFFF checks the sign: read back as a long it has to be -1, which the cast in the loop
    // below expects.
    const uint16_t shorts[5] = {1, 2, 3, 0xFFFF, 5};
    ASSERT_EQ(ZelTagSetShortMany(ar, 0x602, 5, reinterpret_cast<uintptr_t>(shorts)), 0);
    ASSERT_EQ(ZelTagSetLong(ar, 0x603, 0, 123456), 0);
    ASSERT_EQ(ZelTagSetAscii(ar, 0x604, "Letter"), 0);
    ASSERT_EQ(ZelTagSetLength(ar, 0x604, 5), 0);  // cut below the terminator
    ASSERT_EQ(ZelTagSetLength(ar, 0x605, 0), 0);  // no text at all
    ASSERT_EQ(ZelTagSetLength(ar, 0x606, 2), 0);
    const int32_t first[2] = {300, 1}, second[2] = {600, 2};
    ASSERT_EQ(ZelTagSetRational(ar, 0x606, 0, first), 0);
    ASSERT_EQ(ZelTagSetRational(ar, 0x606, 1, second), 0);
    ASSERT_EQ(ZelTagSetLong(ar, 0x607, 0, 1), 0);
    ASSERT_EQ(ZelTagSetLong(ar, 0x701, 0, 99), 0);

    ZelDrvD *stack = StartChild(ar, ZM_START_STACK);
    ASSERT_NE(stack, nullptr);
    // The stack's own value of a tag its driver also holds loses.
    ASSERT_EQ(ZelTagCreate(stack, 0, 0x607, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(stack, 0x607, 0, 2), 0);

    // Without a target the values go to the record's own destination, and from there down the
    // pipe. Tag 0x607 is sent as the stack's 2 first and as the driver's 1 afterwards, so 1
    // remains.
    ASSERT_EQ(ZelDrvForward(stack, nullptr), 0);
    for (const PipeDriver *driver : {&b, &c}) {
        SCOPED_TRACE(driver == &b ? "b" : "c");
        ZelDrvD *r = driver->record();
        int32_t value = 0;
        uint32_t length = 0;
        ASSERT_EQ(ZelTagGetLength(r, 0x601, &length), 0);
        EXPECT_EQ(length, 2u);
        ASSERT_EQ(ZelTagGetLong(r, 0x601, 1, &value), 0);
        EXPECT_EQ(value, 0x7F);
        ASSERT_EQ(ZelTagGetLong(r, 0x601, 0, &value), 0);
        EXPECT_EQ(value, -3);
        for (uint16_t k = 0; k < 5; ++k) {
            ASSERT_EQ(ZelTagGetLong(r, 0x602, k, &value), 0);
            EXPECT_EQ(value, static_cast<int16_t>(shorts[k]));
        }
        ASSERT_EQ(ZelTagGetLong(r, 0x603, 0, &value), 0);
        EXPECT_EQ(value, 123456);
        char text[16];
        std::memset(text, '#', sizeof text);
        ASSERT_EQ(ZelTagGetAscii(r, 0x604, sizeof text, text), 0);
        // Five characters without a terminator were set at a. The buffer was filled with marks, so
        // a terminator missing on arrival would show up as a longer text.
        EXPECT_STREQ(text, "Lette");
        ASSERT_EQ(ZelTagGetLength(r, 0x605, &length), 0);
        // The length 0 at a does not arrive as 0: the receiving tag has one element.
        EXPECT_EQ(length, 1u);
        int32_t pair[2];
        ASSERT_EQ(ZelTagGetRational(r, 0x606, 1, pair), 0);
        EXPECT_EQ(pair[0], 600);
        EXPECT_EQ(pair[1], 2);
        ASSERT_EQ(ZelTagGetLong(r, 0x607, 0, &value), 0);
        EXPECT_EQ(value, 1) << "the ancestor's value arrives last";
        ASSERT_EQ(ZelTagGetLong(r, 0x701, 0, &value), 0);
        EXPECT_EQ(value, 0) << "local tags are not forwarded";
    }
    EXPECT_EQ(ZelDrvEndStack(stack), 0);
}

TEST_F(Pipe, ForwardAlsoRunsThroughTheSplit) {
    PipeDriver a(pipe), s(pipe), t(pipe);
    Split(a, s);
    Link(s, t);
    for (const PipeDriver *driver : {&a, &s, &t}) ASSERT_EQ(ZelTagCreate(driver->record(), 0, 0x603, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(a.record(), 0x603, 0, 4), 0);
    ASSERT_EQ(ZelTagSetLong(s.record(), 0x603, 0, 5), 0);
    // a has no destination: only its split forwards, to its own destination.
    ASSERT_EQ(ZelDrvForward(a.record(), nullptr), 0);
    // The three entries are the forward at a, at its split s and at t. The message reaches t
    // because s passes it on to its own destination.
    ASSERT_EQ(pipe.Logged(ZM_FORWARD).size(), 3u);
    EXPECT_EQ(pipe.CountTo(s.record(), ZM_FORWARD), 1u);
    int32_t value = 0;
    ASSERT_EQ(ZelTagGetLong(t.record(), 0x603, 0, &value), 0);
    // t gets the 5 of s and not the 4 of a: a's values have no destination to go to.
    EXPECT_EQ(value, 5);
}

TEST_F(Pipe, ForwardToAGivenTargetGoesNoFurther) {
    PipeDriver a(pipe), b(pipe), c(pipe);
    Link(b, c);
    for (const PipeDriver *driver : {&a, &b, &c}) ASSERT_EQ(ZelTagCreate(driver->record(), 0, 0x603, ZEL_TYPE_LONG), 0);
    ASSERT_EQ(ZelTagSetLong(a.record(), 0x603, 0, 8), 0);
    // a and b are not linked, so the handle given here is the sole way from one to the other.
    ASSERT_EQ(ZelDrvForward(a.record(), &b.handle()), 0);
    int32_t value = 0;
    ASSERT_EQ(ZelTagGetLong(b.record(), 0x603, 0, &value), 0);
    EXPECT_EQ(value, 8);
    ASSERT_EQ(ZelTagGetLong(c.record(), 0x603, 0, &value), 0);
    EXPECT_EQ(value, 8) << "b's set of a tag it holds still passes down its pipe";
    // c received its value through b's handling of the set, not through a forward: b was sent tag
    // values but no forward message.
    EXPECT_EQ(pipe.CountTo(b.record(), ZM_FORWARD), 0u);

    // Forwarding sends the length of a tag as well as its value, so a target that refuses the
    // length makes the whole forward fail with its error.
    pipe.Answer(b.record(), ZM_TAG_SET_LENGTH, ZERR_SCANNER_BUSY);
    EXPECT_EQ(ZelDrvForward(a.record(), &b.handle()), ZERR_SCANNER_BUSY);
}

}  // namespace
}  // namespace zel::test
