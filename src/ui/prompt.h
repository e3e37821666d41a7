// The library's questions to the user (include/zel/ui.h, ZelUiPrompt):
// through the application's prompt procedure when it set one, else through
// the library's own message box or "Get Information" dialog, else (nothing
// can be shown) the answer that commits to nothing.
#ifndef ZEL_UI_PROMPT_H
#define ZEL_UI_PROMPT_H

#include <zel/ui.h>

#include <cstdint>

namespace zel::ui {

// ZelUiPrompt without the checks of its arguments' sizes: answers
// ZEL_UI_OK, ZEL_UI_YES or ZEL_UI_NO, or ZERR_BAD_PARAM.
int32_t Ask(const ZelUiPromptInfo *prompt, char *answer, uint32_t size);

// The answer of a question that cannot be shown.
int32_t UnshownAnswer(uint32_t kind);

}  // namespace zel::ui

#endif
