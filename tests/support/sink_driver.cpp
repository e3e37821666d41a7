/*
 * Keeps the data that driver messages bring to zone and stack records. The constructor loads Main
 * as a driver procedure and stores the object's address in the driver record's private area, where
 * Main and StackMessage find it again from a child record. Start messages add entries to zones and
 * stacks, data messages fill them, and AllBytes() joins the two by zonesBefore.
 */
#include "support/sink_driver.h"

#include <zel/driver.hpp>

namespace zel::test {
namespace {

struct SinkArea {
    SinkDriver *sink;
};
struct StackArea {
    size_t index;  // in SinkDriver::stacks
};

int32_t ReadLong(ZelDrvD *record, uint16_t tag) {
    int32_t value = -1;
    return ZelTagGetLong(record, tag, 0, &value) == 0 ? value : -1;
}

}  // namespace

SinkDriver::SinkDriver() {
    status_ = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(&SinkDriver::Main), &handle_, ZEL_LOAD_PROCEDURE);
    if (status_ != 0) return;
    zel::PrivateArea<SinkArea>(handle_.Self)->sink = this;
    // After a failure the remaining tags are skipped, so status_ keeps the first failing answer.
    for (uint16_t tag : {ZEL_TAG_IMAGE_WIDTH, ZEL_TAG_IMAGE_LENGTH, ZEL_TAG_SAMPLES_PER_PIXEL, ZEL_TAG_BITS_PER_SAMPLE})
        if (status_ == 0) status_ = ZelTagCreate(&handle_, 0, tag, ZEL_TYPE_LONG);
    if (status_ == 0) status_ = ZelTagCreate(&handle_, 0, ZEL_TAG_X_RESOLUTION, ZEL_TYPE_RATIONAL);
}

SinkDriver::~SinkDriver() { ZelDrvUnload(&handle_); }

std::vector<uint8_t> SinkDriver::AllBytes() const {
    std::vector<uint8_t> all;
    // With zones A and B and a stack that ended after both (zonesBefore 2), the loop gives A and
    // B, and the last call, with zones.size(), adds the stack's bytes.
    auto stacksAt = [&](size_t zonesBefore) {
        for (const SinkStack &stack : stacks)
            if (stack.zonesBefore == zonesBefore) all.insert(all.end(), stack.bytes.begin(), stack.bytes.end());
    };
    for (size_t i = 0; i < zones.size(); ++i) {
        stacksAt(i);
        all.insert(all.end(), zones[i].bytes.begin(), zones[i].bytes.end());
    }
    stacksAt(zones.size());
    return all;
}

// Data can come while zones is empty, for instance after Clear() in the middle of a zone; an entry
// is then made for it.
SinkZone &SinkDriver::Current() {
    if (zones.empty()) zones.emplace_back();
    return zones.back();
}

int32_t SinkDriver::StackMessage(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    SinkDriver *sink = zel::DriverArea<SinkArea>(record)->sink;
    StackArea *area = zel::PrivateArea<StackArea>(record);
    switch (ZM_MESSAGE(message)) {
    case ZM_STACK_STARTED:
        // An index, not a pointer, because stacks may move its elements as it grows.
        area->index = sink->stacks.size();
        sink->stacks.push_back({{}, sink->zones.size(), false});
        break;
    case ZM_PUT_DATA: {
        if (area->index >= sink->stacks.size()) return 0;  // forgotten by Clear
        const auto *bytes = reinterpret_cast<const uint8_t *>(p2);
        const size_t count = ZEL_LOWORD(p1);
        if (sink->keepBytes && bytes) {
            std::vector<uint8_t> &kept = sink->stacks[area->index].bytes;
            kept.insert(kept.end(), bytes, bytes + count);
        }
        sink->byteCount += count;
        return sink->answer;
    }
    case ZM_END_STACK:
        if (area->index < sink->stacks.size()) {
            SinkStack &stack = sink->stacks[area->index];
            stack.ended = true;
            // Replaces the count taken at the start: if 3 zones started meanwhile, 0 becomes 3 and
            // the stack's bytes follow the third zone's.
            stack.zonesBefore = sink->zones.size();
        }
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

int32_t ZEL_CALL SinkDriver::Main(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    // The size questions are answered before record is examined, so they work with a null one.
    if (ZM_MESSAGE(message) == ZM_DRIVER_EXTRA) return sizeof(SinkArea);
    if (ZM_MESSAGE(message) == ZM_STACK_EXTRA) return sizeof(StackArea);
    if (record && record->wType == ZEL_RECORD_STACK) return StackMessage(record, message, p1, p2);
    if (!record || record->wType != ZEL_RECORD_ZONE) return ZelDrvDefault2(record, message, p1, p2);
    SinkDriver *sink = zel::DriverArea<SinkArea>(record)->sink;
    switch (ZM_MESSAGE(message)) {
    case ZM_ZONE_STARTED:
        sink->zones.emplace_back();
        break;
    case ZM_DATA_STARTED: {
        // Uses the entry ZM_ZONE_STARTED made, unless its data has started already: a second data
        // start gets an entry of its own.
        if (sink->zones.empty() || sink->zones.back().dataStarted) sink->zones.emplace_back();
        SinkZone &zone = sink->zones.back();
        zone.dataStarted = true;
        zone.width = ReadLong(record, ZEL_TAG_IMAGE_WIDTH);
        zone.length = ReadLong(record, ZEL_TAG_IMAGE_LENGTH);
        zone.samples = ReadLong(record, ZEL_TAG_SAMPLES_PER_PIXEL);
        zone.bits = ReadLong(record, ZEL_TAG_BITS_PER_SAMPLE);
        int32_t pair[2] = {0, 1};
        // 600/2 gives 300 and 301/2 gives 150; a zero denominator gives 0, and a failed read
        // leaves -1.
        if (ZelTagGetRational(record, ZEL_TAG_X_RESOLUTION, 0, pair) == 0)
            zone.xResolution = pair[1] ? pair[0] / pair[1] : 0;
        break;
    }
    case ZM_PUT_DATA: {
        const auto *bytes = reinterpret_cast<const uint8_t *>(p2);
        const size_t count = ZEL_LOWORD(p1);
        if (sink->keepBytes && bytes) {
            std::vector<uint8_t> &kept = sink->Current().bytes;
            kept.insert(kept.end(), bytes, bytes + count);
        }
        // Sizes are counted even when keepBytes is false. The message ends here with the test's
        // chosen answer and does not reach the default handler.
        sink->buffers.push_back(count);
        sink->byteCount += count;
        return sink->answer;
    }
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

}  // namespace zel::test
