// ZFG4DEC, the G4 decoder: CCITT T.6 (compression 4, either fill order)
// back to the run form (compression 50002), through libtiff's codec.
// faxkit/faxcodec.h says how the fax filters code and which settings
// they follow.

#include "faxkit/faxcodec.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFG4DEC Version 1.0");
ZEL_TEXT(129, "+G4 Decoder");
ZEL_TEXT(150, "+G4 Decoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

class G4Decoder final : public zelfax::FaxDecoder {
public:
    G4Decoder() : FaxDecoder({4}) {}
};

}  // namespace

ZEL_FILTER_MAIN(G4Decoder)
