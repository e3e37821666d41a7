// PNM: PBM (P4) for black and white, PGM (P5) for gray, PPM (P6) for
// colour; the pages of a stack follow one another in one file, as the
// format allows. Bilevel rows (1 = black, most significant bit first) and
// 8-bit samples are PNM's own layout and go out unchanged; 2- and 4-bit
// gray is widened to a byte per sample with maxval 3 or 15.

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "image_writer.h"

namespace zelscan {

namespace {

class PnmWriter final : public ImageWriter {
public:
    explicit PnmWriter(OutputFile output) : ImageWriter(std::move(output)) {}

private:
    Status CheckFormat(const PageGeometry &) const override { return {}; }

    Status OpenPage() override {
        const PageGeometry &g = geometry();
        std::string header;
        const std::string size = std::to_string(g.width) + " " + std::to_string(g.length) + "\n";
        if (g.samplesPerPixel == 3)
            header = "P6\n" + size + "255\n";
        else if (g.bitsPerSample == 1)
            header = "P4\n" + size;
        else
            header = "P5\n" + size + std::to_string((1u << g.bitsPerSample) - 1) + "\n";
        widened_.clear();
        if (g.samplesPerPixel == 1 && (g.bitsPerSample == 2 || g.bitsPerSample == 4))
            widened_.resize(g.width);
        return Put(header.data(), header.size());
    }

    Status WriteRows(const uint8_t *rows, uint32_t count) override {
        const size_t rowBytes = static_cast<size_t>(geometry().RowBytes());
        if (widened_.empty()) return Put(rows, rowBytes * count);
        const unsigned bits = geometry().bitsPerSample;
        const unsigned perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (uint32_t r = 0; r < count; ++r) {
            const uint8_t *row = rows + size_t{r} * rowBytes;
            for (size_t x = 0; x < widened_.size(); ++x) {
                unsigned shift = 8 - bits * (1 + static_cast<unsigned>(x % perByte));
                widened_[x] = static_cast<uint8_t>((row[x / perByte] >> shift) & mask);
            }
            Status status = Put(widened_.data(), widened_.size());
            if (!status) return status;
        }
        return {};
    }

    Status ClosePage() override { return {}; }
    Status Complete() override { return {}; }

    Status Put(const void *bytes, size_t size) {
        errno = 0;
        if (std::fwrite(bytes, 1, size, output().stream()) != size)
            return output().StreamFailure("cannot write");
        return {};
    }

    std::vector<uint8_t> widened_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePnmWriter(OutputFile output) {
    return std::make_unique<PnmWriter>(std::move(output));
}

}  // namespace zelscan
