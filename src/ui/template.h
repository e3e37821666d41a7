// Dialog templates: what a dialog is made of, as data. A template names
// its controls by id, kind, caption, style and place in dialog units; the
// dialog logic (src/dialogs/) refers to controls by these ids only, and a
// backend turns the template into a window (src/ui/headless.cpp, gtk/).
//
// Dialog units scale with the dialog's font: one horizontal unit is a
// quarter of the font's average character width, one vertical unit an
// eighth of its height (the "base units" cx and cy). A backend measures
// its font and maps every edge of a rectangle with
// pixels = (units * base + half) / divisor, so that neighbouring controls
// stay neighbours.
#ifndef ZEL_UI_TEMPLATE_H
#define ZEL_UI_TEMPLATE_H

#include <cstdint>
#include <span>
#include <string_view>

namespace zel::ui {

// The id of controls that no code addresses (static texts, rules).
inline constexpr int kStaticId = -1;

// Well-known button ids: the dialog's OK and Cancel, and the message box
// answers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

enum class Kind : uint8_t {
    Label,        // static text
    Button,       // push button
    CheckBox,
    RadioButton,
    GroupBox,     // a frame with a caption around other controls
    Edit,         // one-line text field
    ListBox,
    DropList,     // drop-down list: choose only
    ComboBox,     // drop-down list with a text field: choose or type
    HScrollBar,
    Rule,         // a horizontal etched line
    Frame,        // a plain rectangle (a placeholder whose place matters)
    Custom,       // drawn by the dialog logic (Canvas)
};

// Style bits of a control.
inline constexpr uint32_t kDefaultButton = 1u << 0;  // the button Enter presses
inline constexpr uint32_t kHidden = 1u << 1;         // starts hidden
inline constexpr uint32_t kDisabled = 1u << 2;       // starts disabled
inline constexpr uint32_t kCentered = 1u << 3;       // label text centred
inline constexpr uint32_t kRightAligned = 1u << 4;   // label text right-aligned
inline constexpr uint32_t kWrap = 1u << 5;           // label text wraps onto further lines
inline constexpr uint32_t kSorted = 1u << 6;         // list keeps its items sorted (ignoring case)
inline constexpr uint32_t kMultiSelect = 1u << 7;    // list: any number of items selected
inline constexpr uint32_t kAutoCheck = 1u << 8;      // check box or radio button that checks itself on a click
inline constexpr uint32_t kGroupStart = 1u << 9;     // first radio button of a group
inline constexpr uint32_t kBorder = 1u << 10;        // custom control or frame with a sunken border
inline constexpr uint32_t kNoFocus = 1u << 11;       // not reached by Tab nor focused by a click

// A rectangle: left, top, width, height (dialog units in templates,
// pixels where the names say so).
struct Rect {
    int x = 0, y = 0, cx = 0, cy = 0;
    int right() const { return x + cx; }
    int bottom() const { return y + cy; }
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + cx && py < y + cy; }
    friend bool operator==(const Rect &, const Rect &) = default;
};

struct ControlTemplate {
    int id;
    Kind kind;
    const char *caption;  // the text it shows at first ("" for none)
    uint32_t style;
    Rect units;
    const char *className = nullptr;  // custom controls: the window class
};

struct DialogTemplate {
    const char *name;   // the resource name ("ABOUTBOX")
    const char *title;  // caption of the window
    int cx, cy;         // client size in dialog units
    std::span<const ControlTemplate> controls;
    uint32_t messageBoxFlags = 0;  // a message box's flags (dialog.h); 0 for other dialogs
};

// The library's dialog templates by resource name (compared ignoring
// case); null when there is none of that name.
const DialogTemplate *FindTemplate(std::string_view name);

// Every template of the library, for tests and tools that go through all.
std::span<const DialogTemplate *const> AllTemplates();

// Whether a control of this kind can hold the focus (a label, a frame, a
// rule or a scroll bar cannot).
inline bool CanHoldFocus(const ControlTemplate &control) {
    if (control.style & kNoFocus) return false;
    switch (control.kind) {
    case Kind::Label:
    case Kind::GroupBox:
    case Kind::Rule:
    case Kind::Frame:
    case Kind::HScrollBar:
        return false;
    default:
        return true;
    }
}

// Maps one dialog-unit coordinate to pixels with base unit `base` and the
// divisor of its axis (4 across, 8 down), rounding half away from zero.
inline int UnitsToPixels(int units, int base, int divisor) {
    long product = static_cast<long>(units) * base;
    return static_cast<int>(product >= 0 ? (product + divisor / 2) / divisor
                                         : -((-product + divisor / 2) / divisor));
}

// A template rectangle in pixels: every edge mapped on its own.
inline Rect UnitsToPixels(const Rect &units, int baseX, int baseY) {
    int left = UnitsToPixels(units.x, baseX, 4), top = UnitsToPixels(units.y, baseY, 8);
    int right = UnitsToPixels(units.x + units.cx, baseX, 4);
    int bottom = UnitsToPixels(units.y + units.cy, baseY, 8);
    return {left, top, right - left, bottom - top};
}

}  // namespace zel::ui

#endif
