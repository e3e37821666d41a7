// Message boxes and the library's questions: how a message box is laid out
// and answered, the prompt procedure an application sets, and the answers
// when nothing can be shown.

#include <gtest/gtest.h>

#include <zel/errors.h>
#include <zel/ui.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/hooks.h"
#include "support/dialog_script.h"
#include "support/test_env.h"
#include "ui/prompt.h"
#include "ui/run.h"

namespace zel::ui {
namespace {

using test::DialogScript;
using test::ScopedEnv;
using test::UiDialog;

// Fills a question with everything else zeroed and cbSize set, so a test varies one field and
// leaves the rest valid. The strings go in as bare pointers, so they must outlive the returned
// struct; the callers pass literals.
ZelUiPromptInfo Prompt(uint32_t kind, const char *text, const char *caption = nullptr, uint32_t flags = 0,
                       const char *answer = nullptr) {
    ZelUiPromptInfo prompt{};
    prompt.cbSize = sizeof prompt;
    prompt.dwKind = kind;
    prompt.dwFlags = flags;
    prompt.lpszText = text;
    prompt.lpszCaption = caption;
    prompt.lpszDefault = answer;
    return prompt;
}

TEST(MessageBox, ButtonsFollowTheFlagsAndTheTextFits) {
    struct Case {
        uint32_t flags;
        std::vector<int> buttons;
        int defaultButton;
    } cases[] = {
        {kMbOk, {kIdOk}, kIdOk},
        {kMbOkCancel, {kIdOk, kIdCancel}, kIdOk},
        {kMbYesNo, {kIdYes, kIdNo}, kIdYes},
        {kMbYesNo | kMbDefaultButton2 | kMbIconQuestion, {kIdYes, kIdNo}, kIdNo},
    };
    // This text has 92 characters. At five units a character, a label 200 units wide takes 40 to a
    // line and so needs three lines, 27 units high.
    std::string text = "The filter SHARPEN was chosen, but it can't be loaded.  Would you like to remove the filter?";
    for (const Case &c : cases) {
        // The template and its label are read through box, so box has to live until the end of the
        // loop body.
        auto box = MakeMessageBoxTemplate(text, "Filter Error", c.flags);
        const DialogTemplate &t = TemplateOf(*box);
        EXPECT_STREQ(t.name, "MESSAGEBOX");
        EXPECT_STREQ(t.title, "Filter Error");
        EXPECT_EQ(t.messageBoxFlags, c.flags);
        // One label comes first, then the buttons in the order of the flags; a yes/no box has
        // three controls. This is an ASSERT because the code below indexes the controls by that
        // count.
        ASSERT_EQ(t.controls.size(), 1 + c.buttons.size());
        const ControlTemplate &label = t.controls[0];
        EXPECT_EQ(label.id, 100);
        EXPECT_EQ(label.caption, text);
        // Wide enough at five units a character for the lines it has.
        int perLine = label.units.cx / 5, lines = label.units.cy / 9;
        // Both divisions round down, so a partial character or line counts for nothing. The
        // product is capacity alone and leaves no allowance for space lost when words wrap.
        EXPECT_GE(perLine * lines, static_cast<int>(text.size()));
        for (size_t i = 0; i < c.buttons.size(); ++i) {
            const ControlTemplate &button = t.controls[1 + i];
            EXPECT_EQ(button.id, c.buttons[i]);
            // Checked on each button in both directions: with kMbDefaultButton2 No must carry the
            // style, and Yes must not.
            EXPECT_EQ((button.style & kDefaultButton) != 0, button.id == c.defaultButton);
            // A button may touch the label's lower edge but not overlap it, and must end within
            // the template's own width and height.
            EXPECT_GE(button.units.y, label.units.bottom());
            EXPECT_LE(button.units.right(), t.cx);
            EXPECT_LE(button.units.bottom(), t.cy);
        }
    }
    // Three short lines would fit on one if breaks were ignored, so the exact height of 27 units
    // shows that each one was honoured.
    auto lines = MakeMessageBoxTemplate("one\ntwo\nthree", "", kMbOk);
    EXPECT_EQ(TemplateOf(*lines).controls[0].units.cy, 3 * 9) << "a line break starts a line";
}

TEST(MessageBox, AnswersAreTheButtonsPressed) {
    struct Case {
        const char *name;
        uint32_t flags;
        std::function<void(UiDialog &)> play;
        int answer;
    } cases[] = {
        {"Yes", kMbYesNo, [](UiDialog &d) { d.Click(kIdYes); }, kIdYes},
        {"No", kMbYesNo, [](UiDialog &d) { d.Click(kIdNo); }, kIdNo},
        {"Enter, second default", kMbYesNo | kMbDefaultButton2, [](UiDialog &d) { d.Enter(); }, kIdNo},
        {"Escape on a question", kMbYesNo,
         [](UiDialog &d) { EXPECT_EQ(d.Info().dwFlags & ZEL_UI_ENDED, 0u) << (d.Escape(), "must be answered"); },
         kIdNo},
        {"Escape on OK alone", kMbOk, [](UiDialog &d) { d.Escape(); }, kIdOk},
        {"Escape on OK/Cancel", kMbOkCancel, [](UiDialog &d) { d.Escape(); }, kIdCancel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script for each case, so that Done() speaks of this box alone.
        DialogScript script;
        // Has to be registered before ShowMessageBox, which returns only with the answer: the
        // lambda runs during that call, which is why it may hold c by reference.
        script.On("MESSAGEBOX", [&](UiDialog &d) {
            EXPECT_EQ(d.Title(), "Caption");
            EXPECT_EQ(d.Text(100), "Text?");
            EXPECT_EQ(d.Info().dwStyle, c.flags);
            c.play(d);
        });
        EXPECT_EQ(ShowMessageBox(0, "Text?", "Caption", c.flags), c.answer);
        EXPECT_TRUE(script.Done());
    }
}

// With the backend set to "none" each kind of question falls back to an answer of its own: No for
// yes/no, OK for a message, and OK with the offered default copied out for a text.
TEST(Prompt, WithoutAnyUiTheAnswerCommitsToNothing) {
    ScopedEnv env("ZEL_UI", "none");
    // Starts with other contents, so the comparison below passes only if the default was really
    // written.
    char answer[64] = "untouched";
    ZelUiPromptInfo yesNo = Prompt(ZEL_UI_PROMPT_YESNO, "Remove the filter?", "Filter Error");
    EXPECT_EQ(ZelUiPrompt(&yesNo, nullptr, 0), ZEL_UI_NO);
    ZelUiPromptInfo message = Prompt(ZEL_UI_PROMPT_MESSAGE, "Done.");
    EXPECT_EQ(ZelUiPrompt(&message, nullptr, 0), ZEL_UI_OK);
    ZelUiPromptInfo text = Prompt(ZEL_UI_PROMPT_TEXT, "Directory?", nullptr, 0, "/opt/scanner");
    EXPECT_EQ(ZelUiPrompt(&text, answer, sizeof answer), ZEL_UI_OK);
    EXPECT_STREQ(answer, "/opt/scanner");
    // The size counts the terminator: five bytes hold the four characters "/opt" and the null. A
    // cut answer still returns ZEL_UI_OK.
    EXPECT_EQ(ZelUiPrompt(&text, answer, 5), ZEL_UI_OK);
    EXPECT_STREQ(answer, "/opt") << "cut to the buffer";
}

// The expectations are queued first and used up in order, so the two for "MESSAGEBOX" and the two
// for "100" must match the order of the four ZelUiPrompt calls at the end.
TEST(Prompt, TheLibrarysOwnAsksWithAMessageBoxOrTheGetInformationDialog) {
    DialogScript script;
    script.On("MESSAGEBOX", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Filter Error");
        EXPECT_EQ(d.Info().dwStyle & kMbIconMask, kMbIconExclamation);
        EXPECT_TRUE(d.Control(kIdNo).dwState & ZEL_UI_DEFAULT);
        // Yes is clicked although No is the default, so the result shows that the button pressed
        // counts, not the default.
        d.Click(kIdYes);
    });
    script.On("MESSAGEBOX", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Info") << "a prompt without a caption";
        EXPECT_EQ(d.Info().dwStyle & kMbButtonsMask, kMbOk);
        d.Enter();
    });
    script.On("100", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Enter a string");
        EXPECT_EQ(d.Text(101), "Install into which directory?");
        EXPECT_EQ(d.Text(102), "/opt/scanner");
        EXPECT_TRUE(d.Focused(102));
        // Typing replaces the offered text: the answer checked below is "/srv/scan" alone.
        d.Type(102, "/srv/scan");
        d.Enter();
    });
    script.On("100", [](UiDialog &d) {
        d.Type(102, "typed but not confirmed");
        EXPECT_EQ(d.Escape(), ZEL_UI_DELIVERED);
        EXPECT_EQ(d.Info().dwFlags & ZEL_UI_ENDED, 0u) << "the question has no Cancel";
    });
    ZelUiPromptInfo yesNo =
        Prompt(ZEL_UI_PROMPT_YESNO, "Remove?", "Filter Error", ZEL_UI_PROMPT_WARNING | ZEL_UI_PROMPT_DEFAULT_NO);
    EXPECT_EQ(ZelUiPrompt(&yesNo, nullptr, 0), ZEL_UI_YES);
    ZelUiPromptInfo message = Prompt(ZEL_UI_PROMPT_MESSAGE, "Done.");
    EXPECT_EQ(ZelUiPrompt(&message, nullptr, 0), ZEL_UI_OK);
    char answer[ZEL_UI_ANSWER_SIZE];
    ZelUiPromptInfo text = Prompt(ZEL_UI_PROMPT_TEXT, "Install into which directory?", nullptr, 0, "/opt/scanner");
    EXPECT_EQ(ZelUiPrompt(&text, answer, sizeof answer), ZEL_UI_OK);
    EXPECT_STREQ(answer, "/srv/scan");
    // The buffer still holds "/srv/scan" from the call before, so finding "/opt/scanner"
    // afterwards proves that the default was written over it.
    EXPECT_EQ(ZelUiPrompt(&text, answer, sizeof answer), ZEL_UI_OK);
    EXPECT_STREQ(answer, "/opt/scanner") << "left open: the answer offered";
    EXPECT_TRUE(script.Done());
}

// Serves both ways for ApplicationPrompt: it records what the procedure was given and holds what
// it shall reply. The texts are copied into strings so they can be checked after the call; a null
// write leaves the buffer as it came.
struct Asked {
    std::string text, offered;
    uint32_t size = 0;
    int32_t answer = ZEL_UI_YES;
    const char *write = nullptr;
};

// Reads answer as a string without a null check, so it relies on the library passing a terminated
// buffer even for a yes/no question.
int32_t ZEL_CALL ApplicationPrompt(void *data, const ZelUiPromptInfo *prompt, char *answer, uint32_t size) {
    auto *asked = static_cast<Asked *>(data);
    asked->text = prompt->lpszText;
    // Must come before the snprintf below, which overwrites the offered default in the same
    // buffer.
    asked->offered = answer;
    asked->size = size;
    if (asked->write) std::snprintf(answer, size, "%s", asked->write);
    return asked->answer;
}

// The procedure is registered for the whole process with a pointer to a local, so it has to be
// removed before asked goes out of scope.
TEST(Prompt, AnApplicationsProcedureAnswersInstead) {
    Asked asked;
    ASSERT_EQ(ZelUiSetPrompt(&ApplicationPrompt, &asked), 0);
    ZelUiPromptProc proc = nullptr;
    void *data = nullptr;
    ZelUiGetPrompt(&proc, &data);
    EXPECT_EQ(proc, &ApplicationPrompt);
    EXPECT_EQ(data, &asked);

    DialogScript script;  // would catch a dialog shown all the same
    ZelUiPromptInfo yesNo = Prompt(ZEL_UI_PROMPT_YESNO, "Remove?");
    EXPECT_EQ(ZelUiPrompt(&yesNo, nullptr, 0), ZEL_UI_YES);
    EXPECT_EQ(asked.text, "Remove?");
    // The caller passed no buffer at all, yet the procedure is handed one of at least
    // ZEL_UI_ANSWER_SIZE bytes.
    EXPECT_GE(asked.size, uint32_t{ZEL_UI_ANSWER_SIZE});

    char answer[16];
    asked.answer = ZEL_UI_OK;
    asked.write = "a long answer that does not fit";
    ZelUiPromptInfo text = Prompt(ZEL_UI_PROMPT_TEXT, "Name?", nullptr, 0, "default");
    EXPECT_EQ(ZelUiPrompt(&text, answer, sizeof answer), ZEL_UI_OK);
    EXPECT_EQ(asked.offered, "default");
    // The procedure's buffer is larger than the caller's, and the cut comes when the answer is
    // handed back: 16 bytes take 15 of the 31 characters and the terminator.
    EXPECT_STREQ(answer, "a long answer t");

    // An answer that is none of the question's stands for one not shown.
    asked.answer = 12345;
    EXPECT_EQ(ZelUiPrompt(&yesNo, nullptr, 0), ZEL_UI_NO);
    EXPECT_EQ(ZelUiPrompt(&text, answer, sizeof answer), ZEL_UI_OK);
    // asked.write is still set, so the procedure did write its long text; with an unknown return
    // value that text is dropped and the default takes its place.
    EXPECT_STREQ(answer, "default");
    EXPECT_TRUE(script.opened().empty());

    // A null procedure clears the data pointer too, even though one is passed here.
    ZelUiSetPrompt(nullptr, &asked);
    ZelUiGetPrompt(&proc, &data);
    EXPECT_EQ(proc, nullptr);
    EXPECT_EQ(data, nullptr);
}

// Each call breaks one thing and keeps the rest valid, so a refusal can be put down to that one
// fault.
TEST(Prompt, MalformedQuestionsAreRefused) {
    char answer[8];
    ZelUiPromptInfo good = Prompt(ZEL_UI_PROMPT_TEXT, "?");
    ZelUiPromptInfo small = good;
    // Too small for even the three 32-bit fields at the front of what Prompt fills in.
    small.cbSize = 8;
    ZelUiPromptInfo unknown = Prompt(99, "?");
    EXPECT_EQ(ZelUiPrompt(nullptr, answer, sizeof answer), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelUiPrompt(&small, answer, sizeof answer), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelUiPrompt(&unknown, answer, sizeof answer), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelUiPrompt(&good, nullptr, 0), ZERR_BAD_PARAM) << "a text needs somewhere to go";
    EXPECT_EQ(ZelUiPrompt(&good, answer, 0), ZERR_BAD_PARAM);
}

TEST(Prompt, TheLibrarysQuestionsReachItThroughTheHook) {
    // The filter host and the installer sit beside the UI layer and ask
    // through core/hooks.h, set by the wiring.
    ASSERT_EQ(hooks::prompt.Get(), &zel::ui::Ask);
    ScopedEnv env("ZEL_UI", "none");
    ZelUiPromptInfo yesNo = Prompt(ZEL_UI_PROMPT_YESNO, "Remove?");
    // Calls through the hook as the library does; with no backend the yes/no fallback comes back,
    // the same as from ZelUiPrompt.
    EXPECT_EQ(hooks::prompt.Get()(&yesNo, nullptr, 0), ZEL_UI_NO);
}

}  // namespace
}  // namespace zel::ui
