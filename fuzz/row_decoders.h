// The fuzz targets of the decoders of uncompressed rows' own codings
// (filter_bmpdec, filter_pbdec, filter_zipdec, filter_unruns) and the test
// that runs their kept inputs (tests/filters/codec_filters_fuzz_itest.cpp)
// share this: what an input (filter_fuzz.h's layout) asks of a decoder,
// the tags of the image, and what an answer must be. It uses nothing of
// libFuzzer.
//
// Options, byte 0 of an input:
// - BMP: bit 0 clear, a BMP file (compression 50006) of the rows that
//   bits 1 and 2 choose: one bit, 4-bit or 8-bit gray, 8-bit RGB; bit 0
//   set, rows padded to four bytes (50001) of those rows.
// - PackBits, deflate: bits 0 and 1 the rows: one bit, 8-bit gray, 8-bit
//   RGB, 4-bit gray.
// - the run form: none (one bit).
// The width is taken modulo 1024, plus one (the run form: the field plus
// one, to 65536); the length modulo 1025, 0 meaning none (tag 257 is 0:
// the filters take a length of 0 as not known).
#ifndef ZEL_FUZZ_ROW_DECODERS_H
#define ZEL_FUZZ_ROW_DECODERS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace zel::fuzz::rows {

struct Case {
    std::string pipe;
    std::map<uint16_t, int32_t> tags;  // of the source: 256, 257, 258, 259, 262, 277
    uint64_t rowBytes = 0;             // of a decoded row
    uint32_t length = 0;               // 0: not known
};

inline Case Geometry(const std::string &target, uint8_t options, uint32_t widthField, uint32_t lengthField) {
    Case c;
    uint32_t width = widthField % 1024 + 1;
    c.length = lengthField % 1025;
    int32_t bits = 1, samples = 1;
    if (target == "filter_bmpdec") {
        c.pipe = "ZFBMPDEC";
        static const int32_t kBits[] = {1, 4, 8, 8}, kSamples[] = {1, 1, 1, 3};
        bits = kBits[(options >> 1) & 3];
        samples = kSamples[(options >> 1) & 3];
        c.tags[259] = (options & 1) ? 50001 : 50006;
    } else if (target == "filter_unruns") {
        c.pipe = "ZFUNRUNS";
        width = widthField + 1;
        c.tags[259] = 50002;
    } else {
        c.pipe = target == "filter_pbdec" ? "ZFPBDEC" : "ZFZIPDEC";
        static const int32_t kBits[] = {1, 8, 8, 4}, kSamples[] = {1, 1, 3, 1};
        bits = kBits[options & 3];
        samples = kSamples[options & 3];
        c.tags[259] = target == "filter_pbdec" ? 32773 : 50013;
    }
    c.tags[256] = static_cast<int32_t>(width);
    c.tags[257] = static_cast<int32_t>(c.length);
    c.tags[258] = bits;
    c.tags[277] = samples;
    c.tags[262] = samples == 3 ? 2 : bits == 1 ? 0 : 1;
    c.rowBytes = (uint64_t{width} * static_cast<uint32_t>(bits * samples) + 7) / 8;
    return c;
}

// The errors a decoder may answer for data it cannot decode.
inline bool Refusal(int32_t number) {
    switch (number) {
    case -1001:  // a form it does not take (a compressed BMP)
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

}  // namespace zel::fuzz::rows

#endif
