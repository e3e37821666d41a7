// PNG through libpng. libpng reports errors by longjmp, so every call into
// it runs inside Guarded, whose frame holds the jump buffer and no object
// with a destructor; the error text is kept on the writer. The callbacks
// run inside libpng's C frames: they neither allocate nor throw.

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image_writer.h"

namespace zelscan {

namespace {

// Writes one page as one PNG. OpenPage creates libpng's two structs and writes the header,
// WriteRows feeds rows in order, ClosePage writes the end of the image, and Complete frees the
// structs. Each step that can fail inside libpng returns false from Guarded, and Failure then
// builds the message from what OnWrite and OnError stored in the members.
class PngWriter final : public ImageWriter {
public:
    explicit PngWriter(OutputFile output) : ImageWriter(std::move(output)) {}
    ~PngWriter() override { Destroy(); }

    bool HoldsManyPages() const override { return false; }
    const char *FormatOfFile() const override { return "PNG"; }

private:
    // Coded pages are refused because png_write_row takes raw samples and does the compressing
    // itself. PNG stores width and height in 31 bits, hence the limit on both.
    Status CheckFormat(const PageGeometry &g) const override {
        if (g.Coded()) return Status::Failure("a PNG file holds uncompressed rows only");
        if (g.width > PNG_UINT_31_MAX || g.length > PNG_UINT_31_MAX)
            return Status::Failure("the page is too large for PNG");
        return {};
    }

    Status OpenPage() override {
        errno = 0;
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &PngWriter::OnError,
                                       &PngWriter::OnWarning);
        if (png_) info_ = png_create_info_struct(png_);
        // Either fails for memory alone.
        if (!png_ || !info_) {
            // No error callback need have run when a create call returns null, so the reason is
            // set by hand for Failure to find.
            errorNumber_ = ENOMEM;
            return Failure();
        }
        const PageGeometry &g = geometry();
        // The lambda captures only raw pointers and a reference, so a longjmp out of it skips no
        // destructor.
        png_structp png = png_;
        png_infop info = info_;
        void *self = this;
        bool ok = Guarded([png, info, self, &g] {
            png_set_write_fn(png, self, &PngWriter::OnWrite, &PngWriter::OnFlush);
            png_set_IHDR(png, info, g.width, g.length, g.bitsPerSample,
                         g.samplesPerPixel == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            // pHYs counts pixels per metre, and an inch is 0.0254 m: 300 dpi gives 11811.02, and
            // adding 0.5 before the cast rounds it to 11811. With either resolution unknown the
            // chunk is left out.
            if (g.xResolution > 0 && g.yResolution > 0)
                png_set_pHYs(png, info, static_cast<png_uint_32>(g.xResolution / 0.0254 + 0.5),
                             static_cast<png_uint_32>(g.yResolution / 0.0254 + 0.5),
                             PNG_RESOLUTION_METER);
            // Image header and pHYs must be set before this call writes them; the sample
            // transformations below act on the rows that follow.
            png_write_info(png, info);
            // The rows reach libpng in the pipe's layout, whose bilevel rows
            // have 1 = black; PNG's gray has 0 = black. 16-bit samples are
            // big-endian in PNG.
            if (g.bitsPerSample == 1) png_set_invert_mono(png);
            if (g.bitsPerSample == 16 && LittleEndian()) png_set_swap(png);
        });
        // Sized outside Guarded, since the allocation may throw. WriteRows takes a non-empty
        // layout_ as the sign that rows need converting.
        if (NeedsPipeLayout(g)) layout_.resize(static_cast<size_t>(g.RowBytes()));
        return ok ? Status() : Failure();
    }

    Status WriteRows(const uint8_t *rows, uint32_t count) override {
        png_structp png = png_;
        const size_t rowBytes = static_cast<size_t>(geometry().RowBytes());
        if (!layout_.empty()) {
            // One row at a time, because layout_ holds a single row. The conversion runs outside
            // Guarded, and only the libpng call inside it.
            for (uint32_t i = 0; i < count; ++i) {
                ToPipeLayout(geometry(), rows + size_t{i} * rowBytes, layout_.data());
                const uint8_t *row = layout_.data();
                if (!Guarded([png, row] { png_write_row(png, row); })) return Failure();
            }
            return {};
        }
        bool ok = Guarded([png, rows, count, rowBytes] {
            for (uint32_t i = 0; i < count; ++i) png_write_row(png, rows + size_t{i} * rowBytes);
        });
        return ok ? Status() : Failure();
    }

    Status ClosePage() override {
        png_structp png = png_;
        png_infop info = info_;
        bool ok = Guarded([png, info] { png_write_end(png, info); });
        return ok ? Status() : Failure();
    }

    Status Complete() override {
        // Destroy nulls both pointers, so the destructor's later call does nothing.
        Destroy();
        return {};
    }

    template <typename Calls>
    bool Guarded(Calls calls) {
        // setjmp returns 0 when first called, and calls() runs. If libpng fails, OnError jumps
        // back here with 1 and the function returns false. The jump is valid only while this frame
        // is live, so each group of libpng calls needs its own Guarded; png_ must not be null.
        if (setjmp(png_jmpbuf(png_))) return false;
        errno = 0;
        calls();
        return true;
    }

    // What failed: the stream (its errno), memory, or what libpng said.
    Status Failure() const {
        // Checked first because a failed write also reaches OnError, whose "write failed" says
        // less than the stream's errno.
        if (writeErrorNumber_) return Status::Failure("cannot write " + output().name() + ": " +
                                                      SystemReason(writeErrorNumber_));
        std::string message = "cannot write the PNG file " + output().name();
        // Of the errno values OnError saves, only ENOMEM is reported; with others libpng's own
        // text is used.
        if (errorNumber_ == ENOMEM)
            message += ": " + SystemReason(ENOMEM);
        else if (error_[0])
            message += std::string(": ") + error_;
        return Status::Failure(message);
    }

    void Destroy() {
        // info_ is still null when its creation failed, and then only the main struct is passed.
        if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
        png_ = nullptr;
        info_ = nullptr;
    }

    static void OnWrite(png_structp png, png_bytep data, size_t size) {
        auto *writer = static_cast<PngWriter *>(png_get_io_ptr(png));
        errno = 0;
        if (std::fwrite(data, 1, size, writer->output().stream()) != size) {
            // Keeps the first write error. EIO stands in when fwrite falls short without setting
            // errno, so that the field is nonzero and Failure sees a stream error.
            if (!writer->writeErrorNumber_) writer->writeErrorNumber_ = errno ? errno : EIO;
            // Does not return: png_error calls OnError, which jumps to Guarded.
            png_error(png, "write failed");
        }
    }
    static void OnFlush(png_structp png) {
        auto *writer = static_cast<PngWriter *>(png_get_io_ptr(png));
        std::fflush(writer->output().stream());
    }
    // The first error of the file, with the system's errno at that moment
    // (set to 0 before each call into libpng).
    [[noreturn]] static void OnError(png_structp png, png_const_charp message) {
        // Read before anything else here can change errno.
        const int number = errno;
        auto *writer = static_cast<PngWriter *>(png_get_error_ptr(png));
        // A non-empty error_ marks an error as already stored, so later ones don't replace it.
        // snprintf cuts the text to 255 characters and a terminator.
        if (!writer->error_[0]) {
            writer->errorNumber_ = number;
            std::snprintf(writer->error_, sizeof writer->error_, "%s", message ? message : "libpng error");
        }
        // libpng requires that an error callback never return to it.
        png_longjmp(png, 1);
    }
    // Having a callback, even an empty one, keeps libpng from printing warnings to standard error
    // itself.
    static void OnWarning(png_structp, png_const_charp) {}

    static bool LittleEndian() {
        const uint16_t one = 1;
        // The lowest-addressed byte of a 16-bit 1 is 1 only where the low byte comes first.
        return *reinterpret_cast<const uint8_t *>(&one) == 1;
    }

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<uint8_t> layout_;
    char error_[256] = {};
    int errorNumber_ = 0;
    int writeErrorNumber_ = 0;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePngWriter(OutputFile output) {
    return std::make_unique<PngWriter>(std::move(output));
}

}  // namespace zelscan
