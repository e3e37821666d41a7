// zelscan's own driver, the last one in the pipe: a procedure loaded as a
// driver. It creates the format tags on each of its zones (the settings
// forwarded down the pipe fill only tags a record has), learns each page's
// format from what the driver in front of it set there when the data
// starts (geometry, bits and samples, compression, photometric
// interpretation, fill order, planar configuration, colour map), and hands
// the bytes that reach its zone to the image writer. A tag that the driver
// in front never set has the pipe's default.
#ifndef ZELSCAN_IMAGE_SINK_H
#define ZELSCAN_IMAGE_SINK_H

#include <zel/zel.h>

#include <cstdint>

#include "image_writer.h"
#include "status.h"

namespace zelscan {

class ImageSink {
public:
    ImageSink() = default;
    ~ImageSink();
    ImageSink(const ImageSink &) = delete;
    ImageSink &operator=(const ImageSink &) = delete;

    // Loads the sink as a driver and creates the tags it receives.
    Status Load();
    const ZelDrvHandle *handle() const { return &handle_; }

    // Where the pages go from now on.
    void SetWriter(ImageWriter *writer) { writer_ = writer; }
    // The file format the pipe's conversion packs the data into (tag
    // 1687's bits 16-31, which the filters do not tell the drivers behind
    // them); 0 when there is none.
    void SetFileFormat(uint16_t format) { fileFormat_ = format; }
    // The G3 options the pipe's coder was given.
    void SetGroup3Options(uint32_t options) { group3Options_ = options; }

    // The page being received: its geometry and how many of its bytes
    // have arrived.
    bool pageOpen() const { return pageOpen_; }
    const PageGeometry &geometry() const { return geometry_; }
    uint64_t bytesReceived() const { return bytesReceived_; }

    // Ends the page once the zone has ended: every row must have come.
    Status EndPage();

    // The writer's failure behind a ZERR_CANT_WRITE that the sink answered
    // to the pipe; ok while there was none.
    const Status &failure() const { return failure_; }

private:
    static int32_t ZEL_CALL Main(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2);
    int32_t DataStarted(ZelDrvD *zone);
    static int32_t ZoneStarted(ZelDrvD *zone, uint32_t message, uintptr_t p1, uintptr_t p2);
    int32_t Receive(const uint8_t *bytes, size_t count);
    int32_t ReceiveStackBytes(const uint8_t *bytes, size_t count);
    int32_t Refuse(Status status);

    ZelDrvHandle handle_{};
    ImageWriter *writer_ = nullptr;
    PageGeometry geometry_;
    uint16_t fileFormat_ = 0;
    uint32_t group3Options_ = 0;
    bool pageOpen_ = false;
    uint64_t bytesReceived_ = 0;
    Status failure_;
};

}  // namespace zelscan

#endif
