/*
 * Puts a message, a yes/no question or a request for text to the user and returns the outcome as a
 * code. Ask checks the request, then passes it to the registered prompt procedure or, when there
 * is none, to OwnPrompt, which shows a message box or the dialog of template "100". Text is
 * gathered in a work buffer and reaches the caller's buffer only at the end. The procedure and its
 * data pointer are one pair shared by all threads, which the exported functions set and read.
 */
#include "ui/prompt.h"

#include <zel/errors.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "runtime/bounded_copy.h"
#include "runtime/c_boundary.h"
#include "ui/run.h"

namespace zel::ui {
namespace {

struct PromptProcedure {
    // Guards both fields together, so that a procedure is never called with the data of another
    // registration.
    std::mutex mutex;
    ZelUiPromptProc proc = nullptr;
    void *data = nullptr;
};

PromptProcedure &Procedure() {
    static PromptProcedure procedure;
    return procedure;
}

// The "Get Information" dialog (template "100"): a question, a field with
// the answer offered, and OK. It has no Cancel: the question must be
// answered.
class GetInformationLogic final : public DialogLogic {
public:
    GetInformationLogic(const ZelUiPromptInfo &prompt, std::string answer)
        : prompt_(prompt), answer_(std::move(answer)) {}
    void OnInit(Dialog &dialog) override {
        dialog.SetTitle(prompt_.lpszCaption ? prompt_.lpszCaption : "Enter a string");
        dialog.SetText(101, prompt_.lpszText ? prompt_.lpszText : "");
        // Leaves a byte for the terminating zero in a buffer of ZEL_UI_ANSWER_SIZE.
        dialog.SetLimit(102, ZEL_UI_ANSWER_SIZE - 1);
        dialog.SetText(102, answer_);
        dialog.SetFocus(102);
        dialog.SelectAllText(102);
    }
    void OnCommand(Dialog &dialog, int id, Notify notify) override {
        if (id == kIdOk && notify == Notify::Clicked) {
            answer_ = dialog.Text(102);
            dialog.End(kIdOk);
        }
    }
    const std::string &answer() const { return answer_; }

private:
    // Only a reference: the prompt must outlive the logic, as it does in OwnPrompt, where the run
    // ends before the function returns.
    const ZelUiPromptInfo &prompt_;
    std::string answer_;
};

int32_t OwnPrompt(const ZelUiPromptInfo &prompt, char *answer, uint32_t size) {
    const char *text = prompt.lpszText ? prompt.lpszText : "";
    const char *caption = prompt.lpszCaption ? prompt.lpszCaption : "Info";
    uint32_t icon = (prompt.dwFlags & ZEL_UI_PROMPT_WARNING) ? kMbIconExclamation : 0;
    switch (prompt.dwKind) {
    case ZEL_UI_PROMPT_MESSAGE:
        ShowMessageBox(prompt.hwndParent, text, caption, kMbOk | icon);
        return ZEL_UI_OK;
    case ZEL_UI_PROMPT_YESNO: {
        // A warning replaces the question mark with the exclamation icon; the two are not
        // combined.
        uint32_t flags = kMbYesNo | (icon ? icon : kMbIconQuestion) |
                         ((prompt.dwFlags & ZEL_UI_PROMPT_DEFAULT_NO) ? kMbDefaultButton2 : 0);
        return ShowMessageBox(prompt.hwndParent, text, caption, flags) == kIdYes ? ZEL_UI_YES : ZEL_UI_NO;
    }
    default: {
        const DialogTemplate *t = FindTemplate("100");
        GetInformationLogic logic(prompt, answer);
        RunResult run = t ? RunModal(*t, logic, prompt.hwndParent) : RunResult{};
        // If the dialog was not shown, or ended otherwise, answer still holds the default that Ask
        // put there, and the call reports ZEL_UI_OK all the same.
        if (run.shown && run.result == kIdOk) CopyBounded(answer, size, logic.answer());
        return ZEL_UI_OK;
    }
    }
}

}  // namespace

int32_t UnshownAnswer(uint32_t kind) { return kind == ZEL_UI_PROMPT_YESNO ? ZEL_UI_NO : ZEL_UI_OK; }

int32_t Ask(const ZelUiPromptInfo *prompt, char *answer, uint32_t size) {
    // A larger cbSize is accepted; a smaller one is refused because the fields read below might
    // lie beyond the caller's structure.
    if (!prompt || prompt->cbSize < sizeof(ZelUiPromptInfo)) return ZERR_BAD_PARAM;
    uint32_t kind = prompt->dwKind;
    if (kind != ZEL_UI_PROMPT_MESSAGE && kind != ZEL_UI_PROMPT_YESNO && kind != ZEL_UI_PROMPT_TEXT)
        return ZERR_BAD_PARAM;
    // Only a text question writes an answer, so the other kinds may pass a null buffer.
    if (kind == ZEL_UI_PROMPT_TEXT && (!answer || size == 0)) return ZERR_BAD_PARAM;

    // The answer offered, in a buffer of at least the size the prompt
    // procedures are promised.
    std::string work(std::max<uint32_t>(size, ZEL_UI_ANSWER_SIZE), '\0');
    if (kind == ZEL_UI_PROMPT_TEXT) CopyBounded(work.data(), work.size(), prompt->lpszDefault ? prompt->lpszDefault : "");

    ZelUiPromptProc proc;
    void *data;
    {
        // The pair is copied and the lock released before the call, because std::mutex is not
        // recursive: a procedure that itself calls ZelUiSetPrompt or ZelUiPrompt would otherwise
        // lock it twice.
        PromptProcedure &procedure = Procedure();
        std::lock_guard<std::mutex> lock(procedure.mutex);
        proc = procedure.proc;
        data = procedure.data;
    }
    int32_t result;
    if (proc) {
        result = proc(data, prompt, work.data(), static_cast<uint32_t>(work.size()));
        // Ends the text inside the buffer whatever the procedure wrote, since c_str() is read up
        // to the first zero below.
        work.back() = '\0';
        bool answered = kind == ZEL_UI_PROMPT_YESNO ? result == ZEL_UI_YES || result == ZEL_UI_NO : result == ZEL_UI_OK;
        if (!answered) {
            // Any other result counts as no answer. A text question also gets its default back,
            // because the procedure may have overwritten the buffer before giving up.
            result = UnshownAnswer(kind);
            if (kind == ZEL_UI_PROMPT_TEXT)
                CopyBounded(work.data(), work.size(), prompt->lpszDefault ? prompt->lpszDefault : "");
        }
    } else {
        result = OwnPrompt(*prompt, work.data(), static_cast<uint32_t>(work.size()));
    }
    if (kind == ZEL_UI_PROMPT_TEXT) CopyBounded(answer, size, work.c_str());
    return result;
}

}  // namespace zel::ui

ZEL_API int32_t ZEL_CALL ZelUiSetPrompt(ZelUiPromptProc proc, void *data) {
    auto &procedure = zel::ui::Procedure();
    std::lock_guard<std::mutex> lock(procedure.mutex);
    procedure.proc = proc;
    // Clearing the procedure drops its data too, so ZelUiGetPrompt does not report a pointer that
    // belongs to nothing.
    procedure.data = proc ? data : nullptr;
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelUiGetPrompt(ZelUiPromptProc *proc, void **data) {
    auto &procedure = zel::ui::Procedure();
    std::lock_guard<std::mutex> lock(procedure.mutex);
    // Either output may be null when the caller wants only the other.
    if (proc) *proc = procedure.proc;
    if (data) *data = procedure.data;
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelUiPrompt(const ZelUiPromptInfo *prompt, char *answer, uint32_t size) {
    return zel::StatusOf([&] { return zel::ui::Ask(prompt, answer, size); });
}
