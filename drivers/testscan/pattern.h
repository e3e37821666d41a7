// The test scanner's page: a fixed drawing on a sheet of 8.5 x 14 inches
// that shows orientation and geometry (gray and colour ramps, colour bars,
// a ruler, the side and sheet number in seven-segment figures, a step
// wedge and a checkerboard), with a frame around whatever area is scanned.
//
// A zone's rows are made once, when the zone's data starts: the drawing is
// built from horizontal bands whose rows are all alike, so only a few
// distinct rows exist. They are rendered in the zone's output format and
// every row of the zone points at one of them; producing data is then a
// plain copy.
#ifndef TESTSCAN_PATTERN_H
#define TESTSCAN_PATTERN_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace testscan {

enum class Dither { None, Ordered4, Ordered8 };

struct PatternSpec {
    // Resolutions as the rationals of XResolution and YResolution.
    uint32_t xNumerator = 300, xDenominator = 1;
    uint32_t yNumerator = 300, yDenominator = 1;
    // The scanned area in pixels at those resolutions.
    uint32_t xPosition = 0, yPosition = 0;
    uint32_t width = 0, length = 0;
    uint16_t samplesPerPixel = 1;  // 1 or 3
    uint16_t bitsPerSample = 8;    // 1 or 8
    Dither dither = Dither::None;
    int32_t brightness = -3;  // -3 auto, -2 lighten, -1 normal, 0 darken, 1..100
    int32_t contrast = 0;     // 0 auto, 1..100
    uint32_t sheet = 1;       // shown on the page
    bool back = false;        // back side of the sheet
};

// Pixels of the whole sheet at a resolution.
inline uint32_t SheetWidth(uint32_t numerator, uint32_t denominator) {
    return static_cast<uint32_t>(uint64_t{numerator} * 17 / (uint64_t{denominator} * 2));
}
inline uint32_t SheetLength(uint32_t numerator, uint32_t denominator) {
    return static_cast<uint32_t>(uint64_t{numerator} * 14 / denominator);
}

class PatternRows {
public:
    // Renders the distinct rows of the area. False when the request does not
    // describe an area on the sheet.
    bool Build(const PatternSpec &request);
    // Takes rows drawn elsewhere (document.h): every row its own, in order.
    void Adopt(size_t rowBytes, std::vector<uint8_t> rows);

    size_t rowBytes() const { return rowBytes_; }
    uint32_t length() const { return static_cast<uint32_t>(rowOffsets_.size()); }
    uint64_t totalBytes() const { return uint64_t{rowBytes_} * rowOffsets_.size(); }
    const uint8_t *Row(uint32_t y) const { return rows_.data() + rowOffsets_[y]; }
    size_t distinctRows() const { return rowBytes_ ? rows_.size() / rowBytes_ : 0; }

private:
    size_t rowBytes_ = 0;
    std::vector<uint8_t> rows_;
    std::vector<size_t> rowOffsets_;
};

}  // namespace testscan

#endif
