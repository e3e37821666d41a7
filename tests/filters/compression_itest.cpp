// The compression adapter through the real loader: PAGEFIX (tests/
// fixtures/pagefix.c) as the source, configured with the compressions it
// offers, the adapter loaded from its procedure behind it, and a sink
// behind the adapter. The conversion pipes are made of the fax filters'
// stand-ins (tests/fixtures/compression/codec.c) installed in a temporary
// driver directory: each labels its output with its own compression and
// marks every byte, so what reaches the sink tells which pipe the data
// went through.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "filters/autopipe_sandbox.h"
#include "filters/codec_fax_support.h"
#include "fixtures/pagefix.h"
#include "support/driver_choices.h"
#include "support/sink_driver.h"
#include "support/test_env.h"

namespace {

using zel::test::AutopipeSandbox;
using zel::test::LongChoices;
using zel::test::SinkDriver;

constexpr uint16_t kCompression = ZEL_TAG_COMPRESSION;
constexpr int32_t kWidth = 64, kLength = 16;  // 8 bytes a row at one bit

// The marks of the stand-ins (compression.cmake).
constexpr uint8_t kRuns = 0x01, kG4Encoder = 0x40, kG3Encoder = 0x30, kG4Decoder = 0x04, kUnruns = 0x10;

const std::vector<const char *> kEncoders = {"ZFRUNS", "ZFG4ENC", "ZFG3ENC"};
const std::vector<const char *> kDecoders = {"ZFG4DEC", "ZFUNRUNS", "ZFG3ENC"};
const std::vector<const char *> kAll = {"ZFRUNS", "ZFG4ENC", "ZFG3ENC", "ZFG4DEC", "ZFUNRUNS"};

std::vector<uint8_t> Picture(uint8_t mark) {
    std::vector<uint8_t> bytes;
    for (uint32_t r = 0; r < kLength; ++r)
        for (uint32_t c = 0; c < (kWidth + 7) / 8; ++c) bytes.push_back(PAGEFIX_BYTE(r, c) ^ mark);
    return bytes;
}

// PAGEFIX offering the compressions of its PAGEFIX_TAG_COMPRESSIONS value,
// the adapter behind it, the sink behind the adapter.
class Chain {
public:
    Chain(int32_t compressions, const std::vector<const char *> &stems) {
        for (const char *stem : stems)
            AutopipeSandbox::InstallFile(std::string(ZEL_TEST_FIXTURE_DIR) + "/compression/" + stem + ".zln",
                                         box_.drivers);
        box_.Install("pagefix", box_.drivers);
        EXPECT_EQ(ZelDrvLoad(nullptr, "pagefix", &scanner, 0), 0);
        for (auto [tag, value] : std::initializer_list<std::pair<uint16_t, int32_t>>{
                 {PAGEFIX_TAG_WIDTH, kWidth}, {PAGEFIX_TAG_LENGTH, kLength}, {PAGEFIX_TAG_COMPRESSIONS, compressions}})
            EXPECT_EQ(ZelTagSetLong(&scanner, tag, 0, value), 0);
        EXPECT_EQ(ZelDrvInitialize(&scanner, 0, 0), 0);
        EXPECT_EQ(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(CompressionZelMain), &adapter, ZEL_LOAD_PROCEDURE), 0);
        EXPECT_EQ(ZelDrvLink(&scanner, &adapter), 0);
        initialized = ZelDrvInitialize(&adapter, 0, reinterpret_cast<uintptr_t>(&scanner));
        EXPECT_EQ(ZelTagCreate(sink.handle(), 0, kCompression, ZEL_TYPE_LONG), 0);
        EXPECT_EQ(ZelDrvAppend(&scanner, sink.handle()), 0);
    }
    ~Chain() {
        ZelDrvUnload(&scanner);
        ZelDrvUnload(&adapter);
    }
    Chain(const Chain &) = delete;
    Chain &operator=(const Chain &) = delete;

    std::vector<int32_t> Offered() const { return LongChoices(&adapter, kCompression); }
    int32_t Choose(int32_t compression) { return ZelTagSetLong(&adapter, kCompression, 0, compression); }
    static int32_t Compression(const void *handle) {
        int32_t value = -1;
        EXPECT_EQ(ZelTagGetLong(handle, kCompression, 0, &value), 0);
        return value;
    }

    // One zone: the bytes and the compression that the sink was told.
    struct Zone {
        int32_t status;
        std::vector<uint8_t> bytes;
        int32_t compression;
    };
    Zone Run() {
        sink.Clear();
        ZelTagSetLong(sink.handle(), kCompression, 0, -1);
        std::vector<uint8_t> buffer(4096);
        const int32_t r = ZelRunZone(&scanner, buffer.data(), static_cast<uint16_t>(buffer.size()));
        return {r, sink.AllBytes(), Compression(sink.handle())};
    }

    ZelDrvHandle scanner{}, adapter{};
    SinkDriver sink;
    int32_t initialized = 0;

private:
    AutopipeSandbox box_;
};

// ---- What the adapter offers -------------------------------------------------

struct OfferCase {
    const char *name;
    int32_t source;  // PAGEFIX_TAG_COMPRESSIONS
    std::vector<const char *> stems;
    std::vector<int32_t> offered;
    int32_t value;  // the adapter's tag 259 after the set-up
};

void PrintTo(const OfferCase &c, std::ostream *out) { *out << c.name; }

class CompressionOffers : public ::testing::TestWithParam<OfferCase> {};

// The source's compressions in their order, then those of 1, 4, 3 that the
// installed filters make from them; the value is what the source delivers.
TEST_P(CompressionOffers, TheSourcesCompressionsThenThoseItConvertsTo) {
    Chain chain(GetParam().source, GetParam().stems);
    ASSERT_EQ(chain.initialized, 0);
    EXPECT_EQ(chain.Offered(), GetParam().offered);
    EXPECT_EQ(Chain::Compression(&chain.adapter), GetParam().value);
    if (GetParam().source != 0) {
        EXPECT_EQ(Chain::Compression(&chain.scanner), GetParam().value) << "the source delivers what it did";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CompressionOffers,
    // An entry that the source has itself gives its place to the last one.
    ::testing::Values(OfferCase{"UncompressedOnly", 1, kEncoders, {1, 3, 4}, 1},
                      // Entries 1 and 3 remain beside the source's 4, and
                      // the source's G4 is what leaves until one is chosen.
                      OfferCase{"G4Only", 4, kDecoders, {4, 1, 3}, 4},
                      OfferCase{"BothInTheirOrder", 41, kAll, {4, 1, 3}, 4},
                      // G3 is cheapest from the source's G4: the search for
                      // it leaves the source at 1 all the same.
                      OfferCase{"UncompressedFirst", 14, kAll, {1, 4, 3}, 1},
                      // No tag 259 at all: no choices to count, uncompressed.
                      OfferCase{"WithoutCompressionTag", 0, kEncoders, {1, 4, 3}, 1},
                      // Nothing installed makes G3 or G4: not offered.
                      OfferCase{"NothingInstalled", 1, {}, {1}, 1},
                      OfferCase{"OnlyTheG4Encoder", 1, {"ZFRUNS", "ZFG4ENC"}, {1, 4}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Choosing -----------------------------------------------------------------

// Each choice runs the data through its pipe, found when the adapter was
// set up, into the destination the pipe gave the adapter; the sink is told
// the compression of what it gets, and the adapter's tag 259 holds the one
// chosen while the source keeps delivering uncompressed data.
TEST(CompressionChoice, RoutesTheDataThroughThePipeOfTheChosenCompression) {
    Chain chain(1, kEncoders);
    ASSERT_EQ(chain.initialized, 0);
    const Chain::Zone plain = chain.Run();
    ASSERT_EQ(ZelErrorNumber(plain.status), 0);
    EXPECT_EQ(plain.bytes, Picture(0));
    EXPECT_EQ(plain.compression, 1);

    struct {
        int32_t compression;
        uint8_t mark;
    } const choices[] = {{4, kRuns ^ kG4Encoder}, {3, kRuns ^ kG3Encoder}, {1, 0}, {4, kRuns ^ kG4Encoder}};
    for (const auto &choice : choices) {
        SCOPED_TRACE(choice.compression);
        ASSERT_EQ(chain.Choose(choice.compression), 0);
        EXPECT_EQ(Chain::Compression(&chain.adapter), choice.compression);
        EXPECT_EQ(Chain::Compression(&chain.scanner), 1);
        const Chain::Zone zone = chain.Run();
        EXPECT_EQ(zone.status, 0);
        EXPECT_EQ(zone.bytes, Picture(choice.mark));
        EXPECT_EQ(zone.compression, choice.compression);
    }
}

// The link the pipe gave the adapter is what ZM_GET_LINK answers, whatever
// the adapter links to; a compression chosen again links to the pipe that
// was loaded for it at the set-up, nothing new.
TEST(CompressionChoice, TheAdaptersLinkStaysTheOneThePipeGaveIt) {
    Chain chain(1, kEncoders);
    ASSERT_EQ(chain.initialized, 0);
    ZelDrvHandle link{};
    ASSERT_EQ(chain.Choose(4), 0);
    const ZelDrvD *g4Pipe = chain.adapter.Self->Destination.Self;
    EXPECT_NE(g4Pipe, chain.sink.record()) << "the adapter sends into the G4 pipe";
    ASSERT_EQ(ZelDrvGetLink(&chain.adapter, &link), 0);
    EXPECT_EQ(link.Self, chain.sink.record());
    ASSERT_EQ(chain.Choose(1), 0);
    EXPECT_EQ(chain.adapter.Self->Destination.Self, chain.sink.record());
    ASSERT_EQ(chain.Choose(4), 0);
    EXPECT_EQ(chain.adapter.Self->Destination.Self, g4Pipe);
}

// A source of 1 and 4: G3 is made from its G4, which the choice sets it
// to; going back to 1 sets it back.
TEST(CompressionChoice, SetsTheSourceToWhatThePipeNeeds) {
    Chain chain(14, kAll);
    ASSERT_EQ(chain.initialized, 0);
    ASSERT_EQ(chain.Choose(3), 0);
    EXPECT_EQ(Chain::Compression(&chain.scanner), 4);
    Chain::Zone zone = chain.Run();
    EXPECT_EQ(zone.bytes, Picture(kG4Decoder ^ kG3Encoder));
    EXPECT_EQ(zone.compression, 3);
    ASSERT_EQ(chain.Choose(1), 0);
    EXPECT_EQ(Chain::Compression(&chain.scanner), 1);
    zone = chain.Run();
    EXPECT_EQ(zone.bytes, Picture(0));
    EXPECT_EQ(zone.compression, 1);
}

// From a G4 source, uncompressed data comes out of a decoding pipe with
// the source left at G4.
TEST(CompressionChoice, DecodesWhatTheSourceCompresses) {
    Chain chain(4, kDecoders);
    ASSERT_EQ(chain.initialized, 0);
    EXPECT_EQ(chain.Run().bytes, Picture(0)) << "G4, as the source delivers it";
    ASSERT_EQ(chain.Choose(1), 0);
    EXPECT_EQ(Chain::Compression(&chain.adapter), 1);
    EXPECT_EQ(Chain::Compression(&chain.scanner), 4);
    const Chain::Zone zone = chain.Run();
    EXPECT_EQ(zone.bytes, Picture(kG4Decoder ^ kUnruns));
    EXPECT_EQ(zone.compression, 1);
}

// The source's refusal of the compression a choice needs is the answer,
// and nothing changes; the same choice twice does not ask the source
// again.
TEST(CompressionChoice, TheSourcesRefusalIsTheAnswerAndARepeatAsksNothing) {
    Chain chain(1, kEncoders);
    ASSERT_EQ(chain.initialized, 0);
    ASSERT_EQ(chain.Choose(4), 0);
    ASSERT_EQ(ZelTagSetLong(&chain.scanner, PAGEFIX_TAG_REFUSE, 0, kCompression), 0);
    EXPECT_EQ(chain.Choose(4), 0) << "nothing to ask the source";
    EXPECT_EQ(ZelErrorNumber(chain.Choose(3)), ZERR_BAD_SCANNER_PARAMS);
    EXPECT_EQ(Chain::Compression(&chain.adapter), 4);
    const Chain::Zone zone = chain.Run();
    EXPECT_EQ(zone.bytes, Picture(kRuns ^ kG4Encoder)) << "still through the G4 pipe";
    EXPECT_EQ(zone.compression, 4);
}

// A compression that the adapter does not offer is refused by the adapter
// itself, before the source is asked.
TEST(CompressionChoice, ACompressionNotOfferedIsRefused) {
    Chain chain(1, {"ZFRUNS", "ZFG4ENC"});
    ASSERT_EQ(chain.initialized, 0);
    EXPECT_EQ(ZelErrorNumber(chain.Choose(3)), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelErrorNumber(chain.Choose(5)), ZERR_BAD_PARAM);
    EXPECT_EQ(Chain::Compression(&chain.adapter), 1);
    EXPECT_EQ(chain.Run().bytes, Picture(0));
}

// ---- Records ---------------------------------------------------------------

// A stack keeps the links it started with: a choice while one is open is
// refused (its data would be labelled with the new compression and made
// with the old), and goes through once the stack has ended.
TEST(CompressionRecords, AChoiceWaitsForTheOpenStackToEnd) {
    Chain chain(1, kEncoders);
    ASSERT_EQ(chain.initialized, 0);
    ZelDrvRunContext *run = nullptr;
    ASSERT_EQ(ZelDrvRunStart(&chain.scanner, &run), 0);
    EXPECT_EQ(ZelErrorNumber(chain.Choose(4)), ZERR_INVALID_STATE);
    EXPECT_EQ(Chain::Compression(&chain.adapter), 1);
    ASSERT_EQ(ZelDrvRunDone(run), 0);
    EXPECT_EQ(chain.Choose(4), 0);
}

// What the driver record learns while a stack is open (here a new
// destination) is not overwritten by the stack's copy of the private area
// when the stack ends.
TEST(CompressionRecords, AStacksEndLeavesTheDriversStateAsItIs) {
    Chain chain(1, kEncoders);
    ASSERT_EQ(chain.initialized, 0);
    SinkDriver other;
    ZelDrvRunContext *run = nullptr;
    ASSERT_EQ(ZelDrvRunStart(&chain.scanner, &run), 0);
    ASSERT_EQ(ZelDrvLink(&chain.adapter, other.handle()), 0);
    ASSERT_EQ(ZelDrvRunDone(run), 0);
    ZelDrvHandle link{};
    ASSERT_EQ(ZelDrvGetLink(&chain.adapter, &link), 0);
    EXPECT_EQ(link.Self, other.record());
    ASSERT_EQ(chain.Choose(4), 0);
    EXPECT_EQ(chain.adapter.Self->Destination.Self == other.record(), false) << "into the pipe";
    ZelDrvLink(&chain.adapter, nullptr);
}

// A link without a procedure leaves nothing of itself: the adapter
// answers four zero words and sends nowhere.
TEST(CompressionRecords, AnEmptyLinkIsClearedWhole) {
    Chain chain(1, kEncoders);
    ASSERT_EQ(chain.initialized, 0);
    ZelDrvHandle halfEmpty = *chain.sink.handle();
    halfEmpty.lpfnProc = nullptr;
    ASSERT_EQ(ZelDrvLink(&chain.adapter, &halfEmpty), 0);
    ZelDrvHandle link{};
    ASSERT_EQ(ZelDrvGetLink(&chain.adapter, &link), 0);
    EXPECT_TRUE(zel::test::AllZero(link));
    ASSERT_EQ(chain.Choose(4), 0);
    ASSERT_EQ(ZelDrvLink(&chain.adapter, nullptr), 0);
    ASSERT_EQ(ZelDrvGetLink(&chain.adapter, &link), 0);
    EXPECT_TRUE(zel::test::AllZero(link));
    const Chain::Zone zone = chain.Run();
    EXPECT_EQ(zone.status, 0);
    EXPECT_TRUE(zone.bytes.empty());
}

// A stack's own bytes that a driver in front sends as the stack ends (a
// file packer's last bytes) pass the adapter once, whichever pipe the
// stack runs through.
TEST(CompressionRecords, AStacksOwnBytesPassOnce) {
    Chain chain(1, kEncoders);
    ASSERT_EQ(chain.initialized, 0);
    for (int32_t compression : {1, 4}) {
        SCOPED_TRACE(compression);
        ASSERT_EQ(chain.Choose(compression), 0);
        chain.sink.Clear();
        ZelDrvHandle stack{};
        ASSERT_EQ(ZelDrvStartStack(&chain.scanner, &stack), 0);
        char end[] = "the end";
        EXPECT_EQ(ZelDrvPutDataDest(stack.Self, end, sizeof end - 1, 0), 0);
        ASSERT_EQ(ZelDrvEndStack(&stack), 0);
        ASSERT_EQ(chain.sink.stacks.size(), 1u);
        EXPECT_EQ(std::string(chain.sink.stacks[0].bytes.begin(), chain.sink.stacks[0].bytes.end()), "the end");
    }
}

// Unloading the adapter with a stack of its own open ends that stack
// through the pipe it runs through, before the pipe is unloaded.
TEST(CompressionRecords, UnloadingWithAStackOpenEndsItThroughThePipe) {
    Chain chain(1, kEncoders);
    ASSERT_EQ(chain.initialized, 0);
    ASSERT_EQ(chain.Choose(4), 0);
    ZelDrvHandle stack{}, page{};
    ASSERT_EQ(ZelDrvStartStack(&chain.adapter, &stack), 0);
    ASSERT_EQ(ZelDrvStartPage(&stack, &page), 0);
    EXPECT_NE(chain.sink.record()->Child, nullptr) << "the stack reached the sink through the pipe";
    EXPECT_EQ(ZelDrvUnload(&chain.adapter), 0);
    EXPECT_EQ(chain.sink.record()->Child, nullptr) << "and ended there";
}

// ---- Settings files -------------------------------------------------------------

// The adapter's tag 259 is the compression chosen, so a settings file
// keeps it, and restoring it chooses it again.
TEST(CompressionSettings, TheChosenCompressionIsSavedAndRestored) {
    zel::test::TempDir files;
    const std::string file = files.file("settings.ini");
    {
        Chain chain(1, kEncoders);
        ASSERT_EQ(chain.initialized, 0);
        ASSERT_EQ(chain.Choose(3), 0);
        ASSERT_EQ(fZelTagSaveFile(&chain.adapter, "Chain", file.c_str(), kCompression), 0);
    }
    EXPECT_NE(zel::test::ReadFile(file).find("Tag 259=3"), std::string::npos) << zel::test::ReadFile(file);
    for (uint16_t tag : {kCompression, uint16_t{0}}) {
        SCOPED_TRACE(tag);
        Chain chain(1, kEncoders);
        ASSERT_EQ(chain.initialized, 0);
        ASSERT_EQ(fZelTagRestoreFile(&chain.adapter, "Chain", file.c_str(), tag), 0);
        EXPECT_EQ(Chain::Compression(&chain.adapter), 3);
        const Chain::Zone zone = chain.Run();
        EXPECT_EQ(zone.bytes, Picture(kRuns ^ kG3Encoder));
        EXPECT_EQ(zone.compression, 3);
    }
}

// ---- The fax filters ----------------------------------------------------------

// TESTSCAN's black and white page through the adapter and the build's own
// fax filters: the G4 and G3 streams that come out are what libtiff decodes
// back to the page's rows.
TEST(CompressionCodecs, TheBuildsFaxFiltersMakeStreamsLibtiffDecodes) {
    ZelAutoPipeDone();
    ASSERT_EQ(ZelDrvSetSysDir(ZEL_TEST_DRIVER_DIR), 0);
    {
        ZelDrvHandle scanner{}, adapter{};
        SinkDriver sink;
        ASSERT_EQ(ZelDrvLoad(nullptr, "TESTSCAN", &scanner, 0), 0);
        ASSERT_EQ(ZelDrvInitialize(&scanner, 0, 0), 0);
        for (auto [tag, value] : std::initializer_list<std::pair<uint16_t, int32_t>>{
                 {ZEL_TAG_BITS_PER_SAMPLE, 1}, {ZEL_TAG_IMAGE_WIDTH, 1001}, {ZEL_TAG_IMAGE_LENGTH, 500}})
            ASSERT_EQ(ZelTagSetLong(&scanner, tag, 0, value), 0);
        ASSERT_EQ(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(CompressionZelMain), &adapter, ZEL_LOAD_PROCEDURE), 0);
        ASSERT_EQ(ZelDrvLink(&scanner, &adapter), 0);
        ASSERT_EQ(ZelDrvInitialize(&adapter, 0, reinterpret_cast<uintptr_t>(&scanner)), 0);
        EXPECT_EQ(LongChoices(&adapter, kCompression), (std::vector<int32_t>{1, 3, 4}));
        ASSERT_EQ(ZelDrvAppend(&scanner, sink.handle()), 0);
        std::vector<uint8_t> buffer(65535);
        ASSERT_EQ(ZelRunZone(&scanner, buffer.data(), static_cast<uint16_t>(buffer.size())), 0);
        const std::vector<uint8_t> rows = sink.AllBytes();
        ASSERT_EQ(rows.size(), zel::test::fax::RowBytes(1001) * 500);
        for (auto [compression, tiff] : {std::pair{4, uint16_t{COMPRESSION_CCITTFAX4}},
                                         std::pair{3, uint16_t{COMPRESSION_CCITTFAX3}}}) {
            SCOPED_TRACE(compression);
            ASSERT_EQ(ZelTagSetLong(&adapter, kCompression, 0, compression), 0);
            sink.Clear();
            ASSERT_EQ(ZelRunZone(&scanner, buffer.data(), static_cast<uint16_t>(buffer.size())), 0);
            const std::vector<uint8_t> coded = sink.AllBytes();
            EXPECT_LT(coded.size(), rows.size() / 4) << "coded, not the rows";
            zel::test::fax::StripFields fields;
            fields.width = 1001;
            fields.length = 500;
            fields.compression = tiff;
            EXPECT_EQ(zel::test::fax::LibtiffDecodes(coded, fields), rows);
        }
        ZelDrvUnload(&scanner);
        ZelDrvUnload(&adapter);
    }
    ZelDrvSetSysDir(nullptr);
    ZelAutoPipeDone();
}

}  // namespace
