/**
 * @file zel/loader.h
 * @brief Loading, initializing and unloading drivers and pipes.
 */
#ifndef ZEL_LOADER_H
#define ZEL_LOADER_H

#include "driver.h"

/**
 * @defgroup zel_loader Loading drivers
 * @brief Turning a driver's name (or a procedure) into a working driver, and
 * back.
 *
 * A driver is loaded into a ::ZelDrvHandle that the caller owns and keeps in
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
 * driver's section in SETSCAN.INI, whose `Model` value the driver is told.
 *
 * Which names are accepted. ZelDrvLoad() and ZelDrvLoadInitPipe() load the
 * file a name designates, a path included (/opt/scan/MINE, ../MINE), for
 * the program that calls them: loading a named file is their job. A name
 * that a program takes from outside - from a user, a network client, a file
 * other programs write - should be a bare driver name, without "/" or ""
 * anywhere, which only designates a module in the directories the library
 * searches; refuse any other before it reaches the loader. The library's
 * own readers of such names do: the SANE backend opens only the devices it
 * lists, zelscan's -d and --pipe take bare names, ZelDrvGetScanName()
 * refuses a `Driver` value with a directory part, and a `Filter` value with
 * one fails the load with ::ZERR_BAD_PATH.
 *
 * Threads: loads share the library's module table, which is locked; a
 * handle and its driver are used by one thread at a time.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** @name Flags of ZelDrvLoad()
 *  @{ */
/** The name argument is a driver procedure (ZEL_LOAD_PROCEDURE_NAME()), not
 *  a module name; the handle's `hModule` becomes ::ZEL_HMODULE_PROC. */
#define ZEL_LOAD_PROCEDURE 0x1u
/** Ask ZelDrvInitialize() for the page-size driver in front of a driver that
 *  has no page-size tag (the record's `lpfnOld` becomes
 *  ::ZEL_LPFNOLD_REQUEST). */
#define ZEL_LOAD_PAGE_SIZE 0x2u
/** Do not insert the filters that the driver's section names. */
#define ZEL_LOAD_NO_FILTERS 0x4u
/** Passed when a driver is loaded to be described; no effect on loading. */
#define ZEL_LOAD_DESCRIBING 0x10u
/** Load only from the given directory (the driver directory when it is
 *  empty), without choosing the directory with the newest copy. */
#define ZEL_LOAD_ONLY_DIRECTORY 0x1000000u
/** @} */

/** The name argument of ZelDrvLoad() for a driver given as the procedure
 *  @p procedure (with ::ZEL_LOAD_PROCEDURE). */
#define ZEL_LOAD_PROCEDURE_NAME(procedure) ((const char *)(uintptr_t)(procedure))

/**
 * @brief Loads a driver into a handle.
 *
 * Chooses the directory with the newest usable copy of the file (the driver
 * directory, the ZELHOME directory or @p directory; the later one on equal
 * file versions; a copy that needs a newer library is passed over), loads
 * the module and its companion module when it names one, makes the driver
 * record, gives it its source identifiers, and sends ::ZM_OPEN and
 * ::ZM_SET_MODEL with the section's `Model` value. Then, unless
 * ::ZEL_LOAD_NO_FILTERS is given, the filters of the section's `Filter`
 * value are hosted behind the driver (ZelDrvFilterAdd(),
 * <zel/filterhost.h>): the handle then holds ZelFilterMain(), and a
 * failure there unloads the driver again.
 * @param directory    a directory to look in too, or null (or empty).
 * @param name         the driver's name (at most ::ZEL_NAME_SIZE - 1
 *                     characters; a path loads that file: see above), or
 *                     with ::ZEL_LOAD_PROCEDURE a procedure passed as
 *                     ZEL_LOAD_PROCEDURE_NAME(procedure).
 * @param[out] pHandle the caller's handle: receives the driver. It must stay
 *                     in place until ZelDrvUnload().
 * @param flags        ::ZEL_LOAD_PROCEDURE, ::ZEL_LOAD_PAGE_SIZE,
 *                     ::ZEL_LOAD_NO_FILTERS, ::ZEL_LOAD_DESCRIBING,
 *                     ::ZEL_LOAD_ONLY_DIRECTORY, or 0.
 * @return 0; on any error the four words of *pHandle are zero and nothing is
 *         left loaded. The errors of ZelModuleLoad(); the driver's negative
 *         answer to a start-up message (a positive one reads
 *         ::ZERR_CANT_LOAD_DRIVER);
 * @retval ZERR_NO_FUNCTION     no `ZelMain` in the module.
 * @retval ZERR_FILTER_REMOVED   a filter of the `Filter` value is not
 *                              installed and the user agreed to remove the
 *                              setting: the value is now empty, and the
 *                              next load loads the driver alone.
 * @retval ZERR_FILE_NOT_FOUND   the driver, or a filter of the `Filter`
 *                              value that the user kept (also with no UI).
 * @retval ZERR_WRONG_VERSION   the driver needs a newer library;
 *                              ZelDrvGetError() then names both files.
 * @retval ZERR_NONSTANDARD_DIR with ::ZEL_LOAD_ONLY_DIRECTORY, the module
 *                              came from elsewhere.
 * @retval ZERR_BAD_PATH        a name or directory that does not fit, or a
 *                              `Filter` value that names a filter with a
 *                              directory part.
 * @retval other                 a failure of ZelDrvFilterAdd() (a filter's
 *                              load).
 * @retval ZERR_BAD_PARAM       a null @p pHandle, or a null procedure.
 */
ZEL_API int32_t ZEL_CALL ZelDrvLoad(const char *directory, const char *name, ZelDrvHandle *pHandle,
                                    uint32_t flags);

/**
 * @brief Initializes a loaded driver: sends ::ZM_INITIALIZE (p1, p2)
 *        through the handle.
 *
 * When the load asked for the page-size driver (::ZEL_LOAD_PAGE_SIZE), the
 * driver is asked for its choice count of `PageSize` (::ZEL_TAG_PAGE_SIZE)
 * after its own initialization. A driver that answers it keeps its handle
 * as it is. For one that does not, the library's page-size driver,
 * PagesizeZelMain() (<zel/filters.h>), takes the place of the handle's
 * procedure (the record's `lpfnOld` keeps the one it replaced and
 * `InsertedMain` names it) and sets itself up with ::ZM_INITIALIZE (0, 0)
 * through the handle: the driver's record gets a `PageSize` tag with the
 * standard pages that fit the scanner. ZelDrvUnload() takes it out again.
 * The request is looked at once: a later initialization goes through the
 * handle as it is then.
 * @param pHandle  the handle ZelDrvLoad() filled.
 * @param p1       passed as the message's p1.
 * @param p2       passed as the message's p2.
 * @return the driver's answer (a negative one also drops a page-size
 *         request); with the page-size driver put in, the answer of its
 *         set-up (the driver's failure to give its resolution, for one);
 * @retval ZERR_NOT_LOADED   a null handle or one without procedure.
 * @retval ZERR_NO_MEMORY    memory is short.
 */
ZEL_API int32_t ZEL_CALL ZelDrvInitialize(ZelDrvHandle *pHandle, uintptr_t p1, uintptr_t p2);

/**
 * @brief Unloads a driver: clears the handle, ends the driver record
 *        (::ZM_END_DRIVER, which ends its open stacks), releases the
 *        companion and the module.
 * @param pHandle  the handle ZelDrvLoad() filled, or null; its four words
 *                 are cleared.
 * @return the driver's answer to ::ZM_END_DRIVER; 0 for a null handle or one
 *         without record.
 */
ZEL_API int32_t ZEL_CALL ZelDrvUnload(ZelDrvHandle *pHandle);

/**
 * @brief Loads a pipe written as text.
 *
 * The drivers are loaded and initialized from the last to the first (each
 * initialized with its own name as p1) and each is linked to the next.
 * ::ZEL_LOAD_PROCEDURE in @p flags is ignored. The handles of the inner
 * drivers are kept by the library until ZelDrvUnloadPipe().
 * @param directory    a directory to look in too, or null.
 * @param text         "A|B|C", optionally starting with "|"; each driver
 *                     name at most ::ZEL_PIPE_ELEMENT_MAX characters (a
 *                     path loads that file, as for ZelDrvLoad()).
 * @param[out] pHandle receives the head of the pipe (cleared on failure).
 * @param flags        as for ZelDrvLoad().
 * @return 0, or the first error, with nothing left loaded;
 * @retval ZERR_BAD_PARAM  a null @p pHandle or @p text, or an empty element.
 * @retval ZERR_BAD_PATH   an element longer than ::ZEL_PIPE_ELEMENT_MAX.
 */
ZEL_API int32_t ZEL_CALL ZelDrvLoadInitPipe(const char *directory, const char *text,
                                            ZelDrvHandle *pHandle, uint32_t flags);

/**
 * @brief Unloads the pipe that starts at a handle, the tail first, after
 *        ending the stacks still open at its head.
 * @param pHandle  the head's handle, or null; cleared.
 * @return the first error of the tail, else the head's; 0 for a null or
 *         empty handle.
 */
ZEL_API int32_t ZEL_CALL ZelDrvUnloadPipe(ZelDrvHandle *pHandle);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_LOADER_H */
