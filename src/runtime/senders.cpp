// The senders: a message to a driver is a call of the procedure of its
// handle (or record) with the handle's record. They need nothing from any
// layer, and every layer from tags up sends (the settings files ask drivers
// to save and restore their tags), so they live here, below all of them.

#include <zel/driver.h>

namespace {

const ZelDrvHandle *AsHandle(const void *handle) { return static_cast<const ZelDrvHandle *>(handle); }

}  // namespace

ZEL_API int32_t ZEL_CALL ZelDrvSend(const void *handle, uint32_t message, uintptr_t p1,
                                    uintptr_t p2) {
    const ZelDrvHandle *h = AsHandle(handle);
    return h->lpfnProc(h->Self, message, p1, p2);
}

ZEL_API int32_t ZEL_CALL ZelDrvSendDest(const ZelDrvD *record, uint32_t message, uintptr_t p1,
                                        uintptr_t p2) {
    if (!record || !record->Destination.Self) return 0;
    return ZelDrvSend(&record->Destination, message, p1, p2);
}

ZEL_API int32_t ZEL_CALL ZelDrvSendDup(const ZelDrvD *record, uint32_t message, uintptr_t p1,
                                       uintptr_t p2) {
    if (!record || !record->Dup.Self) return 0;
    return ZelDrvSend(&record->Dup, message, p1, p2);
}
