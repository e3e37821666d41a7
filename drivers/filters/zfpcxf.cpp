// ZFPCXF, the PCX file packer: PCX data (compression 50000, imgkit/pcx.h)
// packed into a PCX file, one file per zone, so a stack of pages gives a
// file for each page. The file: the 128-byte header of version 5 (run
// coding, bits per plane, planes, bytes per line, the resolution, the
// colours of images of up to 4 bits, gray or colour), the data, and for
// 8-bit images of one plane the 256-colour palette after them (0x0C and
// 768 values): the gray of each index for photometric 0 and 1, the
// colour map of a palette. No maintained library in Debian writes PCX.
// PCX readers take a bilevel image's 1 as white and pass by its header's
// colours: bilevel data of photometric 0 (1 = black) are coded again with
// their bits turned over, so that the file shows the picture wherever it
// is read.
//
// The data's rows are counted as they pass: with a length in the tags,
// what follows the image's last row stays out, and data that end before
// it answer "The image data ended before the image was complete."; with
// none, the data wait until the zone ends, and their rows make the
// header's height.

#include "imgkit/imgkit.h"
#include "imgkit/pcx.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPCXF Version 1.0");
ZEL_TEXT(129, "+PCX File Packer");
ZEL_TEXT(150, "+PCX File Packer");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

constexpr int32_t kCompressionPcx = 50000;

class PcxPage final : public Conversion {
public:
    PcxPage(const Format &in, const zelimg::PcxLayout &layout) : file_(in, layout) {}
    int32_t Put(const uint8_t *data, size_t size, Output &out) override { return file_.Put(data, size, out); }
    int32_t End(Output &out) override { return file_.End(out); }

private:
    zelimg::PcxFile file_;
};

class Packer final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{kCompression, kCompressionPcx, kCompressionPcx}, {kFilePacking, kNotPacked, FilePacking(kFilePcx, kCompressionPcx)}, {kPrepared, 1, 1}}}};
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return zelimg::PcxLayoutOf(in) && in.Length() <= 0xFFFF ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        const auto layout = zelimg::PcxLayoutOf(zone.in);
        if (!layout) return nullptr;
        return std::make_unique<PcxPage>(zone.in, *layout);
    }
};

}  // namespace

ZEL_FILTER_MAIN(Packer)
