/*
 * Runs one zone of a scanner driver into a temporary sink and keeps a reduced colour image of what
 * arrives. ScanPreview builds the Collector and the Sink around it, saves the driver's tags, puts
 * the sink in the pipe with PipeAside, applies the preview settings and pulls the zone with
 * RunZone. The driver's messages reach SinkMain, which finds the Collector through a pointer in
 * the sink's private area: the start of data goes to Start, each block of bytes to Receive. The
 * caller's image is replaced only after the run has succeeded.
 */
#include "dialogs/preview_scan.h"

#include <zel/driver.hpp>
#include <zel/errors.h>
#include <zel/loader.h>
#include <zel/messages.h>
#include <zel/pipe.h>
#include <zel/tags.h>

#include <algorithm>
#include <new>

#include "dialogs/area_tags.h"

namespace zel::dialogs {
namespace {

constexpr uint16_t kTagPhotometric = 0x106;
// Set on the sink's tag before the scan: a value that stays means the
// driver has no such tag, and the image's convention follows its depth.
constexpr int32_t kPhotometricUnset = -1;
// The values the photometric tag can have here; Start replaces any other value by one of these.
constexpr int32_t kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2;
constexpr uint16_t kPullBytes = 32768;
// A driver that answers this many pulls in a row without a byte reaching
// the sink is not going to end its zone.
constexpr int kIdlePullLimit = 1000;
// Larger than any sheet at a preview's resolution.
constexpr int32_t kLargestSide = 1 << 20;

// Receives the preview's zone: the rows as they arrive, reduced to what
// the image keeps.
class Collector {
public:
    // Keeps a reference, so the image must outlive the collector.
    explicit Collector(ScannedImage &image) : image_(image) {}

    // Checks the zone's geometry before any memory is sized from it. The assigns may throw
    // bad_alloc, which SinkMain catches. started_ is set last, so after a failed start Receive
    // drops the bytes and ScanPreview sees that no data began.
    int32_t Start(ZelDrvD *zone) {
        // A missing width or length becomes 0 and is refused below, while missing samples or bits
        // count as 1.
        int32_t width = ReadLongTag(zone, ZEL_TAG_IMAGE_WIDTH).value_or(0);
        int32_t length = ReadLongTag(zone, ZEL_TAG_IMAGE_LENGTH).value_or(0);
        samples_ = ReadLongTag(zone, ZEL_TAG_SAMPLES_PER_PIXEL).value_or(1);
        bits_ = ReadLongTag(zone, ZEL_TAG_BITS_PER_SAMPLE).value_or(1);
        photometric_ = ReadLongTag(zone, kTagPhotometric).value_or(kPhotometricUnset);
        bool depthShown = bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8 || bits_ == 16;
        if (width <= 0 || length <= 0 || width > kLargestSide || length > kLargestSide ||
            (samples_ != 1 && samples_ != 3) || !depthShown)
            return ZERR_BAD_PARAM;
        // Without a usable tag value, three samples mean RGB, a single bit means white is zero,
        // and deeper gray means black is zero.
        if (photometric_ != kWhiteIsZero && photometric_ != kBlackIsZero && photometric_ != kRgb)
            photometric_ = samples_ == 3 ? kRgb : bits_ == 1 ? kWhiteIsZero : kBlackIsZero;
        image_.x = ReadResolution(zone, ZEL_TAG_X_RESOLUTION);
        image_.y = ReadResolution(zone, ZEL_TAG_Y_RESOLUTION);
        image_.width = width;
        image_.length = length;
        // One factor serves both directions, so the image keeps its shape. It is rounded up: 2550
        // x 3300 pixels need 3 across and 4 down, so 4 is used and 638 x 825 pixels are kept.
        factor_ = std::max({1, (width + ScannedImage::kept - 1) / ScannedImage::kept,
                            (length + ScannedImage::kept - 1) / ScannedImage::kept});
        image_.columns = (width + factor_ - 1) / factor_;
        image_.rows = (length + factor_ - 1) / factor_;
        // Rows that never arrive keep this colour, so a zone that ends short still gives a
        // complete pixel array.
        image_.pixels.assign(static_cast<size_t>(image_.columns) * image_.rows, ui::kButtonFace);
        // Rows are padded to whole bytes: 2550 one-bit pixels take 319 bytes.
        rowBytes_ = (static_cast<size_t>(width) * samples_ * bits_ + 7) / 8;
        row_.assign(rowBytes_, 0);
        filled_ = 0;
        y_ = 0;
        started_ = true;
        return 0;
    }

    // Blocks need not end where rows end: an unfinished row waits in row_ for the next call. Bytes
    // after the last row are dropped but still counted in received_, so RunZone does not take them
    // for idle pulls.
    int32_t Receive(const uint8_t *bytes, size_t count) {
        if (!started_ || !bytes) return 0;
        received_ += count;
        while (count > 0 && y_ < image_.length) {
            size_t take = std::min(count, rowBytes_ - filled_);
            std::copy(bytes, bytes + take, row_.begin() + static_cast<std::ptrdiff_t>(filled_));
            filled_ += take;
            bytes += take;
            count -= take;
            if (filled_ == rowBytes_) {
                // With a factor of 4, scan rows 0, 4 and 8 become image rows 0, 1 and 2; the rows
                // between are skipped, not averaged.
                if (y_ % factor_ == 0) KeepRow(y_ / factor_);
                filled_ = 0;
                ++y_;
            }
        }
        return 0;
    }

    uint64_t received() const { return received_; }
    bool started() const { return started_; }

private:
    // Sample i of the row (0 for the first sample of the first pixel),
    // scaled to 0..255.
    int Sample(size_t i) const {
        switch (bits_) {
        case 8:
            return row_[i];
        case 16:
            // Most significant byte first.
            return row_[2 * i];
        default: {
            size_t bit = i * bits_;
            // Samples lie in the byte from its high bits down. With 2 bits, sample 5 starts at bit
            // 10, so byte 1 is shifted right by 4 and masked with 3; a value of 2 is then scaled
            // to 170. Depths of 1, 2 and 4 never straddle a byte.
            int v = (row_[bit / 8] >> (8 - bits_ - bit % 8)) & ((1 << bits_) - 1);
            return v * 255 / ((1 << bits_) - 1);
        }
        }
    }

    // Takes the first pixel of each group of factor_ columns. The last column times factor_ stays
    // below the scan's width, so no sample is read past the row.
    void KeepRow(int row) {
        ui::Color *out = image_.pixels.data() + static_cast<size_t>(row) * image_.columns;
        for (int column = 0; column < image_.columns; ++column) {
            size_t x = static_cast<size_t>(column) * factor_;
            ui::Color c;
            // Three samples are read as red, green and blue in that order; photometric_ matters
            // only for single samples.
            if (samples_ == 3) {
                c = static_cast<ui::Color>(Sample(3 * x)) << 16 | static_cast<ui::Color>(Sample(3 * x + 1)) << 8 |
                    static_cast<ui::Color>(Sample(3 * x + 2));
            } else {
                int g = Sample(x);
                if (photometric_ == kWhiteIsZero) g = 255 - g;
                // Repeats the gray level in all three colour bytes: 0x80 becomes 0x808080.
                c = static_cast<ui::Color>(g) * 0x010101;
            }
            out[column] = c;
        }
    }

    ScannedImage &image_;
    int32_t samples_ = 1, bits_ = 1, photometric_ = kPhotometricUnset;
    int factor_ = 1;
    // Between calls filled_ is below rowBytes_: a row that fills up is handled and the count reset
    // at once.
    size_t rowBytes_ = 0, filled_ = 0;
    std::vector<uint8_t> row_;
    // The scan row being filled, counted before reduction; it reaches the image's length once all
    // rows have come.
    int32_t y_ = 0;
    uint64_t received_ = 0;
    bool started_ = false;
};

// The sink's private memory, whose size SinkMain answers to ZM_DRIVER_EXTRA. It only points to the
// collector and does not own it.
struct SinkArea {
    Collector *collector;
};

// Only zone records are treated here; messages to other records, and those arriving while no
// collector is set, get the default handling.
int32_t ZEL_CALL SinkMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const uint32_t m = ZM_MESSAGE(message);
    if (m == ZM_DRIVER_EXTRA) return sizeof(SinkArea);
    if (!record || record->wType != ZEL_RECORD_ZONE) return ZelDrvDefault2(record, message, p1, p2);
    SinkArea *area = zel::DriverArea<SinkArea>(record);
    Collector *collector = area ? area->collector : nullptr;
    if (collector && m == ZM_DATA_STARTED) {
        int32_t r = 0;
        try {
            // An exception must not travel through the driver library that calls this procedure,
            // so lack of memory becomes an error code. A start that succeeds still goes on to the
            // default handling.
            r = collector->Start(record);
        } catch (const std::bad_alloc &) {
            r = ZERR_NO_MEMORY;
        }
        if (r != 0) return r;
    } else if (collector && m == ZM_PUT_DATA) {
        // The low word of p1 is the byte count and p2 the address. The data ends here and is not
        // passed on.
        return collector->Receive(reinterpret_cast<const uint8_t *>(p2), ZEL_LOWORD(p1));
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// The preview's sink, loaded as a driver for one scan.
class Sink {
public:
    // Stops at the first failure, which status() then reports. The collector pointer is set after
    // loading, because the private area exists only from then on.
    explicit Sink(Collector &collector) {
        status_ = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(&SinkMain), &handle_, ZEL_LOAD_PROCEDURE);
        if (status_ != 0) return;
        zel::PrivateArea<SinkArea>(handle_.Self)->collector = &collector;
        // These are the tags Start reads back from the zone.
        for (uint16_t tag : {uint16_t{ZEL_TAG_IMAGE_WIDTH}, uint16_t{ZEL_TAG_IMAGE_LENGTH},
                             uint16_t{ZEL_TAG_SAMPLES_PER_PIXEL}, uint16_t{ZEL_TAG_BITS_PER_SAMPLE}, kTagPhotometric})
            if (status_ == 0) status_ = ZelTagCreate(&handle_, 0, tag, ZEL_TYPE_LONG);
        for (uint16_t tag : {ZEL_TAG_X_RESOLUTION, ZEL_TAG_Y_RESOLUTION})
            if (status_ == 0) status_ = ZelTagCreate(&handle_, 0, tag, ZEL_TYPE_RATIONAL);
        if (status_ == 0) status_ = ZelTagSetLong(&handle_, kTagPhotometric, 0, kPhotometricUnset);
    }
    // ScanPreview declares the sink before PipeAside, so the pipe is put back before the sink is
    // unloaded.
    ~Sink() { ZelDrvUnload(&handle_); }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
    int32_t status() const { return status_; }
    const ZelDrvHandle &handle() const { return handle_; }

private:
    ZelDrvHandle handle_{};
    int32_t status_ = 0;
};

// The record's destination and split, replaced by the sink for as long as
// the object lives.
class PipeAside {
public:
    PipeAside(ZelDrvD *record, const ZelDrvHandle &sink) : record_(record) {
        // The old destination and split are read first, since the links made below replace them.
        ZelDrvSend(record_, ZM_GET_LINK, 0, reinterpret_cast<uintptr_t>(&destination_));
        ZelDrvSend(record_, ZM_GET_SPLIT, 0, reinterpret_cast<uintptr_t>(&split_));
        // A split left in place would receive the preview's zone beside the sink.
        if (split_.Self) ZelDrvSend(record_, ZM_SPLIT, 0, 0);
        status_ = ZelDrvSend(record_, ZM_LINK, reinterpret_cast<uintptr_t>(&sink), 0);
    }
    ~PipeAside() {
        // Runs even when linking the sink failed. A record that had no destination is linked to
        // none again.
        ZelDrvSend(record_, ZM_LINK, destination_.Self ? reinterpret_cast<uintptr_t>(&destination_) : 0, 0);
        if (split_.Self) ZelDrvSend(record_, ZM_SPLIT, reinterpret_cast<uintptr_t>(&split_), 0);
    }
    PipeAside(const PipeAside &) = delete;
    PipeAside &operator=(const PipeAside &) = delete;
    int32_t status() const { return status_; }

private:
    ZelDrvD *record_;
    ZelDrvHandle destination_{}, split_{};
    int32_t status_ = 0;
};

// Rounds to the nearest whole number: 11811/100 gives 118. Zero marks a fraction that is not
// positive or rounds to nothing, and PreviewResolution does not use it as a resolution. The sum is
// 64-bit so that it cannot overflow.
int32_t WholeDotsPerInch(const int32_t *pair) {
    if (pair[0] <= 0 || pair[1] <= 0) return 0;
    return static_cast<int32_t>((int64_t{pair[0]} + pair[1] / 2) / pair[1]);
}

// The scanner in the preview's mode, resolution and area: the settings it
// takes are kept; those it refuses stay as they were.
void SetPreviewSettings(ZelDrvD *record, int previewHeight) {
    struct Mode {
        int32_t samples, bits;
    };
    // Colour is tried before gray, and a mode counts only when both tags are accepted. If neither
    // is, the scan goes on with what the driver then holds.
    for (Mode mode : {Mode{3, 8}, Mode{1, 8}}) {
        if (ZelTagSetLong(record, ZEL_TAG_SAMPLES_PER_PIXEL, 0, mode.samples) == 0 &&
            ZelTagSetLong(record, ZEL_TAG_BITS_PER_SAMPLE, 0, mode.bits) == 0)
            break;
    }
    // The position comes first because the largest length depends on it, and that maximum has to
    // describe the whole sheet.
    ZelTagSetLong(record, ZEL_TAG_X_POSITION, 0, 0);
    ZelTagSetLong(record, ZEL_TAG_Y_POSITION, 0, 0);
    int64_t maxLength = ReadLongChoice(record, ZEL_TAG_IMAGE_LENGTH, ZEL_CHOICE_LAST).value_or(0);
    Resolution y = ReadResolution(record, ZEL_TAG_Y_RESOLUTION);
    if (auto dpi = PreviewResolution(record, previewHeight, maxLength, y)) {
        const int32_t pair[2] = {*dpi, 1};
        ZelTagSetRational(record, ZEL_TAG_X_RESOLUTION, 0, pair);
        ZelTagSetRational(record, ZEL_TAG_Y_RESOLUTION, 0, pair);
    }
    // The resolution may have moved the area: the positions first, so that
    // the sizes' maxima are those of the whole sheet.
    ZelTagSetLong(record, ZEL_TAG_X_POSITION, 0, 0);
    ZelTagSetLong(record, ZEL_TAG_Y_POSITION, 0, 0);
    for (uint16_t tag : {ZEL_TAG_IMAGE_WIDTH, ZEL_TAG_IMAGE_LENGTH})
        if (auto maximum = ReadLongChoice(record, tag, ZEL_CHOICE_LAST)) ZelTagSetLong(record, tag, 0, *maximum);
}

// Pulls until a step answers a negative value, which is also how a normal end arrives:
// ZERR_END_OF_ZONE is turned into success. Progress is judged by the bytes that reach the
// collector, not by the step's answer.
int32_t RunZone(ZelDrvD *record, const Collector &collector) {
    ZelDrvRunContext *run = nullptr;
    int32_t r = ZelDrvRunStart(record, &run);
    if (r != 0) return r;
    std::vector<uint8_t> buffer(kPullBytes);
    int idle = 0;
    for (;;) {
        uint64_t before = collector.received();
        r = ZelDrvRunStep(run, buffer.data(), kPullBytes, 0);
        if (r < 0) break;
        idle = collector.received() == before ? idle + 1 : 0;
        if (idle > kIdlePullLimit) {
            r = ZERR_CONTROL_SOFTWARE;
            break;
        }
    }
    if (ZelErrorNumber(r) == ZERR_END_OF_ZONE) r = 0;
    // Closes the run on success and failure alike; its own error counts only when the pulling had
    // none.
    int32_t ended = ZelDrvRunDone(run);
    return r != 0 ? r : ended;
}

}  // namespace

std::optional<int32_t> PreviewResolution(const void *record, int previewHeight, int64_t maxLength,
                                         Resolution resolution) {
    resolution = resolution.Sanitized();
    // The page holds maxLength x den / num inches; r dots per inch give it
    // r x maxLength x den / num rows.
    int64_t wanted = 1;
    // Without a page length or preview height the wish stays at 1, so a list gives its smallest
    // resolution.
    if (maxLength > 0 && previewHeight > 0) {
        int64_t perInch = maxLength * resolution.denominator;
        // Rounded up so that the rows suffice: 400 preview pixels for a page of 3300 pixels at 300
        // dpi need 36.4, so 37.
        wanted = std::max<int64_t>(1, (int64_t{previewHeight} * resolution.numerator + perInch - 1) / perInch);
    }
    uint32_t flags = 0;
    if (ZelChoiceGetFlags(record, ZEL_TAG_X_RESOLUTION, &flags) != 0) return std::nullopt;
    int32_t pair[2] = {0, 0};
    if (flags & ZEL_CHOICE_RANGE) {
        int32_t low = 0, high = 0, step = 0;
        if (ZelChoiceGetRational(record, ZEL_TAG_X_RESOLUTION, ZEL_CHOICE_FIRST, pair) != 0) return std::nullopt;
        low = WholeDotsPerInch(pair);
        if (ZelChoiceGetRational(record, ZEL_TAG_X_RESOLUTION, ZEL_CHOICE_LAST, pair) != 0) return std::nullopt;
        high = WholeDotsPerInch(pair);
        // A step that cannot be read or rounds to less than 1 counts as 1.
        step = ZelChoiceGetRational(record, ZEL_TAG_X_RESOLUTION, ZEL_CHOICE_STEP, pair) == 0
                   ? std::max(WholeDotsPerInch(pair), 1)
                   : 1;
        if (low <= 0 || high < low) return std::nullopt;
        TagRange range{true, true, low, high, step};
        return SnapToRange(wanted, range).value;
    }
    uint16_t count = 0;
    if (ZelChoiceGetCount(record, ZEL_TAG_X_RESOLUTION, &count) != 0 || count == 0) return std::nullopt;
    // One pass finds both, so the list need not be sorted. From 75, 150 and 300, a wish of 37
    // gives 75 and a wish of 400 gives 300.
    std::optional<int32_t> smallestEnough, largest;
    for (uint16_t i = 0; i < count; ++i) {
        if (ZelChoiceGetRational(record, ZEL_TAG_X_RESOLUTION, i, pair) != 0) continue;
        int32_t dpi = WholeDotsPerInch(pair);
        if (dpi <= 0) continue;
        if (!largest || dpi > *largest) largest = dpi;
        if (dpi >= wanted && (!smallestEnough || dpi < *smallestEnough)) smallestEnough = dpi;
    }
    return smallestEnough ? smallestEnough : largest;
}

// The declaration order matters: the sink refers to the collector and the collector to scanned,
// and they are destroyed in reverse.
int32_t ScanPreview(ZelDrvD *record, int previewHeight, ScannedImage *image) {
    if (!record || !image) return ZERR_BAD_PARAM;
    ScannedImage scanned;
    Collector collector(scanned);
    Sink sink(collector);
    if (sink.status() != 0) return sink.status();
    // If saving fails, the scan stops before the pipe or a setting was touched.
    int32_t r = ZelTagSaveValue(record, 0);
    if (r != 0) return r;
    {
        PipeAside aside(record, sink.handle());
        r = aside.status();
        if (r == 0) {
            SetPreviewSettings(record, previewHeight);
            r = RunZone(record, collector);
        }
        // Back to the user's settings while the sink is still the only
        // receiver: the drivers behind never saw the preview's.
        ZelTagRestoreValue(record, 0);
    }
    // A zone that ended short shows what came; one that never started its
    // data gave nothing to show.
    if (r == 0 && !collector.started()) r = ZERR_CONTROL_SOFTWARE;
    if (r == 0) *image = std::move(scanned);
    return r;
}

}  // namespace zel::dialogs
