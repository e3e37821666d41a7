// The one interface between dialog logic and the window system.
//
// A dialog is a template (ui/template.h) and a DialogLogic object that
// holds the dialog's state and reacts to its events. The logic reads and
// changes the controls through Dialog, by control id; it never sees a
// toolkit. ui/run.h shows a dialog on whichever backend the process has
// (GTK 3, or headless for automation and tests).
//
// Events arrive as a window system delivers them (ui/window.h has the
// rules): a click on a hidden or disabled control never arrives, the focus
// leaves a control (KillFocus) before the click that moved it arrives,
// Enter presses the default button and Escape or closing the window sends
// Cancel (id 2). Changes the logic makes are not echoed back as events,
// except where a window system does so too: setting an edit field's text
// reports EditChange, and moving the focus reports KillFocus and SetFocus.
//
// Operations on an id the dialog does not have do nothing and read as
// empty (a template without that control), as dialog code expects.
#ifndef ZEL_UI_DIALOG_H
#define ZEL_UI_DIALOG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/template.h"

namespace zel::ui {

// Notifications of a control to its dialog (DialogLogic::OnCommand).
enum class Notify : uint8_t {
    Clicked,        // button, check box, radio button
    DoubleClicked,  // list item
    SelChange,      // list or drop-down list: the user changed the selection
    EditChange,     // edit field or combo box text changed
    SetFocus,
    KillFocus,
    DropDown,       // a drop-down list is about to open
    CloseUp,        // a drop-down list closed
};

// Scroll codes of a horizontal scroll bar (DialogLogic::OnScroll), with
// the numbers the dialog descriptions use.
enum class ScrollCode : uint8_t {
    LineLeft = 0,
    LineRight = 1,
    PageLeft = 2,
    PageRight = 3,
    ThumbPosition = 4,  // the thumb was released at the position
    ThumbTrack = 5,     // the thumb is being dragged, at the position
    Left = 6,           // to the start
    Right = 7,          // to the end
    EndScroll = 8,      // the user let go
};

enum class MouseAction : uint8_t { Move, LeftDown, LeftUp, LeftDoubleClick };

// Keys and buttons held during a mouse event.
inline constexpr uint32_t kMouseLeft = 0x1;
inline constexpr uint32_t kMouseRight = 0x2;
inline constexpr uint32_t kMouseShift = 0x4;
inline constexpr uint32_t kMouseControl = 0x8;
inline constexpr uint32_t kMouseMiddle = 0x10;

struct MouseEvent {
    MouseAction action;
    int x, y;       // in the control's own pixels (the dialog's client area for id 0)
    uint32_t keys;  // MouseKeys
};

// Message box flags and their answers (kIdOk, kIdCancel, kIdYes, kIdNo).
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbButtonsMask = 0xF;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconExclamation = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbIconMask = 0xF0;
inline constexpr uint32_t kMbDefaultButton2 = 0x100;

// 0xRRGGBB.
using Color = uint32_t;
inline constexpr Color kButtonFace = 0xD9D9D9;

// Drawing on a custom control. What is drawn stays until drawn over: the
// inverting operations turn every pixel they touch into its complement, so
// that drawing the same figure twice leaves the control as it was.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Fills r (pixels of the control) with c.
    virtual void Fill(const Rect &r, Color c) = 0;
    // Inverts every pixel of r.
    virtual void InvertRect(const Rect &r) = 0;
    // Copies r.cx x r.cy pixels (0xRRGGBB, rows top first, `stride` values
    // from one row to the next) to r; what lies outside the control is
    // left out. For images (a preview scan) that would take a Fill a pixel.
    virtual void DrawPixels(const Rect &r, const Color *pixels, int stride) {
        for (int y = 0; y < r.cy; ++y)
            for (int x = 0; x < r.cx; ++x)
                Fill({r.x + x, r.y + y, 1, 1}, pixels[static_cast<std::ptrdiff_t>(y) * stride + x]);
    }
    // Inverts the one-pixel outline of r, each of its pixels once (a frame
    // one pixel wide or high is a line), so that a second frame restores
    // what was there.
    void InvertFrame(const Rect &r) {
        if (r.cx <= 0 || r.cy <= 0) return;
        InvertRect({r.x, r.y, r.cx, 1});
        if (r.cy > 1) InvertRect({r.x, r.bottom() - 1, r.cx, 1});
        if (r.cy > 2) {
            InvertRect({r.x, r.y + 1, 1, r.cy - 2});
            if (r.cx > 1) InvertRect({r.right() - 1, r.y + 1, 1, r.cy - 2});
        }
    }
    // The backend's own drawing context: a cairo_t * with GTK; a
    // ZelUiImage * headless. For painting that the library leaves to
    // others (an application's preview image).
    virtual void *Native() = 0;
};

class Dialog {
public:
    virtual ~Dialog() = default;

    virtual const DialogTemplate &Template() const = 0;
    // The value that stands for this dialog as the parent window of the
    // messages it sends (ZM_ABOUT_BOX from the configure dialog, ...).
    virtual uintptr_t Handle() const = 0;
    // Ends the dialog with this result once the current event is handled.
    virtual void End(int32_t result) = 0;
    virtual bool Has(int id) const = 0;

    virtual void SetTitle(std::string_view title) = 0;
    virtual std::string Title() const = 0;
    virtual void SetText(int id, std::string_view text) = 0;
    virtual std::string Text(int id) const = 0;

    // Showing or hiding a control; enabling or disabling it.
    virtual void Show(int id, bool shown) = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual bool IsVisible(int id) const = 0;
    virtual bool IsEnabled(int id) const = 0;

    // Moves the focus (reporting KillFocus and SetFocus); 0 when none.
    virtual void SetFocus(int id) = 0;
    virtual int Focus() const = 0;

    // Check boxes and radio buttons: 0 unchecked, 1 checked.
    virtual void SetCheck(int id, int state) = 0;
    virtual int Check(int id) const = 0;

    // Lists and drop-down lists. AddItem appends, or inserts in order in a
    // sorted list, and answers the new item's index (-1 when the id is no
    // list). Indices out of range read as empty and change nothing.
    virtual void ClearItems(int id) = 0;
    virtual int AddItem(int id, std::string_view text, uintptr_t data = 0) = 0;
    virtual int InsertItem(int id, int index, std::string_view text, uintptr_t data = 0) = 0;
    virtual void DeleteItem(int id, int index) = 0;
    virtual int ItemCount(int id) const = 0;
    virtual std::string ItemText(int id, int index) const = 0;
    virtual uintptr_t ItemData(int id, int index) const = 0;
    virtual void SetItemData(int id, int index, uintptr_t data) = 0;
    // The selected item (-1: none); a multi-select list answers its first
    // selected item. Select(-1) clears the selection.
    virtual void Select(int id, int index) = 0;
    virtual int Selection(int id) const = 0;
    virtual void SetItemSelected(int id, int index, bool selected) = 0;
    virtual bool IsItemSelected(int id, int index) const = 0;

    // Edit fields (and the field of a combo box).
    virtual void SetLimit(int id, int characters) = 0;
    virtual void SelectAllText(int id) = 0;
    virtual bool Modified(int id) const = 0;
    virtual void SetModified(int id, bool modified) = 0;

    // Scroll bars.
    virtual void SetScrollRange(int id, int minimum, int maximum) = 0;
    virtual void SetScrollPos(int id, int position) = 0;
    virtual int ScrollPos(int id) const = 0;

    // Feedback.
    virtual void Beep() = 0;
    // Nested: the busy cursor shows while more Busy(true) than Busy(false)
    // calls were made.
    virtual void Busy(bool busy) = 0;

    // Geometry in pixels of the dialog's client area.
    virtual Rect ControlRect(int id) const = 0;
    virtual void SetControlRect(int id, const Rect &pixels) = 0;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual void SetClientSize(int width, int height) = 0;
    virtual Rect ToPixels(const Rect &units) const = 0;

    // A custom control's drawing surface, kept for as long as the control
    // keeps its size; null for other controls.
    virtual Canvas *CanvasOf(int id) = 0;

    // Timers: OnTimer(timer) every interval until stopped; starting a
    // running timer again gives it the new interval.
    virtual void StartTimer(int timer, unsigned milliseconds) = 0;
    virtual void StopTimer(int timer) = 0;
    // The blink interval of a text cursor, in milliseconds.
    virtual unsigned CaretBlinkTime() const = 0;

    // Mouse capture: while captured, every mouse event goes to control id,
    // clamped into the confinement rectangle (pixels of that control) when
    // one is set.
    virtual void Capture(int id) = 0;
    virtual void ReleaseCapture() = 0;
    virtual int CaptureHolder() const = 0;
    virtual void Confine(const Rect &pixels) = 0;
    virtual void FreeCursor() = 0;

    // A message box owned by this dialog; answers kIdOk, kIdCancel, kIdYes
    // or kIdNo (the "no" answer of its buttons when it cannot be shown).
    virtual int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) = 0;
};

// The dialog's state and behaviour. One object per run of a dialog; the
// dialog calls it on the thread that showed it.
class DialogLogic {
public:
    virtual ~DialogLogic() = default;
    // Before the dialog is shown: fill its controls.
    virtual void OnInit(Dialog &) {}
    virtual void OnCommand(Dialog &, int /*id*/, Notify) {}
    virtual void OnScroll(Dialog &, int /*id*/, ScrollCode, int /*position*/) {}
    virtual void OnTimer(Dialog &, int /*timer*/) {}
    // Mouse events on custom controls, mouse moves over the dialog (id 0),
    // and a button going down on any control (before the focus moves and
    // before the click).
    virtual void OnMouse(Dialog &, int /*id*/, const MouseEvent &) {}
    // A custom control needs drawing afresh (it was created or resized).
    virtual void OnPaint(Dialog &, int /*id*/, Canvas &) {}
    // The window goes away (after the end, or when it could not be run).
    virtual void OnDestroy(Dialog &) {}
};

}  // namespace zel::ui

#endif
