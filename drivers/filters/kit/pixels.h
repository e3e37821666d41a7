// Pixel helpers shared by the filters that change what pixels mean (gray
// converter, palette converter, colour expander, BMP encoder): reading
// rows of any one-sample or interleaved colour format as 8-bit gray or
// 8-bit RGB, and packing samples of fewer than 8 bits.
#ifndef ZEL_DRIVERS_FILTERS_KIT_PIXELS_H
#define ZEL_DRIVERS_FILTERS_KIT_PIXELS_H

#include <algorithm>
#include <array>
#include <cstdint>

#include "zelfilter.h"

namespace zelkit {

// The luminance of an RGB colour with the usual weights 0.299, 0.587 and
// 0.114 (ITU-R BT.601), in 16-bit fixed point with rounding: the weights
// 19595, 38470 and 7471 add up to 65536, so white stays 255.
inline uint8_t Luma(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>((19595u * red + 38470u * green + 7471u * blue + 32768u) >> 16);
}

// An 8-bit value as a 4-bit one, rounded: (v x 15 + 127) / 255.
inline uint8_t ToFour(uint32_t v) { return static_cast<uint8_t>((v * 15u + 127u) / 255u); }

// Reads rows of a format as gray (0 = black, 255 = white) or RGB:
// - one sample of 1, 2, 4 or 8 bits: photometric 0 (0 = white), 1
//   (0 = black), 3 (through the colour map, which must hold 3 x 2^bits
//   entries), or 50000 (one bit: 0 = black, 1 = white);
// - three interleaved 8-bit samples, RGB (2) or BGR (120).
class PixelReader {
public:
    // False when the format is not one of these (or its row is empty).
    bool Init(const Format &in);

    bool indexed() const { return samples_ == 1; }
    uint32_t width() const { return width_; }
    // width gray values.
    void Gray(const uint8_t *row, uint8_t *gray) const;
    // The gray values of row: row itself where its bytes are gray values
    // already (8 bits, 0 = black), else scratch filled by Gray.
    const uint8_t *GrayRow(const uint8_t *row, uint8_t *scratch) const {
        if (identity_) return row;
        Gray(row, scratch);
        return scratch;
    }
    // width x 3 values, red first.
    void Rgb(const uint8_t *row, uint8_t *rgb) const;
    // Of a one-sample format: the gray value and colour of each index
    // (2^bits of them).
    const std::array<uint8_t, 256> &indexGray() const { return gray_; }
    const std::array<uint8_t, 768> &indexRgb() const { return rgb_; }

private:
    uint32_t width_ = 0, bits_ = 0, samples_ = 0;
    bool bgr_ = false, identity_ = false;
    std::array<uint8_t, 256> gray_{};
    std::array<uint8_t, 768> rgb_{};
};

// Index i of a row of samples of bits (1, 2, 4 or 8) bits, the first in
// the high bits of each byte.
inline uint32_t SampleAt(const uint8_t *row, uint32_t i, uint32_t bits) {
    switch (bits) {
    case 8: return row[i];
    case 4: return (row[i >> 1] >> ((~i & 1u) << 2)) & 0xFu;
    case 2: return (row[i >> 2] >> ((3u - (i & 3u)) << 1)) & 0x3u;
    default: return (row[i >> 3] >> (7u - (i & 7u))) & 1u;
    }
}

// The fixed palettes of the palette converter.
struct Colour {
    uint8_t r, g, b;
};
// The 16 colours of the VGA palette, in its order.
inline constexpr Colour kVgaPalette[16] = {
    {0, 0, 0},       {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
// The 8-bit palette: the 6 x 6 x 6 cube of levels 0, 51 ... 255 (index
// 36 r + 6 g + b), then from index 216 the 40 grays k x 255 / 45 rounded
// (k = 1 ... 44 but the multiples of 9, which the cube has).
inline constexpr std::array<uint8_t, 40> kPaletteGrays = [] {
    std::array<uint8_t, 40> grays{};
    size_t n = 0;
    for (unsigned k = 1; k < 45; ++k)
        if (k % 9 != 0) grays[n++] = static_cast<uint8_t>((k * 255 + 22) / 45);
    return grays;
}();
// The index of the colour nearest (r, g, b): the least sum of squared
// differences, the lowest index on a tie.
uint8_t NearestVga(uint32_t r, uint32_t g, uint32_t b);
uint8_t NearestCube(uint32_t r, uint32_t g, uint32_t b);

// Bits [from, to) of row set to 1 (one) or cleared; bit 0 is the high
// bit of the first byte.
void FillBits(uint8_t *row, uint64_t from, uint64_t to, bool one);

// Reduces 8-bit samples to fewer bits by Floyd and Steinberg's error
// diffusion, left to right on every row, with the error carried in
// sixteenths: a sample's value is its sample plus the carried error
// rounded (value + (carried + 8) >> 4), it becomes the nearest of the
// 2^bits levels (level q stands for q x 255 / (2^bits - 1)), and its error
// (value less the level's) goes 7/16 to the right, 3/16 below left, 5/16
// below and 1/16 below right; what falls off either edge goes nowhere.
class Diffuser {
public:
    // bits: 1 to 8.
    Diffuser(uint32_t width, int bits);
    // width 8-bit samples to width levels, one byte each.
    void Row(const uint8_t *samples, uint8_t *levels);
    // The same with the choice of level made by quantize(x, value), which
    // answers the gray of the level it chose for sample x (value: the
    // sample with the carried error, any int).
    template <typename Quantize>
    void Row(const uint8_t *samples, Quantize &&quantize) {
        int32_t *carried = current_.get(), *below = next_.get();
        std::fill_n(below, size_t{width_} + 2, 0);
        for (uint32_t x = 0; x < width_; ++x) {
            const int32_t value = samples[x] + ((carried[x + 1] + 8) >> 4);
            const int32_t error = value - quantize(x, value);
            carried[x + 2] += 7 * error;
            below[x] += 3 * error;
            below[x + 1] += 5 * error;
            below[x + 2] += error;
        }
        current_.swap(next_);
    }

private:
    uint32_t width_;
    std::unique_ptr<int32_t[]> current_, next_;  // width + 2 each, index x + 1
    // Of a value 0 to 255: its level, and the gray that level stands for.
    std::array<uint8_t, 256> level_{};
    std::array<int16_t, 256> gray_{};
};

// The gray converter's dithers of 8-bit gray to one bit.
enum class Dither { Threshold, ErrorDiffusion };

// One bit per pixel from 8-bit gray rows, 1 = white (photometric 1):
// Threshold makes pixels of 128 and up white; ErrorDiffusion is the
// Diffuser's of one bit: a pixel is white when its value with the carried
// error is 128 or more.
class Bilevel {
public:
    Bilevel(Dither dither, uint32_t width);
    // gray: width values; bits: (width + 7) / 8 bytes, pad bits 0.
    void Row(const uint8_t *gray, uint8_t *bits);

private:
    Dither dither_;
    uint32_t width_;
    std::unique_ptr<Diffuser> diffuser_;  // of ErrorDiffusion
};

}  // namespace zelkit

#endif
