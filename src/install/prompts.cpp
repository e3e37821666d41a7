#include "install/prompts.h"

#include <zel/errors.h>
#include <zel/ui.h>

#include <vector>

#include "platform/directories.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"
#include "ui/dialog.h"
#include "ui/run.h"
#include "ui/template.h"

namespace zel::install::prompts {
namespace {

namespace fs = platform::fs;

std::string Resolved(std::string_view text, std::string_view base) {
    std::string name(text);
    if (!name.empty() && !platform::names::IsSeparator(name.front()) && !base.empty())
        name = std::string(base) + "/" + name;
    return platform::names::ResolveCase(name);
}

// The "Get Information" dialog (template "100") for a directory: OK takes
// an existing directory; a name that a file has is refused; a name that
// nothing has is made a directory when the person says so. Staying selects
// the whole text, so the next typing replaces it. The dialog has no
// Cancel: the question must be answered.
class DirectoryQuestion final : public ui::DialogLogic {
public:
    explicit DirectoryQuestion(const Request &request) : request_(request), answer_(request.defaultText) {}

    void OnInit(ui::Dialog &dialog) override {
        dialog.SetTitle(request_.caption);
        dialog.SetText(101, request_.text);
        dialog.SetLimit(102, ZEL_UI_ANSWER_SIZE - 1);
        dialog.SetText(102, answer_);
        dialog.SetFocus(102);
        dialog.SelectAllText(102);
    }

    void OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) override {
        if (id != ui::kIdOk || notify != ui::Notify::Clicked) return;
        const std::string text = dialog.Text(102);
        if (!Takes(dialog, text)) {
            dialog.SelectAllText(102);
            return;
        }
        answer_ = text;
        answered_ = true;
        dialog.End(ui::kIdOk);
    }

    bool answered() const { return answered_; }
    const std::string &answer() const { return answer_; }

private:
    bool Takes(ui::Dialog &dialog, const std::string &text) {
        switch (CheckDirectory(text, request_.base)) {
        case DirectoryCheck::Exists: return true;
        case DirectoryCheck::NamesAFile:
            dialog.MessageBox(kFileExistsText, kFileExistsCaption, ui::kMbOk | ui::kMbIconError);
            return false;
        case DirectoryCheck::Missing:
            if (dialog.MessageBox(kCreateText, kCreateCaption, ui::kMbYesNo | ui::kMbIconQuestion) != ui::kIdYes)
                return false;
            if (platform::dirs::EnsureDirectory(Resolved(text, request_.base))) return true;
            dialog.MessageBox(kCreateFailedText, kCreateCaption, ui::kMbOk | ui::kMbIconError);
            return false;
        }
        return false;
    }

    const Request &request_;
    std::string answer_;
    bool answered_ = false;
};

int32_t AskDirectory(const Request &request, Reply *reply) {
    const ui::DialogTemplate *form = ui::FindTemplate("100");
    DirectoryQuestion question(request);
    if (form) ui::RunModal(*form, question, 0);
    // Not shown, or ended by no OK: the default, which commits to nothing.
    reply->text = question.answered() ? question.answer() : request.defaultText;
    return 0;
}

}  // namespace

int32_t Ask(const Request &request, Reply *reply) {
    ZelUiPromptProc own = nullptr;
    ZelUiGetPrompt(&own, nullptr);
    // An application that answers questions itself answers this one too;
    // the library's own dialog checks a directory before it takes it.
    if (request.kind == Kind::Input && request.directory && !own) return AskDirectory(request, reply);

    ZelUiPromptInfo info{};
    info.cbSize = sizeof info;
    info.lpszCaption = request.caption.c_str();
    info.lpszText = request.text.c_str();
    switch (request.kind) {
    case Kind::YesNo:
        info.dwKind = ZEL_UI_PROMPT_YESNO;
        if (!request.defaultYes) info.dwFlags |= ZEL_UI_PROMPT_DEFAULT_NO;
        break;
    case Kind::Message:
        info.dwKind = ZEL_UI_PROMPT_MESSAGE;
        info.hwndParent = request.owner;
        break;
    case Kind::Input:
        info.dwKind = ZEL_UI_PROMPT_TEXT;
        info.lpszDefault = request.defaultText.c_str();
        break;
    }
    std::vector<char> answer(ZEL_UI_ANSWER_SIZE, '\0');
    const int32_t r = ZelUiPrompt(&info, answer.data(), static_cast<uint32_t>(answer.size()));
    if (r < 0) return r;
    reply->yes = r == ZEL_UI_YES;
    if (request.kind == Kind::Input) reply->text = answer.data();
    return 0;
}

DirectoryCheck CheckDirectory(std::string_view text, std::string_view base) {
    const std::string name = Resolved(text, base);
    if (fs::IsDirectory(name)) return DirectoryCheck::Exists;
    if (!name.empty() && fs::Exists(name)) return DirectoryCheck::NamesAFile;
    return DirectoryCheck::Missing;
}

}  // namespace zel::install::prompts
