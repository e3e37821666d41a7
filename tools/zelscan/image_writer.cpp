#include "image_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zelscan {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<ImageFormat> ParseImageFormat(std::string_view name) {
    std::string lower = Lower(name);
    if (lower == "tiff" || lower == "tif") return ImageFormat::Tiff;
    if (lower == "png") return ImageFormat::Png;
    if (lower == "pnm" || lower == "pbm" || lower == "pgm" || lower == "ppm") return ImageFormat::Pnm;
    return std::nullopt;
}

std::optional<std::string_view> FileExtension(std::string_view fileName) {
    size_t slash = fileName.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return base.substr(dot + 1);
}

std::optional<ImageFormat> ImageFormatForName(std::string_view fileName) {
    std::optional<std::string_view> extension = FileExtension(fileName);
    if (!extension) return std::nullopt;
    return ParseImageFormat(*extension);
}

std::optional<TiffCompression> ParseTiffCompression(std::string_view name) {
    std::string lower = Lower(name);
    if (lower == "none") return TiffCompression::None;
    if (lower == "lzw") return TiffCompression::Lzw;
    if (lower == "deflate") return TiffCompression::Deflate;
    if (lower == "packbits") return TiffCompression::PackBits;
    if (lower == "g3") return TiffCompression::Group3;
    if (lower == "g4") return TiffCompression::Group4;
    return std::nullopt;
}

std::string_view ImageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Pnm: return "PNM";
    }
    return "?";
}

std::string_view TiffCompressionName(TiffCompression compression) {
    switch (compression) {
    case TiffCompression::None: return "none";
    case TiffCompression::Lzw: return "lzw";
    case TiffCompression::Deflate: return "deflate";
    case TiffCompression::PackBits: return "packbits";
    case TiffCompression::Group3: return "g3";
    case TiffCompression::Group4: return "g4";
    }
    return "?";
}

Status ImageWriter::Create(const OutputOptions &options, std::unique_ptr<ImageWriter> *writer) {
    writer->reset();
    if (options.format != ImageFormat::Tiff && options.compression != TiffCompression::None)
        return Status::Failure(std::string(ImageFormatName(options.format)) +
                               " output takes no compression choice");
    OutputFile output;
    Status status = OutputFile::Open(options.name, options.format == ImageFormat::Tiff, &output);
    if (!status) return status;
    switch (options.format) {
    case ImageFormat::Tiff: *writer = MakeTiffWriter(std::move(output), options.compression); break;
    case ImageFormat::Png: *writer = MakePngWriter(std::move(output)); break;
    case ImageFormat::Pnm: *writer = MakePnmWriter(std::move(output)); break;
    }
    return {};
}

Status ImageWriter::CheckPage(const PageGeometry &g) const {
    if (g.width == 0 || g.length == 0)
        return Status::Failure("the page has no pixels (" + std::to_string(g.width) + " x " +
                               std::to_string(g.length) + ")");
    bool gray = g.samplesPerPixel == 1 &&
                (g.bitsPerSample == 1 || g.bitsPerSample == 2 || g.bitsPerSample == 4 ||
                 g.bitsPerSample == 8);
    bool colour = g.samplesPerPixel == 3 && g.bitsPerSample == 8;
    if (!gray && !colour)
        return Status::Failure("cannot write pages of " + std::to_string(g.samplesPerPixel) +
                               " samples of " + std::to_string(g.bitsPerSample) + " bits");
    if (g.RowBytes() > (uint64_t{1} << 31))
        return Status::Failure("the page is too wide (" + std::to_string(g.width) + " pixels)");
    if (g.Coded() && !TakesCoded(g.compression))
        return Status::Failure("the scan delivers data of compression " + std::to_string(g.compression) +
                               ", which " + output_.name() + " cannot take as it is");
    return CheckFormat(g);
}

Status ImageWriter::Fail(Status status) {
    if (!status && failure_.ok()) failure_ = status;
    return status;
}

Status ImageWriter::BeginPage(const PageGeometry &g) {
    if (!failure_.ok()) return failure_;
    if (finished_) return Status::Failure("the output " + output_.name() + " is already complete");
    if (pageOpen_) return Status::Failure("a page of " + output_.name() + " is still open");
    if (pages_ > 0 && !HoldsManyPages())
        return Fail(Status::Failure("a PNG file holds one page only; " + output_.name() +
                                    " cannot take page " + std::to_string(pages_ + 1)));
    Status status = CheckPage(g);
    if (!status) return Fail(status);
    geometry_ = g;
    rowsDone_ = 0;
    partialBytes_ = 0;
    coded_.clear();
    partialRow_.assign(g.Coded() ? 0 : g.RowBytes(), 0);
    status = OpenPage();
    if (!status) return Fail(status);
    pageOpen_ = true;
    return {};
}

Status ImageWriter::Write(std::span<const uint8_t> bytes) {
    if (!failure_.ok()) return failure_;
    if (!pageOpen_) return Status::Failure("no page of " + output_.name() + " is open");
    if (geometry_.Coded()) {
        // A fax code can grow past the rows it codes, but not without end.
        if (coded_.size() + bytes.size() > 2 * geometry_.PageBytes() + (1u << 20))
            return Fail(Status::Failure("the scan delivered far more coded bytes than its page of " +
                                        std::to_string(geometry_.width) + " x " +
                                        std::to_string(geometry_.length) + " pixels can need"));
        coded_.insert(coded_.end(), bytes.begin(), bytes.end());
        return {};
    }
    const size_t rowBytes = partialRow_.size();
    const uint64_t rowsLeft = geometry_.length - rowsDone_;
    uint64_t room = rowsLeft * rowBytes - partialBytes_;
    if (bytes.size() > room)
        return Fail(Status::Failure("the scan delivered more bytes than its page of " +
                                    std::to_string(geometry_.width) + " x " +
                                    std::to_string(geometry_.length) + " pixels holds"));
    const uint8_t *at = bytes.data();
    size_t left = bytes.size();
    if (partialBytes_ > 0) {
        size_t take = std::min(left, rowBytes - partialBytes_);
        std::memcpy(partialRow_.data() + partialBytes_, at, take);
        partialBytes_ += take;
        at += take;
        left -= take;
        if (partialBytes_ < rowBytes) return {};
        Status status = WriteRows(partialRow_.data(), 1);
        if (!status) return Fail(status);
        partialBytes_ = 0;
        ++rowsDone_;
    }
    if (left >= rowBytes) {
        uint32_t rows = static_cast<uint32_t>(left / rowBytes);
        Status status = WriteRows(at, rows);
        if (!status) return Fail(status);
        rowsDone_ += rows;
        at += size_t{rows} * rowBytes;
        left -= size_t{rows} * rowBytes;
    }
    if (left > 0) {
        std::memcpy(partialRow_.data(), at, left);
        partialBytes_ = left;
    }
    return {};
}

Status ImageWriter::EndPage() {
    if (!failure_.ok()) return failure_;
    if (!pageOpen_) return Status::Failure("no page of " + output_.name() + " is open");
    if (geometry_.Coded()) {
        Status status = WriteCoded(coded_);
        if (status) status = ClosePage();
        if (!status) return Fail(status);
        coded_.clear();
        pageOpen_ = false;
        ++pages_;
        return {};
    }
    if (rowsDone_ != geometry_.length || partialBytes_ != 0)
        return Fail(Status::Failure("the scan ended after " + std::to_string(rowsDone_) + " of " +
                                    std::to_string(geometry_.length) + " rows of page " +
                                    std::to_string(pages_ + 1)));
    Status status = ClosePage();
    if (!status) return Fail(status);
    pageOpen_ = false;
    ++pages_;
    return {};
}

Status ImageWriter::WriteCoded(std::span<const uint8_t>) {
    return Status::Failure("cannot write coded image data to " + output_.name());
}

Status ImageWriter::Finish() {
    if (!failure_.ok()) return failure_;
    if (finished_) return {};
    if (pageOpen_) return Fail(Status::Failure("page " + std::to_string(pages_ + 1) + " of " +
                                               output_.name() + " is not complete"));
    if (pages_ == 0) return Fail(Status::Failure("no page was written to " + output_.name()));
    Status status = Complete();
    if (!status) {
        output_.Abandon();
        return Fail(status);
    }
    status = output_.Commit();
    if (!status) return Fail(status);
    finished_ = true;
    return {};
}

}  // namespace zelscan
