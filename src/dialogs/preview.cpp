/*
 * Shows a page scaled to a dialog control, with an image on it and the selected area as a blinking
 * inverted outline, and turns mouse drags into area tags. Create takes over the armed callback,
 * then Initialize measures the page and fixes the scale that the rest depends on. Sync carries
 * tags to pixels and Report carries pixels back to tags. Inverting twice restores the pixels, so
 * changes to the selection happen with the outline hidden, and outlineShown_ has to match what is
 * on the canvas.
 */
#include "dialogs/preview.h"

#include <zel/tags.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "dialogs/area_tags.h"
#include "dialogs/texts.h"
#include "runtime/localization.h"

namespace zel::dialogs {
namespace {

using Wide = __int128;

// One callback is armed per process; a preview takes it over as it opens.
std::mutex armedLock;
// Guarded by armedLock, both here and in the exported calls.
AreaCallback armed;

// The page's name in the title is what a work area of this size holds,
// terminated, and the title is read with at most this many characters.
constexpr uint16_t kPageTextSize = 128;
constexpr size_t kTitleLimit = 127;
// However the page is shaped, the preview grows at most to this many
// times its width in the template: a driver whose page is far wider than
// long would otherwise ask for a window wider than any screen.
constexpr int kWidestPreview = 4;

int64_t Clamp64(Wide v) {
    // A quarter of the range leaves room to add or subtract clamped values in 64 bits without
    // overflow, as ImageEdges does with an edge and a width.
    constexpr Wide low = INT64_MIN / 4, high = INT64_MAX / 4;
    return static_cast<int64_t>(std::clamp(v, low, high));
}

// The selection ordered, as pixels of the client area.
ui::Rect Ordered(const Edges &e) {
    // Dragging left or up puts right before left or bottom before top. Edges 50, 10, 20, 40 (left,
    // top, right, bottom) become x 20, y 10, 30 wide and 30 high.
    int64_t left = std::min(e.left, e.right), right = std::max(e.left, e.right);
    int64_t top = std::min(e.top, e.bottom), bottom = std::max(e.top, e.bottom);
    // The limit of 2^24 keeps later int sums such as x + cx far from overflow.
    auto fit = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 24), 1 << 24)); };
    return {fit(left), fit(top), fit(right - left), fit(bottom - top)};
}

// Client pixels as pixels of the control.
ui::Rect Framed(const ui::Rect &r) { return {r.x + kPreviewBorder, r.y + kPreviewBorder, r.cx, r.cy}; }

// Rectangles that merely touch have no common pixel and give an empty result.
ui::Rect Intersect(const ui::Rect &a, const ui::Rect &b) {
    int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    int right = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
    if (left >= right || top >= bottom) return {};
    return {left, top, right - left, bottom - top};
}

void InvertClipped(ui::Canvas &canvas, const ui::Rect &r, const ui::Rect &clip) {
    ui::Rect part = Intersect(r, clip);
    if (part.cx > 0 && part.cy > 0) canvas.InvertRect(part);
}

// The outline of r as Canvas::InvertFrame draws it (every pixel once, a
// rectangle one pixel wide or high as a line), but only where it lies in
// clip: a selection reaching beyond the page is cut at its edge.
void InvertOutline(ui::Canvas &canvas, const ui::Rect &r, const ui::Rect &clip) {
    if (r.cx <= 0 || r.cy <= 0) return;
    // The two rows own the corners and the columns run between them, because a corner inverted
    // twice would look untouched. A rectangle 4 wide and 3 high inverts 4 + 4 + 1 + 1 = 10 pixels.
    InvertClipped(canvas, {r.x, r.y, r.cx, 1}, clip);
    if (r.cy > 1) InvertClipped(canvas, {r.x, r.bottom() - 1, r.cx, 1}, clip);
    if (r.cy > 2) {
        InvertClipped(canvas, {r.x, r.y + 1, 1, r.cy - 2}, clip);
        if (r.cx > 1) InvertClipped(canvas, {r.right() - 1, r.y + 1, 1, r.cy - 2}, clip);
    }
}

// Fills area with c except where spare lies.
void FillAround(ui::Canvas &canvas, const ui::Rect &area, const ui::Rect &spare, ui::Color c) {
    ui::Rect hole = Intersect(area, spare);
    if (hole.cx <= 0 || hole.cy <= 0) {
        canvas.Fill(area, c);
        return;
    }
    // Four strips that do not overlap: full width above and below the hole, then left and right of
    // it at the hole's height. For an area of 100 by 80 with a hole at 20, 10 of 30 by 40 they are
    // 100 by 10, 100 by 30, 20 by 40 and 50 by 40. A hole at an edge makes its strip empty.
    canvas.Fill({area.x, area.y, area.cx, hole.y - area.y}, c);
    canvas.Fill({area.x, hole.bottom(), area.cx, area.bottom() - hole.bottom()}, c);
    canvas.Fill({area.x, hole.y, hole.x - area.x, hole.cy}, c);
    canvas.Fill({hole.right(), hole.y, area.right() - hole.right(), hole.cy}, c);
}

// Image pixels as scanner pixels when the two resolutions differ.
int64_t ToScannerPixels(int64_t v, Resolution image, Resolution scanner) {
    // Fractions are compared by cross multiplication, so 300/1 and 600/2 count as equal and v
    // comes back without rounding.
    if (int64_t{image.numerator} * scanner.denominator == int64_t{image.denominator} * scanner.numerator) return v;
    // Multiplies by the scanner's resolution and divides by the image's: 300 pixels at 150 become
    // 1200 at 600. The products are taken in 128 bits before the single division, which rounds
    // toward zero.
    return Clamp64(Wide{v} * image.denominator * scanner.numerator /
                   (Wide{image.numerator} * scanner.denominator));
}

}  // namespace

AreaCallback TakeArmedAreaCallback() {
    std::lock_guard<std::mutex> lock(armedLock);
    // Taking also disarms, under one lock, so a callback armed once serves a single preview.
    AreaCallback taken = armed;
    armed = {};
    return taken;
}

Edges ImageEdges(const PreviewImageInfo &info, Resolution scannerX, Resolution scannerY, int64_t maxW,
                 int64_t maxL, int64_t cw, int64_t ch, bool centred) {
    // Sanitized comes first because ToScannerPixels divides by terms of both resolutions.
    Resolution imageX = info.x.Sanitized(), imageY = info.y.Sanitized();
    scannerX = scannerX.Sanitized();
    scannerY = scannerY.Sanitized();
    // Both maxima are divisors below, so they are at least 1.
    maxW = std::max<int64_t>(maxW, 1);
    maxL = std::max<int64_t>(maxL, 1);
    // A negative position means none is given: the image then starts at the edge, or is centred
    // across the page if asked.
    int64_t x = info.xPosition < 0 ? -1 : ToScannerPixels(info.xPosition, imageX, scannerX);
    int64_t y = info.yPosition < 0 ? -1 : ToScannerPixels(info.yPosition, imageY, scannerY);
    int64_t width = ToScannerPixels(std::max(info.width, 0), imageX, scannerX);
    int64_t length = ToScannerPixels(std::max(info.length, 0), imageY, scannerY);
    Edges e;
    e.left = x < 0 ? 0 : Clamp64(Wide{cw} * x / maxW);
    e.top = y < 0 ? 0 : Clamp64(Wide{ch} * y / maxL);
    // The width rounds up while the length below rounds down. An image of 1000 by 1000 on a page
    // of 3000 by 3000 shown at 200 by 200 becomes 67 wide and 66 high.
    e.right = e.left + Clamp64((Wide{width} * cw + maxW - 1) / maxW);
    e.bottom = e.top + Clamp64(Wide{length} * ch / maxL);
    // An image wider than the page is not centred: it starts at the edge.
    if (x < 0 && centred && e.right - e.left < cw) {
        // Half the free width, rounded down: 67 pixels in 200 leave 133, so the image lies from 66
        // to 133.
        int64_t shift = (cw - (e.right - e.left)) / 2;
        e.left += shift;
        e.right += shift;
    }
    return e;
}

AreaPreview::~AreaPreview() = default;

int32_t AreaPreview::Call(uint32_t code, void *pointer) {
    // Without a callback the answer is 0, which Paint would read as painted, so Paint tests the
    // function itself before calling.
    return callback_.function ? callback_.function(code, pointer, callback_.data) : 0;
}

void AreaPreview::Create(ui::Dialog &dialog) {
    created_ = true;
    ui::Rect r = dialog.ControlRect(id_);
    // A provisional size from the template; Initialize replaces it once the page is known.
    cw_ = std::max(r.cx - 2 * kPreviewBorder, 0);
    ch_ = std::max(r.cy - 2 * kPreviewBorder, 0);
    callback_ = TakeArmedAreaCallback();
    // A negative answer refuses the preview. The callback is forgotten, and Destroy will not call
    // it either.
    if (callback_.function && Call(ZEL_AREA_CREATE, nullptr) < 0) callback_ = {};
    StartBlinking(dialog);
}

void AreaPreview::Initialize(ui::Dialog &dialog, ZelDrvD *record, uint32_t options, AreaFields &fields) {
    record_ = record;
    options_ = options;
    fields_ = &fields;
    const ui::Rect control = dialog.ControlRect(id_);
    const int dialogRight = dialog.ClientWidth();

    // The page: the area's maxima with the area at the page's corner.
    bool saved = ZelTagSaveValue(record, 0) == 0;
    ZelTagSetLong(record, ZEL_TAG_X_POSITION, 0, 0);
    ZelTagSetLong(record, ZEL_TAG_Y_POSITION, 0, 0);
    // The last choice of each size, read with the area at the corner, is taken as the extent of
    // the page.
    maxW_ = ReadLongChoice(record, ZEL_TAG_IMAGE_WIDTH, ZEL_CHOICE_LAST).value_or(0);
    maxL_ = ReadLongChoice(record, ZEL_TAG_IMAGE_LENGTH, ZEL_CHOICE_LAST).value_or(0);
    scannerX_ = ReadResolution(record, ZEL_TAG_X_RESOLUTION);
    scannerY_ = ReadResolution(record, ZEL_TAG_Y_RESOLUTION);
    placement_ = static_cast<uint32_t>(ReadLongTag(record, kTagSheetPlacement).value_or(0));
    if (saved) ZelTagRestoreValue(record, 0);

    // A page without a size cannot be drawn (nor can a position on it be
    // told): the preview is left out as without the option.
    active_ = (options & ZEL_SETDLG_PREVIEW) && maxW_ > 0 && maxL_ > 0 &&
              control.cy > 2 * kPreviewBorder;
    // Without a preview the dialog is cut off at the control's left edge.
    int right = control.x;
    if (!active_) {
        dialog.Show(id_, false);
        callback_ = {};
        StopBlinking(dialog);
    } else {
        std::string page = TagText(record, ZEL_TAG_PAGE_SIZE, kPageTextSize - 1).value_or(LibraryString(6019));
        std::string title = dialog.Title().substr(0, kTitleLimit);
        dialog.SetTitle(title + "  :  [ " + loc::Translated(page) + " ]");

        // The height stays as in the template and the width follows the page's shape: a page of
        // 2550 by 3300 shown 330 pixels high becomes 255 wide. The width is at least 1, since
        // Report divides by it.
        ch_ = control.cy - 2 * kPreviewBorder;
        int64_t widest = std::max<int64_t>(int64_t{control.cx} * kWidestPreview - 2 * kPreviewBorder, 1);
        cw_ = static_cast<int>(std::clamp<int64_t>(Clamp64(Wide{maxW_} * ch_ / maxL_), 1, widest));
        // Needs the page, its scale, the scanner's resolutions and the placement, so it comes
        // after all of them.
        PlaceImage();
        dialog.SetControlRect(id_, {control.x, control.y, cw_ + 2 * kPreviewBorder, control.cy});
        // Keeps the margin that the template has between the control and the dialog's right edge.
        right = control.x + cw_ + 2 * kPreviewBorder + (dialogRight - control.right());
        Sync(dialog);
    }
    dialog.SetClientSize(right, dialog.ClientHeight());
}

void AreaPreview::PlaceImage() {
    // The old place is dropped first, so with neither callback nor scan there is no image.
    image_.reset();
    PreviewImageInfo info;
    if (callback_.function) {
        // Filled with 1/1 beforehand, so a callback that leaves a pair alone still gives a usable
        // fraction. The positions and sizes likewise keep their initial values.
        int32_t pair[2] = {1, 1};
        Call(ZEL_AREA_GET_TAG_CODE(ZEL_TAG_X_RESOLUTION), pair);
        info.x = {pair[0], pair[1]};
        pair[0] = pair[1] = 1;
        Call(ZEL_AREA_GET_TAG_CODE(ZEL_TAG_Y_RESOLUTION), pair);
        info.y = {pair[0], pair[1]};
        Call(ZEL_AREA_GET_TAG_CODE(ZEL_TAG_X_POSITION), &info.xPosition);
        Call(ZEL_AREA_GET_TAG_CODE(ZEL_TAG_Y_POSITION), &info.yPosition);
        Call(ZEL_AREA_GET_TAG_CODE(ZEL_TAG_IMAGE_WIDTH), &info.width);
        Call(ZEL_AREA_GET_TAG_CODE(ZEL_TAG_IMAGE_LENGTH), &info.length);
    } else if (scan_) {
        // A scan is placed at 0, 0, which counts as a given position, so it is not centred even
        // for a centred sheet.
        info = {scan_->x, scan_->y, 0, 0, scan_->width, scan_->length};
    } else {
        return;
    }
    image_ = ImageEdges(info, scannerX_, scannerY_, maxW_, maxL_, cw_, ch_, (placement_ & kSheetCentred) != 0);
}

void AreaPreview::Sync(ui::Dialog &dialog) {
    if (!active_) return;
    // The outline is removed at its old place before selection_ changes and returns afterwards in
    // the phase it had, so typing in the fields does not disturb the blinking.
    bool was = ShowOutline(dialog, false);
    int64_t x = ReadLongTag(record_, ZEL_TAG_X_POSITION).value_or(0);
    int64_t y = ReadLongTag(record_, ZEL_TAG_Y_POSITION).value_or(0);
    int64_t w = ReadLongTag(record_, ZEL_TAG_IMAGE_WIDTH).value_or(0);
    int64_t l = ReadLongTag(record_, ZEL_TAG_IMAGE_LENGTH).value_or(0);
    // The far edges are scaled as positions, not as sizes, so rounding does not add up. At a tenth
    // of scale, x 15 and w 15 give edges 1 and 3; scaling w alone would end at 2. The divisors are
    // above 0 while active_ is set.
    selection_ = {cw_ * x / maxW_, ch_ * y / maxL_, cw_ * (x + w) / maxW_, ch_ * (y + l) / maxL_};
    ShowOutline(dialog, was);
}

void AreaPreview::Destroy(ui::Dialog &dialog) {
    StopBlinking(dialog);
    if (callback_.function) Call(ZEL_AREA_DESTROY, nullptr);
    // Forgetting the callback keeps a second Destroy from calling it again.
    callback_ = {};
}

// ---- Painting -----------------------------------------------------------------

void AreaPreview::OnPaint(ui::Dialog &, ui::Canvas &canvas) { Paint(canvas); }

void AreaPreview::Paint(ui::Canvas &canvas) {
    const bool wasShown = outlineShown_;
    // Painting covers the outline, so it counts as hidden until it is inverted again at the end,
    // over the new pixels.
    outlineShown_ = false;
    const ui::Rect client = ClientRect();
    ui::Rect image;
    if (image_) {
        image = Framed(Ordered(*image_));
    }
    bool spared = false;
    if (callback_.function && image_) {
        ZelAreaPaint paint{};
        paint.cbSize = sizeof paint;
        paint.hdc = canvas.Native();
        // The rectangle is passed as its four edges, not as position and size. The first two
        // values of rcClip stay 0 from the initialization, so the clip is the whole canvas.
        paint.rcImage[0] = image.x;
        paint.rcImage[1] = image.y;
        paint.rcImage[2] = image.right();
        paint.rcImage[3] = image.bottom();
        paint.rcClip[2] = canvas.Width();
        paint.rcClip[3] = canvas.Height();
        // An answer of 0 means the callback painted the image. With another answer the fill below
        // covers its rectangle too.
        spared = Call(ZEL_AREA_PAINT, &paint) == 0;
    } else if (scan_ && image_) {
        spared = PaintScan(canvas, image);
    }
    // The surroundings are filled after the image and leave it out, and the frame follows last, so
    // image pixels that reach into the border are covered.
    FillAround(canvas, client, spared ? image : ui::Rect{}, ui::kButtonFace);
    // The frame, around the client area.
    const int w = canvas.Width(), h = canvas.Height(), b = kPreviewBorder;
    canvas.Fill({0, 0, w, b}, kPreviewFrameColor);
    canvas.Fill({0, h - b, w, b}, kPreviewFrameColor);
    canvas.Fill({0, b, b, h - 2 * b}, kPreviewFrameColor);
    canvas.Fill({w - b, b, b, h - 2 * b}, kPreviewFrameColor);
    if (wasShown) {
        // Drawn from selection_ as it is now, clipped to the client area, so the frame is not
        // inverted.
        InvertOutline(canvas, Framed(Ordered(selection_)), client);
        outlineShown_ = true;
    }
}

bool AreaPreview::PaintScan(ui::Canvas &canvas, const ui::Rect &image) {
    const ui::Rect part = Intersect(image, ClientRect());
    if (part.cx <= 0 || part.cy <= 0 || scan_->columns <= 0 || scan_->rows <= 0) return true;
    // Nearest pixel: each pixel of the control shows the image's pixel
    // under its top left corner.
    std::vector<int> columns(part.cx);
    // The offset counts from the image's own edge, even when that lies outside the client area.
    // With 1000 columns shown 200 wide, offset 50 reads column 250, and the last offset, 199,
    // reads 995, still inside. The columns are worked out once, as they are the same for each row.
    for (int px = 0; px < part.cx; ++px)
        columns[px] = static_cast<int>(int64_t{part.x + px - image.x} * scan_->columns / image.cx);
    std::vector<ui::Color> row(part.cx);
    for (int py = 0; py < part.cy; ++py) {
        int source = static_cast<int>(int64_t{part.y + py - image.y} * scan_->rows / image.cy);
        for (int px = 0; px < part.cx; ++px) row[px] = scan_->At(columns[px], source);
        canvas.DrawPixels({part.x, part.y + py, part.cx, 1}, row.data(), part.cx);
    }
    return true;
}

void AreaPreview::ShowScan(ui::Dialog &dialog, ScannedImage image) {
    // A scan arriving while there is no active preview is dropped, not kept for later.
    if (!active_) return;
    scan_ = std::move(image);
    PlaceImage();
    // Without a canvas the scan is only stored, and the next OnPaint shows it.
    if (ui::Canvas *canvas = dialog.CanvasOf(id_)) Paint(*canvas);
}

// ---- The outline ----------------------------------------------------------------

void AreaPreview::DrawOutline(ui::Dialog &dialog) {
    // Flips the outline without touching outlineShown_. ShowOutline is the caller that keeps the
    // two in step, so the rest goes through it.
    if (ui::Canvas *canvas = dialog.CanvasOf(id_))
        InvertOutline(*canvas, Framed(Ordered(selection_)), ClientRect());
}

bool AreaPreview::ShowOutline(ui::Dialog &dialog, bool shown) {
    bool was = outlineShown_;
    // Inverts only on a change, so asking twice for the same state is harmless. The former state
    // is answered for callers that want to restore it.
    if (shown != was) {
        DrawOutline(dialog);
        outlineShown_ = shown;
    }
    return was;
}

unsigned AreaPreview::BlinkInterval(ui::Dialog &dialog) const {
    // With a caret time of 500 the quarter is 125: the outline is hidden for 125, and shown for
    // 375 with the focus or 1375 without it. A caret time below 4 gives 0, which is raised to 1.
    unsigned quarter = dialog.CaretBlinkTime() / 4;
    unsigned interval = outlineShown_ ? quarter * (focused_ ? 3 : 11) : quarter;
    return std::max(interval, 1u);
}

void AreaPreview::Toggle(ui::Dialog &dialog) {
    // The outline changes first, because the interval is chosen by the state just entered.
    ShowOutline(dialog, !outlineShown_);
    dialog.StartTimer(kPreviewBlinkTimer, BlinkInterval(dialog));
}

void AreaPreview::StartBlinking(ui::Dialog &dialog) {
    dialog.StartTimer(kPreviewBlinkTimer, BlinkInterval(dialog));
}

void AreaPreview::StopBlinking(ui::Dialog &dialog) { dialog.StopTimer(kPreviewBlinkTimer); }

void AreaPreview::OnTimer(ui::Dialog &dialog) {
    // During a drag the outline has to stay visible, so a late timer changes nothing.
    if (active_ && !dragging()) Toggle(dialog);
}

void AreaPreview::OnFocus(ui::Dialog &dialog, bool focused) {
    // Noted even when inactive, since BlinkInterval reads it.
    focused_ = focused;
    if (!active_) return;
    StopBlinking(dialog);
    // Toggling at once restarts the timer with the interval for the new focus state. During a drag
    // the timer stays stopped until EndDrag.
    if (!dragging()) Toggle(dialog);
}

// ---- The mouse --------------------------------------------------------------------

void AreaPreview::OnMouse(ui::Dialog &dialog, const ui::MouseEvent &event) {
    if (!active_) return;
    // Client coordinates, signed: a captured mouse reports positions
    // beyond the control's edges, left and above as negative numbers.
    const int64_t x = event.x - kPreviewBorder, y = event.y - kPreviewBorder;
    switch (event.action) {
    case ui::MouseAction::LeftDown: {
        dialog.SetFocus(id_);
        ui::Rect confine = ClientRect();
        const uint32_t keys = event.keys & (ui::kMouseControl | ui::kMouseShift | ui::kMouseRight | ui::kMouseMiddle);
        const bool inClient = x >= 0 && y >= 0 && x < cw_ && y < ch_;
        // A plain press inside the client area starts a new selection; with Control alone, inside
        // the old one, it moves that. Shift or another button held down starts neither.
        if (keys == 0 && inClient) {
            StopBlinking(dialog);
            ShowOutline(dialog, false);
            saved_ = selection_;
            // Both corners start at the pointer. The selection is empty and draws nothing until
            // the first move.
            selection_ = {x, y, x, y};
            ShowOutline(dialog, true);
            moved_ = false;
            sizing_ = true;
        } else if (keys == ui::kMouseControl && Ordered(selection_).Contains(static_cast<int>(x), static_cast<int>(y))) {
            StopBlinking(dialog);
            ShowOutline(dialog, true);
            moved_ = false;
            lastX_ = x;
            lastY_ = y;
            moving_ = true;
            // The selection stays on the page: the pointer may go no
            // nearer to each edge than it was to the selection's.
            ui::Rect s = Ordered(selection_);
            // With cw_ 200, a selection from 50 to 100 and the pointer at 60, left is 10 and right
            // is 200 - 39 = 161. The pointer then reaches 10 to 160, which puts the selection at 0
            // to 50 or at 150 to 200.
            int64_t left = x - s.x, top = y - s.y;
            int64_t right = cw_ - (s.right() - 1 - x), bottom = ch_ - (s.bottom() - 1 - y);
            confine = {static_cast<int>(left) + kPreviewBorder, static_cast<int>(top) + kPreviewBorder,
                       static_cast<int>(std::max<int64_t>(right - left, 1)),
                       static_cast<int>(std::max<int64_t>(bottom - top, 1))};
        }
        if (sizing_ || moving_) {
            // Asked before capturing, so EndDrag can hand the mouse back to its former holder.
            previousCapture_ = dialog.CaptureHolder();
            dialog.Capture(id_);
            dialog.Confine(confine);
        }
        break;
    }
    case ui::MouseAction::Move:
        if (sizing_) {
            ShowOutline(dialog, false);
            // The right edge is exclusive, so 1 is added to include the pixel under the pointer:
            // anchor 10 and pointer 10 give one pixel. To the left of the anchor nothing is added:
            // pointer 7 gives 7 to 10. The bottom edge works alike.
            selection_.right = x >= selection_.left ? x + 1 : x;
            selection_.bottom = y >= selection_.top ? y + 1 : y;
            moved_ = true;
            ShowOutline(dialog, true);
            Report(dialog, false);
        } else if (moving_) {
            ShowOutline(dialog, false);
            int64_t dx = x - lastX_, dy = y - lastY_;
            // All edges shift by the distance since the last event, so the size in pixels stays
            // the same.
            selection_ = {selection_.left + dx, selection_.top + dy, selection_.right + dx, selection_.bottom + dy};
            lastX_ = x;
            lastY_ = y;
            moved_ = true;
            ShowOutline(dialog, true);
            Report(dialog, false);
        }
        break;
    case ui::MouseAction::LeftUp:
        if (sizing_) {
            ShowOutline(dialog, false);
            if (moved_) {
                selection_.right = x >= selection_.left ? x + 1 : x;
                selection_.bottom = y >= selection_.top ? y + 1 : y;
                // The final report puts the edges in order, which has to wait until no more moves
                // compare with the anchor.
                Report(dialog, true);
            } else {
                // A click without a drag leaves the area as it was.
                selection_ = saved_;
            }
            ShowOutline(dialog, true);
            sizing_ = false;
            EndDrag(dialog);
        } else if (moving_) {
            if (moved_) {
                ShowOutline(dialog, false);
                int64_t dx = x - lastX_, dy = y - lastY_;
                selection_ = {selection_.left + dx, selection_.top + dy, selection_.right + dx,
                              selection_.bottom + dy};
                ShowOutline(dialog, true);
                Report(dialog, false);
            }
            // Cleared only after Report, which reads moving_ to keep the area's size.
            moving_ = false;
            EndDrag(dialog);
        }
        break;
    case ui::MouseAction::LeftDoubleClick: {
        // A window system that reports the double click's second press
        // first has started a drag with it: that drag ends here, and the
        // whole page is sized, not moved.
        bool dragged = sizing_ || moving_;
        // Cleared before Report, so that the sizes are written as well as the positions.
        moving_ = false;
        ShowOutline(dialog, false);
        selection_ = {0, 0, cw_, ch_};
        ShowOutline(dialog, true);
        Report(dialog, false);
        sizing_ = false;
        if (dragged) EndDrag(dialog);
        break;
    }
    }
}

void AreaPreview::EndDrag(ui::Dialog &dialog) {
    dialog.FreeCursor();
    // A former holder gets the capture back; otherwise it is released.
    if (previousCapture_ != 0)
        dialog.Capture(previousCapture_);
    else
        dialog.ReleaseCapture();
    previousCapture_ = 0;
    StartBlinking(dialog);
}

// ---- The selection to the tags ------------------------------------------------

void AreaPreview::Report(ui::Dialog &dialog, bool final) {
    if (!active_ || cw_ <= 0 || ch_ <= 0) return;
    if (final) {
        // Only at the end of a drag: until then left and top are the anchor, and swapping them
        // would lose the point where it began.
        if (selection_.left > selection_.right) std::swap(selection_.left, selection_.right);
        if (selection_.top > selection_.bottom) std::swap(selection_.top, selection_.bottom);
    }
    auto axis = [](int64_t a, int64_t b, int64_t max, int64_t client, int64_t &position, int64_t &size) {
        // Both edges are scaled and the size is their difference, so the far edge does not drift
        // by a second rounding. For a page of 2550 shown 255 wide, edges 100 and 151 give position
        // 1000 and size 510.
        int64_t low = std::min(a, b), high = std::max(a, b);
        position = Clamp64(Wide{max} * low / client);
        size = Clamp64(Wide{max} * high / client) - position;
    };
    int64_t x = 0, w = 0, y = 0, l = 0;
    axis(selection_.left, selection_.right, maxW_, cw_, x, w);
    axis(selection_.top, selection_.bottom, maxL_, ch_, y, l);

    // Read before the positions are written, so a move can put the same sizes back whatever those
    // writes do to them.
    const int32_t width = ReadLongTag(record_, ZEL_TAG_IMAGE_WIDTH).value_or(0);
    const int32_t length = ReadLongTag(record_, ZEL_TAG_IMAGE_LENGTH).value_or(0);
    // The position on its tag's grid, the far edge where it was; a move
    // keeps the size, so its position stops where the area meets the
    // page's far edge.
    auto place = [&](uint16_t tag, int64_t position, int64_t &size, int64_t page, int32_t kept) {
        TagRange range = ReadRange(record_, tag);
        if (moving_) {
            // For a page of 2550 and a kept width of 510 the position may go up to 2040, or to the
            // tag's own maximum if that is lower.
            range.maximum = range.hasMaximum ? std::min<int64_t>(range.maximum, page - kept) : page - kept;
            range.hasMaximum = true;
        }
        Snapped snapped = SnapToRange(position, range);
        // The size takes up what snapping moved: position 1003 with size 510 snapped to 1000 gives
        // size 513, so the far edge stays at 1513.
        size -= snapped.value - position;
        ZelTagSetLong(record_, tag, 0, snapped.value);
    };
    place(ZEL_TAG_X_POSITION, x, w, maxW_, width);
    place(ZEL_TAG_Y_POSITION, y, l, maxL_, length);
    if (moving_) {
        ZelTagSetLong(record_, ZEL_TAG_IMAGE_WIDTH, 0, width);
        ZelTagSetLong(record_, ZEL_TAG_IMAGE_LENGTH, 0, length);
    } else {
        // The sizes' ranges follow the positions just written.
        ZelTagSetLong(record_, ZEL_TAG_IMAGE_WIDTH, 0, SnapToRange(w, ReadRange(record_, ZEL_TAG_IMAGE_WIDTH)).value);
        ZelTagSetLong(record_, ZEL_TAG_IMAGE_LENGTH, 0,
                      SnapToRange(l, ReadRange(record_, ZEL_TAG_IMAGE_LENGTH)).value);
    }
    if (!fields_) return;
    fields_->ShowField(dialog, ZEL_TAG_X_POSITION);
    fields_->ShowField(dialog, ZEL_TAG_Y_POSITION);
    // A move writes the old sizes back, so only a new size needs these fields refreshed.
    if (!moving_) {
        fields_->ShowField(dialog, ZEL_TAG_IMAGE_WIDTH);
        fields_->ShowField(dialog, ZEL_TAG_IMAGE_LENGTH);
        fields_->ShowSize(dialog);
    }
}

}  // namespace zel::dialogs

// ---- Exports ----------------------------------------------------------------------

ZEL_API int32_t ZEL_CALL ZelAreaDialogSetCallback(uintptr_t value, ZelAreaCallback function, uintptr_t data) {
    std::lock_guard<std::mutex> lock(zel::dialogs::armedLock);
    // Replaces whatever was armed. It counts for the next preview created; one already open keeps
    // the callback it took.
    zel::dialogs::armed = {value, function, data};
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelAreaDialogGetCallback(uintptr_t *pValue, ZelAreaCallback *pFunction, uintptr_t *pData) {
    std::lock_guard<std::mutex> lock(zel::dialogs::armedLock);
    // Null pointers are skipped, so a caller may ask for just one part. Once a preview has taken
    // the callback, the cleared state is answered.
    if (pValue) *pValue = zel::dialogs::armed.value;
    if (pFunction) *pFunction = zel::dialogs::armed.function;
    if (pData) *pData = zel::dialogs::armed.data;
    return 0;
}
