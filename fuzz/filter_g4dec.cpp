// Fuzzes ZFG4DEC, the G4 decoder, through the real loader: any coded data
// and any geometry either decode to whole rows of the run form of the
// width (the length's rows when it is known) or answer a decoder's error.
//
// Input (filter_fuzz.h): option bit 0 fill order 2; the width is taken
// modulo 70000 (above libtiff's 65535-pixel runs; 0 gives one wider than
// the codec takes).

#include "filter_fuzz.h"

using namespace zel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static DecoderRig rig("ZFG4DEC");
    Input in;
    if (!ReadInput(data, size, &in)) return 0;
    const uint32_t width = in.width % 70000 == 0 ? (1u << 22) + 1 : in.width % 70000;
    const int32_t status = rig.Run({{256, static_cast<int32_t>(width)}, {257, static_cast<int32_t>(in.length)},
                                    {258, 1}, {277, 1}, {259, 4}, {262, 0}, {266, (in.options & 1) ? 2 : 1}},
                                   in.data, in.size);
    if (status == 0) Check(WholeRunRows(g_scan.out, width, static_cast<uint32_t>(static_cast<int32_t>(in.length) > 0 ? in.length : 0)));
    else Check(DecoderRefusal(status));
    return 0;
}
