// What the decoder filters' fuzz targets and the tests that run their kept
// inputs share, whatever the decoder: the case an input makes (the pipe,
// the tags of the image, the decoded rows' size) and what an answer must
// be. image_decoders.h and row_decoders.h make the cases. It uses nothing
// of libFuzzer.
#ifndef ZEL_FUZZ_DECODER_CASE_H
#define ZEL_FUZZ_DECODER_CASE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace zel::fuzz {

struct Case {
    std::string pipe;
    std::map<uint16_t, int32_t> tags;  // of the source: 256, 257, 258, 259, 262, 277
    uint64_t rowBytes = 0;             // of a decoded row
    uint32_t length = 0;               // 0: not known
};

// The errors a decoder may answer for data it cannot decode.
inline bool Refusal(int32_t number) {
    switch (number) {
    case -1001:  // a form it does not take (a palette without its map, a compressed BMP)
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

}  // namespace zel::fuzz

#endif
