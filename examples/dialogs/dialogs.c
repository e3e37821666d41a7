/*
 * dialogs: an application that opens a driver's standard dialogs, the
 * about dialog and the configure dialog, then asks a question through the
 * library's prompt. It scans nothing.
 *
 *     dialogs [DRIVER [MODEL]]      (default: TESTSCAN)
 *
 * The dialogs appear on the display ($DISPLAY) through the library's GTK
 * dialogs; where none can be shown, the program says why and exits 1.
 */
#include <zel/zel.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    const char *driver = argc > 1 ? argv[1] : "TESTSCAN";
    const char *model = argc > 2 ? argv[2] : NULL;

    char reason[ZEL_UI_REASON_SIZE];
    if (ZelUiCanShow(reason, sizeof reason) == ZEL_UI_NONE) {
        fprintf(stderr, "dialogs: no dialog can be shown here: %s\n", reason);
        return 1;
    }

    /* The model a driver is told when it loads comes from its SETSCAN.INI
     * section. */
    if (model && ZelEnvPut(NULL, driver, "Model", model) != 0) {
        fprintf(stderr, "dialogs: cannot record the model\n");
        return 1;
    }
    ZelDrvHandle scanner;
    memset(&scanner, 0, sizeof scanner);
    int32_t status = ZelDrvLoad(NULL, driver, &scanner, 0);
    if (status == 0) status = ZelDrvInitialize(&scanner, 0, 0);
    if (status != 0) {
        char text[ZEL_TEXT_SIZE];
        ZelDrvGetError(NULL, &scanner, status, text, sizeof text);
        fprintf(stderr, "dialogs: %s: %s\n", driver, text);
        if (scanner.lpfnProc) ZelDrvUnload(&scanner);
        return 1;
    }

    /* Both answer 0 however the user closes them; a driver may answer the
     * messages with dialogs of its own. */
    ZelDrvAboutBox(&scanner, 0);
    ZelDrvConfigure(&scanner, 0);

    ZelUiPromptInfo question;
    memset(&question, 0, sizeof question);
    question.cbSize = sizeof question;
    question.dwKind = ZEL_UI_PROMPT_YESNO;
    question.lpszCaption = "Dialogs";
    question.lpszText = "Were the driver's dialogs shown?";
    int32_t answer = ZelUiPrompt(&question, NULL, 0);
    printf("%s\n", answer == ZEL_UI_YES ? "yes" : "no");

    ZelDrvUnload(&scanner);
    return 0;
}
