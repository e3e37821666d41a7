// The installer's own prompts, played through the UI layer's headless
// backend: the message boxes, the "Get Information" dialog and its checks
// of a directory answer, and what is answered when nothing can be shown.

#include "install/prompts.h"

#include <zel/ui.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/dialog_script.h"
#include "support/test_env.h"

namespace zel::install::prompts {
namespace {

namespace fs = std::filesystem;
using test::DialogScript;
using test::UiDialog;

// Sets only what each prompt needs; the tests fill in defaultYes, defaultText, directory or base
// on the returned Request before passing it to Ask. The fixed caption is what the dialog handlers
// expect back as the title.
Request Question(Kind kind, const std::string &text) {
    Request request;
    request.kind = kind;
    request.caption = "Scanner Setup";
    request.text = text;
    return request;
}

TEST(InstallPrompts, QuestionsAndMessagesAreMessageBoxes) {
    DialogScript script;
    // The handlers are registered before the first Ask because they answer the boxes while Ask is
    // still running. They stand in the order of the three Ask calls below. This one clicks Yes
    // although No is the default, so a click must win over the default button.
    script.On("MESSAGEBOX", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Scanner Setup");
        EXPECT_EQ(d.Text(100), "Install the filter?");
        EXPECT_EQ(d.Info().dwStyle & 0xF, 4u);          // Yes and No
        EXPECT_EQ(d.Info().dwStyle & 0x100, 0x100u);    // No is the default
        EXPECT_EQ(d.Info().hwndOwner, 0u);
        d.Click(ZEL_UI_YES);
    });
    script.On("MESSAGEBOX", [](UiDialog &d) {
        EXPECT_EQ(d.Info().dwStyle & 0x100, 0u);  // Yes is the default
        // Enter names no button, so the Yes expected below can come only from the default.
        d.Enter();
    });
    script.On("MESSAGEBOX", [](UiDialog &d) {
        EXPECT_EQ(d.Text(100), "Done.");
        EXPECT_EQ(d.Info().dwStyle & 0xF, 0u);  // OK
        d.Click(ZEL_UI_OK);
    });
    Request question = Question(Kind::YesNo, "Install the filter?");
    question.defaultYes = false;
    Reply reply;
    ASSERT_EQ(Ask(question, &reply), 0);
    EXPECT_TRUE(reply.yes);
    question.defaultYes = true;
    // Cleared because the first answer was also Yes; a leftover value would let the next check
    // pass even if Ask wrote nothing.
    reply = {};
    ASSERT_EQ(Ask(question, &reply), 0);
    EXPECT_TRUE(reply.yes);
    ASSERT_EQ(Ask(Question(Kind::Message, "Done."), &reply), 0);
    EXPECT_TRUE(script.Done());
}

TEST(InstallPrompts, ATextIsAskedInTheGetInformationDialog) {
    DialogScript script;
    script.On("100", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Scanner Setup");
        EXPECT_EQ(d.Text(101), "Width?");
        EXPECT_EQ(d.Text(102), "48");
        EXPECT_TRUE(d.Focused(102));
        // The field starts with the default "48", so the expected "64" shows that the reply is
        // read from the edited field.
        d.Type(102, "64");
        d.Click(1);
    });
    Request input = Question(Kind::Input, "Width?");
    input.defaultText = "48";
    Reply reply;
    ASSERT_EQ(Ask(input, &reply), 0);
    EXPECT_EQ(reply.text, "64");
    EXPECT_TRUE(script.Done());
}

TEST(InstallPrompts, ADirectoryAnswerIsCheckedBeforeItIsTaken) {
    test::TempDir dir;
    test::WriteFile(dir.file("file"), "a file");
    const std::string missing = dir.file("new/tools");
    DialogScript script;
    // One dialog stays open through four clicks, and the message boxes scripted below play inside
    // those clicks. The file's name brings the Error box; the missing name is answered No;
    // "file/sub" is answered Yes and then fails; the missing name again is answered Yes and ends
    // the dialog. Changing the order of the clicks means changing the order of the boxes.
    script.On("100", [&](UiDialog &d) {
        EXPECT_EQ(d.Text(102), dir.file("file"));
        // A file's name: refused, and the dialog stays.
        d.Click(1);
        EXPECT_EQ(d.Info().dwFlags & ZEL_UI_ENDED, 0u);
        // A name nothing has: made only when the person says Yes.
        d.Type(102, missing);
        d.Click(1);
        EXPECT_EQ(d.Info().dwFlags & ZEL_UI_ENDED, 0u);
        EXPECT_FALSE(fs::exists(missing));
        // One that cannot be made, below a file.
        d.Type(102, dir.file("file/sub"));
        d.Click(1);
        EXPECT_EQ(d.Info().dwFlags & ZEL_UI_ENDED, 0u);
        d.Type(102, missing);
        d.Click(1);
    });
    script.On("MESSAGEBOX", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Error");
        EXPECT_EQ(d.Text(100), "A file already exists with that name");
        d.Click(ZEL_UI_OK);
    });
    script.On("MESSAGEBOX", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Create Dir");
        EXPECT_EQ(d.Text(100), "The directory specified does not exist.  Would you like to create it?");
        d.Click(ZEL_UI_NO);
    });
    // Agrees to create "file/sub". Its parent is a regular file, so creation fails and the next
    // box reports it.
    script.On("MESSAGEBOX", [](UiDialog &d) { d.Click(ZEL_UI_YES); });
    script.On("MESSAGEBOX", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Create Dir");
        EXPECT_EQ(d.Text(100), "Couldn't create directory.");
        d.Click(ZEL_UI_OK);
    });
    // Agrees to "new/tools" on the last click. Neither "new" nor "tools" exists yet, so both
    // levels have to be made.
    script.On("MESSAGEBOX", [](UiDialog &d) { d.Click(ZEL_UI_YES); });
    Request input = Question(Kind::Input, "Where?");
    input.directory = true;
    input.defaultText = dir.file("file");
    Reply reply;
    ASSERT_EQ(Ask(input, &reply), 0);
    EXPECT_EQ(reply.text, missing);
    EXPECT_TRUE(fs::is_directory(missing));
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.unplayed().empty());
}

TEST(InstallPrompts, ARelativeDirectoryLiesWhereTheInstallTakesIt) {
    test::TempDir dir;
    fs::create_directories(dir.file("win/tools"));
    EXPECT_EQ(CheckDirectory("tools", dir.file("win")), DirectoryCheck::Exists);
    // The directory on disk is "tools", so the match must ignore case even where the file system
    // does not.
    EXPECT_EQ(CheckDirectory("TOOLS", dir.file("win")), DirectoryCheck::Exists);
    EXPECT_EQ(CheckDirectory("other", dir.file("win")), DirectoryCheck::Missing);
    EXPECT_EQ(CheckDirectory("", dir.file("win")), DirectoryCheck::Missing);  // and cannot be made
    DialogScript script;
    script.On("100", [](UiDialog &d) {
        d.Type(102, "made\\here");
        d.Click(1);
    });
    script.On("MESSAGEBOX", [](UiDialog &d) { d.Click(ZEL_UI_YES); });
    Request input = Question(Kind::Input, "Where?");
    input.directory = true;
    input.base = dir.file("win");
    Reply reply;
    ASSERT_EQ(Ask(input, &reply), 0);
    // The reply keeps the text as typed, while the directory is made at win/made/here: the
    // backslash counts as a separator and the base is put in front. A caller must therefore
    // resolve the reply against the same base.
    EXPECT_EQ(reply.text, "made\\here");
    EXPECT_TRUE(fs::is_directory(dir.file("win/made/here")));
}

TEST(InstallPrompts, WhatNothingCanShowCommitsToNothing) {
    test::ScopedEnv none("ZEL_UI", "none");
    test::TempDir dir;
    Reply reply;
    Request question = Question(Kind::YesNo, "Replace it?");
    ASSERT_EQ(Ask(question, &reply), 0);
    EXPECT_FALSE(reply.yes);
    Request input = Question(Kind::Input, "Width?");
    input.defaultText = "48";
    ASSERT_EQ(Ask(input, &reply), 0);
    EXPECT_EQ(reply.text, "48");
    input.directory = true;
    input.defaultText = dir.file("not/made");
    // Ask returns 0 with the default even though that directory does not exist, so success here
    // does not tell a caller that the directory is there.
    ASSERT_EQ(Ask(input, &reply), 0);
    EXPECT_EQ(reply.text, dir.file("not/made"));
    // Looks at the parent "not", so a partly created path would be noticed too.
    EXPECT_FALSE(fs::exists(dir.file("not")));
    EXPECT_EQ(Ask(Question(Kind::Message, "Done."), &reply), 0);
}

}  // namespace
}  // namespace zel::install::prompts
