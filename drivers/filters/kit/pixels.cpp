// Reading pixels of any format the filters take, and bilevel dithers.

#include "pixels.h"

#include <algorithm>
#include <cstring>

namespace zelkit {

// Checks the format and, for one sample, fills the tables by which Gray and Rgb turn an index into
// its value. Call it first, and do not read rows after it answers false, as the members may be
// partly set by then.
bool PixelReader::Init(const Format &in) {
    width_ = in.Width();
    bits_ = in.Bits();
    samples_ = in.Samples();
    const int32_t photometric = in.Photometric();
    if (width_ == 0 || in.RowBytes() == 0 || in.Value(kPlanar) != kPlanarChunky) return false;
    if (samples_ == 3) {
        bgr_ = photometric == kPhotometricBgr;
        return bits_ == 8 && (photometric == kPhotometricRgb || bgr_);
    }
    if (samples_ != 1 || !(bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8)) return false;
    // With 2 bits, count is 4 and top is 3, so index 1 becomes 85 where 0 is black and 170 where 0
    // is white.
    const uint32_t count = 1u << bits_, top = count - 1;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t red, green, blue;
        switch (photometric) {
        case kPhotometricWhiteIsZero:
            red = green = blue = (top - i) * 255u / top;
            break;
        case kPhotometricBlackIsZero:
            red = green = blue = i * 255u / top;
            break;
        case kPhotometricPcxPalette:
            if (bits_ != 1) return false;
            red = green = blue = i * 255u;
            break;
        case kPhotometricPalette:
            // The map holds all reds, then all greens, then all blues, hence the offsets of count.
            // The size check keeps these reads in bounds, and the shift keeps the high byte of
            // each 16-bit value.
            if (in.colorMap.size() != 3 * size_t{count}) return false;
            red = in.colorMap[i] >> 8;
            green = in.colorMap[count + i] >> 8;
            blue = in.colorMap[2 * count + i] >> 8;
            break;
        default:
            return false;
        }
        rgb_[3 * i] = static_cast<uint8_t>(red);
        rgb_[3 * i + 1] = static_cast<uint8_t>(green);
        rgb_[3 * i + 2] = static_cast<uint8_t>(blue);
        gray_[i] = red == green && green == blue ? static_cast<uint8_t>(red) : Luma(red, green, blue);
    }
    // True when the gray of every 8-bit index is the index itself, so that GrayRow can hand back
    // the row without a copy. A palette that holds a plain gray ramp qualifies too.
    identity_ = bits_ == 8;
    for (uint32_t i = 0; i < count && identity_; ++i) identity_ = gray_[i] == i;
    return true;
}

void PixelReader::Gray(const uint8_t *row, uint8_t *gray) const {
    const uint32_t w = width_;
    if (samples_ == 3) {
        // The restrict qualifiers promise that row and gray do not overlap, which frees the
        // compiler to work on many pixels at once.
        const uint8_t *__restrict in = row;
        uint8_t *__restrict out = gray;
        if (bgr_)
            for (uint32_t x = 0; x < w; ++x) out[x] = Luma(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
        else
            for (uint32_t x = 0; x < w; ++x) out[x] = Luma(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
        return;
    }
    switch (bits_) {
    case 8:
        for (uint32_t x = 0; x < w; ++x) gray[x] = gray_[row[x]];
        return;
    case 4: {
        uint32_t x = 0;
        for (; x + 1 < w; x += 2, ++row) {
            gray[x] = gray_[*row >> 4];
            gray[x + 1] = gray_[*row & 0xF];
        }
        // With an odd width the last pixel sits alone in the high half of its byte; the low half
        // is padding.
        if (x < w) gray[x] = gray_[*row >> 4];
        return;
    }
    case 1: {
        uint32_t x = 0;
        for (; x + 8 <= w; x += 8, ++row) {
            const uint32_t byte = *row;
            for (uint32_t k = 0; k < 8; ++k) gray[x + k] = gray_[(byte >> (7 - k)) & 1];
        }
        // When the width is a multiple of 8 this loop does not run, so the byte after the row is
        // never read.
        for (uint32_t k = 0; x < w; ++x, ++k) gray[x] = gray_[(*row >> (7 - k)) & 1];
        return;
    }
    default:
        for (uint32_t x = 0; x < w; ++x) gray[x] = gray_[SampleAt(row, x, bits_)];
        return;
    }
}

void PixelReader::Rgb(const uint8_t *row, uint8_t *rgb) const {
    const uint32_t w = width_;
    if (samples_ == 3) {
        if (!bgr_) {
            std::memcpy(rgb, row, size_t{w} * 3);
            return;
        }
        for (uint32_t x = 0; x < w; ++x, row += 3, rgb += 3) {
            rgb[0] = row[2];
            rgb[1] = row[1];
            rgb[2] = row[0];
        }
        return;
    }
    if (identity_) {
        for (uint32_t x = 0; x < w; ++x, rgb += 3) rgb[0] = rgb[1] = rgb[2] = row[x];
        return;
    }
    for (uint32_t x = 0; x < w; ++x, rgb += 3) {
        const uint8_t *c = &rgb_[3 * SampleAt(row, x, bits_)];
        rgb[0] = c[0];
        rgb[1] = c[1];
        rgb[2] = c[2];
    }
}

namespace {

uint32_t Distance(uint32_t r, uint32_t g, uint32_t b, const Colour &c) {
    // The differences must be signed, as a part of the colour may lie below that of c. For parts
    // up to 255 the sum is at most 3 x 255 x 255 = 195075.
    const int32_t dr = static_cast<int32_t>(r) - c.r, dg = static_cast<int32_t>(g) - c.g, db = static_cast<int32_t>(b) - c.b;
    return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

}  // namespace

uint8_t NearestVga(uint32_t r, uint32_t g, uint32_t b) {
    uint8_t best = 0;
    uint32_t bestDistance = UINT32_MAX;
    for (uint8_t i = 0; i < 16; ++i) {
        const uint32_t d = Distance(r, g, b, kVgaPalette[i]);
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

uint8_t NearestCube(uint32_t r, uint32_t g, uint32_t b) {
    // Rounds to the nearest of the levels 51 apart: 25 gives 0 and 26 gives 1. Each part adds to
    // the distance on its own, so rounding them one by one finds the nearest cube colour without a
    // search.
    auto level = [](uint32_t v) { return (v + 25) / 51; };
    const uint32_t lr = level(r), lg = level(g), lb = level(b);
    const uint8_t cube = static_cast<uint8_t>(36 * lr + 6 * lg + lb);
    uint32_t bestDistance =
        Distance(r, g, b, {static_cast<uint8_t>(lr * 51), static_cast<uint8_t>(lg * 51), static_cast<uint8_t>(lb * 51)});
    uint8_t best = cube;
    // The nearest gray to a colour is the one nearest its mean, and the
    // extra grays lie at most 6 apart: only those within 6 of the mean
    // can win.
    const uint32_t mean = (r + g + b + 1) / 3;
    for (size_t i = 0; i < kPaletteGrays.size(); ++i) {
        const uint8_t gray = kPaletteGrays[i];
        // The 6 is added on both sides rather than taken from mean, which is unsigned and would
        // wrap for dark colours.
        if (uint32_t{gray} + 6 < mean || gray > mean + 6) continue;
        const uint32_t d = Distance(r, g, b, {gray, gray, gray});
        // Starting from the cube's distance with a strict comparison lets the cube, whose indices
        // are below 216, win a tie.
        if (d < bestDistance) best = static_cast<uint8_t>(216 + i), bestDistance = d;
    }
    return best;
}

// Sets single bits up to a byte boundary, then whole bytes, then the bits left over. For 3 to 21
// these are bits 3 to 7, one byte, and bits 16 to 20. from must not exceed to, because to - from
// is unsigned.
void FillBits(uint8_t *row, uint64_t from, uint64_t to, bool one) {
    auto bit = [&](uint64_t at) {
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (at & 7));
        row[at >> 3] = static_cast<uint8_t>(one ? row[at >> 3] | mask : row[at >> 3] & ~mask);
    };
    for (; from < to && (from & 7); ++from) bit(from);
    const uint64_t bytes = (to - from) / 8;
    std::memset(row + (from >> 3), one ? 0xFF : 0x00, static_cast<size_t>(bytes));
    for (from += bytes * 8; from < to; ++from) bit(from);
}

// The empty parentheses zero both error rows, so the first row starts without carried error. With
// 2 bits there are 3 steps: sample 100 gets level (300 + 127) / 255 = 1, whose gray is 85.
Diffuser::Diffuser(uint32_t width, int bits)
    : width_(width), current_(new int32_t[size_t{width} + 2]()), next_(new int32_t[size_t{width} + 2]()) {
    const int32_t levels = (1 << bits) - 1;
    for (int32_t v = 0; v < 256; ++v) {
        level_[static_cast<size_t>(v)] = static_cast<uint8_t>((v * levels + 127) / 255);
        const int32_t q = level_[static_cast<size_t>(v)];
        gray_[static_cast<size_t>(v)] = static_cast<int16_t>((q * 255 + levels / 2) / levels);
    }
}

void Diffuser::Row(const uint8_t *samples, uint8_t *levels) {
    Row(samples, [&](uint32_t x, int32_t value) {
        // Only the table index is clamped. The caller takes the error from the unclamped value, so
        // what lies beyond 0 to 255 is still passed on to the neighbours.
        const auto v = static_cast<size_t>(std::clamp(value, 0, 255));
        levels[x] = level_[v];
        return int32_t{gray_[v]};
    });
}

Bilevel::Bilevel(Dither dither, uint32_t width) : dither_(dither), width_(width) {
    if (dither_ == Dither::ErrorDiffusion) diffuser_ = std::make_unique<Diffuser>(width, 1);
}

void Bilevel::Row(const uint8_t *gray, uint8_t *bits) {
    const uint32_t w = width_;
    // The single-bit writes below only set bits, so the row has to be cleared first; this also
    // keeps the pad bits 0.
    std::memset(bits, 0, (size_t{w} + 7) / 8);
    if (diffuser_) {
        // The diffuser keeps error from one call to the next, so rows must come in order from the
        // top. A value of 128 becomes white and passes on 128 - 255 = -127.
        diffuser_->Row(gray, [bits](uint32_t x, int32_t value) {
            if (value < 128) return 0;
            bits[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
            return 255;
        });
        return;
    }
    uint32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        unsigned byte = 0;
        // The top bit of a gray value is set exactly from 128 up, the same threshold as in the
        // loop for the last pixels.
        for (unsigned k = 0; k < 8; ++k) byte = byte << 1 | (gray[x + k] >> 7);
        bits[x >> 3] = static_cast<uint8_t>(byte);
    }
    for (; x < w; ++x)
        if (gray[x] >= 128) bits[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
}

}  // namespace zelkit
