// The fuzz targets of the decoders of uncompressed rows' own codings
// (filter_bmpdec, filter_pbdec, filter_zipdec, filter_unruns) and the test
// that runs their kept inputs (tests/filters/row_decoders_fuzz_itest.cpp)
// share this: what an input (filter_fuzz.h's layout) asks of a decoder and
// the tags of the image (decoder_case.h: what an answer must be). It uses
// nothing of libFuzzer.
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

#include <cstdint>
#include <string>

#include "decoder_case.h"

namespace zel::fuzz::rows {

using fuzz::Case;
using fuzz::Refusal;
using fuzz::WholeRows;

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

}  // namespace zel::fuzz::rows

#endif
