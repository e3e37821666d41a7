// ZFG3ENC, the G3 encoder: the run form (compression 50002) to CCITT
// T.4 (compression 3), one- or two-dimensional as Group3Options says,
// through libtiff's codec.
// faxkit/faxcodec.h says how the fax filters code and which settings
// they follow.

#include "faxkit/faxcodec.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFG3ENC Version 1.0");
ZEL_TEXT(129, "+G3 Encoder");
ZEL_TEXT(150, "+G3 Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

class G3Encoder final : public zelfax::FaxEncoder {
public:
    G3Encoder() : FaxEncoder(3) {}
};

}  // namespace

ZEL_FILTER_MAIN(G3Encoder)
