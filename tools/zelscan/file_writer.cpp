// Files that a conversion filter made (JPEG 2000, GIF, BMP, PCX, DCX,
// PICT, and JPEG files of the JPEG encoder), stored as they come: the
// bytes of the pipe are the file. Every format but DCX holds one page.
// The DCX packer's pages bring nothing: its table in front names every
// page, so it sends the whole file as the stack ends (the stack's own
// bytes), leaving out a page that failed.

#include <cstdio>

#include "image_writer.h"

namespace zelscan {

namespace {

// The pipe's data that make a file of each format: the compression of a
// coded image that is a whole file per zone, or the file format that the
// packers name (tag 1687, bits 16-31).
bool IsFileOf(ImageFormat format, const PageGeometry &g) {
    switch (format) {
    case ImageFormat::Jpeg:
        return g.compression == compression::kJfif || g.compression == compression::kJfifProgressive ||
               g.compression == compression::kJpeg;
    case ImageFormat::Jp2: return g.compression == compression::kJpeg2000;
    case ImageFormat::Bmp: return g.compression == compression::kBmp;
    case ImageFormat::Gif: return g.fileFormat == 8;
    case ImageFormat::Pcx: return g.fileFormat == 1;
    case ImageFormat::Dcx: return g.fileFormat == 5;
    case ImageFormat::Pict: return g.fileFormat == 4;
    default: return false;
    }
}

class FileWriter final : public ImageWriter {
public:
    FileWriter(OutputFile output, ImageFormat format) : ImageWriter(std::move(output)), format_(format) {}

    bool HoldsManyPages() const override { return format_ == ImageFormat::Dcx; }
    const char *FormatOfFile() const override { return ImageFormatName(format_).data(); }

private:
    Status CheckFormat(const PageGeometry &g) const override {
        if (!IsFileOf(format_, g))
            return Status::Failure("the pipe does not deliver a " + std::string(ImageFormatName(format_)) +
                                   " file (compression " + std::to_string(g.compression) + ")");
        return {};
    }
    bool TakesLayout(const PageGeometry &) const override { return false; }

    Status OpenPage() override { return {}; }
    Status WriteRows(const uint8_t *, uint32_t) override { return Status::Failure("no rows go into this file"); }
    Status WriteCoded(std::span<const uint8_t> bytes) override {
        if (std::fwrite(bytes.data(), 1, bytes.size(), output().stream()) != bytes.size())
            return output().StreamFailure("cannot write");
        return {};
    }
    bool PagesComeWithTheStack() const override { return format_ == ImageFormat::Dcx; }
    Status AppendStackBytes(std::span<const uint8_t> bytes) override {
        if (format_ != ImageFormat::Dcx) return ImageWriter::AppendStackBytes(bytes);
        return WriteCoded(bytes);
    }
    Status ClosePage() override { return {}; }
    Status DiscardPage() override {
        // The DCX packer leaves a page that failed out of its file.
        if (format_ == ImageFormat::Dcx || pages() == 0) return {};
        return Status::Failure("the unfinished page cannot be taken back from " + output().name());
    }
    Status Complete() override { return {}; }

    ImageFormat format_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakeFileWriter(OutputFile output, ImageFormat format) {
    return std::make_unique<FileWriter>(std::move(output), format);
}

}  // namespace zelscan
