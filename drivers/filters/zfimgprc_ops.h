// The image processor's work on one page, over Leptonica: binarization of
// gray pages, then on the black and white page dark border removal,
// despeckling, blank-page detection and deskewing, as the operation bits
// of <zel/imgproc.h> choose. Nothing here knows the pipe: a page comes in
// as a Leptonica image and leaves as one.
#ifndef ZEL_DRIVERS_FILTERS_ZFIMGPRC_OPS_H
#define ZEL_DRIVERS_FILTERS_ZFIMGPRC_OPS_H

#include <leptonica/allheaders.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zfimgprc {

struct PixFree {
    void operator()(PIX *pix) const { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixFree>;

struct Settings {
    uint32_t operations = 0;  // ZEL_IP_* bits
    uint32_t speckSize = 0;   // pixels; 0: a hundredth of an inch
    double xdpi = 300, ydpi = 300;
};

struct Outcome {
    bool skewMeasured = false;
    double skewDegrees = 0;  // clockwise as the page is seen
    bool turned = false;
    bool blankChecked = false;
    bool blank = false;
    std::string note;  // what could not be done, or empty
};

// Pages with a side shorter than this are passed on as they are (after
// binarization, which every page gets that asks for it).
constexpr int kMinimumSide = 100;
// Pages with more black than this are not cleaned either: what would
// decide border, specks and skew is not on them.
constexpr double kMostlyBlack = 0.75;
// The ink below which a page counts as blank, and the margin at each edge
// that does not count, as fractions of the page.
constexpr double kBlankInk = 1e-4;
constexpr int kBlankMarginDivisor = 20;
// Leptonica's own confidence floor for a measured skew.
constexpr float kSkewConfidence = 3.0f;
constexpr double kSmallestTurn = 0.05;  // degrees

// The speck size of the settings in pixels (at least 1).
int SpeckSize(const Settings &settings);

// Processes the page in place: page is 1 bit deep (1 = black) or, with
// ZEL_IP_BINARIZE, 8 bits deep (0 = black), and leaves 1 bit deep. An
// operation that fails (Leptonica finds no memory for it) leaves the page
// as the operations before it made it, with a note; the page is never lost
// for it. False only when a gray page could not be made black and white
// at all (no memory even for a fixed threshold); page is then unchanged.
bool Process(Pix &page, const Settings &settings, Outcome *outcome);

}  // namespace zfimgprc

#endif
