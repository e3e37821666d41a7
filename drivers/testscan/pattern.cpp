#include "pattern.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace testscan {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// The drawing, in hundredths of an inch from the sheet's top left corner.
enum class Base { Ramp, Bars, Flat };

struct BaseBand {
    int top, bottom;
    Base kind;
    uint8_t value;  // Ramp: channel mask (1 red, 2 green, 4 blue); Flat: gray level
};

const BaseBand kBaseBands[] = {
    {50, 100, Base::Ramp, 7},    {100, 150, Base::Ramp, 1},   {150, 200, Base::Ramp, 2},
    {200, 250, Base::Ramp, 4},   {275, 350, Base::Bars, 0},   {700, 750, Base::Flat, 0},
    {750, 800, Base::Flat, 36},  {800, 850, Base::Flat, 73},  {850, 900, Base::Flat, 109},
    {900, 950, Base::Flat, 146}, {950, 1000, Base::Flat, 182}, {1000, 1050, Base::Flat, 219},
    {1050, 1100, Base::Flat, 255},
};

// White, yellow, cyan, green, magenta, red, blue, black.
const Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

struct Rect {
    int left, top, right, bottom;
};

// Seven-segment figures: bits a b c d e f g from bit 0.
uint8_t Segments(char c) {
    static const uint8_t digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    if (c >= '0' && c <= '9') return digits[c - '0'];
    if (c == 'F') return 0x71;  // a e f g
    if (c == 'b') return 0x7C;  // c d e f g
    return 0;
}

void AddFigure(std::vector<Rect> *rects, int left, int top, char c) {
    // Figures are 1 x 2 inches with strokes of 0.2 inch.
    const Rect segments[7] = {
        {0, 0, 100, 20},     // a: top
        {80, 0, 100, 100},   // b: upper right
        {80, 100, 100, 200}, // c: lower right
        {0, 180, 100, 200},  // d: bottom
        {0, 100, 20, 200},   // e: lower left
        {0, 0, 20, 100},     // f: upper left
        {0, 90, 100, 110},   // g: middle
    };
    uint8_t on = Segments(c);
    for (int s = 0; s < 7; ++s)
        if (on & (1 << s))
            rects->push_back({left + segments[s].left, top + segments[s].top,
                              left + segments[s].right, top + segments[s].bottom});
}

std::vector<Rect> BlackRects(uint32_t sheet, bool back) {
    std::vector<Rect> rects;
    // Ruler: inch ticks the full height, half inches two thirds, tenths one
    // third, each 0.02 inch wide.
    for (int x = 0; x <= 850; x += 10) {
        int top = x % 100 == 0 ? 375 : x % 50 == 0 ? 385 : 392;
        rects.push_back({x, top, x + 2, 400});
    }
    // Side and sheet number: "F1" is the front of the first sheet, "b2" the
    // back of the second.
    std::string label = std::to_string(sheet % 100000);
    label.insert(label.begin(), back ? 'b' : 'F');
    for (size_t k = 0; k < label.size(); ++k)
        AddFigure(&rects, 50 + static_cast<int>(k) * 130, 450, label[k]);
    // Checkerboard of half-inch squares.
    for (int row = 0; row < 4; ++row)
        for (int column = row % 2; column < 17; column += 2)
            rects.push_back({column * 50, 1150 + row * 50, column * 50 + 50, 1200 + row * 50});
    return rects;
}

uint32_t ToPixels(int hundredths, uint32_t numerator, uint32_t denominator) {
    return static_cast<uint32_t>(uint64_t(hundredths) * numerator / (uint64_t{denominator} * 100));
}

// Ordered dither thresholds; its top left quarter, divided by 4, is the
// 4 x 4 matrix.
const uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// Brightness and contrast as one table over sample values.
void MakeTone(int32_t brightness, int32_t contrast, uint8_t tone[256]) {
    int offset = 0;
    if (brightness == -2) offset = 40;
    else if (brightness == 0) offset = -40;
    else if (brightness >= 1) offset = (brightness - 50) * 2;
    double factor = contrast >= 1 ? contrast / 50.0 : 1.0;
    for (int v = 0; v < 256; ++v) {
        double out = std::floor((v - 128) * factor + 128 + offset + 0.5);
        tone[v] = static_cast<uint8_t>(std::clamp(out, 0.0, 255.0));
    }
}

// One band of sheet rows that are all alike.
struct Segment {
    uint32_t top, bottom;      // sheet rows
    const BaseBand *base;      // null: white
    std::vector<std::pair<uint32_t, uint32_t>> black;  // sheet columns, sorted
};

}  // namespace

bool PatternRows::Build(const PatternSpec &s) {
    rows_.clear();
    rowOffsets_.clear();
    rowBytes_ = 0;
    if (s.xNumerator == 0 || s.xDenominator == 0 || s.yNumerator == 0 || s.yDenominator == 0)
        return false;
    const uint32_t sheetWidth = SheetWidth(s.xNumerator, s.xDenominator);
    const uint32_t sheetLength = SheetLength(s.yNumerator, s.yDenominator);
    if (s.width == 0 || s.length == 0 || sheetWidth < 2 || s.xPosition >= sheetWidth ||
        s.width > sheetWidth - s.xPosition || s.yPosition >= sheetLength ||
        s.length > sheetLength - s.yPosition)
        return false;
    const bool colour = s.samplesPerPixel == 3;
    if (!(colour && s.bitsPerSample == 8) &&
        !(s.samplesPerPixel == 1 && (s.bitsPerSample == 1 || s.bitsPerSample == 8)))
        return false;
    const bool bilevel = s.bitsPerSample == 1;

    auto px = [&](int h) { return ToPixels(h, s.xNumerator, s.xDenominator); };
    auto py = [&](int h) { return ToPixels(h, s.yNumerator, s.yDenominator); };

    // Bands of alike rows: cut the sheet at every top and bottom edge.
    std::vector<Rect> rects = BlackRects(s.sheet, s.back);
    std::vector<uint32_t> edges = {0, sheetLength};
    for (const BaseBand &band : kBaseBands) {
        edges.push_back(py(band.top));
        edges.push_back(py(band.bottom));
    }
    for (const Rect &rect : rects) {
        edges.push_back(py(rect.top));
        edges.push_back(py(rect.bottom));
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<Segment> segments;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        Segment segment{edges[i], edges[i + 1], nullptr, {}};
        for (const BaseBand &band : kBaseBands)
            if (py(band.top) <= segment.top && segment.bottom <= py(band.bottom)) segment.base = &band;
        for (const Rect &rect : rects)
            if (py(rect.top) <= segment.top && segment.bottom <= py(rect.bottom)) {
                uint32_t left = px(rect.left), right = std::max(px(rect.right), left + 1);
                segment.black.emplace_back(left, right);
            }
        std::sort(segment.black.begin(), segment.black.end());
        segments.push_back(std::move(segment));
    }

    uint8_t tone[256];
    MakeTone(s.brightness, s.contrast, tone);
    const unsigned period = !bilevel ? 1 : s.dither == Dither::Ordered4 ? 4
                                         : s.dither == Dither::Ordered8 ? 8 : 1;
    const uint32_t frameX = std::max<uint32_t>(1, px(2));
    const uint32_t frameY = std::max<uint32_t>(1, py(2));
    rowBytes_ = colour ? size_t{s.width} * 3 : bilevel ? (size_t{s.width} + 7) / 8 : s.width;

    std::vector<Rgb> line(s.width);
    auto render = [&](const Segment *segment, uint32_t sheetRow) {
        const size_t offset = rows_.size();
        rows_.resize(offset + rowBytes_, 0);
        size_t span = 0;
        for (uint32_t x = 0; x < s.width; ++x) {
            const uint32_t X = s.xPosition + x;
            Rgb c{255, 255, 255};
            bool black = !segment || x < frameX || x + frameX >= s.width;
            if (!black) {
                while (span < segment->black.size() && segment->black[span].second <= X) ++span;
                black = span < segment->black.size() && segment->black[span].first <= X;
            }
            if (black) {
                c = {0, 0, 0};
            } else if (segment->base) {
                const BaseBand &base = *segment->base;
                if (base.kind == Base::Ramp) {
                    uint8_t v = static_cast<uint8_t>(uint64_t{X} * 255 / (sheetWidth - 1));
                    c = {base.value & 1 ? v : uint8_t(0), base.value & 2 ? v : uint8_t(0),
                         base.value & 4 ? v : uint8_t(0)};
                } else if (base.kind == Base::Bars) {
                    c = kBars[uint64_t{X} * 8 / sheetWidth];
                } else {
                    c = {base.value, base.value, base.value};
                }
            }
            line[x] = {tone[c.r], tone[c.g], tone[c.b]};
        }
        uint8_t *out = rows_.data() + offset;
        for (uint32_t x = 0; x < s.width; ++x) {
            const Rgb &c = line[x];
            if (colour) {
                out[3 * size_t{x}] = c.r;
                out[3 * size_t{x} + 1] = c.g;
                out[3 * size_t{x} + 2] = c.b;
                continue;
            }
            const unsigned gray = (299u * c.r + 587u * c.g + 114u * c.b + 500u) / 1000u;
            if (!bilevel) {
                out[x] = static_cast<uint8_t>(gray);
                continue;
            }
            const uint32_t X = s.xPosition + x;
            unsigned threshold = 128;
            if (period == 4) threshold = (kBayer8[sheetRow % 4][X % 4] / 4 * 2 + 1) * 8;
            else if (period == 8) threshold = (kBayer8[sheetRow % 8][X % 8] * 2 + 1) * 2;
            if (gray < threshold) out[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
        return offset;
    };

    // Row classes: (segment, dither phase), with the frame rows as one more
    // segment. Each class is rendered when its first row comes up.
    const size_t frameClass = segments.size();
    std::vector<size_t> classOffset((segments.size() + 1) * period, SIZE_MAX);
    rowOffsets_.resize(s.length);
    size_t current = 0;
    for (uint32_t y = 0; y < s.length; ++y) {
        const uint32_t Y = s.yPosition + y;
        while (current + 1 < segments.size() && segments[current].bottom <= Y) ++current;
        const bool frame = y < frameY || y + frameY >= s.length;
        const size_t key = (frame ? frameClass : current) * period + Y % period;
        if (classOffset[key] == SIZE_MAX) classOffset[key] = render(frame ? nullptr : &segments[current], Y);
        rowOffsets_[y] = classOffset[key];
    }
    return true;
}

void PatternRows::Adopt(size_t rowBytes, std::vector<uint8_t> rows) {
    rowBytes_ = rowBytes;
    rows_ = std::move(rows);
    const size_t count = rowBytes ? rows_.size() / rowBytes : 0;
    rowOffsets_.resize(count);
    for (size_t y = 0; y < count; ++y) rowOffsets_[y] = y * rowBytes;
}

}  // namespace testscan
