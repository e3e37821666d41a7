// The records of a scan over SANE.
//
// A page is one sane_start. On the flatbed a stack holds one page; with a
// feeder source every page start calls sane_start again, and SANE's "no
// documents" ends the stack with "No page was found in the feeder.". The
// page's single zone carries the frame: rows go out as SANE sends them,
// with the padding that SANE may put at the end of a line left out. A
// frame whose length SANE does not know in advance (a hand scanner) and a
// colour scan sent as three frames are read whole first, since the pipe is
// told the image's geometry before its first byte.

#include <algorithm>
#include <cstring>
#include <new>

#include "zelsane.h"

namespace zelsane {
namespace {

// Bytes asked of SANE per read.
constexpr size_t kReadSize = 64 * 1024;
// A frame read whole may hold at most this much.
constexpr size_t kMostBuffered = size_t{1} << 31;

// Private areas. The stack and page areas hold plain values only: the
// library frees a child without an end message when a later driver of the
// pipe refuses its start.
struct StackArea {
    bool feeder;
    int32_t pages;
};

struct PageArea {
    SANE_Parameters parameters;  // of the page's first frame
    bool zoneStarted;
    bool finished;  // the last frame was read to its end
};

struct ZoneData {
    uint32_t width = 0, length = 0;
    uint16_t samples = 1, bits = 8;
    size_t rowBytes = 0, lineBytes = 0;  // ours, and SANE's with its padding
    uint8_t white = 0xFF;
    bool lastFrame = true;
    // A frame read whole, in the pipe's layout.
    bool whole = false;
    std::vector<uint8_t> image;
    size_t sent = 0;
    // A frame as it streams.
    std::vector<uint8_t> chunk;
    size_t chunkUsed = 0, lineOffset = 0;
    uint32_t rows = 0;
    bool end = false;
};

struct ZoneArea {
    ZoneData *data;  // made when the data is first needed
};

StackArea *StackOf(ZelDrvD *record) {
    return record && record->wType == ZEL_RECORD_STACK ? zel::PrivateArea<StackArea>(record) : nullptr;
}

PageArea *PageOf(ZelDrvD *record) {
    return record && record->wType == ZEL_RECORD_PAGE ? zel::PrivateArea<PageArea>(record) : nullptr;
}

bool IsColourPlane(SANE_Frame f) {
    return f == SANE_FRAME_RED || f == SANE_FRAME_GREEN || f == SANE_FRAME_BLUE;
}

// Reads a frame to its end, appending its bytes.
int32_t ReadFrame(Device &device, std::vector<uint8_t> *bytes) {
    std::vector<uint8_t> chunk;
    for (;;) {
        bool end = false;
        if (int32_t r = device.Read(kReadSize, &chunk, &end)) return r;
        if (end) return 0;
        if (bytes->size() + chunk.size() > kMostBuffered) return ZERR_NO_MEMORY;
        bytes->insert(bytes->end(), chunk.begin(), chunk.end());
    }
}

// Rows of whole SANE lines, their padding left out.
void KeepRows(const std::vector<uint8_t> &raw, size_t lineBytes, size_t rowBytes, uint32_t rows,
              uint8_t white, std::vector<uint8_t> *out) {
    out->assign(rowBytes * rows, white);
    for (uint32_t y = 0; y < rows && (y + 1) * lineBytes <= raw.size(); ++y)
        std::memcpy(out->data() + y * rowBytes, raw.data() + y * lineBytes, rowBytes);
}

// Three frames of one colour each, interleaved into RGB rows.
int32_t ReadPlanes(Device &device, ZoneData &z, SANE_Parameters p) {
    std::vector<uint8_t> planes[3];
    size_t lineBytes[3] = {0, 0, 0};
    for (int frames = 0;; ++frames) {
        if (!IsColourPlane(p.format) || p.depth != 8 || p.pixels_per_line != static_cast<SANE_Int>(z.width) ||
            frames >= 3)
            return ZERR_BAD_SCANNER_PARAMS;
        const int plane = p.format - SANE_FRAME_RED;
        lineBytes[plane] = static_cast<size_t>(p.bytes_per_line);
        if (lineBytes[plane] < z.width) return ZERR_BAD_SCANNER_PARAMS;
        planes[plane].clear();
        if (int32_t r = ReadFrame(device, &planes[plane])) return r;
        if (p.last_frame) break;
        FrameInfo next;
        if (int32_t r = device.Start(&next)) return r;
        p = next.parameters;
    }
    uint32_t rows = UINT32_MAX;
    for (int c = 0; c < 3; ++c) {
        if (lineBytes[c] == 0) return ZERR_BAD_SCANNER_PARAMS;  // a colour never came
        rows = std::min<uint32_t>(rows, static_cast<uint32_t>(planes[c].size() / lineBytes[c]));
    }
    if (z.length == 0) z.length = rows;
    z.image.assign(z.rowBytes * z.length, z.white);
    for (uint32_t y = 0; y < std::min(rows, z.length); ++y) {
        uint8_t *row = z.image.data() + y * z.rowBytes;
        for (int c = 0; c < 3; ++c) {
            const uint8_t *line = planes[c].data() + y * lineBytes[c];
            for (uint32_t x = 0; x < z.width; ++x) row[x * 3 + c] = line[x];
        }
    }
    return 0;
}

// Learns the zone's geometry from the page's frame and, where the pipe
// must know more than SANE says up front, reads the frame whole.
int32_t Prepare(ZelDrvD *zone, ZoneArea *area) {
    if (area->data) return 0;
    Scanner *scanner = ScannerOf(zone);
    PageArea *page = PageOf(zone->Parent);
    if (!scanner || !scanner->device || !page) return ZERR_INVALID_STATE;
    const SANE_Parameters &p = page->parameters;
    auto z = std::make_unique<ZoneData>();
    const bool planes = IsColourPlane(p.format);
    z->samples = p.format == SANE_FRAME_GRAY ? 1 : 3;
    z->bits = static_cast<uint16_t>(p.depth);
    // 16-bit samples stay in the machine's byte order, SANE's and the
    // pipe's; colour sent as three frames is taken in 8 bits.
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || (p.depth != 1 && p.depth != 8 && p.depth != 16) ||
        (z->samples == 3 && p.depth == 1) || (planes && p.depth != 8))
        return ZERR_BAD_SCANNER_PARAMS;
    z->width = static_cast<uint32_t>(p.pixels_per_line);
    z->length = p.lines > 0 ? static_cast<uint32_t>(p.lines) : 0;
    z->rowBytes = (uint64_t{z->width} * z->samples * z->bits + 7) / 8;
    z->lineBytes = static_cast<size_t>(p.bytes_per_line);
    z->white = z->bits == 1 ? 0x00 : 0xFF;  // 16-bit white is all ones too
    if (!planes && z->lineBytes < z->rowBytes) return ZERR_BAD_SCANNER_PARAMS;
    if (planes) {
        if (int32_t r = ReadPlanes(*scanner->device, *z, p)) return r;
        z->whole = true;
    } else if (p.lines < 0) {
        std::vector<uint8_t> raw;
        if (int32_t r = ReadFrame(*scanner->device, &raw)) return r;
        z->length = static_cast<uint32_t>(raw.size() / z->lineBytes);
        KeepRows(raw, z->lineBytes, z->rowBytes, z->length, z->white, &z->image);
        z->whole = true;
    }
    if (z->length == 0) return ZERR_BAD_SCANNER_PARAMS;
    if (z->whole) page->finished = true;
    area->data = z.release();
    return 0;
}

// Fills out with the next bytes of a streaming frame. SANE lines beyond
// the announced length are dropped; a frame that ends early is filled up
// with white so that the pipe gets every row it was told of.
int32_t Stream(Device &device, ZoneData &z, uint8_t *out, size_t room, size_t *filled) {
    *filled = 0;
    while (*filled < room && z.rows < z.length) {
        if (z.chunkUsed == z.chunk.size()) {
            if (z.end) {
                if (z.lineOffset < z.rowBytes) {
                    const size_t n = std::min(z.rowBytes - z.lineOffset, room - *filled);
                    std::memset(out + *filled, z.white, n);
                    *filled += n;
                    z.lineOffset += n;
                }
                if (z.lineOffset >= z.rowBytes) {
                    z.lineOffset = 0;
                    ++z.rows;
                }
                continue;
            }
            z.chunkUsed = 0;
            if (int32_t r = device.Read(kReadSize, &z.chunk, &z.end)) return r;
            continue;
        }
        const size_t available = z.chunk.size() - z.chunkUsed;
        size_t n;
        if (z.lineOffset < z.rowBytes) {
            n = std::min({available, z.rowBytes - z.lineOffset, room - *filled});
            std::memcpy(out + *filled, z.chunk.data() + z.chunkUsed, n);
            *filled += n;
        } else {
            n = std::min(available, z.lineBytes - z.lineOffset);  // padding
        }
        z.chunkUsed += n;
        z.lineOffset += n;
        if (z.lineOffset == z.lineBytes) {
            z.lineOffset = 0;
            ++z.rows;
        }
    }
    return 0;
}

// Reads what SANE still has of a frame after its last row, so that the
// next sane_start of a feeder begins a new page.
int32_t Drain(Device &device, ZoneData &z) {
    while (!z.end) {
        if (int32_t r = device.Read(kReadSize, &z.chunk, &z.end)) return r;
    }
    z.chunk.clear();
    z.chunkUsed = 0;
    return 0;
}

int32_t SetGeometry(const ZelDrvHandle *target, const ZoneData &z) {
    const std::pair<uint16_t, int32_t> values[] = {
        {ZEL_TAG_IMAGE_WIDTH, static_cast<int32_t>(z.width)},
        {ZEL_TAG_IMAGE_LENGTH, static_cast<int32_t>(z.length)},
        {ZEL_TAG_SAMPLES_PER_PIXEL, z.samples},
        {ZEL_TAG_BITS_PER_SAMPLE, z.bits},
    };
    for (const auto &[tag, value] : values) {
        const int32_t r = ZelTagSetLong(target, tag, 0, value);
        if (r != 0 && ZelErrorNumber(r) != ZERR_TAG_NOT_FOUND) return r;
    }
    return 0;
}

}  // namespace

int32_t StackExtra() { return static_cast<int32_t>(sizeof(StackArea)); }
int32_t PageExtra() { return static_cast<int32_t>(sizeof(PageArea)); }
int32_t ZoneExtra() { return static_cast<int32_t>(sizeof(ZoneArea)); }

int32_t StackStarted(ZelDrvD *stack, uint32_t message, uintptr_t p1, uintptr_t p2) {
    Scanner *scanner = ScannerOf(stack);
    StackArea *area = zel::PrivateArea<StackArea>(stack);
    area->feeder = scanner->hasSource && IsFeederSource(scanner->synced.source);
    area->pages = 0;
    return ZelDrvDefault2(stack, message, p1, p2);
}

int32_t PageStarted(ZelDrvD *page, uint32_t message, uintptr_t p1, uintptr_t p2) {
    Scanner *scanner = ScannerOf(page);
    StackArea *stack = StackOf(page->Parent);
    if (!stack || !scanner->device) return zel::RecordError(page, ZERR_INVALID_STATE);
    if (!stack->feeder && stack->pages > 0) return zel::RecordError(page, ZERR_END_OF_STACK);
    FrameInfo frame;
    if (int32_t r = scanner->device->Start(&frame)) {
        // The scan is over; the next stack starts afresh.
        scanner->device->Cancel();
        return zel::RecordError(page, r);
    }
    ++stack->pages;
    PageArea *area = zel::PrivateArea<PageArea>(page);
    area->parameters = frame.parameters;
    area->zoneStarted = false;
    area->finished = false;
    return ZelDrvDefault2(page, message, p1, p2);
}

int32_t ZoneStarted(ZelDrvD *zone, uint32_t message, uintptr_t p1, uintptr_t p2) {
    PageArea *page = PageOf(zone->Parent);
    if (!page) return zel::RecordError(zone, ZERR_INVALID_STATE);
    // A frame is scanned once: the page has one zone.
    if (page->zoneStarted) return zel::RecordError(zone, ZERR_END_OF_PAGE);
    page->zoneStarted = true;
    return ZelDrvDefault2(zone, message, p1, p2);
}

int32_t ForwardZone(ZelDrvD *zone, uintptr_t p1, uintptr_t p2) {
    ZoneArea *area = zel::PrivateArea<ZoneArea>(zone);
    if (int32_t r = Prepare(zone, area)) return zel::RecordError(zone, r);
    auto *target = p1 ? reinterpret_cast<ZelDrvHandle *>(p1) : &zone->Destination;
    if (!target->Self) return ZelDrvDefault2(zone, ZM_FORWARD, p1, p2);
    // The settings go on as the tags hold them, then the geometry of the
    // frame that SANE actually sends replaces theirs, before the next
    // driver passes them on in turn.
    int32_t r = ZelDrvDefault2(zone, ZM_FORWARD, reinterpret_cast<uintptr_t>(target), p2);
    if (r != 0) return r;
    if ((r = SetGeometry(target, *area->data)) != 0) return r;
    if (p1) return 0;
    r = ZelDrvSend(target, ZM_FORWARD, 0, 0);
    if (r < 0) return r;
    if (zone->Dup.Self) return ZelDrvSend(&zone->Dup, ZM_FORWARD, 0, p2);
    return r;
}

int32_t PutData(ZelDrvD *zone, uintptr_t p1, uintptr_t p2) {
    ZoneArea *area = zel::PrivateArea<ZoneArea>(zone);
    auto *buffer = reinterpret_cast<uint8_t *>(p2);
    const size_t room = ZEL_LOWORD(p1);
    if (!buffer || room == 0) return zel::RecordError(zone, ZERR_BAD_PARAM);
    if (int32_t r = Prepare(zone, area)) return zel::RecordError(zone, r);
    ZoneData &z = *area->data;
    Scanner *scanner = ScannerOf(zone);
    size_t filled = 0;
    if (z.whole) {
        filled = std::min(room, z.image.size() - z.sent);
        std::memcpy(buffer, z.image.data() + z.sent, filled);
        z.sent += filled;
    } else if (int32_t r = Stream(*scanner->device, z, buffer, room, &filled)) {
        return zel::RecordError(zone, r);
    }
    if (filled == 0) {
        if (!z.whole) {
            if (int32_t r = Drain(*scanner->device, z)) return zel::RecordError(zone, r);
            if (PageArea *page = PageOf(zone->Parent)) page->finished = true;
        }
        return zel::RecordError(zone, ZERR_END_OF_ZONE);
    }
    const int32_t r = ZelDrvPutDataDest(zone, buffer, static_cast<uint16_t>(filled), 0);
    return r < 0 ? r : 0;
}

int32_t EndZone(ZelDrvD *zone, uint32_t message, uintptr_t p1, uintptr_t p2) {
    std::unique_ptr<ZoneData> data(zel::PrivateArea<ZoneArea>(zone)->data);
    zel::PrivateArea<ZoneArea>(zone)->data = nullptr;
    return ZelDrvDefault2(zone, message, p1, p2);
}

int32_t EndPage(ZelDrvD *page, uint32_t message, uintptr_t p1, uintptr_t p2) {
    Scanner *scanner = ScannerOf(page);
    const StackArea *stack = StackOf(page->Parent);
    // A feeder goes on to the next sheet only after a page read to its end;
    // anything else ends the scan.
    if (scanner && scanner->device && !(stack && stack->feeder && zel::PrivateArea<PageArea>(page)->finished))
        scanner->device->Cancel();
    return ZelDrvDefault2(page, message, p1, p2);
}

int32_t EndStack(ZelDrvD *stack, uint32_t message, uintptr_t p1, uintptr_t p2) {
    Scanner *scanner = ScannerOf(stack);
    const int32_t r = ZelDrvDefault2(stack, message, p1, p2);  // its pages first
    if (scanner && scanner->device) scanner->device->Cancel();
    return r;
}

}  // namespace zelsane
