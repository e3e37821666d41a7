// The automation interface of include/zel/ui.h over the window model.

#include "ui/automation.h"

#include <zel/errors.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "runtime/bounded_copy.h"
#include "runtime/c_boundary.h"
#include "ui/run.h"
#include "ui/window.h"

namespace zel::ui {
namespace {

// Lets outside code observe and drive dialogs through C functions, with Window pointers serving as
// opaque handles. Windows enter and leave one mutex-guarded registry through RegisterOpen and
// UnregisterOpen, and Automate hands a window and an event to the installed procedure. The C
// functions that take a dialog look its handle up in that registry before using it, then copy
// window state into caller memory or, in ZelUiSend, turn a C input record into a call of
// Window::Act. The set answers membership questions while the vector keeps opening order, so both
// must change together under the mutex.
struct State {
    std::mutex mutex;
    AutomationProcedure automation;
    std::set<const Window *> open;
    std::vector<Window *> order;  // the open windows, oldest first
};

// The function-local static is built on first use, and the language makes that initialisation
// thread-safe.
State &Shared() {
    static State state;
    return state;
}

// Translates the internal kind into the public code, so the enum can be reordered without changing
// the C interface. A kind without a case yields 0.
uint32_t KindCode(Kind kind) {
    switch (kind) {
    case Kind::Label: return ZEL_UI_LABEL;
    case Kind::Button: return ZEL_UI_BUTTON;
    case Kind::CheckBox: return ZEL_UI_CHECKBOX;
    case Kind::RadioButton: return ZEL_UI_RADIOBUTTON;
    case Kind::GroupBox: return ZEL_UI_GROUPBOX;
    case Kind::Edit: return ZEL_UI_EDIT;
    case Kind::ListBox: return ZEL_UI_LISTBOX;
    case Kind::DropList: return ZEL_UI_DROPLIST;
    case Kind::ComboBox: return ZEL_UI_COMBOBOX;
    case Kind::HScrollBar: return ZEL_UI_SCROLLBAR;
    case Kind::Rule: return ZEL_UI_RULE;
    case Kind::Frame: return ZEL_UI_FRAME;
    case Kind::Custom: return ZEL_UI_CUSTOM;
    }
    return 0;
}

// Turns a C handle back into a window. IsOpen only compares the pointer, so a handle whose dialog
// has left the registry yields null without being dereferenced.
Window *Checked(ZelUiDialog *dialog) {
    auto *window = reinterpret_cast<Window *>(dialog);
    return dialog && IsOpen(window) ? window : nullptr;
}

// The control addressed by id or by ZEL_UI_NTH(n).
const Window::Control *Addressed(const Window &window, int32_t id) {
    auto raw = static_cast<uint32_t>(id);
    // Top bits 01 mark a position instead of an id: 0x40000002 gives n = 2, the third control, and
    // a position past the end gives null. Negative ids such as -1 have top bits 11 and therefore
    // still go to Find.
    if ((raw & 0xC0000000u) == 0x40000000u) {
        size_t n = raw & 0x3FFFFFFFu;
        return n < window.controls().size() ? &window.controls()[n] : nullptr;
    }
    return window.Find(id);
}

// Answers the full text length even when the buffer is smaller, so a caller can detect truncation
// or measure first with a null buffer or size 0.
int32_t CopyText(const std::string &text, char *buffer, uint32_t size) {
    if (buffer && size > 0) CopyBounded(buffer, size, text);
    return static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
}

// The order is position, then extent; the last two numbers are not a right and bottom edge.
void Place(int32_t out[4], const Rect &r) {
    out[0] = r.x;
    out[1] = r.y;
    out[2] = r.cx;
    out[3] = r.cy;
}

}  // namespace

// Returns a copy taken under the lock, so the procedure and its data pointer always belong
// together.
AutomationProcedure CurrentAutomation() {
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.automation;
}

void SetAutomation(AutomationProcedure procedure) {
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.automation = procedure;
}

// The procedure runs on a copy, after the mutex is released. It may call the C functions, whose
// handle check locks the same non-recursive mutex, so holding it here would deadlock.
void Automate(Window &window, uint32_t event) {
    AutomationProcedure procedure = CurrentAutomation();
    if (!procedure.proc) return;
    try {
        procedure.proc(procedure.data, reinterpret_cast<ZelUiDialog *>(&window), event);
    } catch (...) {
        // A C++ procedure that throws must not unwind through the dialog:
        // the dialog is then ended as one left open.
    }
}

// The set ignores a repeated window but the vector does not, so registering twice would list the
// window twice.
void RegisterOpen(Window *window) {
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.open.insert(window);
    state.order.push_back(window);
}

// Removes every occurrence from the order list; a window that is not registered changes nothing.
void UnregisterOpen(Window *window) {
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.open.erase(window);
    state.order.erase(std::remove(state.order.begin(), state.order.end(), window), state.order.end());
}

bool IsOpen(const Window *window) {
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.open.count(window) != 0;
}

// Answers a snapshot, oldest first, that later registrations do not alter.
std::vector<Window *> OpenModelessWindows() {
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::vector<Window *> windows;
    // modal() and view() are called with the mutex held, so neither may call back into the
    // registry functions.
    for (Window *window : state.order)
        if (!window->modal() && window->view()) windows.push_back(window);
    return windows;
}

}  // namespace zel::ui

using zel::ui::Window;

ZEL_API int32_t ZEL_CALL ZelUiCanShow(char *reason, uint16_t size) {
    return zel::StatusOf([&]() -> int32_t {
        zel::ui::Availability availability = zel::ui::CanShow();
        // The reason is copied whichever backend is answered, not only when none can show.
        if (reason && size > 0) zel::CopyBounded(reason, size, availability.reason);
        switch (availability.kind) {
        case zel::ui::BackendKind::Gtk: return ZEL_UI_GTK;
        case zel::ui::BackendKind::Headless: return ZEL_UI_HEADLESS;
        default: return ZEL_UI_NONE;
        }
    });
}

ZEL_API int32_t ZEL_CALL ZelUiSetAutomation(ZelUiAutomationProc proc, void *data) {
    // A null procedure uninstalls automation, and its data pointer is dropped with it.
    zel::ui::SetAutomation({proc, proc ? data : nullptr});
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelUiGetDialog(ZelUiDialog *dialog, ZelUiDialogInfo *info) {
    return zel::StatusOf([&]() -> int32_t {
        Window *window = zel::ui::Checked(dialog);
        if (!window) return ZERR_INVALID_HANDLE;
        // The caller must set cbSize before the call; a structure smaller than the one compiled
        // here is refused rather than overrun.
        if (!info || info->cbSize < sizeof(ZelUiDialogInfo)) return ZERR_BAD_PARAM;
        const zel::ui::DialogTemplate &t = window->Template();
        // Filled locally and assigned at the end, so an early exit leaves the caller's structure
        // untouched.
        ZelUiDialogInfo out{};
        out.cbSize = sizeof out;
        zel::CopyBounded(out.szName, sizeof out.szName, t.name);
        // Any backend other than Gtk is reported as headless.
        out.dwBackend = window->backendKind() == zel::ui::BackendKind::Gtk ? ZEL_UI_GTK : ZEL_UI_HEADLESS;
        out.dwFlags = (window->modal() ? ZEL_UI_MODAL : 0) | (window->ended() ? ZEL_UI_ENDED : 0) |
                      (window->blocked() ? ZEL_UI_BLOCKED : 0);
        out.dwStyle = t.messageBoxFlags;
        out.lResult = window->result();
        out.cxUnits = t.cx;
        out.cyUnits = t.cy;
        out.cxClient = window->ClientWidth();
        out.cyClient = window->ClientHeight();
        out.cxBase = window->baseX();
        out.cyBase = window->baseY();
        out.nControls = static_cast<uint32_t>(window->controls().size());
        out.idFocus = window->Focus();
        out.nBeeps = window->beeps();
        out.nBusy = window->busyDepth();
        out.hwnd = window->Handle();
        out.hwndOwner = window->owner() ? window->owner()->Handle() : 0;
        out.xid = window->view() ? window->view()->NativeId() : 0;
        *info = out;
        return 0;
    });
}

ZEL_API int32_t ZEL_CALL ZelUiGetControl(ZelUiDialog *dialog, int32_t id, ZelUiControl *control) {
    return zel::StatusOf([&]() -> int32_t {
        Window *window = zel::ui::Checked(dialog);
        if (!window) return ZERR_INVALID_HANDLE;
        if (!control || control->cbSize < sizeof(ZelUiControl)) return ZERR_BAD_PARAM;
        const Window::Control *c = zel::ui::Addressed(*window, id);
        if (!c) return ZERR_BAD_PARAM;
        // The control's place in the controls array is the index that the focus test and the
        // view's PlacedRect work with.
        int index = static_cast<int>(c - window->controls().data());
        ZelUiControl out{};
        out.cbSize = sizeof out;
        out.id = c->t->id;
        out.dwKind = zel::ui::KindCode(c->t->kind);
        // Only the style bits listed here are passed on; the default-button flag is reported
        // through dwState instead.
        out.dwStyle = c->t->style & (ZEL_UI_STYLE_CENTERED | ZEL_UI_STYLE_RIGHT | ZEL_UI_STYLE_WRAP |
                                     ZEL_UI_STYLE_SORTED | ZEL_UI_STYLE_MULTISELECT);
        bool isDefault = c->t->kind == zel::ui::Kind::Button && (c->t->style & zel::ui::kDefaultButton);
        // Focus is compared by index, but capture by id. Controls with kStaticId are left out of
        // the capture test because that id does not single one out.
        out.dwState = (c->visible ? ZEL_UI_VISIBLE : 0) | (c->enabled ? ZEL_UI_ENABLED : 0) |
                      (window->FocusIndex() == index ? ZEL_UI_FOCUSED : 0) |
                      (c->modified ? ZEL_UI_MODIFIED : 0) | (isDefault ? ZEL_UI_DEFAULT : 0) |
                      (c->t->id != zel::ui::kStaticId && window->CaptureHolder() == c->t->id ? ZEL_UI_CAPTURE : 0);
        out.nCheck = c->check;
        out.nItems = static_cast<int32_t>(c->items.size());
        // Reports the first selected item, or -1 for none. With items 1 and 3 selected it gives 1;
        // ZelUiGetItem tells the state of each of the others.
        out.nSelection = -1;
        for (size_t i = 0; i < c->items.size(); ++i) {
            if (c->items[i].selected) {
                out.nSelection = static_cast<int32_t>(i);
                break;
            }
        }
        out.nLimit = c->limit;
        out.nScrollMin = c->scrollMin;
        out.nScrollMax = c->scrollMax;
        out.nScrollPos = c->scrollPos;
        zel::ui::Place(out.rcUnits, c->t->units);
        zel::ui::Place(out.rcPixels, c->pixels);
        // Starts from the model's rectangle, so without a view rcPlaced equals rcPixels.
        zel::ui::Rect placed = c->pixels;
        if (window->view()) window->view()->PlacedRect(index, &placed);
        zel::ui::Place(out.rcPlaced, placed);
        zel::CopyBounded(out.szClass, sizeof out.szClass, c->t->className ? c->t->className : "");
        *control = out;
        return 0;
    });
}

ZEL_API int32_t ZEL_CALL ZelUiGetText(ZelUiDialog *dialog, int32_t id, char *buffer, uint32_t size) {
    return zel::StatusOf([&]() -> int32_t {
        Window *window = zel::ui::Checked(dialog);
        if (!window) return ZERR_INVALID_HANDLE;
        // Id 0 means the window title. The first control by position is still reachable, since its
        // positional form carries the 0x40000000 mark and is not 0.
        if (id == 0) return zel::ui::CopyText(window->Title(), buffer, size);
        const Window::Control *c = zel::ui::Addressed(*window, id);
        if (!c) return ZERR_BAD_PARAM;
        // Static texts have no id of their own to read them by.
        const std::string text = c->t->id == zel::ui::kStaticId ? c->text : window->Text(c->t->id);
        return zel::ui::CopyText(text, buffer, size);
    });
}

ZEL_API int32_t ZEL_CALL ZelUiGetItem(ZelUiDialog *dialog, int32_t id, int32_t index, char *buffer,
                                      uint32_t size, uint32_t *state) {
    return zel::StatusOf([&]() -> int32_t {
        Window *window = zel::ui::Checked(dialog);
        if (!window) return ZERR_INVALID_HANDLE;
        const Window::Control *c = zel::ui::Addressed(*window, id);
        if (!c) return ZERR_BAD_PARAM;
        // With three items the valid indexes are 0 to 2; the -1 that nSelection gives for no
        // selection is refused.
        if (index < 0 || static_cast<size_t>(index) >= c->items.size()) return ZERR_BAD_PARAM;
        // The state is written even when no buffer is given, so selection can be read without the
        // text.
        if (state) *state = c->items[index].selected ? ZEL_UI_SELECTED : 0;
        return zel::ui::CopyText(c->items[index].text, buffer, size);
    });
}

ZEL_API int32_t ZEL_CALL ZelUiGetImage(ZelUiDialog *dialog, int32_t id, uint32_t *pixels, uint32_t count,
                                       int32_t *width, int32_t *height) {
    return zel::StatusOf([&]() -> int32_t {
        Window *window = zel::ui::Checked(dialog);
        if (!window) return ZERR_INVALID_HANDLE;
        const Window::Control *c = zel::ui::Addressed(*window, id);
        if (!c) return ZERR_BAD_PARAM;
        if (c->t->kind != zel::ui::Kind::Custom || !c->canvas) return ZERR_BAD_PARAM;
        int w = c->canvas->Width(), h = c->canvas->Height();
        // The dimensions are written before the buffer is tested, so a call with null pixels
        // learns the size although it answers ZERR_BAD_PARAM.
        if (width) *width = w;
        if (height) *height = h;
        // Widened before multiplying, so the product is not computed in int. The count is in
        // 32-bit pixels, not bytes: a 40 by 30 canvas needs 1200.
        size_t needed = static_cast<size_t>(w) * h;
        if (!pixels || count < needed) return ZERR_BAD_PARAM;
        int index = static_cast<int>(c - window->controls().data());
        return window->view()->CopyPixels(index, pixels, count) ? 0 : ZERR_BAD_PARAM;
    });
}

ZEL_API int32_t ZEL_CALL ZelUiGetTimer(ZelUiDialog *dialog, int32_t timer) {
    return zel::StatusOf([&]() -> int32_t {
        Window *window = zel::ui::Checked(dialog);
        if (!window) return ZERR_INVALID_HANDLE;
        auto interval = window->TimerInterval(timer);
        // Answers 0 when the window has no interval for this timer, and caps a larger interval at
        // INT32_MAX to fit the signed result.
        return interval ? static_cast<int32_t>(std::min<unsigned>(*interval, INT32_MAX)) : 0;
    });
}

ZEL_API int32_t ZEL_CALL ZelUiSend(ZelUiDialog *dialog, const ZelUiInput *input) {
    return zel::StatusOf([&]() -> int32_t {
        Window *window = zel::ui::Checked(dialog);
        if (!window) return ZERR_INVALID_HANDLE;
        if (!input || input->cbSize < sizeof(ZelUiInput)) return ZERR_BAD_PARAM;
        using Kind = zel::ui::Input::Kind;
        // The order of this table is the public numbering: dwKind 1 is Click and 12 is Settle.
        // Reordering or inserting entries would change the meaning of existing callers' codes.
        static constexpr Kind kKinds[] = {Kind::Click, Kind::DoubleClick, Kind::Select, Kind::Type,
                                          Kind::Focus, Kind::Key,         Kind::Scroll, Kind::DropDown,
                                          Kind::Mouse, Kind::Timer,       Kind::Close,  Kind::Settle};
        // Codes start at 1, so 0 must be refused before the subtraction below would wrap around.
        if (input->dwKind < 1 || input->dwKind > std::size(kKinds)) return ZERR_BAD_PARAM;
        zel::ui::Input in;
        in.kind = kKinds[input->dwKind - 1];
        in.id = input->id;
        in.index = input->nIndex;
        in.x = input->x;
        in.y = input->y;
        in.keys = input->dwKeys;
        in.text = input->lpszText;
        // Only Type insists on a text; the other kinds may leave it null.
        if (in.kind == Kind::Type && !in.text) return ZERR_BAD_PARAM;
        // An input that finds the dialog ended gets the same code as an unknown handle, so callers
        // handle both cases alike.
        switch (window->Act(in)) {
        case zel::ui::InputResult::Delivered: return ZEL_UI_DELIVERED;
        case zel::ui::InputResult::Ignored: return ZEL_UI_IGNORED;
        case zel::ui::InputResult::Ended: return ZERR_INVALID_HANDLE;
        default: return ZERR_BAD_PARAM;
        }
    });
}
