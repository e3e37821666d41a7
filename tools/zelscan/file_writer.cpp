// Files that a conversion filter made (JPEG 2000, GIF, BMP, PCX, DCX,
// PICT, and JPEG files of the JPEG encoder), stored as they come: the
// bytes of the pipe are the file. Every format but DCX holds one page.
// The DCX packer gives with each page the whole file of the stack's pages
// up to it (its table in front names them all): each page's bytes wait in
// a spool and replace the file when the page is complete, so a page that
// fails leaves the file of the pages before it.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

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
    ~FileWriter() override {
        if (page_) std::fclose(page_);
    }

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

    Status OpenPage() override {
        if (format_ != ImageFormat::Dcx) return {};
        errno = 0;
        if (page_) std::fclose(page_);
        page_ = std::tmpfile();
        if (!page_) return Status::Failure("cannot create a temporary file for " + output().name() + ": " +
                                           SystemReason(errno ? errno : EIO));
        return {};
    }
    Status WriteRows(const uint8_t *, uint32_t) override { return Status::Failure("no rows go into this file"); }
    Status WriteCoded(std::span<const uint8_t> bytes) override {
        errno = 0;
        FILE *into = page_ ? page_ : output().stream();
        if (std::fwrite(bytes.data(), 1, bytes.size(), into) != bytes.size())
            return page_ ? Status::Failure("cannot write the temporary file for " + output().name() + ": " +
                                           SystemReason(errno ? errno : EIO))
                         : output().StreamFailure("cannot write");
        return {};
    }
    Status ClosePage() override {
        if (!page_) return {};
        // The stack's file up to this page takes the place of the last one.
        FILE *out = output().stream();
        errno = 0;
        if (std::fflush(out) != 0 || std::fseek(out, 0, SEEK_SET) != 0 || ftruncate(fileno(out), 0) != 0 ||
            std::fseek(page_, 0, SEEK_SET) != 0)
            return output().StreamFailure("cannot write");
        std::vector<char> chunk(1 << 16);
        size_t got;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), page_)) > 0)
            if (std::fwrite(chunk.data(), 1, got, out) != got) return output().StreamFailure("cannot write");
        std::fclose(page_);
        page_ = nullptr;
        return {};
    }
    Status DiscardPage() override {
        if (page_) {
            // The file holds the pages before this one already.
            std::fclose(page_);
            page_ = nullptr;
            return {};
        }
        if (pages() > 0) return Status::Failure("the unfinished page cannot be taken back from " + output().name());
        return {};
    }
    Status Complete() override { return {}; }

    ImageFormat format_;
    FILE *page_ = nullptr;
};

}  // namespace

std::unique_ptr<ImageWriter> MakeFileWriter(OutputFile output, ImageFormat format) {
    return std::make_unique<FileWriter>(std::move(output), format);
}

}  // namespace zelscan
