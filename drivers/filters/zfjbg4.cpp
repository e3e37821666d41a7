// ZFJBG4, the JBIG encoder from 4-bit data: rows of one 4-bit sample to
// one JBIG image (compression 34661) per zone, through jbigkit. The
// argument (default 34) is the template and the bits per pixel of the
// coded image
// (faxkit/jbigenc.h); the image is kept until its last row, since JBIG is
// coded from whole planes.

#include "faxkit/jbiggray.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFJBG4 Version 1.0");
ZEL_TEXT(129, "+JBIG Encoder from 4-Bit Data");
ZEL_TEXT(150, "+JBIG Encoder from 4-Bit Data");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

class Encoder final : public zelfax::JbigGrayEncoder {
public:
    Encoder() : JbigGrayEncoder(4, "34") {}
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
