/*
 * Reads dialogs and sends input to them through the ZelUi calls, and runs queued plays when the
 * library reports a dialog. The automation callback gets the DialogScript back from its data
 * pointer, wraps the raw dialog in a UiDialog and looks up a play by the dialog's name. Queries
 * ask the library afresh and keep nothing, while inputs are ZelUiInput records passed on by Send.
 * A play may open another dialog, which enters the callback again before the first play has
 * returned.
 */
#include "support/dialog_script.h"

#include <algorithm>

namespace zel::test {

ZelUiDialogInfo UiDialog::Info() const {
    ZelUiDialogInfo info{};
    info.cbSize = sizeof info;
    ZelUiGetDialog(dialog_, &info);
    return info;
}

std::string UiDialog::Name() const { return Info().szName; }

std::string UiDialog::Text(int id) const {
    // The first call has no buffer and asks for the length alone. A length of 5 then needs 6 bytes
    // for the terminator, and the resize drops that byte again.
    int32_t length = ZelUiGetText(dialog_, id, nullptr, 0);
    // The marker names the id, so a failed comparison in a test shows which control was missing.
    if (length < 0) return "<no control " + std::to_string(id) + ">";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    ZelUiGetText(dialog_, id, text.data(), static_cast<uint32_t>(text.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

ZelUiControl UiDialog::Control(int id) const {
    ZelUiControl control{};
    control.cbSize = sizeof control;
    if (ZelUiGetControl(dialog_, id, &control) != 0) {
        // Clearing the record again drops whatever the failed call left in it, so Visible, Enabled
        // and Focused read false and Items finds nothing to list.
        control = ZelUiControl{};
        control.nSelection = -2;  // no such control: reads as nothing shown
    }
    return control;
}

std::vector<std::string> UiDialog::Items(int id) const {
    std::vector<std::string> items;
    int count = Control(id).nItems;
    for (int i = 0; i < count; ++i) {
        // A negative length is taken as 0: the item becomes an empty string and the later items
        // keep their positions.
        int32_t length = ZelUiGetItem(dialog_, id, i, nullptr, 0, nullptr);
        std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
        ZelUiGetItem(dialog_, id, i, text.data(), static_cast<uint32_t>(text.size()), nullptr);
        text.resize(static_cast<size_t>(std::max(length, 0)));
        items.push_back(text);
    }
    return items;
}

std::vector<int> UiDialog::SelectedItems(int id) const {
    std::vector<int> selected;
    int count = Control(id).nItems;
    for (int i = 0; i < count; ++i) {
        uint32_t state = 0;
        // No buffer is given because just the state is wanted; state starts at 0 for each item, so
        // nothing carries over from the one before.
        ZelUiGetItem(dialog_, id, i, nullptr, 0, &state);
        if (state & ZEL_UI_SELECTED) selected.push_back(i);
    }
    return selected;
}

std::vector<uint32_t> UiDialog::Image(int id, int *width, int *height) const {
    int32_t w = 0, h = 0;
    // This call fetches the size alone. The buffer size in the next call counts pixels, not bytes,
    // and if that call fails the result is empty although width and height are still handed back.
    ZelUiGetImage(dialog_, id, nullptr, 0, &w, &h);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    if (ZelUiGetImage(dialog_, id, pixels.data(), static_cast<uint32_t>(pixels.size()), &w, &h) != 0)
        pixels.clear();
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

int UiDialog::Send(const ZelUiInput &input) const { return ZelUiSend(dialog_, &input); }

namespace {
// Zeroing leaves the fields that a kind of input does not use at 0; the callers fill in just what
// theirs needs.
ZelUiInput Input(uint32_t kind, int id) {
    ZelUiInput input{};
    input.cbSize = sizeof input;
    input.dwKind = kind;
    input.id = id;
    return input;
}
}  // namespace

int UiDialog::Click(int id) const { return Send(Input(ZEL_UI_INPUT_CLICK, id)); }

int UiDialog::DoubleClick(int id, int item) const {
    ZelUiInput input = Input(ZEL_UI_INPUT_DOUBLE_CLICK, id);
    input.nIndex = item;
    return Send(input);
}

int UiDialog::Select(int id, int item) const {
    ZelUiInput input = Input(ZEL_UI_INPUT_SELECT, id);
    input.nIndex = item;
    return Send(input);
}

int UiDialog::Select(int id, const std::string &text) const {
    ZelUiInput input = Input(ZEL_UI_INPUT_SELECT, id);
    // The record borrows the caller's string, which lives until Send has returned.
    input.lpszText = text.c_str();
    return Send(input);
}

int UiDialog::Toggle(int id, int item) const {
    ZelUiInput input = Input(ZEL_UI_INPUT_SELECT, id);
    input.nIndex = item;
    // This is the same kind of input as Select; the key flag is what makes it add or remove the
    // item instead.
    input.dwKeys = 1;
    return Send(input);
}

int UiDialog::Type(int id, const std::string &text) const {
    ZelUiInput input = Input(ZEL_UI_INPUT_TYPE, id);
    input.lpszText = text.c_str();
    return Send(input);
}

int UiDialog::Focus(int id) const { return Send(Input(ZEL_UI_INPUT_FOCUS, id)); }

int UiDialog::Key(int key) const {
    ZelUiInput input = Input(ZEL_UI_INPUT_KEY, 0);
    input.nIndex = key;
    return Send(input);
}

int UiDialog::Close() const { return Send(Input(ZEL_UI_INPUT_CLOSE, 0)); }

int UiDialog::Scroll(int id, int code, int position) const {
    ZelUiInput input = Input(ZEL_UI_INPUT_SCROLL, id);
    // The scroll code travels in nIndex and the position in x, as the record has no scroll fields
    // of its own in use here.
    input.nIndex = code;
    input.x = position;
    return Send(input);
}

int UiDialog::DropDown(int id) const { return Send(Input(ZEL_UI_INPUT_DROP_DOWN, id)); }

int UiDialog::Mouse(int id, int action, int x, int y, uint32_t keys) const {
    ZelUiInput input = Input(ZEL_UI_INPUT_MOUSE, id);
    input.nIndex = action;
    input.x = x;
    input.y = y;
    input.dwKeys = keys;
    return Send(input);
}

int UiDialog::FireTimer(int timer) const { return Send(Input(ZEL_UI_INPUT_TIMER, timer)); }

void UiDialog::Settle() const { Send(Input(ZEL_UI_INPUT_SETTLE, 0)); }

// The library holds this object's address until the destructor clears it, so the script must stay
// where it is; copying is deleted for that reason too.
DialogScript::DialogScript() { ZelUiSetAutomation(&DialogScript::Automate, this); }

DialogScript::~DialogScript() { ZelUiSetAutomation(nullptr, nullptr); }

DialogScript &DialogScript::On(const std::string &name, Play play) {
    plays_[name].push_back(std::move(play));
    return *this;
}

DialogScript &DialogScript::OnPump(const std::string &name, Play play) {
    // A second play for the same name replaces the first, where On would queue it.
    pumps_[name] = std::move(play);
    return *this;
}

bool DialogScript::Done() const {
    // A name keeps its empty queue after its plays have run, so the queues are checked and not the
    // map. Pump plays do not count.
    for (const auto &[name, queue] : plays_)
        if (!queue.empty()) return false;
    return true;
}

void ZEL_CALL DialogScript::Automate(void *data, ZelUiDialog *dialog, uint32_t event) {
    auto *script = static_cast<DialogScript *>(data);
    UiDialog d(dialog);
    std::string name = d.Name();
    if (event == ZEL_UI_PUMP) {
        auto found = script->pumps_.find(name);
        if (found != script->pumps_.end()) found->second(d);
        return;
    }
    // Recorded before the play runs, so a dialog opened from within the play is listed after its
    // parent.
    script->opened_.push_back(name);
    auto found = script->plays_.find(name);
    if (found == script->plays_.end() || found->second.empty()) {
        script->unplayed_.push_back(name);
        return;
    }
    // The play leaves the queue before it runs: if it opens a dialog of the same name, the nested
    // call must find the next play and not this one again. Holding it in a local also keeps it
    // alive while the queue changes.
    Play play = std::move(found->second.front());
    found->second.pop_front();
    play(d);
}

}  // namespace zel::test
