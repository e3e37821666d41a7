// The inputs a decoder's fuzz target keeps (fuzz/corpus/<target>/), run
// through the decoder as the target runs it: each decodes to whole rows or
// answers a decoder's error (fuzz/decoder_case.h), a whole seed decodes,
// and at least one input of the corpus decodes.
#ifndef ZEL_TESTS_FILTERS_DECODER_CORPUS_H
#define ZEL_TESTS_FILTERS_DECODER_CORPUS_H

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../../fuzz/decoder_case.h"
#include "filter_pipe.h"

namespace zel::test {

// The files of a target's corpus: their names and bytes.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> DecoderCorpus(const std::string &target) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    const std::filesystem::path dir = std::filesystem::path(ZEL_TEST_SOURCE_DIR) / ".." / "fuzz" / "corpus" / target;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(entry.path().filename().string(),
                            std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return inputs;
}

// geometry: the case of the target's options, width and length fields
// (filter_fuzz.h's layout); wholeSeed: whether a file of that name holds
// data that a reference made whole, which must decode.
inline void CheckKeptInputs(const std::string &target,
                            const std::function<fuzz::Case(uint8_t, uint32_t, uint32_t)> &geometry,
                            const std::function<bool(const std::string &)> &wholeSeed) {
    SCOPED_TRACE(target);
    const auto inputs = DecoderCorpus(target);
    ASSERT_FALSE(inputs.empty());
    size_t decoded = 0;
    for (const auto &[name, bytes] : inputs) {
        SCOPED_TRACE(name);
        if (bytes.size() < 7) continue;
        const uint32_t width = uint32_t{bytes[1]} | uint32_t{bytes[2]} << 8;
        const uint32_t length =
            uint32_t{bytes[3]} | uint32_t{bytes[4]} << 8 | uint32_t{bytes[5]} << 16 | uint32_t{bytes[6]} << 24;
        const fuzz::Case c = geometry(bytes[0], width, length);
        Picture picture;
        picture.tags = c.tags;
        picture.bytes.assign(bytes.begin() + 7, bytes.end());
        // Buffers of a size the input's length chooses, as the targets'.
        const Received r = RunFilters(c.pipe, picture, {97 + (bytes.size() - 7) % 3000});
        if (r.status == 0) {
            EXPECT_TRUE(fuzz::WholeRows(r.bytes.size(), c)) << r.bytes.size();
            ++decoded;
        } else {
            EXPECT_TRUE(fuzz::Refusal(ZelErrorNumber(r.status))) << ZelErrorNumber(r.status);
            EXPECT_FALSE(wholeSeed(name)) << "a whole seed refused";
        }
    }
    EXPECT_GT(decoded, 0u);
}

}  // namespace zel::test

#endif
