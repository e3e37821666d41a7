/**
 * @file zel/ui.h
 * @brief The library's dialogs: where they appear, how an application
 * answers the library's questions in its own way, and how a program plays
 * the dialogs without a person (automation, for tests and scripted
 * set-ups).
 */
#ifndef ZEL_UI_H
#define ZEL_UI_H

#include "platform.h"

/**
 * @defgroup zel_ui Dialogs, questions and automation
 * @brief Showing the standard dialogs, answering the library's questions,
 * and playing dialogs by program.
 *
 * Dialogs. The standard dialogs that the default handler shows for every
 * driver (::ZM_ABOUT_BOX, ::ZM_CONFIGURE, ...) and the library's message
 * boxes run on the calling thread, modally, through one of two backends:
 *
 * - GTK 3: real windows on the display of `$DISPLAY` (X11) or
 *   `$WAYLAND_DISPLAY`. The backend is a plug-in, `zelui-gtk3.so`, in the
 *   directory `$ZEL_UIDIR`, else in `<libdir>/zel/ui` beside the library's
 *   own file; the library does not link GTK. The plug-in is loaded the
 *   first time a dialog is shown and stays loaded. It refuses (the dialog
 *   is not shown) when the display cannot be opened, when a GTK of another
 *   major version (2 or 4) is already in the process, when the plug-in file
 *   is missing, and on any thread but the first one that showed a dialog.
 * - headless: no windows. A dialog runs only while an automation procedure
 *   is set (ZelUiSetAutomation()), which then plays the person.
 *
 * The environment variable `ZEL_UI` chooses: `gtk`, `headless`, `none` (no
 * dialog is ever shown), or unset, empty or `auto`: headless while an
 * automation procedure is set, GTK otherwise.
 *
 * A dialog that cannot be shown is not created, and its entry answers its
 * "cannot show" result without waiting for anything: the about and
 * configure dialogs answer 0 (as they do after OK or Cancel); a message
 * box answers as if its "no" button had been pressed (::ZEL_UI_NO for
 * Yes/No, ::ZEL_UI_CANCEL for OK/Cancel, ::ZEL_UI_OK for OK alone).
 *
 * Window arguments. Where the protocol passes a parent window (p1 of
 * ::ZM_ABOUT_BOX, ::ZM_CONFIGURE, ::ZM_SET_DIALOG, ::ZM_AREA_DIALOG), the
 * value is 0 (no parent), the handle of an open library dialog (what the
 * library itself passes when a dialog opens another, for example the
 * configure dialog's About button; see ZelUiDialogInfo::hwnd), or the X11
 * window id of an application window, above which the GTK backend keeps
 * the dialog.
 *
 * Threads. The prompt and automation procedures are process-wide and may
 * be set from any thread; dialogs run on the thread that asks for them,
 * and the automation functions are called on that thread (from the
 * automation procedure).
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** @name Backends
 *  @{ */

/** ZelUiCanShow(): nothing would be shown. */
#define ZEL_UI_NONE 0
/** The headless backend. */
#define ZEL_UI_HEADLESS 1
/** The GTK 3 backend. */
#define ZEL_UI_GTK 2

/** A size that holds every reason ZelUiCanShow() writes, terminator included. */
#define ZEL_UI_REASON_SIZE 256

/**
 * @brief Whether the next dialog would be shown, and by which backend.
 *
 * Asking may load the GTK plug-in and open the display, exactly as the
 * next dialog would.
 * @param[out] reason  receives why nothing would be shown, or "" when a
 *                     dialog would be shown; terminated and cut to
 *                     @p size - 1 characters. May be null.
 * @param size         the size of @p reason in bytes (0 writes nothing).
 * @return ::ZEL_UI_GTK or ::ZEL_UI_HEADLESS when a dialog would be shown,
 *         ::ZEL_UI_NONE when it would not.
 */
ZEL_API int32_t ZEL_CALL ZelUiCanShow(char *reason, uint16_t size);

/** @} */

/** @name Options of the settings dialog
 *  The options word of ::ZM_SET_DIALOG (p2, and the options of
 *  ZelDrvSetDialog()), which the settings dialog hands on as the options
 *  of ::ZM_AREA_DIALOG.
 *  @{ */

/** The Mode list offers black and white only. */
#define ZEL_SETDLG_BW_ONLY 0x01u
/** The "Area..." button is always shown. */
#define ZEL_SETDLG_AREA_BUTTON 0x02u
/** The dialog answers how it ended (without it, it answers 0). */
#define ZEL_SETDLG_RETURN_RESULT 0x04u
/** The scan area dialog shows its preview (and the Area button shows). */
#define ZEL_SETDLG_PREVIEW 0x08u
/** The Mode list offers the four standard modes only: black and white, 16
 *  and 256 levels of gray, 24-bit colour. */
#define ZEL_SETDLG_STD_MODES 0x10u

/** @} */

/** @name The scan area dialog's preview
 *  The scan area dialog (::ZM_AREA_DIALOG, ZelDrvAreaDialog()) shows its
 *  preview when its options have ::ZEL_SETDLG_PREVIEW: the scanner's whole
 *  page scaled into the control, with the scan area as a blinking outline
 *  that the user draws with the mouse (a drag), moves (Ctrl and a drag) or
 *  sets to the whole page (a double click). The image behind it comes from
 *  the application, through a callback armed before the dialog opens; with
 *  none armed, the dialog's "Preview" button scans the whole sheet at a low
 *  resolution with the driver itself (and puts the driver's settings back
 *  afterwards).
 *
 *  The callback is taken over by the next preview that opens: that preview
 *  keeps it until it closes, and the armed callback is empty from then on,
 *  so an application arms it again before each dialog it opens (the
 *  settings dialog does so before each area dialog it opens from its Area
 *  button).
 *
 *  Threads: one callback is armed per process (arming from two threads at
 *  once is safe, but one of them wins); the callback is called on the
 *  thread that shows the dialog.
 *  @{ */

/** Event (bits 0-15 of the code): a preview opened and took the callback
 *  over. @c pointer is null. A negative answer drops the callback: that
 *  preview calls it never again. */
#define ZEL_AREA_CREATE 1
/** Event: the preview closes. @c pointer is null; the answer is ignored. */
#define ZEL_AREA_DESTROY 2
/** Event: the preview asks a property of the image, the tag number in bits
 *  16-31 of the code (ZEL_AREA_GET_TAG_CODE()). It asks, in this order:
 *  ::ZEL_TAG_X_RESOLUTION and ::ZEL_TAG_Y_RESOLUTION, @c pointer two
 *  int32_t (numerator, denominator) pre-set to 1/1; ::ZEL_TAG_X_POSITION and
 *  ::ZEL_TAG_Y_POSITION, @c pointer one int32_t pre-set to -1 (unknown:
 *  the image starts at the page's edge, or lies centred across it when the
 *  scanner's tag 0x503 has any of the bits 0x180000); ::ZEL_TAG_IMAGE_WIDTH
 *  and ::ZEL_TAG_IMAGE_LENGTH, @c pointer one int32_t pre-set to 0. Positions
 *  and sizes are pixels of the image at its own resolution. The answer is
 *  ignored. */
#define ZEL_AREA_GET_TAG 3
/** Event: paint the image. @c pointer is a ::ZelAreaPaint. Answer 0 when the
 *  image was painted into ZelAreaPaint::rcImage (the preview then paints
 *  only around it), anything else to have the preview paint its
 *  background there too. */
#define ZEL_AREA_PAINT 5
/** The code of a ::ZEL_AREA_GET_TAG event for tag. */
#define ZEL_AREA_GET_TAG_CODE(tag) ((uint32_t)ZEL_AREA_GET_TAG | ((uint32_t)(uint16_t)(tag) << 16))

/** What a ::ZEL_AREA_PAINT event paints into. Rectangles are left, top,
 *  right, bottom (right and bottom exclusive) in pixels of the drawing
 *  context, whose origin is the control's top left corner. */
typedef struct ZelAreaPaint {
    uint32_t cbSize;    /**< sizeof(ZelAreaPaint) */
    void *hdc;          /**< the drawing context: a cairo_t * with GTK, a ::ZelUiImage * headless */
    int32_t rcImage[4]; /**< where the image lies, scaled to the page in the control */
    int32_t rcClip[4];  /**< what is being painted: the page and the control's frame */
} ZelAreaPaint;

/**
 * @brief An area preview callback.
 * @param code     the event (::ZEL_AREA_CREATE ...) in bits 0-15, an
 *                 event's argument in bits 16-31.
 * @param pointer  the event's block, as the event says; may be null.
 * @param data     the data word armed with it.
 * @return as the event says.
 */
typedef int32_t(ZEL_CALL *ZelAreaCallback)(uint32_t code, void *pointer, uintptr_t data);

/**
 * @brief Arms the area preview callback for the next scan area dialog,
 *        replacing any armed one.
 * @param value     a word kept with the callback (the preview does not use
 *                  it); ZelAreaDialogGetCallback() reads it back.
 * @param function  the callback; null arms none (with three zeros: disarms).
 * @param data      its @c data argument.
 * @return 0.
 */
ZEL_API int32_t ZEL_CALL ZelAreaDialogSetCallback(uintptr_t value, ZelAreaCallback function, uintptr_t data);

/**
 * @brief Reads the armed area preview callback: three zeros when none is
 *        armed (also after a preview took it over).
 * @param[out] pValue     receives the value word; may be null.
 * @param[out] pFunction  receives the callback; may be null.
 * @param[out] pData      receives its data word; may be null.
 * @return 0.
 */
ZEL_API int32_t ZEL_CALL ZelAreaDialogGetCallback(uintptr_t *pValue, ZelAreaCallback *pFunction, uintptr_t *pData);

/** @} */

/** @name Questions
 *  The library asks the user a question where an operation needs an
 *  answer that no argument gives: the filter host asks whether a filter
 *  that cannot be loaded should be removed ("Filter Error", Yes/No), the
 *  installer shows its script's messages and asks its questions. Every
 *  such question goes through one prompt procedure. The library's own
 *  shows a message box (for a text, the "Get Information" dialog); an
 *  application may set its own to answer in its own user interface, or
 *  without one.
 *  @{ */

/** A message with an OK button. */
#define ZEL_UI_PROMPT_MESSAGE 1
/** A question answered Yes or No. */
#define ZEL_UI_PROMPT_YESNO 2
/** A question answered with a text. */
#define ZEL_UI_PROMPT_TEXT 3

/** ZelUiPromptInfo::dwFlags: No is the answer that Enter gives. */
#define ZEL_UI_PROMPT_DEFAULT_NO 0x1u
/** ZelUiPromptInfo::dwFlags: shown with the exclamation icon. */
#define ZEL_UI_PROMPT_WARNING 0x2u

/** Answer OK (and the id of the OK button). */
#define ZEL_UI_OK 1
/** Answer Cancel (and the id of the Cancel button). */
#define ZEL_UI_CANCEL 2
/** Answer Yes (and the id of the Yes button). */
#define ZEL_UI_YES 6
/** Answer No (and the id of the No button). */
#define ZEL_UI_NO 7

/** The largest answer to a ::ZEL_UI_PROMPT_TEXT question, terminator
 *  included. */
#define ZEL_UI_ANSWER_SIZE 1024

/** A question. */
typedef struct ZelUiPromptInfo {
    uint32_t cbSize;         /**< sizeof(ZelUiPromptInfo) */
    uint32_t dwKind;         /**< ::ZEL_UI_PROMPT_MESSAGE, ::ZEL_UI_PROMPT_YESNO or ::ZEL_UI_PROMPT_TEXT */
    uint32_t dwFlags;        /**< ::ZEL_UI_PROMPT_DEFAULT_NO, ::ZEL_UI_PROMPT_WARNING */
    const char *lpszCaption; /**< the window's title; null: "Info" ("Enter a string" for a text) */
    const char *lpszText;    /**< the message or the question; null: "" */
    const char *lpszDefault; /**< a text question's answer offered at first; null: "" */
    uintptr_t hwndParent;    /**< the window argument it belongs to, or 0 */
} ZelUiPromptInfo;

/**
 * @brief A prompt procedure, which answers the library's questions.
 *
 * It may be called on any thread that runs the library.
 * @param data          the word given to ZelUiSetPrompt().
 * @param prompt        the question.
 * @param[in,out] answer  @p size bytes (at least ::ZEL_UI_ANSWER_SIZE); for
 *                      a text question it holds the answer offered, and
 *                      the procedure writes its answer there, terminated
 *                      within @p size bytes.
 * @param size          the size of @p answer.
 * @return ::ZEL_UI_OK for a message and a text question, ::ZEL_UI_YES or
 *         ::ZEL_UI_NO for a Yes/No question. Anything else stands for a
 *         question that could not be shown (see ZelUiPrompt()).
 */
typedef int32_t(ZEL_CALL *ZelUiPromptProc)(void *data, const ZelUiPromptInfo *prompt, char *answer,
                                           uint32_t size);

/**
 * @brief Sets the prompt procedure.
 * @param proc  the procedure; null brings the library's own back.
 * @param data  its first argument (ignored with a null @p proc).
 * @return 0.
 */
ZEL_API int32_t ZEL_CALL ZelUiSetPrompt(ZelUiPromptProc proc, void *data);

/**
 * @brief Reads the prompt procedure set with ZelUiSetPrompt().
 * @param[out] proc  receives it (null while the library's own is in use);
 *                   may be null.
 * @param[out] data  receives its data word (null likewise); may be null.
 * @return 0.
 */
ZEL_API int32_t ZEL_CALL ZelUiGetPrompt(ZelUiPromptProc *proc, void **data);

/**
 * @brief Asks a question through the prompt procedure.
 *
 * When the question cannot be shown (the library's own procedure without a
 * dialog backend, see ZelUiCanShow()), the answer is the one that commits
 * to nothing: ::ZEL_UI_OK for a message, ::ZEL_UI_NO for a Yes/No
 * question, ::ZEL_UI_OK with the default text for a text question.
 * @param prompt       the question.
 * @param[out] answer  a text question's answer, terminated and cut to
 *                     @p size - 1 characters; may be null for the other
 *                     kinds.
 * @param size         the size of @p answer in bytes.
 * @return ::ZEL_UI_OK, ::ZEL_UI_YES or ::ZEL_UI_NO.
 * @retval ZERR_BAD_PARAM  @p prompt is null, its cbSize is smaller than
 *                         sizeof(ZelUiPromptInfo), its kind is unknown, or
 *                         a text question has no @p answer (or @p size 0).
 */
ZEL_API int32_t ZEL_CALL ZelUiPrompt(const ZelUiPromptInfo *prompt, char *answer, uint32_t size);

/** @} */

/** @name Automation
 *  With an automation procedure set, the library calls it for every dialog
 *  it opens (its standard dialogs, message boxes and the dialogs of its
 *  questions), on either backend. The procedure reads the dialog's
 *  controls and sends them input by control id, as a person's mouse and
 *  keyboard would, with the rules a window system applies:
 *  - input to a hidden or disabled control, or to a dialog while a modal
 *    dialog it owns is open, is dropped (the answer is ::ZEL_UI_IGNORED);
 *  - a click reports the button going down to the dialog, then moves the
 *    focus to the control (the control that had it loses it first), then
 *    delivers the click;
 *  - ::ZEL_UI_KEY_ENTER presses the focused push button, else the default
 *    button (a beep, and nothing, when that one is hidden or disabled);
 *    ::ZEL_UI_KEY_ESCAPE and ::ZEL_UI_INPUT_CLOSE press Cancel (id 2).
 *
 *  Control ids are those of the dialog's template (the numbers of the
 *  dialog descriptions; static texts have -1). A message box is a dialog
 *  named "MESSAGEBOX": its text is control 100, its buttons are
 *  ::ZEL_UI_OK, ::ZEL_UI_CANCEL, ::ZEL_UI_YES and ::ZEL_UI_NO, and its
 *  flags (ZelUiDialogInfo::dwStyle) are those of the message box: the
 *  buttons in bits 0-3 (0 OK, 1 OK/Cancel, 4 Yes/No), the icon in bits 4-7
 *  (0x10 error, 0x20 question, 0x30 exclamation, 0x40 information), 0x100
 *  when the second button is the default one.
 *  @{ */

/** A dialog the library has open (opaque). */
typedef struct ZelUiDialog ZelUiDialog;

/** Event: the dialog is open (with GTK: drawn on the screen). */
#define ZEL_UI_OPENED 1
/** Event: a modeless dialog's owner ran the message pump. */
#define ZEL_UI_PUMP 2

/**
 * @brief The automation procedure.
 *
 * For ::ZEL_UI_OPENED of a modal dialog the procedure plays the whole
 * dialog: when it returns and the dialog is still open, the library
 * presses Cancel, and ends the dialog itself when that does not end it
 * either, so no procedure can leave the program waiting. Dialogs that a
 * dialog opens (a message box, the about dialog from the configure
 * dialog) call the procedure again, from inside the ZelUiSend() that
 * opened them. A modeless dialog (a progress window) gets ::ZEL_UI_OPENED
 * and then ::ZEL_UI_PUMP each time its owner lets the window system run,
 * and stays open when the procedure returns.
 * @param data    the word given to ZelUiSetAutomation().
 * @param dialog  the dialog; valid until it ends (the functions below
 *                answer ::ZERR_INVALID_HANDLE for one that is not open).
 * @param event   ::ZEL_UI_OPENED or ::ZEL_UI_PUMP.
 */
typedef void(ZEL_CALL *ZelUiAutomationProc)(void *data, ZelUiDialog *dialog, uint32_t event);

/**
 * @brief Sets the automation procedure.
 * @param proc  the procedure; null stops automation (dialogs need a person
 *              again).
 * @param data  its first argument (ignored with a null @p proc).
 * @return 0.
 */
ZEL_API int32_t ZEL_CALL ZelUiSetAutomation(ZelUiAutomationProc proc, void *data);

/** Size of ZelUiDialogInfo::szName and ZelUiControl::szClass, terminator
 *  included. */
#define ZEL_UI_NAME_SIZE 32

/** ZelUiDialogInfo::dwFlags: a modal dialog (else modeless). */
#define ZEL_UI_MODAL 0x1u
/** ZelUiDialogInfo::dwFlags: the dialog logic ended it; lResult holds its
 *  end value. */
#define ZEL_UI_ENDED 0x2u
/** ZelUiDialogInfo::dwFlags: a modal dialog it owns is open. */
#define ZEL_UI_BLOCKED 0x4u

/** What a dialog is and how it stands. */
typedef struct ZelUiDialogInfo {
    uint32_t cbSize;               /**< sizeof(ZelUiDialogInfo), set by the caller */
    char szName[ZEL_UI_NAME_SIZE]; /**< the template's name: "ABOUTBOX", "CONFIG", "MESSAGEBOX" ... */
    uint32_t dwBackend;            /**< ::ZEL_UI_HEADLESS or ::ZEL_UI_GTK */
    uint32_t dwFlags;              /**< ::ZEL_UI_MODAL, ::ZEL_UI_ENDED, ::ZEL_UI_BLOCKED */
    uint32_t dwStyle;              /**< a message box's flags (see above); 0 for other dialogs */
    int32_t lResult;               /**< the end value, once ::ZEL_UI_ENDED */
    int32_t cxUnits;               /**< the template's client width in dialog units */
    int32_t cyUnits;               /**< the template's client height in dialog units */
    int32_t cxClient;              /**< the client area's width now, in pixels */
    int32_t cyClient;              /**< the client area's height now, in pixels */
    int32_t cxBase;                /**< horizontal base unit: x pixels = units x cxBase / 4 */
    int32_t cyBase;                /**< vertical base unit: y pixels = units x cyBase / 8 */
    uint32_t nControls;            /**< the template's controls (see ZelUiGetControl()) */
    int32_t idFocus;               /**< the control that has the focus; 0 for none */
    uint32_t nBeeps;               /**< warning beeps so far */
    int32_t nBusy;                 /**< more than 0 while the busy cursor shows */
    uintptr_t hwnd;                /**< this dialog as a window argument */
    uintptr_t hwndOwner;           /**< the library dialog that owns it, or 0 */
    uint64_t xid;                  /**< its X11 window id with GTK on X11, else 0 */
} ZelUiDialogInfo;

/**
 * @brief Describes a dialog.
 * @param dialog     the dialog.
 * @param[out] info  receives the description; info->cbSize must be at
 *                   least sizeof(ZelUiDialogInfo).
 * @return 0.
 * @retval ZERR_INVALID_HANDLE  @p dialog is not open.
 * @retval ZERR_BAD_PARAM       @p info is null or too small.
 */
ZEL_API int32_t ZEL_CALL ZelUiGetDialog(ZelUiDialog *dialog, ZelUiDialogInfo *info);

/** Kind: a static text. */
#define ZEL_UI_LABEL 1
/** Kind: a push button. */
#define ZEL_UI_BUTTON 2
/** Kind: a check box. */
#define ZEL_UI_CHECKBOX 3
/** Kind: a radio button. */
#define ZEL_UI_RADIOBUTTON 4
/** Kind: a frame with a caption around other controls. */
#define ZEL_UI_GROUPBOX 5
/** Kind: a one-line text field. */
#define ZEL_UI_EDIT 6
/** Kind: a list. */
#define ZEL_UI_LISTBOX 7
/** Kind: a drop-down list to choose from. */
#define ZEL_UI_DROPLIST 8
/** Kind: a drop-down list with a text field. */
#define ZEL_UI_COMBOBOX 9
/** Kind: a horizontal scroll bar. */
#define ZEL_UI_SCROLLBAR 10
/** Kind: a horizontal rule. */
#define ZEL_UI_RULE 11
/** Kind: a plain rectangle. */
#define ZEL_UI_FRAME 12
/** Kind: drawn by the dialog (see ZelUiGetImage()). */
#define ZEL_UI_CUSTOM 13

/** ZelUiControl::dwState: shown. */
#define ZEL_UI_VISIBLE 0x1u
/** ZelUiControl::dwState: enabled. */
#define ZEL_UI_ENABLED 0x2u
/** ZelUiControl::dwState: has the focus. */
#define ZEL_UI_FOCUSED 0x4u
/** ZelUiControl::dwState: a field typed into since its text was last set. */
#define ZEL_UI_MODIFIED 0x8u
/** ZelUiControl::dwState: the default button. */
#define ZEL_UI_DEFAULT 0x10u
/** ZelUiControl::dwState: holds the mouse capture. */
#define ZEL_UI_CAPTURE 0x20u
/** ZelUiGetItem(): the item is selected. */
#define ZEL_UI_SELECTED 0x40u

/** ZelUiControl::dwStyle: text centred. */
#define ZEL_UI_STYLE_CENTERED 0x8u
/** ZelUiControl::dwStyle: text right-aligned. */
#define ZEL_UI_STYLE_RIGHT 0x10u
/** ZelUiControl::dwStyle: text wraps onto further lines. */
#define ZEL_UI_STYLE_WRAP 0x20u
/** ZelUiControl::dwStyle: a list that keeps its items sorted. */
#define ZEL_UI_STYLE_SORTED 0x40u
/** ZelUiControl::dwStyle: a list of which any number of items may be
 *  selected. */
#define ZEL_UI_STYLE_MULTISELECT 0x80u

/** The id argument of ZelUiGetControl() and ZelUiGetText() that names the
 *  n-th control of the template (0-based), so that controls without an id
 *  of their own can be read. */
#define ZEL_UI_NTH(n) ((int32_t)(0x40000000u | (uint32_t)(n)))

/** A control and its state. */
typedef struct ZelUiControl {
    uint32_t cbSize;                /**< sizeof(ZelUiControl), set by the caller */
    int32_t id;                     /**< its id; -1 for static texts and rules */
    uint32_t dwKind;                /**< ::ZEL_UI_LABEL ... ::ZEL_UI_CUSTOM */
    uint32_t dwStyle;               /**< ::ZEL_UI_STYLE_CENTERED ... of its template */
    uint32_t dwState;               /**< ::ZEL_UI_VISIBLE ... ::ZEL_UI_CAPTURE */
    int32_t nCheck;                 /**< a check box or radio button: 0 or 1 */
    int32_t nItems;                 /**< a list: its number of items */
    int32_t nSelection;             /**< a list: its (first) selected item, -1 for none */
    int32_t nLimit;                 /**< a field: the most characters that can be typed, 0 for no limit */
    int32_t nScrollMin;             /**< a scroll bar: the start of its range */
    int32_t nScrollMax;             /**< a scroll bar: the end of its range */
    int32_t nScrollPos;             /**< a scroll bar: the thumb's position */
    int32_t rcUnits[4];             /**< left, top, width, height in dialog units, from the template */
    int32_t rcPixels[4];            /**< left, top, width, height in pixels of the client area, as placed now */
    int32_t rcPlaced[4];            /**< where the backend's widget lies (GTK: its allocation); rcPixels headless */
    char szClass[ZEL_UI_NAME_SIZE]; /**< a custom control's window class; else "" */
} ZelUiControl;

/**
 * @brief Describes a control of a dialog.
 * @param dialog        the dialog.
 * @param id            the control's id, or ZEL_UI_NTH() of its place.
 * @param[out] control  receives the description; control->cbSize must be
 *                      at least sizeof(ZelUiControl).
 * @return 0.
 * @retval ZERR_INVALID_HANDLE  @p dialog is not open.
 * @retval ZERR_BAD_PARAM       the dialog has no such control, or
 *                              @p control is null or too small.
 */
ZEL_API int32_t ZEL_CALL ZelUiGetControl(ZelUiDialog *dialog, int32_t id, ZelUiControl *control);

/**
 * @brief Reads the text of a control, or the dialog's title.
 *
 * A drop-down list's text is its selected item's; a list's is "".
 * @param dialog       the dialog.
 * @param id           the control's id, ZEL_UI_NTH() of its place, or 0
 *                     for the dialog's title.
 * @param[out] buffer  receives the text, terminated and cut to @p size - 1
 *                     characters; may be null with @p size 0.
 * @param size         the size of @p buffer in bytes.
 * @return the whole text's length (so that a second call can size the
 *         buffer).
 * @retval ZERR_INVALID_HANDLE  @p dialog is not open.
 * @retval ZERR_BAD_PARAM       the dialog has no such control.
 */
ZEL_API int32_t ZEL_CALL ZelUiGetText(ZelUiDialog *dialog, int32_t id, char *buffer, uint32_t size);

/**
 * @brief Reads an item of a list.
 * @param dialog       the dialog.
 * @param id           the list's id (or ZEL_UI_NTH() of its place).
 * @param index        the item's index, from 0.
 * @param[out] buffer  receives its text, terminated and cut to @p size - 1
 *                     characters; may be null with @p size 0.
 * @param size         the size of @p buffer in bytes.
 * @param[out] state   receives ::ZEL_UI_SELECTED or 0; may be null.
 * @return the whole text's length.
 * @retval ZERR_INVALID_HANDLE  @p dialog is not open.
 * @retval ZERR_BAD_PARAM       no such control, or @p index is not one of
 *                              its items.
 */
ZEL_API int32_t ZEL_CALL ZelUiGetItem(ZelUiDialog *dialog, int32_t id, int32_t index, char *buffer,
                                      uint32_t size, uint32_t *state);

/**
 * @brief Copies the pixels of a custom control, as the dialog drew them.
 * @param dialog       the dialog.
 * @param id           the custom control's id.
 * @param[out] pixels  receives width x height values 0x00RRGGBB, rows top
 *                     first; may be null with @p count 0.
 * @param count        the number of values @p pixels holds.
 * @param[out] width   receives the control's width in pixels; may be null.
 * @param[out] height  receives its height; may be null.
 * @return 0.
 * @retval ZERR_INVALID_HANDLE  @p dialog is not open.
 * @retval ZERR_BAD_PARAM       no such control, not a custom one, or
 *                              @p count smaller than width x height (the
 *                              size is still written, so a first call with
 *                              @p count 0 asks for it).
 */
ZEL_API int32_t ZEL_CALL ZelUiGetImage(ZelUiDialog *dialog, int32_t id, uint32_t *pixels, uint32_t count,
                                       int32_t *width, int32_t *height);

/**
 * @brief Reads a timer of a dialog.
 * @param dialog  the dialog.
 * @param timer   the timer's id, as the dialog started it.
 * @return its interval in milliseconds, 0 when it is not running.
 * @retval ZERR_INVALID_HANDLE  @p dialog is not open.
 */
ZEL_API int32_t ZEL_CALL ZelUiGetTimer(ZelUiDialog *dialog, int32_t timer);

/** Input: click control id (a button, a box, a field, a drop-down list ...). */
#define ZEL_UI_INPUT_CLICK 1
/** Input: double click item nIndex (or the item whose text is lpszText) of list id. */
#define ZEL_UI_INPUT_DOUBLE_CLICK 2
/** Input: choose item nIndex (or the item whose text is lpszText: exact, then
 *  ignoring case) of list id. A drop-down list opens first, so an item that
 *  its opening adds can be chosen. dwKeys 1 adds the item to a multi-select
 *  list's selection, or takes it out. */
#define ZEL_UI_INPUT_SELECT 3
/** Input: click into field id and replace its text with lpszText (cut to
 *  the field's limit), as typing does. */
#define ZEL_UI_INPUT_TYPE 4
/** Input: move the focus to control id, as Tab does. */
#define ZEL_UI_INPUT_FOCUS 5
/** Input: press key nIndex (::ZEL_UI_KEY_ENTER or ::ZEL_UI_KEY_ESCAPE). */
#define ZEL_UI_INPUT_KEY 6
/** Input: scroll bar id, scroll code nIndex: 0 line left, 1 line right, 2
 *  page left, 3 page right, 4 thumb released at x, 5 thumb dragged to x, 6
 *  to the start, 7 to the end, 8 end of scrolling. */
#define ZEL_UI_INPUT_SCROLL 7
/** Input: open drop-down list id and close it again. */
#define ZEL_UI_INPUT_DROP_DOWN 8
/** Input: mouse event nIndex (::ZEL_UI_MOUSE_MOVE ...) at x, y in control
 *  id's pixels (id 0: the dialog's own surface), keys dwKeys held. */
#define ZEL_UI_INPUT_MOUSE 9
/** Input: timer id fires (when it is running). */
#define ZEL_UI_INPUT_TIMER 10
/** Input: the window's close button. */
#define ZEL_UI_INPUT_CLOSE 11
/** Input: wait until what changed is drawn (GTK); nothing headless. */
#define ZEL_UI_INPUT_SETTLE 12

/** Key: Enter. */
#define ZEL_UI_KEY_ENTER 1
/** Key: Escape. */
#define ZEL_UI_KEY_ESCAPE 2

/** Mouse event: the mouse moves. */
#define ZEL_UI_MOUSE_MOVE 0
/** Mouse event: the left button goes down. */
#define ZEL_UI_MOUSE_DOWN 1
/** Mouse event: the left button comes up. */
#define ZEL_UI_MOUSE_UP 2
/** Mouse event: the left button's second press of a double click. */
#define ZEL_UI_MOUSE_DOUBLE 3

/** Held during a mouse event: the left button. */
#define ZEL_UI_MK_LEFT 0x1u
/** Held during a mouse event: the right button. */
#define ZEL_UI_MK_RIGHT 0x2u
/** Held during a mouse event: Shift. */
#define ZEL_UI_MK_SHIFT 0x4u
/** Held during a mouse event: Ctrl. */
#define ZEL_UI_MK_CONTROL 0x8u
/** Held during a mouse event: the middle button. */
#define ZEL_UI_MK_MIDDLE 0x10u

/** An input, as a person would give it. */
typedef struct ZelUiInput {
    uint32_t cbSize;      /**< sizeof(ZelUiInput) */
    uint32_t dwKind;      /**< ::ZEL_UI_INPUT_CLICK ... ::ZEL_UI_INPUT_SETTLE */
    int32_t id;           /**< the control (the timer for ::ZEL_UI_INPUT_TIMER) */
    int32_t nIndex;       /**< the item, key, scroll code or mouse event, as the kind says */
    int32_t x;            /**< the mouse's x; the thumb's position of a scroll */
    int32_t y;            /**< the mouse's y */
    uint32_t dwKeys;      /**< keys held with a mouse event; 1 to add to a selection */
    const char *lpszText; /**< the text typed; an item's text to choose in place of nIndex; else null */
} ZelUiInput;

/** ZelUiSend(): the dialog handled the input. */
#define ZEL_UI_DELIVERED 0
/** ZelUiSend(): a window system would have dropped the input. */
#define ZEL_UI_IGNORED 1

/**
 * @brief Gives a dialog an input and returns once the dialog has handled
 *        it (which may have opened, played and closed further dialogs).
 * @param dialog  the dialog.
 * @param input   the input.
 * @return ::ZEL_UI_DELIVERED, or ::ZEL_UI_IGNORED when a window system
 *         would have dropped it: a hidden or disabled control, a blocked
 *         dialog, a timer that is not running, Enter with a disabled
 *         default button.
 * @retval ZERR_INVALID_HANDLE  @p dialog is not open, or has ended.
 * @retval ZERR_BAD_PARAM       no control id (or no item of that index or
 *                              text), a null or too small @p input, an
 *                              unknown kind, or an input that the control
 *                              cannot take (typing into a button).
 */
ZEL_API int32_t ZEL_CALL ZelUiSend(ZelUiDialog *dialog, const ZelUiInput *input);

/** The drawing context of a custom control under the headless backend:
 *  what the library hands to code that paints into one (an area preview
 *  callback, say). */
typedef struct ZelUiImage {
    uint32_t cbSize;  /**< sizeof(ZelUiImage) */
    int32_t width;    /**< pixels per row */
    int32_t height;   /**< rows */
    int32_t stride;   /**< values from one row to the next */
    uint32_t *pixels; /**< 0x00RRGGBB values, rows top first */
} ZelUiImage;

/** @} */

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_UI_H */
