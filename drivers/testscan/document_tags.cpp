// The local tags of the document page (document.h), and the zone's rows
// drawn from them.

#include "document.h"

namespace testscan {

namespace {

int32_t Create(ZelDrvD *driver, uint16_t tag, int32_t value) {
    int32_t r = ZelTagCreate(driver, 0, tag, ZEL_TYPE_LONG);
    if (r == 0) r = ZelTagSetLong(driver, tag, 0, static_cast<uint32_t>(value));
    return r;
}

// A tag that cannot be read counts as 0, which means the test chart, no skew, no specks, no border
// and no blank page.
int32_t Read(ZelDrvD *record, uint16_t tag) {
    int32_t value = 0;
    return ZelTagGetLong(record, tag, 0, &value) == 0 ? value : 0;
}

// BadArea shares the final return with any value outside the enum.
int32_t StatusCode(DocumentStatus status) {
    switch (status) {
    case DocumentStatus::Ok: return 0;
    case DocumentStatus::NoFont: return ZERR_FILE_NOT_FOUND;
    case DocumentStatus::FontBroken: return ZERR_FILE_READ;
    case DocumentStatus::NoMemory: return ZERR_NO_MEMORY;
    case DocumentStatus::BadArea: break;
    }
    return ZERR_BAD_SCANNER_PARAMS;
}

}  // namespace

// Stops at the first error; tags made before it are not removed here.
int32_t CreateDocumentTags(ZelDrvD *driver) {
    for (uint16_t tag : {kTagDrawing, kTagSkew, kTagSpeckSize, kTagBorder, kTagBlankPage})
        if (int32_t r = Create(driver, tag, 0)) return r;
    return 0;
}

// Relies on the five tags having consecutive numbers, so a new one must extend the range at its
// end and be added to CreateDocumentTags as well.
bool IsDocumentTag(uint16_t tag) { return tag >= kTagDrawing && tag <= kTagBlankPage; }

// A tag outside the group is accepted with any value.
bool DocumentValueAcceptable(uint16_t tag, int32_t v) {
    switch (tag) {
    case kTagDrawing: return v == kDrawChart || v == kDrawDocument;
    case kTagSkew: return v >= -4500 && v <= 4500;
    case kTagSpeckSize: return v >= 0 && v <= 64;
    case kTagBorder: return v >= 0 && v <= 1000;
    case kTagBlankPage: return v >= 0;
    default: return true;
    }
}

int32_t BuildDocumentZone(ZelDrvD *zone, const PatternSpec &request, int32_t page, PatternRows *rows) {
    ZelDrvD *driver = ZelDrvDDriver(zone);
    if (Read(driver, kTagDrawing) != kDrawDocument) return 0;
    DocumentSpec document;
    document.skew = Read(driver, kTagSkew);
    document.speckSize = static_cast<uint32_t>(Read(driver, kTagSpeckSize));
    document.border = static_cast<uint32_t>(Read(driver, kTagBorder));
    const int32_t blank = Read(driver, kTagBlankPage);
    // The check for more than 0 keeps the setting 0, no blank page, from matching a page numbered
    // 0.
    document.blank = blank > 0 && blank == page;
    document.sheet = request.sheet;
    // Errors are reported on the zone, though the settings come from its driver.
    if (int32_t r = StatusCode(BuildDocument(request, document, rows))) return ZelError(zone, static_cast<int16_t>(r));
    return 1;
}

}  // namespace testscan
