// Driver records: creation, the accessors, ZelDrvBegin, ZelError and the
// version query.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <zel/zel.h>

#include "runtime/memory_internal.h"

namespace {

TEST(Record, CreateAllocatesTheWholeHeaderAndSetsSize) {
    ZelDrvD *record = nullptr;
    ASSERT_EQ(ZelDrvDCreate(&record, 40), 0);
    ASSERT_NE(record, nullptr);
    // Size covers the header only, not the 40 private bytes asked for, so the private area begins
    // at the record's address plus Size.
    EXPECT_EQ(record->Size, sizeof(ZelDrvD));
    // InsertedMain lies inside the block and starts out zero.
    EXPECT_EQ(record->InsertedMain, nullptr);
    record->InsertedMain = ZelDrvDefault2;
    // The private area behind the header is zero-filled and writable.
    unsigned char *area = reinterpret_cast<unsigned char *>(record) + record->Size;
    for (int i = 0; i < 40; ++i) EXPECT_EQ(area[i], 0);
    std::memset(area, 0xAB, 40);
    EXPECT_EQ(ZelDrvDFree(record), 0);
}

TEST(Record, CreateReportsShortMemoryWithANullRecord) {
    // The non-null start value shows that a failed creation clears the output, so the caller is
    // not left with a stray pointer.
    ZelDrvD *record = reinterpret_cast<ZelDrvD *>(0x1);
    // Makes the first allocation from here on fail. The call with 0 below switches this off again,
    // before later tests allocate.
    zel::memory::FailAllocationNumber(1);
    EXPECT_EQ(ZelDrvDCreate(&record, 0), ZERR_NO_MEMORY);
    zel::memory::FailAllocationNumber(0);
    EXPECT_EQ(record, nullptr);
}

TEST(Record, AccessorsReturnTheFieldAddresses) {
    ZelDrvD r{};
    EXPECT_EQ(ZelDrvDSize(&r), &r.Size);
    EXPECT_EQ(ZelDrvDTags(&r), &r.Tags);
    EXPECT_EQ(ZelDrvDhTagCache(&r), &r.hTagCache);
    EXPECT_EQ(ZelDrvDwTagCache(&r), &r.wTagCache);
    EXPECT_EQ(ZelDrvDhChoiceList(&r), &r.hChoiceList);
    EXPECT_EQ(ZelDrvDnChoiceSize(&r), &r.nChoiceSize);
    EXPECT_EQ(ZelDrvDChoiceDriver(&r), &r.ChoiceDriver);
    EXPECT_EQ(ZelDrvDError(&r), &r.Error);
    EXPECT_EQ(ZelDrvDHErrorID(&r), &r.HErrorID);
    EXPECT_EQ(ZelDrvDDup(&r), &r.Dup);
    // ZelDrvRunZone returns the same field as ZelDrvDDup, so a write through one is seen through
    // the other.
    EXPECT_EQ(ZelDrvRunZone(&r), &r.Dup);
    EXPECT_EQ(ZelDrvDDestination(&r), &r.Destination);
    EXPECT_EQ(ZelDrvDParent(&r), &r.Parent);
    EXPECT_EQ(ZelDrvDChild(&r), &r.Child);
    EXPECT_EQ(ZelDrvDSib(&r), &r.Sib);
    EXPECT_EQ(ZelDrvDwType(&r), &r.wType);
    EXPECT_EQ(ZelDrvDFilter(&r), &r.Filter);
    EXPECT_EQ(ZelDrvDlpfnOld(&r), &r.lpfnOld);
    EXPECT_EQ(ZelDrvDFilterMain(&r), &r.FilterMain);
}

// The address-holding words are pointer-wide, and a record starts with the
// four words of a handle (checked when this file compiles).
static_assert(sizeof(ZelDrvHandle) == 4 * sizeof(void *));
static_assert(sizeof(ZelTagValue::dwValue) == sizeof(void *));
static_assert(sizeof(ZelDrvD::lpfnOld) == sizeof(void *));
// Calls such as ZelDrvGetTail accept a record where a handle is expected, so these four offsets
// must stay equal in both types.
static_assert(offsetof(ZelDrvD, lpfnProc) == offsetof(ZelDrvHandle, lpfnProc));
static_assert(offsetof(ZelDrvD, hModule) == offsetof(ZelDrvHandle, hModule));
static_assert(offsetof(ZelDrvD, Self) == offsetof(ZelDrvHandle, Self));
static_assert(offsetof(ZelDrvD, Companion) == offsetof(ZelDrvHandle, Companion));

TEST(Begin, WritesTheRecordAndItsPrivateArea) {
    // Both outputs start as recognizable non-null values, so an unwanted write would show.
    ZelDrvD *out = reinterpret_cast<ZelDrvD *>(0x10);
    void *priv = reinterpret_cast<void *>(0x20);
    // A null record writes nothing.
    EXPECT_EQ(ZelDrvBegin(nullptr, 1, 2, 3, &out, &priv), 0);
    EXPECT_EQ(out, reinterpret_cast<ZelDrvD *>(0x10));
    EXPECT_EQ(priv, reinterpret_cast<void *>(0x20));

    ZelDrvD *record = nullptr;
    ASSERT_EQ(ZelDrvDCreate(&record, 16), 0);
    EXPECT_EQ(ZelDrvBegin(record, 1, 2, 3, &out, nullptr), 0);
    EXPECT_EQ(out, record);
    EXPECT_EQ(priv, reinterpret_cast<void *>(0x20)) << "a null second output is not written";
    EXPECT_EQ(ZelDrvBegin(record, 1, 2, 3, &out, &priv), 0);
    // For a record from ZelDrvDCreate the private area starts right behind the header, since its
    // Size equals sizeof(ZelDrvD).
    EXPECT_EQ(priv, reinterpret_cast<unsigned char *>(record) + sizeof(ZelDrvD));
    EXPECT_EQ(ZelDrvEnd(1, 2), 0);
    EXPECT_EQ(ZelDrvSetInst(1, 2), 0);
    ZelDrvDFree(record);
}

TEST(RecordHelpers, PrivateAreaAndDriverRecord) {
    ZelDrvD *driver = nullptr, *stack = nullptr, *zone = nullptr;
    ASSERT_EQ(ZelDrvDCreate(&driver, 8), 0);
    ASSERT_EQ(ZelDrvDCreate(&stack, 0), 0);
    ASSERT_EQ(ZelDrvDCreate(&zone, 4), 0);
    // Builds the chain zone, stack, driver through Parent; the driver itself has no parent.
    stack->Parent = driver;
    zone->Parent = stack;
    EXPECT_EQ(ZelDrvDPrivate(zone), reinterpret_cast<unsigned char *>(zone) + sizeof(ZelDrvD));
    // The private area is found through Size and not through sizeof. The resulting address is only
    // compared, never read, so it need not lie inside the small block allocated here.
    zone->Size = 200;  // a record of a driver that sets its own size
    EXPECT_EQ(ZelDrvDPrivate(zone), reinterpret_cast<unsigned char *>(zone) + 200);
    // The lookup follows Parent up to the record that has none: two steps from the zone, one from
    // the stack and none from the driver. A null record gives null.
    EXPECT_EQ(ZelDrvDDriver(zone), driver);
    EXPECT_EQ(ZelDrvDDriver(stack), driver);
    EXPECT_EQ(ZelDrvDDriver(driver), driver);
    EXPECT_EQ(ZelDrvDDriver(nullptr), nullptr);
    ZelDrvDFree(zone);
    ZelDrvDFree(stack);
    ZelDrvDFree(driver);
}

TEST(ZelErrorCodes, PacksTheCodeWithHErrorID) {
    ZelDrvD record{};
    record.HErrorID = 7;
    record.Error = 0x99;  // not used by ZelError
    // The code goes into the high word and HErrorID into the low one. The low 16 bits of -4500 are
    // 65536 - 4500 = 61036, or 0xEE6C, so with 7 the result is 0xEE6C0007.
    EXPECT_EQ(static_cast<uint32_t>(ZelError(&record, -4500)), 0xEE6C0007u);
    record.HErrorID = 0;
    EXPECT_EQ(static_cast<uint32_t>(ZelError(&record, -4502)), 0xEE6A0000u);
}

TEST(Version, AnswersTheMinorVersion) {
    int16_t version = -1;
    // Filled with 0xFF so that the zero expected in the first word must have been written by the
    // call.
    unsigned char answer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ZelDrvGetVersion(nullptr, answer, &version), 0);
    EXPECT_EQ(version, ZEL_VERSION_MINOR);
    uint16_t words[2];
    // Copied out because a byte array need not be aligned for reading 16-bit words.
    std::memcpy(words, answer, sizeof words);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], ZEL_VERSION_WORD);
    // The answer buffer is optional; the call still succeeds without it.
    EXPECT_EQ(ZelDrvGetVersion(nullptr, nullptr, &version), 0);
}

}  // namespace
