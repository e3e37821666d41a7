/**
 * @file zel/limits.h
 * @brief Sizes of the fixed text areas of the interface.
 */
#ifndef ZEL_LIMITS_H
#define ZEL_LIMITS_H

/**
 * @defgroup zel_limits Text area sizes
 * @brief The sizes of the fixed buffers of the interface.
 *
 * Every buffer that the library fills for a caller has one of these sizes
 * or a size the caller passes; nothing is ever written past it. Sizes
 * count the terminating zero.
 * @{
 */

/** A driver text, terminator included: what ZM_GET_STRING and
 *  ZelDrvGetString() write at most, and the driver texts ZelDrvGetError()
 *  asks for. */
#define ZEL_TEXT_SIZE 132
/** A path, terminator included. */
#define ZEL_PATH_SIZE 261
/** A driver name, model text or companion name, terminator included (the
 *  buffers of ZM_GET_COMPANION and ZM_SET_MODEL). */
#define ZEL_NAME_SIZE 512
/** Longest numbered text plus its terminator: ZelLoadString() reads a text
 *  into a work area of this size, so a longer text is cut to
 *  ZEL_STRING_WORK_SIZE - 1 characters. */
#define ZEL_STRING_WORK_SIZE 1024
/** Longest element of a pipe text, without terminator. */
#define ZEL_PIPE_ELEMENT_MAX 51
/** Largest private area a driver may ask for with ::ZM_DRIVER_EXTRA and the
 *  stack, page and zone extra messages; a larger answer refuses the start
 *  with ::ZERR_BAD_PARAM. */
#define ZEL_PRIVATE_AREA_MAX 0x1000000

/** @} */

#endif /* ZEL_LIMITS_H */
