/*
 * zel/ui.h - the library's dialogs: where they appear, how an application
 * answers the library's questions in its own way, and how a program drives
 * the dialogs without a person (automation, for tests and scripted set-ups).
 *
 * Dialogs. The standard dialogs that the default handler shows for every
 * driver (ZM_ABOUT_BOX, ZM_CONFIGURE, ...) and the library's message boxes
 * run on the calling thread, modally, through one of two backends:
 *
 *   GTK 3     real windows on the display of $DISPLAY (X11) or
 *             $WAYLAND_DISPLAY. The backend is a plug-in, zelui-gtk3.so, in
 *             the directory $ZEL_UIDIR, else <libdir>/zel/ui beside the
 *             library's own file; the library does not link GTK. The plug-in
 *             is loaded the first time a dialog is shown and stays loaded.
 *             It refuses (the dialog is not shown) when the display cannot be
 *             opened, when a GTK of another major version (2 or 4) is already
 *             in the process, when the plug-in file is missing, and on any
 *             thread but the first one that showed a dialog.
 *   headless  no windows. A dialog runs only while an automation procedure
 *             is set (ZelUiSetAutomation), which then plays the person.
 *
 * The environment variable ZEL_UI chooses: "gtk", "headless", "none" (no
 * dialog is ever shown), or unset, empty or "auto": headless while an
 * automation procedure is set, GTK otherwise.
 *
 * A dialog that cannot be shown is not created, and its entry answers its
 * "cannot show" result without waiting for anything: the about and
 * configure dialogs answer 0 (as they do after OK or Cancel), a message box
 * answers as if its "no" button had been pressed (ZEL_UI_NO for Yes/No,
 * ZEL_UI_CANCEL for OK/Cancel, ZEL_UI_OK for OK alone).
 *
 * Window arguments. Where the protocol passes a parent window (p1 of
 * ZM_ABOUT_BOX, ZM_CONFIGURE, ZM_SET_DIALOG, ZM_AREA_DIALOG), the value is
 * 0 (no parent), the handle of a library dialog (what the library itself
 * passes when a dialog opens another, for example the configure dialog's
 * About button; see ZelUiDialogInfo.hwnd), or the X11 window id of an
 * application window, which the GTK backend keeps the dialog above.
 *
 * Threads. The settings of this header (prompt and automation procedures)
 * are process-wide and may be set from any thread; dialogs run on the
 * thread that asks for them.
 */
#ifndef ZEL_UI_H
#define ZEL_UI_H

#include "platform.h"

ZEL_EXTERN_C_BEGIN

/* ---- Backends ----------------------------------------------------------- */

#define ZEL_UI_NONE 0
#define ZEL_UI_HEADLESS 1
#define ZEL_UI_GTK 2

/* Size of the reason texts below, terminator included. */
#define ZEL_UI_REASON_SIZE 256

/* Whether the next dialog would be shown, and by which backend: answers
 * ZEL_UI_GTK or ZEL_UI_HEADLESS when it would, ZEL_UI_NONE when it would
 * not. reason (size bytes, terminator included; may be null, or size 0)
 * receives why not, or "" when it would be shown. Asking may load the GTK
 * plug-in and open the display, exactly as the next dialog would. */
ZEL_API int32_t ZEL_CALL ZelUiCanShow(char *reason, uint16_t size);

/* ---- Options of the settings dialog ---------------------------------------
 *
 * The options word of ZM_SET_DIALOG (p2, also ZelDrvSetDialog's options),
 * which the settings dialog hands on as the options of ZM_AREA_DIALOG. */

#define ZEL_SETDLG_BW_ONLY 0x01u       /* the Mode list offers black and white only */
#define ZEL_SETDLG_AREA_BUTTON 0x02u   /* the "Area..." button is always shown */
#define ZEL_SETDLG_RETURN_RESULT 0x04u /* the dialog answers how it ended (else 0) */
#define ZEL_SETDLG_PREVIEW 0x08u       /* the scan area dialog shows its preview */
#define ZEL_SETDLG_STD_MODES 0x10u     /* the Mode list offers the four standard modes only:
                                          black and white, 16 and 256 levels of gray,
                                          24-bit colour */

/* ---- Questions ----------------------------------------------------------
 *
 * The library asks the user a question where a library operation needs an
 * answer that no argument gives: the filter host asks whether a filter that
 * cannot be loaded should be removed ("Filter Error", Yes/No), the installer
 * shows its script's messages and asks its questions. Every such question
 * goes through one prompt procedure. The library's own shows a message box
 * (or, for a text, the "Get Information" dialog); an application may set
 * its own to answer in its own user interface, or without one. */

/* Kinds of question. */
#define ZEL_UI_PROMPT_MESSAGE 1 /* a message with an OK button */
#define ZEL_UI_PROMPT_YESNO 2   /* a question answered Yes or No */
#define ZEL_UI_PROMPT_TEXT 3    /* a question answered with a text */

/* Flags. */
#define ZEL_UI_PROMPT_DEFAULT_NO 0x1u /* YESNO: No is the answer Enter gives */
#define ZEL_UI_PROMPT_WARNING 0x2u    /* shown with the exclamation icon */

/* Answers (the ids of the buttons that give them). */
#define ZEL_UI_OK 1
#define ZEL_UI_CANCEL 2
#define ZEL_UI_YES 6
#define ZEL_UI_NO 7

/* Largest answer text of a ZEL_UI_PROMPT_TEXT question, terminator
 * included. */
#define ZEL_UI_ANSWER_SIZE 1024

typedef struct ZelUiPromptInfo {
    uint32_t cbSize;          /* sizeof(ZelUiPromptInfo) */
    uint32_t dwKind;          /* ZEL_UI_PROMPT_MESSAGE, _YESNO or _TEXT */
    uint32_t dwFlags;         /* ZEL_UI_PROMPT_DEFAULT_NO, ZEL_UI_PROMPT_WARNING */
    const char *lpszCaption;  /* the window's title; null: "Info" */
    const char *lpszText;     /* the message or question; null: "" */
    const char *lpszDefault;  /* TEXT: the answer offered at first; null: "" */
    uintptr_t hwndParent;     /* window argument (see above) it belongs to, or 0 */
} ZelUiPromptInfo;

/* A prompt procedure: answers prompt with ZEL_UI_OK (MESSAGE, and TEXT
 * with the answer written to answer), ZEL_UI_YES or ZEL_UI_NO (YESNO).
 * answer holds size bytes (at least ZEL_UI_ANSWER_SIZE) and already holds
 * the default answer of a TEXT question; the procedure writes a terminated
 * text of at most size - 1 characters. Any other result is taken as the
 * answer to a question that could not be shown (see ZelUiPrompt). data is
 * the word given to ZelUiSetPrompt. The procedure may be called on any
 * thread that runs the library. */
typedef int32_t(ZEL_CALL *ZelUiPromptProc)(void *data, const ZelUiPromptInfo *prompt,
                                           char *answer, uint32_t size);

/* Makes proc the prompt procedure, with data as its first argument; a null
 * proc brings the library's own back. Answers 0. */
ZEL_API int32_t ZEL_CALL ZelUiSetPrompt(ZelUiPromptProc proc, void *data);

/* Writes the prompt procedure set with ZelUiSetPrompt and its data word
 * (both null while the library's own is in use) to *proc and *data; either
 * pointer may be null. Answers 0. */
ZEL_API int32_t ZEL_CALL ZelUiGetPrompt(ZelUiPromptProc *proc, void **data);

/* Asks prompt through the prompt procedure and answers ZEL_UI_OK,
 * ZEL_UI_YES or ZEL_UI_NO. For a TEXT question, answer (size bytes, at
 * least 1) receives the answer, terminated and cut to size - 1 characters;
 * answer may be null for the other kinds. When the question cannot be
 * shown (the library's own procedure without a dialog backend, see
 * ZelUiCanShow) the answer is the one that commits to nothing: ZEL_UI_OK
 * for a MESSAGE, ZEL_UI_NO for a YESNO question, ZEL_UI_OK with the default
 * text for a TEXT question.
 * Errors: ZERR_BAD_PARAM (-4501) when prompt is null, its cbSize is smaller
 * than sizeof(ZelUiPromptInfo) or its kind is unknown, or when a TEXT
 * question has no answer buffer. */
ZEL_API int32_t ZEL_CALL ZelUiPrompt(const ZelUiPromptInfo *prompt, char *answer, uint32_t size);

/* ---- Automation -----------------------------------------------------------
 *
 * With an automation procedure set, the library calls it for every dialog
 * it opens (its standard dialogs, message boxes, and the dialogs of the
 * library's questions), on either backend. The procedure reads the
 * dialog's controls and sends them input by control id, as a person's
 * mouse and keyboard would, with the same rules a window system applies:
 *
 *   - input to a hidden or disabled control, or to a dialog while a modal
 *     dialog it owns is open, is dropped (the answer is ZEL_UI_IGNORED);
 *   - a click on a control reports the button going down to the dialog,
 *     then moves the focus to the control (the control that had it loses
 *     it first), then delivers the click;
 *   - ZEL_UI_KEY_ENTER presses the focused push button, else the default
 *     button (a beep, and nothing, when it is hidden or disabled);
 *     ZEL_UI_KEY_ESCAPE and ZEL_UI_INPUT_CLOSE press Cancel (id 2).
 *
 * Control ids are those of the dialog's template (the numbers of the
 * dialog descriptions; static texts have -1). A message box is a dialog
 * named "MESSAGEBOX": its text is control 100, its buttons are ZEL_UI_OK,
 * ZEL_UI_CANCEL, ZEL_UI_YES and ZEL_UI_NO, and its flags (ZelUiDialogInfo
 * dwStyle) are those of the message box: buttons in bits 0-3 (0 OK, 1
 * OK/Cancel, 4 Yes/No), the icon in bits 4-7 (0x10 error, 0x20 question,
 * 0x30 exclamation, 0x40 information), 0x100 when the second button is the
 * default.
 */

typedef struct ZelUiDialog ZelUiDialog;

/* Events. */
#define ZEL_UI_OPENED 1 /* the dialog is open (with GTK: drawn on the screen) */
#define ZEL_UI_PUMP 2   /* a modeless dialog's owner ran the message pump */

/* The automation procedure. For ZEL_UI_OPENED of a modal dialog the
 * procedure plays the whole dialog: when it returns and the dialog is still
 * open, the library presses Cancel, and ends the dialog itself when that
 * does not end it either, so a procedure can never leave the program
 * waiting. Dialogs that a dialog opens (a message box, the about dialog
 * from the configure dialog) call the procedure again, from inside the
 * ZelUiSend that opened them. A modeless dialog (a progress window) gets
 * ZEL_UI_OPENED and then ZEL_UI_PUMP each time its owner lets the window
 * system run, and stays open when the procedure returns. The dialog handle
 * is valid until the dialog ends; the functions below answer
 * ZERR_INVALID_HANDLE for a handle that is no longer valid. */
typedef void(ZEL_CALL *ZelUiAutomationProc)(void *data, ZelUiDialog *dialog, uint32_t event);

/* Makes proc the automation procedure, with data as its first argument;
 * null stops automation (dialogs then need a person again). Answers 0. */
ZEL_API int32_t ZEL_CALL ZelUiSetAutomation(ZelUiAutomationProc proc, void *data);

/* Size of ZelUiDialogInfo.szName and ZelUiControl.szClass, terminator
 * included. */
#define ZEL_UI_NAME_SIZE 32

/* Dialog states (ZelUiDialogInfo dwFlags). */
#define ZEL_UI_MODAL 0x1u   /* a modal dialog (else modeless) */
#define ZEL_UI_ENDED 0x2u   /* the dialog logic ended it; lResult holds its end value */
#define ZEL_UI_BLOCKED 0x4u /* a modal dialog it owns is open */

typedef struct ZelUiDialogInfo {
    uint32_t cbSize;               /* sizeof(ZelUiDialogInfo), set by the caller */
    char szName[ZEL_UI_NAME_SIZE]; /* template name: "ABOUTBOX", "CONFIG", "MESSAGEBOX" ... */
    uint32_t dwBackend;            /* ZEL_UI_HEADLESS or ZEL_UI_GTK */
    uint32_t dwFlags;              /* ZEL_UI_MODAL, ZEL_UI_ENDED, ZEL_UI_BLOCKED */
    uint32_t dwStyle;              /* message box flags (see above); 0 for other dialogs */
    int32_t lResult;               /* end value, once ZEL_UI_ENDED */
    int32_t cxUnits, cyUnits;      /* the template's client size in dialog units */
    int32_t cxClient, cyClient;    /* the client area now, in pixels */
    int32_t cxBase, cyBase;        /* base units: x pixels = units * cxBase / 4, y = units * cyBase / 8 */
    uint32_t nControls;            /* controls of the template (see ZelUiGetControl) */
    int32_t idFocus;               /* the control that has the focus; 0 for none */
    uint32_t nBeeps;               /* warning beeps so far */
    int32_t nBusy;                 /* > 0 while the busy cursor shows */
    uintptr_t hwnd;                /* this dialog as a window argument */
    uintptr_t hwndOwner;           /* the library dialog that owns it, or 0 */
    uint64_t xid;                  /* its X11 window id with GTK on X11, else 0 */
} ZelUiDialogInfo;

/* Fills *info (info->cbSize must be at least sizeof(ZelUiDialogInfo)).
 * Answers 0; ZERR_INVALID_HANDLE (-4510) for a dialog that is not open;
 * ZERR_BAD_PARAM (-4501) for a null or too small info. */
ZEL_API int32_t ZEL_CALL ZelUiGetDialog(ZelUiDialog *dialog, ZelUiDialogInfo *info);

/* Control kinds. */
#define ZEL_UI_LABEL 1
#define ZEL_UI_BUTTON 2
#define ZEL_UI_CHECKBOX 3
#define ZEL_UI_RADIOBUTTON 4
#define ZEL_UI_GROUPBOX 5
#define ZEL_UI_EDIT 6
#define ZEL_UI_LISTBOX 7
#define ZEL_UI_DROPLIST 8 /* drop-down list: choose only */
#define ZEL_UI_COMBOBOX 9 /* drop-down list with a text field */
#define ZEL_UI_SCROLLBAR 10 /* horizontal scroll bar */
#define ZEL_UI_RULE 11
#define ZEL_UI_FRAME 12
#define ZEL_UI_CUSTOM 13 /* drawn by the dialog (see ZelUiGetImage) */

/* Control states (ZelUiControl dwState). */
#define ZEL_UI_VISIBLE 0x1u
#define ZEL_UI_ENABLED 0x2u
#define ZEL_UI_FOCUSED 0x4u
#define ZEL_UI_MODIFIED 0x8u  /* edit: typed into since its text was last set */
#define ZEL_UI_DEFAULT 0x10u  /* the default button */
#define ZEL_UI_CAPTURE 0x20u  /* holds the mouse capture */
#define ZEL_UI_SELECTED 0x40u /* ZelUiGetItem: the item is selected */

/* Template styles (ZelUiControl dwStyle). */
#define ZEL_UI_STYLE_CENTERED 0x8u
#define ZEL_UI_STYLE_RIGHT 0x10u
#define ZEL_UI_STYLE_WRAP 0x20u
#define ZEL_UI_STYLE_SORTED 0x40u
#define ZEL_UI_STYLE_MULTISELECT 0x80u

/* ZelUiGetControl's id argument for the n-th control of the template
 * (0-based), so that controls without an id of their own can be read. */
#define ZEL_UI_NTH(n) ((int32_t)(0x40000000u | (uint32_t)(n)))

typedef struct ZelUiControl {
    uint32_t cbSize;                /* sizeof(ZelUiControl), set by the caller */
    int32_t id;                     /* -1 for static texts and rules */
    uint32_t dwKind;                /* ZEL_UI_LABEL ... ZEL_UI_CUSTOM */
    uint32_t dwStyle;               /* ZEL_UI_STYLE_... bits of the template */
    uint32_t dwState;               /* ZEL_UI_VISIBLE ... ZEL_UI_CAPTURE */
    int32_t nCheck;                 /* check box, radio button: 0 or 1 */
    int32_t nItems;                 /* lists: number of items */
    int32_t nSelection;             /* lists: the (first) selected item, -1 for none */
    int32_t nLimit;                 /* edits: most characters that can be typed, 0 for no limit */
    int32_t nScrollMin, nScrollMax, nScrollPos; /* scroll bar */
    int32_t rcUnits[4];             /* left, top, width, height in dialog units (template) */
    int32_t rcPixels[4];            /* left, top, width, height in pixels, as placed now */
    int32_t rcPlaced[4];            /* where the backend's widget lies (GTK: its allocation),
                                       equal to rcPixels headless */
    char szClass[ZEL_UI_NAME_SIZE]; /* custom controls: the window class; else "" */
} ZelUiControl;

/* Fills *control for control id of dialog (or the n-th control with
 * ZEL_UI_NTH(n)). Answers 0; ZERR_INVALID_HANDLE for a dialog that is not
 * open; ZERR_BAD_PARAM (-4501) when the dialog has no such control, or
 * for a null or too small control. */
ZEL_API int32_t ZEL_CALL ZelUiGetControl(ZelUiDialog *dialog, int32_t id, ZelUiControl *control);

/* Writes the text of control id (id 0: the dialog's title; a drop-down
 * list's text is its selected item's) to buffer, size bytes, terminated and
 * cut to size - 1 characters, and answers the whole text's length (so a
 * second call can size the buffer). buffer may be null with size 0.
 * Errors as ZelUiGetControl. */
ZEL_API int32_t ZEL_CALL ZelUiGetText(ZelUiDialog *dialog, int32_t id, char *buffer, uint32_t size);

/* Writes item index of list id to buffer like ZelUiGetText and, when state
 * is not null, ZEL_UI_SELECTED or 0 to *state. Errors as ZelUiGetControl,
 * and ZERR_BAD_PARAM when index is not an item of the list. */
ZEL_API int32_t ZEL_CALL ZelUiGetItem(ZelUiDialog *dialog, int32_t id, int32_t index, char *buffer,
                                      uint32_t size, uint32_t *state);

/* Copies the pixels of custom control id (0x00RRGGBB, rows top first, as
 * drawn by the dialog) into pixels, which holds count values, and writes
 * the control's width and height to *width and *height (either may be
 * null). Answers 0; ZERR_BAD_PARAM when count is smaller than width *
 * height (the size is still written, so a first call with count 0 asks for
 * it) or the control is not a custom one; other errors as ZelUiGetControl. */
ZEL_API int32_t ZEL_CALL ZelUiGetImage(ZelUiDialog *dialog, int32_t id, uint32_t *pixels,
                                       uint32_t count, int32_t *width, int32_t *height);

/* The interval in milliseconds of timer `timer` of dialog, 0 when it is
 * not running; ZERR_INVALID_HANDLE for a dialog that is not open. */
ZEL_API int32_t ZEL_CALL ZelUiGetTimer(ZelUiDialog *dialog, int32_t timer);

/* Input kinds. */
#define ZEL_UI_INPUT_CLICK 1        /* click control id (a button, box, field, list ...) */
#define ZEL_UI_INPUT_DOUBLE_CLICK 2 /* double click item nIndex (or lpszText) of list id */
#define ZEL_UI_INPUT_SELECT 3       /* choose item nIndex (or the item whose text is lpszText) of
                                       list id; a drop-down list opens first, so an item its
                                       opening adds can be chosen; dwKeys 1 adds the item to a
                                       multi-select list's selection (or takes it out) */
#define ZEL_UI_INPUT_TYPE 4         /* click into field id, replace its text with lpszText
                                       (cut to its limit) as typing does */
#define ZEL_UI_INPUT_FOCUS 5        /* move the focus to control id, as Tab does */
#define ZEL_UI_INPUT_KEY 6          /* press key nIndex: ZEL_UI_KEY_ENTER or ZEL_UI_KEY_ESCAPE */
#define ZEL_UI_INPUT_SCROLL 7       /* scroll bar id: scroll code nIndex (0 line left, 1 line
                                       right, 2 page left, 3 page right, 4 thumb released at x,
                                       5 thumb dragged to x, 6 to the start, 7 to the end, 8 end
                                       of scrolling) */
#define ZEL_UI_INPUT_DROP_DOWN 8    /* open drop-down list id and close it again */
#define ZEL_UI_INPUT_MOUSE 9        /* mouse event nIndex (ZEL_UI_MOUSE_...) at x, y in control
                                       id's pixels (id 0: the dialog's surface), keys dwKeys */
#define ZEL_UI_INPUT_TIMER 10       /* timer id fires (when it is running) */
#define ZEL_UI_INPUT_CLOSE 11       /* the window's close button */
#define ZEL_UI_INPUT_SETTLE 12      /* wait until what changed is drawn (GTK); nothing headless */

#define ZEL_UI_KEY_ENTER 1
#define ZEL_UI_KEY_ESCAPE 2

#define ZEL_UI_MOUSE_MOVE 0
#define ZEL_UI_MOUSE_DOWN 1
#define ZEL_UI_MOUSE_UP 2
#define ZEL_UI_MOUSE_DOUBLE 3

/* Keys held with a mouse event (dwKeys). */
#define ZEL_UI_MK_LEFT 0x1u
#define ZEL_UI_MK_RIGHT 0x2u
#define ZEL_UI_MK_SHIFT 0x4u
#define ZEL_UI_MK_CONTROL 0x8u
#define ZEL_UI_MK_MIDDLE 0x10u

typedef struct ZelUiInput {
    uint32_t cbSize;      /* sizeof(ZelUiInput) */
    uint32_t dwKind;      /* ZEL_UI_INPUT_... */
    int32_t id;           /* the control (or the timer) */
    int32_t nIndex;       /* item, key, scroll code or mouse event, as the kind says */
    int32_t x, y;         /* mouse position; x: thumb position of a scroll */
    uint32_t dwKeys;      /* keys held (mouse), 1 to add (select) */
    const char *lpszText; /* TYPE: the text; SELECT, DOUBLE_CLICK: an item's text (exact,
                             then ignoring case) in place of nIndex; else null */
} ZelUiInput;

/* Delivered and dropped input. */
#define ZEL_UI_DELIVERED 0
#define ZEL_UI_IGNORED 1

/* Sends input to dialog and answers when the dialog has handled it (which
 * may have opened and run further dialogs): ZEL_UI_DELIVERED, or
 * ZEL_UI_IGNORED when a window system would have dropped it (see above:
 * a hidden or disabled control, a blocked dialog, a timer that is not
 * running, Enter with a disabled default button). Errors:
 * ZERR_INVALID_HANDLE for a dialog that is not open or has ended;
 * ZERR_BAD_PARAM when it has no control id (or no item of that index or
 * text), for a null or too small input, an unknown kind, or an input that
 * the control cannot take (typing into a button). */
ZEL_API int32_t ZEL_CALL ZelUiSend(ZelUiDialog *dialog, const ZelUiInput *input);

/* The drawing context of a custom control under the headless backend
 * (what the library hands to code that paints into one, such as an area
 * preview callback): pixels 0x00RRGGBB, rows top first, stride values per
 * row. */
typedef struct ZelUiImage {
    uint32_t cbSize;
    int32_t width, height, stride;
    uint32_t *pixels;
} ZelUiImage;

ZEL_EXTERN_C_END

#endif /* ZEL_UI_H */
