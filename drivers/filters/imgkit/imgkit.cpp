// The shared pieces of the image codec filters.

#include "imgkit.h"

#include <algorithm>
#include <cstring>

namespace zelimg {

// ---- ByteStore -------------------------------------------------------------

ByteStore::ByteStore() : rows_(kChunk) { tail_.reserve(kChunk); }

int32_t ByteStore::Append(const uint8_t *data, size_t n) {
    while (n > 0) {
        const size_t take = std::min(n, kChunk - tail_.size());
        tail_.insert(tail_.end(), data, data + take);
        data += take;
        n -= take;
        if (tail_.size() == kChunk) {
            if (int32_t r = rows_.Append(tail_.data(), 1)) return r;
            tail_.clear();
        }
    }
    return 0;
}

bool ByteStore::Read(uint64_t offset, uint8_t *data, size_t n) const {
    if (offset > size() || n > size() - offset) return false;
    const uint64_t whole = rows_.size() * kChunk;
    while (n > 0 && offset < whole) {
        const uint64_t index = offset / kChunk;
        const size_t at = static_cast<size_t>(offset % kChunk);
        const size_t take = std::min(n, kChunk - at);
        if (!scratch_) scratch_.reset(new uint8_t[kChunk]);
        const uint8_t *chunk = rows_.Row(index, scratch_.get());
        if (!chunk) return false;
        std::memcpy(data, chunk + at, take);
        data += take;
        offset += take;
        n -= take;
    }
    if (n > 0) std::memcpy(data, tail_.data() + (offset - whole), n);
    return true;
}

int32_t ByteStore::WriteTo(Output &out) const {
    if (!scratch_) scratch_.reset(new uint8_t[kChunk]);
    for (uint64_t i = 0; i < rows_.size() && !out.failed(); ++i) {
        const uint8_t *chunk = rows_.Row(i, scratch_.get());
        if (!chunk) return ZEL_FILTER_ERR_TEMPFILE;
        out.Write(chunk, kChunk);
    }
    out.Write(tail_.data(), tail_.size());
    return out.status();
}

// ---- HeightFirst -------------------------------------------------------------

int32_t HeightFirst::Rows(const uint8_t *rows, size_t count, Output &out) {
    if (this->rows() == 0) {
        if (!store_) store_ = std::make_unique<zelkit::RowStore>(rowBytes());
        return store_->Append(rows, count);
    }
    if (!begun_) {
        begun_ = true;
        if (int32_t r = Begin(this->rows(), out)) return r;
    }
    return Take(rows, count, out);
}

int32_t HeightFirst::Finish(Output &out) {
    if (!begun_) {
        const uint64_t height = store_ ? store_->size() : 0;
        if (height == 0) return ZEL_FILTER_ERR_SHORT;
        if (height > 0x7FFFFFFF) return ZEL_FILTER_ERR_FORMAT;
        begun_ = true;
        if (int32_t r = Begin(static_cast<uint32_t>(height), out)) return r;
        std::unique_ptr<uint8_t[]> scratch(new uint8_t[rowBytes()]);
        for (uint64_t y = 0; y < height; ++y) {
            const uint8_t *row = store_->Row(y, scratch.get());
            if (!row) return ZEL_FILTER_ERR_TEMPFILE;
            if (int32_t r = Take(row, 1, out)) return r;
        }
        store_.reset();
    }
    return Done(out);
}

// ---- Colours -------------------------------------------------------------------

std::optional<std::vector<uint8_t>> IndexColours(const Format &in) {
    zelkit::PixelReader reader;
    if (in.Samples() != 1 || !reader.Init(in)) return std::nullopt;
    const size_t count = size_t{1} << in.Bits();
    return std::vector<uint8_t>(reader.indexRgb().begin(), reader.indexRgb().begin() + 3 * count);
}

std::array<uint8_t, 768> CubeColours() {
    std::array<uint8_t, 768> rgb{};
    for (size_t i = 0; i < 216; ++i) {
        rgb[3 * i] = static_cast<uint8_t>(i / 36 * 51);
        rgb[3 * i + 1] = static_cast<uint8_t>(i / 6 % 6 * 51);
        rgb[3 * i + 2] = static_cast<uint8_t>(i % 6 * 51);
    }
    for (size_t i = 0; i < zelkit::kPaletteGrays.size(); ++i)
        for (size_t k = 0; k < 3; ++k) rgb[3 * (216 + i) + k] = zelkit::kPaletteGrays[i];
    return rgb;
}

std::vector<uint16_t> CubeColourMap() {
    const std::array<uint8_t, 768> rgb = CubeColours();
    std::vector<uint16_t> map(768);
    for (size_t i = 0; i < 256; ++i)
        for (size_t k = 0; k < 3; ++k) map[k * 256 + i] = static_cast<uint16_t>(rgb[3 * i + k] * 257);
    return map;
}

uint32_t Dpi(const std::optional<zelkit::Rational> &resolution) {
    if (!resolution || resolution->numerator <= 0 || resolution->denominator <= 0) return 0;
    const uint64_t n = static_cast<uint64_t>(resolution->numerator), d = static_cast<uint64_t>(resolution->denominator);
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
    std::memset(row, 0, bytes);
    const uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t shift = (perByte - 1 - x % perByte) * bits;
        row[x / perByte] |= static_cast<uint8_t>((samples[x] & mask) << shift);
    }
}

// ---- PackBits ------------------------------------------------------------------

size_t PackBits(const uint8_t *in, size_t n, uint8_t *out) {
    uint8_t *start = out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 3 || (run == 2 && (i + 2 == n || i == 0))) {
            *out++ = static_cast<uint8_t>(1 - static_cast<int>(run));
            *out++ = in[i];
            i += run;
            continue;
        }
        size_t literal = 0;
        while (i + literal < n && literal < 128) {
            const size_t at = i + literal;
            if (at + 2 < n && in[at] == in[at + 1] && in[at] == in[at + 2]) break;
            ++literal;
        }
        *out++ = static_cast<uint8_t>(literal - 1);
        std::memcpy(out, in + i, literal);
        out += literal;
        i += literal;
    }
    return static_cast<size_t>(out - start);
}

}  // namespace zelimg
