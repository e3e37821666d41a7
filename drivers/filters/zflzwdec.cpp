// ZFLZWDEC, the LZW decoder: TIFF's LZW (compression 5, one stream for
// the zone's rows, as ZFLZWENC makes it and a TIFF strip holds it) back
// to uncompressed rows, through libtiff's codec. The coded data are held
// until the zone ends (libtiff decodes a strip from one piece), at most
// ten times the image's size. Damaged codes answer "The compressed image
// data is damaged.", a stream that ends before the image "The image data
// ended before the image was complete."; with an unknown length the image
// is the whole rows the stream makes.

#include "faxkit/faxcodec.h"
#include "faxkit/tiffmem.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFLZWDEC Version 1.0");
ZEL_TEXT(129, "+LZW Decoder");
ZEL_TEXT(150, "+LZW Decoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class LzwToRows final : public Conversion, private zelfax::StripDecoder::Rows {
public:
    explicit LzwToRows(const Format &out) : decoder_(zelfax::CodedLimit(out)), rowBytes_(static_cast<size_t>(out.RowBytes())) {
        format_.width = static_cast<uint32_t>(rowBytes_);
        format_.length = out.Length();
        format_.bits = 8;
        format_.photometric = PHOTOMETRIC_MINISBLACK;
        format_.compression = COMPRESSION_LZW;
    }
    int32_t Put(const uint8_t *data, size_t size, Output &) override { return decoder_.Put(data, size); }
    int32_t End(Output &out) override {
        out_ = &out;
        return decoder_.Decode(format_, *this);
    }

private:
    bool WantsRuns() const override { return false; }
    int32_t Runs(const uint32_t *, size_t) override { return ZERR_CONTROL_SOFTWARE; }
    int32_t Row(const uint8_t *row) override {
        out_->Write(row, rowBytes_);
        return out_->status();
    }

    zelfax::StripFormat format_;
    zelfax::StripDecoder decoder_;
    size_t rowBytes_;
    Output *out_ = nullptr;
};

class Decoder final : public Filter {
public:
    std::vector<Form> Forms() const override { return {{{{kCompression, 5, 1}, {kPrepared, kAny, 1}}}}; }
    int32_t Describe(const Format &, const Form &, Format &out) override {
        return out.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<LzwToRows>(zone.out); }
};

}  // namespace

ZEL_FILTER_MAIN(Decoder)
