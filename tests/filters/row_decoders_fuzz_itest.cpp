// The inputs the row decoders' fuzz targets keep (fuzz/corpus/
// filter_bmpdec, filter_pbdec, filter_zipdec, filter_unruns: seeds that
// PIL, zlib and a plain coder made, and what the fuzzing found), run
// through the decoders as the targets run them (fuzz/row_decoders.h):
// every one decodes to whole rows or answers a decoder's error, and the
// seeds that are whole decode.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../fuzz/row_decoders.h"
#include "filter_pipe.h"

namespace zel::test {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::pair<std::string, Bytes>> Corpus(const std::string &target) {
    std::vector<std::pair<std::string, Bytes>> inputs;
    const std::filesystem::path dir = std::filesystem::path(ZEL_TEST_SOURCE_DIR) / ".." / "fuzz" / "corpus" / target;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(entry.path().filename().string(),
                            Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return inputs;
}

TEST(RowDecoderCorpus, EveryKeptInputDecodesOrAnswersAnError) {
    for (const char *target : {"filter_bmpdec", "filter_pbdec", "filter_zipdec", "filter_unruns"}) {
        SCOPED_TRACE(target);
        const auto inputs = Corpus(target);
        ASSERT_FALSE(inputs.empty());
        size_t decoded = 0;
        for (const auto &[name, bytes] : inputs) {
            SCOPED_TRACE(name);
            if (bytes.size() < 7) continue;
            const uint32_t width = uint32_t{bytes[1]} | uint32_t{bytes[2]} << 8;
            const uint32_t length = uint32_t{bytes[3]} | uint32_t{bytes[4]} << 8 | uint32_t{bytes[5]} << 16 |
                                    uint32_t{bytes[6]} << 24;
            const fuzz::rows::Case c = fuzz::rows::Geometry(target, bytes[0], width, length);
            Picture picture;
            picture.tags = c.tags;
            picture.bytes.assign(bytes.begin() + 7, bytes.end());
            const Received r = RunFilters(c.pipe, picture, {97 + (bytes.size() - 7) % 3000});
            if (r.status == 0) {
                EXPECT_TRUE(fuzz::rows::WholeRows(r.bytes.size(), c)) << r.bytes.size();
                ++decoded;
            } else {
                EXPECT_TRUE(fuzz::rows::Refusal(ZelErrorNumber(r.status))) << ZelErrorNumber(r.status);
                EXPECT_TRUE(name.rfind("seed", 0) != 0) << "a whole seed refused";
            }
        }
        EXPECT_GT(decoded, 0u);
    }
}

}  // namespace
}  // namespace zel::test
