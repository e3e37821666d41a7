// ZFQUAD, the four-byte compressor: uncompressed rows, or rows padded to
// a multiple of two bytes (compression 32771), to the four-byte form
// (compression 50001): every row padded with zero bytes to a multiple of
// four bytes, the row layout of a device-independent bitmap.

#include <cstring>

#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFQUAD Version 1.0");
ZEL_TEXT(129, "+Four-Byte Compressor");
ZEL_TEXT(150, "+Four-Byte Compressor");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

constexpr uint64_t RoundUp(uint64_t n, uint64_t to) { return (n + to - 1) / to * to; }

class QuadRows final : public RowMap {
public:
    QuadRows(uint64_t rowBytes, uint64_t inRowBytes, uint32_t rows)
        : RowMap(inRowBytes, RoundUp(rowBytes, 4), rows), rowBytes_(static_cast<size_t>(rowBytes)) {}

private:
    void MapRow(const uint8_t *in, uint8_t *out) override {
        std::memcpy(out, in, rowBytes_);
        std::memset(out + rowBytes_, 0, static_cast<size_t>(outRowBytes()) - rowBytes_);
    }
    size_t rowBytes_;
};

class Quad final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{kCompression, 1, kCompressionQuadRows}}, 1},
                {{{kCompression, kCompressionWordRows, kCompressionQuadRows}}, 2}};
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        const uint64_t row = zone.in.RowBytes();
        return std::make_unique<QuadRows>(row, zone.form.id == 2 ? RoundUp(row, 2) : row, zone.in.Length());
    }
};

}  // namespace

ZEL_FILTER_MAIN(Quad)
