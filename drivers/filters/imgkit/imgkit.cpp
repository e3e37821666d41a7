// The shared pieces of the image codec filters.

#include "imgkit.h"

#include <algorithm>
#include <cstring>

namespace zelimg {

// ---- Colours -------------------------------------------------------------------

std::optional<std::vector<uint8_t>> IndexColours(const Format &in) {
    zelkit::PixelReader reader;
    // Init must succeed before indexRgb is read; a format it refuses has no table to give.
    if (in.Samples() != 1 || !reader.Init(in)) return std::nullopt;
    const size_t count = size_t{1} << in.Bits();
    // Only the indices the bits can express are kept: 4 bits give 16 colours, 48 bytes.
    return std::vector<uint8_t>(reader.indexRgb().begin(), reader.indexRgb().begin() + 3 * count);
}

std::array<uint8_t, 768> CubeColours() {
    std::array<uint8_t, 768> rgb{};
    // Red changes slowest and blue fastest, in steps of 51 from 0 to 255: index 100 is 2, 4, 4 and
    // so 102, 204, 204.
    for (size_t i = 0; i < 216; ++i) {
        rgb[3 * i] = static_cast<uint8_t>(i / 36 * 51);
        rgb[3 * i + 1] = static_cast<uint8_t>(i / 6 % 6 * 51);
        rgb[3 * i + 2] = static_cast<uint8_t>(i % 6 * 51);
    }
    // The grays follow at index 216; the array has room for 40 of them.
    for (size_t i = 0; i < zelkit::kPaletteGrays.size(); ++i)
        for (size_t k = 0; k < 3; ++k) rgb[3 * (216 + i) + k] = zelkit::kPaletteGrays[i];
    return rgb;
}

std::vector<uint16_t> CubeColourMap() {
    const std::array<uint8_t, 768> rgb = CubeColours();
    std::vector<uint16_t> map(768);
    // The map holds all reds, then all greens, then all blues. Times 257 repeats the byte in both
    // halves, so 0x33 becomes 0x3333 and 255 becomes 65535.
    for (size_t i = 0; i < 256; ++i)
        for (size_t k = 0; k < 3; ++k) map[k * 256 + i] = static_cast<uint16_t>(rgb[3 * i + k] * 257);
    return map;
}

uint32_t Dpi(const std::optional<zelkit::Rational> &resolution) {
    if (!resolution || resolution->numerator <= 0 || resolution->denominator <= 0) return 0;
    const uint64_t n = static_cast<uint64_t>(resolution->numerator), d = static_cast<uint64_t>(resolution->denominator);
    // Adding half the divisor rounds halves up: 401/2 gives 804 / 4 = 201.
    const uint64_t dpi = (2 * n + d) / (2 * d);
    return dpi <= 0xFFFF ? static_cast<uint32_t>(dpi) : 0;
}

void Unpack(const uint8_t *row, uint32_t width, uint32_t bits, uint8_t *samples) {
    if (bits == 8) {
        std::memcpy(samples, row, width);
        return;
    }
    for (uint32_t x = 0; x < width; ++x) samples[x] = static_cast<uint8_t>(zelkit::SampleAt(row, x, bits));
}

void Pack(const uint8_t *samples, uint32_t width, uint32_t bits, uint8_t *row) {
    if (bits == 8) {
        std::memcpy(row, samples, width);
        return;
    }
    const size_t bytes = (size_t{width} * bits + 7) / 8;
    // The loop only ORs bits in, so old contents have to go first; this also zeroes the pad bits.
    std::memset(row, 0, bytes);
    const uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
    for (uint32_t x = 0; x < width; ++x) {
        // The first sample lands in the highest bits: at 2 bits, sample 1 is shifted by 4. The
        // mask keeps a value too large for its bits out of its neighbours.
        const uint32_t shift = (perByte - 1 - x % perByte) * bits;
        row[x / perByte] |= static_cast<uint8_t>((samples[x] & mask) << shift);
    }
}

}  // namespace zelimg
