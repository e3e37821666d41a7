// Playing the library's dialogs in tests: a script of what the person
// does in each dialog, run through the automation interface of
// <zel/ui.h>, on the headless backend (the test environment's default) or
// on GTK under Xvfb (tests/ui/xvfb.h).
//
//     DialogScript script;
//     script.On("CONFIG", [](UiDialog &d) {
//         EXPECT_EQ(d.Text(105), "Scanner Port:");
//         d.Select(106, "LPT1");
//         d.Click(1);
//     });
//     ZelDrvConfigure(handle, 0);
//     EXPECT_TRUE(script.Done());
//
// Input goes by control id, with the rules a window system applies (a
// hidden or disabled control takes none, the focus leaves before a click
// arrives ...); each input answers ZelUiSend's result.
#ifndef ZEL_TESTS_SUPPORT_DIALOG_SCRIPT_H
#define ZEL_TESTS_SUPPORT_DIALOG_SCRIPT_H

#include <zel/ui.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zel::test {

// A dialog the library has open, as an automation procedure sees it.
class UiDialog {
public:
    explicit UiDialog(ZelUiDialog *dialog) : dialog_(dialog) {}
    ZelUiDialog *handle() const { return dialog_; }

    ZelUiDialogInfo Info() const;
    std::string Name() const;
    std::string Title() const { return Text(0); }
    std::string Text(int id) const;
    ZelUiControl Control(int id) const;
    bool Visible(int id) const { return Control(id).dwState & ZEL_UI_VISIBLE; }
    bool Enabled(int id) const { return Control(id).dwState & ZEL_UI_ENABLED; }
    bool Focused(int id) const { return Control(id).dwState & ZEL_UI_FOCUSED; }
    int Check(int id) const { return Control(id).nCheck; }
    int Selection(int id) const { return Control(id).nSelection; }
    std::vector<std::string> Items(int id) const;
    std::vector<int> SelectedItems(int id) const;
    // The pixels of a custom control, rows top first.
    std::vector<uint32_t> Image(int id, int *width, int *height) const;
    int TimerInterval(int timer) const { return ZelUiGetTimer(dialog_, timer); }

    int Click(int id) const;
    int DoubleClick(int id, int item) const;
    int Select(int id, int item) const;
    int Select(int id, const std::string &text) const;
    // Adds item to (or takes it out of) a multi-select list's selection.
    int Toggle(int id, int item) const;
    int Type(int id, const std::string &text) const;
    int Focus(int id) const;
    int Enter() const { return Key(ZEL_UI_KEY_ENTER); }
    int Escape() const { return Key(ZEL_UI_KEY_ESCAPE); }
    int Key(int key) const;
    int Close() const;
    int Scroll(int id, int code, int position = 0) const;
    int DropDown(int id) const;
    int Mouse(int id, int action, int x, int y, uint32_t keys = 0) const;
    int FireTimer(int timer) const;
    // Waits until what changed is on the screen (GTK).
    void Settle() const;

private:
    int Send(const ZelUiInput &input) const;
    ZelUiDialog *dialog_;
};

class DialogScript {
public:
    using Play = std::function<void(UiDialog &)>;

    // Plays the library's dialogs for the script's life; afterwards
    // dialogs are no longer automated.
    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript &) = delete;
    DialogScript &operator=(const DialogScript &) = delete;

    // The next dialog opened from template name runs play; plays given
    // for the same name run one per opening, in order. A modal dialog
    // still open when its play returns is cancelled by the library.
    DialogScript &On(const std::string &name, Play play);
    // Each time the owner of an open modeless dialog named name pumps its
    // messages.
    DialogScript &OnPump(const std::string &name, Play play);

    // Whether every play given with On has run.
    bool Done() const;
    // The names of the dialogs opened so far, in order (nested ones where
    // they opened).
    const std::vector<std::string> &opened() const { return opened_; }
    // Dialogs that opened without a play waiting for them.
    const std::vector<std::string> &unplayed() const { return unplayed_; }

private:
    static void ZEL_CALL Automate(void *data, ZelUiDialog *dialog, uint32_t event);
    std::map<std::string, std::deque<Play>> plays_;
    std::map<std::string, Play> pumps_;
    std::vector<std::string> opened_, unplayed_;
};

}  // namespace zel::test

#endif
