// Image output of zelscan: writers for TIFF, PNG, PNM, JPEG and PDF, and
// for the files that conversion filters make, that take a scan as it comes
// out of a pipe.
//
// A writer is fed page by page: BeginPage with the page's geometry, then the
// page's bytes in chunks of any size (a chunk may end inside a row), then
// EndPage. Finish makes the file appear under its name; until then the bytes
// go to a temporary file beside it, so a scan or a write that fails leaves
// no partial file behind and an existing file of that name untouched.
//
// The bytes are those of ZM_PUT_DATA. Uncompressed pages are rows top
// first, samples interleaved, every row padded to a whole byte, bits packed
// most significant bit first, 16-bit samples in the machine's byte order;
// what a sample means is the page's photometric interpretation (by default
// the pipe's: one bit with 1 = black, gray with 0 = black, three samples
// red, green, blue). Coded pages (compression other than 1) are the bytes
// a codec made, taken as they come by the writers that can hold them.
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

// Output formats. The first five have writers of zelscan's own (over
// libtiff, libpng, libjpeg and qpdf); the others are files that the
// conversion filters make and zelscan stores as they come.
enum class ImageFormat { Tiff, Png, Pnm, Jpeg, Pdf, Jp2, Gif, Bmp, Pcx, Dcx, Pict };

enum class TiffCompression { None, Lzw, Deflate, PackBits, Group3, Group4, ModifiedHuffman, Jpeg, Jbig };

// The kind of PNM file a name asks for (.pbm, .pgm, .ppm), if any.
enum class PnmKind { Any, Bitmap, Graymap, Pixmap };

// "tiff"/"tif", "png", "pnm"/"pbm"/"pgm"/"ppm", "jpeg"/"jpg", "pdf", "jp2",
// "gif", "bmp", "pcx", "dcx", "pict"/"pct", without regard to case.
std::optional<ImageFormat> ParseImageFormat(std::string_view name);
// The PNM kind of a file name (Any for everything else).
PnmKind PnmKindForName(std::string_view fileName);
// The extension of a file name's last part (after its last dot, not a
// leading one), if it has one.
std::optional<std::string_view> FileExtension(std::string_view fileName);
// The format a file name's extension asks for, if any.
std::optional<ImageFormat> ImageFormatForName(std::string_view fileName);
// "none", "lzw", "deflate", "packbits", "g3", "g4", "mh", "jpeg", "jbig",
// without regard to case.
std::optional<TiffCompression> ParseTiffCompression(std::string_view name);
// The names of every format and compression, for messages.
const char *ImageFormatList();
const char *TiffCompressionList();
// Whether a compression is for black and white pages only.
bool IsBilevelCompression(TiffCompression compression);
std::string_view ImageFormatName(ImageFormat format);
std::string_view TiffCompressionName(TiffCompression compression);

struct OutputOptions {
    std::string name;  // file name; "-" is standard output
    ImageFormat format = ImageFormat::Tiff;
    TiffCompression compression = TiffCompression::None;  // TIFF and PDF
    int jpegQuality = 75;                                 // 1 to 100
    // PDF: the languages of Tesseract's data (--ocr) in which each page's
    // text is recognized and laid under its image; empty: none.
    std::string ocrLanguages;
    // A TIFF stack that would pass this many bytes becomes a BigTIFF.
    uint64_t classicTiffLimit = (uint64_t{1} << 32) - 1;
};

// Compression values of the pipe (tag 259): TIFF's, and the pipe's own.
namespace compression {
inline constexpr uint16_t kNone = 1, kModifiedHuffman = 2, kGroup3 = 3, kGroup4 = 4, kLzw = 5, kJpeg = 6,
                          kPackBits = 32773, kJbig = 34661, kBmp = 50006, kDeflate = 50013, kJfif = 50014,
                          kJfifProgressive = 50015, kJpeg2000 = 50016, kPcx = 50000, kGif = 50005;
}
// Photometric values (tag 262): TIFF's, and BGR.
namespace photometric {
inline constexpr uint16_t kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3, kBgr = 120;
}

// A page as the pipe's last driver receives it.
struct PageGeometry {
    uint32_t width = 0;   // pixels per row
    uint32_t length = 0;  // rows
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 1;
    double xResolution = 0;  // dots per inch; 0 when unknown
    double yResolution = 0;
    uint16_t compression = compression::kNone;
    // The photometric interpretation the pipe gave; nothing for the pipe's
    // own rule (Photometric()).
    std::optional<uint16_t> photometricGiven;
    uint16_t fillOrder = 1;          // of coded one-bit data
    uint32_t group3Options = 0;      // of G3 data
    std::vector<uint16_t> colorMap;  // palette pages: 3 x 2^bits values
    // The file format of the bytes, when the pipe packs them into files
    // (tag 1687's bits 16-31: 1 PCX, 3 TIFF, 4 PICT, 5 DCX, 8 GIF); 0 for
    // data that are no file.
    uint16_t fileFormat = 0;

    uint64_t RowBytes() const {
        return (uint64_t{width} * samplesPerPixel * bitsPerSample + 7) / 8;
    }
    uint64_t PageBytes() const { return RowBytes() * length; }
    bool Coded() const { return compression != compression::kNone || fileFormat != 0; }
    uint16_t Photometric() const {
        if (photometricGiven) return *photometricGiven;
        if (samplesPerPixel == 3) return photometric::kRgb;
        return bitsPerSample == 1 ? photometric::kWhiteIsZero : photometric::kBlackIsZero;
    }
};

class ImageWriter {
public:
    // Opens the output (creating the temporary file) for the format.
    static Status Create(const OutputOptions &options, std::unique_ptr<ImageWriter> *writer);
    // A writer that checks every page as the format's writer would take
    // it (its rows all there, coded data not empty) and keeps nothing,
    // for a test scan; the output's name is not used.
    static Status CreateCheck(const OutputOptions &options, std::unique_ptr<ImageWriter> *writer);

    virtual ~ImageWriter() = default;
    ImageWriter(const ImageWriter &) = delete;
    ImageWriter &operator=(const ImageWriter &) = delete;

    // Whether this output can hold a page of that shape, so that a program
    // can refuse a combination before it starts scanning.
    Status CheckPage(const PageGeometry &geometry) const;
    // PNG, JPEG and the single-image files hold one page; TIFF, PNM, PDF
    // and DCX hold a stack.
    virtual bool HoldsManyPages() const { return true; }
    // The format's name, for messages.
    virtual const char *FormatOfFile() const = 0;

    Status BeginPage(const PageGeometry &geometry);
    // The next bytes of the open page.
    Status Write(std::span<const uint8_t> bytes);
    // Every row of the page must have arrived.
    Status EndPage();
    // Gives up the open page, keeping the pages before it, so that a scan
    // that fails in the middle of a stack still keeps what it scanned. A
    // writer that cannot take a page back (bytes that went to a pipe)
    // fails, and the output can then only be abandoned.
    Status DropOpenPage();
    // Bytes a filter sent for the whole stack as the stack ended (the end
    // of a file that it packs, after the stack's pages). Only a writer that
    // stores the pipe's files as they come takes them (AppendStackBytes).
    Status WriteStackBytes(std::span<const uint8_t> bytes);
    // Completes the file and puts it in place. At least one page must have
    // been written and none may be open.
    Status Finish();
    // Drops what was written; the destructor does this unless Finish
    // succeeded.
    void Abandon() { output_.Abandon(); }

    // Called with the temporary file's path whenever a writer starts it
    // afresh (a TIFF becoming a BigTIFF).
    void WatchTemporaryPath(void (*watcher)(const std::string &path)) { output_.SetPathWatcher(watcher); }

    uint32_t pages() const { return pages_; }
    bool pageOpen() const { return pageOpen_; }
    const OutputFile &output() const { return output_; }

protected:
    explicit ImageWriter(OutputFile output) : output_(std::move(output)) {}

    // The format's own parts. OpenPage and ClosePage bracket a page;
    // WriteRows gets whole rows only (count rows of geometry().RowBytes()
    // bytes each), WriteCoded the bytes of a coded page as they come;
    // Complete ends the file before it is put in place. CheckFormat sees
    // coded pages too: a writer that takes none refuses them there.
    virtual Status CheckFormat(const PageGeometry &geometry) const = 0;
    virtual Status OpenPage() = 0;
    virtual Status WriteRows(const uint8_t *rows, uint32_t count) = 0;
    virtual Status WriteCoded(std::span<const uint8_t>) { return Status::Failure("coded data cannot be written here"); }
    virtual Status ClosePage() = 0;
    // A stack's own bytes (WriteStackBytes).
    virtual Status AppendStackBytes(std::span<const uint8_t>) {
        return Status::Failure("the pipe ends a file of its own making at the end of the stack, which " +
                               output_.name() + " cannot take");
    }
    // Whether a coded page may bring no bytes of its own: a file packer
    // that sends its whole file as the stack ends.
    virtual bool PagesComeWithTheStack() const { return false; }
    virtual Status DiscardPage() { return Status::Failure("the unfinished page cannot be taken back from " + output_.name()); }
    virtual Status Complete() = 0;
    // The pixel layouts every writer of rows takes (gray of 1, 2, 4, 8 or
    // 16 bits, RGB of 8 or 16); writers that take more widen this.
    virtual bool TakesLayout(const PageGeometry &g) const;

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
    uint64_t codedBytes_ = 0;
    std::vector<uint8_t> partialRow_;
    size_t partialBytes_ = 0;
    Status failure_;
};

// Format constructors used by ImageWriter::Create.
std::unique_ptr<ImageWriter> MakeTiffWriter(OutputFile output, const OutputOptions &options);
std::unique_ptr<ImageWriter> MakePngWriter(OutputFile output);
std::unique_ptr<ImageWriter> MakePnmWriter(OutputFile output);
std::unique_ptr<ImageWriter> MakeJpegWriter(OutputFile output, int quality);
std::unique_ptr<ImageWriter> MakePdfWriter(OutputFile output, const OutputOptions &options);
// False in a build whose compiler cannot read qpdf's headers, which has no
// PDF writer (Create refuses PDF output there).
extern const bool kPdfOutputBuilt;
// Files a conversion filter made, stored as they come.
std::unique_ptr<ImageWriter> MakeFileWriter(OutputFile output, ImageFormat format);

// Rows of any photometric interpretation in the pipe's own layout (gray 0 =
// black, one bit 1 = black, RGB), where a format knows only that: the
// samples of photometric 0 of more than one bit, and of 1 for one bit,
// turned over; BGR rows turned into RGB. in and out may be the same.
void ToPipeLayout(const PageGeometry &g, const uint8_t *in, uint8_t *out);
// Whether ToPipeLayout changes the rows of this page.
bool NeedsPipeLayout(const PageGeometry &g);

}  // namespace zelscan

#endif
