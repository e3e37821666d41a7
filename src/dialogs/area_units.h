// The scan area dialog's arithmetic, apart from any window: values of the
// area tags (pixels at the resolution of their axis) shown and typed in
// inches, millimetres or pixels, snapped to a tag's range, and the size of
// the image they make.
//
// Inches and millimetres are held in thousandths while they are edited;
// every conversion goes through thousandths of an inch with integer
// arithmetic that truncates at each division, wide enough that no product
// overflows, and saturates where the result leaves 32 bits.
#ifndef ZEL_DIALOGS_AREA_UNITS_H
#define ZEL_DIALOGS_AREA_UNITS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::dialogs {

enum class AreaUnit : uint8_t { Inches = 0, Millimetres = 1, Pixels = 2 };

// Dots per inch as a rational. One that cannot be read, or that has a zero
// or negative part, counts as 1/1 (Sanitized), so that nothing divides by
// zero.
struct Resolution {
    int32_t numerator = 1, denominator = 1;
    Resolution Sanitized() const {
        return numerator > 0 && denominator > 0 ? *this : Resolution{};
    }
    friend bool operator==(const Resolution &, const Resolution &) = default;
};

// v in unit `from` as thousandths of an inch.
int64_t ToThousandthsOfAnInch(int64_t v, AreaUnit from, Resolution r);
// t thousandths of an inch in unit `to`.
int64_t FromThousandthsOfAnInch(int64_t t, AreaUnit to, Resolution r);
// v moved from one unit to another through thousandths of an inch,
// saturated to the 32-bit range; unchanged when both units are the same.
int32_t ConvertUnits(int64_t v, AreaUnit from, AreaUnit to, Resolution r);

// A value as the field shows it: pixels as a plain number; inches and
// millimetres (v in thousandths) as the whole part, a point and the
// thousandths without trailing zeros but one: 8500 is "8.5", 8000 "8.0",
// 8050 "8.05", 8005 "8.005".
std::string FormatAreaValue(int64_t v, AreaUnit unit);

// A typed text read as the field reads it: from its start over digits and
// points, up to the first other character (at most 50 characters). All
// digits form one number; a point sets the scale to 1 and every digit
// after it multiplies the scale by 10. Numbers beyond 15 digits saturate.
struct TypedNumber {
    uint64_t number = 0;
    uint64_t scale = 1;
};
TypedNumber ReadTypedNumber(std::string_view text);

// The typed text as a value in unit: pixels are the number itself (a
// point typed there is ignored); inches and millimetres are thousandths,
// number x 1000 / scale. Saturated to the 32-bit range.
int32_t TypedValue(std::string_view text, AreaUnit unit);

// A tag's range as its choices give it; the parts that cannot be read are
// absent.
struct TagRange {
    bool hasMinimum = false, hasMaximum = false;
    int32_t minimum = 0, maximum = 0, step = 1;
};

// v placed on the tag's grid minimum + k x step, rounded up, and kept
// within the range: below the minimum it is the minimum, above the
// largest grid value not beyond the maximum it is that value. A step below
// 1 counts as 1; without a minimum the grid starts at 0. clamped tells
// whether v lay outside the range (or was rounded beyond its top).
struct Snapped {
    int32_t value = 0;
    bool clamped = false;
};
Snapped SnapToRange(int64_t v, const TagRange &range);

// The uncompressed size of the area in kilobytes: width x length x bits
// per sample x samples per pixel bits, / 8 / 1024, in 64 bits (negative
// factors count as 0).
uint64_t UncompressedKilobytes(int64_t width, int64_t length, int64_t bitsPerSample, int64_t samplesPerPixel);

}  // namespace zel::dialogs

#endif
