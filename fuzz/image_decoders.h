// The image decoders' fuzz targets (filter_j2kdec, filter_gifdec,
// filter_pcxdec) and the test that runs their kept inputs
// (tests/filters/codec_image_fuzz_itest.cpp) share this: what an input
// (filter_fuzz.h's layout) asks of a decoder and the tags of the image
// (decoder_case.h: what an answer must be). It uses nothing of libFuzzer.
//
// Options, byte 0 of an input:
// - JPEG 2000: bit 0 the tags' samples (1 or 3).
// - GIF: bits 0 and 1 the bits (1, 2, 4, 8).
// - PCX: bits 0 to 2 the rows (1, 2, 4 or 8-bit gray, 8-bit RGB, an 8-bit
//   palette's indices).
// The width is taken modulo 1024, plus one; the length modulo 1025, 0
// meaning none (tag 257 is 0: the filters take a length of 0 as not
// known, and the fuzz targets' scanner keeps every tag it was once given).
#ifndef ZEL_FUZZ_IMAGE_DECODERS_H
#define ZEL_FUZZ_IMAGE_DECODERS_H

#include <cstdint>
#include <string>

#include "decoder_case.h"

namespace zel::fuzz::image {

using fuzz::Case;
using fuzz::Refusal;
using fuzz::WholeRows;

inline Case Geometry(const std::string &target, uint8_t options, uint32_t widthField, uint32_t lengthField) {
    Case c;
    const uint32_t width = widthField % 1024 + 1;
    c.length = lengthField % 1025;
    c.tags[256] = static_cast<int32_t>(width);
    c.tags[257] = static_cast<int32_t>(c.length);
    if (target == "filter_j2kdec") {
        c.pipe = "ZFJ2KDEC";
        c.tags[259] = 50016;
        c.tags[258] = 8;
        c.tags[262] = (options & 1) ? 2 : 1;
        c.tags[277] = (options & 1) ? 3 : 1;
        c.rowBytes = (uint64_t{width} * 3 + 3) / 4 * 4;
    } else if (target == "filter_gifdec") {
        c.pipe = "ZFGIFDEC";
        static const int32_t kBits[] = {1, 2, 4, 8};
        const int32_t bits = kBits[options & 3];
        c.tags[259] = 50005;
        c.tags[258] = bits;
        c.tags[277] = 1;
        c.tags[262] = 1;
        c.rowBytes = (uint64_t{width} * static_cast<uint32_t>(bits) + 7) / 8;
    } else {
        c.pipe = "ZFPCXDEC";
        static const int32_t kBits[] = {1, 2, 4, 8, 8, 8, 1, 8}, kSamples[] = {1, 1, 1, 1, 3, 1, 1, 1};
        static const int32_t kPhotometric[] = {0, 1, 1, 1, 2, 3, 50000, 0};
        const int32_t bits = kBits[options & 7], samples = kSamples[options & 7];
        c.tags[259] = 50000;
        c.tags[258] = bits;
        c.tags[277] = samples;
        c.tags[262] = kPhotometric[options & 7];
        c.rowBytes = (uint64_t{width} * static_cast<uint32_t>(bits * samples) + 7) / 8;
    }
    return c;
}

}  // namespace zel::fuzz::image

#endif
