/**
 * @file zel/runtime.h
 * @brief Bracketing an application's use of the library.
 */
#ifndef ZEL_RUNTIME_H
#define ZEL_RUNTIME_H

#include "platform.h"

/**
 * @defgroup zel_runtime Start and end
 * @brief The calls that bracket an application's use of the library.
 *
 * The library sets itself up when it is loaded and needs no call before
 * its first use; these two exist for applications written for interfaces
 * that require them.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/**
 * @brief Marks the start of an application's use of the library.
 *
 * Does nothing: it may be called any number of times, in any order with
 * ZeldfltDone(), from any thread.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZeldfltInit(void);

/**
 * @brief Marks the end of an application's use of the library.
 *
 * Does nothing, as ZeldfltInit(); the library stays usable.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZeldfltDone(void);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_RUNTIME_H */
