/*
 * zel/limits.h - sizes of the fixed text areas of the interface.
 *
 * Every buffer that the library fills for a caller has one of these sizes
 * (or a size the caller passes); nothing is ever written past it.
 */
#ifndef ZEL_LIMITS_H
#define ZEL_LIMITS_H

/* A driver text: ZM_GET_STRING answers and ZelDrvGetError's driver texts. */
#define ZEL_TEXT_SIZE 132
/* A path, terminator included. */
#define ZEL_PATH_SIZE 261
/* A driver name, model text or companion name, terminator included. */
#define ZEL_NAME_SIZE 512
/* Work area of ZelLoadString. */
#define ZEL_STRING_WORK_SIZE 1024
/* Longest element of a pipe text, without terminator. */
#define ZEL_PIPE_ELEMENT_MAX 51
/* Largest private area a driver may ask for with ZM_DRIVER_EXTRA and the
 * stack, page and zone extra messages; a larger answer refuses the start. */
#define ZEL_PRIVATE_AREA_MAX 0x1000000

#endif /* ZEL_LIMITS_H */
