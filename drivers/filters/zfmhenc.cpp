// ZFMHENC, the modified Huffman encoder: the run form (compression
// 50002) to TIFF's CCITT modified Huffman (compression 2: one-dimensional
// rows, each starting on a byte, no EOL codes), through libtiff's codec.
// faxkit/faxcodec.h says how the fax filters code and which settings
// they follow.

#include "faxkit/faxcodec.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFMHENC Version 1.0");
ZEL_TEXT(129, "+Modified Huffman Encoder");
ZEL_TEXT(150, "+Modified Huffman Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

class MhEncoder final : public zelfax::FaxEncoder {
public:
    MhEncoder() : FaxEncoder(2) {}
};

}  // namespace

ZEL_FILTER_MAIN(MhEncoder)
