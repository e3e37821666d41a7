/**
 * @file zel/driver.h
 * @brief Driver procedures, handles, driver records, the message senders,
 * the record accessors and the message wrappers.
 */
#ifndef ZEL_DRIVER_H
#define ZEL_DRIVER_H

#include "platform.h"

/**
 * @defgroup zel_driver Drivers, records and messages
 * @brief The driver procedure, the handle and the record through which
 * every driver is reached, and the functions that send it messages.
 *
 * Word widths: the message arguments p1 and p2, the four words of a
 * ::ZelDrvHandle and every record field that can hold an address are
 * pointer-wide. Numeric words travel zero-extended in their low 32 bits (a
 * receiver reads `(uint32_t)p1`); two 16-bit quantities are packed
 * a | b << 16 in those low 32 bits (ZEL_PACK()). Statuses are signed 32-bit:
 * 0 for success, a negative error code (<zel/errors.h>), or a positive
 * count for the few messages that answer one.
 *
 * Handles: every sender and wrapper takes `handle`, a ::ZelDrvHandle or a
 * record (a record begins with the same four words), and calls its
 * procedure with its `Self`. Nothing is checked: the handle must designate
 * a driver (procedure and `Self` set) or the call crashes.
 *
 * Threads: a pipe and its records are used by one thread at a time (not
 * necessarily the one that loaded it); independent pipes may run on
 * different threads at once, as the handles of libcurl may. What belongs to
 * a call lives in the call, what belongs to a record in the record; the
 * state a driver builds across calls on one thread (the pending choice
 * item, a running reset of defaults) belongs to that thread; what the
 * process shares (the module table, the driver information cache, the
 * configuration settings, the file and buffered-file tables, the handles
 * of pipes' inner drivers, the source identifiers) is locked. A driver
 * module that keeps state of its own outside its records must lock it
 * too: the library may run two pipes of it on two threads.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** The driver record (struct ZelDrvD). */
typedef struct ZelDrvD ZelDrvD;
struct ZelTagD;

/**
 * @brief The driver procedure: `status = proc(record, message, p1, p2)`.
 *
 * Every driver module exports one, named `ZelMain` (::ZEL_DRIVER_ENTRY);
 * an application's sink is one too. @c record is the `Self` word of the
 * handle the message is sent through: the record the message addresses,
 * null only for ::ZM_GET_COMPANION, ::ZM_DRIVER_EXTRA and
 * ::ZM_START_DRIVER. @c message is a message word of <zel/messages.h>;
 * p1 and p2 are its arguments. The answer is a status (or, for the
 * `*_EXTRA` messages, a byte count).
 */
typedef int32_t(ZEL_CALL *ZelDrvProc)(ZelDrvD *record, uint32_t message, uintptr_t p1,
                                      uintptr_t p2);

/** The companion block: the procedure and module of the companion module a
 *  driver names when it is loaded (::ZM_GET_COMPANION). */
typedef struct ZelDrvCompanion {
    ZelDrvProc lpfnProc; /**< the companion's `ZelMain` */
    void *hModule;       /**< the companion's module (ZelModuleLoad()) */
} ZelDrvCompanion;

#if defined(__GNUC__) || defined(__clang__)
/** Lets a ::ZelDrvHandle alias the head of a ::ZelDrvD: both are read
 *  through each other's type. */
#define ZEL_MAY_ALIAS __attribute__((may_alias))
#else
#define ZEL_MAY_ALIAS
#endif

/** @brief The four words through which callers and records address a
 *  driver.
 *
 * A driver record starts with the same four words, so a record may be
 * passed wherever a handle is asked for. The caller owns its handles; the
 * handle given to ZelDrvLoad() must stay in place until ZelDrvUnload(),
 * because the driver record points back to it (`ChoiceDriver`). */
typedef struct ZEL_MAY_ALIAS ZelDrvHandle {
    ZelDrvProc lpfnProc;         /**< the procedure; null: the handle designates no driver */
    void *hModule;               /**< the module of the driver's file; ::ZEL_HMODULE_PROC
                                      for a driver given as a procedure; 0 in records */
    ZelDrvD *Self;               /**< the record: first argument of every message; null:
                                      the link is absent */
    ZelDrvCompanion *Companion;  /**< the companion block, or null */
} ZelDrvHandle;

/** `hModule` of a driver that was given to ZelDrvLoad() as a procedure. */
#define ZEL_HMODULE_PROC ((void *)~(uintptr_t)0)
/** `hModule` of a driver served by the 16-bit thunk layer (never on Linux). */
#define ZEL_HMODULE_THUNK ((void *)(uintptr_t)0x95959595u)
/** `lpfnOld` value that asks ZelDrvInitialize() for the page-size splice
 *  (::ZEL_LOAD_PAGE_SIZE). */
#define ZEL_LPFNOLD_REQUEST (~(uintptr_t)0)

/** `wType` of a driver record. */
#define ZEL_RECORD_DRIVER 0
/** `wType` of a stack record. */
#define ZEL_RECORD_STACK 1
/** `wType` of a page record. */
#define ZEL_RECORD_PAGE 2
/** `wType` of a zone record. */
#define ZEL_RECORD_ZONE 3

/** @brief The driver record: one per loaded driver and one per started
 *  stack, page and zone.
 *
 * The library makes every record (::ZM_START_DRIVER and the start messages)
 * as one zero-filled block of the header and the driver's private area,
 * and frees it at the matching end message. The fields from `lpfnProc` to
 * `FilterMain` form the public header, reached also through the accessors;
 * `InsertedMain` follows in the records the library makes. The private
 * area begins `Size` bytes from the start of the record (ZelDrvDPrivate()),
 * and its size is the driver's answer to ::ZM_DRIVER_EXTRA,
 * ::ZM_STACK_EXTRA, ::ZM_PAGE_EXTRA or ::ZM_ZONE_EXTRA. */
struct ZelDrvD {
    ZelDrvProc lpfnProc;        /**< the driver procedure (a child record: its driver's) */
    void *hModule;              /**< 0 in records the library makes */
    ZelDrvD *Self;              /**< the record's own address */
    ZelDrvCompanion *Companion; /**< a driver record: the loader's companion block; else 0 */
    uint32_t Size;              /**< bytes from the record's start to its private area */
    struct ZelTagD *Tags;       /**< the first entry of the record's own tag list */
    struct ZelTagD *hTagCache;  /**< the tag entry found last */
    uint16_t wTagCache;         /**< that entry's tag number; 0: nothing cached */
    void *hChoiceList;          /**< the choice items, indexed by choice id */
    uint32_t nChoiceSize;       /**< the number of entries of hChoiceList */
    ZelDrvHandle *ChoiceDriver; /**< the handle given to ZelDrvLoad() (copied into children),
                                     through which the choice walk reads switch tags */
    uint16_t Error;             /**< source identifier: the low half of the codes the
                                     default handler answers for the record */
    uint16_t HErrorID;          /**< second source identifier: the low half of the codes
                                     ZelError() makes (0 after loading) */
    ZelDrvHandle Dup;           /**< the split: a second receiver of what the record gets */
    ZelDrvHandle Destination;   /**< the next record of the pipe at the same level */
    ZelDrvD *Parent;            /**< a child record's parent; 0 in a driver record */
    ZelDrvD *Child;             /**< the newest child record */
    ZelDrvD *Sib;               /**< the next older sibling in the parent's child list */
    uint16_t wType;             /**< ::ZEL_RECORD_DRIVER ... ::ZEL_RECORD_ZONE */
    void *Filter;               /**< filter-hosting state of the record */
    uintptr_t lpfnOld;          /**< the page-size splice word */
    ZelDrvProc FilterMain;      /**< procedure of the filter chain the record hosts, or 0 */
    ZelDrvProc InsertedMain;    /**< procedure spliced in front of the driver, or 0 */
};

/** A driver record @p record seen as the ::ZelDrvHandle at its head. */
#define ZEL_RECORD_HANDLE(record) ((ZelDrvHandle *)(record))

/**
 * @brief The record's private area.
 * @param record  a record (not null).
 * @return the area that begins `Size` bytes from the start of the record;
 *         as many bytes as the driver asked for with the `*_EXTRA` message
 *         of the record's level, zero-filled when the record was made.
 */
static inline void *ZelDrvDPrivate(ZelDrvD *record) {
    return (unsigned char *)record + record->Size;
}

/**
 * @brief The driver record that a record belongs to.
 * @param record  a driver, stack, page or zone record, or null.
 * @return the end of the record's `Parent` chain (a driver record is its
 *         own); null for null.
 */
static inline ZelDrvD *ZelDrvDDriver(ZelDrvD *record) {
    while (record && record->Parent) record = record->Parent;
    return record;
}

/** The name of the entry every driver module exports: its ::ZelDrvProc. */
#define ZEL_DRIVER_ENTRY "ZelMain"

/** @name Senders
 *  @{ */

/**
 * @brief Sends a message through a handle.
 * @param handle   a ::ZelDrvHandle or a record that designates a driver:
 *                 nothing is checked, so its `lpfnProc` must not be null.
 * @param message  the message word.
 * @param p1       the first argument.
 * @param p2       the second argument.
 * @return what the procedure answers, unchanged.
 */
ZEL_API int32_t ZEL_CALL ZelDrvSend(const void *handle, uint32_t message, uintptr_t p1,
                                    uintptr_t p2);

/**
 * @brief Sends a message to the next driver: through the record's
 *        `Destination`.
 * @param record   the sending record, or null.
 * @param message  the message word.
 * @param p1       the first argument.
 * @param p2       the second argument.
 * @return the destination's answer; 0 (nothing sent) for a null record or
 *         a record without destination (`Self` null).
 */
ZEL_API int32_t ZEL_CALL ZelDrvSendDest(const ZelDrvD *record, uint32_t message, uintptr_t p1,
                                        uintptr_t p2);

/**
 * @brief Sends a message through the record's split `Dup`.
 * @param record   the sending record, or null.
 * @param message  the message word.
 * @param p1       the first argument.
 * @param p2       the second argument.
 * @return the split's answer; 0 (nothing sent) for a null record or a
 *         record without split.
 */
ZEL_API int32_t ZEL_CALL ZelDrvSendDup(const ZelDrvD *record, uint32_t message, uintptr_t p1,
                                       uintptr_t p2);

/**
 * @brief The default message handler, to which a driver passes every
 *        message it does not handle itself.
 *
 * It links records into pipes, makes and ends the stack, page and zone
 * records (and repeats those starts and ends down the pipe), forwards a
 * record's tags, finds texts, answers the tag and choice messages from the
 * record's store and passes everything else on; <zel/messages.h> says what
 * it does with each message. Nothing thrown inside leaves it: memory that
 * ran out answers ::ZERR_NO_MEMORY, anything else ::ZERR_UNKNOWN (packed).
 * @param record   the record addressed; null only for the messages sent
 *                 before a record exists (::ZM_GET_COMPANION,
 *                 ::ZM_DRIVER_EXTRA, ::ZM_START_DRIVER; ::ZM_CHOICE_CREATE1
 *                 needs none either). With a null record, a message that
 *                 addresses one answers ::ZERR_BAD_PARAM packed without
 *                 source, and the others 0.
 * @param message  the message word, as the driver received it.
 * @param p1       the first argument, as received.
 * @param p2       the second argument, as received.
 * @return the message's answer: 0, a count, a packed local error (the
 *         record's `Error` in bits 0-15), or the answer of a driver down the
 *         pipe.
 */
ZEL_API int32_t ZEL_CALL ZelDrvDefault2(ZelDrvD *record, uint32_t message, uintptr_t p1,
                                        uintptr_t p2);

/**
 * @brief A second name of ZelDrvDefault2(), for older drivers.
 * @param record   the record addressed.
 * @param message  the message word.
 * @param p1       the first argument.
 * @param p2       the second argument.
 * @return what ZelDrvDefault2() answers.
 */
ZEL_API int32_t ZEL_CALL ZelDrvDefault(ZelDrvD *record, uint32_t message, uintptr_t p1,
                                       uintptr_t p2);

/** @} */

/** @name Record helpers
 *  @{ */

/**
 * @brief For the top of a driver procedure: the record and its private
 *        area.
 * @param record          the procedure's record argument, or null (then
 *                        nothing is written).
 * @param unused1         not used.
 * @param unused2         not used.
 * @param unused3         not used.
 * @param[out] ppRecord   receives @p record; may be null.
 * @param[out] ppPrivate  receives the record's private area
 *                        (ZelDrvDPrivate()); may be null.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelDrvBegin(ZelDrvD *record, uintptr_t unused1, uintptr_t unused2,
                                     uintptr_t unused3, ZelDrvD **ppRecord, void **ppPrivate);

/**
 * @brief The end of a driver procedure that began with ZelDrvBegin():
 *        nothing to do.
 * @param unused1  not used.
 * @param unused2  not used.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelDrvEnd(uintptr_t unused1, uintptr_t unused2);

/**
 * @brief A second name of ZelDrvEnd().
 * @param unused1  not used.
 * @param unused2  not used.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelDrvSetInst(uintptr_t unused1, uintptr_t unused2);

/**
 * @brief Allocates a free-standing record: the whole header and a private
 *        area behind it, zero-filled.
 *
 * For drivers that keep records of their own; the library's records are
 * made by the start messages.
 * @param[out] ppRecord  receives the record (`Size` set to the header's
 *                       size, everything else 0), or null on failure.
 * @param extra          bytes of private area.
 * @return 0; ::ZERR_NO_MEMORY (*ppRecord null); ::ZERR_BAD_PARAM for a null
 *         @p ppRecord. Free the record with ZelDrvDFree().
 */
ZEL_API int32_t ZEL_CALL ZelDrvDCreate(ZelDrvD **ppRecord, uint16_t extra);

/**
 * @brief Frees a record made by ZelDrvDCreate().
 * @param record  the record, or null (nothing happens). Its tags and choices
 *                are not freed: delete them first.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelDrvDFree(ZelDrvD *record);

/** @} */

/** @name Accessors
 *  Each takes a record (not null: it is not checked) and answers the
 *  address of one of its fields, so that a driver written against this
 *  interface rather than the struct can read and write it.
 *  @{ */

/** @brief The address of `Size`.
 *  @param record  a record. @return &record->Size. */
ZEL_API uint32_t *ZEL_CALL ZelDrvDSize(ZelDrvD *record);
/** @brief The address of `Tags`.
 *  @param record  a record. @return &record->Tags. */
ZEL_API struct ZelTagD **ZEL_CALL ZelDrvDTags(ZelDrvD *record);
/** @brief The address of `hTagCache`.
 *  @param record  a record. @return &record->hTagCache. */
ZEL_API struct ZelTagD **ZEL_CALL ZelDrvDhTagCache(ZelDrvD *record);
/** @brief The address of `wTagCache`.
 *  @param record  a record. @return &record->wTagCache. */
ZEL_API uint16_t *ZEL_CALL ZelDrvDwTagCache(ZelDrvD *record);
/** @brief The address of `hChoiceList`.
 *  @param record  a record. @return &record->hChoiceList. */
ZEL_API void **ZEL_CALL ZelDrvDhChoiceList(ZelDrvD *record);
/** @brief The address of `nChoiceSize`.
 *  @param record  a record. @return &record->nChoiceSize. */
ZEL_API uint32_t *ZEL_CALL ZelDrvDnChoiceSize(ZelDrvD *record);
/** @brief The address of `ChoiceDriver`.
 *  @param record  a record. @return &record->ChoiceDriver. */
ZEL_API ZelDrvHandle **ZEL_CALL ZelDrvDChoiceDriver(ZelDrvD *record);
/** @brief The address of `Error`.
 *  @param record  a record. @return &record->Error. */
ZEL_API uint16_t *ZEL_CALL ZelDrvDError(ZelDrvD *record);
/** @brief The address of `HErrorID`.
 *  @param record  a record. @return &record->HErrorID. */
ZEL_API uint16_t *ZEL_CALL ZelDrvDHErrorID(ZelDrvD *record);
/** @brief The address of `Dup`.
 *  @param record  a record. @return &record->Dup. */
ZEL_API ZelDrvHandle *ZEL_CALL ZelDrvDDup(ZelDrvD *record);
/** @brief A second name of ZelDrvDDup(), kept for older drivers: it runs no
 *  zone (ZelRunZone() does).
 *  @param record  a record. @return &record->Dup. */
ZEL_API ZelDrvHandle *ZEL_CALL ZelDrvRunZone(ZelDrvD *record);
/** @brief The address of `Destination`.
 *  @param record  a record. @return &record->Destination. */
ZEL_API ZelDrvHandle *ZEL_CALL ZelDrvDDestination(ZelDrvD *record);
/** @brief The address of `Parent`.
 *  @param record  a record. @return &record->Parent. */
ZEL_API ZelDrvD **ZEL_CALL ZelDrvDParent(ZelDrvD *record);
/** @brief The address of `Child`.
 *  @param record  a record. @return &record->Child. */
ZEL_API ZelDrvD **ZEL_CALL ZelDrvDChild(ZelDrvD *record);
/** @brief The address of `Sib`.
 *  @param record  a record. @return &record->Sib. */
ZEL_API ZelDrvD **ZEL_CALL ZelDrvDSib(ZelDrvD *record);
/** @brief The address of `wType`.
 *  @param record  a record. @return &record->wType. */
ZEL_API uint16_t *ZEL_CALL ZelDrvDwType(ZelDrvD *record);
/** @brief The address of `Filter`.
 *  @param record  a record. @return &record->Filter. */
ZEL_API void **ZEL_CALL ZelDrvDFilter(ZelDrvD *record);
/** @brief The address of `lpfnOld`.
 *  @param record  a record. @return &record->lpfnOld. */
ZEL_API uintptr_t *ZEL_CALL ZelDrvDlpfnOld(ZelDrvD *record);
/** @brief The address of `FilterMain`.
 *  @param record  a record. @return &record->FilterMain. */
ZEL_API ZelDrvProc *ZEL_CALL ZelDrvDFilterMain(ZelDrvD *record);

/** @} */

/**
 * @brief A driver's own error code: @p code packed with the record's
 *        `HErrorID`.
 *
 * The code is in the form that ZelDrvGetError() asks the driver for: with a
 * handle of the driver it reads the driver's own text number -code (its
 * ZEL_TEXT()), falling back to the library's text of that number.
 * @param record  the driver's record (any of its records), or null (source
 *                0).
 * @param code    the error number, negative: -n for text n.
 * @return code << 16 | the record's `HErrorID`.
 */
ZEL_API int32_t ZEL_CALL ZelError(const ZelDrvD *record, int16_t code);

/**
 * @brief The library's minor version number.
 * @param handle        not used (any value, null included).
 * @param[out] buffer   null, or 4 bytes that receive the version answer: two
 *                      16-bit words, 0 and the version word (major * 256 +
 *                      minor).
 * @param[out] pVersion receives the minor version number (0 on failure);
 *                      may be null.
 * @return 0; ::ZERR_WRONG_VERSION when the library answers no version.
 */
ZEL_API int32_t ZEL_CALL ZelDrvGetVersion(const void *handle, void *buffer, int16_t *pVersion);

/** @name Message wrappers
 *  Each sends one message through @c handle (a ::ZelDrvHandle or a record,
 *  which must designate a driver) and returns the receiver's answer
 *  unchanged; <zel/messages.h> says what the message carries and what the
 *  default handler answers. 16-bit arguments are zero-extended unless the
 *  parameter is signed.
 *  @{ */

/**
 * @brief Links the driver to the next one (::ZM_LINK).
 * @param handle  the driver.
 * @param next    the handle to copy into its `Destination`, or null to
 *                clear the link.
 * @return the driver's answer: 0 from the default handler.
 */
ZEL_API int32_t ZEL_CALL ZelDrvLink(const void *handle, const ZelDrvHandle *next);

/**
 * @brief Sets the driver's split (::ZM_SPLIT).
 * @param handle  the driver.
 * @param dup     the handle to copy into its `Dup`, or null to clear it.
 * @return the driver's answer: 0 from the default handler.
 */
ZEL_API int32_t ZEL_CALL ZelDrvSplit(const void *handle, const ZelDrvHandle *dup);

/**
 * @brief Asks for the next driver (::ZM_GET_LINK).
 * @param handle     the driver.
 * @param[out] next  receives a copy of its `Destination`, or four zero
 *                   words when it has none.
 * @return 0; ::ZERR_BAD_PARAM (packed) for a null @p next.
 */
ZEL_API int32_t ZEL_CALL ZelDrvGetLink(const void *handle, ZelDrvHandle *next);

/**
 * @brief Asks for the driver's split (::ZM_GET_SPLIT).
 * @param handle    the driver.
 * @param[out] dup  receives a copy of its `Dup`, or four zero words.
 * @return 0; ::ZERR_BAD_PARAM (packed) for a null @p dup.
 */
ZEL_API int32_t ZEL_CALL ZelDrvGetSplit(const void *handle, ZelDrvHandle *dup);

/**
 * @brief Shows the scanner settings dialog (::ZM_SET_DIALOG).
 * @param handle   the driver.
 * @param parent   the parent window (p1).
 * @param unused   not sent.
 * @param options  the dialog's options (p2): ::ZEL_SETDLG_BW_ONLY ...
 *                 (<zel/ui.h>).
 * @return the dialog's outcome. The library's own dialog (the default
 *         handler's): 0 without ::ZEL_SETDLG_RETURN_RESULT in @p options,
 *         and always for an image filter, which gets its configure dialog;
 *         with it, 0 after OK, ::ZERR_CANCELLED after Cancel (the driver's
 *         tags as they were), -1 when no dialog can be shown.
 */
ZEL_API int32_t ZEL_CALL ZelDrvSetDialog(const void *handle, uintptr_t parent, uintptr_t unused,
                                         uintptr_t options);

/**
 * @brief Shows the scan area dialog (::ZM_AREA_DIALOG).
 * @param handle   the driver.
 * @param parent   the parent window (p1).
 * @param unused   not sent.
 * @param options  the dialog's options (p2): ::ZEL_SETDLG_PREVIEW shows the
 *                 page's preview; the other bits do nothing here.
 * @return the dialog's outcome: 0 from the default handler's dialog,
 *         whether it ended with OK or Cancel; ::ZERR_UNKNOWN when it could
 *         not be shown.
 */
ZEL_API int32_t ZEL_CALL ZelDrvAreaDialog(const void *handle, uintptr_t parent, uintptr_t unused,
                                          uintptr_t options);

/**
 * @brief Shows the driver's about box (::ZM_ABOUT_BOX).
 * @param handle  the driver.
 * @param parent  the parent window (p1).
 * @return the dialog's outcome; ::ZERR_CANCELLED from the default handler.
 */
ZEL_API int32_t ZEL_CALL ZelDrvAboutBox(const void *handle, uintptr_t parent);

/**
 * @brief Shows the driver's configure dialog (::ZM_CONFIGURE).
 * @param handle  the driver.
 * @param parent  the parent window (p1).
 * @return the dialog's outcome; ::ZERR_CANCELLED from the default handler.
 */
ZEL_API int32_t ZEL_CALL ZelDrvConfigure(const void *handle, uintptr_t parent);

/**
 * @brief Asks the driver for a numbered text (::ZM_GET_STRING).
 * @param handle      the driver.
 * @param code        the text's code: a source identifier in bits 0-15 (0:
 *                    the driver's own) and the number in negative form in
 *                    bits 16-31, ZEL_STRING_CODE(n) for text n.
 * @param[out] buffer a buffer of at least ::ZEL_TEXT_SIZE bytes (there is no
 *                    size argument): the default handler writes at most that
 *                    many, terminator included; a driver that answers the
 *                    message itself must keep to it too.
 * @return the length of the text written; 0 when neither the driver nor
 *         the library has the text (the buffer then holds "String not found
 *         (<number>)").
 */
ZEL_API int32_t ZEL_CALL ZelDrvGetString(const void *handle, int32_t code, char *buffer);

/**
 * @brief Starts a stack on the driver and down its pipe (::ZM_START_STACK).
 * @param handle      the driver (its driver record).
 * @param[out] child  receives the handle of the new stack record; cleared
 *                    when the start fails.
 * @return 0, or the failing start's negative answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvStartStack(const void *handle, ZelDrvHandle *child);

/**
 * @brief Starts a page in a stack (::ZM_START_PAGE).
 * @param handle      the stack record.
 * @param[out] child  receives the handle of the new page record; cleared
 *                    when the start fails.
 * @return 0, or the failing start's negative answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvStartPage(const void *handle, ZelDrvHandle *child);

/**
 * @brief Starts a zone in a page (::ZM_START_ZONE).
 * @param handle      the page record.
 * @param[out] child  receives the handle of the new zone record; cleared
 *                    when the start fails.
 * @return 0, or the failing start's negative answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvStartZone(const void *handle, ZelDrvHandle *child);

/**
 * @brief Ends a stack, its pages and zones, down the pipe (::ZM_END_STACK).
 * @param handle  the stack record; it is freed, so the handle is invalid
 *                afterwards.
 * @return the first negative answer of the ends, else the last answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvEndStack(const void *handle);

/**
 * @brief Ends a page and its zones, down the pipe (::ZM_END_PAGE).
 * @param handle  the page record; invalid afterwards.
 * @return the first negative answer of the ends, else the last answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvEndPage(const void *handle);

/**
 * @brief Ends a zone down the pipe (::ZM_END_ZONE).
 * @param handle  the zone record; invalid afterwards.
 * @return the first negative answer of the ends, else the last answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvEndZone(const void *handle);

/**
 * @brief Asks a record's type (::ZM_GET_TYPE).
 * @param handle      the record.
 * @param[out] type   receives ::ZEL_RECORD_DRIVER, ::ZEL_RECORD_STACK,
 *                    ::ZEL_RECORD_PAGE or ::ZEL_RECORD_ZONE.
 * @return 0; ::ZERR_BAD_PARAM (packed) for a null @p type.
 */
ZEL_API int32_t ZEL_CALL ZelDrvGetType(const void *handle, uint16_t *type);

/**
 * @brief Starts the data of a zone (::ZM_START_DATA).
 * @param handle  the zone record.
 * @return 0, or the first negative answer down the pipe.
 */
ZEL_API int32_t ZEL_CALL ZelDrvStartData(const void *handle);

/**
 * @brief Sends ::ZM_PUT_DATA through a handle: a pull to the head's zone,
 *        or data to a zone.
 * @param handle  the zone record.
 * @param buffer  the buffer (p2): on a pull, room for @p count bytes; with
 *                data, the bytes.
 * @param count   the buffer's byte count (bits 0-15 of p1).
 * @param upper   bits 16-31 of p1: 0 for image data.
 * @return the zone's answer: 0; ::ZERR_END_OF_ZONE (in any form) on the
 *         pull after the zone's last bytes; another error ends the zone.
 */
ZEL_API int32_t ZEL_CALL ZelDrvPutData(const void *handle, void *buffer, uint16_t count,
                                       uint16_t upper);

/**
 * @brief Sends data on to the next driver: ::ZM_PUT_DATA through the zone
 *        record's `Destination`.
 *
 * What a scanner driver does with the bytes it made in answer to a pull.
 * Given a stack record, it sends the stack's own bytes (::ZM_END_STACK
 * says when) to the next driver's stack record.
 * @param record  the driver's zone record (or stack record).
 * @param buffer  the bytes (p2).
 * @param count   their number (bits 0-15 of p1).
 * @param upper   bits 16-31 of p1: 0 for image data.
 * @return the next driver's answer (a negative one should be the answer to
 *         the pull); 0, nothing sent, when the zone has no destination.
 */
ZEL_API int32_t ZEL_CALL ZelDrvPutDataDest(const ZelDrvD *record, void *buffer, uint16_t count,
                                           uint16_t upper);

/**
 * @brief Forwards the settings of a record and its parents
 *        (::ZM_FORWARD).
 * @param handle  the record whose tags are copied (a zone record: its tags,
 *                its page's, stack's and driver's).
 * @param target  the handle that receives them, or null for the record's
 *                own `Destination`, which then forwards to its own in turn.
 * @return 0, or the first non-zero answer of a tag message.
 */
ZEL_API int32_t ZEL_CALL ZelDrvForward(const void *handle, const ZelDrvHandle *target);

/**
 * @brief Tells the driver a page was loaded (::ZM_PAGE_LOADED).
 * @param handle  the driver.
 * @param p1      driver-defined, sent as p1.
 * @param p2      driver-defined, sent as p2.
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvPageLoaded(const void *handle, uintptr_t p1, uintptr_t p2);

/**
 * @brief Sends a gamma table to the scanner (::ZM_SEND_GAMMA).
 * @param handle  the driver.
 * @param value   driver-defined, sent as p1 (zero-extended).
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvSendGamma(const void *handle, uint16_t value);

/**
 * @brief Sends a dither pattern to the scanner (::ZM_SEND_DITHER).
 * @param handle  the driver.
 * @param value   driver-defined, sent as p1 (zero-extended).
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvSendDither(const void *handle, uint16_t value);

/**
 * @brief Reads a gamma table file (::ZM_READ_GAMMA_FILE).
 * @param handle    the driver.
 * @param value     driver-defined, sent as p1 (zero-extended).
 * @param argument  driver-defined, sent as p2.
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvReadGammaFile(const void *handle, uint16_t value,
                                             uintptr_t argument);

/**
 * @brief Reads a dither pattern file (::ZM_READ_DITHER_FILE).
 * @param handle    the driver.
 * @param value     driver-defined, sent as p1 (zero-extended).
 * @param argument  driver-defined, sent as p2.
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvReadDitherFile(const void *handle, uint16_t value,
                                              uintptr_t argument);

/**
 * @brief Sends scanner parameters (::ZM_SEND_PARAMS).
 * @param handle    the driver.
 * @param value     driver-defined, sent as p1 sign-extended to 32 bits.
 * @param argument  driver-defined, sent as p2.
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvSendParams(const void *handle, int16_t value, uintptr_t argument);

/**
 * @brief A second name of ZelDrvSendParams().
 * @param handle    the driver.
 * @param value     sent as p1, sign-extended.
 * @param argument  sent as p2.
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvSendParamsString(const void *handle, int16_t value,
                                                uintptr_t argument);

/**
 * @brief Reads scanner parameters (::ZM_READ_PARAMS).
 * @param handle    the driver.
 * @param value     driver-defined, sent as p1 sign-extended to 32 bits.
 * @param argument  driver-defined, sent as p2.
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvReadParams(const void *handle, int16_t value, uintptr_t argument);

/**
 * @brief Creates the scanner interface (::ZM_CREATE_IF).
 * @param handle    the driver.
 * @param argument  driver-defined, sent as p1.
 * @param value     driver-defined, sent as p2 (zero-extended).
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvCreateIF(const void *handle, uintptr_t argument, uint16_t value);

/**
 * @brief Opens the scanner interface (::ZM_OPEN_IF).
 * @param handle  the driver.
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvOpenIF(const void *handle);

/**
 * @brief Closes the scanner interface (::ZM_CLOSE_IF).
 * @param handle  the driver.
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvCloseIF(const void *handle);

/**
 * @brief Ejects the page (::ZM_EJECT_PAGE).
 * @param handle  the driver.
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvEjectPage(const void *handle);

/**
 * @brief Runs the scanner's calibration dialog (::ZM_CALIBRATE_DLG).
 * @param handle  the driver.
 * @param parent  the parent window, sent as p1.
 * @param low     driver-defined, bits 0-15 of p2.
 * @param high    driver-defined, bits 16-31 of p2.
 * @return the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelDrvCalibrateDlg(const void *handle, uintptr_t parent, uint16_t low,
                                            uint16_t high);

/** @} */

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_DRIVER_H */
