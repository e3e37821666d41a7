// The fax filters (ZFG4ENC, ZFG3ENC, ZFMHENC, ZFG4DEC, ZFG3DEC) against
// libtiff as the reference: libtiff decodes what the encoders make to the
// rows they were given, the decoders give back the rows of what libtiff
// coded (in either fill order), round trips through TESTSCAN give back
// its page bit for bit, and damaged data answers an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <tiffio.h>

#include <zel/zel.h>

#include <string>
#include <vector>

#include "codec_fax_support.h"
#include "filter_pipe.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

using namespace fax;

constexpr uint16_t kGroup3Options = 0x124;
constexpr uint16_t kKFactor = 0x50C;

struct Codec {
    const char *name;
    const char *encoder;  // pipe after the run-length extractor
    const char *decoder;
    uint16_t compression;
    uint32_t group3Options;
};
const Codec kCodecs[] = {
    {"G4", "ZFG4ENC", "ZFG4DEC", COMPRESSION_CCITTFAX4, 0},
    {"G3 1D", "ZFG3ENC", "ZFG3DEC", COMPRESSION_CCITTFAX3, 0},
    {"G3 2D", "ZFG3ENC", "ZFG3DEC", COMPRESSION_CCITTFAX3, 1},
    {"G3 1D, EOL aligned", "ZFG3ENC", "ZFG3DEC", COMPRESSION_CCITTFAX3, 4},
    {"G3 2D, EOL aligned", "ZFG3ENC", "ZFG3DEC", COMPRESSION_CCITTFAX3, 5},
    {"modified Huffman", "ZFMHENC", "ZFG3DEC", COMPRESSION_CCITTRLE, 0},
};

// Loads pipe, sets Group3Options on its head (the set goes down to every
// filter that has the tag) and runs picture through it.
Received RunCodec(const std::string &pipe, const Codec &codec, const Picture &picture, const RunOptions &options = {},
                  int32_t kFactor = -1) {
    FilterPipe filters(pipe);
    if (filters.status() != 0) {
        Received r;
        r.status = filters.status();
        return r;
    }
    if (codec.compression == COMPRESSION_CCITTFAX3) {
        EXPECT_EQ(ZelTagSetLong(filters.head(), kGroup3Options, 0, static_cast<int32_t>(codec.group3Options)), 0);
        if (kFactor >= 0) {
            EXPECT_EQ(ZelTagSetLong(filters.head(), kKFactor, 0, kFactor), 0);
        }
    }
    return RunThrough(&filters, picture, options);
}

StripFields FieldsOf(const Codec &codec, uint32_t width, uint32_t length, uint16_t fill = FILLORDER_MSB2LSB) {
    StripFields f;
    f.width = width;
    f.length = length;
    f.compression = codec.compression;
    f.group3Options = codec.group3Options;
    f.fillOrder = fill;
    return f;
}

struct Sheet {
    const char *name;
    uint32_t width, length;
    Kind kind;
};
const Sheet kSheets[] = {
    {"text, odd width", 1001, 120, Kind::Text},
    {"noise", 333, 41, Kind::Noise},
    {"white", 1728, 30, Kind::White},
    {"black", 77, 9, Kind::Black},
    {"one pixel wide", 1, 17, Kind::Stripes},
    {"runs longer than 65535", 70001, 3, Kind::Stripes},
};

TEST(FaxEncoders, LibtiffDecodesWhatTheyMakeToTheRowsTheyWereGiven) {
    for (const Codec &codec : kCodecs) {
        for (const Sheet &sheet : kSheets) {
            SCOPED_TRACE(std::string(codec.name) + ", " + sheet.name);
            const Bytes rows = BilevelRows(sheet.width, sheet.length, sheet.kind, sheet.width);
            const Received coded = RunCodec(std::string("ZFRUNS|") + codec.encoder, codec,
                                            BilevelPicture(sheet.width, sheet.length, rows), {1000});
            ASSERT_EQ(coded.status, 0);
            EXPECT_EQ(coded.tag(259), codec.compression);
            EXPECT_EQ(coded.tag(266), 1);
            EXPECT_EQ(coded.tag(1688), 1);
            EXPECT_EQ(coded.tag(256), static_cast<int32_t>(sheet.width));
            const std::optional<Bytes> decoded = LibtiffDecodes(coded.bytes, FieldsOf(codec, sheet.width, sheet.length));
            ASSERT_TRUE(decoded.has_value()) << "libtiff found damage";
            EXPECT_TRUE(*decoded == rows);
            for (size_t n : coded.buffers) EXPECT_LE(n, 65535u);
        }
    }
}

TEST(FaxEncoders, AG4PageIsTheOneLibtiffMakes) {
    // Both are libtiff's codec: the same rows give the same bytes.
    const Bytes rows = BilevelRows(2549, 300, Kind::Text);
    const Received coded = RunFilters("ZFRUNS|ZFG4ENC", BilevelPicture(2549, 300, rows), {777});
    ASSERT_EQ(coded.status, 0);
    EXPECT_TRUE(coded.bytes == LibtiffCodes(rows, FieldsOf(kCodecs[0], 2549, 300)));
}

// The tag bit after each EOL of a two-dimensional G3 stream whose EOLs
// end on byte boundaries: 1 for a row coded one-dimensionally.
std::vector<int> RowTags(const Bytes &coded) {
    std::vector<int> tags;
    int zeros = 0;
    bool afterEol = false;
    for (uint8_t byte : coded) {
        for (int i = 7; i >= 0; --i) {
            const int bit = (byte >> i) & 1;
            if (afterEol) {
                tags.push_back(bit);
                afterEol = false;
                zeros = 0;
                continue;
            }
            if (bit == 0) {
                ++zeros;
            } else {
                afterEol = zeros >= 11;
                zeros = 0;
            }
        }
    }
    return tags;
}

TEST(FaxEncoders, G3TwoDimensionalRowsFollowKFactor) {
    const Codec twoD = {"G3 2D, EOL aligned", "ZFG3ENC", "ZFG3DEC", COMPRESSION_CCITTFAX3, 5};
    const Bytes rows = BilevelRows(500, 12, Kind::Text);
    struct Case {
        int32_t kFactor;
        Picture picture;
        std::vector<int> tags;
    } cases[] = {
        {1, BilevelPicture(500, 12, rows), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {3, BilevelPicture(500, 12, rows), {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}},
        {4, BilevelPicture(500, 12, rows), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        // 0: the K of the vertical resolution, 2 at fax's 98 dpi and 4 at 196.
        {0, BilevelPicture(500, 12, rows), {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
    };
    cases[3].picture.yResolution = std::make_pair(98, 1);
    for (Case &c : cases) {
        SCOPED_TRACE(c.kFactor);
        const Received coded = RunCodec("ZFRUNS|ZFG3ENC", twoD, c.picture, {}, c.kFactor);
        ASSERT_EQ(coded.status, 0);
        EXPECT_EQ(RowTags(coded.bytes), c.tags);
        EXPECT_TRUE(LibtiffDecodes(coded.bytes, FieldsOf(twoD, 500, 12)) == rows);
    }
    Picture fine = BilevelPicture(500, 12, rows);
    fine.yResolution = std::make_pair(196, 1);
    EXPECT_EQ(RowTags(RunCodec("ZFRUNS|ZFG3ENC", twoD, fine, {}, 0).bytes),
              (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(FaxEncoders, RefuseWhatTheyCannotCode) {
    // Uncompressed mode (bit 1) is not in libtiff's codecs: not among the
    // setting's choices, so the set is refused by the first filter that
    // has the tag, and the setting keeps its value.
    for (const char *pipe : {"ZFRUNS|ZFG3ENC", "ZFG3DEC", "ZFRUNS|ZFG4ENC|ZFTIFF"}) {
        SCOPED_TRACE(pipe);
        FilterPipe filters(pipe);
        ASSERT_EQ(filters.status(), 0);
        EXPECT_EQ(ZelErrorNumber(ZelTagSetLong(filters.head(), kGroup3Options, 0, 2)), ZERR_BAD_SCANNER_PARAMS);
        EXPECT_EQ(ZelTagSetLong(filters.head(), kGroup3Options, 0, 5), 0);
        EXPECT_EQ(ZelErrorNumber(ZelTagSetLong(filters.head(), kGroup3Options, 0, 3)), ZERR_BAD_SCANNER_PARAMS);
        int32_t value = -1;
        const std::string text = pipe;
        ZelDrvHandle last = filters.element(static_cast<size_t>(std::count(text.begin(), text.end(), '|')));
        EXPECT_EQ(ZelTagGetLong(&last, kGroup3Options, 0, &value), 0);
        EXPECT_EQ(value, 5);
    }
    // G3 data whose format says they are coded so: the decoder refuses
    // them when their data start.
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFG3DEC", BilevelPicture(64, 2, Bytes(16, 0), {{259, 3}, {292, 2}})).status),
              ZERR_BAD_SCANNER_PARAMS);
    // Fill order 2 in front of an encoder: the bit-order reverser's job.
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFRUNS|ZFG4ENC", BilevelPicture(64, 2, Bytes(16, 0), {{266, 2}})).status),
              ZEL_FILTER_ERR_FORMAT);
    // Gray data are not bilevel.
    EXPECT_EQ(ZelErrorNumber(RunFilters("ZFG4ENC", Picture{{{256, 8}, {257, 1}, {258, 8}, {259, 50002}}, {}, {}, {},
                                                            {8, 0}})
                                 .status),
              ZEL_FILTER_ERR_FORMAT);
}

TEST(FaxDecoders, GiveBackTheRowsOfWhatLibtiffCodedInEitherFillOrder) {
    for (const Codec &codec : kCodecs) {
        for (const Sheet &sheet : kSheets) {
            for (uint16_t fill : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
                SCOPED_TRACE(std::string(codec.name) + ", " + sheet.name + ", fill order " + std::to_string(fill));
                const Bytes rows = BilevelRows(sheet.width, sheet.length, sheet.kind, 7);
                Bytes coded = LibtiffCodes(rows, FieldsOf(codec, sheet.width, sheet.length));
                ASSERT_FALSE(coded.empty());
                if (fill == FILLORDER_LSB2MSB) coded = Reversed(coded);
                const Picture input = BilevelPicture(sheet.width, sheet.length, coded,
                                                     {{259, codec.compression}, {266, fill}});
                const Received runs = RunCodec(codec.decoder, codec, input, {333});
                ASSERT_EQ(runs.status, 0);
                EXPECT_EQ(runs.tag(259), 50002);
                EXPECT_EQ(runs.tag(266), 1);
                EXPECT_EQ(runs.tag(1685), 0);
                // The runs are the ones the run-length extractor makes.
                const Received expected = RunFilters("ZFRUNS", BilevelPicture(sheet.width, sheet.length, rows));
                EXPECT_TRUE(runs.bytes == expected.bytes);
                const Received back = RunCodec(std::string(codec.decoder) + "|ZFUNRUNS", codec, input);
                ASSERT_EQ(back.status, 0);
                EXPECT_TRUE(back.bytes == rows);
            }
        }
    }
}

TEST(FaxDecoders, AnUnknownLengthEndsWithTheData) {
    for (const Codec &codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        const Bytes rows = BilevelRows(611, 57, Kind::Text);
        const Bytes coded = LibtiffCodes(rows, FieldsOf(codec, 611, 57));
        Picture input = BilevelPicture(611, 57, coded, {{259, codec.compression}});
        input.tags.erase(257);
        const Received back = RunCodec(std::string(codec.decoder) + "|ZFUNRUNS", codec, input);
        ASSERT_EQ(back.status, 0);
        EXPECT_TRUE(back.bytes == rows);
    }
}

TEST(FaxRoundTrips, TestscansPageComesBackBitForBit) {
    // A letter page at 300 dpi with an odd width, in buffers that split
    // rows: a thousand buffers to the page.
    auto page = [](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, 1), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, 1), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_IMAGE_WIDTH, 0, 2549), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, 0x702, 0, 997), 0);  // buffers of 997 bytes: rows of 319 split
    };
    const Received plain = RunTestscan("", page, 4000);
    ASSERT_EQ(plain.status, 0);
    ASSERT_GT(plain.bytes.size(), 1000 * 997u);
    for (size_t n : plain.buffers) ASSERT_LE(n, 997u);
    for (const Codec &codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        const std::string pipe = std::string("ZFRUNS|") + codec.encoder + "|" + codec.decoder + "|ZFUNRUNS";
        auto settings = [&](const ZelDrvHandle *scanner) {
            page(scanner);
            if (codec.compression == COMPRESSION_CCITTFAX3) {
                ASSERT_EQ(ZelTagSetLong(scanner, kGroup3Options, 0, static_cast<int32_t>(codec.group3Options)), 0);
            }
        };
        const Received back = RunTestscan(pipe, settings, 4000);
        ASSERT_EQ(back.status, 0);
        EXPECT_EQ(back.tag(259), 1);
        EXPECT_TRUE(back.bytes == plain.bytes);
        // The coded page, checked by libtiff on its own.
        const Received coded = RunTestscan(std::string("ZFRUNS|") + codec.encoder, settings, 4000);
        ASSERT_EQ(coded.status, 0);
        EXPECT_LT(coded.bytes.size(), plain.bytes.size() / 4);
        const std::optional<Bytes> decoded =
            LibtiffDecodes(coded.bytes, FieldsOf(codec, 2549, static_cast<uint32_t>(coded.tag(257))));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == plain.bytes);
    }
}

TEST(FaxDecoders, DamagedDataAnswersAnError) {
    const Bytes rows = BilevelRows(1001, 120, Kind::Text);
    for (const Codec &codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        const Bytes coded = LibtiffCodes(rows, FieldsOf(codec, 1001, 120));
        Bytes flipped = coded;
        for (size_t i = coded.size() / 3; i < coded.size() / 3 + 8; ++i) flipped[i] ^= 0xA5;
        std::mt19937 random(3);
        Bytes noise(4000);
        for (uint8_t &b : noise) b = static_cast<uint8_t>(random());
        struct Case {
            const char *name;
            Bytes data;
            Tags tags;
            int32_t error;
        } cases[] = {
            {"truncated", Bytes(coded.begin(), coded.begin() + coded.size() / 2), {}, ZEL_FILTER_ERR_SHORT},
            {"nothing", {}, {}, ZEL_FILTER_ERR_SHORT},
            {"random bytes", noise, {}, 0},
            {"bytes changed", flipped, {}, 0},
            // A width no row is coded for, and a length far beyond the data.
            {"a huge length", coded, {{257, 0x7FFFFFFF}}, 0},
            {"a width past any scanner", coded, {{256, 1 << 23}}, ZEL_FILTER_ERR_FORMAT},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            Tags tags = {{259, codec.compression}};
            for (const auto &[tag, value] : c.tags) tags[tag] = value;
            const Received r = RunCodec(codec.decoder, codec, BilevelPicture(1001, 120, c.data, tags));
            EXPECT_LT(r.status, 0);
            if (c.error) {
                EXPECT_EQ(ZelErrorNumber(r.status), c.error);
            } else {
                const int32_t e = ZelErrorNumber(r.status);
                EXPECT_TRUE(e == ZEL_FILTER_ERR_DAMAGED || e == ZEL_FILTER_ERR_SHORT || e == ZEL_FILTER_ERR_LONG) << e;
            }
        }
    }
}

}  // namespace
}  // namespace zel::test
