// ZFG3DEC, the G3 and modified Huffman decoder: CCITT T.4 (compression
// 3, one- or two-dimensional as Group3Options says) and modified Huffman
// (compression 2), either fill order, back to the run form (compression
// 50002), through libtiff's codec.
// faxkit/faxcodec.h says how the fax filters code and which settings
// they follow.

#include "faxkit/faxcodec.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFG3DEC Version 1.0");
ZEL_TEXT(129, "+G3 and Modified Huffman Decoder");
ZEL_TEXT(150, "+G3 and Modified Huffman Decoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

class G3Decoder final : public zelfax::FaxDecoder {
public:
    G3Decoder() : FaxDecoder({3, 2}) {}
};

}  // namespace

ZEL_FILTER_MAIN(G3Decoder)
