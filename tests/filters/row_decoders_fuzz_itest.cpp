// The inputs the row decoders' fuzz targets keep (fuzz/corpus/
// filter_bmpdec, filter_pbdec, filter_zipdec, filter_unruns: seeds that
// PIL, zlib and a plain coder made, and what the fuzzing found), run
// through the decoders as the targets run them (fuzz/row_decoders.h):
// every one decodes to whole rows or answers a decoder's error, and the
// seeds that are whole decode.

#include <string>

#include "../../fuzz/row_decoders.h"
#include "decoder_corpus.h"

namespace zel::test {
namespace {

TEST(RowDecoderCorpus, EveryKeptInputDecodesOrAnswersAnError) {
    for (const char *target : {"filter_bmpdec", "filter_pbdec", "filter_zipdec", "filter_unruns"}) {
        CheckKeptInputs(
            target,
            [&](uint8_t options, uint32_t width, uint32_t length) {
                return fuzz::rows::Geometry(target, options, width, length);
            },
            [](const std::string &name) { return name.rfind("seed", 0) == 0; });
    }
}

}  // namespace
}  // namespace zel::test
