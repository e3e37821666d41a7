/*
 * Receives the pipe's messages as its last driver and feeds an ImageWriter with them. Main finds
 * the ImageSink through the driver record's private area: a zone's start creates the tags, the
 * data's start reads them into a PageGeometry and opens the writer's page, and each data message
 * is passed on as bytes. EndPage is called from outside the pipe once the zone is over. Errors go
 * back to the pipe as bare codes, while the first message is kept in failure_ for the caller. A
 * writer has to be set before data start.
 */
#include "image_sink.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>
#include <span>

#include <zel/driver.hpp>

namespace zelscan {

namespace {

// The private area of the sink's driver record.
struct SinkArea {
    // Not owned; Load stores it after ZelDrvLoad has returned, so the messages handled during
    // loading must not need it.
    ImageSink *sink;
};

// Used with zone and stack records alike; the answer may be null, which Main turns into an error
// code.
ImageSink *SinkOf(ZelDrvD *record) {
    SinkArea *area = zel::DriverArea<SinkArea>(record);
    return area ? area->sink : nullptr;
}

constexpr uint16_t kTagColorMap = 320;
// The long tags of a page's format.
constexpr uint16_t kFormatTags[] = {ZEL_TAG_IMAGE_WIDTH,     ZEL_TAG_IMAGE_LENGTH,    ZEL_TAG_SAMPLES_PER_PIXEL,
                                    ZEL_TAG_BITS_PER_SAMPLE, ZEL_TAG_COMPRESSION,     262 /* photometric */,
                                    266 /* fill order */,    284 /* planar configuration */,
                                    ZEL_TAG_GROUP3_OPTIONS};

// Whether the driver in front set the zone's tag: the store records a
// tag's default at its first set, and a length of 0 says "not held".
bool Received(ZelDrvD *zone, uint16_t tag) {
    uint32_t flags = 0, length = 0;
    return ZelTagGetFlags(zone, tag, &flags) == 0 && (flags & ZEL_TAGF_DEFAULT_SET) &&
           ZelTagGetLength(zone, tag, &length) == 0 && length > 0;
}

// No value means the tag was not received, which is kept apart from a received 0 so that each
// caller can choose its own default.
std::optional<int32_t> ReadLong(ZelDrvD *record, uint16_t tag) {
    int32_t value = 0;
    if (!Received(record, tag) || ZelTagGetLong(record, tag, 0, &value) != 0) return std::nullopt;
    return value;
}

// A pair such as 600/2 gives 300. A missing tag or a part that is zero or negative gives 0, which
// also keeps the division from a zero denominator.
double ReadDotsPerInch(ZelDrvD *record, uint16_t tag) {
    int32_t pair[2] = {0, 0};
    if (!Received(record, tag) || ZelTagGetRational(record, tag, 0, pair) != 0 || pair[0] <= 0 || pair[1] <= 0)
        return 0;
    return static_cast<double>(pair[0]) / pair[1];
}

std::vector<uint16_t> ReadColorMap(ZelDrvD *zone) {
    uint32_t length = 0;
    uint16_t type = 0;
    // The length is later narrowed to 16 bits for ZelTagGetLongMany, hence the limit of 0xFFFF;
    // another type than SHORT would make the copy below read entries of the wrong size.
    if (!Received(zone, kTagColorMap) || ZelTagGetLength(zone, kTagColorMap, &length) != 0 || length == 0 ||
        length > 0xFFFF || ZelTagGetType(zone, kTagColorMap, &type) != 0 || type != ZEL_TYPE_SHORT)
        return {};
    uintptr_t word = 0;
    if (ZelTagGetLongMany(zone, kTagColorMap, static_cast<uint16_t>(length), &word) != 0) return {};
    std::vector<uint16_t> map(length);
    // Up to four bytes of values lie in the word itself, more are reached through it as an
    // address: 2 entries (4 bytes) are copied from the word, 768 entries (1536 bytes) from where
    // it points.
    const void *source = length * sizeof(uint16_t) <= 4 ? static_cast<const void *>(&word)
                                                         : reinterpret_cast<const void *>(word);
    std::memcpy(map.data(), source, length * sizeof(uint16_t));
    return map;
}

}  // namespace

ImageSink::~ImageSink() { ZelDrvUnload(&handle_); }

Status ImageSink::Load() {
    int32_t r = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(&ImageSink::Main), &handle_, ZEL_LOAD_PROCEDURE);
    // From here on Main can reach this object, whose address must therefore not change while the
    // driver is loaded; the class allows no copies.
    if (r == 0) zel::PrivateArea<SinkArea>(handle_.Self)->sink = this;
    if (r != 0) {
        char text[ZEL_STRING_WORK_SIZE] = {};
        ZelDrvGetError(nullptr, nullptr, r, text, sizeof text);
        ZelDrvUnload(&handle_);
        return Status::Failure(std::string("cannot set up the image output: ") + text);
    }
    return {};
}

// Later refusals are mostly consequences of the first, so only the first status is kept. The pipe
// sees the same code for all of them.
int32_t ImageSink::Refuse(Status status) {
    if (failure_.ok()) failure_ = std::move(status);
    return ZERR_CANT_WRITE;
}

int32_t ImageSink::DataStarted(ZelDrvD *zone) {
    if (!writer_) return Refuse(Status::Failure("no image output is open"));
    if (pageOpen_) return Refuse(Status::Failure("a page started before the last one ended"));
    PageGeometry g;
    // Three outcomes: a missing tag gives the fallback, a positive value itself, zero or a
    // negative value 0. A missing width thus becomes 0, which the writer's page check refuses.
    auto positive = [](std::optional<int32_t> v, uint32_t fallback) {
        return !v ? fallback : *v > 0 ? static_cast<uint32_t>(*v) : 0u;
    };
    g.width = positive(ReadLong(zone, ZEL_TAG_IMAGE_WIDTH), 0);
    g.length = positive(ReadLong(zone, ZEL_TAG_IMAGE_LENGTH), 0);
    // Capped before narrowing, because 65537 samples would otherwise wrap to 1 and pass as an
    // ordinary gray page.
    g.samplesPerPixel = static_cast<uint16_t>(std::min(0xFFFFu, positive(ReadLong(zone, ZEL_TAG_SAMPLES_PER_PIXEL), 1)));
    g.bitsPerSample = static_cast<uint16_t>(std::min(0xFFFFu, positive(ReadLong(zone, ZEL_TAG_BITS_PER_SAMPLE), 1)));
    g.xResolution = ReadDotsPerInch(zone, ZEL_TAG_X_RESOLUTION);
    g.yResolution = ReadDotsPerInch(zone, ZEL_TAG_Y_RESOLUTION);
    g.compression = static_cast<uint16_t>(std::min(0xFFFFu, positive(ReadLong(zone, 259), 1)));
    if (std::optional<int32_t> p = ReadLong(zone, 262); p && *p >= 0 && *p <= 0xFFFF)
        g.photometricGiven = static_cast<uint16_t>(*p);
    g.fillOrder = positive(ReadLong(zone, 266), 1) == 2 ? 2 : 1;
    g.colorMap = ReadColorMap(zone);
    g.fileFormat = fileFormat_;
    // The G3 options the pipe's coder reports (the compression adapter
    // does), else those it was given.
    const std::optional<int32_t> options = ReadLong(zone, ZEL_TAG_GROUP3_OPTIONS);
    g.group3Options = options && *options >= 0 ? static_cast<uint32_t>(*options) : group3Options_;
    // With one sample per pixel there are no planes to separate, and coded data are passed on
    // unread, so the arrangement matters for uncoded colour only.
    if (std::optional<int32_t> planar = ReadLong(zone, 284);
        planar && *planar != 1 && g.samplesPerPixel > 1 && !g.Coded())
        return Refuse(Status::Failure("the pipe delivers colour planes one after another (planar configuration " +
                                      std::to_string(*planar) + "), which zelscan cannot write"));
    // The page counts as open only once the writer has taken it. After a refusal pageOpen_ stays
    // false, and bytes that still arrive are refused without replacing the first message.
    Status status = writer_->BeginPage(g);
    if (!status) return Refuse(std::move(status));
    geometry_ = g;
    bytesReceived_ = 0;
    pageOpen_ = true;
    return 0;
}

int32_t ImageSink::Receive(const uint8_t *bytes, size_t count) {
    if (!pageOpen_) return Refuse(Status::Failure("image bytes arrived before the page started"));
    // An empty message is accepted before the pointer is looked at, so a null buffer is an error
    // only together with a count.
    if (count == 0) return 0;
    if (!bytes) return Refuse(Status::Failure("the pipe sent image bytes without a buffer"));
    Status status = writer_->Write(std::span<const uint8_t>(bytes, count));
    if (!status) return Refuse(std::move(status));
    bytesReceived_ += count;
    return 0;
}

// Bytes on the stack record: a filter's file finished as the stack ends.
int32_t ImageSink::ReceiveStackBytes(const uint8_t *bytes, size_t count) {
    // Unlike Receive this asks for no open page, since these bytes belong to the whole file.
    if (count == 0) return 0;
    if (!writer_) return Refuse(Status::Failure("no image output is open"));
    if (!bytes) return Refuse(Status::Failure("the pipe sent bytes without a buffer"));
    Status status = writer_->WriteStackBytes(std::span<const uint8_t>(bytes, count));
    if (!status) return Refuse(std::move(status));
    return 0;
}

Status ImageSink::EndPage() {
    if (!pageOpen_) return Status::Failure("the scan delivered no page");
    // Cleared before the writer is asked, so a page that fails its final check is over for the
    // sink as well.
    pageOpen_ = false;
    return writer_->EndPage();
}

// The zone gets the format tags before the default handler starts the
// zone: the settings are forwarded into them.
int32_t ImageSink::ZoneStarted(ZelDrvD *zone, uint32_t message, uintptr_t p1, uintptr_t p2) {
    // The tags must exist before the default handler runs, so the first one that cannot be created
    // ends the zone's start with its code.
    for (uint16_t tag : kFormatTags)
        if (int32_t r = ZelTagCreate(zone, 0, tag, ZEL_TYPE_LONG)) return r;
    for (uint16_t tag : {ZEL_TAG_X_RESOLUTION, ZEL_TAG_Y_RESOLUTION})
        if (int32_t r = ZelTagCreate(zone, 0, tag, ZEL_TYPE_RATIONAL)) return r;
    if (int32_t r = ZelTagCreate(zone, 0, kTagColorMap, ZEL_TYPE_SHORT)) return r;
    return ZelDrvDefault2(zone, message, p1, p2);
}

int32_t ZEL_CALL ImageSink::Main(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    // The library calls this procedure through its own interface, so no C++ exception may leave
    // it; each becomes an error code.
    try {
        switch (ZM_MESSAGE(message)) {
        case ZM_DRIVER_EXTRA:
            return static_cast<int32_t>(sizeof(SinkArea));
        case ZM_ZONE_STARTED:
            if (record && record->wType == ZEL_RECORD_ZONE) return ZoneStarted(record, message, p1, p2);
            break;
        case ZM_DATA_STARTED:
            if (record && record->wType == ZEL_RECORD_ZONE) {
                // The default handling comes first, and if it fails the writer is not touched.
                int32_t r = ZelDrvDefault2(record, message, p1, p2);
                if (r != 0) return r;
                ImageSink *sink = SinkOf(record);
                return sink ? sink->DataStarted(record) : ZERR_CONTROL_SOFTWARE;
            }
            break;
        case ZM_PUT_DATA:
            if (record && record->wType == ZEL_RECORD_ZONE) {
                ImageSink *sink = SinkOf(record);
                // p2 carries the buffer's address and the low word of p1 the byte count; the bytes
                // are handed over within this call.
                return sink ? sink->Receive(reinterpret_cast<const uint8_t *>(p2), ZEL_LOWORD(p1))
                            : ZERR_CONTROL_SOFTWARE;
            }
            if (record && record->wType == ZEL_RECORD_STACK) {
                ImageSink *sink = SinkOf(record);
                return sink ? sink->ReceiveStackBytes(reinterpret_cast<const uint8_t *>(p2), ZEL_LOWORD(p1))
                            : ZERR_CONTROL_SOFTWARE;
            }
            break;
        default:
            break;
        }
        return ZelDrvDefault2(record, message, p1, p2);
    } catch (const std::bad_alloc &) {
        return ZERR_NO_MEMORY;
    } catch (...) {
        return ZERR_CONTROL_SOFTWARE;
    }
}

}  // namespace zelscan
