// ZFPCXDEC, the PCX decoder: PCX data (compression 50000, imgkit/pcx.h)
// back to uncompressed rows of the format the tags give (one sample of
// 1, 2, 4 or 8 bits; three 8-bit samples line-planar or interleaved as
// the planar configuration says). The runs are read as they arrive, a
// run going on into the next row as some writers make them; memory
// follows one row. Data that end before the image is complete answer
// "The image data ended before the image was complete."; once it is,
// the rest is not looked at. With no length in the tags, the image ends
// with the data, on a row's end.

#include "imgkit/imgkit.h"
#include "imgkit/pcx.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPCXDEC Version 1.0");
ZEL_TEXT(129, "+PCX Decoder");
ZEL_TEXT(150, "+PCX Decoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

constexpr int32_t kCompressionPcx = 50000;

class PcxData final : public Conversion, private zelimg::PcxRowSink {
public:
    PcxData(const zelimg::PcxLayout &layout, uint32_t rows) : decoder_(layout, rows) {}
    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        out_ = &out;
        return decoder_.Put(data, size, *this);
    }
    int32_t End(Output &) override { return decoder_.End(); }

private:
    int32_t Row(const uint8_t *row, size_t n) override {
        out_->Write(row, n);
        return out_->status();
    }
    zelimg::PcxDecoder decoder_;
    Output *out_ = nullptr;
};

class Decoder final : public Filter {
public:
    std::vector<Form> Forms() const override { return {{{{259, kCompressionPcx, 1}, {1688, kAny, 1}}}}; }
    int32_t Describe(const Format &, const Form &, Format &out) override {
        return zelimg::PcxLayoutOf(out) ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        const auto layout = zelimg::PcxLayoutOf(zone.out);
        if (!layout) return nullptr;
        return std::make_unique<PcxData>(*layout, zone.out.Length());
    }
};

}  // namespace

ZEL_FILTER_MAIN(Decoder)
