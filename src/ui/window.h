// The window model of one dialog: every control's state and the rules by
// which a window system delivers events to the dialog logic.
//
// Both the backends' reports of what a person did (ViewHost::User...) and
// the automation interface (include/zel/ui.h) come in here, so the rules
// hold whatever drives the dialog:
//   - a hidden or disabled control gets no input, and neither does a
//     dialog while a modal dialog it owns is open;
//   - a button going down on a control is reported to the dialog first
//     (OnMouse), then the focus moves to the control (KillFocus of the
//     control that had it, SetFocus of the new one), then the click
//     arrives (Clicked, SelChange ...);
//   - Enter presses the focused push button, else the default button (a
//     beep, and nothing, when that one is hidden or disabled); Escape and
//     closing the window press Cancel (id 2), unless the dialog has a
//     Cancel button that is hidden or disabled;
//   - while a control holds the mouse capture, every mouse event goes to
//     it, clamped into its confinement rectangle.
#ifndef ZEL_UI_WINDOW_H
#define ZEL_UI_WINDOW_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/view.h"

namespace zel::ui {

enum class BackendKind : uint8_t { None, Headless, Gtk };

// An input as automation asks for it (include/zel/ui.h, ZelUiInput).
struct Input {
    enum class Kind : uint8_t {
        Click,
        DoubleClick,
        Select,
        Type,
        Focus,
        Key,
        Scroll,
        DropDown,
        Mouse,
        Timer,
        Close,
        Settle,
    };
    Kind kind = Kind::Click;
    int id = 0;
    int index = 0;           // Select: the item; Scroll: the code; Mouse: the action; Key: the key
    int x = 0, y = 0;        // Mouse: position in the control; Scroll: the thumb position
    uint32_t keys = 0;       // Mouse: MouseKeys; Select: 1 adds to a multi-select list's selection
    const char *text = nullptr;  // Type: the text; Select: an item's text, in place of index
};

// What an input came to.
enum class InputResult : int8_t { Delivered = 0, Ignored = 1, NoControl = -1, BadInput = -2, Ended = -3 };

class Window final : public Dialog, public ViewHost {
public:
    struct Item {
        std::string text;
        uintptr_t data = 0;
        bool selected = false;
    };
    struct Control {
        const ControlTemplate *t = nullptr;
        std::string text;
        bool visible = true, enabled = true;
        int check = 0;
        std::vector<Item> items;
        int limit = 0;
        bool modified = false;
        int scrollMin = 0, scrollMax = 100, scrollPos = 0;
        Rect pixels;
        Canvas *canvas = nullptr;
        bool paintPending = false;
    };

    Window(const DialogTemplate &t, DialogLogic &logic, BackendKind kind, bool modal, Window *owner);
    ~Window() override;
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Attaches the backend's view, lays the controls out in its base
    // units and builds the widgets.
    void Attach(View *view);
    // Runs OnInit and gives the first focus; then the window is shown.
    void Initialize();
    View *view() const { return view_; }
    BackendKind backendKind() const { return kind_; }
    bool modal() const { return modal_; }
    Window *owner() const { return owner_; }
    bool ended() const { return ended_; }
    int32_t result() const { return result_; }
    // Ends the dialog from outside (automation left it open): Cancel first,
    // then an end with kIdCancel when the logic did not end it.
    void EndFromOutside();
    // Tells the logic that the window goes away.
    void NotifyDestroy() { logic_.OnDestroy(*this); }
    // While a modal dialog this one owns runs, it takes no input.
    void SetBlocked(bool blocked) { blocked_ += blocked ? 1 : -1; }
    bool blocked() const { return blocked_ > 0; }

    // Automation.
    InputResult Act(const Input &input);
    const Control *Find(int id) const;
    const std::vector<Control> &controls() const { return controls_; }
    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }
    unsigned beeps() const { return beeps_; }
    int busyDepth() const { return busy_; }
    std::optional<unsigned> TimerInterval(int timer) const;
    bool automationRan() const { return automationRan_; }
    void SetAutomationRan() { automationRan_ = true; }

    // Dialog.
    const DialogTemplate &Template() const override { return template_; }
    uintptr_t Handle() const override { return reinterpret_cast<uintptr_t>(this); }
    void End(int32_t result) override;
    bool Has(int id) const override { return Find(id) != nullptr; }
    void SetTitle(std::string_view title) override;
    std::string Title() const override { return title_; }
    void SetText(int id, std::string_view text) override;
    std::string Text(int id) const override;
    void Show(int id, bool shown) override;
    void Enable(int id, bool enabled) override;
    bool IsVisible(int id) const override;
    bool IsEnabled(int id) const override;
    void SetFocus(int id) override;
    int Focus() const override;
    void SetCheck(int id, int state) override;
    int Check(int id) const override;
    void ClearItems(int id) override;
    int AddItem(int id, std::string_view text, uintptr_t data = 0) override;
    int InsertItem(int id, int index, std::string_view text, uintptr_t data = 0) override;
    void DeleteItem(int id, int index) override;
    int ItemCount(int id) const override;
    std::string ItemText(int id, int index) const override;
    uintptr_t ItemData(int id, int index) const override;
    void SetItemData(int id, int index, uintptr_t data) override;
    void Select(int id, int index) override;
    int Selection(int id) const override;
    void SetItemSelected(int id, int index, bool selected) override;
    bool IsItemSelected(int id, int index) const override;
    void SetLimit(int id, int characters) override;
    void SelectAllText(int id) override;
    bool Modified(int id) const override;
    void SetModified(int id, bool modified) override;
    void SetScrollRange(int id, int minimum, int maximum) override;
    void SetScrollPos(int id, int position) override;
    int ScrollPos(int id) const override;
    void Beep() override;
    void Busy(bool busy) override;
    Rect ControlRect(int id) const override;
    void SetControlRect(int id, const Rect &pixels) override;
    int ClientWidth() const override { return width_; }
    int ClientHeight() const override { return height_; }
    void SetClientSize(int width, int height) override;
    Rect ToPixels(const Rect &units) const override { return UnitsToPixels(units, baseX_, baseY_); }
    Canvas *CanvasOf(int id) override;
    void StartTimer(int timer, unsigned milliseconds) override;
    void StopTimer(int timer) override;
    unsigned CaretBlinkTime() const override;
    void Capture(int id) override;
    void ReleaseCapture() override;
    int CaptureHolder() const override;
    void Confine(const Rect &pixels) override;
    void FreeCursor() override;
    int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) override;

    // ViewHost.
    const char *TitleText() const override { return title_.c_str(); }
    const char *TextAt(int index) const override { return controls_[index].text.c_str(); }
    int ControlCount() const override { return static_cast<int>(controls_.size()); }
    const ControlTemplate &ControlAt(int index) const override { return *controls_[index].t; }
    Rect RectAt(int index) const override { return controls_[index].pixels; }
    bool VisibleAt(int index) const override { return controls_[index].visible; }
    bool EnabledAt(int index) const override { return controls_[index].enabled; }
    int CheckAt(int index) const override { return controls_[index].check; }
    int ItemCountAt(int index) const override { return static_cast<int>(controls_[index].items.size()); }
    const char *ItemTextAt(int index, int item) const override;
    bool ItemSelectedAt(int index, int item) const override;
    int LimitAt(int index) const override { return controls_[index].limit; }
    void ScrollAt(int index, int *minimum, int *maximum, int *position) const override;
    int FocusIndex() const override { return focus_; }
    bool Ended() const override { return ended_; }
    bool IsModal() const override { return modal_; }
    void UserMouse(int index, const MouseEvent &event) override;
    void UserFocus(int index) override;
    void UserClicked(int index) override;
    void UserSelection(int index, const int *items, int count) override;
    void UserActivated(int index, int item) override;
    void UserText(int index, const char *text) override;
    void UserDropDown(int index) override;
    void UserCloseUp(int index) override;
    void UserScroll(int index, ScrollCode code, int position) override;
    void UserKey(Key key) override;
    void UserClose() override;
    void UserTimer(int timer) override;
    void Drawn() override;

private:
    int IndexOf(int id) const;
    Control *At(int id);
    bool TakesInput(int index) const;
    void Sync(int index, uint32_t changes);
    // Runs an event handler of the logic; the outermost one then draws
    // what needs drawing and, once the dialog has ended, stops its loop.
    template <typename Handler>
    void Dispatch(Handler handler);
    void Command(int index, Notify notify);
    void MoveFocus(int index, bool fromView);
    void PressButton(int index);
    void ClickControl(int index);
    InputResult SelectItem(int index, int item, bool add, bool fromView);
    void SetSelection(Control &control, int item);
    InputResult PressKey(Key key);
    InputResult Mouse(int index, MouseEvent event);
    int DefaultButtonIndex() const;
    void Layout();
    void PaintPending();

    const DialogTemplate &template_;
    DialogLogic &logic_;
    BackendKind kind_;
    bool modal_;
    Window *owner_;
    View *view_ = nullptr;
    std::string title_;
    std::vector<Control> controls_;
    int baseX_ = 8, baseY_ = 16;
    int width_ = 0, height_ = 0;
    int focus_ = -1;
    bool ended_ = false;
    int32_t result_ = 0;
    int blocked_ = 0;
    int depth_ = 0;
    unsigned beeps_ = 0;
    int busy_ = 0;
    std::map<int, unsigned> timers_;
    int capture_ = -1;
    std::optional<Rect> confine_;
    bool initialized_ = false;
    bool automationRan_ = false;
};

}  // namespace zel::ui

#endif
