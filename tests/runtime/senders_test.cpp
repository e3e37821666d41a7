// The senders: a message goes to the procedure of the handle or link, and
// an absent link sends nothing and answers zero.

#include <gtest/gtest.h>

#include <zel/zel.h>

namespace {

int calls = 0;
int32_t ZEL_CALL Counting(ZelDrvD *, uint32_t, uintptr_t, uintptr_t) {
    ++calls;
    return 7;
}

TEST(Senders, AbsentLinksSendNothingAndAnswerZero) {
    ZelDrvD record{};
    calls = 0;
    EXPECT_EQ(ZelDrvSendDest(&record, ZM_PAGE_LOADED, 0, 0), 0);
    EXPECT_EQ(ZelDrvSendDup(&record, ZM_PAGE_LOADED, 0, 0), 0);
    // A link with a procedure but no Self is still absent.
    record.Destination.lpfnProc = Counting;
    record.Dup.lpfnProc = Counting;
    EXPECT_EQ(ZelDrvSendDest(&record, ZM_PAGE_LOADED, 0, 0), 0);
    EXPECT_EQ(ZelDrvSendDup(&record, ZM_PAGE_LOADED, 0, 0), 0);
    EXPECT_EQ(calls, 0);

    ZelDrvD next{};
    record.Destination.Self = &next;
    record.Dup.Self = &next;
    EXPECT_EQ(ZelDrvSendDest(&record, ZM_PAGE_LOADED, 0, 0), 7);
    EXPECT_EQ(ZelDrvSendDup(&record, ZM_PAGE_LOADED, 0, 0), 7);
    EXPECT_EQ(calls, 2);
}

}  // namespace
