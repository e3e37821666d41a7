// Image output of zelscan: writers for TIFF, PNG and PNM that take a scan
// as it comes out of a pipe.
//
// A writer is fed page by page: BeginPage with the page's geometry, then the
// page's bytes in chunks of any size (a chunk may end inside a row), then
// EndPage. Finish makes the file appear under its name; until then the bytes
// go to a temporary file beside it, so a scan or a write that fails leaves
// no partial file behind and an existing file of that name untouched.
//
// The bytes are those of ZM_PUT_DATA: rows top first, samples interleaved,
// every row padded to a whole byte, one bit per pixel packed most
// significant bit first with 1 = black, gray samples with 0 = black. A
// page whose compression is not 1 comes coded instead (a CCITT stream that
// the pipe made): TIFF takes it as it is, as the page's one strip, when it
// is the compression the writer was asked for.
#ifndef ZELSCAN_IMAGE_WRITER_H
#define ZELSCAN_IMAGE_WRITER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output_file.h"
#include "status.h"

namespace zelscan {

enum class ImageFormat { Tiff, Png, Pnm };

enum class TiffCompression { None, Lzw, Deflate, PackBits, Group4, Group3 };

// "tiff"/"tif", "png", "pnm"/"pbm"/"pgm"/"ppm", without regard to case.
std::optional<ImageFormat> ParseImageFormat(std::string_view name);
// The extension of a file name's last part (after its last dot, not a
// leading one), if it has one.
std::optional<std::string_view> FileExtension(std::string_view fileName);
// The format a file name's extension asks for, if any.
std::optional<ImageFormat> ImageFormatForName(std::string_view fileName);
// "none", "lzw", "deflate", "packbits", "g3", "g4", without regard to case.
std::optional<TiffCompression> ParseTiffCompression(std::string_view name);
std::string_view ImageFormatName(ImageFormat format);
std::string_view TiffCompressionName(TiffCompression compression);

struct OutputOptions {
    std::string name;  // file name; "-" is standard output
    ImageFormat format = ImageFormat::Tiff;
    TiffCompression compression = TiffCompression::None;  // TIFF only
};

struct PageGeometry {
    uint32_t width = 0;   // pixels per row
    uint32_t length = 0;  // rows
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 1;
    double xResolution = 0;  // dots per inch; 0 when unknown
    double yResolution = 0;
    // As TIFF numbers them: the compression of the bytes that arrive (1:
    // rows), the photometric interpretation the pipe gave (-1: none; then
    // one bit is 1 = black and gray 0 = black), and the G3 options of G3
    // data.
    uint16_t compression = 1;
    int32_t photometric = -1;
    uint32_t group3Options = 0;

    uint64_t RowBytes() const {
        return (uint64_t{width} * samplesPerPixel * bitsPerSample + 7) / 8;
    }
    uint64_t PageBytes() const { return RowBytes() * length; }
    bool Coded() const { return compression != 1; }
};

class ImageWriter {
public:
    // Opens the output (creating the temporary file) for the format.
    static Status Create(const OutputOptions &options, std::unique_ptr<ImageWriter> *writer);

    virtual ~ImageWriter() = default;
    ImageWriter(const ImageWriter &) = delete;
    ImageWriter &operator=(const ImageWriter &) = delete;

    // Whether this output can hold a page of that shape, so that a program
    // can refuse a combination before it starts scanning.
    Status CheckPage(const PageGeometry &geometry) const;
    // PNG holds one page; TIFF and PNM hold a stack.
    virtual bool HoldsManyPages() const { return true; }
    // Whether pages coded with this compression (a TIFF number) are taken
    // as they come.
    virtual bool TakesCoded(uint16_t) const { return false; }

    Status BeginPage(const PageGeometry &geometry);
    // The next bytes of the open page.
    Status Write(std::span<const uint8_t> bytes);
    // Every row of the page must have arrived.
    Status EndPage();
    // Completes the file and puts it in place. At least one page must have
    // been written and none may be open.
    Status Finish();
    // Drops what was written; the destructor does this unless Finish
    // succeeded.
    void Abandon() { output_.Abandon(); }

    uint32_t pages() const { return pages_; }
    bool pageOpen() const { return pageOpen_; }
    const OutputFile &output() const { return output_; }

protected:
    explicit ImageWriter(OutputFile output) : output_(std::move(output)) {}

    // The format's own parts. OpenPage and ClosePage bracket a page;
    // WriteRows gets whole rows only (count rows of geometry().RowBytes()
    // bytes each); Complete ends the file before it is put in place.
    virtual Status CheckFormat(const PageGeometry &geometry) const = 0;
    virtual Status OpenPage() = 0;
    virtual Status WriteRows(const uint8_t *rows, uint32_t count) = 0;
    // A coded page's bytes, once all have come (only formats whose
    // CheckFormat takes coded pages get it).
    virtual Status WriteCoded(std::span<const uint8_t> bytes);
    virtual Status ClosePage() = 0;
    virtual Status Complete() = 0;

    const PageGeometry &geometry() const { return geometry_; }
    OutputFile &output() { return output_; }

private:
    Status Fail(Status status);

    OutputFile output_;
    PageGeometry geometry_;
    bool pageOpen_ = false;
    bool finished_ = false;
    uint32_t pages_ = 0;
    uint64_t rowsDone_ = 0;
    std::vector<uint8_t> partialRow_;
    size_t partialBytes_ = 0;
    std::vector<uint8_t> coded_;  // a coded page's bytes so far
    Status failure_;
};

// Format constructors used by ImageWriter::Create.
std::unique_ptr<ImageWriter> MakeTiffWriter(OutputFile output, TiffCompression compression);
std::unique_ptr<ImageWriter> MakePngWriter(OutputFile output);
std::unique_ptr<ImageWriter> MakePnmWriter(OutputFile output);

}  // namespace zelscan

#endif
