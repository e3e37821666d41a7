/*
 * zel/modules.h - loading driver modules.
 *
 * A module handle is the module's base address, which is also its
 * instance for ZelLoadString. 0 means none.
 */
#ifndef ZEL_MODULES_H
#define ZEL_MODULES_H

#include "driver.h"

ZEL_EXTERN_C_BEGIN

/* Any entry of a module, to be cast to its own type. */
typedef void(ZEL_CALL *ZelModuleProc)(void);

/* Loads a driver module. name may carry a path and, after a comma, an
 * argument (SCANNER,25E loads SCANNER.ZLN); extension (no dot) is added
 * when the file name has none. directory is null or a buffer of
 * ZEL_PATH_SIZE bytes: on entry the first directory to search (empty: the
 * driver directory), then the ZELHOME directory and the shared directory
 * are searched, each followed by the system's own library search of the
 * bare name. On success *pModule is the module handle and directory holds
 * the path that loaded (the bare name when the system's search found it).
 * Returns 0, ZERR_FILE_NOT_FOUND when no file was found, ZERR_BAD_DRIVER
 * when a file was found but does not load, ZERR_BAD_PATH when a name or
 * path does not fit its area (names ZEL_NAME_SIZE, paths ZEL_PATH_SIZE).
 * reserved is not used. */
ZEL_API int32_t ZEL_CALL ZelModuleLoad(void *reserved, const char *name, const char *extension,
                                       void **pModule, char *directory);
/* The entry that module exports under name: 0 and *pProcedure, or
 * ZERR_NO_FUNCTION (*pProcedure null; untouched when module is 0). */
ZEL_API int32_t ZEL_CALL ZelModuleGet(void *module, const char *name, ZelModuleProc *pProcedure);
/* Releases one load of the module; returns 0. */
ZEL_API int32_t ZEL_CALL ZelModuleFree(void *module);

/* Drivers linked into the program, by name. The library's table is empty,
 * so these answer ZERR_FILE_NOT_FOUND for every name and index. */
ZEL_API int32_t ZEL_CALL ZelModuleLoadDummy(const char *name, int32_t *pIndex);
ZEL_API int32_t ZEL_CALL ZelModuleGetDummy(int32_t index, const char *name, ZelDrvProc *pProcedure);
ZEL_API int32_t ZEL_CALL ZelModuleFreeDummy(int32_t index);

ZEL_EXTERN_C_END

#endif /* ZEL_MODULES_H */
