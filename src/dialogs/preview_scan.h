// The scan area dialog's preview scan: the whole sheet, scanned at a low
// resolution by the driver of the dialog, so that the user draws the area
// on the image.
//
// The scan runs on the dialog's record with the record's pipe set aside:
// its destination and split are replaced by a sink of the preview's own
// for the scan and put back afterwards, so that no driver behind it (an
// application's sink writing a file, a filter) sees the preview's zone or
// its settings. The driver's settings are saved first (ZM_TAG_SAVE_VALUE
// for all tags) and restored afterwards (ZM_TAG_RESTORE_VALUE), whatever
// the scan came to.
#ifndef ZEL_DIALOGS_PREVIEW_SCAN_H
#define ZEL_DIALOGS_PREVIEW_SCAN_H

#include <zel/driver.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "dialogs/area_units.h"
#include "ui/dialog.h"

namespace zel::dialogs {

// The image of a preview scan. The scan's geometry is width x length
// pixels at resolutions x, y, from the sheet's top left corner; what is
// kept is that image reduced by whole factors to at most kept x kept
// pixels, as 0xRRGGBB values, rows top first.
struct ScannedImage {
    static constexpr int kept = 1024;
    Resolution x, y;
    int32_t width = 0, length = 0;
    int columns = 0, rows = 0;
    std::vector<ui::Color> pixels;
    ui::Color At(int column, int row) const { return pixels[static_cast<size_t>(row) * columns + column]; }
};

// The resolution a preview of previewHeight pixels wants of a page
// maxLength pixels long at resolution: the smallest that the choices of
// XResolution offer that gives the page at least previewHeight rows, or
// the largest offered when none does; nothing when the choices cannot be
// read.
std::optional<int32_t> PreviewResolution(const void *record, int previewHeight, int64_t maxLength,
                                         Resolution resolution);

// Scans the sheet of record's driver for a preview previewHeight pixels
// high: 24-bit colour where the driver offers it, else 8-bit gray, else in
// the mode set; at PreviewResolution; the whole area from position 0, 0.
// Answers 0 with the image, or the driver's error (the image is then left
// as it was); ZERR_BAD_PARAM for an image that came in a form the preview
// cannot show (samples other than 1 or 3, bits other than 1, 2, 4, 8 or
// 16), ZERR_CONTROL_SOFTWARE for a driver that keeps sending nothing or
// ends its zone before its data started. A zone that ends short keeps the
// rows that came.
int32_t ScanPreview(ZelDrvD *record, int previewHeight, ScannedImage *image);

}  // namespace zel::dialogs

#endif
