// ZFG4ENC, the G4 encoder: the run form (compression 50002) to CCITT
// T.6 (compression 4), one stream per zone, through libtiff's codec.
// faxkit/faxcodec.h says how the fax filters code and which settings
// they follow.

#include "faxkit/faxcodec.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFG4ENC Version 1.0");
ZEL_TEXT(129, "+G4 Encoder");
ZEL_TEXT(150, "+G4 Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

class G4Encoder final : public zelfax::FaxEncoder {
public:
    G4Encoder() : FaxEncoder(4) {}
};

}  // namespace

ZEL_FILTER_MAIN(G4Encoder)
