// The image decoders' fuzz targets (filter_j2kdec, filter_gifdec,
// filter_pcxdec) and the test that runs their kept inputs
// (tests/filters/codec_image_fuzz_itest.cpp) share this: what an input
// (filter_fuzz.h's layout) asks of a decoder, the tags of the image, and
// what an answer must be. It uses nothing of libFuzzer.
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

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace zel::fuzz::image {

struct Case {
    std::string pipe;
    std::map<uint16_t, int32_t> tags;  // of the source: 256, 257, 258, 259, 262, 277
    uint64_t rowBytes = 0;             // of a decoded row
    uint32_t length = 0;               // 0: not known
};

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

// The errors a decoder may answer for data it cannot decode.
inline bool Refusal(int32_t number) {
    switch (number) {
    case -1001:  // a form it does not take (a palette without its map, a JPEG 2000 colour space)
    case -1003:  // damaged
    case -1004:  // short
    case -1005:  // more than the image holds
    case -1006:  // a header that disagrees with the tags
        return true;
    default:
        return false;
    }
}

// Whether what a decoder made of an input it took is whole rows: the
// length's when the tags give it, at least one otherwise.
inline bool WholeRows(size_t bytes, const Case &c) {
    if (bytes == 0 || c.rowBytes == 0 || bytes % c.rowBytes != 0) return false;
    return c.length == 0 || bytes == c.rowBytes * c.length;
}

}  // namespace zel::fuzz::image

#endif
