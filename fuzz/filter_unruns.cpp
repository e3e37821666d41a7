// Fuzzes ZFUNRUNS, the run-length expander, through the real loader: any
// runs and geometry either expand to whole rows (the length's rows when
// the tags give it) or answer a decoder's error, and nothing the data
// claim is allocated. The input's layout is filter_fuzz.h's; row_decoders.h says
// what its options and fields ask.

#include "filter_fuzz.h"
#include "row_decoders.h"

using namespace zel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static DecoderRig rig(rows::Geometry("filter_unruns", 0, 0, 0).pipe.c_str());
    Input in;
    if (!ReadInput(data, size, &in)) return 0;
    const rows::Case c = rows::Geometry("filter_unruns", in.options, in.width, in.length);
    const int32_t status = rig.Run(c.tags, in.data, in.size);
    if (status == 0) Check(rows::WholeRows(g_scan.out.size(), c));
    else Check(rows::Refusal(ZelErrorNumber(status)));
    return 0;
}
