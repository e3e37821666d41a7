// ZFJBG8, the JBIG encoder from 8-bit data: rows of one 8-bit sample to
// one JBIG image (compression 34661) per zone, through jbigkit. The
// argument (default 34E) is the template and the bits per pixel of the
// coded image, and a trailing "E" for error diffusion
// (faxkit/jbigenc.h); the image is kept until its last row, since JBIG is
// coded from whole planes.

#include "faxkit/jbiggray.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFJBG8 Version 1.0");
ZEL_TEXT(129, "+JBIG Encoder from 8-Bit Data");
ZEL_TEXT(150, "+JBIG Encoder from 8-Bit Data");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

class Encoder final : public zelfax::JbigGrayEncoder {
public:
    Encoder() : JbigGrayEncoder(8, "34E") {}
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
