// The two ends of a benchmark's pipe that keep their data in memory: a
// scanner that hands an image's bytes on in buffers of what the next
// driver asks for (65535 bytes at most) without copying them, and a sink
// that counts what reaches it, keeping it on request. Both are the
// application's procedures, loaded as drivers with ZEL_LOAD_PROCEDURE.
#pragma once

#include <zel/zel.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::bench {

using Bytes = std::vector<uint8_t>;

// Set bytes in the source's private area (ZelDrvDPrivate(handle.Self))
// before the first zone; every zone hands them on from the start.
struct MemorySourceArea {
    const Bytes *bytes;
    size_t offset;
};

inline int32_t ZEL_CALL MemorySourceMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_DRIVER_EXTRA: return sizeof(MemorySourceArea);
    case ZM_ZONE_STARTED:
        static_cast<MemorySourceArea *>(ZelDrvDPrivate(ZelDrvDDriver(record)))->offset = 0;
        break;
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE) {
            auto *area = static_cast<MemorySourceArea *>(ZelDrvDPrivate(ZelDrvDDriver(record)));
            const Bytes &bytes = *area->bytes;
            if (area->offset == bytes.size()) return ZERR_END_OF_ZONE;
            const size_t n = std::min<size_t>(ZEL_LOWORD(p1), bytes.size() - area->offset);
            auto *data = const_cast<uint8_t *>(bytes.data() + area->offset);
            area->offset += n;
            const int32_t r = ZelDrvPutDataDest(record, data, static_cast<uint16_t>(n), 0);
            return r < 0 ? r : 0;
        }
        break;
    default: break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// keep null: count only.
struct MemorySinkArea {
    Bytes *keep;
    uint64_t bytes;
};

inline int32_t ZEL_CALL MemorySinkMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) == ZM_DRIVER_EXTRA) return sizeof(MemorySinkArea);
    if (ZM_MESSAGE(message) == ZM_PUT_DATA && record->wType == ZEL_RECORD_ZONE) {
        auto *area = static_cast<MemorySinkArea *>(ZelDrvDPrivate(ZelDrvDDriver(record)));
        const auto *bytes = reinterpret_cast<const uint8_t *>(p2);
        if (area->keep) area->keep->insert(area->keep->end(), bytes, bytes + ZEL_LOWORD(p1));
        area->bytes += ZEL_LOWORD(p1);
        return 0;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

}  // namespace zel::bench
