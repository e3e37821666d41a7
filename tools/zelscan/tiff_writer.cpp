// TIFF through libtiff: one directory per page, strips of about 64 KiB.
// libtiff works on our own stream through client procedures, so a
// temporary file, a spool for standard output and the error texts all stay
// with this writer.
//
// libtiff calls back into this writer from C, and from the destructor
// (closing the file flushes it): the callbacks neither allocate nor throw.

#include <fcntl.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image_writer.h"

namespace zelscan {

namespace {

constexpr uint64_t kStripTargetBytes = 64 * 1024;

tmsize_t ReadProc(thandle_t handle, void *buffer, tmsize_t size) {
    return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<size_t>(size),
                                            static_cast<FILE *>(handle)));
}
tmsize_t WriteProc(thandle_t handle, void *buffer, tmsize_t size) {
    return static_cast<tmsize_t>(std::fwrite(buffer, 1, static_cast<size_t>(size),
                                             static_cast<FILE *>(handle)));
}
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    FILE *stream = static_cast<FILE *>(handle);
    if (fseeko(stream, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(ftello(stream));
}
// The stream belongs to the OutputFile, which closes it.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) {
    FILE *stream = static_cast<FILE *>(handle);
    off_t here = ftello(stream);
    fseeko(stream, 0, SEEK_END);
    off_t end = ftello(stream);
    fseeko(stream, here, SEEK_SET);
    return static_cast<toff_t>(end);
}
int MapProc(thandle_t, void **, toff_t *) { return 0; }
void UnmapProc(thandle_t, void *, toff_t) {}

uint16_t CompressionTag(TiffCompression compression) {
    switch (compression) {
    case TiffCompression::None: return COMPRESSION_NONE;
    case TiffCompression::Lzw: return COMPRESSION_LZW;
    case TiffCompression::Deflate: return COMPRESSION_ADOBE_DEFLATE;
    case TiffCompression::PackBits: return COMPRESSION_PACKBITS;
    case TiffCompression::Group3: return COMPRESSION_CCITTFAX3;
    case TiffCompression::Group4: return COMPRESSION_CCITTFAX4;
    }
    return COMPRESSION_NONE;
}

class TiffWriter final : public ImageWriter {
public:
    TiffWriter(OutputFile output, TiffCompression compression)
        : ImageWriter(std::move(output)), compression_(compression) {}
    // A file that did not complete is dropped: libtiff must not write to it
    // (after a failure it may not even be able to).
    ~TiffWriter() override { CloseHandle(false); }

    // The CCITT data a pipe made goes into the file as it is, when it is
    // what was asked for.
    bool TakesCoded(uint16_t compression) const override {
        return Ccitt() && compression == CompressionTag(compression_);
    }

private:
    bool Ccitt() const { return compression_ == TiffCompression::Group3 || compression_ == TiffCompression::Group4; }

    Status CheckFormat(const PageGeometry &g) const override {
        if (Ccitt() && (g.samplesPerPixel != 1 || g.bitsPerSample != 1))
            return Status::Failure(std::string("CCITT ") + (compression_ == TiffCompression::Group3 ? "G3" : "G4") +
                                   " compression is for black and white pages only");
        if (g.Coded()) return {};  // libtiff does not code it: any libtiff takes it
        if (!TIFFIsCODECConfigured(CompressionTag(compression_)))
            return Status::Failure("this libtiff has no " +
                                   std::string(TiffCompressionName(compression_)) + " codec");
        return {};
    }

    Status OpenPage() override {
        errno = 0;
        if (!tiff_) {
            TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
            if (!options) return Status::Failure("cannot start the TIFF file " + output().name() + ": " +
                                                 SystemReason(ENOMEM));
            TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffWriter::OnError, this);
            TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffWriter::OnWarning, this);
            tiff_ = TIFFClientOpenExt(output().name().c_str(), "w", output().stream(), ReadProc,
                                      WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                      UnmapProc, options);
            TIFFOpenOptionsFree(options);
            if (!tiff_) return LibraryFailure("cannot start the TIFF file");
        }
        const PageGeometry &g = geometry();
        uint16_t photometric = g.samplesPerPixel == 3 ? PHOTOMETRIC_RGB
                               : g.bitsPerSample == 1 ? PHOTOMETRIC_MINISWHITE
                                                      : PHOTOMETRIC_MINISBLACK;
        // One sample as the pipe says it is (a conversion may have turned
        // black and white round), when it says so.
        if (g.samplesPerPixel == 1 && (g.photometric == PHOTOMETRIC_MINISWHITE || g.photometric == PHOTOMETRIC_MINISBLACK))
            photometric = static_cast<uint16_t>(g.photometric);
        uint64_t rowBytes = g.RowBytes();
        rowsPerStrip_ = static_cast<uint32_t>(std::max<uint64_t>(1, kStripTargetBytes / rowBytes));
        if (rowsPerStrip_ > g.length || g.Coded()) rowsPerStrip_ = g.length;
        bool ok = TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, g.width) &&
                  TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, g.length) &&
                  TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, g.bitsPerSample) &&
                  TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, g.samplesPerPixel) &&
                  TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, photometric) &&
                  TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(tiff_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
                  TIFFSetField(tiff_, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                  TIFFSetField(tiff_, TIFFTAG_COMPRESSION, CompressionTag(compression_)) &&
                  TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, rowsPerStrip_);
        // Horizontal differencing makes gradients and flat areas, which is
        // what scans are made of, compress much better.
        if (ok && g.bitsPerSample == 8 &&
            (compression_ == TiffCompression::Lzw || compression_ == TiffCompression::Deflate))
            ok = TIFFSetField(tiff_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        if (ok && compression_ == TiffCompression::Group4)
            ok = TIFFSetField(tiff_, TIFFTAG_GROUP4OPTIONS, 0);
        if (ok && compression_ == TiffCompression::Group3)
            ok = TIFFSetField(tiff_, TIFFTAG_GROUP3OPTIONS, g.Coded() ? g.group3Options : 0);
        if (ok && g.xResolution > 0 && g.yResolution > 0)
            ok = TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, static_cast<float>(g.xResolution)) &&
                 TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, static_cast<float>(g.yResolution)) &&
                 TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (!ok) return LibraryFailure("cannot describe the TIFF page");
        strip_.assign(g.Coded() ? 0 : static_cast<size_t>(rowsPerStrip_ * rowBytes), 0);
        stripRows_ = 0;
        stripIndex_ = 0;
        return {};
    }

    Status WriteRows(const uint8_t *rows, uint32_t count) override {
        const size_t rowBytes = static_cast<size_t>(geometry().RowBytes());
        while (count > 0) {
            uint32_t take = std::min(count, rowsPerStrip_ - stripRows_);
            std::memcpy(strip_.data() + size_t{stripRows_} * rowBytes, rows, size_t{take} * rowBytes);
            stripRows_ += take;
            rows += size_t{take} * rowBytes;
            count -= take;
            if (stripRows_ == rowsPerStrip_) {
                Status status = FlushStrip();
                if (!status) return status;
            }
        }
        return {};
    }

    Status WriteCoded(std::span<const uint8_t> bytes) override {
        errno = 0;
        if (TIFFWriteRawStrip(tiff_, 0, const_cast<uint8_t *>(bytes.data()), static_cast<tmsize_t>(bytes.size())) < 0)
            return LibraryFailure("cannot write the TIFF page");
        return {};
    }

    Status ClosePage() override {
        errno = 0;
        if (stripRows_ > 0) {
            Status status = FlushStrip();
            if (!status) return status;
        }
        if (!TIFFWriteDirectory(tiff_)) return LibraryFailure("cannot write the TIFF page");
        return {};
    }

    Status Complete() override {
        errno = 0;
        bool failed = std::ferror(output().stream()) != 0 || error_[0];
        CloseHandle(!failed);
        if (failed || error_[0]) return LibraryFailure("cannot complete the TIFF file");
        return {};
    }

    // The strip buffer is ours: the encoder may change the bytes it is
    // given (the predictor works in place), never the caller's.
    Status FlushStrip() {
        errno = 0;
        tmsize_t bytes = static_cast<tmsize_t>(size_t{stripRows_} * geometry().RowBytes());
        if (TIFFWriteEncodedStrip(tiff_, stripIndex_, strip_.data(), bytes) < 0)
            return LibraryFailure("cannot write the TIFF page");
        ++stripIndex_;
        stripRows_ = 0;
        return {};
    }

    // Closing writes what libtiff still holds, unless the file is being
    // dropped: a handle in read mode closes without writing. libtiff's
    // state after a failed call (memory that ran out inside a codec's
    // set-up, say) is not one to write from.
    void CloseHandle(bool write) {
        if (!tiff_) return;
        if (!write) TIFFSetMode(tiff_, O_RDONLY);
        TIFFClose(tiff_);
        tiff_ = nullptr;
    }

    // What libtiff said about a failure, or the stream's own reason; memory
    // that ran out inside libtiff reads as it does everywhere else.
    Status LibraryFailure(const char *what) {
        if (std::ferror(output().stream())) return output().StreamFailure("cannot write");
        std::string message = std::string(what) + " " + output().name();
        if (errorNumber_ == ENOMEM)
            message += ": " + SystemReason(ENOMEM);
        else if (error_[0])
            message += std::string(": ") + error_;
        return Status::Failure(message);
    }

    // The first error of the file, with the system's errno at that moment
    // (set to 0 before each call into libtiff).
    static int OnError(TIFF *, void *self, const char *module, const char *format, va_list args) {
        const int number = errno;
        auto *writer = static_cast<TiffWriter *>(self);
        if (writer->error_[0]) return 1;
        writer->errorNumber_ = number;
        int used = 0;
        if (module && *module) used = std::snprintf(writer->error_, sizeof writer->error_, "%s: ", module);
        if (used < 0 || static_cast<size_t>(used) >= sizeof writer->error_) used = 0;
        std::vsnprintf(writer->error_ + used, sizeof writer->error_ - static_cast<size_t>(used), format, args);
        if (!writer->error_[0]) std::snprintf(writer->error_, sizeof writer->error_, "libtiff error");
        return 1;
    }
    // libtiff's warnings are about fields and codecs, never about what the
    // user can act on; they stay out of the program's output.
    static int OnWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

    TiffCompression compression_;
    TIFF *tiff_ = nullptr;
    std::vector<uint8_t> strip_;
    uint32_t rowsPerStrip_ = 0;
    uint32_t stripRows_ = 0;
    uint32_t stripIndex_ = 0;
    char error_[512] = {};
    int errorNumber_ = 0;
};

}  // namespace

std::unique_ptr<ImageWriter> MakeTiffWriter(OutputFile output, TiffCompression compression) {
    return std::make_unique<TiffWriter>(std::move(output), compression);
}

}  // namespace zelscan
