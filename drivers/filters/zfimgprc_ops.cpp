#include "zfimgprc_ops.h"

#include <zel/imgproc.h>

#include <algorithm>
#include <cmath>

namespace zfimgprc {

namespace {

// Sauvola's threshold over a window of about a tenth of an inch, with
// Leptonica's recommended weight of the local deviation. Uniformly dark
// areas (a dark border, a black bar) are where Sauvola alone fails: their
// deviation is nil and their mean low, so they come out white but for
// their edges. Gray this dark is black whatever the neighbourhood.
constexpr float kSauvolaFactor = 0.34f;
constexpr int kDarkFloor = 48;
constexpr int kSmallPageThreshold = 128;
// Sauvola's tiles: its integral images are kept per tile.
constexpr int kSauvolaTile = 1024;
// Leptonica's skew search with its own reductions and steps, over a
// range of 12 degrees either way (its default is 7): a skew found within a
// degree or so of the range's ends comes with no confidence.
constexpr l_int32 kSweepReduction = 4, kSearchReduction = 2;
constexpr l_float32 kSweepRange = 12.0f, kSweepStep = 1.0f, kSearchStep = 0.01f;

void AddNote(Outcome *outcome, const std::string &note) {
    if (!outcome->note.empty()) outcome->note += "; ";
    outcome->note += note;
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

// 8 bits to 1; false only when not even the fixed threshold found memory.
bool Binarize(Pix &page, const Settings &settings, Outcome *outcome) {
    const int w = pixGetWidth(page.get()), h = pixGetHeight(page.get());
    const int window = std::max(7, Round(std::min(settings.xdpi, settings.ydpi) / 20));
    if (w >= 2 * window + 3 && h >= 2 * window + 3) {
        const int nx = std::max(1, w / kSauvolaTile), ny = std::max(1, h / kSauvolaTile);
        PIX *bits = nullptr;
        if (pixSauvolaBinarizeTiled(page.get(), window, kSauvolaFactor, nx, ny, nullptr, &bits) == 0 && bits) {
            Pix sauvola(bits);
            Pix dark(pixThresholdToBinary(page.get(), kDarkFloor));
            if (dark && pixOr(sauvola.get(), sauvola.get(), dark.get())) {
                page = std::move(sauvola);
                return true;
            }
        }
        AddNote(outcome, "too little memory for the adaptive threshold: gray below 128 is black");
    } else {
        AddNote(outcome, "too small for the adaptive threshold: gray below 128 is black");
    }
    Pix fixed(pixThresholdToBinary(page.get(), kSmallPageThreshold));
    if (!fixed) return false;
    page = std::move(fixed);
    return true;
}

// The black areas joined to the edges that reach half an inch or more
// along or into the page; null when there is no memory.
Pix DarkBorder(PIX *page, const Settings &settings) {
    Pix joined(pixExtractBorderConnComps(page, 8));
    if (!joined) return nullptr;
    int changed = 0;
    return Pix(pixSelectBySize(joined.get(), std::max(1, Round(settings.xdpi / 2)),
                               std::max(1, Round(settings.ydpi / 2)), 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE,
                               &changed));
}

// The page without what is no larger than a speck either way.
Pix WithoutSpecks(PIX *page, const Settings &settings) {
    const int size = SpeckSize(settings);
    int changed = 0;
    return Pix(pixSelectBySize(page, size, size, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, &changed));
}

bool Blank(PIX *page, const Settings &settings, bool borderGone, bool specksGone, Outcome *outcome) {
    Pix copy;
    PIX *look = page;
    if (!borderGone) {
        Pix border = DarkBorder(look, settings);
        copy.reset(border ? pixSubtract(nullptr, look, border.get()) : nullptr);
        if (!copy) {
            AddNote(outcome, "too little memory to tell whether the page is blank");
            return false;
        }
        look = copy.get();
    }
    if (!specksGone) {
        Pix clean = WithoutSpecks(look, settings);
        if (!clean) {
            AddNote(outcome, "too little memory to tell whether the page is blank");
            return false;
        }
        copy = std::move(clean);
        look = copy.get();
    }
    const int w = pixGetWidth(look), h = pixGetHeight(look);
    const int mx = w / kBlankMarginDivisor, my = h / kBlankMarginDivisor;
    BOX *inner = boxCreate(mx, my, w - 2 * mx, h - 2 * my);
    l_int32 ink = 0;
    const bool counted = inner && pixCountPixelsInRect(look, inner, &ink, nullptr) == 0;
    boxDestroy(&inner);
    if (!counted) {
        AddNote(outcome, "too little memory to tell whether the page is blank");
        return false;
    }
    return static_cast<double>(ink) < kBlankInk * w * h;
}

void Deskew(Pix &page, const Settings &settings, Outcome *outcome) {
    l_float32 angle = 0, confidence = 0;
    if (pixFindSkewSweepAndSearch(page.get(), &angle, &confidence, kSweepReduction, kSearchReduction, kSweepRange,
                                  kSweepStep, kSearchStep) != 0 ||
        confidence < kSkewConfidence) {
        AddNote(outcome, "no text lines to measure the skew on: not turned");
        return;
    }
    // Leptonica answers the turn that levels the lines in the pixel grid;
    // the skew on paper differs from it where the resolutions do.
    const double turn = angle * M_PI / 180.0;
    outcome->skewMeasured = true;
    outcome->skewDegrees = std::atan(std::tan(-turn) * settings.xdpi / settings.ydpi) * 180.0 / M_PI;
    if (std::fabs(angle) < kSmallestTurn) return;
    // Three shears about the centre keep every pixel black or white as it
    // was and the page's size (pixRotate would switch to sampling above
    // 3.4 degrees, and say so on standard error).
    Pix level(pixRotateShearCenter(page.get(), static_cast<l_float32>(turn), L_BRING_IN_WHITE));
    if (!level) {
        AddNote(outcome, "too little memory to turn the page");
        return;
    }
    page = std::move(level);
    outcome->turned = true;
}

}  // namespace

int SpeckSize(const Settings &settings) {
    if (settings.speckSize > 0) return static_cast<int>(settings.speckSize);
    return std::max(1, Round(std::min(settings.xdpi, settings.ydpi) / 100));
}

bool Process(Pix &page, const Settings &settings, Outcome *outcome) {
    *outcome = Outcome{};
    if (pixGetDepth(page.get()) == 8 && !Binarize(page, settings, outcome)) return false;
    const uint32_t ops = settings.operations;
    const bool detect = ops & (ZEL_IP_DETECT_BLANK | ZEL_IP_DROP_BLANK);
    if (!(ops & (ZEL_IP_DESKEW | ZEL_IP_DESPECKLE | ZEL_IP_BORDER)) && !detect) return true;

    const int w = pixGetWidth(page.get()), h = pixGetHeight(page.get());
    if (w < kMinimumSide || h < kMinimumSide) {
        AddNote(outcome, "too small to clean: left as it came");
        outcome->blankChecked = detect;
        return true;
    }
    l_int32 ink = 0;
    if (pixCountPixels(page.get(), &ink, nullptr) != 0) {
        AddNote(outcome, "too little memory to clean: left as it came");
        return true;
    }
    if (ink > kMostlyBlack * w * h) {
        AddNote(outcome, "mostly black: left as it came");
        outcome->blankChecked = detect;
        return true;
    }

    bool borderGone = false, specksGone = false;
    if (ops & ZEL_IP_BORDER) {
        Pix border = DarkBorder(page.get(), settings);
        if (border && pixSubtract(page.get(), page.get(), border.get()))
            borderGone = true;
        else
            AddNote(outcome, "too little memory to remove the border");
    }
    if (ops & ZEL_IP_DESPECKLE) {
        if (Pix clean = WithoutSpecks(page.get(), settings)) {
            page = std::move(clean);
            specksGone = true;
        } else {
            AddNote(outcome, "too little memory to remove the specks");
        }
    }
    if (detect) {
        outcome->blankChecked = true;
        outcome->blank = Blank(page.get(), settings, borderGone, specksGone, outcome);
    }
    if ((ops & ZEL_IP_DESKEW) && !outcome->blank) Deskew(page, settings, outcome);
    return true;
}

}  // namespace zfimgprc
