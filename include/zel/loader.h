/*
 * zel/loader.h - loading, initializing and unloading drivers and pipes.
 *
 * A driver is loaded into a ZelDrvHandle that the caller owns and keeps in
 * place until it unloads the driver: the driver record points back to it.
 *
 *     ZelDrvHandle scanner = {0};
 *     int32_t r = ZelDrvLoad(NULL, "TESTSCAN", &scanner, 0);
 *     if (r == 0) r = ZelDrvInitialize(&scanner, 0, 0);
 *     ...
 *     ZelDrvUnload(&scanner);
 *
 * A driver name may carry an extension and, after a comma, an argument
 * (SCANNER.ZLN,25E): the name without the extension (SCANNER,25E) is the
 * driver's section in SETSCAN.INI, whose Model value the driver is told.
 */
#ifndef ZEL_LOADER_H
#define ZEL_LOADER_H

#include "driver.h"

ZEL_EXTERN_C_BEGIN

/* Flags of ZelDrvLoad. */
/* The name argument is a driver procedure (ZEL_LOAD_PROCEDURE_NAME), not a
 * module name; the handle's hModule becomes ZEL_HMODULE_PROC. */
#define ZEL_LOAD_PROCEDURE 0x1u
/* Ask ZelDrvInitialize for the page-size driver in front of a driver that
 * has no page-size tag (the record's lpfnOld becomes ZEL_LPFNOLD_REQUEST). */
#define ZEL_LOAD_PAGE_SIZE 0x2u
/* Do not insert the filters that the driver's section names. */
#define ZEL_LOAD_NO_FILTERS 0x4u
/* Passed when a driver is loaded to be described; no effect on loading. */
#define ZEL_LOAD_DESCRIBING 0x10u
/* Load only from the given directory (the driver directory when it is
 * empty), without choosing the directory with the newest copy. */
#define ZEL_LOAD_ONLY_DIRECTORY 0x1000000u

/* The name argument of ZelDrvLoad for a driver given as a procedure. */
#define ZEL_LOAD_PROCEDURE_NAME(procedure) ((const char *)(uintptr_t)(procedure))

/* Loads the driver named name (or, with ZEL_LOAD_PROCEDURE, the procedure
 * passed as name) into *pHandle: the module from the directory with the
 * newest usable copy of the file (the driver directory, the ZELHOME
 * directory or the given directory; the later one on equal versions), its
 * companion module when it names one, the driver record, the source
 * identifiers, ZM_OPEN and ZM_SET_MODEL with the section's Model value.
 * Returns 0, or an error with the four words of *pHandle zero and nothing
 * left loaded: the module loader's errors, ZERR_NO_FUNCTION (no ZelMain,
 * or a Filter value in the driver's section: this build hosts no filters),
 * ZERR_WRONG_VERSION (the driver needs a newer library; ZelDrvGetError
 * then names both files), ZERR_NONSTANDARD_DIR (with
 * ZEL_LOAD_ONLY_DIRECTORY, the module came from elsewhere), ZERR_BAD_PATH
 * (a name or directory that does not fit), or the driver's negative
 * answer to a start-up message (a positive one reads ZERR_CANT_LOAD_DRIVER). */
ZEL_API int32_t ZEL_CALL ZelDrvLoad(const char *directory, const char *name, ZelDrvHandle *pHandle,
                                    uint32_t flags);

/* Sends ZM_INITIALIZE (p1, p2) through the handle. When the load asked for
 * the page-size driver and the driver has no page-size choice, the
 * page-size driver would be put in front; this build has none and answers
 * ZERR_NO_FUNCTION (a driver with its own page sizes initializes as
 * usual). ZERR_NOT_LOADED for an empty handle, ZERR_NO_MEMORY when memory
 * is short. */
ZEL_API int32_t ZEL_CALL ZelDrvInitialize(ZelDrvHandle *pHandle, uintptr_t p1, uintptr_t p2);

/* Clears *pHandle, ends the driver record (ZM_END_DRIVER, which ends its
 * open stacks), releases the companion and the module. Returns the
 * driver's answer to ZM_END_DRIVER, 0 for a handle without a record. */
ZEL_API int32_t ZEL_CALL ZelDrvUnload(ZelDrvHandle *pHandle);

/* Loads the pipe written as text ("A|B|C", optionally starting with "|";
 * each driver name of at most ZEL_PIPE_ELEMENT_MAX characters) into
 * *pHandle: the drivers are loaded and initialized from the last to the
 * first (each initialized with its own name as p1) and each is linked to
 * the next. ZEL_LOAD_PROCEDURE in flags is ignored. The handles of the
 * inner drivers are kept by the library until ZelDrvUnloadPipe. Returns 0
 * or the first error, with nothing left loaded. */
ZEL_API int32_t ZEL_CALL ZelDrvLoadInitPipe(const char *directory, const char *text,
                                            ZelDrvHandle *pHandle, uint32_t flags);

/* Unloads the pipe that starts at *pHandle, the tail first, after ending
 * the stacks still open at its head. Returns the first error of the tail,
 * else the head's; 0 for an empty handle. */
ZEL_API int32_t ZEL_CALL ZelDrvUnloadPipe(ZelDrvHandle *pHandle);

ZEL_EXTERN_C_END

#endif /* ZEL_LOADER_H */
