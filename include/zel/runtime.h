/*
 * zel/runtime.h - bracketing an application's use of the library.
 */
#ifndef ZEL_RUNTIME_H
#define ZEL_RUNTIME_H

#include "platform.h"

ZEL_EXTERN_C_BEGIN

/* Both do nothing beyond returning 0, in any order and any number of
 * times; the library sets itself up when it is loaded. */
ZEL_API int32_t ZEL_CALL ZeldfltInit(void);
ZEL_API int32_t ZEL_CALL ZeldfltDone(void);

ZEL_EXTERN_C_END

#endif /* ZEL_RUNTIME_H */
