// ZFLZWENC, the LZW encoder: uncompressed rows of any format to TIFF's
// LZW (compression 5), through libtiff's codec: one LZW stream per zone
// (a TIFF strip of all its rows, no predictor), sent on as libtiff makes
// it. The rows are coded as the bytes they are, so any depth, any number
// of samples and any padding go through unchanged.

#include <cstring>

#include "faxkit/tiffmem.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFLZWENC Version 1.0");
ZEL_TEXT(129, "+LZW Encoder");
ZEL_TEXT(150, "+LZW Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class LzwRows final : public RowConversion {
public:
    explicit LzwRows(const Format &in)
        : RowConversion(in.RowBytes(), in.Length()), row_(static_cast<size_t>(in.RowBytes())) {}
    int32_t Open(const Format &in) {
        zelfax::StripFormat format;
        format.width = static_cast<uint32_t>(in.RowBytes());
        format.length = in.Length();
        format.bits = 8;
        format.photometric = PHOTOMETRIC_MINISBLACK;
        format.compression = COMPRESSION_LZW;
        return encoder_.Open(format);
    }

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &out) override {
        for (size_t k = 0; k < count; ++k) {
            // libtiff's scanline writer takes a row it may change.
            std::memcpy(row_.data(), rows + k * rowBytes(), row_.size());
            if (int32_t r = encoder_.Row(row_.data(), out)) return r;
        }
        return 0;
    }
    int32_t Finish(Output &out) override { return encoder_.Finish(out); }

    zelfax::StripEncoder encoder_;
    std::vector<uint8_t> row_;
};

class Encoder final : public Filter {
public:
    std::vector<Form> Forms() const override { return {{{{kCompression, 1, 5}, {kPrepared, kAny, 1}}}}; }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        auto conversion = std::make_unique<LzwRows>(zone.in);
        if (conversion->Open(zone.in) != 0) throw std::bad_alloc();
        return conversion;
    }
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
