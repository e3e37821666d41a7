// The automation procedure (include/zel/ui.h, ZelUiSetAutomation) and the
// table of open dialogs through which its handles are checked.
#ifndef ZEL_UI_AUTOMATION_H
#define ZEL_UI_AUTOMATION_H

#include <zel/ui.h>

#include <vector>

namespace zel::ui {

class Window;

struct AutomationProcedure {
    ZelUiAutomationProc proc = nullptr;
    void *data = nullptr;
};

AutomationProcedure CurrentAutomation();
void SetAutomation(AutomationProcedure procedure);

// Calls the automation procedure (if any) for window with event.
void Automate(Window &window, uint32_t event);

// The open dialogs: every Window registers itself while it lives.
void RegisterOpen(Window *window);
void UnregisterOpen(Window *window);
bool IsOpen(const Window *window);
// The open modeless windows of this thread's backends.
std::vector<Window *> OpenModelessWindows();

}  // namespace zel::ui

#endif
