// The area preview (control 550 of SETSCANAREA, window class
// ZelAreaPreview): the scanner's whole page scaled into the control, the
// image an application's callback supplies (or the dialog's own preview
// scan), and the scan area as a blinking outline drawn in inverting mode.
//
// The user draws a new area with the mouse (a drag), moves it with Ctrl
// and a drag, and sets it to the whole page with a double click; every
// change is written to the area tags at once and shown in the dialog's
// fields (AreaFields), and every change made in the fields is shown here
// (Sync).
//
// The control draws a one-pixel frame of its own; what the description of
// the area calls the client area lies inside it. Client coordinates below
// are relative to the client area's top left corner.
#ifndef ZEL_DIALOGS_PREVIEW_H
#define ZEL_DIALOGS_PREVIEW_H

#include <zel/driver.h>
#include <zel/ui.h>

#include <cstdint>
#include <optional>

#include "dialogs/area_units.h"
#include "dialogs/preview_scan.h"
#include "ui/dialog.h"

namespace zel::dialogs {

inline constexpr int kPreviewControl = 550;
inline constexpr int kPreviewBlinkTimer = 5000;
// The frame around the client area, in pixels on each side.
inline constexpr int kPreviewBorder = 1;
inline constexpr ui::Color kPreviewFrameColor = 0x808080;
// The scanner's tag 0x503: with any of these bits, a preview image whose
// position the callback leaves unknown lies centred across the page.
inline constexpr uint16_t kTagSheetPlacement = 0x503;
inline constexpr uint32_t kSheetCentred = 0x180000;

// The armed callback triple (ZelAreaDialogSetCallback).
struct AreaCallback {
    uintptr_t value = 0;
    ZelAreaCallback function = nullptr;
    uintptr_t data = 0;
};
// Takes the armed callback and disarms it: what a preview does as it opens.
AreaCallback TakeArmedAreaCallback();

// What the preview asks of the area dialog.
class AreaFields {
public:
    // Shows the field of an area tag from the tag.
    virtual void ShowField(ui::Dialog &dialog, uint16_t tag) = 0;
    // Shows the uncompressed size again.
    virtual void ShowSize(ui::Dialog &dialog) = 0;

protected:
    ~AreaFields() = default;
};

// Client-coordinate rectangles as the description gives them: left, top,
// right, bottom, not necessarily ordered while a new area is drawn.
struct Edges {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Edges &, const Edges &) = default;
};

// The six properties of a preview image (ZEL_AREA_GET_TAG); positions -1
// when unknown.
struct PreviewImageInfo {
    Resolution x, y;
    int32_t xPosition = -1, yPosition = -1;
    int32_t width = 0, length = 0;
};

// Where an image of these properties lies in a client area cw x ch that
// shows a page of maxW x maxL scanner pixels at the scanner's resolutions;
// centred across when its x position is unknown and centred is set.
Edges ImageEdges(const PreviewImageInfo &image, Resolution scannerX, Resolution scannerY, int64_t maxW,
                 int64_t maxL, int64_t cw, int64_t ch, bool centred);

class AreaPreview {
public:
    explicit AreaPreview(int id = kPreviewControl) : id_(id) {}
    ~AreaPreview();
    AreaPreview(const AreaPreview &) = delete;
    AreaPreview &operator=(const AreaPreview &) = delete;

    // The control is created: takes the armed callback over (calling it
    // with ZEL_AREA_CREATE) and starts blinking.
    void Create(ui::Dialog &dialog);
    // Sets the preview up once the dialog's fields show the area: reads
    // the page's size, hides the control (and narrows the dialog) unless
    // options has ZEL_SETDLG_PREVIEW, or else sizes it to the page's shape,
    // adds the page's name to the title and places the image.
    void Initialize(ui::Dialog &dialog, ZelDrvD *record, uint32_t options, AreaFields &fields);
    // The selection from the area tags (after the fields were applied).
    void Sync(ui::Dialog &dialog);
    // The control goes: ZEL_AREA_DESTROY to the callback.
    void Destroy(ui::Dialog &dialog);

    void OnFocus(ui::Dialog &dialog, bool focused);
    void OnTimer(ui::Dialog &dialog);
    // A mouse event on the control, in the control's pixels.
    void OnMouse(ui::Dialog &dialog, const ui::MouseEvent &event);
    void OnPaint(ui::Dialog &dialog, ui::Canvas &canvas);

    // Shows a preview scan's image in place of the page's background.
    void ShowScan(ui::Dialog &dialog, ScannedImage image);

    // Whether the preview is in use (shown), and whether an application's
    // callback supplies its image.
    bool active() const { return active_; }
    bool hasCallback() const { return callback_.function != nullptr; }
    // The page in scanner pixels, and the client area in pixels.
    int64_t maxWidth() const { return maxW_; }
    int64_t maxLength() const { return maxL_; }
    int clientWidth() const { return cw_; }
    int clientHeight() const { return ch_; }
    const Edges &selection() const { return selection_; }
    const std::optional<Edges> &image() const { return image_; }
    bool outlineShown() const { return outlineShown_; }
    bool dragging() const { return sizing_ || moving_; }

private:
    ui::Rect ClientRect() const { return {kPreviewBorder, kPreviewBorder, cw_, ch_}; }
    int32_t Call(uint32_t code, void *pointer);
    void Paint(ui::Canvas &canvas);
    bool PaintScan(ui::Canvas &canvas, const ui::Rect &image);
    void DrawOutline(ui::Dialog &dialog);
    // Shows or hides the outline; answers the state it had.
    bool ShowOutline(ui::Dialog &dialog, bool shown);
    void Toggle(ui::Dialog &dialog);
    unsigned BlinkInterval(ui::Dialog &dialog) const;
    void StartBlinking(ui::Dialog &dialog);
    void StopBlinking(ui::Dialog &dialog);
    void Report(ui::Dialog &dialog, bool final);
    void EndDrag(ui::Dialog &dialog);
    void PlaceImage();

    int id_;
    AreaCallback callback_;
    ZelDrvD *record_ = nullptr;
    uint32_t options_ = 0;
    AreaFields *fields_ = nullptr;
    bool active_ = false;
    int64_t maxW_ = 0, maxL_ = 0;
    Resolution scannerX_, scannerY_;
    uint32_t placement_ = 0;
    int cw_ = 0, ch_ = 0;
    std::optional<Edges> image_;
    std::optional<ScannedImage> scan_;
    bool focused_ = false;
    Edges selection_, saved_;
    int64_t lastX_ = 0, lastY_ = 0;
    bool outlineShown_ = false;
    bool sizing_ = false, moving_ = false, moved_ = false;
    int previousCapture_ = 0;
    bool created_ = false;
};

}  // namespace zel::dialogs

#endif
