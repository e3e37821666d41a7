/*
 * Runs dialogs modally or modelessly on the backend that ChooseBackend picks, and builds message
 * boxes on top of modal runs. Both ways begin in Create, which makes the window, attaches its view
 * and initializes it. RunModal then stays until the dialog ends and returns its result, while
 * OpenModeless returns an object that owns the window and whose events are handled in
 * PumpMessages. Headless windows are automated straight after Present, others through
 * OnWindowDrawn, and a mark on the window keeps this opening automation to a single run.
 */
#include "ui/run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui/automation.h"
#include "ui/backends.h"

namespace zel::ui {
namespace {

// Creates the window of a dialog on the chosen backend and runs its
// initialization; null when it cannot be shown.
std::unique_ptr<Window> Create(const DialogTemplate &t, DialogLogic &logic, uintptr_t parent, bool modal) {
    ChosenBackend chosen = ChooseBackend();
    if (!chosen.backend) return nullptr;
    Window *owner = FindOpenDialog(parent);
    // Any other non-zero value is an application's own window.
    uint64_t foreign = owner ? 0 : static_cast<uint64_t>(parent);
    auto window = std::make_unique<Window>(t, logic, chosen.kind, modal, owner);
    View *view = chosen.backend->CreateView(*window, owner ? owner->view() : nullptr, foreign);
    if (!view) return nullptr;
    // Attach comes before Initialize, so that the window already has its view while the
    // initialization runs.
    window->Attach(view);
    window->Initialize();
    return window;
}

// The automation of a modal window plays it to its end; whatever it left
// open is cancelled, so that no run waits for a person who is not there.
void AutomateModal(Window &window) {
    if (window.automationRan()) return;
    // Marked before the automation starts, so that a nested call for the same window returns at
    // once instead of playing it again.
    window.SetAutomationRan();
    Automate(window, ZEL_UI_OPENED);
    if (!window.ended()) window.EndFromOutside();
}

}  // namespace

RunResult RunModal(const DialogTemplate &t, DialogLogic &logic, uintptr_t parent) {
    std::unique_ptr<Window> window = Create(t, logic, parent, true);
    if (!window) return {};
    // Initialization may already have ended the dialog. It is then never presented and its owner
    // never blocked, but NotifyDestroy still runs and the result counts as shown.
    if (!window->ended()) {
        Window *owner = window->owner();
        if (owner) owner->SetBlocked(true);
        window->view()->Present();
        if (window->backendKind() == BackendKind::Headless) {
            AutomateModal(*window);
        } else {
            window->view()->RunModal();
        }
        if (owner) owner->SetBlocked(false);
    }
    window->NotifyDestroy();
    return {true, window->result()};
}

void OnWindowDrawn(Window &window) {
    if (window.modal()) {
        // Without a procedure the dialog is left to the person: AutomateModal would cancel it on
        // its first frame, as it ends whatever is still open.
        if (CurrentAutomation().proc) AutomateModal(window);
    } else if (!window.automationRan()) {
        window.SetAutomationRan();
        Automate(window, ZEL_UI_OPENED);
    }
}

ModelessDialog::ModelessDialog(std::unique_ptr<Window> window) : window_(std::move(window)) {}

ModelessDialog::~ModelessDialog() { Close(); }

bool ModelessDialog::open() const { return window_ && !window_->ended(); }

// A second call does nothing, so the destructor may follow an explicit Close. NotifyDestroy needs
// the window alive and therefore comes before the reset.
void ModelessDialog::Close() {
    if (!window_) return;
    window_->NotifyDestroy();
    window_.reset();
}

std::unique_ptr<ModelessDialog> OpenModeless(const DialogTemplate &t, DialogLogic &logic, uintptr_t owner) {
    std::unique_ptr<Window> window = Create(t, logic, owner, false);
    if (!window) return nullptr;
    window->view()->Present();
    // The headless Present draws nothing that could lead to OnWindowDrawn, so the automation runs
    // here. It may end the dialog, in which case the caller receives an object whose open() is
    // already false.
    if (window->backendKind() == BackendKind::Headless) {
        window->SetAutomationRan();
        Automate(*window, ZEL_UI_OPENED);
    }
    return std::make_unique<ModelessDialog>(std::move(window));
}

void PumpMessages() {
    std::vector<Window *> windows = OpenModelessWindows();
    if (windows.empty()) return;
    windows.front()->view()->Pump();
    // The list is fetched again because events handled by Pump may have opened or closed windows,
    // leaving stale pointers in the first one.
    for (Window *window : OpenModelessWindows())
        if (!window->ended()) Automate(*window, ZEL_UI_PUMP);
}

Availability CanShow() {
    ChosenBackend chosen = ChooseBackend();
    return {chosen.kind, chosen.reason};
}

Window *FindOpenDialog(uintptr_t handle) {
    // The cast alone reads nothing through the pointer; IsOpen decides whether it names a window,
    // which is why Create can pass in any parent value, foreign window ids included.
    auto *window = reinterpret_cast<Window *>(handle);
    return handle && IsOpen(window) ? window : nullptr;
}

// ---- Message boxes ----------------------------------------------------------

namespace {

constexpr int kTextId = 100;
constexpr int kMargin = 7, kButtonWidth = 50, kButtonHeight = 14, kButtonGap = 6;
// Dialog units per character of a text line, set a little wide so that a
// proportional font seldom needs more lines than laid out.
constexpr int kUnitsPerCharacter = 5;
constexpr int kLineUnits = 9;

// The lines a text takes at most width units wide: its own line breaks,
// and words moved on to the next line where a line would run over.
int LinesOf(std::string_view text, int width) {
    // At least one character per line, which keeps the loop that splits long words finite. A width
    // of 120 gives 24 characters.
    size_t perLine = static_cast<size_t>(std::max(width / kUnitsPerCharacter, 1));
    int lines = 0;
    size_t start = 0;
    // The comparison includes the end of the text, so an empty text or one ending in a line break
    // still counts its last, empty line: "a\n" takes 2.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        size_t column = 0;
        int used = 1;
        size_t i = 0;
        while (i < line.size()) {
            size_t wordEnd = line.find(' ', i);
            if (wordEnd == std::string_view::npos) wordEnd = line.size();
            size_t word = wordEnd - i;
            // The extra 1 is the space before the word. With 10 characters per line, "hello world"
            // needs 5 + 1 + 5 = 11, so the second word moves down.
            if (column > 0 && column + 1 + word > perLine) {
                ++used;
                column = 0;
            }
            column += (column > 0 ? 1 : 0) + word;
            // A word longer than a line is split: 25 characters at 10 per line leave 15, then 5,
            // and use three lines.
            while (column > perLine) {
                ++used;
                column -= perLine;
            }
            i = wordEnd + 1;
        }
        lines += used;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::max(lines, 1);
}

class MessageBoxLogic final : public DialogLogic {
public:
    MessageBoxLogic(uint32_t flags, int defaultButton) : buttons_(flags & kMbButtonsMask), default_(defaultButton) {}
    // The focus starts on the default button, so that Enter gives its
    // answer.
    void OnInit(Dialog &dialog) override { dialog.SetFocus(default_); }
    void OnCommand(Dialog &dialog, int id, Notify notify) override {
        if (notify != Notify::Clicked) return;
        if (id == kIdCancel && buttons_ == kMbOk) {
            dialog.End(kIdOk);  // Escape on a box with OK alone means OK
        } else if (id == kIdCancel && buttons_ == kMbYesNo) {
            return;  // a Yes/No question must be answered
        } else if (id == kIdOk || id == kIdCancel || id == kIdYes || id == kIdNo) {
            dialog.End(id);
        }
    }

private:
    uint32_t buttons_;
    int default_;
};

}  // namespace

// The box must stay where it is built: dialog and the text label point into its own strings and
// controls, so a copy or a move could leave them pointing elsewhere.
std::unique_ptr<MessageBoxTemplate> MakeMessageBoxTemplate(std::string_view text, std::string_view caption,
                                                           uint32_t flags) {
    auto box = std::make_unique<MessageBoxTemplate>();
    box->caption = std::string(caption);
    box->text = std::string(text);
    std::vector<std::pair<int, const char *>> buttons;
    switch (flags & kMbButtonsMask) {
    case kMbOkCancel:
        buttons = {{kIdOk, "OK"}, {kIdCancel, "Cancel"}};
        break;
    case kMbYesNo:
        buttons = {{kIdYes, "&Yes"}, {kIdNo, "&No"}};
        break;
    default:
        buttons = {{kIdOk, "OK"}};
        break;
    }
    int longest = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        size_t length = (end == std::string_view::npos ? text.size() : end) - start;
        longest = std::max(longest, static_cast<int>(length));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    int buttonsWidth = static_cast<int>(buttons.size()) * kButtonWidth +
                       static_cast<int>(buttons.size() - 1) * kButtonGap;
    // Follows the longest line within bounds: 40 characters give 200 units, 80 would give 400 and
    // are held to 260, where the text wraps at 52. Two buttons need 2 * 50 + 6 = 106, so the
    // minimum stays 120.
    int textWidth = std::clamp(longest * kUnitsPerCharacter, std::max(buttonsWidth, 120), 260);
    int lines = LinesOf(text, textWidth);
    int width = textWidth + 2 * kMargin;
    int textHeight = lines * kLineUnits;
    // One line of text puts the buttons at 7 + 9 + 8 = 24, and the dialog becomes 24 + 14 + 7 = 45
    // units high.
    int buttonsTop = kMargin + textHeight + 8;
    // The caption comes from the box's own copy, since a string_view need not end in a zero nor
    // outlive this call.
    box->controls.push_back({kTextId, Kind::Label, box->text.c_str(), kWrap, {kMargin, kMargin, textWidth, textHeight}});
    // A request for the second button is ignored on a box that has only one.
    int defaultIndex = (flags & kMbDefaultButton2) && buttons.size() > 1 ? 1 : 0;
    // Centres the row: at width 134 two buttons start at (134 - 106) / 2 = 14 and at 14 + 56 = 70.
    int x = (width - buttonsWidth) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        uint32_t style = static_cast<int>(i) == defaultIndex ? kDefaultButton : 0;
        box->controls.push_back(
            {buttons[i].first, Kind::Button, buttons[i].second, style, {x, buttonsTop, kButtonWidth, kButtonHeight}});
        x += kButtonWidth + kButtonGap;
    }
    // Filled in last, because the span over controls would dangle if a later push_back moved the
    // vector's storage.
    box->dialog = DialogTemplate{box->name.c_str(), box->caption.c_str(), width,
                                 buttonsTop + kButtonHeight + kMargin, box->controls, flags};
    return box;
}

const DialogTemplate &TemplateOf(const MessageBoxTemplate &box) { return box.dialog; }

int NoDisplayAnswer(uint32_t flags) {
    switch (flags & kMbButtonsMask) {
    case kMbYesNo:
        return kIdNo;
    case kMbOkCancel:
        return kIdCancel;
    default:
        return kIdOk;
    }
}

int ShowMessageBox(uintptr_t owner, std::string_view text, std::string_view caption, uint32_t flags) {
    auto box = MakeMessageBoxTemplate(text, caption, flags);
    int defaultButton = kIdOk;
    // Read back from the template, so that the button focused at the start is the one styled as
    // default.
    for (const ControlTemplate &c : box->controls)
        if (c.style & kDefaultButton) defaultButton = c.id;
    MessageBoxLogic logic(flags, defaultButton);
    RunResult run = RunModal(box->dialog, logic, owner);
    if (!run.shown) return NoDisplayAnswer(flags);
    int answer = run.result;
    // A run can end with a value that none of the buttons has. On a Yes/No box a result of 0
    // matches neither, so the caller gets kIdNo.
    bool offered = false;
    for (const ControlTemplate &c : box->controls) offered |= c.kind == Kind::Button && c.id == answer;
    return offered ? answer : NoDisplayAnswer(flags);
}

}  // namespace zel::ui
