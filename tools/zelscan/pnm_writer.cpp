// PNM: PBM (P4) for black and white, PGM (P5) for gray, PPM (P6) for
// colour; the pages of a stack follow one another in one file, as the
// format allows. Rows in the pipe's layout (bilevel 1 = black, most
// significant bit first; gray 0 = black; RGB) are PNM's own and go out
// unchanged; other photometric interpretations are brought to it first.
// 2- and 4-bit gray is widened to a byte per sample with maxval 3 or 15,
// 16-bit samples go out big-endian with maxval 65535.
//
// A file of a kind (.pbm, .pgm, .ppm) takes only pages of that kind.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "image_writer.h"

namespace zelscan {

namespace {

bool LittleEndian() {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t *>(&one) == 1;
}

class PnmWriter final : public ImageWriter {
public:
    explicit PnmWriter(OutputFile output) : ImageWriter(std::move(output)) {}
    const char *FormatOfFile() const override { return "PNM"; }

private:
    Status CheckFormat(const PageGeometry &g) const override {
        if (g.Coded()) return Status::Failure("a PNM file holds uncompressed rows only");
        const PnmKind kind = PnmKindForName(output().name());
        const PnmKind page = g.samplesPerPixel == 3 ? PnmKind::Pixmap
                             : g.bitsPerSample == 1 ? PnmKind::Bitmap
                                                    : PnmKind::Graymap;
        if (kind != PnmKind::Any && kind != page)
            return Status::Failure(output().name() + " is named for " + KindName(kind) + " but the page is " +
                                   KindName(page));
        return {};
    }

    static std::string KindName(PnmKind kind) {
        switch (kind) {
        case PnmKind::Bitmap: return "black and white (PBM)";
        case PnmKind::Graymap: return "gray (PGM)";
        case PnmKind::Pixmap: return "colour (PPM)";
        default: return "PNM";
        }
    }

    Status OpenPage() override {
        const PageGeometry &g = geometry();
        pageStart_ = ftello(output().stream());
        std::string header;
        const std::string size = std::to_string(g.width) + " " + std::to_string(g.length) + "\n";
        const std::string maxval = std::to_string(g.bitsPerSample == 16 ? 65535u : (1u << g.bitsPerSample) - 1) + "\n";
        if (g.samplesPerPixel == 3)
            header = "P6\n" + size + maxval;
        else if (g.bitsPerSample == 1)
            header = "P4\n" + size;
        else
            header = "P5\n" + size + maxval;
        widened_.clear();
        layout_.clear();
        if (g.samplesPerPixel == 1 && (g.bitsPerSample == 2 || g.bitsPerSample == 4)) widened_.resize(g.width);
        if (NeedsPipeLayout(g) || (g.bitsPerSample == 16 && LittleEndian()))
            layout_.resize(static_cast<size_t>(g.RowBytes()));
        return Put(header.data(), header.size());
    }

    Status WriteRows(const uint8_t *rows, uint32_t count) override {
        const PageGeometry &g = geometry();
        const size_t rowBytes = static_cast<size_t>(g.RowBytes());
        if (widened_.empty() && layout_.empty()) return Put(rows, rowBytes * count);
        const unsigned bits = g.bitsPerSample;
        for (uint32_t r = 0; r < count; ++r) {
            const uint8_t *row = rows + size_t{r} * rowBytes;
            if (!layout_.empty()) {
                ToPipeLayout(g, row, layout_.data());
                if (bits == 16 && LittleEndian())
                    for (size_t i = 0; i + 1 < rowBytes; i += 2) std::swap(layout_[i], layout_[i + 1]);
                row = layout_.data();
            }
            if (widened_.empty()) {
                Status status = Put(row, rowBytes);
                if (!status) return status;
                continue;
            }
            const unsigned perByte = 8 / bits;
            const unsigned mask = (1u << bits) - 1;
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

    // Back to where the page began, where the bytes can be taken back (a
    // file, not a pipe).
    Status DiscardPage() override {
        FILE *stream = output().stream();
        if (output().temporaryPath().empty() || std::fflush(stream) != 0 ||
            ftruncate(fileno(stream), pageStart_) != 0 || fseeko(stream, pageStart_, SEEK_SET) != 0)
            return Status::Failure("the unfinished page cannot be taken back from " + output().name());
        return {};
    }

    Status Put(const void *bytes, size_t size) {
        errno = 0;
        if (std::fwrite(bytes, 1, size, output().stream()) != size)
            return output().StreamFailure("cannot write");
        return {};
    }

    std::vector<uint8_t> widened_, layout_;
    off_t pageStart_ = 0;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePnmWriter(OutputFile output) {
    return std::make_unique<PnmWriter>(std::move(output));
}

}  // namespace zelscan
