/*
 * Holds the state of one open dialog and turns what the person, a script or the dialog's own code
 * does into calls of its DialogLogic. A setter changes the control's record first and then lets
 * Sync tell the view what to redraw; without a view the record alone is kept. Scripted input comes
 * through Act and the backend's reports through the User methods, and both end in shared steps
 * such as PressButton, PressKey, Mouse and MoveFocus. Dispatch counts nested handlers, so that
 * painting and quitting wait for the outermost one. Attach belongs before Initialize, because it
 * computes the layout and obtains the canvases.
 */
#include "ui/window.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "runtime/localization.h"
#include "ui/automation.h"
#include "ui/run.h"

namespace zel::ui {
namespace {

// A combo box counts as a list and as a text field, so it has items and a text of its own, and a
// selection has to update both.
bool IsList(Kind kind) { return kind == Kind::ListBox || kind == Kind::DropList || kind == Kind::ComboBox; }
bool IsTextField(Kind kind) { return kind == Kind::Edit || kind == Kind::ComboBox; }
// These four kinds only show something; Act answers a Click on them with Ignored.
bool ReactsToClicks(Kind kind) {
    return kind != Kind::Label && kind != Kind::GroupBox && kind != Kind::Rule && kind != Kind::Frame;
}

// Compares the common length first and lets the shorter text win a tie: "Scan" and "scanner" agree
// over 4 characters, and 4 < 7 puts "Scan" first. Passing the length matters because a string_view
// need not be terminated.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int order = strncasecmp(a.data(), b.data(), n);
    if (order != 0) return order;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

// Each control keeps a pointer into the template, which must therefore outlive the window.
// Controls stand at their template index, and no method here adds or removes one later, so indexes
// and Control references survive calls into handlers.
Window::Window(const DialogTemplate &t, DialogLogic &logic, BackendKind kind, bool modal, Window *owner)
    : template_(t), logic_(logic), kind_(kind), modal_(modal), owner_(owner) {
    // The dialog's texts as the user reads them: each caption passes
    // through the localization once, as the dialog starts.
    title_ = loc::Translated(t.title);
    controls_.reserve(t.controls.size());
    for (const ControlTemplate &c : t.controls) {
        Control control;
        control.t = &c;
        control.text = loc::Translated(c.caption ? c.caption : "");
        control.visible = !(c.style & kHidden);
        control.enabled = !(c.style & kDisabled);
        controls_.push_back(std::move(control));
    }
    // Registered last, so the window is listed only once its controls are complete.
    RegisterOpen(this);
}

// Leaves the list of open windows before the view goes, so that nobody finds a window whose view
// is half gone. The view is released through Destroy because its destructor is protected.
Window::~Window() {
    UnregisterOpen(this);
    if (view_) view_->Destroy();
}

// The order is fixed: Layout needs the base units, Build reads the pixel rectangles, and the
// canvases need the control sizes. The view must not be null here.
void Window::Attach(View *view) {
    view_ = view;
    view_->BaseUnits(&baseX_, &baseY_);
    // Each axis falls back separately, so units of 0 by 20 become 8 by 20 and the layout never
    // works with a zero or negative base.
    if (baseX_ <= 0) baseX_ = 8;
    if (baseY_ <= 0) baseY_ = 16;
    Layout();
    view_->Build();
    for (int i = 0; i < ControlCount(); ++i) {
        Control &c = controls_[i];
        if (c.t->kind == Kind::Custom) {
            c.canvas = view_->CanvasAt(i, c.pixels.cx, c.pixels.cy);
            // Only marked here; the first OnPaint comes after OnInit has run, when the logic has
            // set up what it draws.
            c.paintPending = true;
        }
    }
}

// Starts again from the template's units, so calling it later would undo SetControlRect and
// SetClientSize.
void Window::Layout() {
    Rect client = UnitsToPixels(Rect{0, 0, template_.cx, template_.cy}, baseX_, baseY_);
    width_ = client.cx;
    height_ = client.cy;
    for (Control &c : controls_) c.pixels = UnitsToPixels(c.t->units, baseX_, baseY_);
}

// Runs OnInit before choosing a focus, so a control that the logic hides or disables there is
// passed over. If OnInit ends the dialog, no focus is set at all.
void Window::Initialize() {
    Dispatch([&] { logic_.OnInit(*this); });
    // The focus goes to the first control that can hold it, unless the
    // dialog gave it to one.
    if (!ended_ && focus_ < 0) {
        for (int i = 0; i < ControlCount(); ++i) {
            if (TakesInput(i) && CanHoldFocus(*controls_[i].t) && controls_[i].t->kind != Kind::Custom) {
                MoveFocus(i, false);
                break;
            }
        }
    }
    // Set last: until now SetControlRect leaves a repaint pending instead of painting at once.
    initialized_ = true;
    PaintPending();
}

// Runs a handler one level deeper and does the postponed work when the last level is left. If a
// Clicked handler calls SetText on an edit field, the EditChange runs at depth 2; nothing is
// painted on the way back to 1, and at 0 the custom controls are painted once, then the view quits
// if the dialog has ended.
template <typename Handler>
void Window::Dispatch(Handler handler) {
    ++depth_;
    handler();
    --depth_;
    if (depth_ == 0) {
        PaintPending();
        if (ended_ && view_) view_->Quit();
    }
}

// Paints the custom controls that are marked and have a canvas; one without a canvas stays marked.
void Window::PaintPending() {
    for (int i = 0; i < ControlCount(); ++i) {
        Control &c = controls_[i];
        if (!c.paintPending || !c.canvas) continue;
        // Cleared before the call, so that a resize made inside OnPaint can mark the control again
        // without the mark being lost.
        c.paintPending = false;
        // Keeps the depth above zero, so that notifications raised by OnPaint do not start another
        // round of painting inside this one.
        ++depth_;
        logic_.OnPaint(*this, c.t->id, *c.canvas);
        --depth_;
    }
}

// The first result counts and later calls change nothing. Inside a handler this only marks the
// end, and Dispatch tells the view to quit once the outermost handler has returned, so code after
// End in a handler still runs with a live window.
void Window::End(int32_t result) {
    if (ended_) return;
    ended_ = true;
    result_ = result;
    if (depth_ == 0 && view_) view_->Quit();
}

// Tries Escape first, so that the logic can clean up as on a cancel. If Cancel is disabled or its
// handler keeps the dialog open, the end is forced with kIdCancel.
void Window::EndFromOutside() {
    if (ended_) return;
    PressKey(Key::Escape);
    if (!ended_) End(kIdCancel);
}

// ---- Lookup ---------------------------------------------------------------

int Window::IndexOf(int id) const {
    // Several controls can share the static id, so it names none of them. For other ids the first
    // match in template order is taken, and -1 means no such control.
    if (id == kStaticId) return -1;
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].t->id == id) return static_cast<int>(i);
    return -1;
}

const Window::Control *Window::Find(int id) const {
    int index = IndexOf(id);
    return index < 0 ? nullptr : &controls_[index];
}

Window::Control *Window::At(int id) {
    int index = IndexOf(id);
    return index < 0 ? nullptr : &controls_[index];
}

// Accepts any index, including the -1 of IndexOf. Callers ask again after each handler, since a
// handler may hide or disable the control.
bool Window::TakesInput(int index) const {
    return index >= 0 && index < ControlCount() && controls_[index].visible && controls_[index].enabled;
}

// Drops the call when there is no view or no control, so callers can pass the result of IndexOf
// unchecked.
void Window::Sync(int index, uint32_t changes) {
    if (view_ && index >= 0) view_->Sync(index, changes);
}

// ---- Texts and states -----------------------------------------------------

void Window::SetTitle(std::string_view title) {
    title_ = std::string(title);
    if (view_) view_->SyncTitle();
}

// Takes the text as it is, without localization and without applying the field's limit. EditChange
// is sent even when the text is the same, so a handler that answers it by setting the same field
// must break the cycle itself.
void Window::SetText(int id, std::string_view text) {
    int index = IndexOf(id);
    if (index < 0) return;
    Control &c = controls_[index];
    c.text = std::string(text);
    // Cleared before the notification, so the EditChange handler can use Modified to tell a text
    // set by code from one that was typed.
    if (IsTextField(c.t->kind)) c.modified = false;
    Sync(index, kChangeText);
    // A one-line field reports a text set from code as a change, as the
    // user's typing does.
    if (IsTextField(c.t->kind)) Command(index, Notify::EditChange);
}

std::string Window::Text(int id) const {
    const Control *c = Find(id);
    if (!c) return {};
    // A drop list has no text of its own and reports the selected item, or an empty text without a
    // selection. A combo box returns its field's text, which need not match any item.
    if (c->t->kind == Kind::DropList) {
        int selected = Selection(id);
        return selected < 0 ? std::string() : c->items[selected].text;
    }
    if (c->t->kind == Kind::ListBox) return {};
    return c->text;
}

void Window::Show(int id, bool shown) {
    int index = IndexOf(id);
    if (index < 0 || controls_[index].visible == shown) return;
    controls_[index].visible = shown;
    // Hiding the holder leaves the dialog without a focus; no KillFocus is sent and no other
    // control is chosen. Enable does the same when it disables the holder.
    if (!shown && focus_ == index) focus_ = -1;
    Sync(index, kChangeVisible);
}

void Window::Enable(int id, bool enabled) {
    int index = IndexOf(id);
    if (index < 0 || controls_[index].enabled == enabled) return;
    controls_[index].enabled = enabled;
    if (!enabled && focus_ == index) focus_ = -1;
    Sync(index, kChangeEnabled);
}

bool Window::IsVisible(int id) const {
    const Control *c = Find(id);
    return c && c->visible;
}

bool Window::IsEnabled(int id) const {
    const Control *c = Find(id);
    return c && c->enabled;
}

// Does not test whether the control is visible, enabled or able to hold the focus; that is up to
// the caller.
void Window::SetFocus(int id) {
    int index = IndexOf(id);
    if (index < 0 || index == focus_) return;
    MoveFocus(index, false);
}

int Window::Focus() const { return focus_ < 0 ? 0 : controls_[focus_].t->id; }

// The new holder is recorded before anyone is told, so handlers already see it. Suppose the focus
// goes from A to B and A's KillFocus handler sends it on to C: the inner call tells B KillFocus
// and C SetFocus, and back here focus_ is no longer B, so B gets no SetFocus.
void Window::MoveFocus(int index, bool fromView) {
    if (index == focus_) return;
    int old = focus_;
    focus_ = index;
    // A move reported by the view has already happened on the screen and is not sent back to it.
    if (!fromView) Sync(index, kChangeFocus);
    if (old >= 0) Command(old, Notify::KillFocus);
    // A handler of the focus leaving may have moved it on already.
    if (focus_ == index) Command(index, Notify::SetFocus);
}

// Sends no notification and leaves the other radio buttons of a group alone, unlike a click on an
// automatic one.
void Window::SetCheck(int id, int state) {
    int index = IndexOf(id);
    if (index < 0 || controls_[index].check == state) return;
    controls_[index].check = state;
    Sync(index, kChangeCheck);
}

int Window::Check(int id) const {
    const Control *c = Find(id);
    return c ? c->check : 0;
}

// ---- Lists ----------------------------------------------------------------

void Window::ClearItems(int id) {
    int index = IndexOf(id);
    if (index < 0 || !IsList(controls_[index].t->kind)) return;
    // The selection goes with the items, but a combo box keeps the text in its field.
    controls_[index].items.clear();
    Sync(index, kChangeItems | kChangeSelection);
}

// Returns the position the item really got, or -1 if the control is no list. The search for a
// sorted list relies on the items being in order already, which InsertItem does not keep up.
// Adding "a" to "A", "b" gives position 1.
int Window::AddItem(int id, std::string_view text, uintptr_t data) {
    int index = IndexOf(id);
    if (index < 0 || !IsList(controls_[index].t->kind)) return -1;
    Control &c = controls_[index];
    size_t at = c.items.size();
    if (c.t->style & kSorted) {
        // After the items that sort equal, as a sorted list box inserts.
        at = static_cast<size_t>(std::upper_bound(c.items.begin(), c.items.end(), text,
                                                  [](std::string_view t, const Item &item) {
                                                      return CompareIgnoringCase(t, item.text) < 0;
                                                  }) -
                                 c.items.begin());
    }
    // The selected flag is stored in the item, so a selection stays with its item when an
    // insertion shifts it.
    c.items.insert(c.items.begin() + static_cast<std::ptrdiff_t>(at), Item{std::string(text), data, false});
    Sync(index, kChangeItems | kChangeSelection);
    return static_cast<int>(at);
}

// Ignores kSorted and uses the given place. A negative position or one past the end appends: with
// 3 items, both -1 and 5 give 3.
int Window::InsertItem(int id, int position, std::string_view text, uintptr_t data) {
    int index = IndexOf(id);
    if (index < 0 || !IsList(controls_[index].t->kind)) return -1;
    Control &c = controls_[index];
    size_t at = position < 0 || static_cast<size_t>(position) > c.items.size() ? c.items.size()
                                                                                : static_cast<size_t>(position);
    c.items.insert(c.items.begin() + static_cast<std::ptrdiff_t>(at), Item{std::string(text), data, false});
    Sync(index, kChangeItems | kChangeSelection);
    return static_cast<int>(at);
}

// Later items move down by one, so delete several from the highest index to the lowest. Deleting
// the selected item of a single-selection list leaves nothing selected.
void Window::DeleteItem(int id, int item) {
    int index = IndexOf(id);
    if (index < 0) return;
    Control &c = controls_[index];
    if (item < 0 || static_cast<size_t>(item) >= c.items.size()) return;
    c.items.erase(c.items.begin() + item);
    Sync(index, kChangeItems | kChangeSelection);
}

int Window::ItemCount(int id) const {
    const Control *c = Find(id);
    return c ? static_cast<int>(c->items.size()) : 0;
}

std::string Window::ItemText(int id, int item) const {
    const Control *c = Find(id);
    if (!c || item < 0 || static_cast<size_t>(item) >= c->items.size()) return {};
    return c->items[item].text;
}

// Returns 0 for a missing item too, so a stored 0 cannot be told from no item.
uintptr_t Window::ItemData(int id, int item) const {
    const Control *c = Find(id);
    if (!c || item < 0 || static_cast<size_t>(item) >= c->items.size()) return 0;
    return c->items[item].data;
}

// The value is stored without being interpreted or freed, and the view is not told because it does
// not show it.
void Window::SetItemData(int id, int item, uintptr_t data) {
    Control *c = At(id);
    if (!c || item < 0 || static_cast<size_t>(item) >= c->items.size()) return;
    c->items[item].data = data;
}

// Makes item the only selected one; -1 matches no index and so clears the selection, leaving a
// combo box's text alone. Callers check the upper bound, sync the view and send any notification.
void Window::SetSelection(Control &c, int item) {
    for (size_t i = 0; i < c.items.size(); ++i) c.items[i].selected = static_cast<int>(i) == item;
    if (c.t->kind == Kind::ComboBox && item >= 0) {
        c.text = c.items[item].text;
        c.modified = false;
    }
}

// A negative item clears the selection, while one past the end is refused and the old selection
// stays. No SelChange is sent, as the change comes from code.
void Window::Select(int id, int item) {
    int index = IndexOf(id);
    if (index < 0 || !IsList(controls_[index].t->kind)) return;
    Control &c = controls_[index];
    if (item >= static_cast<int>(c.items.size())) return;
    SetSelection(c, item < 0 ? -1 : item);
    Sync(index, kChangeSelection | (c.t->kind == Kind::ComboBox ? kChangeText : 0));
}

// On a list with several selected items this is the lowest index.
int Window::Selection(int id) const {
    const Control *c = Find(id);
    if (!c) return -1;
    for (size_t i = 0; i < c->items.size(); ++i)
        if (c->items[i].selected) return static_cast<int>(i);
    return -1;
}

void Window::SetItemSelected(int id, int item, bool selected) {
    int index = IndexOf(id);
    if (index < 0) return;
    Control &c = controls_[index];
    if (item < 0 || static_cast<size_t>(item) >= c.items.size()) return;
    if (!(c.t->style & kMultiSelect)) {
        // On a single-selection list, clearing an item that is not selected must not disturb the
        // one that is: with item 2 selected, clearing item 1 selects 2 again, while clearing item
        // 2 passes -1.
        SetSelection(c, selected ? item : (c.items[item].selected ? -1 : Selection(id)));
    } else {
        c.items[item].selected = selected;
    }
    Sync(index, kChangeSelection);
}

bool Window::IsItemSelected(int id, int item) const {
    const Control *c = Find(id);
    return c && item >= 0 && static_cast<size_t>(item) < c->items.size() && c->items[item].selected;
}

// Neither index is checked, so the caller must stay within the counts. The pointer holds only
// until that item's text or the list changes.
const char *Window::ItemTextAt(int index, int item) const { return controls_[index].items[item].text.c_str(); }
bool Window::ItemSelectedAt(int index, int item) const { return controls_[index].items[item].selected; }

// ---- Edits and scroll bars ----------------------------------------------------

void Window::SetLimit(int id, int characters) {
    int index = IndexOf(id);
    if (index < 0) return;
    // 0 means no limit, and negative values become 0. A text already in the field is not cut.
    controls_[index].limit = std::max(characters, 0);
    Sync(index, kChangeLimit);
}

// The model keeps no record of marked text; this is a request to the view alone.
void Window::SelectAllText(int id) { Sync(IndexOf(id), kChangeSelectAll); }

bool Window::Modified(int id) const {
    const Control *c = Find(id);
    return c && c->modified;
}

void Window::SetModified(int id, bool modified) {
    if (Control *c = At(id)) c->modified = modified;
}

// A maximum below the minimum is raised to it first, since clamp needs ordered bounds. The
// position is pulled into the new range: 80 in 0 to 100 becomes 50 in 0 to 50. OnScroll is not
// called.
void Window::SetScrollRange(int id, int minimum, int maximum) {
    int index = IndexOf(id);
    if (index < 0) return;
    Control &c = controls_[index];
    c.scrollMin = minimum;
    c.scrollMax = std::max(minimum, maximum);
    c.scrollPos = std::clamp(c.scrollPos, c.scrollMin, c.scrollMax);
    Sync(index, kChangeScroll);
}

void Window::SetScrollPos(int id, int position) {
    int index = IndexOf(id);
    if (index < 0) return;
    Control &c = controls_[index];
    c.scrollPos = std::clamp(position, c.scrollMin, c.scrollMax);
    Sync(index, kChangeScroll);
}

int Window::ScrollPos(int id) const {
    const Control *c = Find(id);
    return c ? c->scrollPos : 0;
}

void Window::ScrollAt(int index, int *minimum, int *maximum, int *position) const {
    const Control &c = controls_[index];
    *minimum = c.scrollMin;
    *maximum = c.scrollMax;
    *position = c.scrollPos;
}

// ---- Feedback, geometry, timers, capture -----------------------------------------

void Window::Beep() {
    ++beeps_;
    if (view_) view_->Beep();
}

// Calls nest, and the view hears only the changes between idle and busy: after two Busy(true) and
// one Busy(false) the count is 1 and the window stays busy. A surplus Busy(false) stops at 0.
void Window::Busy(bool busy) {
    int before = busy_;
    busy_ = std::max(0, busy_ + (busy ? 1 : -1));
    if (view_ && (before > 0) != (busy_ > 0)) view_->SetBusy(busy_ > 0);
}

Rect Window::ControlRect(int id) const {
    const Control *c = Find(id);
    return c ? c->pixels : Rect{};
}

void Window::SetControlRect(int id, const Rect &pixels) {
    int index = IndexOf(id);
    if (index < 0) return;
    Control &c = controls_[index];
    // Just a new size needs a new canvas; a plain move keeps the old one with its drawing. A
    // pointer from CanvasOf must not be kept across a resize.
    bool resized = c.pixels.cx != pixels.cx || c.pixels.cy != pixels.cy;
    c.pixels = pixels;
    Sync(index, kChangeRect);
    if (c.t->kind == Kind::Custom && resized && view_) {
        c.canvas = view_->CanvasAt(index, pixels.cx, pixels.cy);
        c.paintPending = true;
        if (depth_ == 0 && initialized_) PaintPending();
    }
}

// Changes the client area alone; the controls keep their rectangles.
void Window::SetClientSize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    if (view_) view_->SyncSize();
}

Canvas *Window::CanvasOf(int id) {
    Control *c = At(id);
    return c ? c->canvas : nullptr;
}

// Starting a running timer again replaces its interval. The entry stays after a tick, so the timer
// counts as running until StopTimer.
void Window::StartTimer(int timer, unsigned milliseconds) {
    timers_[timer] = milliseconds;
    if (view_) view_->StartTimer(timer, milliseconds);
}

void Window::StopTimer(int timer) {
    if (timers_.erase(timer) && view_) view_->StopTimer(timer);
}

std::optional<unsigned> Window::TimerInterval(int timer) const {
    auto found = timers_.find(timer);
    if (found == timers_.end()) return std::nullopt;
    return found->second;
}

unsigned Window::CaretBlinkTime() const { return view_ ? view_->CaretBlinkTime() : 530; }

// One control at most holds the mouse, so the previous holder is released in the view before the
// new one is set.
void Window::Capture(int id) {
    int index = IndexOf(id);
    if (index < 0) return;
    if (capture_ >= 0 && view_) view_->SetCapture(capture_, false);
    capture_ = index;
    if (view_) view_->SetCapture(index, true);
}

void Window::ReleaseCapture() {
    if (capture_ < 0) return;
    if (view_) view_->SetCapture(capture_, false);
    capture_ = -1;
}

int Window::CaptureHolder() const { return capture_ < 0 ? 0 : controls_[capture_].t->id; }

// The rectangle is in the coordinates of the capturing control and takes effect only during a
// capture. ReleaseCapture does not remove it; FreeCursor does.
void Window::Confine(const Rect &pixels) { confine_ = pixels; }
void Window::FreeCursor() { confine_.reset(); }

int Window::MessageBox(std::string_view text, std::string_view caption, uint32_t flags) {
    return ShowMessageBox(Handle(), text, caption, flags);
}

// ---- Events -----------------------------------------------------------------

void Window::Command(int index, Notify notify) {
    int id = controls_[index].t->id;
    Dispatch([&] { logic_.OnCommand(*this, id, notify); });
}

// Takes the first button with the style, whatever its id, so in kSaveProgress Enter presses Stop.
// Without one it falls back to kIdOk, and -1 means neither exists.
int Window::DefaultButtonIndex() const {
    for (int i = 0; i < ControlCount(); ++i)
        if (controls_[i].t->kind == Kind::Button && (controls_[i].t->style & kDefaultButton)) return i;
    return IndexOf(kIdOk);
}

// Updates the check state before sending Clicked, so the handler reads the new state. The caller
// has already made sure that the control takes input.
void Window::PressButton(int index) {
    Control &c = controls_[index];
    if (c.t->kind == Kind::CheckBox && (c.t->style & kAutoCheck)) {
        c.check = c.check ? 0 : 1;
        Sync(index, kChangeCheck);
    } else if (c.t->kind == Kind::RadioButton && (c.t->style & kAutoCheck)) {
        // The group is the run of neighbouring radio buttons around this one, cut where
        // kGroupStart appears. With radio buttons at 3, 4 and 5, where 3 and 5 start groups,
        // pressing 4 gives first = 3 and last = 4, so 5 keeps its state.
        int first = index, last = index;
        while (first > 0 && !(controls_[first].t->style & kGroupStart) &&
               controls_[first - 1].t->kind == Kind::RadioButton)
            --first;
        while (last + 1 < ControlCount() && controls_[last + 1].t->kind == Kind::RadioButton &&
               !(controls_[last + 1].t->style & kGroupStart))
            ++last;
        for (int i = first; i <= last; ++i) {
            int state = i == index ? 1 : 0;
            if (controls_[i].check != state) {
                controls_[i].check = state;
                Sync(i, kChangeCheck);
            }
        }
    } else if (c.t->kind == Kind::CheckBox || c.t->kind == Kind::RadioButton) {
        // A box that does not check itself: the toolkit may have drawn it
        // checked, the dialog decides.
        Sync(index, kChangeCheck);
    }
    Command(index, Notify::Clicked);
}

// Plays a whole click in order: button down at the centre, focus, then the control's own action.
// For a control of 50 by 14 pixels the point is 25, 7. Any of these handlers may end the dialog or
// disable the control, hence the repeated tests.
void Window::ClickControl(int index) {
    Control &c = controls_[index];
    Rect r = c.pixels;
    MouseEvent down{MouseAction::LeftDown, r.cx / 2, r.cy / 2, kMouseLeft};
    int id = c.t->id;
    if (c.t->kind == Kind::Custom) {
        // A custom control gets both halves through Mouse, so a capture taken on the way down also
        // governs the way up. The focus does not move by itself.
        Mouse(index, down);
        if (!ended_) Mouse(index, MouseEvent{MouseAction::LeftUp, r.cx / 2, r.cy / 2, 0});
        return;
    }
    Dispatch([&] { logic_.OnMouse(*this, id, down); });
    if (ended_ || !TakesInput(index)) return;
    if (CanHoldFocus(*c.t)) MoveFocus(index, false);
    if (ended_ || !TakesInput(index)) return;
    switch (c.t->kind) {
    case Kind::Button:
    case Kind::CheckBox:
    case Kind::RadioButton:
        PressButton(index);
        break;
    case Kind::DropList:
    case Kind::ComboBox:
        Command(index, Notify::DropDown);
        if (!ended_) Command(index, Notify::CloseUp);
        break;
    default:
        break;
    }
}

// With add, an item of a multiple-selection list is toggled; otherwise it becomes the only one
// selected. SelChange is sent even if the item was selected before.
InputResult Window::SelectItem(int index, int item, bool add, bool fromView) {
    Control &c = controls_[index];
    if (item < 0 || static_cast<size_t>(item) >= c.items.size()) return InputResult::BadInput;
    if (c.t->style & kMultiSelect) {
        if (add) {
            c.items[item].selected = !c.items[item].selected;
        } else {
            for (size_t i = 0; i < c.items.size(); ++i) c.items[i].selected = static_cast<int>(i) == item;
        }
    } else {
        SetSelection(c, item);
    }
    if (!fromView) Sync(index, kChangeSelection | (c.t->kind == Kind::ComboBox ? kChangeText : 0));
    Command(index, Notify::SelChange);
    return InputResult::Delivered;
}

// Enter goes to the focused push button first and to the default button otherwise. A default
// button that takes no input beeps, while such a Cancel button swallows Escape silently. If the
// button does not exist, the logic receives its id directly.
InputResult Window::PressKey(Key key) {
    if (key == Key::Enter) {
        if (focus_ >= 0 && controls_[focus_].t->kind == Kind::Button && TakesInput(focus_)) {
            PressButton(focus_);
            return InputResult::Delivered;
        }
        int index = DefaultButtonIndex();
        if (index < 0) {
            // No such button: the dialog still hears OK.
            Dispatch([&] { logic_.OnCommand(*this, kIdOk, Notify::Clicked); });
            return InputResult::Delivered;
        }
        if (!TakesInput(index)) {
            Beep();
            return InputResult::Ignored;
        }
        PressButton(index);
        return InputResult::Delivered;
    }
    int cancel = IndexOf(kIdCancel);
    if (cancel >= 0) {
        if (!TakesInput(cancel)) return InputResult::Ignored;
        PressButton(cancel);
    } else {
        Dispatch([&] { logic_.OnCommand(*this, kIdCancel, Notify::Clicked); });
    }
    return InputResult::Delivered;
}

// During a capture the events go to the capturing control wherever the mouse is, and even if that
// control has been hidden or disabled.
InputResult Window::Mouse(int index, MouseEvent event) {
    int target = capture_ >= 0 ? capture_ : index;
    if (capture_ >= 0 && index != capture_) {
        // Into the capturing control's coordinates.
        Rect from = index >= 0 ? controls_[index].pixels : Rect{};
        Rect to = controls_[capture_].pixels;
        // Example: the point 5, 5 in a control at 100, 50 becomes 25, 15 for a capturing control
        // at 80, 40. The dialog's surface, index -1, counts as placed at 0, 0.
        event.x += from.x - to.x;
        event.y += from.y - to.y;
    }
    if (capture_ >= 0 && confine_) {
        // The right and bottom edges lie outside the rectangle, hence the - 1. The max keeps the
        // bounds ordered, as clamp requires, when the rectangle is empty.
        event.x = std::clamp(event.x, confine_->x, std::max(confine_->x, confine_->right() - 1));
        event.y = std::clamp(event.y, confine_->y, std::max(confine_->y, confine_->bottom() - 1));
    }
    if (target >= 0 && capture_ < 0 && !TakesInput(target)) return InputResult::Ignored;
    int id = target >= 0 ? controls_[target].t->id : 0;
    if (target >= 0 && controls_[target].t->kind != Kind::Custom && event.action != MouseAction::LeftDown) {
        // Over a standard control the control itself handles the mouse;
        // only a button going down is told to the dialog.
        return InputResult::Ignored;
    }
    Dispatch([&] { logic_.OnMouse(*this, id, event); });
    return InputResult::Delivered;
}

// Checks in a fixed order: an ended dialog, then Settle, which is answered even while the window
// is blocked, then input that needs no control, and finally input for a control. BadInput means
// the input does not fit, Ignored that the window or control does not take it now; Delivered can
// also mean that a handler ended the dialog halfway.
InputResult Window::Act(const Input &input) {
    if (ended_) return InputResult::Ended;
    if (input.kind == Input::Kind::Settle) {
        if (view_) view_->Settle();
        return InputResult::Delivered;
    }
    if (blocked()) return InputResult::Ignored;
    switch (input.kind) {
    case Input::Kind::Key:
        if (input.index != 1 && input.index != 2) return InputResult::BadInput;
        return PressKey(input.index == 1 ? Key::Enter : Key::Escape);
    case Input::Kind::Close:
        return PressKey(Key::Escape);
    case Input::Kind::Timer: {
        // A timer fires only if the dialog started it, but its interval is not waited for.
        if (!timers_.count(input.id)) return InputResult::Ignored;
        int timer = input.id;
        Dispatch([&] { logic_.OnTimer(*this, timer); });
        return InputResult::Delivered;
    }
    case Input::Kind::Mouse: {
        // Tested before the cast, so that no value outside 0 to 3 becomes a MouseAction.
        if (input.index < 0 || input.index > 3) return InputResult::BadInput;
        int index = input.id == 0 ? -1 : IndexOf(input.id);
        if (input.id != 0 && index < 0) return InputResult::NoControl;
        return Mouse(index, MouseEvent{static_cast<MouseAction>(input.index), input.x, input.y, input.keys});
    }
    default:
        break;
    }
    int index = IndexOf(input.id);
    if (index < 0) return InputResult::NoControl;
    Control &c = controls_[index];
    Kind kind = c.t->kind;
    switch (input.kind) {
    case Input::Kind::Click:
        if (!TakesInput(index) || !ReactsToClicks(kind)) return InputResult::Ignored;
        ClickControl(index);
        return InputResult::Delivered;
    case Input::Kind::Focus:
        if (!CanHoldFocus(*c.t)) return InputResult::BadInput;
        if (!TakesInput(index)) return InputResult::Ignored;
        MoveFocus(index, false);
        return InputResult::Delivered;
    case Input::Kind::Type: {
        if (!IsTextField(kind)) return InputResult::BadInput;
        if (!TakesInput(index)) return InputResult::Ignored;
        // Typing is preceded by what a person would do first, a click into the field and the focus
        // moving there. The input then replaces the whole text instead of adding to it.
        Dispatch([&] { logic_.OnMouse(*this, c.t->id, MouseEvent{MouseAction::LeftDown, 1, 1, kMouseLeft}); });
        if (ended_ || !TakesInput(index)) return InputResult::Delivered;
        MoveFocus(index, false);
        if (ended_ || !TakesInput(index)) return InputResult::Delivered;
        std::string text = input.text ? input.text : "";
        // With a limit of 3, "abcde" is stored as "abc"; a limit of 0 cuts nothing.
        if (c.limit > 0 && text.size() > static_cast<size_t>(c.limit)) text.resize(c.limit);
        c.text = text;
        c.modified = true;
        Sync(index, kChangeText);
        Command(index, Notify::EditChange);
        return InputResult::Delivered;
    }
    case Input::Kind::DropDown:
        if (kind != Kind::DropList && kind != Kind::ComboBox) return InputResult::BadInput;
        if (!TakesInput(index)) return InputResult::Ignored;
        ClickControl(index);
        return InputResult::Delivered;
    case Input::Kind::Scroll: {
        if (kind != Kind::HScrollBar) return InputResult::BadInput;
        if (input.index < 0 || input.index > 8) return InputResult::BadInput;
        if (!TakesInput(index)) return InputResult::Ignored;
        int id = c.t->id, position = input.x;
        auto code = static_cast<ScrollCode>(input.index);
        // Only reports the movement: scrollPos stays as it was until the logic calls SetScrollPos,
        // and the position is passed on without being held to the range.
        Dispatch([&] { logic_.OnScroll(*this, id, code, position); });
        return InputResult::Delivered;
    }
    case Input::Kind::Select:
    case Input::Kind::DoubleClick: {
        if (!IsList(kind)) return InputResult::BadInput;
        if (!TakesInput(index)) return InputResult::Ignored;
        int id = c.t->id;
        Dispatch([&] { logic_.OnMouse(*this, id, MouseEvent{MouseAction::LeftDown, 1, 1, kMouseLeft}); });
        if (ended_ || !TakesInput(index)) return InputResult::Delivered;
        MoveFocus(index, false);
        if (ended_ || !TakesInput(index)) return InputResult::Delivered;
        bool dropDown = kind == Kind::DropList || kind == Kind::ComboBox;
        if (dropDown) Command(index, Notify::DropDown);
        if (ended_) return InputResult::Delivered;
        int item = input.index;
        // A text takes precedence over the index. An exact match is tried before one without case,
        // so among "a4" and "A4" the input "A4" finds the second. If nothing matches, item stays
        // -1 and SelectItem answers BadInput.
        if (input.text) {
            item = -1;
            for (size_t i = 0; i < c.items.size() && item < 0; ++i)
                if (c.items[i].text == input.text) item = static_cast<int>(i);
            for (size_t i = 0; i < c.items.size() && item < 0; ++i)
                if (strcasecmp(c.items[i].text.c_str(), input.text) == 0) item = static_cast<int>(i);
        }
        InputResult result = SelectItem(index, item, input.keys & 1, false);
        if (result == InputResult::Delivered && !ended_ && input.kind == Input::Kind::DoubleClick)
            Command(index, Notify::DoubleClicked);
        // Sent even when no item matched, so that the DropDown above gets its counterpart.
        if (dropDown && !ended_) Command(index, Notify::CloseUp);
        return result;
    }
    default:
        return InputResult::BadInput;
    }
}

// ---- What the person did, as the backend reports it ----------------------------

void Window::UserMouse(int index, const MouseEvent &event) {
    if (ended_ || blocked()) return;
    Mouse(index, event);
}

// Accepted even while the window is blocked, so that focus_ keeps agreeing with what the view
// reports.
void Window::UserFocus(int index) {
    if (ended_ || index == focus_ || index < 0 || index >= ControlCount()) return;
    MoveFocus(index, true);
}

void Window::UserClicked(int index) {
    if (ended_ || blocked() || !TakesInput(index)) {
        // The toolkit may already have drawn the box with a new mark, so a refused click sends the
        // model's state back.
        Sync(index, kChangeCheck);
        return;
    }
    PressButton(index);
}

// The view passes the full selection, which replaces the old one; a count of 0 clears it. Items
// out of range are skipped, and on a single-selection list the last valid one wins. The view is
// not synced, since it shows this selection already.
void Window::UserSelection(int index, const int *items, int count) {
    if (ended_ || blocked() || !TakesInput(index)) return;
    Control &c = controls_[index];
    for (Item &item : c.items) item.selected = false;
    for (int i = 0; i < count; ++i) {
        if (items[i] >= 0 && static_cast<size_t>(items[i]) < c.items.size()) {
            if (c.t->style & kMultiSelect)
                c.items[items[i]].selected = true;
            else
                SetSelection(c, items[i]);
        }
    }
    Command(index, Notify::SelChange);
}

void Window::UserActivated(int index, int item) {
    if (ended_ || blocked() || !TakesInput(index)) return;
    if (item >= 0 && item < ItemCountAt(index)) Command(index, Notify::DoubleClicked);
}

void Window::UserText(int index, const char *text) {
    if (ended_ || blocked() || index < 0 || index >= ControlCount()) return;
    Control &c = controls_[index];
    // An equal text is no typing: when a view reports back a text that SetText gave it, the field
    // must not turn modified or send EditChange again.
    if (c.text == text) return;
    c.text = text;
    c.modified = true;
    Command(index, Notify::EditChange);
}

void Window::UserDropDown(int index) {
    if (!ended_ && !blocked() && TakesInput(index)) Command(index, Notify::DropDown);
}

void Window::UserCloseUp(int index) {
    if (!ended_ && !blocked() && TakesInput(index)) Command(index, Notify::CloseUp);
}

void Window::UserScroll(int index, ScrollCode code, int position) {
    if (ended_ || blocked() || !TakesInput(index)) return;
    int id = controls_[index].t->id;
    Dispatch([&] { logic_.OnScroll(*this, id, code, position); });
}

void Window::UserKey(Key key) {
    if (!ended_ && !blocked()) PressKey(key);
}

// Closing the window counts as Escape, so the Cancel handler decides whether the dialog really
// ends.
void Window::UserClose() {
    if (!ended_ && !blocked()) PressKey(Key::Escape);
}

void Window::UserTimer(int timer) {
    // A tick that arrives after StopTimer is dropped. Blocking is not tested, so timers go on
    // while the window takes no input.
    if (ended_ || !timers_.count(timer)) return;
    Dispatch([&] { logic_.OnTimer(*this, timer); });
}

void Window::Drawn() { OnWindowDrawn(*this); }

}  // namespace zel::ui
