/*
 * zel/pipe.h - editing a pipe of drivers and running a zone through it.
 *
 * A pipe is a chain of driver records linked through their Destination
 * handles; the caller holds the head's handle. The editing functions walk
 * and change the chain with the link messages only (ZM_GET_LINK, ZM_LINK),
 * so they work on drivers that answer those messages themselves. Cutting a
 * pipe unloads nothing: the caller owns the drivers cut off.
 *
 * A link designates a driver when its procedure and its Self are both set;
 * a driver is recognised by its Self (its record), whatever procedure a
 * splice has put in front of it. A walk that meets a record twice, or more
 * than ZEL_PIPE_DRIVERS_MAX drivers, stops with ZERR_BAD_PARAM: such a
 * chain has no tail. head may be a ZelDrvHandle or a record.
 */
#ifndef ZEL_PIPE_H
#define ZEL_PIPE_H

#include "driver.h"

ZEL_EXTERN_C_BEGIN

/* Most drivers a pipe may hold. */
#define ZEL_PIPE_DRIVERS_MAX 1024

/* Copies the handle of the pipe's last driver to *pTail. A head with a null
 * procedure is its own tail. Returns 0, ZERR_BAD_PARAM (a null argument, a
 * chain that runs in a circle), or the error of a ZM_GET_LINK; *pTail is
 * written only on success. */
ZEL_API int32_t ZEL_CALL ZelDrvGetTail(const void *head, ZelDrvHandle *pTail);

/* Links the driver (or pipe) pNew behind the pipe's tail and returns the
 * tail's answer to ZM_LINK. Refused, with nothing changed:
 * ZERR_BAD_PARAM for a null argument or when pNew, or a driver behind it,
 * is already part of the pipe (the pipe would run in a circle);
 * ZERR_NOT_LOADED when the head or pNew designates no driver. */
ZEL_API int32_t ZEL_CALL ZelDrvAppend(const void *head, const ZelDrvHandle *pNew);

/* Cuts the pipe before pTarget: its predecessor's destination is cleared
 * (ZM_LINK with null) and its answer returned. ZERR_NOT_IN_PIPE when
 * pTarget is not reachable from the head (the head itself cannot be cut
 * from itself); ZERR_BAD_PARAM for a null argument or a circular chain; or
 * the error of a ZM_GET_LINK. A failed call changes nothing. */
ZEL_API int32_t ZEL_CALL ZelDrvChopBeforeDriver(const void *head, const ZelDrvHandle *pTarget);

/* Cuts the pipe's last driver off: ZelDrvChopBeforeDriver with the tail.
 * A one-driver pipe answers ZERR_NOT_IN_PIPE and stays as it is. */
ZEL_API int32_t ZEL_CALL ZelDrvChopTail(const void *head);

/* ---- Running a zone ---------------------------------------------------- *
 * A zone runs in a stack and a page started at the head of the pipe; the
 * starts and ends reach every driver of the pipe. Data is pulled with
 * ZM_PUT_DATA through the head's zone until a pull answers "End of zone."
 * (ZERR_END_OF_ZONE in any form, plain or packed with a source). */

/* The state of a zone run step by step. A handle whose procedure is null
 * has not been started. */
typedef struct ZelDrvRunContext {
    ZelDrvHandle Stack;
    ZelDrvHandle Page;
    ZelDrvHandle Zone;
    uint32_t DataStarted; /* set once ZM_FORWARD and ZM_START_DATA went out */
} ZelDrvRunContext;

/* Starts a stack, a page and a zone at head, forwards the settings down the
 * pipe, starts the data and pulls buffers of count bytes into buffer until
 * the zone ends; then ends the zone, page and stack that started. Returns 0
 * when the zone ended normally, else the first error (an error of an end
 * counts only when everything before succeeded). ZERR_BAD_PARAM for a null
 * head, ZERR_NOT_LOADED for a head without procedure. */
ZEL_API int32_t ZEL_CALL ZelRunZone(const void *head, void *buffer, uint16_t count);

/* Starts a stack, a page and a zone at head and stores the new run context
 * in *ppContext. Returns 0, or the failing start's answer with null in
 * *ppContext and whatever did start ended again (ZERR_NO_MEMORY when the
 * context cannot be had, ZERR_BAD_PARAM for a null argument,
 * ZERR_NOT_LOADED for a head without procedure). */
ZEL_API int32_t ZEL_CALL ZelDrvRunStart(const void *head, ZelDrvRunContext **ppContext);

/* One pull: before the first, ZM_FORWARD and ZM_START_DATA go to the zone
 * (a non-zero answer of either is returned and the next step tries them
 * again). Returns the answer of ZM_PUT_DATA (a | b << 16, buffer) sent
 * through the zone; "End of zone." when the zone is done.
 * ZERR_CONTROL_SOFTWARE for a null context. */
ZEL_API int32_t ZEL_CALL ZelDrvRunStep(ZelDrvRunContext *context, void *buffer, uint16_t a,
                                       uint16_t b);

/* Ends the zone, page and stack of the context that started, frees the
 * context and returns 0 or the first non-zero end answer.
 * ZERR_CONTROL_SOFTWARE for a null context. */
ZEL_API int32_t ZEL_CALL ZelDrvRunDone(ZelDrvRunContext *context);

ZEL_EXTERN_C_END

#endif /* ZEL_PIPE_H */
