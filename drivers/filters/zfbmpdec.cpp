// ZFBMPDEC, the BMP decoder: a BMP file (compression 50006) back to
// uncompressed rows, top row first, in the format the tags give (the
// forms of the conversion table for 4 and 8 bits, and 1-bit and 24-bit
// files besides); and the four-byte form (compression 50001) back to plain
// rows, its row padding taken off.
//
// A BMP file is read as it arrives, with nothing allocated from what its
// header claims: the file header, an information header of 12, 40, 52,
// 56, 64, 108 or 124 bytes, the colour table, then the pixels at the
// file's data offset. Its width, height and bits per pixel must be those
// of the tags ("The image data does not agree with the format its tags
// give." otherwise); only uncompressed files (BI_RGB) are taken ("This
// filter cannot take image data in this form."); a header out of its
// rules answers "The compressed image data is damaged.". Each colour
// table index becomes the output value its colour means: its gray
// (luminance, reduced to the bits of the output) for photometric 0 or 1,
// the index itself for a palette. Rows of a bottom-up file wait in a
// RowStore until the last one is in. Bytes after the pixels are not
// looked at.

#include <array>
#include <cstring>
#include <memory>

#include "kit/pixels.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFBMPDEC Version 1.0");
ZEL_TEXT(129, "+BMP Decoder");
ZEL_TEXT(150, "+BMP Decoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

enum Case { kBmpFile = 1, kQuadRows = 2 };

uint32_t Get16(const uint8_t *at) { return at[0] | static_cast<uint32_t>(at[1]) << 8; }
uint32_t Get32(const uint8_t *at) { return Get16(at) | Get16(at + 2) << 16; }

class BmpFile final : public Conversion {
public:
    explicit BmpFile(const Format &out)
        : out_(out),
          width_(out.Width()),
          bits_(out.Bits() * out.Samples()),
          rowBytes_(static_cast<size_t>(out.RowBytes())),
          stride_((uint64_t{width_} * bits_ + 31) / 32 * 4),
          converted_(new uint8_t[rowBytes_]) {}

    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        while (size > 0 && !out.failed()) {
            size_t used = 0;
            int32_t r = 0;
            switch (state_) {
            case State::Head: r = TakeHead(data, size, &used); break;
            case State::Table: r = TakeTable(data, size, &used); break;
            case State::Gap:
                used = static_cast<size_t>(std::min<uint64_t>(gap_, size));
                gap_ -= used;
                if (gap_ == 0) r = StartRows();
                break;
            case State::Rows: r = TakeRows(data, size, &used, out); break;
            case State::Done: return out.status();
            }
            if (r < 0) return r;
            data += used;
            size -= used;
        }
        return out.status();
    }

    int32_t End(Output &) override { return state_ == State::Done ? 0 : ZEL_FILTER_ERR_SHORT; }

private:
    enum class State { Head, Table, Gap, Rows, Done };

    // Collects bytes into part_ until it holds want; true once it does.
    bool Collect(const uint8_t *data, size_t size, size_t want, size_t *used) {
        const size_t take = std::min(size, want - part_.size());
        part_.insert(part_.end(), data, data + take);
        *used += take;
        return part_.size() == want;
    }

    int32_t TakeHead(const uint8_t *data, size_t size, size_t *used) {
        if (part_.size() < 18 && !Collect(data, size, 18, used)) return 0;
        const uint32_t infoSize = Get32(&part_[14]);
        switch (infoSize) {
        case 12: case 40: case 52: case 56: case 64: case 108: case 124: break;
        default: return ZEL_FILTER_ERR_DAMAGED;
        }
        if (part_[0] != 'B' || part_[1] != 'M') return ZEL_FILTER_ERR_DAMAGED;
        if (!Collect(data + *used, size - *used, 14 + infoSize, used)) return 0;
        const uint8_t *info = &part_[14];
        int64_t width, height;
        uint32_t planes, bitCount, compression = 0, colours = 0;
        if (infoSize == 12) {
            width = Get16(info + 4);
            height = Get16(info + 6);
            planes = Get16(info + 8);
            bitCount = Get16(info + 10);
            entryBytes_ = 3;
        } else {
            width = static_cast<int32_t>(Get32(info + 4));
            height = static_cast<int32_t>(Get32(info + 8));
            planes = Get16(info + 12);
            bitCount = Get16(info + 14);
            compression = Get32(info + 16);
            if (infoSize >= 36) colours = Get32(info + 32);
            entryBytes_ = 4;
        }
        if (planes != 1 || height == 0 || height == INT32_MIN) return ZEL_FILTER_ERR_DAMAGED;
        if (compression != 0) return ZEL_FILTER_ERR_FORMAT;
        topDown_ = height < 0;
        rows_ = static_cast<uint32_t>(topDown_ ? -height : height);
        if (width != width_ || bitCount != bits_ || (out_.Length() != 0 && rows_ != out_.Length()))
            return ZEL_FILTER_ERR_MISMATCH;
        if (bits_ <= 8) {
            const uint32_t most = 1u << bits_;
            if (colours > most) return ZEL_FILTER_ERR_DAMAGED;
            colours_ = colours == 0 ? most : colours;
        }
        const uint64_t dataAt = Get32(&part_[10]);
        const uint64_t tableEnd = 14 + uint64_t{infoSize} + uint64_t{colours_} * entryBytes_;
        if (dataAt < tableEnd) return ZEL_FILTER_ERR_DAMAGED;
        gap_ = dataAt - tableEnd;
        part_.clear();
        state_ = colours_ > 0 ? State::Table : gap_ > 0 ? State::Gap : State::Rows;
        if (state_ == State::Rows) return StartRows();
        return 0;
    }

    int32_t TakeTable(const uint8_t *data, size_t size, size_t *used) {
        if (!Collect(data, size, size_t{colours_} * entryBytes_, used)) return 0;
        // What each index means in the output: its gray for photometric 0
        // or 1 (1-bit: white or black), the index itself otherwise.
        const int32_t photometric = out_.Photometric();
        const uint32_t top = (1u << bits_) - 1;
        for (uint32_t i = 0; i <= top; ++i) {
            uint32_t gray = 0;
            if (i < colours_) {
                const uint8_t *e = &part_[size_t{i} * entryBytes_];
                gray = Luma(e[2], e[1], e[0]);
            }
            uint32_t value = i;
            if (photometric == kPhotometricBlackIsZero || photometric == kPhotometricWhiteIsZero) {
                value = bits_ == 8 ? gray : bits_ == 4 ? ToFour(gray) : gray >= 128 ? 1 : 0;
                if (photometric == kPhotometricWhiteIsZero) value = top - value;
            }
            map_[i] = static_cast<uint8_t>(value);
            identity_ = identity_ && value == i;
        }
        part_.clear();
        state_ = gap_ > 0 ? State::Gap : State::Rows;
        return state_ == State::Rows ? StartRows() : 0;
    }

    int32_t StartRows() {
        if (!topDown_) store_ = std::make_unique<RowStore>(rowBytes_);
        state_ = State::Rows;
        return 0;
    }

    // One BMP row into converted_.
    void Convert(const uint8_t *bmp) {
        uint8_t *out = converted_.get();
        if (bits_ == 24) {
            if (out_.Photometric() == kPhotometricBgr) {
                std::memcpy(out, bmp, rowBytes_);
                return;
            }
            for (uint32_t x = 0; x < width_; ++x, bmp += 3, out += 3) {
                out[0] = bmp[2];
                out[1] = bmp[1];
                out[2] = bmp[0];
            }
            return;
        }
        if (identity_) {
            std::memcpy(out, bmp, rowBytes_);
        } else {
            std::memset(out, 0, rowBytes_);
            for (uint32_t x = 0; x < width_; ++x) {
                const uint32_t v = map_[SampleAt(bmp, x, bits_)];
                switch (bits_) {
                case 8: out[x] = static_cast<uint8_t>(v); break;
                case 4: out[x >> 1] |= static_cast<uint8_t>(v << ((~x & 1u) << 2)); break;
                default: out[x >> 3] |= static_cast<uint8_t>(v << (7 - (x & 7))); break;
                }
            }
        }
        if (const unsigned used = (uint64_t{width_} * bits_) % 8)
            out[rowBytes_ - 1] &= static_cast<uint8_t>(0xFF00u >> used);
    }

    int32_t TakeRows(const uint8_t *data, size_t size, size_t *used, Output &out) {
        while (*used < size && seen_ < rows_) {
            const uint8_t *row;
            if (part_.empty() && size - *used >= stride_) {
                row = data + *used;
                *used += static_cast<size_t>(stride_);
            } else {
                if (!Collect(data + *used, size - *used, static_cast<size_t>(stride_), used)) return 0;
                row = part_.data();
            }
            Convert(row);
            part_.clear();
            ++seen_;
            if (topDown_) {
                out.Write(converted_.get(), rowBytes_);
            } else if (int32_t r = store_->Append(converted_.get(), 1)) {
                return r;
            }
        }
        if (seen_ < rows_) return 0;
        state_ = State::Done;
        if (!topDown_) {
            for (uint64_t y = rows_; y-- > 0 && !out.failed();) {
                const uint8_t *row = store_->Row(y, converted_.get());
                if (!row) return ZEL_FILTER_ERR_TEMPFILE;
                out.Pass(row, rowBytes_);
            }
            store_.reset();
        }
        return out.status();
    }

    const Format out_;
    uint32_t width_, bits_;
    size_t rowBytes_;
    uint64_t stride_;
    std::unique_ptr<uint8_t[]> converted_;
    State state_ = State::Head;
    std::vector<uint8_t> part_;
    uint32_t entryBytes_ = 4, colours_ = 0, rows_ = 0, seen_ = 0;
    uint64_t gap_ = 0;
    bool topDown_ = false, identity_ = true;
    std::array<uint8_t, 256> map_{};
    std::unique_ptr<RowStore> store_;
};

class QuadRows final : public RowMap {
public:
    explicit QuadRows(const Format &out)
        : RowMap((out.RowBytes() + 3) / 4 * 4, out.RowBytes(), out.Length()) {}

private:
    void MapRow(const uint8_t *in, uint8_t *out) override { std::memcpy(out, in, static_cast<size_t>(outRowBytes())); }
    // With no length the rows that came are the image: there must be one.
    int32_t Finish(Output &) override { return rowsSeen() == 0 ? ZEL_FILTER_ERR_SHORT : 0; }
};

class Decoder final : public Filter {
public:
    std::vector<Form> Forms() const override {
        constexpr int32_t A = kAny;
        return {
            {{{259, kCompressionBmp, 1}, {258, 4, 4}, {277, 1, 1}, {1688, A, 1}}, kBmpFile},
            {{{259, kCompressionBmp, 1}, {258, 8, 8}, {277, 1, 1}, {1688, A, 1}}, kBmpFile},
            {{{259, kCompressionQuadRows, 1}, {1688, A, 1}}, kQuadRows},
            {{{259, kCompressionBmp, 1}, {258, 1, 1}, {277, 1, 1}, {1688, A, 1}}, kBmpFile},
            {{{259, kCompressionBmp, 1}, {258, 8, 8}, {277, 3, 3}, {284, 1, 1}, {1688, A, 1}}, kBmpFile},
        };
    }
    int32_t Describe(const Format &, const Form &form, Format &out) override {
        if (out.RowBytes() == 0) return ZEL_FILTER_ERR_FORMAT;
        if (form.id == kBmpFile && out.Samples() == 3) {
            const int32_t photometric = out.Photometric();
            if (photometric != kPhotometricRgb && photometric != kPhotometricBgr) return ZEL_FILTER_ERR_FORMAT;
        }
        return 0;
    }
    StartResult Start(const Zone &zone) override {
        if (zone.form.id == kQuadRows) return std::make_unique<QuadRows>(zone.out);
        return std::make_unique<BmpFile>(zone.out);
    }
};

}  // namespace

ZEL_FILTER_MAIN(Decoder)
