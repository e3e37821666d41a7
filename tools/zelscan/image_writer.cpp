/*
 * Holds the names of formats and compressions, the choice of a writer, and the page protocol that
 * the writers share. ImageWriter checks each step and leaves the format's own work to virtual
 * methods: BeginPage leads to OpenPage, Write to WriteRows or WriteCoded, EndPage to ClosePage,
 * Finish to Complete and then the output's commit. Pages come one at a time, and a page that broke
 * off is given up with DropOpenPage. A failure noted by Fail sticks: later calls repeat it, until
 * dropping the open page clears it.
 */
#include "image_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ascii.h"

namespace zelscan {

// Case does not matter, and several spellings may lead to one format; the four PNM names all give
// Pnm, and PnmKindForName tells them apart for file names.
std::optional<ImageFormat> ParseImageFormat(std::string_view name) {
    std::string lower = LowerAscii(name);
    if (lower == "tiff" || lower == "tif") return ImageFormat::Tiff;
    if (lower == "png") return ImageFormat::Png;
    if (lower == "pnm" || lower == "pbm" || lower == "pgm" || lower == "ppm") return ImageFormat::Pnm;
    if (lower == "jpeg" || lower == "jpg") return ImageFormat::Jpeg;
    if (lower == "pdf") return ImageFormat::Pdf;
    if (lower == "jp2") return ImageFormat::Jp2;
    if (lower == "gif") return ImageFormat::Gif;
    if (lower == "bmp") return ImageFormat::Bmp;
    if (lower == "pcx") return ImageFormat::Pcx;
    if (lower == "dcx") return ImageFormat::Dcx;
    if (lower == "pict" || lower == "pct") return ImageFormat::Pict;
    return std::nullopt;
}

// Only the extension decides: "page.PGM" gives Graymap, while "page.pnm" or a name without an
// extension leaves the kind open.
PnmKind PnmKindForName(std::string_view fileName) {
    std::optional<std::string_view> extension = FileExtension(fileName);
    if (!extension) return PnmKind::Any;
    const std::string lower = LowerAscii(*extension);
    if (lower == "pbm") return PnmKind::Bitmap;
    if (lower == "pgm") return PnmKind::Graymap;
    if (lower == "ppm") return PnmKind::Pixmap;
    return PnmKind::Any;
}

const char *ImageFormatList() { return "tiff, png, pnm, jpeg, pdf, jp2, gif, bmp, pcx, dcx or pict"; }
const char *TiffCompressionList() { return "none, lzw, deflate, packbits, g3, g4, mh, jpeg or jbig"; }

bool IsBilevelCompression(TiffCompression c) {
    return c == TiffCompression::Group3 || c == TiffCompression::Group4 || c == TiffCompression::ModifiedHuffman ||
           c == TiffCompression::Jbig;
}

// The last slash is cut off first, so a dot in a directory does not count: "scans.d/page" has no
// extension, and neither has the hidden file ".tiff", while "a.tar.gz" gives "gz". The result
// points into fileName and is valid only as long as that text.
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
    std::string lower = LowerAscii(name);
    if (lower == "none") return TiffCompression::None;
    if (lower == "lzw") return TiffCompression::Lzw;
    if (lower == "deflate") return TiffCompression::Deflate;
    if (lower == "packbits") return TiffCompression::PackBits;
    if (lower == "g3") return TiffCompression::Group3;
    if (lower == "g4") return TiffCompression::Group4;
    if (lower == "mh") return TiffCompression::ModifiedHuffman;
    if (lower == "jpeg" || lower == "jpg") return TiffCompression::Jpeg;
    if (lower == "jbig") return TiffCompression::Jbig;
    return std::nullopt;
}

// The results must remain string literals: the file writer passes data() on as a C string, which
// needs the closing zero.
std::string_view ImageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Pnm: return "PNM";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Pdf: return "PDF";
    case ImageFormat::Jp2: return "JP2";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Pcx: return "PCX";
    case ImageFormat::Dcx: return "DCX";
    case ImageFormat::Pict: return "PICT";
    }
    return "?";
}

// These are the words ParseTiffCompression accepts, so a name given here can be parsed back to the
// same value.
std::string_view TiffCompressionName(TiffCompression compression) {
    switch (compression) {
    case TiffCompression::None: return "none";
    case TiffCompression::Lzw: return "lzw";
    case TiffCompression::Deflate: return "deflate";
    case TiffCompression::PackBits: return "packbits";
    case TiffCompression::Group3: return "g3";
    case TiffCompression::Group4: return "g4";
    case TiffCompression::ModifiedHuffman: return "mh";
    case TiffCompression::Jpeg: return "jpeg";
    case TiffCompression::Jbig: return "jbig";
    }
    return "?";
}

// The options are checked before the output is opened, so a refused choice touches no file. On
// failure *writer is empty, whatever it held before.
Status ImageWriter::Create(const OutputOptions &options, std::unique_ptr<ImageWriter> *writer) {
    writer->reset();
    const bool compressible = options.format == ImageFormat::Tiff || options.format == ImageFormat::Pdf;
    if (!compressible && options.compression != TiffCompression::None)
        return Status::Failure(std::string(ImageFormatName(options.format)) +
                               " output takes no compression choice");
    if (options.format == ImageFormat::Pdf && !kPdfOutputBuilt)
        return Status::Failure("this zelscan was built without PDF output (its compiler could not read qpdf's headers)");
    OutputFile output;
    const bool seekable = options.format == ImageFormat::Tiff || options.format == ImageFormat::Dcx;
    Status status = OutputFile::Open(options.name, seekable, &output);
    if (!status) return status;
    switch (options.format) {
    case ImageFormat::Tiff: *writer = MakeTiffWriter(std::move(output), options); break;
    case ImageFormat::Png: *writer = MakePngWriter(std::move(output)); break;
    case ImageFormat::Pnm: *writer = MakePnmWriter(std::move(output)); break;
    case ImageFormat::Jpeg: *writer = MakeJpegWriter(std::move(output), options.jpegQuality); break;
    case ImageFormat::Pdf: *writer = MakePdfWriter(std::move(output), options); break;
    // What is left are the formats whose files the conversion filters make complete: JP2, GIF,
    // BMP, PCX, DCX and PICT.
    default: *writer = MakeFileWriter(std::move(output), options.format); break;
    }
    return {};
}

namespace {

// Accepts every page format and stores nothing, while the base class still checks the layout, the
// order of calls and the number of rows; a test run therefore finds a short or overlong page as a
// real one would.
class CheckWriter final : public ImageWriter {
public:
    explicit CheckWriter(OutputFile output) : ImageWriter(std::move(output)) {}
    const char *FormatOfFile() const override { return "test"; }

private:
    Status CheckFormat(const PageGeometry &) const override { return {}; }
    Status OpenPage() override { return {}; }
    Status WriteRows(const uint8_t *, uint32_t) override { return {}; }
    Status WriteCoded(std::span<const uint8_t>) override { return {}; }
    Status ClosePage() override { return {}; }
    Status DiscardPage() override { return {}; }
    Status Complete() override { return {}; }
};

}  // namespace

Status ImageWriter::CreateCheck(const OutputOptions &options, std::unique_ptr<ImageWriter> *writer) {
    writer->reset();
    OutputFile output;
    Status status = OutputFile::Open("/dev/null", false, &output);
    if (!status) return status;
    (void)options;
    *writer = std::make_unique<CheckWriter>(std::move(output));
    return {};
}

// The layouts that rows can have: one gray sample of 1, 2, 4, 8 or 16 bits, or three colour
// samples of 8 or 16 bits in either order. Palettes are refused whatever their depth. A writer
// with other abilities overrides this.
bool ImageWriter::TakesLayout(const PageGeometry &g) const {
    const uint16_t p = g.Photometric();
    if (p == photometric::kPalette) return false;
    if (g.samplesPerPixel == 1)
        return (p == photometric::kWhiteIsZero || p == photometric::kBlackIsZero) &&
               (g.bitsPerSample == 1 || g.bitsPerSample == 2 || g.bitsPerSample == 4 || g.bitsPerSample == 8 ||
                g.bitsPerSample == 16);
    return g.samplesPerPixel == 3 && (p == photometric::kRgb || p == photometric::kBgr) &&
           (g.bitsPerSample == 8 || g.bitsPerSample == 16);
}

Status ImageWriter::CheckPage(const PageGeometry &g) const {
    // A coded page may come with length 0, because its rows are not counted here; a width is
    // needed in both cases.
    if (g.width == 0 || (g.length == 0 && !g.Coded()))
        return Status::Failure("the page has no pixels (" + std::to_string(g.width) + " x " +
                               std::to_string(g.length) + ")");
    if (!g.Coded() && !TakesLayout(g))
        return Status::Failure("cannot write pages of " + std::to_string(g.samplesPerPixel) +
                               " samples of " + std::to_string(g.bitsPerSample) + " bits" +
                               (g.Photometric() == photometric::kPalette ? " with a palette" : "") + " to " +
                               output_.name());
    if (g.RowBytes() > (uint64_t{1} << 31))
        return Status::Failure("the page is too wide (" + std::to_string(g.width) + " pixels)");
    return CheckFormat(g);
}

// The pipe layout, as the tests here define it, is red first for colour, white as 0 for one bit,
// and black as 0 for deeper gray. A row that differs needs ToPipeLayout.
bool NeedsPipeLayout(const PageGeometry &g) {
    const uint16_t p = g.Photometric();
    if (g.samplesPerPixel == 3) return p == photometric::kBgr;
    return g.bitsPerSample == 1 ? p == photometric::kBlackIsZero : p == photometric::kWhiteIsZero;
}

// in and out may be the same buffer, but must not overlap in part: the plain copy uses memcpy, and
// the loops write each place after reading it.
void ToPipeLayout(const PageGeometry &g, const uint8_t *in, uint8_t *out) {
    const size_t rowBytes = static_cast<size_t>(g.RowBytes());
    if (!NeedsPipeLayout(g)) {
        if (in != out) std::memcpy(out, in, rowBytes);
        return;
    }
    if (g.samplesPerPixel == 3) {
        const size_t sample = g.bitsPerSample / 8;
        for (uint32_t x = 0; x < g.width; ++x) {
            const size_t at = size_t{x} * 3 * sample;
            for (size_t b = 0; b < sample; ++b) {
                // All three bytes are read before one is written, which makes the swap work in
                // place. With 16-bit samples pixel 1 starts at byte 6, and bytes 6 and 7 change
                // places with 10 and 11, so the byte order within a sample is kept.
                const uint8_t blue = in[at + b], red = in[at + 2 * sample + b], green = in[at + sample + b];
                out[at + b] = red;
                out[at + sample + b] = green;
                out[at + 2 * sample + b] = blue;
            }
        }
        return;
    }
    // Inverting all bits turns each value v into the maximum minus v, whatever the sample's width:
    // 0x30 becomes 0xCF in 8 bits.
    for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(~in[i]);
    // The pad bits of a bilevel or packed row stay 0.
    const uint64_t used = uint64_t{g.width} * g.bitsPerSample % 8;
    // A row of 10 one-bit pixels uses 2 bits of its last byte: 0xFF00 >> 2 is 0x3FC0, whose low
    // byte 0xC0 keeps those two and clears six. With nothing left over the last byte is full and
    // must not be masked.
    if (used) out[rowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> used);
}

// Only the first failure is stored, but the caller gets back the one it passed in.
Status ImageWriter::Fail(Status status) {
    if (!status && failure_.ok()) failure_ = status;
    return status;
}

Status ImageWriter::BeginPage(const PageGeometry &g) {
    if (!failure_.ok()) return failure_;
    // This and the next refusal concern the order of calls, not the file, so they are not stored
    // and the output stays usable.
    if (finished_) return Status::Failure("the output " + output_.name() + " is already complete");
    if (pageOpen_) return Status::Failure("a page of " + output_.name() + " is still open");
    if (pages_ > 0 && !HoldsManyPages())
        return Fail(Status::Failure("a " + std::string(FormatOfFile()) + " file holds one page only; " + output_.name() +
                                    " cannot take page " + std::to_string(pages_ + 1)));
    Status status = CheckPage(g);
    if (!status) return Fail(status);
    geometry_ = g;
    rowsDone_ = 0;
    codedBytes_ = 0;
    partialBytes_ = 0;
    // The buffer's size doubles as the row size in Write; a coded page has no rows and gets an
    // empty one.
    partialRow_.assign(g.Coded() ? 0 : g.RowBytes(), 0);
    status = OpenPage();
    if (!status) return Fail(status);
    // Set only after OpenPage succeeded. A page refused earlier was never open, so DropOpenPage
    // does nothing for it and the failure stays.
    pageOpen_ = true;
    return {};
}

// Chunks may end anywhere in a row. With rows of 100 bytes, a chunk of 250 writes two rows and
// holds back 50 bytes; the next 50 complete the third.
Status ImageWriter::Write(std::span<const uint8_t> bytes) {
    if (!failure_.ok()) return failure_;
    if (!pageOpen_) return Status::Failure("no page of " + output_.name() + " is open");
    if (geometry_.Coded()) {
        if (bytes.empty()) return {};
        Status status = WriteCoded(bytes);
        if (!status) return Fail(status);
        codedBytes_ += bytes.size();
        return {};
    }
    const size_t rowBytes = partialRow_.size();
    const uint64_t rowsLeft = geometry_.length - rowsDone_;
    // With 10 rows of 100 bytes, 3 written and 40 bytes held, 7 * 100 - 40 = 660 bytes still fit.
    // A longer chunk fails as a whole, before any of it is stored. Held bytes imply a row still to
    // come, so the difference cannot go below zero.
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
        // The chunk is used up without filling the row; the bytes wait for the next call.
        if (partialBytes_ < rowBytes) return {};
        Status status = WriteRows(partialRow_.data(), 1);
        if (!status) return Fail(status);
        partialBytes_ = 0;
        ++rowsDone_;
    }
    // Whole rows go to the writer straight from the caller's buffer; only the pieces at a chunk's
    // ends are copied.
    if (left >= rowBytes) {
        uint32_t rows = static_cast<uint32_t>(left / rowBytes);
        Status status = WriteRows(at, rows);
        if (!status) return Fail(status);
        rowsDone_ += rows;
        at += size_t{rows} * rowBytes;
        left -= size_t{rows} * rowBytes;
    }
    if (left > 0) {
        // The held row is empty at this point, since it was either written above or never begun,
        // so the rest goes to its start.
        std::memcpy(partialRow_.data(), at, left);
        partialBytes_ = left;
    }
    return {};
}

Status ImageWriter::EndPage() {
    if (!failure_.ok()) return failure_;
    if (!pageOpen_) return Status::Failure("no page of " + output_.name() + " is open");
    // Coded data cannot be measured against the page's size, so one byte is the least that is
    // asked, except where the file's bytes arrive with the stack.
    if (geometry_.Coded() && codedBytes_ == 0 && !PagesComeWithTheStack())
        return Fail(Status::Failure("the scan delivered no data for page " + std::to_string(pages_ + 1)));
    // Both parts are needed: a page can lack whole rows, or stop in the middle of one. On failure
    // the page stays open, so that DropOpenPage can still take it back.
    if (!geometry_.Coded() && (rowsDone_ != geometry_.length || partialBytes_ != 0))
        return Fail(Status::Failure("the scan ended after " + std::to_string(rowsDone_) + " of " +
                                    std::to_string(geometry_.length) + " rows of page " +
                                    std::to_string(pages_ + 1)));
    Status status = ClosePage();
    if (!status) return Fail(status);
    pageOpen_ = false;
    ++pages_;
    return {};
}

Status ImageWriter::WriteStackBytes(std::span<const uint8_t> bytes) {
    if (!failure_.ok()) return failure_;
    if (bytes.empty()) return {};
    // A page may still be open here: a scan that failed in its middle ends
    // the stack before the page is dropped, and the packer leaves it out.
    Status status = AppendStackBytes(bytes);
    if (!status) return Fail(status);
    return {};
}

Status ImageWriter::DropOpenPage() {
    if (!pageOpen_) return {};
    pageOpen_ = false;
    // A failure of the page itself is over with it; the file's is not.
    failure_ = Status();
    // pages_ was not raised for this page, so the next one takes its number. If the format cannot
    // take back what was written, the failure is stored again and the output accepts nothing more.
    Status status = DiscardPage();
    if (!status) return Fail(status);
    return {};
}

Status ImageWriter::Finish() {
    if (!failure_.ok()) return failure_;
    // A second call after success does nothing and answers success again.
    if (finished_) return {};
    if (pageOpen_) return Fail(Status::Failure("page " + std::to_string(pages_ + 1) + " of " +
                                               output_.name() + " is not complete"));
    // Only pages that passed EndPage count, so an output whose pages were all dropped fails here
    // and is not committed.
    if (pages_ == 0) return Fail(Status::Failure("no page was written to " + output_.name()));
    Status status = Complete();
    if (!status) {
        // The commit must come after Complete, which may still write the file's last parts; if
        // that fails the output is abandoned and not committed as if it were whole.
        output_.Abandon();
        return Fail(status);
    }
    status = output_.Commit();
    if (!status) return Fail(status);
    finished_ = true;
    return {};
}

}  // namespace zelscan
