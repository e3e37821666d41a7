#include "tiffmem.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zelfax {

using namespace zelkit;

namespace {

// The largest single block libtiff may ask for on our behalf: the fax
// codecs' run arrays of the widest row, or LZW's tables, with room.
constexpr tmsize_t kLibtiffAllocLimit = tmsize_t{256} << 20;

TIFFOpenOptions *Options(TIFFErrorHandlerExtR handler, void *user) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, handler, user);
    TIFFOpenOptionsSetWarningHandlerExtR(options, handler, user);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLibtiffAllocLimit);
    return options;
}

}  // namespace

// ---- Encoder ----------------------------------------------------------------

StripEncoder::~StripEncoder() {
    out_ = nullptr;
    if (tiff_) TIFFClose(tiff_);  // the directory goes nowhere
}

tmsize_t StripEncoder::Read(thandle_t, void *, tmsize_t) { return 0; }

tmsize_t StripEncoder::Write(thandle_t handle, void *data, tmsize_t n) {
    auto *self = static_cast<StripEncoder *>(handle);
    if (n <= 0) return 0;
    // Strip data are written while a row or the finish is coded; the
    // header at the open and the directory at the close are not sent.
    if (self->out_) self->out_->Write(data, static_cast<size_t>(n));
    self->position_ += static_cast<uint64_t>(n);
    self->size_ = std::max(self->size_, self->position_);
    return n;
}

toff_t StripEncoder::Seek(thandle_t handle, toff_t offset, int whence) {
    auto *self = static_cast<StripEncoder *>(handle);
    switch (whence) {
    case SEEK_SET: self->position_ = offset; break;
    case SEEK_CUR: self->position_ += offset; break;
    default: self->position_ = self->size_ + offset; break;
    }
    return self->position_;
}

int StripEncoder::Close(thandle_t) { return 0; }

toff_t StripEncoder::Size(thandle_t handle) { return static_cast<StripEncoder *>(handle)->size_; }

int StripEncoder::Message(TIFF *, void *user, const char *, const char *, va_list) {
    // A warning of the encoder has no reader to matter to; an error fails
    // the call that raised it, which says so itself.
    (void)user;
    return 1;
}

int32_t StripEncoder::Open(const StripFormat &format) {
    TIFFOpenOptions *options = Options(Message, this);
    if (!options) return ZERR_NO_MEMORY;
    tiff_ = TIFFClientOpenExt("zel strip", "wl", this, Read, Write, Seek, Close, Size, nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    if (!tiff_) return ZERR_NO_MEMORY;
    bool ok = TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, format.width) &&
              TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, format.bits) &&
              TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, format.samples) &&
              TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, format.photometric) &&
              TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff_, TIFFTAG_COMPRESSION, format.compression) &&
              TIFFSetField(tiff_, TIFFTAG_FILLORDER, format.fillOrder) &&
              TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP,
                           format.rowsPerStrip ? format.rowsPerStrip : std::numeric_limits<uint32_t>::max());
    // An unknown length grows with the rows written.
    if (ok && format.length) ok = TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, format.length);
    if (ok && format.resolution) {
        ok = TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
             TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, static_cast<float>(format.resolution)) &&
             TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, static_cast<float>(format.resolution));
    }
    if (ok && format.compression == COMPRESSION_CCITTFAX3) {
        // The stream ends with its last row, as a strip of a TIFF does.
        ok = TIFFSetField(tiff_, TIFFTAG_GROUP3OPTIONS, format.group3Options) &&
             TIFFSetField(tiff_, TIFFTAG_FAXMODE, FAXMODE_CLASSF);
    }
    // libtiff's own buffer would be a whole strip, here the whole page.
    if (ok) ok = TIFFWriteBufferSetup(tiff_, nullptr, 1 << 16);
    return ok ? 0 : ZERR_CONTROL_SOFTWARE;
}

int32_t StripEncoder::Status(bool ok, Output &out) const {
    if (out.failed()) return out.status();
    return ok ? 0 : ZERR_CONTROL_SOFTWARE;
}

int32_t StripEncoder::Row(uint8_t *row, Output &out) {
    out_ = &out;
    const bool ok = TIFFWriteScanline(tiff_, row, row_++, 0) >= 0;
    out_ = nullptr;
    return Status(ok, out);
}

int32_t StripEncoder::Finish(Output &out) {
    out_ = &out;
    const bool ok = TIFFFlushData(tiff_) != 0;
    out_ = nullptr;
    return Status(ok, out);
}

// ---- Decoder ----------------------------------------------------------------

namespace {

struct MemoryFile {
    const std::vector<uint8_t> *bytes;
    uint64_t position = 0;
};

tmsize_t ReadFile(thandle_t handle, void *data, tmsize_t n) {
    auto *file = static_cast<MemoryFile *>(handle);
    const uint64_t size = file->bytes->size();
    if (n <= 0 || file->position >= size) return 0;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), size - file->position));
    std::memcpy(data, file->bytes->data() + file->position, take);
    file->position += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t WriteFile(thandle_t, void *, tmsize_t) { return 0; }
toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
    auto *file = static_cast<MemoryFile *>(handle);
    switch (whence) {
    case SEEK_SET: file->position = offset; break;
    case SEEK_CUR: file->position += offset; break;
    default: file->position = file->bytes->size() + offset; break;
    }
    return file->position;
}
int CloseFile(thandle_t) { return 0; }
toff_t SizeFile(thandle_t handle) { return static_cast<MemoryFile *>(handle)->bytes->size(); }
int MapFile(thandle_t handle, void **base, toff_t *size) {
    auto *file = static_cast<MemoryFile *>(handle);
    *base = const_cast<uint8_t *>(file->bytes->data());
    *size = file->bytes->size();
    return 1;
}
void UnmapFile(thandle_t, void *, toff_t) {}

// What libtiff said while a row was decoded.
struct Messages {
    bool any = false;
    bool shortData = false;
};

int Note(TIFF *, void *user, const char *, const char *format, va_list args) {
    auto *messages = static_cast<Messages *>(user);
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    messages->any = true;
    if (std::strstr(text, "Premature EOF") || std::strstr(text, "Not enough data")) messages->shortData = true;
    return 1;
}

// libtiff's fill function has no argument of ours: the runs of the row
// being decoded go to the thread's capture.
struct Capture {
    std::vector<uint32_t> runs;
    uint64_t total = 0;
    bool filled = false;
};
thread_local Capture *tCapture = nullptr;

void FillRuns(unsigned char *, uint32_t *runs, uint32_t *end, uint32_t) {
    Capture *capture = tCapture;
    if (!capture) return;
    capture->runs.assign(runs, end);
    capture->total = 0;
    for (const uint32_t *run = runs; run < end; ++run) capture->total += *run;
    capture->filled = true;
}

struct Entry {
    uint16_t tag, type;
    uint32_t value;
};

void Put16(std::vector<uint8_t> &bytes, uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &bytes, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

StripDecoder::StripDecoder(uint64_t limit) : held_(kHeader), limit_(limit) {}

int32_t StripDecoder::Put(const uint8_t *data, size_t size) {
    if (size > limit_ - this->size()) return ZEL_FILTER_ERR_LONG;
    held_.insert(held_.end(), data, data + size);
    return 0;
}

int32_t StripDecoder::Decode(const StripFormat &format, Rows &rows) {
    const uint64_t coded = size();
    if (coded == 0) return ZEL_FILTER_ERR_SHORT;
    const bool fax = format.compression == COMPRESSION_CCITTRLE || format.compression == COMPRESSION_CCITTFAX3 ||
                     format.compression == COMPRESSION_CCITTFAX4;
    // An unknown length: no more rows than the data can make (a fax row
    // takes one bit at least, an LZW code of 9 bits at most 4096 bytes).
    uint64_t length = format.length;
    if (length == 0) {
        const uint64_t rowBytes = std::max<uint64_t>(1, (uint64_t{format.width} * format.bits * format.samples + 7) / 8);
        length = fax ? coded * 8 + 1 : coded * 8 / 9 * 4096 / rowBytes + 1;
        length = std::min<uint64_t>(length, std::numeric_limits<int32_t>::max());
    }
    const auto rowCount = static_cast<uint32_t>(length);

    // A TIFF of one strip around the held data: the header, the strip at
    // offset 8, the directory behind it.
    std::vector<Entry> entries = {
        {TIFFTAG_IMAGEWIDTH, TIFF_LONG, format.width},
        {TIFFTAG_IMAGELENGTH, TIFF_LONG, rowCount},
        {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, format.bits},
        {TIFFTAG_COMPRESSION, TIFF_SHORT, format.compression},
        {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, format.photometric},
        {TIFFTAG_FILLORDER, TIFF_SHORT, format.fillOrder},
        {TIFFTAG_STRIPOFFSETS, TIFF_LONG, static_cast<uint32_t>(kHeader)},
        {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, format.samples},
        {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, rowCount},
        {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, static_cast<uint32_t>(coded)},
    };
    if (format.compression == COMPRESSION_CCITTFAX3) entries.push_back({TIFFTAG_GROUP3OPTIONS, TIFF_LONG, format.group3Options});
    const size_t strips = held_.size();
    if (held_.size() % 2) held_.push_back(0);
    const auto directory = static_cast<uint32_t>(held_.size());
    Put16(held_, static_cast<uint16_t>(entries.size()));
    for (const Entry &e : entries) {
        Put16(held_, e.tag);
        Put16(held_, e.type);
        Put32(held_, 1);
        if (e.type == TIFF_SHORT) {
            Put16(held_, static_cast<uint16_t>(e.value));
            Put16(held_, 0);
        } else {
            Put32(held_, e.value);
        }
    }
    Put32(held_, 0);
    const uint8_t header[kHeader] = {'I', 'I', 42, 0, static_cast<uint8_t>(directory), static_cast<uint8_t>(directory >> 8),
                                     static_cast<uint8_t>(directory >> 16), static_cast<uint8_t>(directory >> 24)};
    std::memcpy(held_.data(), header, kHeader);

    Messages messages;
    TIFFOpenOptions *options = Options(Note, &messages);
    if (!options) return ZERR_NO_MEMORY;
    MemoryFile file{&held_};
    TIFF *tiff = TIFFClientOpenExt("zel strip", "r", &file, ReadFile, WriteFile, SeekFile, CloseFile, SizeFile, MapFile,
                                   UnmapFile, options);
    TIFFOpenOptionsFree(options);
    auto restore = [&] {
        held_.resize(strips);  // the held data as they were, without the directory
    };
    if (!tiff) {
        restore();
        return messages.any ? ZEL_FILTER_ERR_DAMAGED : ZERR_NO_MEMORY;
    }
    const bool runs = fax && rows.WantsRuns();
    Capture capture;
    if (runs) TIFFSetField(tiff, TIFFTAG_FAXFILLFUNC, FillRuns);
    messages = Messages{};
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max<tmsize_t>(scanline, 1)));
    int32_t result = 0;
    Capture *const saved = tCapture;
    tCapture = runs ? &capture : nullptr;
    for (uint32_t y = 0; y < rowCount; ++y) {
        capture.filled = false;
        const int read = TIFFReadScanline(tiff, buffer.data(), y, 0);
        const bool bad = read < 0 || messages.any || (runs && (!capture.filled || capture.total != format.width));
        if (bad) {
            if (format.length != 0) {
                // Data cut inside a row end that row as damage would (the
                // fax decoders read zeros past the end, which make an EOL);
                // the next row then finds the end itself, where a row
                // after real damage decodes again.
                if (!messages.shortData && y + 1 < rowCount) {
                    messages = Messages{};
                    if (TIFFReadScanline(tiff, buffer.data(), y + 1, 0) < 0) messages.shortData = true;
                }
                result = messages.shortData ? ZEL_FILTER_ERR_SHORT : ZEL_FILTER_ERR_DAMAGED;
            } else if (y == 0) {
                result = ZEL_FILTER_ERR_SHORT;
            }
            break;
        }
        result = runs ? rows.Runs(capture.runs.data(), capture.runs.size()) : rows.Row(buffer.data());
        if (result < 0) break;
    }
    tCapture = saved;
    TIFFClose(tiff);
    restore();
    return result < 0 ? result : 0;
}

}  // namespace zelfax
