// The inputs the decoder filters' fuzz targets keep (fuzz/corpus/
// filter_g4dec, filter_g3dec, filter_lzwdec: seeds and what the fuzzing
// found), run through the decoders as the targets run them: every one
// decodes to whole rows or answers a decoder's error.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec_fax_support.h"
#include "decoder_corpus.h"
#include "filter_pipe.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

using namespace fax;

// Keeps the bytes and drops the names, so the tests see the inputs only in the order DecoderCorpus
// gives them.
std::vector<Bytes> Corpus(const std::string &target) {
    std::vector<Bytes> inputs;
    for (auto &[name, bytes] : DecoderCorpus(target)) inputs.push_back(std::move(bytes));
    return inputs;
}

// The input's layout of fuzz/filter_fuzz.h.
struct Input {
    // Each test reads these bits its own way: the fax test takes fill order, Group 3 options and
    // compression from the low four, the LZW test a sample format from the low two.
    uint8_t options;
    uint32_t width, length;
    Bytes data;
};
// Seven header bytes come first, little-endian: options, two of width, four of length. 00 E9 03 78
// 00 00 00 is options 0, width 1001, length 120 and no data. Anything shorter has no value and the
// tests skip it.
std::optional<Input> Parse(const Bytes &b) {
    if (b.size() < 7) return std::nullopt;
    return Input{b[0], uint32_t{b[1]} | uint32_t{b[2]} << 8,
                 uint32_t{b[3]} | uint32_t{b[4]} << 8 | uint32_t{b[5]} << 16 | uint32_t{b[6]} << 24,
                 Bytes(b.begin() + 7, b.end())};
}

// Adds up 16-bit little-endian runs until they reach the width, which ends a row. With width 5 the
// runs 2, 3, 5 are two rows, while 2, 4 fails because a run crosses the row's end.
bool WholeRunRows(const Bytes &bytes, uint32_t width, uint32_t length) {
    if (bytes.size() % 2) return false;
    uint64_t x = 0, rows = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        x += uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8;
        if (x > width) return false;
        if (x == width) ++rows, x = 0;
    }
    // A row left unfinished fails. With an unknown length one whole row is enough, otherwise the
    // count must match.
    return x == 0 && (length == 0 ? rows > 0 : rows == length);
}

// Only these four errors count as an answer about the data. Any other failing status fails the
// test.
bool Refusal(int32_t status) {
    const int32_t e = ZelErrorNumber(status);
    return e == ZEL_FILTER_ERR_FORMAT || e == ZEL_FILTER_ERR_DAMAGED || e == ZEL_FILTER_ERR_SHORT ||
           e == ZEL_FILTER_ERR_LONG;
}

// The length travels in a signed 32-bit tag, so 0 and values from 0x80000000 up count as unknown
// and return 0.
uint32_t KnownLength(uint32_t length) { return static_cast<int32_t>(length) > 0 ? length : 0; }

TEST(FaxDecoderCorpus, EveryKeptInputDecodesOrAnswersAnError) {
    for (const char *target : {"filter_g4dec", "filter_g3dec"}) {
        const bool g3 = std::string(target) == "filter_g3dec";
        size_t decoded = 0;
        const std::vector<Bytes> inputs = Corpus(target);
        ASSERT_FALSE(inputs.empty());
        for (const Bytes &bytes : inputs) {
            const std::optional<Input> in = Parse(bytes);
            if (!in) continue;
            // Parse reads at most 65535, so the remainder changes nothing here. Only width 0 is
            // replaced, by 4194305.
            const uint32_t width = in->width % 70000 == 0 ? (1u << 22) + 1 : in->width % 70000;
            Picture p = BilevelPicture(width, 0, in->data);
            p.tags[257] = static_cast<int32_t>(in->length);
            p.tags[259] = g3 ? ((in->options & 8) ? 2 : 3) : 4;
            p.tags[266] = (in->options & 1) ? 2 : 1;
            // A new pipe for each input keeps one input's Group 3 options from reaching the next.
            FilterPipe filters(g3 ? "ZFG3DEC" : "ZFG4DEC");
            ASSERT_EQ(filters.status(), 0);
            if (g3) {
                // Option bit 1 becomes bit 0 (two-dimensional coding) and option bit 2 stays bit 2
                // (aligned EOLs), so 0x06 gives 5. Bit 1 of the setting, uncompressed mode, can't
                // arise here.
                ASSERT_EQ(ZelTagSetLong(filters.head(), 0x124, 0, ((in->options >> 1) & 1) | (in->options & 4)), 0);
            }
            const Received r = RunThrough(&filters, p, {97 + in->data.size() % 3000});
            if (r.status == 0) {
                EXPECT_TRUE(WholeRunRows(r.bytes, width, KnownLength(in->length)));
                ++decoded;
            } else {
                EXPECT_TRUE(Refusal(r.status)) << r.status;
            }
        }
        // Without this count the test would pass even if the decoder refused every input.
        EXPECT_GT(decoded, 0u) << target << ": the seeds decode";
    }
}

TEST(LzwDecoderCorpus, EveryKeptInputDecodesOrAnswersAnError) {
    size_t decoded = 0;
    for (const Bytes &bytes : Corpus("filter_lzwdec")) {
        const std::optional<Input> in = Parse(bytes);
        if (!in) continue;
        // The width is 1 to 4096, so rowBytes is never zero and the remainder below is defined.
        const uint32_t width = in->width % 4096 + 1;
        // The two tables are read with one index: bilevel, 8-bit gray, three 8-bit samples, 4-bit
        // gray.
        static const int32_t kBits[] = {1, 8, 8, 4}, kSamples[] = {1, 1, 3, 1};
        const int32_t bits = kBits[in->options & 3], samples = kSamples[in->options & 3];
        // Rounds the row up to whole bytes. Ten pixels take 2 bytes at one bit, 30 at three 8-bit
        // samples and 5 at four bits.
        const uint64_t rowBytes = (uint64_t{width} * static_cast<uint32_t>(bits * samples) + 7) / 8;
        Picture p;
        p.tags = {{256, static_cast<int32_t>(width)}, {257, static_cast<int32_t>(in->length)}, {258, bits},
                  {277, samples}, {259, 5}};
        p.bytes = in->data;
        const Received r = RunFilters("ZFLZWDEC", p, {97 + in->data.size() % 3000});
        if (r.status == 0) {
            EXPECT_TRUE(!r.bytes.empty() && r.bytes.size() % rowBytes == 0);
            // An unknown length can only be held to whole rows. A known one fixes the exact size,
            // computed in 64 bits so that a large length can't wrap.
            if (KnownLength(in->length)) {
                EXPECT_EQ(r.bytes.size(), rowBytes * in->length);
            }
            ++decoded;
        } else {
            EXPECT_TRUE(Refusal(r.status)) << r.status;
        }
    }
    // Also fails when the corpus is empty, as the loop then decodes nothing.
    EXPECT_GT(decoded, 0u);
}

}  // namespace
}  // namespace zel::test
