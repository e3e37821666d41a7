/*
 * zel/driver.h - driver procedures, handles, driver records, the message
 * senders, the record accessors and the message wrappers.
 *
 * Word widths: the message arguments p1 and p2, the four words of a
 * ZelDrvHandle and every record field that can hold an address are
 * pointer-wide. Numeric words travel zero-extended in their low 32 bits
 * (a receiver reads (uint32_t)p1); two 16-bit quantities are packed
 * a | b << 16 in those low 32 bits. Statuses are signed 32-bit.
 */
#ifndef ZEL_DRIVER_H
#define ZEL_DRIVER_H

#include "platform.h"

ZEL_EXTERN_C_BEGIN

typedef struct ZelDrvD ZelDrvD;
struct ZelTagD;

/* The driver procedure: status = proc(record, message, p1, p2). record is
 * the Self word of the handle the message is sent through; it is null only
 * for ZM_GET_COMPANION, ZM_DRIVER_EXTRA and ZM_START_DRIVER. */
typedef int32_t(ZEL_CALL *ZelDrvProc)(ZelDrvD *record, uint32_t message, uintptr_t p1,
                                      uintptr_t p2);

/* The companion block: the procedure and module of the companion module a
 * driver names when it is loaded. */
typedef struct ZelDrvCompanion {
    ZelDrvProc lpfnProc;
    void *hModule;
} ZelDrvCompanion;

#if defined(__GNUC__) || defined(__clang__)
#define ZEL_MAY_ALIAS __attribute__((may_alias))
#else
#define ZEL_MAY_ALIAS
#endif

/* The four words through which callers and records address a driver. A
 * driver record starts with the same four words, so a record may be
 * passed wherever a handle is asked for. */
typedef struct ZEL_MAY_ALIAS ZelDrvHandle {
    ZelDrvProc lpfnProc;   /* null: the handle designates no driver */
    void *hModule;         /* module of the driver file; ZEL_HMODULE_PROC for a
                              driver given as a procedure; 0 in records */
    ZelDrvD *Self;         /* first argument of every message; null: absent */
    ZelDrvCompanion *Companion;
} ZelDrvHandle;

/* hModule of a driver that was given to ZelDrvLoad as a procedure. */
#define ZEL_HMODULE_PROC ((void *)~(uintptr_t)0)
/* hModule of a driver served by the 16-bit thunk layer (never on Linux). */
#define ZEL_HMODULE_THUNK ((void *)(uintptr_t)0x95959595u)
/* lpfnOld value that asks ZelDrvInitialize for the page-size splice. */
#define ZEL_LPFNOLD_REQUEST (~(uintptr_t)0)

/* Record types (wType). */
#define ZEL_RECORD_DRIVER 0
#define ZEL_RECORD_STACK 1
#define ZEL_RECORD_PAGE 2
#define ZEL_RECORD_ZONE 3

/* The driver record: one per loaded driver and one per started stack, page
 * and zone. The fields from lpfnProc to FilterMain form the public header
 * that drivers reach through the accessors; InsertedMain follows in the
 * records the library creates. The driver's private area begins Size bytes
 * from the start of the record. */
struct ZelDrvD {
    ZelDrvProc lpfnProc;
    void *hModule;
    ZelDrvD *Self;
    ZelDrvCompanion *Companion;
    uint32_t Size;
    struct ZelTagD *Tags;
    struct ZelTagD *hTagCache;
    uint16_t wTagCache;
    void *hChoiceList;
    uint32_t nChoiceSize;
    ZelDrvHandle *ChoiceDriver;
    uint16_t Error;
    uint16_t HErrorID;
    ZelDrvHandle Dup;
    ZelDrvHandle Destination;
    ZelDrvD *Parent;
    ZelDrvD *Child;
    ZelDrvD *Sib;
    uint16_t wType;
    void *Filter;
    uintptr_t lpfnOld;
    ZelDrvProc FilterMain;
    ZelDrvProc InsertedMain;
};

/* A driver record seen as the handle at its head. */
#define ZEL_RECORD_HANDLE(record) ((ZelDrvHandle *)(record))

/* The record's private area, which begins Size bytes from its start. */
static inline void *ZelDrvDPrivate(ZelDrvD *record) {
    return (unsigned char *)record + record->Size;
}

/* The driver record that a stack, page or zone record belongs to (a driver
 * record is its own): the end of the record's Parent chain. */
static inline ZelDrvD *ZelDrvDDriver(ZelDrvD *record) {
    while (record && record->Parent) record = record->Parent;
    return record;
}

/* The entry every driver module exports. */
#define ZEL_DRIVER_ENTRY "ZelMain"

/* ---- Senders ---------------------------------------------------------- */

/* Calls handle's procedure with (handle's Self, message, p1, p2). handle is
 * a ZelDrvHandle or a record. Nothing is checked: do not send through a
 * handle whose lpfnProc is null. */
ZEL_API int32_t ZEL_CALL ZelDrvSend(const void *handle, uint32_t message, uintptr_t p1,
                                    uintptr_t p2);
/* Send through the record's Destination (or Dup); 0 when that link is absent. */
ZEL_API int32_t ZEL_CALL ZelDrvSendDest(const ZelDrvD *record, uint32_t message, uintptr_t p1,
                                        uintptr_t p2);
ZEL_API int32_t ZEL_CALL ZelDrvSendDup(const ZelDrvD *record, uint32_t message, uintptr_t p1,
                                       uintptr_t p2);

/* The default message handler, to which a driver passes every message it
 * does not handle itself. ZelDrvDefault forwards to ZelDrvDefault2. */
ZEL_API int32_t ZEL_CALL ZelDrvDefault2(ZelDrvD *record, uint32_t message, uintptr_t p1,
                                        uintptr_t p2);
ZEL_API int32_t ZEL_CALL ZelDrvDefault(ZelDrvD *record, uint32_t message, uintptr_t p1,
                                       uintptr_t p2);

/* For the top of a driver procedure: stores record in *ppRecord and, when
 * ppPrivate is not null, the record's private area in *ppPrivate. With a
 * null record nothing is written. a, b, c are not used. Returns 0. */
ZEL_API int32_t ZEL_CALL ZelDrvBegin(ZelDrvD *record, uintptr_t a, uintptr_t b, uintptr_t c,
                                     ZelDrvD **ppRecord, void **ppPrivate);
ZEL_API int32_t ZEL_CALL ZelDrvEnd(uintptr_t a, uintptr_t b);
ZEL_API int32_t ZEL_CALL ZelDrvSetInst(uintptr_t a, uintptr_t b);

/* Allocates a zero-filled record with extra bytes of private area behind
 * the full header (Size set); *ppRecord receives it or null. Returns 0, or
 * ZERR_NO_MEMORY. ZelDrvDFree frees it. */
ZEL_API int32_t ZEL_CALL ZelDrvDCreate(ZelDrvD **ppRecord, uint16_t extra);
ZEL_API int32_t ZEL_CALL ZelDrvDFree(ZelDrvD *record);

/* ---- Accessors: the address of one field of the record ---------------- */

ZEL_API uint32_t *ZEL_CALL ZelDrvDSize(ZelDrvD *record);
ZEL_API struct ZelTagD **ZEL_CALL ZelDrvDTags(ZelDrvD *record);
ZEL_API struct ZelTagD **ZEL_CALL ZelDrvDhTagCache(ZelDrvD *record);
ZEL_API uint16_t *ZEL_CALL ZelDrvDwTagCache(ZelDrvD *record);
ZEL_API void **ZEL_CALL ZelDrvDhChoiceList(ZelDrvD *record);
ZEL_API uint32_t *ZEL_CALL ZelDrvDnChoiceSize(ZelDrvD *record);
ZEL_API ZelDrvHandle **ZEL_CALL ZelDrvDChoiceDriver(ZelDrvD *record);
ZEL_API uint16_t *ZEL_CALL ZelDrvDError(ZelDrvD *record);
ZEL_API uint16_t *ZEL_CALL ZelDrvDHErrorID(ZelDrvD *record);
ZEL_API ZelDrvHandle *ZEL_CALL ZelDrvDDup(ZelDrvD *record);
/* A second name of ZelDrvDDup. */
ZEL_API ZelDrvHandle *ZEL_CALL ZelDrvRunZone(ZelDrvD *record);
ZEL_API ZelDrvHandle *ZEL_CALL ZelDrvDDestination(ZelDrvD *record);
ZEL_API ZelDrvD **ZEL_CALL ZelDrvDParent(ZelDrvD *record);
ZEL_API ZelDrvD **ZEL_CALL ZelDrvDChild(ZelDrvD *record);
ZEL_API ZelDrvD **ZEL_CALL ZelDrvDSib(ZelDrvD *record);
ZEL_API uint16_t *ZEL_CALL ZelDrvDwType(ZelDrvD *record);
ZEL_API void **ZEL_CALL ZelDrvDFilter(ZelDrvD *record);
ZEL_API uintptr_t *ZEL_CALL ZelDrvDlpfnOld(ZelDrvD *record);
ZEL_API ZelDrvProc *ZEL_CALL ZelDrvDFilterMain(ZelDrvD *record);

/* code << 16 | the record's HErrorID: the form of a driver's own codes. */
ZEL_API int32_t ZEL_CALL ZelError(const ZelDrvD *record, int16_t code);

/* Writes the library's minor version number to *pVersion and returns 0;
 * ZERR_WRONG_VERSION when the library answers no version. buffer receives
 * the 4-byte version answer when it is not null. */
ZEL_API int32_t ZEL_CALL ZelDrvGetVersion(const void *handle, void *buffer, int16_t *pVersion);

/* ---- Message wrappers ------------------------------------------------- *
 * Each sends one message through handle (a ZelDrvHandle or a record) and
 * returns the receiver's status. 16-bit arguments are zero-extended unless
 * the parameter is signed. */

ZEL_API int32_t ZEL_CALL ZelDrvLink(const void *handle, const ZelDrvHandle *next);
ZEL_API int32_t ZEL_CALL ZelDrvSplit(const void *handle, const ZelDrvHandle *dup);
ZEL_API int32_t ZEL_CALL ZelDrvGetLink(const void *handle, ZelDrvHandle *next);
ZEL_API int32_t ZEL_CALL ZelDrvGetSplit(const void *handle, ZelDrvHandle *dup);
ZEL_API int32_t ZEL_CALL ZelDrvSetDialog(const void *handle, uintptr_t parent, uintptr_t unused,
                                         uintptr_t options);
ZEL_API int32_t ZEL_CALL ZelDrvAreaDialog(const void *handle, uintptr_t parent, uintptr_t unused,
                                          uintptr_t options);
ZEL_API int32_t ZEL_CALL ZelDrvAboutBox(const void *handle, uintptr_t parent);
ZEL_API int32_t ZEL_CALL ZelDrvConfigure(const void *handle, uintptr_t parent);
ZEL_API int32_t ZEL_CALL ZelDrvGetString(const void *handle, int32_t code, char *buffer);
ZEL_API int32_t ZEL_CALL ZelDrvStartStack(const void *handle, ZelDrvHandle *child);
ZEL_API int32_t ZEL_CALL ZelDrvStartPage(const void *handle, ZelDrvHandle *child);
ZEL_API int32_t ZEL_CALL ZelDrvStartZone(const void *handle, ZelDrvHandle *child);
ZEL_API int32_t ZEL_CALL ZelDrvEndStack(const void *handle);
ZEL_API int32_t ZEL_CALL ZelDrvEndPage(const void *handle);
ZEL_API int32_t ZEL_CALL ZelDrvEndZone(const void *handle);
ZEL_API int32_t ZEL_CALL ZelDrvGetType(const void *handle, uint16_t *type);
ZEL_API int32_t ZEL_CALL ZelDrvStartData(const void *handle);
ZEL_API int32_t ZEL_CALL ZelDrvPutData(const void *handle, void *buffer, uint16_t b, uint16_t c);
ZEL_API int32_t ZEL_CALL ZelDrvPutDataDest(const ZelDrvD *record, void *buffer, uint16_t b,
                                           uint16_t c);
ZEL_API int32_t ZEL_CALL ZelDrvForward(const void *handle, const ZelDrvHandle *target);
ZEL_API int32_t ZEL_CALL ZelDrvPageLoaded(const void *handle, uintptr_t a, uintptr_t b);
ZEL_API int32_t ZEL_CALL ZelDrvSendGamma(const void *handle, uint16_t a);
ZEL_API int32_t ZEL_CALL ZelDrvSendDither(const void *handle, uint16_t a);
ZEL_API int32_t ZEL_CALL ZelDrvReadGammaFile(const void *handle, uint16_t a, uintptr_t b);
ZEL_API int32_t ZEL_CALL ZelDrvReadDitherFile(const void *handle, uint16_t a, uintptr_t b);
ZEL_API int32_t ZEL_CALL ZelDrvSendParams(const void *handle, int16_t a, uintptr_t b);
ZEL_API int32_t ZEL_CALL ZelDrvSendParamsString(const void *handle, int16_t a, uintptr_t b);
ZEL_API int32_t ZEL_CALL ZelDrvReadParams(const void *handle, int16_t a, uintptr_t b);
ZEL_API int32_t ZEL_CALL ZelDrvCreateIF(const void *handle, uintptr_t a, uint16_t b);
ZEL_API int32_t ZEL_CALL ZelDrvOpenIF(const void *handle);
ZEL_API int32_t ZEL_CALL ZelDrvCloseIF(const void *handle);
ZEL_API int32_t ZEL_CALL ZelDrvEjectPage(const void *handle);
ZEL_API int32_t ZEL_CALL ZelDrvCalibrateDlg(const void *handle, uintptr_t a, uint16_t b,
                                            uint16_t c);

ZEL_EXTERN_C_END

#endif /* ZEL_DRIVER_H */
