// Pieces of the default message handler shared by its two source files:
// the forms of its answers, passing a message down the pipe, and the
// record lifecycle (driver and child records, data start, forwarding).
#ifndef ZEL_CORE_DEFAULT_HANDLER_H
#define ZEL_CORE_DEFAULT_HANDLER_H

#include <zel/driver.h>

#include <cstdint>

namespace zel::handler {

// The handler's own answer for status: only the low 16 bits count, as a
// signed number n; n >= 0 is the answer, a negative n is packed with the
// record's Error as source (no source without a record).
int32_t LocalAnswer(const ZelDrvD *record, int32_t status);

// Sends to the split (bits 12-15 of the message cleared, unless the
// message carries ZM_NO_SPLIT) and then to the destination (the message as
// it is); the first non-zero answer is the answer, else local.
int32_t PassDown(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2, int32_t local);

// Calls the record's own procedure (the default handler for a record that
// has none) with target as the record argument.
int32_t SendThroughOwnProcedure(const ZelDrvD *record, ZelDrvD *target, uint32_t message,
                                uintptr_t p1, uintptr_t p2);
inline int32_t SendToSelf(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    return SendThroughOwnProcedure(record, record, message, p1, p2);
}

// ZM_START_DRIVER: creates the driver record for the loader's handle.
int32_t StartDriver(ZelDrvHandle *loader);
// ZM_START_STACK, ZM_START_PAGE, ZM_START_ZONE: a child here and down the
// pipe; child receives its handle (cleared when the start fails).
int32_t StartChild(ZelDrvD *parent, uint32_t message, uintptr_t p1, ZelDrvHandle *child);
// ZM_END_DRIVER to ZM_END_ZONE: ends the record's children, then (but for
// a driver record) the records it links to, and frees it.
int32_t EndRecord(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2);
// ZM_START_DATA.
int32_t StartData(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2);
// ZM_FORWARD: copies the tags of the record and its ancestors to target
// (the record's destination when null).
int32_t Forward(ZelDrvD *record, const ZelDrvHandle *target, uintptr_t p2);

}  // namespace zel::handler

#endif
