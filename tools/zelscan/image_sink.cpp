#include "image_sink.h"

#include <initializer_list>
#include <new>
#include <span>

#include <zel/driver.hpp>

namespace zelscan {

namespace {

// The private area of the sink's driver record.
struct SinkArea {
    ImageSink *sink;
};

ImageSink *SinkOf(ZelDrvD *record) {
    SinkArea *area = zel::DriverArea<SinkArea>(record);
    return area ? area->sink : nullptr;
}

// The photometric interpretation, as TIFF numbers it.
constexpr uint16_t kTagPhotometric = 262;

int32_t ReadLong(ZelDrvD *record, uint16_t tag, int32_t fallback = 0) {
    int32_t value = 0;
    return ZelTagGetLong(record, tag, 0, &value) == 0 ? value : fallback;
}

double ReadDotsPerInch(ZelDrvD *record, uint16_t tag) {
    int32_t pair[2] = {0, 0};
    if (ZelTagGetRational(record, tag, 0, pair) != 0 || pair[0] <= 0 || pair[1] <= 0) return 0;
    return static_cast<double>(pair[0]) / pair[1];
}

}  // namespace

ImageSink::~ImageSink() { ZelDrvUnload(&handle_); }

Status ImageSink::Load() {
    int32_t r = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(&ImageSink::Main), &handle_, ZEL_LOAD_PROCEDURE);
    if (r == 0) {
        zel::PrivateArea<SinkArea>(handle_.Self)->sink = this;
        for (uint16_t tag : std::initializer_list<uint16_t>{ZEL_TAG_IMAGE_WIDTH, ZEL_TAG_IMAGE_LENGTH,
                                                            ZEL_TAG_SAMPLES_PER_PIXEL, ZEL_TAG_BITS_PER_SAMPLE,
                                                            ZEL_TAG_COMPRESSION, kTagPhotometric,
                                                            ZEL_TAG_GROUP3_OPTIONS})
            if (r == 0) r = ZelTagCreate(&handle_, 0, tag, ZEL_TYPE_LONG);
        // Until the pipe says otherwise: rows, nothing said of their values.
        if (r == 0) r = ZelTagSetLong(&handle_, ZEL_TAG_COMPRESSION, 0, 1);
        if (r == 0) r = ZelTagSetLong(&handle_, kTagPhotometric, 0, -1);
        for (uint16_t tag : {ZEL_TAG_X_RESOLUTION, ZEL_TAG_Y_RESOLUTION})
            if (r == 0) r = ZelTagCreate(&handle_, 0, tag, ZEL_TYPE_RATIONAL);
    }
    if (r != 0) {
        char text[ZEL_STRING_WORK_SIZE] = {};
        ZelDrvGetError(nullptr, nullptr, r, text, sizeof text);
        ZelDrvUnload(&handle_);
        return Status::Failure(std::string("cannot set up the image output: ") + text);
    }
    return {};
}

int32_t ImageSink::Refuse(Status status) {
    if (failure_.ok()) failure_ = std::move(status);
    return ZERR_CANT_WRITE;
}

int32_t ImageSink::DataStarted(ZelDrvD *zone) {
    if (!writer_) return Refuse(Status::Failure("no image output is open"));
    if (pageOpen_) return Refuse(Status::Failure("a page started before the last one ended"));
    PageGeometry g;
    auto positive = [](int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0u; };
    g.width = positive(ReadLong(zone, ZEL_TAG_IMAGE_WIDTH));
    g.length = positive(ReadLong(zone, ZEL_TAG_IMAGE_LENGTH));
    g.samplesPerPixel = static_cast<uint16_t>(positive(ReadLong(zone, ZEL_TAG_SAMPLES_PER_PIXEL)));
    g.bitsPerSample = static_cast<uint16_t>(positive(ReadLong(zone, ZEL_TAG_BITS_PER_SAMPLE)));
    g.xResolution = ReadDotsPerInch(zone, ZEL_TAG_X_RESOLUTION);
    g.yResolution = ReadDotsPerInch(zone, ZEL_TAG_Y_RESOLUTION);
    const int32_t compression = ReadLong(zone, ZEL_TAG_COMPRESSION, 1);
    g.compression = compression > 0 && compression <= 0xFFFF ? static_cast<uint16_t>(compression) : 1;
    g.photometric = ReadLong(zone, kTagPhotometric, -1);
    g.group3Options = static_cast<uint32_t>(ReadLong(zone, ZEL_TAG_GROUP3_OPTIONS, 0));
    Status status = writer_->BeginPage(g);
    if (!status) return Refuse(std::move(status));
    geometry_ = g;
    bytesReceived_ = 0;
    pageOpen_ = true;
    return 0;
}

int32_t ImageSink::Receive(const uint8_t *bytes, size_t count) {
    if (!pageOpen_) return Refuse(Status::Failure("image bytes arrived before the page started"));
    if (count == 0) return 0;
    if (!bytes) return Refuse(Status::Failure("the pipe sent image bytes without a buffer"));
    Status status = writer_->Write(std::span<const uint8_t>(bytes, count));
    if (!status) return Refuse(std::move(status));
    bytesReceived_ += count;
    return 0;
}

Status ImageSink::EndPage() {
    if (!pageOpen_) return Status::Failure("the scan delivered no page");
    pageOpen_ = false;
    return writer_->EndPage();
}

int32_t ZEL_CALL ImageSink::Main(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    try {
        switch (ZM_MESSAGE(message)) {
        case ZM_DRIVER_EXTRA:
            return static_cast<int32_t>(sizeof(SinkArea));
        case ZM_DATA_STARTED:
            if (record && record->wType == ZEL_RECORD_ZONE) {
                int32_t r = ZelDrvDefault2(record, message, p1, p2);
                if (r != 0) return r;
                ImageSink *sink = SinkOf(record);
                return sink ? sink->DataStarted(record) : ZERR_CONTROL_SOFTWARE;
            }
            break;
        case ZM_PUT_DATA:
            if (record && record->wType == ZEL_RECORD_ZONE) {
                ImageSink *sink = SinkOf(record);
                return sink ? sink->Receive(reinterpret_cast<const uint8_t *>(p2), ZEL_LOWORD(p1))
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
