// JPEG files: pages of 8-bit gray or colour coded by libjpeg-turbo (a
// baseline JFIF file, the quality of --quality), or JPEG files that the
// pipe's JPEG encoder made, stored as they come. A JPEG file holds one
// page.

#include <cerrno>
#include <cstdio>

#include "image_writer.h"
#include "jpeg_encoder.h"

namespace zelscan {

namespace {

// Asked by CheckFormat for pages that arrive already coded. Its three compressions are the ones
// WriteCoded stores byte for byte as the file itself.
bool IsJpegFile(const PageGeometry &g) {
    return g.compression == compression::kJfif || g.compression == compression::kJfifProgressive ||
           g.compression == compression::kJpeg;
}

class JpegWriter final : public ImageWriter {
public:
    JpegWriter(OutputFile output, int quality) : ImageWriter(std::move(output)), quality_(quality) {}

    bool HoldsManyPages() const override { return false; }
    const char *FormatOfFile() const override { return "JPEG"; }

private:
    // Coded pages are judged by their compression alone, since their bytes bypass encoder_;
    // JpegEncoder::Takes has a say just for pages that arrive as rows.
    Status CheckFormat(const PageGeometry &g) const override {
        if (g.Coded()) {
            if (!IsJpegFile(g)) return Status::Failure("a JPEG file cannot hold the data the pipe delivers");
            return {};
        }
        if (!JpegEncoder::Takes(g))
            return Status::Failure("JPEG holds 8-bit gray and colour pages only (use -m gray or -m color)");
        return {};
    }

    // Starts the encoder for row pages alone. ClosePage tests Coded() in the same way, so that
    // Finish is not called on an encoder that was not started.
    Status OpenPage() override {
        if (geometry().Coded()) return {};
        if (!encoder_.Start(output().stream(), geometry(), quality_)) return Failure();
        return {};
    }
    Status WriteRows(const uint8_t *rows, uint32_t count) override {
        if (!encoder_.Rows(rows, count)) return Failure();
        return {};
    }
    Status WriteCoded(std::span<const uint8_t> bytes) override {
        // Cleared so that an errno left by an earlier call is not taken for the reason of this
        // write.
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), output().stream()) != bytes.size())
            return output().StreamFailure("cannot write");
        return {};
    }
    Status ClosePage() override {
        if (!geometry().Coded() && !encoder_.Finish()) return Failure();
        return {};
    }
    Status Complete() override { return {}; }

    // The encoder writes to the same stream, so the stream's error flag is asked first: it points
    // to the failed write itself, while libjpeg's text serves for the failures that leave the flag
    // clear.
    Status Failure() const {
        if (std::ferror(output().stream())) return output().StreamFailure("cannot write");
        return Status::Failure("cannot write the JPEG file " + output().name() + ": " + encoder_.error());
    }

    int quality_;
    JpegEncoder encoder_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakeJpegWriter(OutputFile output, int quality) {
    return std::make_unique<JpegWriter>(std::move(output), quality);
}

}  // namespace zelscan
