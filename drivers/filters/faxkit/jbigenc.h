// The JBIG encoders over jbigkit: an image kept as bit planes row by row
// and coded into one JBIG bi-level image entity (BIE, ITU T.82) when it is
// complete, since jbigkit codes from whole planes.
//
// The argument of ZFJBGRUN, ZFJBG4 and ZFJBG8 is read here: its first
// digit is the template (tag 1824): 3 for JBIG's three-line template, 2
// for the two-line one (LRLTWO); its second digit (ZFJBG4 and ZFJBG8) the
// bits per pixel of the coded image, its number of bit planes; a trailing
// "E" (ZFJBG8, tag 1826 = 1) reduces the 8-bit samples to those bits by
// error diffusion instead of keeping their high bits. The image is coded
// sequentially (no resolution reduction), with typical prediction and
// deterministic prediction on, as pbmtojbg -q codes; several planes are
// coded in Gray code, most significant plane first, as pbmtojbg codes a
// gray image. Sample values are coded as they are: 1-bits are 1-bits of
// the image whatever its photometric tag says.
#ifndef ZEL_DRIVERS_FILTERS_FAXKIT_JBIGENC_H
#define ZEL_DRIVERS_FILTERS_FAXKIT_JBIGENC_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/pixels.h"
#include "kit/zelfilter.h"

namespace zelfax {

inline constexpr int32_t kCompressionJbig = 34661;

// An argument as read: the template's lines, the planes, diffusion.
struct JbigArgument {
    int lines = 3;
    int planes = 1;
    bool diffused = false;
};
// Reads "3", "2" (planes: none allowed) or "34", "21E" ...: planes 1 to
// maxPlanes, "E" only when allowDiffusion. False for any other text.
bool ParseJbigArgument(std::string_view text, bool withPlanes, int maxPlanes, bool allowDiffusion,
                       JbigArgument *argument);

// The planes of an image, filled row by row.
class JbigPlanes {
public:
    // lengthHint: the rows to expect, 0 when unknown.
    JbigPlanes(uint32_t width, uint32_t lengthHint, int planes);
    uint32_t width() const { return width_; }
    int planes() const { return static_cast<int>(planes_.size()); }
    uint32_t rows() const { return rows_; }
    // One row of plane 0 of a one-plane image: (width + 7) / 8 bytes.
    void AddBits(const uint8_t *bits);
    // One row of values of planes() bits each, width of them.
    void AddValues(const uint8_t *values);
    // Codes the image into out (the template of lines 2 or 3).
    // ZEL_FILTER_ERR_SHORT for an image without rows.
    int32_t Code(int lines, zelkit::Output &out);

private:
    uint32_t width_;
    size_t rowBytes_;
    uint32_t rows_ = 0;
    std::vector<std::vector<uint8_t>> planes_;
};

using zelkit::Diffuser;

}  // namespace zelfax

#endif
