// libtiff's codecs on a TIFF that lives in memory, for filters that code
// a zone's rows as one strip: the encoder sends the strip's bytes on as
// libtiff makes them (nothing of the page is held but libtiff's buffer),
// the decoder takes the whole coded strip, which libtiff's decoders read
// in one piece, and gives back row after row.
//
// libtiff's messages go to handlers of each TIFF (never the process-wide
// ones), so pipes may code on several threads at once.
#ifndef ZEL_DRIVERS_FILTERS_FAXKIT_TIFFMEM_H
#define ZEL_DRIVERS_FILTERS_FAXKIT_TIFFMEM_H

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/zelfilter.h"

namespace zelfax {

// What libtiff is told of the rows it codes.
struct StripFormat {
    uint32_t width = 0;        // pixels
    uint32_t length = 0;       // rows; 0 when unknown
    uint16_t bits = 1;         // per sample
    uint16_t samples = 1;
    uint16_t photometric = 0;  // as the pipe gives it (the codecs do not look)
    uint16_t compression = COMPRESSION_NONE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint32_t group3Options = 0;  // T4Options of compression 3
    uint32_t rowsPerStrip = 0;   // 0: the whole zone is one strip
    uint16_t resolution = 0;     // vertical dpi, when the codec cares (G3's K)
};

// Widest row the fax codecs take: libtiff keeps two run arrays of eight
// bytes a pixel, and no scanner is wider than a few tens of thousands.
inline constexpr uint32_t kMaxFaxWidth = uint32_t{1} << 22;

// A TIFF being written whose strip data leave through an Output.
class StripEncoder {
public:
    StripEncoder() = default;
    ~StripEncoder();
    StripEncoder(const StripEncoder &) = delete;
    StripEncoder &operator=(const StripEncoder &) = delete;

    // 0, or ZERR_NO_MEMORY / ZERR_CONTROL_SOFTWARE when libtiff refuses.
    int32_t Open(const StripFormat &format);
    // One row of TIFFScanlineSize bytes (libtiff may change it).
    int32_t Row(uint8_t *row, zelkit::Output &out);
    // The rest of the strip (the codec's last bits and end code).
    int32_t Finish(zelkit::Output &out);

private:
    static tmsize_t Read(thandle_t, void *, tmsize_t);
    static tmsize_t Write(thandle_t, void *, tmsize_t);
    static toff_t Seek(thandle_t, toff_t, int);
    static int Close(thandle_t);
    static toff_t Size(thandle_t);
    static int Message(TIFF *, void *, const char *, const char *, va_list);
    int32_t Status(bool ok, zelkit::Output &out) const;

    TIFF *tiff_ = nullptr;
    zelkit::Output *out_ = nullptr;  // while strip data may be written
    uint64_t position_ = 0, size_ = 0;
    uint32_t row_ = 0;
};

// The coded strip of a zone, held until the zone ends and then decoded
// row by row.
class StripDecoder {
public:
    // limit: the most coded bytes taken.
    explicit StripDecoder(uint64_t limit);
    // The coded bytes, in order. ZEL_FILTER_ERR_LONG past the limit.
    int32_t Put(const uint8_t *data, size_t size);
    uint64_t size() const { return held_.size() - kHeader; }

    // Decodes what was put: each row goes to row (0 or a negative code
    // that stops the decoding). With the fax codecs, runs (when not null)
    // receives each row's run lengths as libtiff finds them instead (white
    // first, as the fill function of libtiff gets them) and row receives
    // a null row. With a known length, damage answers
    // ZEL_FILTER_ERR_DAMAGED and missing data ZEL_FILTER_ERR_SHORT; with
    // an unknown length the image ends at the first row the data does not
    // complete.
    class Rows {
    public:
        virtual int32_t Row(const uint8_t *row) = 0;
        // Fax codecs: the runs of one row (white, black, white ...).
        virtual int32_t Runs(const uint32_t *runs, size_t count) = 0;
        virtual bool WantsRuns() const = 0;

    protected:
        ~Rows() = default;
    };
    int32_t Decode(const StripFormat &format, Rows &rows);

private:
    static constexpr size_t kHeader = 8;
    std::vector<uint8_t> held_;
    uint64_t limit_;
};

}  // namespace zelfax

#endif
