// The inputs the image decoders' fuzz targets keep (fuzz/corpus/
// filter_j2kdec, filter_gifdec, filter_pcxdec: seeds and what the fuzzing
// found), run through the decoders as the targets run them
// (fuzz/image_decoders.h): every one decodes to whole rows or answers a
// decoder's error, and the seeds that are whole images decode.

#include <string>

#include "../../fuzz/image_decoders.h"
#include "decoder_corpus.h"

namespace zel::test {
namespace {

TEST(ImageDecoderCorpus, EveryKeptInputDecodesOrAnswersAnError) {
    for (const char *target : {"filter_j2kdec", "filter_gifdec", "filter_pcxdec"}) {
        CheckKeptInputs(
            target,
            [&](uint8_t options, uint32_t width, uint32_t length) {
                return fuzz::image::Geometry(target, options, width, length);
            },
            // A seed made whole by a reference program decodes.
            [](const std::string &name) {
                return name.find("cut") == std::string::npos && name.rfind("crash", 0) != 0 &&
                       name.rfind("found", 0) != 0;
            });
    }
}

}  // namespace
}  // namespace zel::test
