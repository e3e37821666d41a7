/*
 * Converts, parses, formats and snaps area values without touching a dialog or a tag. Typed text
 * passes through ReadTypedNumber to TypedValue, and ConvertUnits carries a value between units by
 * way of thousandths of an inch. Products are formed in 128 bits and narrowed by saturation, so
 * large input ends at a limit instead of wrapping. The functions share no state and may be called
 * in any order.
 */
#include "dialogs/area_units.h"

#include <algorithm>
#include <limits>

namespace zel::dialogs {
namespace {

using Wide = __int128;

constexpr int64_t kLongMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kLongMax = std::numeric_limits<int32_t>::max();

// Results are 64-bit; the products inside them are not: a resolution's
// denominator times a pixel count times 1000 leaves 64 bits long before
// either factor does.
int64_t Saturate64(Wide v) {
    constexpr Wide low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(std::clamp(v, low, high));
}

int32_t Saturate32(int64_t v) { return static_cast<int32_t>(std::clamp(v, kLongMin, kLongMax)); }

constexpr size_t kTypedTextLimit = 50;
constexpr uint64_t kNumberLimit = 999'999'999'999'999;  // 15 digits
constexpr uint64_t kScaleLimit = 1'000'000'000'000'000'000;

}  // namespace

int64_t ToThousandthsOfAnInch(int64_t v, AreaUnit from, Resolution r) {
    r = r.Sanitized();
    switch (from) {
    case AreaUnit::Inches:
        return v;
    case AreaUnit::Millimetres:
        return Saturate64(Wide{v} * 10 / 254);
    case AreaUnit::Pixels:
        // Multiplying before dividing keeps the precision: 2550 pixels at 300/1 give 2550 x 1000 /
        // 300 = 8500. Sanitized above guarantees a numerator of at least 1.
        return Saturate64(Wide{r.denominator} * v * 1000 / r.numerator);
    }
    return v;
}

int64_t FromThousandthsOfAnInch(int64_t t, AreaUnit to, Resolution r) {
    r = r.Sanitized();
    switch (to) {
    case AreaUnit::Inches:
        return t;
    case AreaUnit::Millimetres:
        return Saturate64(Wide{t} * 254 / 10);
    case AreaUnit::Pixels:
        return Saturate64(Wide{r.numerator} * t / r.denominator / 1000);
    }
    return t;
}

int32_t ConvertUnits(int64_t v, AreaUnit from, AreaUnit to, Resolution r) {
    // This shortcut also avoids a loss: 100 pixels at 300/1 would become 333 thousandths and come
    // back as 99 pixels.
    if (from == to) return Saturate32(v);
    return Saturate32(FromThousandthsOfAnInch(ToThousandthsOfAnInch(v, from, r), to, r));
}

std::string FormatAreaValue(int64_t v, AreaUnit unit) {
    if (unit == AreaUnit::Pixels) return std::to_string(v);
    std::string text = v < 0 ? "-" : "";
    // Negating in unsigned arithmetic gives the right magnitude even for the lowest 64-bit value,
    // which has no positive counterpart.
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    text += std::to_string(magnitude / 1000);
    text += '.';
    uint64_t fraction = magnitude % 1000;
    int digits = 3;
    // Each zero dropped lowers the number of places still to fill: 8050 leaves fraction 5 with
    // digits 2, padded to "05". The test for 0 ends the loop for whole values, which then show
    // "0".
    while (fraction != 0 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    std::string part = std::to_string(fraction);
    // Leading zeros keep the digits' places: 8005 is 8.005, not 8.5.
    if (fraction != 0 && static_cast<int>(part.size()) < digits) part.insert(0, digits - part.size(), '0');
    return text + part;
}

TypedNumber ReadTypedNumber(std::string_view text) {
    TypedNumber n;
    bool afterPoint = false;
    for (char c : text.substr(0, kTypedTextLimit)) {
        if (c == '.') {
            // A later point starts the scale again but keeps the digits, so "1.2.5" is 125 with
            // scale 10, that is 12.5.
            n.scale = 1;
            afterPoint = true;
        } else if (c >= '0' && c <= '9') {
            // The cap is applied after every digit, so the next multiplication by 10 still fits in
            // 64 bits; the scale is capped for the same reason.
            n.number = std::min(n.number * 10 + static_cast<uint64_t>(c - '0'), kNumberLimit);
            if (afterPoint) n.scale = std::min(n.scale * 10, kScaleLimit);
        } else {
            break;
        }
    }
    return n;
}

int32_t TypedValue(std::string_view text, AreaUnit unit) {
    TypedNumber n = ReadTypedNumber(text);
    if (unit == AreaUnit::Pixels) return Saturate32(static_cast<int64_t>(n.number));
    // "8.5" arrives as 85 with scale 10 and gives 85 x 1000 / 10 = 8500. The scale is at least 1,
    // and text without digits gives 0.
    return Saturate32(Saturate64(Wide{n.number} * 1000 / static_cast<Wide>(n.scale)));
}

Snapped SnapToRange(int64_t v, const TagRange &range) {
    const int64_t step = std::max<int64_t>(range.step, 1);
    const int64_t base = range.hasMinimum ? range.minimum : 0;
    if (range.hasMinimum && v < range.minimum) return {range.minimum, true};
    int64_t value = v;
    if (v >= base) {
        // With minimum 10 and step 4, a value of 13 becomes 10 + (3 + 3) / 4 x 4 = 14.
        value = base + (v - base + step - 1) / step * step;
    } else {
        // Below a grid that has no minimum: round up towards it.
        value = base - (base - v) / step * step;
    }
    if (range.hasMaximum) {
        int64_t top = range.maximum;
        // The maximum itself may lie off the grid: with minimum 10, step 4 and maximum 20 the top
        // is 18, so 19 rounds to 22 and is clamped to 18.
        if (top >= base) top = base + (top - base) / step * step;
        // If the maximum is below the minimum, the minimum wins.
        if (range.hasMinimum && top < range.minimum) top = range.minimum;
        if (value > top) return {Saturate32(top), true};
    }
    return {Saturate32(value), false};
}

uint64_t UncompressedKilobytes(int64_t width, int64_t length, int64_t bitsPerSample, int64_t samplesPerPixel) {
    using Unsigned = unsigned __int128;
    auto part = [](int64_t v) { return static_cast<Unsigned>(std::clamp<int64_t>(v, 0, UINT32_MAX)); };
    // Four 32-bit factors fit in 128 bits; what does not fit in 64 bits
    // once divided by 8 x 1024 saturates.
    Unsigned bits = part(width) * part(length) * part(bitsPerSample) * part(samplesPerPixel);
    Unsigned kilobytes = bits / 8 / 1024;
    constexpr Unsigned top = std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(std::min(kilobytes, top));
}

}  // namespace zel::dialogs
