// Driver records and handles: record creation and the field accessors (the
// senders are in runtime/senders.cpp).

#include <zel/driver.h>
#include <zel/errors.h>
#include <zel/memory.h>

#include <cstring>

ZEL_API int32_t ZEL_CALL ZelDrvEnd(uintptr_t, uintptr_t) { return 0; }

ZEL_API int32_t ZEL_CALL ZelDrvSetInst(uintptr_t a, uintptr_t b) { return ZelDrvEnd(a, b); }

// Hands back the record and the start of its private area. A null record also answers 0 but leaves
// both outputs untouched, so callers must set them beforehand.
ZEL_API int32_t ZEL_CALL ZelDrvBegin(ZelDrvD *record, uintptr_t a, uintptr_t, uintptr_t c,
                                     ZelDrvD **ppRecord, void **ppPrivate) {
    ZelDrvEnd(a, c);
    if (!record) return 0;
    if (ppRecord) *ppRecord = record;
    // The cast makes the addition count bytes rather than whole records. Size is read from the
    // record, so a value changed through ZelDrvDSize moves this pointer.
    if (ppPrivate) *ppPrivate = reinterpret_cast<unsigned char *>(record) + record->Size;
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelDrvDCreate(ZelDrvD **ppRecord, uint16_t extra) {
    if (!ppRecord) return ZERR_BAD_PARAM;
    // The whole header, InsertedMain included, comes before the private
    // area, and Size says where that area starts.
    auto *record = static_cast<ZelDrvD *>(ZelMemAlloc(sizeof(ZelDrvD) + extra, ZEL_MEM_ZERO));
    *ppRecord = record;
    // *ppRecord has already been set to null here, so a failed call leaves no stale pointer with
    // the caller.
    if (!record) return ZERR_NO_MEMORY;
    record->Size = sizeof(ZelDrvD);
    return 0;
}

// Releases only the record's own block, private area included; whatever its fields point to is
// left alone.
ZEL_API int32_t ZEL_CALL ZelDrvDFree(ZelDrvD *record) { return ZelMemFree(record); }

// These accessors return the field's address, so callers read and write the record through it. The
// record must not be null, and the pointer is good only until the record is freed.
ZEL_API uint32_t *ZEL_CALL ZelDrvDSize(ZelDrvD *r) { return &r->Size; }
ZEL_API struct ZelTagD **ZEL_CALL ZelDrvDTags(ZelDrvD *r) { return &r->Tags; }
ZEL_API struct ZelTagD **ZEL_CALL ZelDrvDhTagCache(ZelDrvD *r) { return &r->hTagCache; }
ZEL_API uint16_t *ZEL_CALL ZelDrvDwTagCache(ZelDrvD *r) { return &r->wTagCache; }
ZEL_API void **ZEL_CALL ZelDrvDhChoiceList(ZelDrvD *r) { return &r->hChoiceList; }
ZEL_API uint32_t *ZEL_CALL ZelDrvDnChoiceSize(ZelDrvD *r) { return &r->nChoiceSize; }
ZEL_API ZelDrvHandle **ZEL_CALL ZelDrvDChoiceDriver(ZelDrvD *r) { return &r->ChoiceDriver; }
ZEL_API uint16_t *ZEL_CALL ZelDrvDError(ZelDrvD *r) { return &r->Error; }
ZEL_API uint16_t *ZEL_CALL ZelDrvDHErrorID(ZelDrvD *r) { return &r->HErrorID; }
ZEL_API ZelDrvHandle *ZEL_CALL ZelDrvDDup(ZelDrvD *r) { return &r->Dup; }
// Shares the Dup handle: a write through either accessor shows in the other.
ZEL_API ZelDrvHandle *ZEL_CALL ZelDrvRunZone(ZelDrvD *r) { return ZelDrvDDup(r); }
ZEL_API ZelDrvHandle *ZEL_CALL ZelDrvDDestination(ZelDrvD *r) { return &r->Destination; }
ZEL_API ZelDrvD **ZEL_CALL ZelDrvDParent(ZelDrvD *r) { return &r->Parent; }
ZEL_API ZelDrvD **ZEL_CALL ZelDrvDChild(ZelDrvD *r) { return &r->Child; }
ZEL_API ZelDrvD **ZEL_CALL ZelDrvDSib(ZelDrvD *r) { return &r->Sib; }
ZEL_API uint16_t *ZEL_CALL ZelDrvDwType(ZelDrvD *r) { return &r->wType; }
ZEL_API void **ZEL_CALL ZelDrvDFilter(ZelDrvD *r) { return &r->Filter; }
ZEL_API uintptr_t *ZEL_CALL ZelDrvDlpfnOld(ZelDrvD *r) { return &r->lpfnOld; }
ZEL_API ZelDrvProc *ZEL_CALL ZelDrvDFilterMain(ZelDrvD *r) { return &r->FilterMain; }

// Packs the code into the high 16 bits and the record's HErrorID into the low 16: code 5 with
// HErrorID 2 gives 0x00050002. Without a record the low half is 0.
ZEL_API int32_t ZEL_CALL ZelError(const ZelDrvD *record, int16_t code) {
    uint32_t source = record ? record->HErrorID : 0;
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(code)) << 16) | source);
}

ZEL_API int32_t ZEL_CALL ZelDrvGetVersion(const void *handle, void *buffer, int16_t *pVersion) {
    // Zeroed first, so an answer that is never filled in reads as version 0 with status 0.
    unsigned char answer[4] = {0, 0, 0, 0};
    ZelDrvGetError(nullptr, handle, ZEL_VERSION_QUERY, reinterpret_cast<char *>(answer),
                   sizeof answer);
    if (buffer) std::memcpy(buffer, answer, sizeof answer);
    if (answer[0] != 0) {
        if (pVersion) *pVersion = 0;
        return ZERR_WRONG_VERSION;
    }
    // The third byte is taken as signed: 0xFF becomes -1, not 255.
    if (pVersion) *pVersion = static_cast<int16_t>(static_cast<signed char>(answer[2]));
    return 0;
}
