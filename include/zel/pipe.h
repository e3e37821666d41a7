/**
 * @file zel/pipe.h
 * @brief Editing a pipe of drivers and running a zone through it.
 */
#ifndef ZEL_PIPE_H
#define ZEL_PIPE_H

#include "driver.h"

/**
 * @defgroup zel_pipe Pipes and zones
 * @brief Finding a pipe's tail, appending to it, cutting it; running a zone
 * through it.
 *
 * A pipe is a chain of driver records linked through their `Destination`
 * handles; the caller holds the head's handle. The editing functions walk
 * and change the chain with the link messages only (::ZM_GET_LINK,
 * ::ZM_LINK), so they work on drivers that answer those messages
 * themselves. Cutting a pipe unloads nothing: the caller owns the drivers
 * cut off.
 *
 * A link designates a driver when its procedure and its `Self` are both
 * set; a driver is recognised by its `Self` (its record), whatever
 * procedure a splice has put in front of it. A walk that meets a record
 * twice, or more than ::ZEL_PIPE_DRIVERS_MAX drivers, stops with
 * ::ZERR_BAD_PARAM: such a chain has no tail. @c head may be a
 * ::ZelDrvHandle or a record.
 *
 * A zone runs in a stack and a page started at the head of the pipe; the
 * starts and ends reach every driver of the pipe. Data is pulled with
 * ::ZM_PUT_DATA through the head's zone until a pull answers "End of zone."
 * (::ZERR_END_OF_ZONE in any form, plain or packed with a source).
 *
 * Threads: a pipe and its run context are used by one thread at a time.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** Most drivers a pipe may hold. */
#define ZEL_PIPE_DRIVERS_MAX 1024

/**
 * @brief Finds the pipe's last driver.
 * @param head        the pipe's head. A head with a null procedure is its
 *                    own tail.
 * @param[out] pTail  receives a copy of the tail's handle; written only on
 *                    success.
 * @return 0; the error of a ::ZM_GET_LINK;
 * @retval ZERR_BAD_PARAM  a null argument, or a chain that runs in a circle.
 */
ZEL_API int32_t ZEL_CALL ZelDrvGetTail(const void *head, ZelDrvHandle *pTail);

/**
 * @brief Links a driver (or a pipe) behind the pipe's tail.
 * @param head  the pipe's head.
 * @param pNew  the driver to append; its own destinations come along.
 * @return the tail's answer to ::ZM_LINK (0); the error of a ::ZM_GET_LINK.
 *         Refused, with nothing changed:
 * @retval ZERR_BAD_PARAM   a null argument, or @p pNew (or a driver behind
 *                          it) is part of the pipe already: the pipe would
 *                          run in a circle.
 * @retval ZERR_NOT_LOADED  the head or @p pNew designates no driver.
 */
ZEL_API int32_t ZEL_CALL ZelDrvAppend(const void *head, const ZelDrvHandle *pNew);

/**
 * @brief Cuts the pipe before a driver: its predecessor's destination is
 *        cleared (::ZM_LINK with null). A failed call changes nothing.
 * @param head     the pipe's head.
 * @param pTarget  the driver to cut off, with everything behind it (found by
 *                 its `Self`).
 * @return the predecessor's answer to ::ZM_LINK (0); the error of a
 *         ::ZM_GET_LINK;
 * @retval ZERR_NOT_IN_PIPE  @p pTarget is not reachable from the head (the
 *                           head itself cannot be cut from itself).
 * @retval ZERR_BAD_PARAM    a null argument, or a circular chain.
 */
ZEL_API int32_t ZEL_CALL ZelDrvChopBeforeDriver(const void *head, const ZelDrvHandle *pTarget);

/**
 * @brief Cuts the pipe's last driver off: ZelDrvChopBeforeDriver() with the
 *        tail.
 * @param head  the pipe's head.
 * @return as ZelDrvChopBeforeDriver(); a one-driver pipe answers
 *         ::ZERR_NOT_IN_PIPE and stays as it is.
 */
ZEL_API int32_t ZEL_CALL ZelDrvChopTail(const void *head);

/** @brief The state of a zone run step by step (ZelDrvRunStart()). A handle
 *  whose procedure is null has not been started. */
typedef struct ZelDrvRunContext {
    ZelDrvHandle Stack;   /**< the stack started at the head */
    ZelDrvHandle Page;    /**< the page started in it */
    ZelDrvHandle Zone;    /**< the zone started in it */
    uint32_t DataStarted; /**< set once ::ZM_FORWARD and ::ZM_START_DATA went out */
} ZelDrvRunContext;

/**
 * @brief Runs one zone through the pipe in one call.
 *
 * Starts a stack, a page and a zone at the head, forwards the settings down
 * the pipe, starts the data and pulls buffers of @p count bytes into
 * @p buffer until the zone ends; then ends the zone, page and stack that
 * started. A driver that never ends its zone keeps the call running.
 * @param head    the pipe's head.
 * @param buffer  the pull buffer, @p count bytes.
 * @param count   its size (bits 0-15 of each pull's p1).
 * @return 0 when the zone ended normally ("End of zone."), else the first
 *         error (an error of an end counts only when everything before
 *         succeeded);
 * @retval ZERR_BAD_PARAM         a null head.
 * @retval ZERR_NOT_LOADED        a head without procedure.
 * @retval ZERR_CONTROL_SOFTWARE  a start that answered success but gave no
 *                                record.
 */
ZEL_API int32_t ZEL_CALL ZelRunZone(const void *head, void *buffer, uint16_t count);

/**
 * @brief Starts a stack, a page and a zone at the head, for a zone run step
 *        by step.
 * @param head             the pipe's head.
 * @param[out] ppContext   receives the new run context (free it with
 *                         ZelDrvRunDone()), or null on failure.
 * @return 0, or the failing start's answer (a start must answer exactly 0),
 *         with null in *ppContext and whatever did start ended again;
 * @retval ZERR_NO_MEMORY   the context cannot be had.
 * @retval ZERR_BAD_PARAM   a null argument.
 * @retval ZERR_NOT_LOADED  a head without procedure.
 */
ZEL_API int32_t ZEL_CALL ZelDrvRunStart(const void *head, ZelDrvRunContext **ppContext);

/**
 * @brief One pull through the zone.
 *
 * Before the first pull, ::ZM_FORWARD and ::ZM_START_DATA go to the zone; a
 * non-zero answer of either is returned, and the next step tries them
 * again.
 * @param context  the run context.
 * @param buffer   the pull buffer (p2).
 * @param count    its size in bytes (bits 0-15 of p1).
 * @param upper    bits 16-31 of p1: 0 for image data.
 * @return the zone's answer to ::ZM_PUT_DATA: 0 while data comes,
 *         ::ZERR_END_OF_ZONE (in any form) when the zone is done;
 * @retval ZERR_CONTROL_SOFTWARE  a null context, or one without a zone.
 */
ZEL_API int32_t ZEL_CALL ZelDrvRunStep(ZelDrvRunContext *context, void *buffer, uint16_t count,
                                       uint16_t upper);

/**
 * @brief Ends the zone, page and stack of the context that started, and
 *        frees the context.
 * @param context  the run context; invalid afterwards.
 * @return 0, or the first non-zero end answer;
 * @retval ZERR_CONTROL_SOFTWARE  a null context.
 */
ZEL_API int32_t ZEL_CALL ZelDrvRunDone(ZelDrvRunContext *context);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_PIPE_H */
