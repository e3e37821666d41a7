// The message wrappers send exactly the message, p1 and p2 of the protocol,
// with 16-bit quantities zero-extended unless signed, and return the
// receiver's status unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <zel/zel.h>

namespace {

// One call as the receiving procedure saw it, with both parameters at full width so that stray
// upper bits stay visible.
struct Sent {
    ZelDrvD *record;
    uint32_t message;
    uintptr_t p1;
    uintptr_t p2;
};

// Shared by all tests here and only appended to by Recorder, so each test clears it before it
// sends; otherwise the size checks would count messages of an earlier test.
std::vector<Sent> sent;
// Nonzero and wider than 16 bits: a wrapper that dropped the status would give 0 and one that cut
// it to 16 bits would give 0x2345, and both would fail the comparison.
constexpr int32_t kAnswer = 0x12345;

// Takes the place of a driver's procedure. It stores its arguments without following them, which
// is why the cases can pass made-up window values and pointers to objects that hold nothing
// useful.
int32_t ZEL_CALL Recorder(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    sent.push_back({record, message, p1, p2});
    return kAnswer;
}

// One row of the table: a wrapper call with its arguments already bound, and the message, p1 and
// p2 that must arrive. The name labels failures and becomes part of the test's name, so it has to
// be unique and made of letters, digits and underscores.
struct WrapperCase {
    const char *name;
    // Takes only the target; the other arguments are fixed inside the lambda. The test chooses the
    // target, so a row does not depend on any particular record.
    std::function<int32_t(const void *)> call;
    uint32_t message;
    // Compared as a whole uintptr_t. Where that has 64 bits, a 16-bit or 32-bit value widened with
    // its sign would have its upper bits set and would not match the expected value.
    uintptr_t p1;
    uintptr_t p2;
};

// Addresses the cases pass; their values only need to be distinct.
ZelDrvHandle someHandle;
// Some rows also pass someBuffer + 1, so that two pointer arguments of one call can be told apart
// when they are swapped.
char someBuffer[8];
int32_t someLong;
uint16_t someShort;
uint32_t someWord;
uintptr_t someSlot;
// Rational setters take the pair by address. The comparison is on that address, not on the two
// numbers.
const int32_t somePair[2] = {1, 2};

// Turns an address into the integer form in which p1 and p2 carry it, so that expected and
// recorded values compare directly.
uintptr_t A(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// Writer and Reader are never called, since Recorder does not act on messages. They exist to give
// the two calls that take a callback an address of the right function type.
int32_t ZEL_CALL Writer(const char *, const char *, const char *, void *) { return 0; }
int32_t ZEL_CALL Reader(const char *, const char *, const char *, char *, uint32_t, void *) { return 0; }

// Builds one row per wrapper call. Two 16-bit quantities share one parameter with the first in the
// low half and the second in the high half: ZelDrvPutData with 0x0010 and 0x0002 expects
// 0x00020010. A tag number is the low half when it comes first, so ZelTagGetLong with tag 0x0101
// and index 3 expects 0x00030101, but ZelChoiceCreate2 with 3 and 0x50E expects 0x050E0003. The
// row with 0xFFFF twice shows that a low half with its top bit set does not spill into the high
// half.
std::vector<WrapperCase> Cases() {
    // The lambdas capture this pointer by value. They outlive the function, which is fine because
    // the handle they point to has static storage.
    ZelDrvHandle *h = &someHandle;
    // Negative numbers fill 32 bits and no more: ZelTagSetLong with -5 expects 0xFFFFFFFB, with
    // zeros above it in a 64-bit parameter. A 16-bit 0xFFFF stays 0xFFFF, as in SendGamma.
    // SetDialog and AreaDialog pass 0x222 as an argument that must show up in neither parameter.
    // CalibrateDlg packs its last two arguments into p2, so 0x1234 and 0xFEDC become 0xFEDC1234.
    // TagSetLength uses 0x10000 because a length cut to 16 bits would arrive as 0. The special
    // choice indexes travel in the high half like ordinary ones: ZEL_CHOICE_LAST appears there as
    // 0xFFFE.
    return {
        {"Link", [=](const void *t) { return ZelDrvLink(t, h); }, ZM_LINK, A(h), 0},
        {"Split", [=](const void *t) { return ZelDrvSplit(t, h); }, ZM_SPLIT, A(h), 0},
        {"GetLink", [=](const void *t) { return ZelDrvGetLink(t, h); }, ZM_GET_LINK, 0, A(h)},
        {"GetSplit", [=](const void *t) { return ZelDrvGetSplit(t, h); }, ZM_GET_SPLIT, 0, A(h)},
        {"SetDialog", [](const void *t) { return ZelDrvSetDialog(t, 0x111, 0x222, 0x333); },
         ZM_SET_DIALOG, 0x111, 0x333},
        {"AreaDialog", [](const void *t) { return ZelDrvAreaDialog(t, 0x111, 0x222, 0x333); },
         ZM_AREA_DIALOG, 0x111, 0x333},
        {"AboutBox", [](const void *t) { return ZelDrvAboutBox(t, 0x44); }, ZM_ABOUT_BOX, 0x44, 0},
        {"Configure", [](const void *t) { return ZelDrvConfigure(t, 0x45); }, ZM_CONFIGURE, 0x45, 0},
        {"GetString", [](const void *t) { return ZelDrvGetString(t, (int32_t)0xFF7F0000u, someBuffer); },
         ZM_GET_STRING, 0xFF7F0000u, A(someBuffer)},
        {"StartStack", [=](const void *t) { return ZelDrvStartStack(t, h); }, ZM_START_STACK, 0, A(h)},
        {"StartPage", [=](const void *t) { return ZelDrvStartPage(t, h); }, ZM_START_PAGE, 0, A(h)},
        {"StartZone", [=](const void *t) { return ZelDrvStartZone(t, h); }, ZM_START_ZONE, 0, A(h)},
        {"EndStack", [](const void *t) { return ZelDrvEndStack(t); }, ZM_END_STACK, 0, 0},
        {"EndPage", [](const void *t) { return ZelDrvEndPage(t); }, ZM_END_PAGE, 0, 0},
        {"EndZone", [](const void *t) { return ZelDrvEndZone(t); }, ZM_END_ZONE, 0, 0},
        {"GetType", [](const void *t) { return ZelDrvGetType(t, &someShort); }, ZM_GET_TYPE, 0, A(&someShort)},
        {"StartData", [](const void *t) { return ZelDrvStartData(t); }, ZM_START_DATA, 0, 0},
        {"PutData", [](const void *t) { return ZelDrvPutData(t, someBuffer, 0x0010, 0x0002); },
         ZM_PUT_DATA, 0x00020010u, A(someBuffer)},
        {"PutDataHighHalves", [](const void *t) { return ZelDrvPutData(t, someBuffer, 0xFFFF, 0xFFFF); },
         ZM_PUT_DATA, 0xFFFFFFFFu, A(someBuffer)},
        {"Forward", [=](const void *t) { return ZelDrvForward(t, h); }, ZM_FORWARD, A(h), 0},
        {"PageLoaded", [](const void *t) { return ZelDrvPageLoaded(t, 7, 8); }, ZM_PAGE_LOADED, 7, 8},
        {"SendGamma", [](const void *t) { return ZelDrvSendGamma(t, 0xFFFF); }, ZM_SEND_GAMMA, 0x0000FFFFu, 0},
        {"SendDither", [](const void *t) { return ZelDrvSendDither(t, 0x8001); }, ZM_SEND_DITHER, 0x8001u, 0},
        {"ReadGammaFile", [](const void *t) { return ZelDrvReadGammaFile(t, 0xFFFE, A(someBuffer)); },
         ZM_READ_GAMMA_FILE, 0xFFFEu, A(someBuffer)},
        {"ReadDitherFile", [](const void *t) { return ZelDrvReadDitherFile(t, 3, A(someBuffer)); },
         ZM_READ_DITHER_FILE, 3, A(someBuffer)},
        {"SendParams", [](const void *t) { return ZelDrvSendParams(t, -1, 9); }, ZM_SEND_PARAMS, 0xFFFFFFFFu, 9},
        {"SendParamsString", [](const void *t) { return ZelDrvSendParamsString(t, -2, 9); },
         ZM_SEND_PARAMS, 0xFFFFFFFEu, 9},
        {"ReadParams", [](const void *t) { return ZelDrvReadParams(t, 0x7FFF, 5); }, ZM_READ_PARAMS, 0x7FFFu, 5},
        {"CreateIF", [](const void *t) { return ZelDrvCreateIF(t, 0xABC, 0xFFFF); }, ZM_CREATE_IF, 0xABC, 0xFFFFu},
        {"OpenIF", [](const void *t) { return ZelDrvOpenIF(t); }, ZM_OPEN_IF, 0, 0},
        {"CloseIF", [](const void *t) { return ZelDrvCloseIF(t); }, ZM_CLOSE_IF, 0, 0},
        {"EjectPage", [](const void *t) { return ZelDrvEjectPage(t); }, ZM_EJECT_PAGE, 0, 0},
        {"CalibrateDlg", [](const void *t) { return ZelDrvCalibrateDlg(t, 0x55, 0x1234, 0xFEDC); },
         ZM_CALIBRATE_DLG, 0x55, 0xFEDC1234u},

        {"TagCreate", [](const void *t) { return ZelTagCreate(t, 0x80000001u, 0x11A, ZEL_TYPE_RATIONAL); },
         ZM_TAG_CREATE, 0x80000001u, 0x0005011Au},
        {"TagDelete", [](const void *t) { return ZelTagDelete(t, 0xFFFF); }, ZM_TAG_DELETE, 0xFFFFu, 0},
        {"TagSetDefault", [](const void *t) { return ZelTagSetDefault(t, 0x101); }, ZM_TAG_SET_DEFAULT, 0x101, 0},
        {"TagCheck", [](const void *t) { return ZelTagCheck(t, 0x102); }, ZM_TAG_CHECK, 0x102, 0},
        {"TagSaveValue", [](const void *t) { return ZelTagSaveValue(t, 0); }, ZM_TAG_SAVE_VALUE, 0, 0},
        {"TagFlushValue", [](const void *t) { return ZelTagFlushValue(t, 5); }, ZM_TAG_FLUSH_VALUE, 5, 0},
        {"TagRestoreValue", [](const void *t) { return ZelTagRestoreValue(t, 6); }, ZM_TAG_RESTORE_VALUE, 6, 0},
        {"TagGetLong", [](const void *t) { return ZelTagGetLong(t, 0x0101, 3, &someLong); },
         ZM_TAG_GET_LONG, 0x00030101u, A(&someLong)},
        {"TagGetRational", [](const void *t) { return ZelTagGetRational(t, 0x11A, 0xFFFF, &someLong); },
         ZM_TAG_GET_RATIONAL, 0xFFFF011Au, A(&someLong)},
        {"TagGetAscii", [](const void *t) { return ZelTagGetAscii(t, 0x50E, 8, someBuffer); },
         ZM_TAG_GET_ASCII, 0x0008050Eu, A(someBuffer)},
        {"TagGetLongDefault", [](const void *t) { return ZelTagGetLongDefault(t, 1, 2, &someLong); },
         ZM_TAG_GET_LONG_DEFAULT, 0x00020001u, A(&someLong)},
        {"TagGetRationalDefault", [](const void *t) { return ZelTagGetRationalDefault(t, 1, 2, &someLong); },
         ZM_TAG_GET_RATIONAL_DEFAULT, 0x00020001u, A(&someLong)},
        {"TagGetAsciiDefault", [](const void *t) { return ZelTagGetAsciiDefault(t, 1, 2, someBuffer); },
         ZM_TAG_GET_ASCII_DEFAULT, 0x00020001u, A(someBuffer)},
        {"TagSetLongNegative", [](const void *t) { return ZelTagSetLong(t, 0x502, 1, -5); },
         ZM_TAG_SET_LONG, 0x00010502u, 0xFFFFFFFBu},
        {"TagSetRational", [](const void *t) { return ZelTagSetRational(t, 0x11A, 0, somePair); },
         ZM_TAG_SET_RATIONAL, 0x011Au, A(somePair)},
        {"TagSetLongMany", [](const void *t) { return ZelTagSetLongMany(t, 0x102, 3, A(&someLong)); },
         ZM_TAG_SET_LONG_MANY, 0x00030102u, A(&someLong)},
        {"TagSetShortMany", [](const void *t) { return ZelTagSetShortMany(t, 0x102, 2, 0x00080008u); },
         ZM_TAG_SET_SHORT_MANY, 0x00020102u, 0x00080008u},
        {"TagSetByteMany", [](const void *t) { return ZelTagSetByteMany(t, 0x102, 4, 0x04030201u); },
         ZM_TAG_SET_BYTE_MANY, 0x00040102u, 0x04030201u},
        {"TagGetLongMany", [](const void *t) { return ZelTagGetLongMany(t, 0x102, 3, &someSlot); },
         ZM_TAG_GET_LONG_MANY, 0x00030102u, A(&someSlot)},
        {"TagGetAffect", [](const void *t) { return ZelTagGetAffect(t, 0x115, 1, &someShort); },
         ZM_TAG_GET_AFFECT, 0x00010115u, A(&someShort)},
        {"TagSetAffect", [](const void *t) { return ZelTagSetAffect(t, 0x115, 1, 0xFFFF); },
         ZM_TAG_SET_AFFECT, 0x00010115u, 0xFFFFu},
        {"TagSetAffectCount", [](const void *t) { return ZelTagSetAffectCount(t, 0x115, 2); },
         ZM_TAG_SET_AFFECT_COUNT, 0x00020115u, 0},
        {"TagGetLength", [](const void *t) { return ZelTagGetLength(t, 0x102, &someWord); },
         ZM_TAG_GET_LENGTH, 0x102, A(&someWord)},
        {"TagGetLengthDefault", [](const void *t) { return ZelTagGetLengthDefault(t, 0x102, &someWord); },
         ZM_TAG_GET_LENGTH_DEFAULT, 0x102, A(&someWord)},
        {"TagSetLength", [](const void *t) { return ZelTagSetLength(t, 0x102, 0x10000); },
         ZM_TAG_SET_LENGTH, 0x102, 0x10000},
        {"TagSetAscii", [](const void *t) { return ZelTagSetAscii(t, 0x50E, "A4"); },
         ZM_TAG_SET_ASCII, 0x50E, 0 /* address checked below */},
        {"TagGetFlags", [](const void *t) { return ZelTagGetFlags(t, 0x50E, &someWord); },
         ZM_TAG_GET_FLAGS, 0x50E, A(&someWord)},
        {"TagGetType", [](const void *t) { return ZelTagGetType(t, 0x50E, &someShort); },
         ZM_TAG_GET_TYPE, 0x50E, A(&someShort)},
        {"TagGetAffectCount", [](const void *t) { return ZelTagGetAffectCount(t, 0x50E, &someShort); },
         ZM_TAG_GET_AFFECT_COUNT, 0x50E, A(&someShort)},
        {"TagSaveFile", [](const void *t) { return ZelTagSaveFile(t, someBuffer, someBuffer + 1); },
         ZM_TAG_SAVE_FILE, A(someBuffer), A(someBuffer + 1)},
        {"TagRestoreFile", [](const void *t) { return ZelTagRestoreFile(t, nullptr, someBuffer); },
         ZM_TAG_RESTORE_FILE, 0, A(someBuffer)},
        {"TagSaveFileEx", [](const void *t) { return ZelTagSaveFileEx(t, Writer, someBuffer); },
         ZM_TAG_SAVE_FILE_EX, reinterpret_cast<uintptr_t>(&Writer), A(someBuffer)},
        {"TagRestoreFileEx", [](const void *t) { return ZelTagRestoreFileEx(t, Reader, nullptr); },
         ZM_TAG_RESTORE_FILE_EX, reinterpret_cast<uintptr_t>(&Reader), 0},

        {"ChoiceCreate1", [](const void *t) { return ZelChoiceCreate1(t, 0x40000, ZEL_TYPE_SHORT, 2); },
         ZM_CHOICE_CREATE1, 0x40000, 0x00020003u},
        {"ChoiceCreate2", [](const void *t) { return ZelChoiceCreate2(t, 3, 0x50E, 4); },
         ZM_CHOICE_CREATE2, 0x050E0003u, 4},
        {"ChoiceSetNext", [](const void *t) { return ZelChoiceSetNext(t, 1, 2, 0xFFFF); },
         ZM_CHOICE_SET_NEXT, 0x00020001u, 0xFFFFu},
        {"ChoiceDelete", [](const void *t) { return ZelChoiceDelete(t); }, ZM_CHOICE_DELETE, 0, 0},
        {"ChoiceMaxID", [](const void *t) { return ZelChoiceMaxID(t, &someShort); }, ZM_CHOICE_MAX_ID, 0, A(&someShort)},
        {"ChoiceGetCount", [](const void *t) { return ZelChoiceGetCount(t, 0x11A, &someShort); },
         ZM_CHOICE_GET_COUNT, 0x11A, A(&someShort)},
        {"ChoiceGetFlags", [](const void *t) { return ZelChoiceGetFlags(t, 0x11A, &someWord); },
         ZM_CHOICE_GET_FLAGS, 0x11A, A(&someWord)},
        {"ChoiceGetLong", [](const void *t) { return ZelChoiceGetLong(t, 0x115, ZEL_CHOICE_LAST, &someLong); },
         ZM_CHOICE_GET_LONG, 0xFFFE0115u, A(&someLong)},
        {"ChoiceGetRational", [](const void *t) { return ZelChoiceGetRational(t, 0x11A, ZEL_CHOICE_STEP, &someLong); },
         ZM_CHOICE_GET_RATIONAL, 0xFFFD011Au, A(&someLong)},
        {"ChoiceGetAscii", [](const void *t) { return ZelChoiceGetAscii(t, 0x50E, 2, someBuffer); },
         ZM_CHOICE_GET_ASCII, 0x0002050Eu, A(someBuffer)},
        {"ChoiceGetAsciiLen", [](const void *t) { return ZelChoiceGetAsciiLen(t, 0x50E, 2, &someShort); },
         ZM_CHOICE_GET_ASCII_LEN, 0x0002050Eu, A(&someShort)},
        {"ChoiceSetLong", [](const void *t) { return ZelChoiceSetLong(t, 4, 0, -1); },
         ZM_CHOICE_SET_LONG, 0x00000004u, 0xFFFFFFFFu},
        {"ChoiceSetRational", [](const void *t) { return ZelChoiceSetRational(t, 4, 1, somePair); },
         ZM_CHOICE_SET_RATIONAL, 0x00010004u, A(somePair)},
        {"ChoiceSetAscii", [](const void *t) { return ZelChoiceSetAscii(t, 4, ZEL_CHOICE_FIRST, someBuffer); },
         ZM_CHOICE_SET_ASCII, 0xFFFF0004u, A(someBuffer)},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WrapperCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const WrapperCase &c, std::ostream *out) { *out << c.name; }

// Adds no state of its own; it ties the test body below to the rows that the instantiation
// supplies.
class WrapperTable : public ::testing::TestWithParam<WrapperCase> {};

// Sends one row's call to a record whose procedure is Recorder, then compares what was recorded
// with the row. The record lives on the stack and is no loaded driver, so nothing but the
// wrapper's own code lies between the call and the recording.
TEST_P(WrapperTable, SendsOneMessageWithExactPacking) {
    const WrapperCase &c = GetParam();
    ZelDrvD record{};
    record.lpfnProc = Recorder;
    // The wrapper passes Self on as the procedure's first argument. Pointing it back at the record
    // is what makes the check on sent[0].record below meaningful.
    record.Self = &record;
    sent.clear();
    int32_t status = c.call(ZEL_RECORD_HANDLE(&record));
    // This has to be an ASSERT: the lines below read sent[0], which does not exist if the wrapper
    // sent nothing. A wrapper that sent two messages fails here as well.
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(status, kAnswer) << c.name;
    EXPECT_EQ(sent[0].record, &record);
    EXPECT_EQ(sent[0].message, c.message) << c.name;
    EXPECT_EQ(sent[0].p1, c.p1) << c.name;
    // The address of the literal "A4" is known only inside that row's lambda, so the table holds 0
    // and the text itself is compared. The row is picked by its name: renaming it there without
    // changing it here would compare the address with 0 and fail.
    if (std::string(c.name) == "TagSetAscii")
        EXPECT_STREQ(reinterpret_cast<const char *>(sent[0].p2), "A4");
    else
        EXPECT_EQ(sent[0].p2, c.p2) << c.name;
}

// The rows are built when the tests are registered, before any of them runs. The second argument
// names each test after its row instead of its index, which keeps a test's name stable when rows
// are inserted.
INSTANTIATE_TEST_SUITE_P(AllWrappers, WrapperTable, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Both records use Recorder, so a message sent to the wrong one is recorded too and shows up as
// the wrong record address rather than as silence.
TEST(Wrappers, PutDataDestGoesThroughTheDestinationOnly) {
    ZelDrvD next{};
    next.lpfnProc = Recorder;
    next.Self = &next;
    ZelDrvD record{};
    record.lpfnProc = Recorder;
    record.Self = &record;
    sent.clear();
    // The destination is still all zeros from the initialisation above. The answer has to be 0 and
    // not kAnswer, since no procedure was reached.
    EXPECT_EQ(ZelDrvPutDataDest(&record, someBuffer, 1, 2), 0) << "no destination: nothing sent";
    EXPECT_TRUE(sent.empty());

    // Destination is a handle held by value, so this copies what next holds now. It has to come
    // after the procedure and Self of next are set; an earlier copy would carry nulls.
    record.Destination = *ZEL_RECORD_HANDLE(&next);
    EXPECT_EQ(ZelDrvPutDataDest(&record, someBuffer, 0x0010, 0x0002), kAnswer);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, &next);
    EXPECT_EQ(sent[0].message, static_cast<uint32_t>(ZM_PUT_DATA));
    EXPECT_EQ(sent[0].p1, 0x00020010u);
    EXPECT_EQ(sent[0].p2, A(someBuffer));
}

// The other tests pass the handle at the record itself; here a separate handle variable names the
// procedure and the record.
TEST(Wrappers, WorkThroughAPlainHandleToo) {
    ZelDrvD record{};
    record.lpfnProc = Recorder;
    record.Self = &record;
    // Only the procedure and Self are filled in, which is all that this call needs.
    ZelDrvHandle handle = {Recorder, nullptr, &record, nullptr};
    sent.clear();
    ZelTagGetLong(&handle, 0x0101, 3, &someLong);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, &record) << "the handle's Self is the first argument";
}

}  // namespace
