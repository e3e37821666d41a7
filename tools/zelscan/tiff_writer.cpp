// TIFF through libtiff: one directory per page. Uncompressed pages go in
// strips of about 64 KiB, coded by libtiff's codecs as the user asked;
// pages that a conversion filter coded already (fax, LZW, deflate,
// PackBits, JBIG) go into one strip each, as they come. libtiff works on
// our own stream through client procedures, so a temporary file, a spool
// for standard output and the error texts all stay with this writer.
//
// Every page carries PageNumber (its number, and the number of pages,
// written into the directories when the file is complete) and the page
// subfile type. A stack that would pass the 4 GiB of a classic TIFF is
// copied into a BigTIFF before the page that would pass them, and goes on
// there.
//
// libtiff calls back into this writer from C, and from the destructor
// (closing the file flushes it): the callbacks neither allocate nor throw.

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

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
    case TiffCompression::ModifiedHuffman: return COMPRESSION_CCITTRLE;
    case TiffCompression::Jpeg: return COMPRESSION_JPEG;
    case TiffCompression::Jbig: return COMPRESSION_JBIG;
    }
    return COMPRESSION_NONE;
}

// The TIFF compression of data that the pipe coded, or 0 when a TIFF strip
// cannot hold them as they are.
uint16_t StripCompression(uint16_t pipe) {
    switch (pipe) {
    case compression::kModifiedHuffman: return COMPRESSION_CCITTRLE;
    case compression::kGroup3: return COMPRESSION_CCITTFAX3;
    case compression::kGroup4: return COMPRESSION_CCITTFAX4;
    case compression::kLzw: return COMPRESSION_LZW;
    case compression::kPackBits: return COMPRESSION_PACKBITS;
    case compression::kJbig: return COMPRESSION_JBIG;
    // One zlib stream per zone is what a deflate strip holds.
    case compression::kDeflate: return COMPRESSION_ADOBE_DEFLATE;
    default: return 0;
    }
}

// Tags copied, as they are, when a classic file becomes a BigTIFF.
constexpr ttag_t kShortTags[] = {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PHOTOMETRIC,
                                 TIFFTAG_PLANARCONFIG, TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION,
                                 TIFFTAG_RESOLUTIONUNIT, TIFFTAG_PREDICTOR};

class TiffWriter final : public ImageWriter {
public:
    TiffWriter(OutputFile output, const OutputOptions &options)
        : ImageWriter(std::move(output)), compression_(options.compression), quality_(options.jpegQuality),
          classicLimit_(options.classicTiffLimit) {}
    // A file that did not complete is dropped: libtiff must not write to it
    // (after a failure it may not even be able to).
    ~TiffWriter() override { CloseHandle(false); }

    const char *FormatOfFile() const override { return "TIFF"; }

private:
    Status CheckFormat(const PageGeometry &g) const override {
        if (g.Coded()) {
            if (g.fileFormat != 0 || StripCompression(g.compression) == 0)
                return Status::Failure("a TIFF file cannot hold the data the pipe delivers (compression " +
                                       std::to_string(g.compression) + ")");
            if (g.length == 0) return Status::Failure("the pipe does not say how long its coded page is");
            return {};
        }
        if (IsBilevelCompression(compression_) && (g.samplesPerPixel != 1 || g.bitsPerSample != 1))
            return Status::Failure(std::string(compression_ == TiffCompression::Group3   ? "CCITT G3"
                                               : compression_ == TiffCompression::Group4 ? "CCITT G4"
                                               : compression_ == TiffCompression::Jbig   ? "JBIG"
                                                                                         : "Modified Huffman") +
                                   " compression is for black and white pages only");
        if (compression_ == TiffCompression::Jpeg && g.bitsPerSample != 8)
            return Status::Failure("JPEG compression is for 8-bit gray and colour pages only");
        if (!TIFFIsCODECConfigured(CompressionTag(compression_)))
            return Status::Failure("this libtiff has no " +
                                   std::string(TiffCompressionName(compression_)) + " codec");
        return {};
    }

    // Photometric interpretation and colour map: what the pipe says, as
    // TIFF writes it (BGR rows are turned into RGB).
    bool TakesLayout(const PageGeometry &g) const override {
        if (g.Photometric() == photometric::kPalette)
            return g.samplesPerPixel == 1 && (g.bitsPerSample == 4 || g.bitsPerSample == 8) &&
                   g.colorMap.size() == 3u * (1u << g.bitsPerSample);
        return ImageWriter::TakesLayout(g);
    }

    Status Open() {
        errno = 0;
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        if (!options)
            return Status::Failure("cannot start the TIFF file " + output().name() + ": " + SystemReason(ENOMEM));
        TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffWriter::OnError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffWriter::OnWarning, this);
        tiff_ = TIFFClientOpenExt(output().name().c_str(), big_ ? "w8" : "w", output().stream(), ReadProc, WriteProc,
                                  SeekProc, CloseProc, SizeProc, MapProc, UnmapProc, options);
        TIFFOpenOptionsFree(options);
        if (!tiff_) return LibraryFailure("cannot start the TIFF file");
        return {};
    }

    Status OpenPage() override {
        const PageGeometry &g = geometry();
        // The largest the page can make the file: its rows, or what a coded
        // page can hold, with room for what codecs may add and the
        // directory.
        const uint64_t pageBound = g.PageBytes() + g.PageBytes() / 8 + 65536;
        if (!big_ && tiff_ && static_cast<uint64_t>(ftello(output().stream())) + pageBound > classicLimit_) {
            Status status = BecomeBig();
            if (!status) return status;
        }
        if (!tiff_) {
            Status status = Open();
            if (!status) return status;
        }
        errno = 0;
        // The page begins at the file's end, whatever libtiff's last seek.
        {
            FILE *stream = output().stream();
            const off_t here = ftello(stream);
            fseeko(stream, 0, SEEK_END);
            pageStart_ = ftello(stream);
            fseeko(stream, here, SEEK_SET);
        }
        uint16_t photometricTag = g.Photometric();
        if (photometricTag == photometric::kBgr) photometricTag = PHOTOMETRIC_RGB;
        const uint16_t tag = g.Coded() ? StripCompression(g.compression) : CompressionTag(compression_);
        const uint64_t rowBytes = g.RowBytes();
        if (g.Coded())
            rowsPerStrip_ = g.length;
        else
            rowsPerStrip_ = static_cast<uint32_t>(std::max<uint64_t>(1, kStripTargetBytes / rowBytes));
        if (rowsPerStrip_ > g.length) rowsPerStrip_ = g.length;
        // A JPEG strip's rows are a multiple of the coder's blocks of 16.
        if (!g.Coded() && compression_ == TiffCompression::Jpeg && rowsPerStrip_ < g.length)
            rowsPerStrip_ = std::max<uint32_t>(16, rowsPerStrip_ / 16 * 16);
        bool ok = TIFFSetField(tiff_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
                  TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, g.width) &&
                  TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, g.length) &&
                  TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, g.bitsPerSample) &&
                  TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, g.samplesPerPixel) &&
                  TIFFSetField(tiff_, TIFFTAG_COMPRESSION, tag) &&
                  TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, photometricTag) &&
                  TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(tiff_, TIFFTAG_FILLORDER, g.Coded() ? g.fillOrder : FILLORDER_MSB2LSB) &&
                  TIFFSetField(tiff_, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                  TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, rowsPerStrip_) &&
                  TIFFSetField(tiff_, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(std::min<uint32_t>(pages(), 0xFFFF)),
                               static_cast<uint16_t>(0));
        if (ok && photometricTag == photometric::kPalette) {
            const size_t entries = size_t{1} << g.bitsPerSample;
            std::vector<uint16_t> map = g.colorMap;
            ok = TIFFSetField(tiff_, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
        }
        if (ok && !g.Coded()) {
            // Horizontal differencing makes gradients and flat areas, which
            // is what scans are made of, compress much better.
            if (g.bitsPerSample >= 8 &&
                (compression_ == TiffCompression::Lzw || compression_ == TiffCompression::Deflate))
                ok = TIFFSetField(tiff_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            if (ok && compression_ == TiffCompression::Group4) ok = TIFFSetField(tiff_, TIFFTAG_GROUP4OPTIONS, 0);
            // Two-dimensional, as fax machines code fine resolutions and the
            // G3 filter codes by default: smaller, and faster to write.
            if (ok && compression_ == TiffCompression::Group3)
                ok = TIFFSetField(tiff_, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
            if (ok && compression_ == TiffCompression::Jpeg) {
                ok = TIFFSetField(tiff_, TIFFTAG_JPEGQUALITY, quality_);
                if (ok && g.samplesPerPixel == 3)
                    ok = TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR) &&
                         TIFFSetField(tiff_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            }
        } else if (ok && g.compression == compression::kGroup3) {
            ok = TIFFSetField(tiff_, TIFFTAG_GROUP3OPTIONS, g.group3Options);
        } else if (ok && g.compression == compression::kGroup4) {
            ok = TIFFSetField(tiff_, TIFFTAG_GROUP4OPTIONS, 0);
        }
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
            uint8_t *into = strip_.data() + size_t{stripRows_} * rowBytes;
            if (geometry().Photometric() == photometric::kBgr)
                for (uint32_t i = 0; i < take; ++i) ToPipeLayout(geometry(), rows + size_t{i} * rowBytes, into + size_t{i} * rowBytes);
            else
                std::memcpy(into, rows, size_t{take} * rowBytes);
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

    // libtiff appends what a raw strip write brings to the strip's data.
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

    // The pages before the open one stay: their directories are in the
    // file, and what the open page wrote is cut off behind them.
    Status DiscardPage() override {
        if (!tiff_) return {};
        CloseHandle(false);
        std::fflush(output().stream());
        if (ftruncate(fileno(output().stream()), pageStart_) != 0)
            return output().StreamFailure("cannot take back the unfinished page of");
        return {};
    }

    Status Complete() override {
        errno = 0;
        bool failed = std::ferror(output().stream()) != 0 || error_[0];
        CloseHandle(!failed);
        if (failed || error_[0]) return LibraryFailure("cannot complete the TIFF file");
        return NumberPages();
    }

    // Each directory's PageNumber gets the number of pages, now known: the
    // second short of the entry's value, found by walking the chain of
    // directories from the header, in the file's byte order.
    Status NumberPages() {
        FILE *stream = output().stream();
        auto read = [stream](uint64_t at, void *into, size_t bytes) {
            return fseeko(stream, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(into, 1, bytes, stream) == bytes;
        };
        unsigned char header[16] = {};
        if (!read(0, header, 16)) return output().StreamFailure("cannot read back");
        auto little = header[0] == 'I';
        auto value = [&](const unsigned char *bytes, size_t size) {
            uint64_t v = 0;
            for (size_t i = 0; i < size; ++i) v |= uint64_t{bytes[i]} << (8 * (little ? i : size - 1 - i));
            return v;
        };
        const uint16_t total = static_cast<uint16_t>(std::min<uint32_t>(pages(), 0xFFFF));
        unsigned char totalBytes[2] = {static_cast<unsigned char>(little ? total & 0xFF : total >> 8),
                                       static_cast<unsigned char>(little ? total >> 8 : total & 0xFF)};
        uint64_t offset = big_ ? value(header + 8, 8) : value(header + 4, 4);
        const uint64_t entrySize = big_ ? 20 : 12, countSize = big_ ? 8 : 2, linkSize = big_ ? 8 : 4;
        for (uint32_t seen = 0; offset != 0 && seen < 65536; ++seen) {
            unsigned char countBytes[8] = {};
            if (!read(offset, countBytes, countSize)) return output().StreamFailure("cannot read back");
            const uint64_t count = value(countBytes, countSize);
            if (count > 4096) break;
            std::vector<unsigned char> entries(static_cast<size_t>(count * entrySize));
            if (!entries.empty() && !read(offset + countSize, entries.data(), entries.size()))
                return output().StreamFailure("cannot read back");
            for (uint64_t i = 0; i < count; ++i) {
                if (value(&entries[static_cast<size_t>(i * entrySize)], 2) != TIFFTAG_PAGENUMBER) continue;
                const uint64_t at = offset + countSize + i * entrySize + (big_ ? 12 : 8) + 2;
                if (fseeko(stream, static_cast<off_t>(at), SEEK_SET) != 0 || std::fwrite(totalBytes, 1, 2, stream) != 2)
                    return output().StreamFailure("cannot write");
                break;
            }
            unsigned char link[8] = {};
            if (!read(offset + countSize + count * entrySize, link, linkSize)) break;
            offset = value(link, linkSize);
        }
        if (std::fseek(stream, 0, SEEK_END) != 0 || std::fflush(stream) != 0) return output().StreamFailure("cannot write");
        return {};
    }

    // The classic file so far, copied directory by directory and strip by
    // strip into a BigTIFF that takes its place; libtiff then goes on
    // there.
    Status BecomeBig() {
        CloseHandle(true);
        if (error_[0]) return LibraryFailure("cannot complete the TIFF file");
        FILE *old = nullptr;
        Status status = output().Restart(&old);
        if (!status) return status;
        struct Closer {
            FILE *f;
            ~Closer() { std::fclose(f); }
        } closeOld{old};
        std::fflush(old);
        std::rewind(old);
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        if (!options) return Status::Failure("cannot copy the TIFF file: " + SystemReason(ENOMEM));
        TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffWriter::OnError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffWriter::OnWarning, this);
        TIFF *in = TIFFClientOpenExt(output().name().c_str(), "r", old, ReadProc, WriteProc, SeekProc, CloseProc,
                                     SizeProc, MapProc, UnmapProc, options);
        TIFFOpenOptionsFree(options);
        if (!in) return LibraryFailure("cannot read back the TIFF file");
        big_ = true;
        status = Open();
        std::vector<uint8_t> strip;
        for (bool more = status.ok(); more; more = TIFFReadDirectory(in)) {
            status = CopyDirectory(in, &strip);
            if (!status) break;
        }
        TIFFClose(in);
        return status;
    }

    Status CopyDirectory(TIFF *in, std::vector<uint8_t> *strip) {
        uint32_t width = 0, length = 0, rows = 0, subfile = 0;
        uint16_t compressionTag = COMPRESSION_NONE, page = 0, total = 0;
        bool ok = TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(in, TIFFTAG_IMAGELENGTH, &length) &&
                  TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rows) &&
                  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compressionTag);
        ok = ok && TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, length) &&
             TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, rows) && TIFFSetField(tiff_, TIFFTAG_COMPRESSION, compressionTag);
        if (ok && TIFFGetField(in, TIFFTAG_SUBFILETYPE, &subfile)) ok = TIFFSetField(tiff_, TIFFTAG_SUBFILETYPE, subfile);
        if (ok && TIFFGetField(in, TIFFTAG_PAGENUMBER, &page, &total))
            ok = TIFFSetField(tiff_, TIFFTAG_PAGENUMBER, page, total);
        for (ttag_t tag : kShortTags) {
            uint16_t value = 0;
            if (ok && TIFFGetField(in, tag, &value)) ok = TIFFSetField(tiff_, tag, value);
        }
        for (ttag_t tag : {TIFFTAG_GROUP3OPTIONS, TIFFTAG_GROUP4OPTIONS}) {
            uint32_t value = 0;
            if (ok && TIFFGetField(in, tag, &value)) ok = TIFFSetField(tiff_, tag, value);
        }
        for (ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) {
            float value = 0;
            if (ok && TIFFGetField(in, tag, &value)) ok = TIFFSetField(tiff_, tag, value);
        }
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (ok && TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue))
            ok = TIFFSetField(tiff_, TIFFTAG_COLORMAP, red, green, blue);
        uint32_t tableBytes = 0;
        void *tables = nullptr;
        if (ok && TIFFGetField(in, TIFFTAG_JPEGTABLES, &tableBytes, &tables))
            ok = TIFFSetField(tiff_, TIFFTAG_JPEGTABLES, tableBytes, tables);
        if (!ok) return LibraryFailure("cannot copy the TIFF page");
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(in); ++s) {
            const uint64_t bytes = TIFFGetStrileByteCount(in, s);
            strip->resize(static_cast<size_t>(bytes));
            if (bytes > 0 && TIFFReadRawStrip(in, s, strip->data(), static_cast<tmsize_t>(bytes)) < 0)
                return LibraryFailure("cannot read back the TIFF page");
            if (TIFFWriteRawStrip(tiff_, s, strip->data(), static_cast<tmsize_t>(bytes)) < 0)
                return LibraryFailure("cannot copy the TIFF page");
        }
        if (!TIFFWriteDirectory(tiff_)) return LibraryFailure("cannot copy the TIFF page");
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
    int quality_;
    uint64_t classicLimit_;
    bool big_ = false;
    TIFF *tiff_ = nullptr;
    std::vector<uint8_t> strip_;
    uint32_t rowsPerStrip_ = 0;
    uint32_t stripRows_ = 0;
    uint32_t stripIndex_ = 0;
    off_t pageStart_ = 0;
    char error_[512] = {};
    int errorNumber_ = 0;
};

}  // namespace

std::unique_ptr<ImageWriter> MakeTiffWriter(OutputFile output, const OutputOptions &options) {
    return std::make_unique<TiffWriter>(std::move(output), options);
}

}  // namespace zelscan
