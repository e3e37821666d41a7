// Pipe editing: the tail, appending, cutting before a driver and cutting
// the tail, on drivers that leave the links to the default handler and on
// drivers that answer the link messages themselves; pipes that would run
// in a circle are refused, and one made by hand ends a walk.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstring>

#include "support/tag_test_driver.h"

namespace zel::test {
namespace {

// Compares all bytes, which is exact for a handle: it is four pointer-wide words with no padding
// between them.
bool Same(const ZelDrvHandle &a, const ZelDrvHandle &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reads the link straight from the record without sending a message. It is right only for drivers
// that leave links to the default handler; one that keeps its own link shows null here.
ZelDrvD *NextOf(const TestDriver &driver) { return driver.record()->Destination.Self; }

// Starts each test with the pipe a, b, c, where c has no next driver. The drivers log the messages
// they get, so tests can check both the links and how many messages a call sent.
class ThreeDrivers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZelDrvLink(a.record(), &b.handle()), 0);
        ASSERT_EQ(ZelDrvLink(b.record(), &c.handle()), 0);
    }
    TestDriver a{0x0A}, b{0x0B}, c{0x0C};
};

TEST(PipeTail, OfOneDriverIsItsOwnHandle) {
    TestDriver a;
    ZelDrvHandle tail;
    // Filling the handle with a pattern makes any word the call fails to write show up in the
    // comparison.
    std::memset(&tail, 0x5A, sizeof tail);
    ASSERT_EQ(ZelDrvGetTail(&a.handle(), &tail), 0);
    EXPECT_TRUE(Same(tail, a.handle()));
}

TEST_F(ThreeDrivers, TailIsTheLastDriversHandleInAllFourWords) {
    ZelDrvHandle tail{};
    // The walk asks each driver for its link until one has none, then returns that driver's
    // handle. Starting at b instead of a must end at the same c.
    ASSERT_EQ(ZelDrvGetTail(&a.handle(), &tail), 0);
    EXPECT_TRUE(Same(tail, c.handle()));
    // A record serves as the head as well.
    ASSERT_EQ(ZelDrvGetTail(b.record(), &tail), 0);
    EXPECT_TRUE(Same(tail, c.handle()));
}

TEST(PipeTail, AHeadWithoutProcedureIsItsOwnTailAndNothingIsSent) {
    ZelDrvHandle empty{};
    // Only the module word is set. Without a procedure there is nobody to ask for a link, so the
    // head comes back unchanged, this word included.
    empty.hModule = reinterpret_cast<void *>(0x1234);
    ZelDrvHandle tail;
    std::memset(&tail, 0x5A, sizeof tail);
    ASSERT_EQ(ZelDrvGetTail(&empty, &tail), 0);
    EXPECT_TRUE(Same(tail, empty));
}

TEST_F(ThreeDrivers, NullArgumentsAndLinkErrorsLeaveTheTailUntouched) {
    ZelDrvHandle tail;
    std::memset(&tail, 0x5A, sizeof tail);
    const ZelDrvHandle before = tail;
    EXPECT_EQ(ZelDrvGetTail(nullptr, &tail), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvGetTail(&a.handle(), nullptr), ZERR_BAD_PARAM);
    // A hook that returns a value answers the message itself; nullopt leaves it to the driver's
    // normal handling. Here a answers properly and b fails, so the error arises in the middle of
    // the walk, and the tail may be written only once the walk has succeeded.
    b.hook = [](ZelDrvD *, uint32_t message, uintptr_t, uintptr_t) -> std::optional<int32_t> {
        if (ZM_MESSAGE(message) == ZM_GET_LINK) return ZERR_NOT_RESPONDING;
        return std::nullopt;
    };
    EXPECT_EQ(ZelDrvGetTail(&a.handle(), &tail), ZERR_NOT_RESPONDING);
    EXPECT_TRUE(Same(tail, before));
}

TEST(PipeAppend, TwiceAppendsInOrderAndAnswersTheTailsLink) {
    TestDriver a, b, c;
    ASSERT_EQ(ZelDrvAppend(&a.handle(), &b.handle()), 0);
    // The call again names a as the head, but the walk now ends at b, so c is linked behind b and
    // not in place of it.
    ASSERT_EQ(ZelDrvAppend(&a.handle(), &c.handle()), 0);
    EXPECT_EQ(NextOf(a), b.record());
    EXPECT_EQ(NextOf(b), c.record());
    EXPECT_EQ(NextOf(c), nullptr);
    EXPECT_TRUE(Same(b.record()->Destination, c.handle())) << "the tail keeps a copy of the handle";

    TestDriver d;
    // c is the tail at this point and refuses the link. Its own error code must reach the caller
    // unchanged, and the count below shows that it was asked just once.
    c.hook = [](ZelDrvD *, uint32_t message, uintptr_t, uintptr_t) -> std::optional<int32_t> {
        if (ZM_MESSAGE(message) == ZM_LINK) return ZERR_BAD_SCANNER_PARAMS;
        return std::nullopt;
    };
    EXPECT_EQ(ZelDrvAppend(&a.handle(), &d.handle()), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(c.count(ZM_LINK), 1u);
}

TEST(PipeAppend, RefusesWhatDesignatesNoDriverWithoutSendingAnything) {
    TestDriver a, b;
    // A null pointer is a bad parameter, whereas a handle without a procedure counts as not
    // loaded.
    ZelDrvHandle empty{};
    EXPECT_EQ(ZelDrvAppend(nullptr, &b.handle()), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvAppend(&a.handle(), nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvAppend(&empty, &b.handle()), ZERR_NOT_LOADED);
    EXPECT_EQ(ZelDrvAppend(&a.handle(), &empty), ZERR_NOT_LOADED);
    // A procedure alone is not enough: a handle without a record is refused as well.
    ZelDrvHandle withoutRecord = b.handle();
    withoutRecord.Self = nullptr;
    EXPECT_EQ(ZelDrvAppend(&a.handle(), &withoutRecord), ZERR_NOT_LOADED);
    EXPECT_EQ(a.count(ZM_LINK), 0u);
    EXPECT_EQ(NextOf(a), nullptr);
}

TEST_F(ThreeDrivers, AppendingADriverOfThePipeIsRefusedAndChangesNothing) {
    // Any of the three would close a circle at the tail: c would lead back to a, to b or to
    // itself. The refusal has to come before c is sent a link message.
    for (TestDriver *again : {&a, &b, &c}) {
        SCOPED_TRACE(again->source());
        EXPECT_EQ(ZelDrvAppend(&a.handle(), &again->handle()), ZERR_BAD_PARAM);
        EXPECT_EQ(NextOf(a), b.record());
        EXPECT_EQ(NextOf(b), c.record());
        EXPECT_EQ(NextOf(c), nullptr);
    }
    EXPECT_EQ(c.count(ZM_LINK), 0u);
    // So is a pipe that leads into this one.
    TestDriver x;
    // x is not in the pipe itself, but its link leads to b, so appending it would give a, b, c, x,
    // b and so on. The check must follow the links of the appended pipe, not just look at its
    // head.
    ASSERT_EQ(ZelDrvLink(x.record(), &b.handle()), 0);
    EXPECT_EQ(ZelDrvAppend(&a.handle(), &x.handle()), ZERR_BAD_PARAM);
    EXPECT_EQ(NextOf(c), nullptr);
    // A pipe of its own is appended whole.
    TestDriver y, z;
    ASSERT_EQ(ZelDrvLink(y.record(), &z.handle()), 0);
    // The result is a, b, c, y, z: only c gets a new link, and the one from y to z stays.
    ASSERT_EQ(ZelDrvAppend(&a.handle(), &y.handle()), 0);
    ZelDrvHandle tail{};
    ASSERT_EQ(ZelDrvGetTail(&a.handle(), &tail), 0);
    EXPECT_EQ(tail.Self, z.record());
}

TEST_F(ThreeDrivers, ACircleMadeByHandEndsEveryWalk) {
    ASSERT_EQ(ZelDrvLink(c.record(), &a.handle()), 0);
    // Removes the messages sent while linking, so the count below covers only the walk.
    for (TestDriver *driver : {&a, &b, &c}) driver->log.clear();
    ZelDrvHandle tail{};
    // A circle has no tail. Each driver is asked once, and the walk gives up when the link of c
    // names a, which it has already passed.
    EXPECT_EQ(ZelDrvGetTail(&a.handle(), &tail), ZERR_BAD_PARAM);
    EXPECT_EQ(a.count(ZM_GET_LINK) + b.count(ZM_GET_LINK) + c.count(ZM_GET_LINK), 3u)
        << "the walk stops where it came round";
    TestDriver outside;
    EXPECT_EQ(ZelDrvAppend(&a.handle(), &outside.handle()), ZERR_BAD_PARAM);
    // The answer is ZERR_BAD_PARAM and not ZERR_NOT_IN_PIPE, because the circle keeps the walk
    // from reaching an end.
    EXPECT_EQ(ZelDrvChopBeforeDriver(&a.handle(), &outside.handle()), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvChopTail(&a.handle()), ZERR_BAD_PARAM);
    // Cutting before the head is what opens the circle again.
    ASSERT_EQ(ZelDrvChopBeforeDriver(&a.handle(), &a.handle()), 0);
    EXPECT_EQ(NextOf(c), nullptr);
    ASSERT_EQ(ZelDrvGetTail(&a.handle(), &tail), 0);
    EXPECT_EQ(tail.Self, c.record());
}

TEST_F(ThreeDrivers, ChopBeforeLeavesTheTargetLoadedAndUnlinked) {
    // Cutting clears the link of the driver in front of the target, here b, which is found by
    // walking from the head.
    ASSERT_EQ(ZelDrvChopBeforeDriver(&a.handle(), &c.handle()), 0);
    EXPECT_EQ(NextOf(a), b.record());
    EXPECT_EQ(NextOf(b), nullptr);
    EXPECT_NE(c.record(), nullptr) << "cutting unloads nothing";
    ASSERT_EQ(ZelDrvChopBeforeDriver(&a.handle(), &b.handle()), 0);
    EXPECT_EQ(NextOf(a), nullptr);
}

TEST_F(ThreeDrivers, ChopBeforeFindsATargetWhoseProcedureWasSplicedOver) {
    ZelDrvHandle spliced = c.handle();
    // The target is recognized by its record, so a copy of the handle with another procedure still
    // matches.
    spliced.lpfnProc = ZelDrvDefault2;
    ASSERT_EQ(ZelDrvChopBeforeDriver(&a.handle(), &spliced), 0);
    EXPECT_EQ(NextOf(b), nullptr);
}

TEST_F(ThreeDrivers, ChopBeforeADriverOutsideThePipeWalksToTheEnd) {
    TestDriver outside;
    a.log.clear();
    b.log.clear();
    c.log.clear();
    EXPECT_EQ(ZelDrvChopBeforeDriver(&a.handle(), &outside.handle()), ZERR_NOT_IN_PIPE);
    // All three were asked for their link before the search gave up, and no link message was sent.
    EXPECT_EQ(a.count(ZM_GET_LINK) + b.count(ZM_GET_LINK) + c.count(ZM_GET_LINK), 3u);
    EXPECT_EQ(a.count(ZM_LINK) + b.count(ZM_LINK) + c.count(ZM_LINK), 0u);
    // In an open pipe no driver leads to the head, so there is no link to clear.
    EXPECT_EQ(ZelDrvChopBeforeDriver(&a.handle(), &a.handle()), ZERR_NOT_IN_PIPE) << "a head is not cut from itself";
    ZelDrvHandle noRecord = c.handle();
    // The link of the last driver has a null record too. A target without a record must not match
    // it, or the end of the pipe would pass for a hit.
    noRecord.Self = nullptr;
    EXPECT_EQ(ZelDrvChopBeforeDriver(&a.handle(), &noRecord), ZERR_NOT_IN_PIPE);
    EXPECT_EQ(NextOf(b), c.record());
}

TEST_F(ThreeDrivers, ChopBeforeRefusesNullsAndReturnsLinkErrorsWithNothingChanged) {
    ZelDrvHandle empty{};
    EXPECT_EQ(ZelDrvChopBeforeDriver(nullptr, &c.handle()), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvChopBeforeDriver(&a.handle(), nullptr), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvChopBeforeDriver(&empty, &c.handle()), ZERR_NOT_IN_PIPE);
    // b fails before its link to c is known, so the search ends with that error and nothing has
    // been cut yet.
    b.hook = [](ZelDrvD *, uint32_t message, uintptr_t, uintptr_t) -> std::optional<int32_t> {
        if (ZM_MESSAGE(message) == ZM_GET_LINK) return ZERR_HARDWARE;
        return std::nullopt;
    };
    EXPECT_EQ(ZelDrvChopBeforeDriver(&a.handle(), &c.handle()), ZERR_HARDWARE);
    EXPECT_EQ(NextOf(a), b.record());
    EXPECT_EQ(NextOf(b), c.record());
}

TEST(PipeChopTail, OfOneDriverIsRefusedAndChangesNothing) {
    TestDriver a;
    // The only driver is head and tail at once, so there is none in front of it whose link could
    // be cleared.
    EXPECT_EQ(ZelDrvChopTail(&a.handle()), ZERR_NOT_IN_PIPE);
    EXPECT_EQ(a.count(ZM_LINK), 0u);
    EXPECT_EQ(ZelDrvChopTail(nullptr), ZERR_BAD_PARAM);
}

TEST_F(ThreeDrivers, ChopTailLeavesTwoAndTheThirdLoaded) {
    ASSERT_EQ(ZelDrvChopTail(&a.handle()), 0);
    EXPECT_EQ(NextOf(a), b.record());
    EXPECT_EQ(NextOf(b), nullptr);
    EXPECT_EQ(c.record()->wType, ZEL_RECORD_DRIVER);
    // The pipe is now a, b, so this cut removes b. The third call finds a alone and is refused.
    ASSERT_EQ(ZelDrvChopTail(&a.handle()), 0);
    EXPECT_EQ(NextOf(a), nullptr);
    EXPECT_EQ(ZelDrvChopTail(&a.handle()), ZERR_NOT_IN_PIPE);
}

// A driver that keeps its destination itself, as a host of a filter chain
// does: the walks see only what its link messages answer.
TEST(PipeEditing, UsesOnlyTheLinkMessagesOfADriverThatAnswersThemItself) {
    TestDriver a, host, tail;
    // The link of the host lives here instead of in its record.
    ZelDrvHandle kept{};
    host.hook = [&kept](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t p2) -> std::optional<int32_t> {
        switch (ZM_MESSAGE(message)) {
        case ZM_LINK:
            // A null p1 removes the link. Storing an empty handle makes the next ZM_GET_LINK
            // report the end of the pipe.
            kept = p1 ? *reinterpret_cast<const ZelDrvHandle *>(p1) : ZelDrvHandle{};
            return 0;
        case ZM_GET_LINK:
            *reinterpret_cast<ZelDrvHandle *>(p2) = kept;
            return 0;
        default:
            return std::nullopt;
        }
    };
    ASSERT_EQ(ZelDrvAppend(&a.handle(), &host.handle()), 0);
    // The append has to learn from the host's answer that it is the tail, then hand it the new
    // link by message. Had it read or written the record, kept would stay empty.
    ASSERT_EQ(ZelDrvAppend(&a.handle(), &tail.handle()), 0);
    EXPECT_EQ(host.record()->Destination.Self, nullptr) << "the host keeps the link itself";
    EXPECT_EQ(kept.Self, tail.record());
    ZelDrvHandle found{};
    ASSERT_EQ(ZelDrvGetTail(&a.handle(), &found), 0);
    EXPECT_EQ(found.Self, tail.record());
    ASSERT_EQ(ZelDrvChopTail(&a.handle()), 0);
    // The cut reached the host as a link message too. The link from a to the host is untouched, so
    // the host is the new tail.
    EXPECT_EQ(kept.Self, nullptr);
    EXPECT_EQ(NextOf(a), host.record());
}

}  // namespace
}  // namespace zel::test
