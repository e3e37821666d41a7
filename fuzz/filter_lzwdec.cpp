// Fuzzes ZFLZWDEC, the LZW decoder, through the real loader: any coded
// data and geometry either decode to whole rows (the length's rows when
// it is known) or answer a decoder's error.
//
// Input (filter_fuzz.h): option bits 0 and 1 the pixels (one bit, 8-bit
// gray, 8-bit RGB, 4-bit gray); the width is taken modulo 4096, plus one.

#include "filter_fuzz.h"

using namespace zel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static DecoderRig rig("ZFLZWDEC");
    Input in;
    if (!ReadInput(data, size, &in)) return 0;
    const uint32_t width = in.width % 4096 + 1;
    static const int32_t kBits[] = {1, 8, 8, 4}, kSamples[] = {1, 1, 3, 1};
    const int32_t bits = kBits[in.options & 3], samples = kSamples[in.options & 3];
    const uint64_t rowBytes = (uint64_t{width} * static_cast<uint32_t>(bits * samples) + 7) / 8;
    const int32_t status = rig.Run({{256, static_cast<int32_t>(width)}, {257, static_cast<int32_t>(in.length)},
                                    {258, bits}, {277, samples}, {259, 5}, {262, samples == 3 ? 2 : 1}, {266, 1}},
                                   in.data, in.size);
    const auto length = static_cast<int32_t>(in.length);
    if (status == 0) {
        Check(!g_scan.out.empty() && g_scan.out.size() % rowBytes == 0);
        if (length > 0) Check(g_scan.out.size() == rowBytes * static_cast<uint64_t>(length));
    } else {
        Check(DecoderRefusal(status));
    }
    return 0;
}
