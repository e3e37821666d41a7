// PDF through qpdf: one page per scanned page, the image filling the page
// at its resolution. Coded pages go in as the pipe delivers them, never
// coded again: JPEG data as /DCTDecode, CCITT G4 data as /CCITTFaxDecode.
// Uncompressed rows (and rows that zelscan codes as JPEG itself, with
// -c jpeg) wait in a spool file until the document is complete, since a
// PDF's cross-reference table follows its pages; qpdf reads them back from
// there as it writes, and deflates the uncompressed ones.
//
// With --ocr each page's rows are also kept until the page is complete,
// when Tesseract reads its words (text_layer.h); the page's content then
// draws them in invisible text before its image.

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "image_writer.h"
#include "jpeg_encoder.h"
#include "text_layer.h"

namespace zelscan {

namespace {

// How a page's bytes lie in the spool, which decides the filter MakePage names: Raw has none, Dct
// is JPEG data, whether delivered or coded here, and Fax is CCITT G4.
enum class Coding { Raw, Dct, Fax };

// What is kept of a page between OpenPage and Complete. The bytes themselves stay in the spool, so
// memory holds only this record and the page's text.
struct Page {
    PageGeometry geometry;
    Coding coding = Coding::Raw;
    off_t offset = 0;  // in the spool
    // Zero until ClosePage measures how far the spool has grown past offset.
    uint64_t bytes = 0;
    std::string text;  // the content that lays its words, or empty
};

// The page's size in points: the image fills it at its resolution.
std::pair<double, double> PageSizePoints(const PageGeometry &g) {
    // A resolution of zero counts as 72 dpi, one pixel to a point, which also keeps the division
    // below from dividing by zero.
    const double xDpi = g.xResolution > 0 ? g.xResolution : 72, yDpi = g.yResolution > 0 ? g.yResolution : 72;
    // For example, 2480 pixels at 300 dpi give 2480 * 72 / 300 = 595.2 points.
    return {g.width * 72.0 / xDpi, g.length * 72.0 / yDpi};
}

bool IsJpeg(uint16_t c) {
    return c == compression::kJpeg || c == compression::kJfif || c == compression::kJfifProgressive;
}

// Reads a page's bytes back from the spool for qpdf.
class SpoolProvider final : public QPDFObjectHandle::StreamDataProvider {
public:
    // The stream is borrowed: PdfWriter owns it and must keep it open until qpdf has finished
    // writing.
    SpoolProvider(FILE *spool, off_t offset, uint64_t bytes) : spool_(spool), offset_(offset), bytes_(bytes) {}
    // Called by qpdf while QPDFWriter writes. Failures leave as exceptions, since there is no
    // status to return; Complete catches them and makes a Status of them.
    void provideStreamData(QPDFObjGen const &, Pipeline *pipeline) override {
        // All pages share one FILE and its position, so each call must seek to its own start; the
        // seek is also what permits reading after the writes on the same stream.
        if (fseeko(spool_, offset_, SEEK_SET) != 0) throw std::system_error(errno, std::generic_category());
        std::vector<unsigned char> chunk(1 << 16);
        uint64_t left = bytes_;
        while (left > 0) {
            // The last piece is cut to what is left, so that the next page's bytes are not read:
            // 150000 bytes go as 65536, 65536 and 18928.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
            // A short read is an error even at end of file, where errno may be 0; EIO stands in
            // then.
            if (std::fread(chunk.data(), 1, want, spool_) != want)
                throw std::system_error(errno ? errno : EIO, std::generic_category());
            pipeline->write(chunk.data(), want);
            left -= want;
        }
        // The pipeline must be told that the data has ended, or what its stages still hold back
        // would not be passed on.
        pipeline->finish();
    }

private:
    FILE *spool_;
    off_t offset_;
    uint64_t bytes_;
};

// The file is unlinked as soon as it is open, so its space is freed when the stream is closed or
// the process ends. Returns null on failure.
FILE *OpenSpoolFile() {
    std::error_code ignored;
    std::filesystem::path directory = std::filesystem::temp_directory_path(ignored);
    if (directory.empty()) directory = "/tmp";
    std::string path = (directory / "zelscan-pdf-XXXXXX").string();
    // mkstemp replaces the X's in the string itself, so path holds the real name for the unlink
    // below.
    const int fd = mkstemp(path.data());
    if (fd < 0) return nullptr;
    unlink(path.c_str());
    FILE *stream = fdopen(fd, "w+b");
    if (!stream) close(fd);
    return stream;
}

// Looks at the byte stored first for the value 1: it is 1 only where the low byte comes first.
bool LittleEndian() {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t *>(&one) == 1;
}

// Turns the order of a byte's bits round by swapping its halves, then pairs, then neighbours: 0x16
// becomes 0x61, then 0x94, then 0x68.
uint8_t Reversed(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Collects the pages first and builds the document last. OpenPage notes where a page starts in the
// spool, WriteRows or WriteCoded appends to it, and ClosePage notes its length; Complete then
// makes PDF objects that point back into the spool. One page is open at a time, and it is the last
// entry of pages_.
class PdfWriter final : public ImageWriter {
public:
    PdfWriter(OutputFile output, const OutputOptions &options)
        : ImageWriter(std::move(output)), jpeg_(options.compression == TiffCompression::Jpeg),
          quality_(options.jpegQuality), ocrLanguages_(options.ocrLanguages) {}
    ~PdfWriter() override {
        if (spool_) std::fclose(spool_);
    }
    const char *FormatOfFile() const override { return "PDF"; }

private:
    // Turns away what the later steps have no path for, so that they need not check again: coded
    // data other than JPEG or G4, and rows the JPEG encoder does not take.
    Status CheckFormat(const PageGeometry &g) const override {
        if (g.Coded() && !ocrLanguages_.empty())
            return Status::Failure("--ocr reads the pages' rows, and the pipe delivers them coded (compression " +
                                   std::to_string(g.compression) + ")");
        if (g.Coded()) {
            if (g.fileFormat != 0 || !(IsJpeg(g.compression) || g.compression == compression::kGroup4))
                return Status::Failure("a PDF file cannot hold the data the pipe delivers (compression " +
                                       std::to_string(g.compression) + "); PDF takes JPEG, CCITT G4 or rows");
            // The height goes into the image's dictionary, the G4 parameters and the page size, so
            // a coded page cannot do without it.
            if (g.length == 0) return Status::Failure("the pipe does not say how long its coded page is");
            return {};
        }
        if (jpeg_ && !JpegEncoder::Takes(g))
            return Status::Failure("JPEG compression is for 8-bit gray and colour pages only");
        return {};
    }

    // Prepares the spool, the page's record and whichever of the row buffer, recognizer and
    // encoder the page needs.
    Status OpenPage() override {
        if (!spool_) {
            // Cleared so that a failure that sets no errno is reported as EIO, not as some earlier
            // error.
            errno = 0;
            spool_ = OpenSpoolFile();
            if (!spool_)
                return Status::Failure("cannot create a temporary file for " + output().name() + ": " +
                                       SystemReason(errno ? errno : EIO));
        }
        const PageGeometry &g = geometry();
        Page page;
        page.geometry = g;
        // The pipe's own coding wins; jpeg_ matters only for pages that arrive as rows.
        page.coding = g.Coded() ? (IsJpeg(g.compression) ? Coding::Dct : Coding::Fax) : jpeg_ ? Coding::Dct : Coding::Raw;
        // Pages are appended, so the start is the spool's end. Bytes of a discarded page are not
        // cut off; they stay as a gap that no record points to.
        if (std::fseek(spool_, 0, SEEK_END) != 0) return SpoolFailure();
        page.offset = ftello(spool_);
        pages_.push_back(page);
        layout_.clear();
        // An empty layout_ tells WriteRows that the rows can go to the spool unchanged; otherwise
        // it holds exactly one row.
        if (!g.Coded() && (NeedsPipeLayout(g) || (g.bitsPerSample == 16 && LittleEndian())))
            layout_.resize(static_cast<size_t>(g.RowBytes()));
        if (!ocrLanguages_.empty()) {
            // Opened for the first page and kept for the others.
            if (!recognizer_) {
                Status status = TextRecognizer::Open(ocrLanguages_, &recognizer_);
                if (!status) return status;
            }
            // A page that was discarded may have left rows here, which would otherwise be read as
            // the start of this one.
            ocrRows_.clear();
            ocrRows_.reserve(static_cast<size_t>(g.PageBytes()));
        }
        // Comes after offset was taken, so that everything the encoder writes to the spool counts
        // as this page's.
        if (!g.Coded() && jpeg_ && !encoder_.Start(spool_, g, quality_))
            return Status::Failure(std::string("cannot code the page as JPEG: ") + encoder_.error());
        return {};
    }

    Status WriteRows(const uint8_t *rows, uint32_t count) override {
        // Must come before the JPEG branch, which returns at once.
        if (recognizer_) KeepForRecognition(rows, count);
        if (jpeg_) return encoder_.Rows(rows, count) ? Status() : Status::Failure(std::string("cannot code the page as JPEG: ") + encoder_.error());
        const PageGeometry &g = geometry();
        const size_t rowBytes = static_cast<size_t>(g.RowBytes());
        if (layout_.empty()) return Put(rows, rowBytes * count);
        for (uint32_t i = 0; i < count; ++i) {
            ToPipeLayout(g, rows + size_t{i} * rowBytes, layout_.data());
            // PDF wants the high byte of a 16-bit sample first: 0x1234, in memory 34 12 on such a
            // machine, is stored as 12 34. The copy kept for the recognizer is not swapped.
            if (g.bitsPerSample == 16 && LittleEndian())
                for (size_t b = 0; b + 1 < rowBytes; b += 2) std::swap(layout_[b], layout_[b + 1]);
            Status status = Put(layout_.data(), rowBytes);
            if (!status) return status;
        }
        return {};
    }

    Status WriteCoded(std::span<const uint8_t> bytes) override {
        // Fill order 2 puts the first pixel in the lowest bit, while /CCITTFaxDecode reads from
        // the highest, so each byte is turned round in a copy. JPEG data has no such choice and
        // passes unchanged.
        if (geometry().compression == compression::kGroup4 && geometry().fillOrder == 2) {
            std::vector<uint8_t> turned(bytes.begin(), bytes.end());
            for (uint8_t &b : turned) b = Reversed(b);
            return Put(turned.data(), turned.size());
        }
        return Put(bytes.data(), bytes.size());
    }

    Status ClosePage() override {
        // The encoder has to finish before the length is taken, or the end of its data would fall
        // outside the page's range.
        if (!geometry().Coded() && jpeg_ && !encoder_.Finish())
            return Status::Failure(std::string("cannot code the page as JPEG: ") + encoder_.error());
        if (std::fflush(spool_) != 0) return SpoolFailure();
        // A page that starts at 40000 and leaves the spool at 100000 has 60000 bytes.
        pages_.back().bytes = static_cast<uint64_t>(ftello(spool_) - pages_.back().offset);
        if (recognizer_) return Recognize(pages_.back());
        return {};
    }

    // The rows in the pipe's layout, which the recognizer reads.
    void KeepForRecognition(const uint8_t *rows, uint32_t count) {
        const PageGeometry &g = geometry();
        // Where the new rows will start, taken before the insert and kept as an index, because the
        // insert may move the buffer.
        const size_t rowBytes = static_cast<size_t>(g.RowBytes()), at = ocrRows_.size();
        ocrRows_.insert(ocrRows_.end(), rows, rows + rowBytes * count);
        // Only the rows just added are converted; those of earlier calls already are. Source and
        // destination are the same row here.
        if (NeedsPipeLayout(g))
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t *row = ocrRows_.data() + at + size_t{i} * rowBytes;
                ToPipeLayout(g, row, row);
            }
    }

    // Fills in page.text from the rows gathered since OpenPage, then lets them go.
    Status Recognize(Page &page) {
        const PageGeometry &g = page.geometry;
        std::vector<RecognizedWord> words;
        // A palette page has no layout the recognizer reads: no words.
        if (g.Photometric() != photometric::kPalette) {
            const PageRows rows{g.width, g.length, g.samplesPerPixel, g.bitsPerSample, g.xResolution, g.yResolution,
                                ocrRows_.data()};
            Status status = recognizer_->Recognize(rows, &words);
            if (!status) return status;
        }
        // The same size MakePage gives the page and its image, so that the words lie over their
        // picture.
        const auto [width, height] = PageSizePoints(g);
        page.text = TextLayerContent(words, g.width, g.length, width, height);
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<uint8_t>().swap(ocrRows_);
        return {};
    }

    Status DiscardPage() override {
        // pages_ is not cut below pages(), so a call with no extra record changes nothing.
        if (!pages_.empty() && pages_.size() > pages()) pages_.pop_back();
        return {};
    }

    // Builds the whole document and writes it to the output's stream, turning exceptions, except
    // for lack of memory, into a Status.
    Status Complete() override {
        try {
            QPDF pdf;
            pdf.emptyPDF();
            QPDFPageDocumentHelper document(pdf);
            QPDFObjectHandle font = QPDFObjectHandle::newNull();  // Courier, once per file
            // The false appends each page at the end, which keeps them in the order of pages_.
            for (const Page &page : pages_) document.addPage(MakePage(pdf, page, font), false);
            QPDFWriter writer(pdf);
            // The false leaves the stream open: it belongs to the OutputFile, which closes it.
            writer.setOutputFile(output().name().c_str(), output().stream(), false);
            // The same pages make the same file.
            writer.setStaticID(false);
            writer.setDeterministicID(true);
            writer.setCompressStreams(true);
            // The image data moves only now, when qpdf calls each SpoolProvider; spool_ must still
            // be open.
            writer.write();
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &error) {
            // An error on the output stream is reported as such; anything else, a failed read of
            // the spool included, carries the exception's own text.
            if (std::ferror(output().stream())) return output().StreamFailure("cannot write");
            return Status::Failure("cannot write the PDF file " + output().name() + ": " + error.what());
        }
        if (std::fflush(output().stream()) != 0 || std::ferror(output().stream()))
            return output().StreamFailure("cannot write");
        return {};
    }

    // Makes the page's objects without reading its image data. font is shared between calls: the
    // first page with text creates it.
    QPDFPageObjectHelper MakePage(QPDF &pdf, const Page &page, QPDFObjectHandle &font) {
        const PageGeometry &g = page.geometry;
        const auto [width, height] = PageSizePoints(g);
        const bool palette = g.Photometric() == photometric::kPalette;
        const int components = g.samplesPerPixel == 3 || palette ? 3 : 1;

        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(g.width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(g.length));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(components == 3 ? "/DeviceRGB" : "/DeviceGray"));
        QPDFObjectHandle filter = QPDFObjectHandle::newNull(), parameters = QPDFObjectHandle::newNull();
        if (page.coding == Coding::Fax) {
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
            filter = QPDFObjectHandle::newName("/CCITTFaxDecode");
            // /K -1 means G4 coding. /Columns must be given, since a decoder assumes 1728 without
            // it.
            parameters = QPDFObjectHandle::parse("<< /K -1 /Columns " + std::to_string(g.width) + " /Rows " +
                                                 std::to_string(g.length) + " >>");
            // The coder takes 1-bits as black: where they mean white, the
            // picture is turned over.
            if (g.Photometric() == photometric::kBlackIsZero)
                dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));
        } else if (page.coding == Coding::Dct) {
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
            filter = QPDFObjectHandle::newName("/DCTDecode");
            // Gray data where 0 is white is turned over by the decode array: sample 0 becomes 1.0,
            // white, and 255 becomes 0.0, black.
            if (g.Coded() && components == 1 && g.Photometric() == photometric::kWhiteIsZero)
                dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));
        } else {
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(g.bitsPerSample));
            // The rows are in the pipe's layout: one bit 1 = black.
            if (g.bitsPerSample == 1) dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));
        }
        // With a null filter the data counts as uncompressed, and the writer's stream compression
        // deflates it.
        image.replaceStreamData(std::make_shared<SpoolProvider>(spool_, page.offset, page.bytes), filter, parameters);

        char content[160];
        // An image is drawn in a unit square, which this matrix stretches over the page: "595.2000
        // 0 0 841.9200 0 0 cm" for an A4 scan at 300 dpi.
        std::snprintf(content, sizeof content, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q\n", width, height);
        // The words first: the image covers them.
        QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, page.text + content);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        if (!page.text.empty()) {
            // An indirect object, so that later pages refer to this one font instead of holding
            // copies.
            if (font.isNull())
                font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"));
            QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
            fonts.replaceKey("/OCR", font);
            resources.replaceKey("/Font", fonts);
        }
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        // The name must match the /Im0 in the content above.
        xobjects.replaceKey("/Im0", image);
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle pageObject = QPDFObjectHandle::newDictionary();
        pageObject.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        pageObject.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
        pageObject.replaceKey("/Contents", contents);
        pageObject.replaceKey("/Resources", resources);
        return QPDFPageObjectHelper(pdf.makeIndirectObject(pageObject));
    }

    // Appends to the spool at its current position, which OpenPage has set to the end.
    Status Put(const void *bytes, size_t size) {
        errno = 0;
        if (std::fwrite(bytes, 1, size, spool_) != size) return SpoolFailure();
        return {};
    }
    // Reads errno, so it must be called straight after the call that failed.
    Status SpoolFailure() const {
        return Status::Failure("cannot write the temporary file for " + output().name() + ": " +
                               SystemReason(errno ? errno : EIO));
    }

    bool jpeg_;
    int quality_;
    // Owned; null until the first page is opened.
    FILE *spool_ = nullptr;
    std::vector<Page> pages_;
    std::vector<uint8_t> layout_;
    JpegEncoder encoder_;
    std::string ocrLanguages_;
    // Null without --ocr, which is how WriteRows and ClosePage tell whether to recognize.
    std::unique_ptr<TextRecognizer> recognizer_;
    std::vector<uint8_t> ocrRows_;  // the open page's rows, for the recognizer
};

}  // namespace

// pdf_unavailable.cpp defines this constant and MakePdfWriter too, so a build takes one of the two
// files.
const bool kPdfOutputBuilt = true;

std::unique_ptr<ImageWriter> MakePdfWriter(OutputFile output, const OutputOptions &options) {
    return std::make_unique<PdfWriter>(std::move(output), options);
}

}  // namespace zelscan
