// TESTSCAN: a scanner that needs no hardware. It offers two models, a
// flatbed and a sheet feeder with front and back sides, with the tags and
// choices of a real scanner, and scans a fixed drawing (pattern.h) so that
// what comes out can be compared byte for byte. Local tags make it fail on
// request, for the tests of everything that sits behind a scanner.
//
// Stacks and pages. The flatbed's stack holds one page; the next page
// start answers "End of stack.". The feeder's stack holds the number of
// sheets of tag 0x705; once they are scanned a page start answers "No page
// was found in the feeder.". Each sheet gives one page per region scanned
// from it, in this order: the front main scan, the additional front
// regions, the back main scan, the additional back regions. The region tag
// (0x69A) as it stands when the stack starts chooses the sides: 1 (or an
// additional front region) the fronts only, -1 (or an additional back
// region) the backs only, 0 both. The count tags 0x6AC and 0x6AB say how
// many regions, the main scan included, each side has. Every region keeps
// its own settings (mode, dither, resolution, brightness, contrast, area);
// the tags show those of the region the region tag names, and while a page
// is scanned they show that page's region, so that ZM_FORWARD hands each
// page's own geometry down the pipe.
//
// The driver's extra dialog (tag 0x512, ZM_MORE_DIALOG) would offer the
// test tags for editing. A driver module has no window system of its own
// to show it with, so it behaves as a dialog the user cancels: nothing
// changes and the answer is "User cancelled operation.".

#include <cstring>
#include <new>
#include <strings.h>

#include "document.h"
#include "testscan.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "TESTSCAN Version 1.0");
ZEL_TEXT(129, "Virtual Test Scanner");
ZEL_TEXT(150, "Test Flatbed");
ZEL_TEXT(151, "Test Feeder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace testscan {
namespace {

// The failure that tag 0x703 asks for at this stage and page, if any.
int32_t InjectedFailure(ZelDrvD *record, FailStage stage, int32_t page) {
    ZelDrvD *driver = zel::DriverRecord(record);
    if (ReadLong(driver, kTagFailAt, kFailNowhere) != stage) return 0;
    const int32_t only = ReadLong(driver, kTagFailPage, 0);
    if (stage != kFailStackStart && only != 0 && only != page) return 0;
    return zel::RecordError(record, ReadLong(driver, kTagFailCode, ZERR_PAPER_JAM));
}

int32_t StartDriver(uint32_t message, uintptr_t p1, uintptr_t p2) {
    int32_t r = ZelDrvDefault2(nullptr, message, p1, p2);
    auto *handle = reinterpret_cast<ZelDrvHandle *>(p2);
    if (r != 0 || !handle || !handle->Self) return r;
    ZelDrvD *driver = handle->Self;
    auto scanner = std::make_unique<Scanner>();
    zel::PrivateArea<DriverArea>(driver)->scanner = scanner.get();
    r = SetUpModel(driver, *scanner, Model::Flatbed);
    if (r != 0) {
        zel::PrivateArea<DriverArea>(driver)->scanner = nullptr;
        ZelDrvDefault2(driver, ZM_END_DRIVER, 0, 0);
        handle->Self = nullptr;
        return r;
    }
    scanner.release();
    return 0;
}

int32_t EndDriver(ZelDrvD *driver, uint32_t message, uintptr_t p1, uintptr_t p2) {
    // The stacks still open end first and may need the scanner's state.
    std::unique_ptr<Scanner> scanner(driver ? zel::PrivateArea<DriverArea>(driver)->scanner : nullptr);
    return ZelDrvDefault2(driver, message, p1, p2);
}

int32_t SetModel(ZelDrvD *driver, uintptr_t p1) {
    Scanner *scanner = ScannerOf(driver);
    if (!scanner) return zel::RecordError(driver, ZERR_CONTROL_SOFTWARE);
    const char *text = reinterpret_cast<const char *>(p1);
    Model model;
    if (!text || !*text || strcasecmp(text, kModelNames[0]) == 0)
        model = Model::Flatbed;
    else if (strcasecmp(text, kModelNames[1]) == 0)
        model = Model::Feeder;
    else
        return zel::RecordError(driver, ZERR_WRONG_SCANNER);
    if (scanner->ready && scanner->model == model) return 0;
    return SetUpModel(driver, *scanner, model);
}

int32_t StackStarted(ZelDrvD *stack, uint32_t message, uintptr_t p1, uintptr_t p2) {
    ZelDrvD *driver = zel::DriverRecord(stack);
    Scanner *scanner = ScannerOf(stack);
    if (int32_t failure = InjectedFailure(stack, kFailStackStart, 0)) return failure;
    StackArea *area = zel::PrivateArea<StackArea>(stack);
    *area = StackArea{};
    if (scanner->model == Model::Feeder) {
        KeepShownRegion(driver, *scanner);
        area->sheets = std::max(0, ReadLong(driver, kTagSheets, kDefaultSheets));
        const int32_t sides = ReadLong(driver, kTagRegion, 1);
        const int32_t front = std::clamp(ReadLong(driver, kTagFrontCount, 1), 1, kMaxRegions);
        const int32_t back = std::clamp(ReadLong(driver, kTagBackCount, 1), 1, kMaxRegions);
        if (sides >= 0)
            for (int32_t r = 1; r <= front; ++r) area->sequence[area->sequenceLength++] = r;
        if (sides <= 0)
            for (int32_t r = 1; r <= back; ++r) area->sequence[area->sequenceLength++] = -r;
    } else {
        area->sheets = 1;
        area->sequence[area->sequenceLength++] = 1;
    }
    return ZelDrvDefault2(stack, message, p1, p2);
}

int32_t PageStarted(ZelDrvD *page, uint32_t message, uintptr_t p1, uintptr_t p2) {
    ZelDrvD *stack = page->Parent;
    Scanner *scanner = ScannerOf(page);
    if (!stack || stack->wType != ZEL_RECORD_STACK) return ZelDrvDefault2(page, message, p1, p2);
    StackArea *stackArea = zel::PrivateArea<StackArea>(stack);
    const bool feeder = scanner->model == Model::Feeder;
    if (stackArea->sheetIndex >= stackArea->sheets)
        return zel::RecordError(page, feeder ? ZERR_FEEDER_EMPTY : ZERR_END_OF_STACK);
    const int32_t number = stackArea->pagesStarted + 1;
    if (int32_t failure = InjectedFailure(page, kFailPageStart, number)) return failure;

    PageArea *area = zel::PrivateArea<PageArea>(page);
    area->number = number;
    area->sheet = stackArea->sheetIndex + 1;
    area->region = stackArea->sequence[stackArea->sideIndex];
    stackArea->pagesStarted = number;
    if (++stackArea->sideIndex == stackArea->sequenceLength) {
        stackArea->sideIndex = 0;
        ++stackArea->sheetIndex;
    }
    if (feeder) ShowRegion(zel::DriverRecord(page), *scanner, area->region);
    return ZelDrvDefault2(page, message, p1, p2);
}

PageArea *PageOfZone(ZelDrvD *zone) {
    ZelDrvD *page = zone->Parent;
    return page && page->wType == ZEL_RECORD_PAGE ? zel::PrivateArea<PageArea>(page) : nullptr;
}

StackArea *StackOfZone(ZelDrvD *zone) {
    ZelDrvD *page = zone->Parent;
    ZelDrvD *stack = page ? page->Parent : nullptr;
    return stack && stack->wType == ZEL_RECORD_STACK ? zel::PrivateArea<StackArea>(stack) : nullptr;
}

int32_t PageNumberOf(ZelDrvD *zone) {
    const PageArea *page = PageOfZone(zone);
    return page ? page->number : 1;
}

Dither DitherOf(ZelDrvD *record) {
    char text[32] = {};
    ZelTagGetAscii(record, ZEL_TAG_DITHER, sizeof text - 1, text);
    if (std::strcmp(text, "Ordered 4x4") == 0) return Dither::Ordered4;
    if (std::strcmp(text, "Ordered 8x8") == 0) return Dither::Ordered8;
    return Dither::None;
}

// The zone's rows, from the tags as the zone sees them.
int32_t PrepareZone(ZelDrvD *zone, ZoneArea *area) {
    if (area->data) return 0;
    PatternSpec request;
    int32_t x[2] = {0, 0}, y[2] = {0, 0};
    if (ZelTagGetRational(zone, ZEL_TAG_X_RESOLUTION, 0, x) != 0 ||
        ZelTagGetRational(zone, ZEL_TAG_Y_RESOLUTION, 0, y) != 0 || x[0] <= 0 || x[1] <= 0 ||
        y[0] <= 0 || y[1] <= 0)
        return zel::RecordError(zone, ZERR_BAD_SCANNER_PARAMS);
    request.xNumerator = static_cast<uint32_t>(x[0]);
    request.xDenominator = static_cast<uint32_t>(x[1]);
    request.yNumerator = static_cast<uint32_t>(y[0]);
    request.yDenominator = static_cast<uint32_t>(y[1]);
    const int32_t xPosition = ReadLong(zone, ZEL_TAG_X_POSITION, -1);
    const int32_t yPosition = ReadLong(zone, ZEL_TAG_Y_POSITION, -1);
    const int32_t width = ReadLong(zone, ZEL_TAG_IMAGE_WIDTH, 0);
    const int32_t length = ReadLong(zone, ZEL_TAG_IMAGE_LENGTH, 0);
    const int32_t samples = ReadLong(zone, ZEL_TAG_SAMPLES_PER_PIXEL, 0);
    const int32_t bits = ReadLong(zone, ZEL_TAG_BITS_PER_SAMPLE, 0);
    if (xPosition < 0 || yPosition < 0 || width <= 0 || length <= 0 || samples <= 0 || bits <= 0)
        return zel::RecordError(zone, ZERR_BAD_SCANNER_PARAMS);
    request.xPosition = static_cast<uint32_t>(xPosition);
    request.yPosition = static_cast<uint32_t>(yPosition);
    request.width = static_cast<uint32_t>(width);
    request.length = static_cast<uint32_t>(length);
    request.samplesPerPixel = static_cast<uint16_t>(samples);
    request.bitsPerSample = static_cast<uint16_t>(bits);
    request.dither = DitherOf(zone);
    request.brightness = ReadLong(zone, ZEL_TAG_BRIGHTNESS, -3);
    request.contrast = ReadLong(zone, ZEL_TAG_CONTRAST, 0);
    if (const PageArea *page = PageOfZone(zone)) {
        request.sheet = static_cast<uint32_t>(page->sheet);
        request.back = page->region < 0;
    }
    auto data = std::make_unique<ZoneData>();
    const int32_t drawn = BuildDocumentZone(zone, request, PageNumberOf(zone), &data->rows);
    if (drawn < 0) return drawn;
    if (drawn == 0 && !data->rows.Build(request)) return zel::RecordError(zone, ZERR_BAD_SCANNER_PARAMS);
    ZelDrvD *driver = zel::DriverRecord(zone);
    data->failAfter = ReadLong(driver, kTagFailAfter, -1);
    data->failCode = ReadLong(driver, kTagFailCode, ZERR_PAPER_JAM);
    data->bufferLimit = ReadLong(driver, kTagBufferLimit, 0);
    area->data = data.release();
    return 0;
}

// A pull: fill the caller's buffer with the next bytes of the zone and
// send them on.
int32_t PutData(ZelDrvD *zone, uintptr_t p1, uintptr_t p2) {
    ZoneArea *area = zel::PrivateArea<ZoneArea>(zone);
    if (int32_t r = PrepareZone(zone, area)) return r;
    ZoneData &data = *area->data;
    auto *buffer = reinterpret_cast<uint8_t *>(p2);
    size_t room = ZEL_LOWORD(p1);
    if (!buffer || room == 0) return zel::RecordError(zone, ZERR_BAD_PARAM);
    const PatternRows &rows = data.rows;
    if (data.row >= rows.length()) return zel::RecordError(zone, ZERR_END_OF_ZONE);
    StackArea *stack = StackOfZone(zone);
    if (data.failAfter >= 0 && stack && stack->buffersSent >= data.failAfter)
        return zel::RecordError(zone, data.failCode);
    if (data.bufferLimit > 0) room = std::min(room, static_cast<size_t>(data.bufferLimit));

    const size_t rowBytes = rows.rowBytes();
    size_t filled = 0;
    while (filled < room && data.row < rows.length()) {
        const size_t take = std::min(room - filled, rowBytes - data.rowOffset);
        std::memcpy(buffer + filled, rows.Row(data.row) + data.rowOffset, take);
        filled += take;
        data.rowOffset += take;
        if (data.rowOffset == rowBytes) {
            data.rowOffset = 0;
            ++data.row;
        }
    }
    const int32_t r = ZelDrvPutDataDest(zone, buffer, static_cast<uint16_t>(filled), 0);
    if (r < 0) return r;
    if (stack) ++stack->buffersSent;
    return 0;
}

int32_t EndZone(ZelDrvD *zone, uint32_t message, uintptr_t p1, uintptr_t p2) {
    std::unique_ptr<ZoneData> data(zel::PrivateArea<ZoneArea>(zone)->data);
    zel::PrivateArea<ZoneArea>(zone)->data = nullptr;
    const int32_t failure = InjectedFailure(zone, kFailZoneEnd, PageNumberOf(zone));
    const int32_t r = ZelDrvDefault2(zone, message, p1, p2);
    return r >= 0 && failure ? failure : r;
}

int32_t EndStack(ZelDrvD *stack, uint32_t message, uintptr_t p1, uintptr_t p2) {
    Scanner *scanner = ScannerOf(stack);
    if (scanner && scanner->model == Model::Feeder) {
        ZelDrvD *driver = zel::DriverRecord(stack);
        ShowRegion(driver, *scanner, ReadLong(driver, kTagRegion, scanner->shownRegion));
    }
    return ZelDrvDefault2(stack, message, p1, p2);
}

// A settings restore (ZM_TAG_RESTORE_FILE, ZM_TAG_RESTORE_FILE_EX) is not
// one of these: it sets every tag through this procedure again, each set
// as if an application sent it, so its region switches and checks work as
// they do for an application's own sets.
bool ChangesTags(uint32_t m) {
    switch (m) {
    case ZM_TAG_SET_ASCII: case ZM_TAG_SET_LONG: case ZM_TAG_SET_RATIONAL:
    case ZM_TAG_SET_LENGTH: case ZM_TAG_SET_DEFAULT: case ZM_TAG_RESTORE_VALUE:
    case ZM_TAG_SET_LONG_MANY: case ZM_TAG_SET_SHORT_MANY: case ZM_TAG_SET_BYTE_MANY:
        return true;
    default:
        return false;
    }
}

int32_t Dispatch(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const uint32_t m = ZM_MESSAGE(message);
    switch (m) {
    case ZM_GET_INSTANCE:
        if (!p2) return zel::RecordError(record, ZERR_BAD_PARAM);
        *reinterpret_cast<const void **>(p2) = ZEL_MODULE_INSTANCE;
        return 0;
    case ZM_DRIVER_EXTRA: return static_cast<int32_t>(sizeof(DriverArea));
    case ZM_STACK_EXTRA: return static_cast<int32_t>(sizeof(StackArea));
    case ZM_PAGE_EXTRA: return static_cast<int32_t>(sizeof(PageArea));
    case ZM_ZONE_EXTRA: return static_cast<int32_t>(sizeof(ZoneArea));
    case ZM_START_DRIVER: return StartDriver(message, p1, p2);
    default: break;
    }
    Scanner *scanner = record ? ScannerOf(record) : nullptr;
    if (!scanner) return ZelDrvDefault2(record, message, p1, p2);
    switch (m) {
    case ZM_END_DRIVER:
        return record->wType == ZEL_RECORD_DRIVER ? EndDriver(record, message, p1, p2)
                                                  : ZelDrvDefault2(record, message, p1, p2);
    case ZM_SET_MODEL: return SetModel(zel::DriverRecord(record), p1);
    case ZM_MORE_DIALOG: return zel::RecordError(record, ZERR_CANCELLED);
    case ZM_STACK_STARTED:
        if (record->wType == ZEL_RECORD_STACK) return StackStarted(record, message, p1, p2);
        break;
    case ZM_PAGE_STARTED:
        if (record->wType == ZEL_RECORD_PAGE) return PageStarted(record, message, p1, p2);
        break;
    case ZM_ZONE_STARTED:
        if (record->wType == ZEL_RECORD_ZONE) {
            if (int32_t failure = InjectedFailure(record, kFailZoneStart, PageNumberOf(record)))
                return failure;
        }
        break;
    case ZM_DATA_STARTED:
        if (record->wType == ZEL_RECORD_ZONE) {
            if (int32_t failure = InjectedFailure(record, kFailDataStart, PageNumberOf(record)))
                return failure;
            if (int32_t r = PrepareZone(record, zel::PrivateArea<ZoneArea>(record))) return r;
        }
        break;
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE) return PutData(record, p1, p2);
        break;
    case ZM_END_ZONE:
        if (record->wType == ZEL_RECORD_ZONE) return EndZone(record, message, p1, p2);
        break;
    case ZM_END_STACK:
        if (record->wType == ZEL_RECORD_STACK) return EndStack(record, message, p1, p2);
        break;
    case ZM_TAG_SAVE_VALUE: case ZM_TAG_FLUSH_VALUE:
        if (scanner->ready) return HandleTagSnapshot(record, *scanner, message, p1, p2);
        break;
    default:
        if (scanner->ready && ChangesTags(m)) return HandleTagChange(record, *scanner, message, p1, p2);
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

}  // namespace
}  // namespace testscan

ZEL_DRIVER_MAIN(testscan::Dispatch)
