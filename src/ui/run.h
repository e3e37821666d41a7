// Showing dialogs: modal runs, modeless windows with their message pump,
// message boxes, and whether anything can be shown at all.
#ifndef ZEL_UI_RUN_H
#define ZEL_UI_RUN_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"
#include "ui/template.h"
#include "ui/window.h"

namespace zel::ui {

struct RunResult {
    bool shown = false;   // false: the dialog could not be shown and was never created
    int32_t result = 0;   // the value the logic ended it with
};

// Runs a dialog of template t with logic modally above parent (a library
// dialog's Handle(), an application's X11 window id, or 0), on this
// thread, and answers how it ended. When nothing can be shown (see
// CanShow), answers at once with shown false: the logic was not called.
RunResult RunModal(const DialogTemplate &t, DialogLogic &logic, uintptr_t parent);

// A modeless dialog: open until its logic ends it or its owner closes it.
// Its events are handled while its owner runs PumpMessages (or a modal
// dialog's loop).
class ModelessDialog {
public:
    explicit ModelessDialog(std::unique_ptr<Window> window);
    ~ModelessDialog();
    ModelessDialog(const ModelessDialog &) = delete;
    ModelessDialog &operator=(const ModelessDialog &) = delete;
    Dialog &dialog() { return *window_; }
    // Whether the logic has not ended it yet.
    bool open() const;
    void Close();

private:
    std::unique_ptr<Window> window_;
};

// Opens a modeless dialog above owner; null when nothing can be shown.
std::unique_ptr<ModelessDialog> OpenModeless(const DialogTemplate &t, DialogLogic &logic, uintptr_t owner);

// Handles the events waiting for this thread's windows (the person's
// clicks on a modeless window's buttons), then returns.
void PumpMessages();

// A message box above owner (as RunModal's parent). Answers the button
// pressed; when it cannot be shown, the answer of its "no" button
// (NoDisplayAnswer).
int ShowMessageBox(uintptr_t owner, std::string_view text, std::string_view caption, uint32_t flags);
int NoDisplayAnswer(uint32_t flags);
// The template of a message box with this text and flags: its name is
// "MESSAGEBOX", control 100 is the text, the buttons follow.
struct MessageBoxTemplate {
    std::string name = "MESSAGEBOX", caption, text;
    std::vector<ControlTemplate> controls;
    DialogTemplate dialog{};
};
std::unique_ptr<MessageBoxTemplate> MakeMessageBoxTemplate(std::string_view text, std::string_view caption,
                                                           uint32_t flags);
const DialogTemplate &TemplateOf(const MessageBoxTemplate &box);

// Whether the next dialog would be shown, by which backend, or why not.
struct Availability {
    BackendKind kind = BackendKind::None;
    std::string reason;
};
Availability CanShow();

// The open dialog whose Handle() is handle; null for any other value.
Window *FindOpenDialog(uintptr_t handle);

// Called by a window once its first frame is drawn (the GTK backend):
// runs the automation of that window.
void OnWindowDrawn(Window &window);

}  // namespace zel::ui

#endif
