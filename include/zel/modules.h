/**
 * @file zel/modules.h
 * @brief Loading driver modules.
 */
#ifndef ZEL_MODULES_H
#define ZEL_MODULES_H

#include "driver.h"

/**
 * @defgroup zel_modules Modules
 * @brief Loading a driver module file and finding its entries.
 *
 * ZelDrvLoad() does all of this for a driver; these are for applications
 * that load modules themselves. A module handle is the module's base
 * address, which is also its instance for ZelLoadString(); 0 means none.
 * With `Options`/`DebugLoads` = "1" in SETSCAN.INI every load and unload is
 * written to standard error.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** Any entry of a module, to be cast to its own type. */
typedef void(ZEL_CALL *ZelModuleProc)(void);

/**
 * @brief Loads a driver module.
 *
 * Searches the first directory, then the ZELHOME directory, then the shared
 * directory; each attempt ends with the system's own library search of the
 * bare name.
 *
 * A file is handed to the system loader only when it is an ELF shared
 * object of this machine (class, byte order, machine, ET_DYN) whose program
 * headers and every loadable segment lie inside the file: a file cut short
 * or damaged would otherwise be mapped and kill the process (SIGBUS) at the
 * first page past its end. Such a file counts as one that does not load.
 * With `DebugLoads` on, the reason is written to standard error.
 * @param reserved       not used; pass null.
 * @param name           the module: a name, possibly with a path and, after
 *                       a comma, an argument (SCANNER,25E loads
 *                       SCANNER.ZLN; a comma inside an existing directory's
 *                       name is part of the path). At most
 *                       ::ZEL_NAME_SIZE - 1 characters.
 * @param extension      added (after a dot) when the file name has none,
 *                       for example "ZLN".
 * @param[out] pModule   receives the module handle.
 * @param[in,out] directory  null, or a buffer of ::ZEL_PATH_SIZE bytes: on
 *                       entry the first directory to search (empty: the
 *                       driver directory); on success it holds the path that
 *                       loaded (the bare name when the system's search found
 *                       it); after failed attempts, the last directory
 *                       tried.
 * @return 0;
 * @retval ZERR_FILE_NOT_FOUND  no file was found.
 * @retval ZERR_BAD_DRIVER      a file was found but does not load (wrong
 *                              format, cut short or damaged, another
 *                              machine's, a missing library).
 * @retval ZERR_BAD_PATH        a name or path that does not fit its area.
 * @retval ZERR_NO_MEMORY       memory ran out.
 */
ZEL_API int32_t ZEL_CALL ZelModuleLoad(void *reserved, const char *name, const char *extension,
                                       void **pModule, char *directory);

/**
 * @brief The entry a module exports under a name.
 * @param module           the module handle.
 * @param name             the entry's name ("ZelMain").
 * @param[out] pProcedure  receives the entry, or null when there is none;
 *                         untouched when @p module is 0.
 * @return 0;
 * @retval ZERR_NO_FUNCTION  module 0, or no such entry.
 * @retval ZERR_BAD_PARAM    a null @p pProcedure.
 */
ZEL_API int32_t ZEL_CALL ZelModuleGet(void *module, const char *name, ZelModuleProc *pProcedure);

/**
 * @brief Releases one load of a module.
 * @param module  the module handle, or 0 (nothing happens).
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelModuleFree(void *module);

/**
 * @brief Looks a driver linked into the program up by name. The library's
 *        table of such drivers is empty.
 * @param name         the driver's name.
 * @param[out] pIndex  would receive its index; untouched.
 * @return ::ZERR_FILE_NOT_FOUND, for every name.
 */
ZEL_API int32_t ZEL_CALL ZelModuleLoadDummy(const char *name, int32_t *pIndex);

/**
 * @brief The procedure of a driver linked into the program (the table is
 *        empty).
 * @param index            the driver's index.
 * @param name             not used.
 * @param[out] pProcedure  would receive the procedure; untouched.
 * @return ::ZERR_FILE_NOT_FOUND, for every index.
 */
ZEL_API int32_t ZEL_CALL ZelModuleGetDummy(int32_t index, const char *name, ZelDrvProc *pProcedure);

/**
 * @brief Releases a driver linked into the program (the table is empty).
 * @param index  the driver's index.
 * @return ::ZERR_FILE_NOT_FOUND, for every index.
 */
ZEL_API int32_t ZEL_CALL ZelModuleFreeDummy(int32_t index);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_MODULES_H */
