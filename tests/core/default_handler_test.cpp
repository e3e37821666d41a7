// The default handler's own answers: links, source identifiers, the
// routes not in this build, records without a record argument, the driver
// record, and running out of memory while a start runs down a pipe.

#include <gtest/gtest.h>

#include <zel/driver.hpp>
#include <zel/zel.h>

#include <cstring>

#include "runtime/hooks.h"
#include "runtime/memory_internal.h"
#include "support/allocation_failures.h"
#include "support/tag_test_driver.h"

namespace zel::test {
namespace {

bool IsClear(const ZelDrvHandle &handle) {
    const ZelDrvHandle empty{};
    return std::memcmp(&handle, &empty, sizeof handle) == 0;
}

TEST(DefaultHandler, LinksAreCopiedAndClearedBySelfOnly) {
    TestDriver a, b;
    ZelDrvHandle link;
    std::memset(&link, 0x77, sizeof link);
    EXPECT_EQ(ZelDrvGetLink(a.record(), &link), 0);
    EXPECT_TRUE(IsClear(link)) << "no destination: four zero words";
    std::memset(&link, 0x77, sizeof link);
    EXPECT_EQ(ZelDrvGetSplit(a.record(), &link), 0);
    EXPECT_TRUE(IsClear(link));

    ASSERT_EQ(ZelDrvLink(a.record(), &b.handle()), 0);
    ASSERT_EQ(ZelDrvGetLink(a.record(), &link), 0);
    EXPECT_EQ(std::memcmp(&link, &b.handle(), sizeof link), 0);
    ASSERT_EQ(ZelDrvSplit(a.record(), &b.handle()), 0);
    EXPECT_EQ(a.record()->Dup.Self, b.record());

    ASSERT_EQ(ZelDrvLink(a.record(), nullptr), 0);
    EXPECT_EQ(a.record()->Destination.Self, nullptr);
    EXPECT_EQ(a.record()->Destination.lpfnProc, b.handle().lpfnProc) << "only Self is cleared";
    ASSERT_EQ(ZelDrvGetLink(a.record(), &link), 0);
    EXPECT_TRUE(IsClear(link));
    ASSERT_EQ(ZelDrvSplit(a.record(), nullptr), 0);
    EXPECT_EQ(a.record()->Dup.Self, nullptr);
    EXPECT_EQ(ZelDrvGetLink(a.record(), nullptr), a.Packed(ZERR_BAD_PARAM));
}

TEST(DefaultHandler, SourceIdentifiersKeepTheirLowHalf) {
    TestDriver a;
    ASSERT_EQ(ZelDrvSend(a.record(), ZM_SET_ERROR_ID, 0xABCD1234u, 0), 0);
    EXPECT_EQ(a.record()->Error, 0x1234);
    ASSERT_EQ(ZelDrvSend(a.record(), ZM_SET_HERROR_ID, 0x00010007u, 0), 0);
    EXPECT_EQ(a.record()->HErrorID, 7);
    EXPECT_EQ(static_cast<uint32_t>(ZelError(a.record(), static_cast<int16_t>(ZERR_NO_MEMORY))), 0xEE6C0007u);
}

// The dialogs run through the hook the dialogs layer sets (core/hooks.h):
// with the record, the parent window and the options, answered raw and
// never passed down the pipe. Without a display the about and configure
// dialogs answer 0, as they do however they end, and so does the settings
// dialog unless asked for its outcome (-1: it could not be shown); the
// area dialog answers "Unknown error.", as a dialog that could not be
// created.
TEST(DefaultHandler, DialogsRunThroughTheirHookAndStayWithTheDriver) {
    TestDriver a, b;
    ASSERT_EQ(ZelDrvLink(a.record(), &b.handle()), 0);
    b.log.clear();
    EXPECT_EQ(ZelDrvSetDialog(a.record(), 0, 0, 0), 0);
    EXPECT_EQ(ZelDrvSetDialog(a.record(), 0, 0, ZEL_SETDLG_RETURN_RESULT), -1);
    EXPECT_EQ(ZelDrvAboutBox(a.record(), 0), 0);
    EXPECT_EQ(ZelDrvConfigure(a.record(), 0), 0);
    EXPECT_EQ(ZelDrvAreaDialog(a.record(), 0, 0, 0), ZERR_UNKNOWN);
    // The settings dialog asks the driver for its name, which this one
    // (without texts of its own) passes on; no dialog message goes on.
    for (uint32_t m : {ZM_SET_DIALOG, ZM_ABOUT_BOX, ZM_CONFIGURE, ZM_AREA_DIALOG}) EXPECT_EQ(b.count(m), 0u) << m;

    struct Seen {
        ZelDrvD *record;
        uint32_t message;
        uintptr_t p1, p2;
    };
    static Seen seen;
    hooks::ScopedHook<hooks::DialogFunction> hook(
        hooks::dialog, [](ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) -> int32_t {
            seen = {record, message, p1, p2};
            return 0x1234;
        });
    EXPECT_EQ(ZelDrvAreaDialog(a.record(), 0x55, 0, 0x18), 0x1234) << "raw answer";
    EXPECT_EQ(seen.record, a.record());
    EXPECT_EQ(seen.message, uint32_t{ZM_AREA_DIALOG});
    EXPECT_EQ(seen.p1, 0x55u);
    EXPECT_EQ(seen.p2, 0x18u);
    {
        hooks::ScopedHook<hooks::DialogFunction> none(hooks::dialog, nullptr);
        EXPECT_EQ(ZelDrvAboutBox(a.record(), 0), ZERR_CANCELLED) << "a program without dialogs";
    }
    EXPECT_EQ(static_cast<uint32_t>(ZelDrvDefault2(nullptr, ZM_CONFIGURE, 0, 0)), 0xEE6B0000u)
        << "no record to show a dialog for";
    for (uint32_t m : {ZM_SET_DIALOG, ZM_ABOUT_BOX, ZM_CONFIGURE, ZM_AREA_DIALOG}) EXPECT_EQ(b.count(m), 0u) << m;
}

TEST(DefaultHandler, InitializeIsAnsweredHereAndOtherMessagesPassOn) {
    TestDriver a, b;
    ASSERT_EQ(ZelDrvLink(a.record(), &b.handle()), 0);
    EXPECT_EQ(ZelDrvSend(a.record(), ZM_INITIALIZE, 0, 0), 0);
    EXPECT_EQ(b.count(ZM_INITIALIZE), 0u);
    b.hook = [](ZelDrvD *, uint32_t message, uintptr_t, uintptr_t) -> std::optional<int32_t> {
        if (ZM_MESSAGE(message) == ZM_OPEN_IF) return ZERR_NOT_RESPONDING;
        return std::nullopt;
    };
    EXPECT_EQ(ZelDrvOpenIF(a.record()), ZERR_NOT_RESPONDING);
    EXPECT_EQ(ZelDrvSendParams(a.record(), -1, 5), 0);
    ASSERT_EQ(b.count(ZM_SEND_PARAMS), 1u);
    EXPECT_EQ(b.log.back().p1, 0xFFFFFFFFu);
    EXPECT_EQ(ZelDrvDefault(a.record(), ZM_CLOSE_IF, 0, 0), 0);
    EXPECT_EQ(b.count(ZM_CLOSE_IF), 1u);
}

TEST(DefaultHandler, WithoutARecordNothingIsTakenForOne) {
    const auto bad = static_cast<int32_t>(0xEE6B0000u);  // "Bad parameter." without source
    const uintptr_t flagsOrTag = 0x115;
    EXPECT_EQ(ZelDrvDefault2(nullptr, ZM_TAG_GET_LONG, flagsOrTag, 0), bad);
    EXPECT_EQ(ZelDrvDefault2(nullptr, ZM_TAG_CREATE, 0, ZEL_PACK(0x600, ZEL_TYPE_LONG)), bad);
    EXPECT_EQ(ZelDrvDefault2(nullptr, ZM_LINK, 0, 0), bad);
    EXPECT_EQ(ZelDrvDefault2(nullptr, ZM_END_STACK, 0, 0), bad);
    EXPECT_EQ(ZelDrvDefault2(nullptr, ZM_CHOICE_GET_COUNT, 0x115, 0), bad);
    EXPECT_EQ(ZelDrvDefault2(nullptr, ZM_START_DRIVER, 0, 0), bad);
    EXPECT_EQ(ZelDrvDefault2(nullptr, ZM_DRIVER_EXTRA, 0, 0), 0);
    EXPECT_EQ(ZelDrvDefault2(nullptr, ZM_TAG_CHECK, 0, 0), 0);
    EXPECT_EQ(ZelDrvDefault2(nullptr, ZM_PAGE_LOADED, 1, 2), 0);
    char companion[ZEL_NAME_SIZE] = "untouched";
    EXPECT_EQ(ZelDrvDefault2(nullptr, ZM_GET_COMPANION, 0, Address(companion)), 0);
    EXPECT_STREQ(companion, "untouched");
}

ZelDrvCompanion companionBlock = {nullptr, nullptr};

int32_t ZEL_CALL PlainDriver(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (!record && ZM_MESSAGE(message) == ZM_DRIVER_EXTRA) return 24;
    return ZelDrvDefault2(record, message, p1, p2);
}

TEST(DefaultHandler, StartDriverMakesTheRecordForTheLoadersHandle) {
    ZelDrvHandle handle{&PlainDriver, ZEL_HMODULE_PROC, nullptr, &companionBlock};
    ASSERT_EQ(ZelDrvSend(&handle, ZM_START_DRIVER, 0, Address(&handle)), 0);
    ZelDrvD *record = handle.Self;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Self, record);
    EXPECT_EQ(record->lpfnProc, &PlainDriver);
    EXPECT_EQ(record->hModule, nullptr);
    EXPECT_EQ(record->Companion, &companionBlock);
    EXPECT_EQ(record->ChoiceDriver, &handle);
    EXPECT_EQ(record->Size, sizeof(ZelDrvD));
    EXPECT_EQ(record->wType, ZEL_RECORD_DRIVER);
    EXPECT_EQ(record->Error, 0);
    EXPECT_GE(memory::BlockSize(record), sizeof(ZelDrvD) + 24);
    std::memset(zel::PrivateArea<unsigned char>(record), 0xEE, 24);

    ZelDrvD *zone = nullptr;
    ZelDrvD *stack = TestDriver::Start(record, ZM_START_STACK);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->Companion, nullptr);
    ZelDrvD *page = TestDriver::Start(stack, ZM_START_PAGE);
    zone = TestDriver::Start(page, ZM_START_ZONE);
    ASSERT_NE(zone, nullptr);
    uint16_t type = 0;
    ASSERT_EQ(ZelDrvGetType(zone, &type), 0);
    EXPECT_EQ(type, ZEL_RECORD_ZONE);
    EXPECT_EQ(ZelDrvSend(&handle, ZM_END_DRIVER, 0, 0), 0);
}

TEST(DefaultHandler, ChildrenOfARecordHostingFiltersGetTheHostsChildProcedure) {
    TestDriver a;
    a.record()->FilterMain = &PlainDriver;
    ZelDrvHandle child{};
    ASSERT_EQ(ZelDrvStartStack(a.record(), &child), 0);
    EXPECT_EQ(child.lpfnProc, &ZelFilterChildMain);
    EXPECT_EQ(a.record()->Child->FilterMain, &PlainDriver);
    EXPECT_EQ(ZelDrvEndStack(&child), 0);

    // Without the host in the program such a child cannot run at all.
    {
        hooks::ScopedHook<ZelDrvProc> none(hooks::filterChildMain, nullptr);
        std::memset(&child, 0, sizeof child);
        EXPECT_EQ(ZelDrvStartStack(a.record(), &child), a.Packed(ZERR_NO_FUNCTION));
        EXPECT_TRUE(IsClear(child));
        EXPECT_EQ(a.record()->Child, nullptr);
    }
    a.record()->FilterMain = nullptr;
}

TEST(DefaultHandler, StartWithoutAHandleIsRefused) {
    TestDriver a;
    EXPECT_EQ(ZelDrvStartStack(a.record(), nullptr), a.Packed(ZERR_BAD_PARAM));
    EXPECT_EQ(a.record()->Child, nullptr);
}

TEST(DefaultHandler, NoMemoryForTheDriverRecord) {
    ZelDrvHandle handle{&PlainDriver, ZEL_HMODULE_PROC, nullptr, nullptr};
    memory::FailAllocationNumber(1);
    EXPECT_EQ(static_cast<uint32_t>(ZelDrvSend(&handle, ZM_START_DRIVER, 0, Address(&handle))), 0xEE6C0000u);
    memory::FailAllocationNumber(0);
    EXPECT_EQ(handle.Self, nullptr);
}

// A stack started at the head of three in-process drivers while each
// allocation in turn fails: either it all succeeds, or "Not enough
// memory." comes back and no driver keeps a child.
TEST(DefaultHandler, NoMemoryWhileAStartRunsDownThePipe) {
    TestDriver a(0x0A), b(0x0B), c(0x0C);
    ASSERT_EQ(ZelDrvLink(a.record(), &b.handle()), 0);
    ASSERT_EQ(ZelDrvLink(b.record(), &c.handle()), 0);
    ZelDrvHandle child{};
    long allocations = FailEachAllocationInTurn(
        [&] {
            child = ZelDrvHandle{};
            return ZelErrorNumber(ZelDrvStartStack(a.record(), &child));
        },
        {ZERR_NO_MEMORY},
        [&] {
            EXPECT_TRUE(IsClear(child));
            for (const TestDriver *driver : {&a, &b, &c}) EXPECT_EQ(driver->record()->Child, nullptr);
        },
        {.succeeded = [&] { EXPECT_EQ(ZelDrvEndStack(&child), 0); }, .limit = 9});
    EXPECT_EQ(allocations, 3) << "three records and nothing else";
}

}  // namespace
}  // namespace zel::test
