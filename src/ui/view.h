// The boundary between a dialog's window model (ui/window.h) and the
// backend that puts it on a screen.
//
// The model holds every control's state and every rule of how events
// arrive; a backend only mirrors that state into its widgets (View) and
// reports what the person did (ViewHost::User...). So the headless backend
// and the GTK one behave alike by construction, and what the tests pin
// down headless holds on a screen too.
//
// The GTK backend is a plug-in (src/ui/gtk/) loaded with dlopen: these
// classes cross that boundary. Both sides are built from these headers in
// one build, and the plug-in's entry checks kViewAbiVersion; only plain
// types cross (no exceptions, no standard containers).
#ifndef ZEL_UI_VIEW_H
#define ZEL_UI_VIEW_H

#include <cstddef>
#include <cstdint>

#include "ui/dialog.h"
#include "ui/template.h"

namespace zel::ui {

// Raise with every change of the classes below.
inline constexpr uint32_t kViewAbiVersion = 2;

// What changed in a control (View::Sync).
inline constexpr uint32_t kChangeText = 1u << 0;
inline constexpr uint32_t kChangeVisible = 1u << 1;
inline constexpr uint32_t kChangeEnabled = 1u << 2;
inline constexpr uint32_t kChangeCheck = 1u << 3;
inline constexpr uint32_t kChangeItems = 1u << 4;
inline constexpr uint32_t kChangeSelection = 1u << 5;
inline constexpr uint32_t kChangeLimit = 1u << 6;
inline constexpr uint32_t kChangeScroll = 1u << 7;
inline constexpr uint32_t kChangeRect = 1u << 8;
inline constexpr uint32_t kChangeFocus = 1u << 9;
inline constexpr uint32_t kChangeSelectAll = 1u << 10;
inline constexpr uint32_t kChangeAll = 0x7FFu;

enum class Key : uint8_t { Enter, Escape };

// The window model as a view sees it. Controls are addressed by their
// index in the template's list.
class ViewHost {
public:
    virtual const DialogTemplate &Template() const = 0;
    virtual const char *TitleText() const = 0;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual int ControlCount() const = 0;
    virtual const ControlTemplate &ControlAt(int index) const = 0;
    virtual const char *TextAt(int index) const = 0;
    virtual Rect RectAt(int index) const = 0;  // pixels
    virtual bool VisibleAt(int index) const = 0;
    virtual bool EnabledAt(int index) const = 0;
    virtual int CheckAt(int index) const = 0;
    virtual int ItemCountAt(int index) const = 0;
    virtual const char *ItemTextAt(int index, int item) const = 0;
    virtual bool ItemSelectedAt(int index, int item) const = 0;
    virtual int LimitAt(int index) const = 0;
    virtual void ScrollAt(int index, int *minimum, int *maximum, int *position) const = 0;
    virtual int FocusIndex() const = 0;  // -1: none
    virtual bool Ended() const = 0;
    // A modal dialog (its owner takes no input while it is open).
    virtual bool IsModal() const = 0;

    // What the person did. index -1 is the dialog's own surface.
    virtual void UserMouse(int index, const MouseEvent &event) = 0;
    virtual void UserFocus(int index) = 0;
    virtual void UserClicked(int index) = 0;
    virtual void UserSelection(int index, const int *items, int count) = 0;
    virtual void UserActivated(int index, int item) = 0;
    virtual void UserText(int index, const char *text) = 0;
    virtual void UserDropDown(int index) = 0;
    virtual void UserCloseUp(int index) = 0;
    virtual void UserScroll(int index, ScrollCode code, int position) = 0;
    virtual void UserKey(Key key) = 0;
    virtual void UserClose() = 0;
    virtual void UserTimer(int timer) = 0;
    // The window's first frame is on the screen.
    virtual void Drawn() = 0;

protected:
    ~ViewHost() = default;
};

// A window of a backend. Created for one model, destroyed with Destroy().
class View {
public:
    // The base units of the font the window uses (template.h).
    virtual void BaseUnits(int *x, int *y) = 0;
    // Creates the widgets from the host's state (the layout is known).
    virtual void Build() = 0;
    virtual void Sync(int index, uint32_t changes) = 0;
    virtual void SyncTitle() = 0;
    virtual void SyncSize() = 0;
    // The drawing surface of custom control index at this size (a new one
    // when the size changed); owned by the view.
    virtual Canvas *CanvasAt(int index, int width, int height) = 0;
    // Copies the pixels of a custom control (0xRRGGBB, rows top first) into
    // out; false when there is no surface of that size.
    virtual bool CopyPixels(int index, uint32_t *out, size_t count) = 0;
    // Puts the window on the screen.
    virtual void Present() = 0;
    // Runs the window's events until the host has ended.
    virtual void RunModal() = 0;
    // The host ended: RunModal returns.
    virtual void Quit() = 0;
    // Handles every event that is waiting, and returns.
    virtual void Pump() = 0;
    // Returns once what the model changed is drawn.
    virtual void Settle() = 0;
    virtual void Beep() = 0;
    virtual void SetBusy(bool busy) = 0;
    virtual void StartTimer(int timer, unsigned milliseconds) = 0;
    virtual void StopTimer(int timer) = 0;
    virtual unsigned CaretBlinkTime() = 0;
    virtual void SetCapture(int index, bool captured) = 0;
    // The window system's id of the window (an X11 window id), 0 if none.
    virtual uint64_t NativeId() = 0;
    // Where the control's widget lies now, in pixels of the client area.
    virtual bool PlacedRect(int index, Rect *pixels) = 0;
    virtual void Destroy() = 0;

protected:
    ~View() = default;
};

class Backend {
public:
    virtual const char *Name() const = 0;
    // A window for host, above owner's window when owner is set; null when
    // the window cannot be made.
    virtual View *CreateView(ViewHost &host, View *owner, uint64_t foreignParent) = 0;

protected:
    ~Backend() = default;
};

// The plug-in's entry: its backend, or null with the reason in reason
// (size bytes, terminated). Called on the thread that shows dialogs.
using PluginEntry = Backend *(*)(uint32_t abiVersion, char *reason, size_t size);
inline constexpr const char *kPluginEntryName = "ZelUiPluginBackend";

}  // namespace zel::ui

#endif
