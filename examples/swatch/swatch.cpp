// swatch.zln - a scanner driver written in C++ with <zel/driver.hpp>: one
// model that scans a gray test swatch. Its pattern is a setting of its own
// with a list of choices, its width a setting with a range of choices, and
// a zone with settings it cannot scan is refused with the driver's own
// error texts.
#include <zel/driver.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 0);
ZEL_TEXT(ZEL_TEXT_VERSION, "SWATCH Version 1.0");  // first word: its settings section
ZEL_TEXT(ZEL_TEXT_DISPLAY_NAME, "Swatch Scanner");
ZEL_TEXT(ZEL_TEXT_FIRST_MODEL, "Swatch Gray");       // a letter first: a scanner
ZEL_TEXT(ZEL_TEXT_VERSION_STAMP, ZEL_VERSION_STAMP);
// The driver's own error texts: code -1000 reads text 1000.
ZEL_TEXT(1000, "Swatch: the pattern is not one of Bars, Checks and Ramp.");
ZEL_TEXT(1001, "Swatch: the width must be 8 to 2048 pixels, in steps of 8.");

namespace {

// A local tag: the driver's own setting, not passed down the pipe.
constexpr uint16_t kTagPattern = ZEL_TAG_LOCAL_FIRST;
constexpr int16_t kErrorPattern = -1000;
constexpr int16_t kErrorWidth = -1001;

constexpr const char *kPatterns[] = {"Bars", "Checks", "Ramp"};
constexpr int32_t kMinWidth = 8, kWidthStep = 8, kMaxWidth = 2048;
constexpr int32_t kWidth = 256, kLength = 64, kDpi = 100;

// What one zone needs: the private area of each zone record.
struct ZoneArea {
    int pattern;     // index into kPatterns
    uint32_t width;  // pixels per row
    uint64_t sent;   // bytes sent so far
    uint64_t total;  // bytes of the zone
};

uint8_t Pixel(const ZoneArea &zone, uint32_t x, uint32_t y) {
    switch (zone.pattern) {
    case 0: return (x / 16) % 2 ? 255 : 0;              // bars 16 pixels wide
    case 1: return (x / 16 + y / 16) % 2 ? 255 : 0;     // 16 x 16 checks
    default: return static_cast<uint8_t>(x * 255 / (zone.width - 1));  // a ramp
    }
}

// ZM_OPEN: the tags and their choices.
int32_t CreateSettings(ZelDrvD *record) {
    const int32_t dpi[2] = {kDpi, 1};
    int32_t r = 0;
    if (!r) r = ZelTagCreate(record, 0, ZEL_TAG_IMAGE_WIDTH, ZEL_TYPE_LONG);
    if (!r) r = ZelTagSetLong(record, ZEL_TAG_IMAGE_WIDTH, 0, kWidth);  // also the default
    if (!r) r = ZelTagCreate(record, 0, ZEL_TAG_IMAGE_LENGTH, ZEL_TYPE_LONG);
    if (!r) r = ZelTagSetLong(record, ZEL_TAG_IMAGE_LENGTH, 0, kLength);
    if (!r) r = ZelTagCreate(record, 0, ZEL_TAG_SAMPLES_PER_PIXEL, ZEL_TYPE_LONG);
    if (!r) r = ZelTagSetLong(record, ZEL_TAG_SAMPLES_PER_PIXEL, 0, 1);
    if (!r) r = ZelTagCreate(record, 0, ZEL_TAG_BITS_PER_SAMPLE, ZEL_TYPE_LONG);
    if (!r) r = ZelTagSetLong(record, ZEL_TAG_BITS_PER_SAMPLE, 0, 8);
    if (!r) r = ZelTagCreate(record, 0, ZEL_TAG_X_RESOLUTION, ZEL_TYPE_RATIONAL);
    if (!r) r = ZelTagSetRational(record, ZEL_TAG_X_RESOLUTION, 0, dpi);
    if (!r) r = ZelTagCreate(record, 0, ZEL_TAG_Y_RESOLUTION, ZEL_TYPE_RATIONAL);
    if (!r) r = ZelTagSetRational(record, ZEL_TAG_Y_RESOLUTION, 0, dpi);
    if (!r) r = ZelTagCreate(record, 0, kTagPattern, ZEL_TYPE_ASCII);
    if (!r) r = ZelTagSetAscii(record, kTagPattern, kPatterns[0]);
    if (r) return r;

    // Choice items are numbered from 1; the walk that finds a tag's choices
    // starts at item 1 and follows each item's next id. The last item names
    // an id that is not placed: every other tag has no choices.
    uint16_t id = 0;
    ZelChoiceMaxID(record, &id);  // 0 (and "Tag not found.") when there is none
    const uint16_t patterns = id + 1, widths = id + 2;
    if (!r) r = ZelChoiceCreate1(record, ZEL_CHOICE_LIST, ZEL_TYPE_ASCII, 3);
    if (!r) r = ZelChoiceCreate2(record, patterns, kTagPattern, widths);
    for (uint16_t k = 0; k < 3 && !r; ++k) r = ZelChoiceSetAscii(record, patterns, k, kPatterns[k]);
    if (!r) r = ZelChoiceCreate1(record, ZEL_CHOICE_RANGE, ZEL_TYPE_LONG, 3);
    if (!r) r = ZelChoiceCreate2(record, widths, ZEL_TAG_IMAGE_WIDTH, widths + 1);
    if (!r) r = ZelChoiceSetLong(record, widths, ZEL_CHOICE_FIRST, kMinWidth);
    if (!r) r = ZelChoiceSetLong(record, widths, ZEL_CHOICE_STEP, kWidthStep);
    if (!r) r = ZelChoiceSetLong(record, widths, ZEL_CHOICE_LAST, kMaxWidth);
    return r;
}

// ZM_ZONE_STARTED: the zone record exists (it sees its driver's tags); the
// driver reads the settings and sets up the zone's private area. A
// negative answer refuses the zone.
int32_t StartZone(ZelDrvD *zone) {
    ZoneArea &area = *zel::PrivateArea<ZoneArea>(zone);
    uint32_t length = 0;  // a text's length counts its terminator
    if (int32_t r = ZelTagGetLength(zone, kTagPattern, &length)) return r;
    std::string pattern(std::max<uint32_t>(length, 1), '\0');
    if (int32_t r = ZelTagGetAscii(zone, kTagPattern, static_cast<uint16_t>(pattern.size()), pattern.data()))
        return r;
    pattern.resize(std::strlen(pattern.c_str()));
    const auto *known = std::find(std::begin(kPatterns), std::end(kPatterns), pattern);
    if (known == std::end(kPatterns)) return zel::RecordError(zone, kErrorPattern);

    int32_t width = 0, rows = 0;
    if (int32_t r = ZelTagGetLong(zone, ZEL_TAG_IMAGE_WIDTH, 0, &width)) return r;
    if (int32_t r = ZelTagGetLong(zone, ZEL_TAG_IMAGE_LENGTH, 0, &rows)) return r;
    if (width < kMinWidth || width > kMaxWidth || width % kWidthStep != 0)
        return zel::RecordError(zone, kErrorWidth);

    area.pattern = static_cast<int>(known - std::begin(kPatterns));
    area.width = static_cast<uint32_t>(width);
    area.sent = 0;
    area.total = uint64_t{area.width} * static_cast<uint32_t>(std::max(rows, 0));
    return 0;
}

// ZM_PUT_DATA on the zone record: a pull. Fill at most size bytes with the
// next bytes of the zone (a buffer may end inside a row), send them on,
// and end the zone with the pull after the last byte.
int32_t Pull(ZelDrvD *zone, uint8_t *buffer, uint16_t size) {
    ZoneArea &area = *zel::PrivateArea<ZoneArea>(zone);
    if (area.sent == area.total) return ZERR_END_OF_ZONE;
    if (size == 0) return zel::RecordError(zone, ZERR_BAD_PARAM);
    const auto count = static_cast<uint16_t>(std::min<uint64_t>(size, area.total - area.sent));
    for (uint16_t i = 0; i < count; ++i) {
        const uint64_t at = area.sent + i;
        buffer[i] = Pixel(area, static_cast<uint32_t>(at % area.width), static_cast<uint32_t>(at / area.width));
    }
    area.sent += count;
    return ZelDrvPutDataDest(zone, buffer, count, 0);
}

int32_t Dispatch(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_GET_INSTANCE:  // where the library finds the texts above
        *reinterpret_cast<const void **>(p2) = ZEL_MODULE_INSTANCE;
        return 0;
    case ZM_OPEN:
        return CreateSettings(record);
    case ZM_ZONE_EXTRA:  // the size of each zone record's private area
        return sizeof(ZoneArea);
    case ZM_ZONE_STARTED:
        return StartZone(record);
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE)
            return Pull(record, reinterpret_cast<uint8_t *>(p2), ZEL_LOWORD(p1));
        break;
    }
    // Everything else: links, records, tags, choices, texts, settings.
    return ZelDrvDefault2(record, message, p1, p2);
}

}  // namespace

// The exported ZelMain: Dispatch, with anything thrown turned into an error.
ZEL_DRIVER_MAIN(Dispatch)
