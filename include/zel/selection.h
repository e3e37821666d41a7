/**
 * @file zel/selection.h
 * @brief The installed scanner models, for an application's own selection
 * interface.
 */
#ifndef ZEL_SELECTION_H
#define ZEL_SELECTION_H

#include "limits.h"
#include "platform.h"

/**
 * @defgroup zel_selection Scanner selection
 * @brief Listing the installed scanner models, choosing one, running its
 * set-up, installing another.
 *
 * A selection collects one entry per scanner model of every driver module
 * file in the driver directory, the ZELHOME directory and the shared
 * directory (or in one given directory), keeping only the newest version
 * of each driver file. It is built one file per call, so a caller can show
 * progress:
 *
 *     ZelSelection *selection = NULL;
 *     int32_t files = ZelSelectionInit(&selection, 0, NULL);
 *     while (files >= 0 && ZelSelectionBuild(&selection, NULL, 0) == 0)
 *         ... show progress: one more of `files` visited ...
 *     ZelSelectionIterator *it = NULL;
 *     ZelSelectionInfo info;
 *     for (int32_t r = ZelSelectionIterateInit(&selection, &it, &info); r == 0;
 *          r = ZelSelectionIterateNext(&it, &info))
 *         ... info.szModel, info.szDriver ...
 *     ZelSelectionIterateDone(&it);
 *     ZelSelectionChooseDriver(&selection, &chosen);
 *     ZelSelectionDone(&selection);
 *
 * Every function takes the address of the caller's handle variable, and
 * answers ::ZERR_BAD_PARAM for a null one (or a null info where one is
 * read). Directories come back ending in "/".
 *
 * Threads: a selection and its iterators are used by one thread at a time.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** Size of ZelSelectionInfo::szModel, terminator included. */
#define ZEL_SELECTION_MODEL_SIZE 128
/** Size of ZelSelectionInfo::szDriver, terminator included. */
#define ZEL_SELECTION_DRIVER_SIZE 131

/** A selection (opaque). */
typedef struct ZelSelection ZelSelection;
/** An iterator over a selection's entries (opaque). */
typedef struct ZelSelectionIterator ZelSelectionIterator;

/** One entry, as the caller sees it. */
typedef struct ZelSelectionInfo {
    char szPath[ZEL_PATH_SIZE];               /**< the driver file's full path */
    char szModel[ZEL_SELECTION_MODEL_SIZE];   /**< the model name */
    char szDriver[ZEL_SELECTION_DRIVER_SIZE]; /**< the file's base name: the name the driver
                                                   loads under and its SETSCAN.INI section */
    uint32_t dwVersionMS;                     /**< the file version's high word */
    uint32_t dwVersionLS;                     /**< the file version's low word */
    int32_t nId;                              /**< the entry's id, stable while the selection
                                                   lives */
} ZelSelectionInfo;

/**
 * @brief Makes a selection.
 * @param[out] selection   receives the selection (null on failure); free it
 *                         with ZelSelectionDone().
 * @param singleDirectory  not 0: over @p directory alone; 0: over the
 *                         driver, ZELHOME and shared directories.
 * @param directory        the single directory, or null.
 * @return the number of driver files it will visit (for a progress
 *         display);
 * @retval ZERR_NO_MEMORY  memory ran out.
 * @retval ZERR_BAD_PARAM  no directory given for a single one.
 * @retval ZERR_BAD_PATH   a directory that does not fit a path.
 */
ZEL_API int32_t ZEL_CALL ZelSelectionInit(ZelSelection **selection, int32_t singleDirectory,
                                          const char *directory);

/**
 * @brief Visits the next driver file and adds its scanner models.
 * @param selection    the selection.
 * @param[out] path    when given with @p pathSize, receives the visited
 *                     file's path (at most @p pathSize bytes, terminated);
 *                     may be null.
 * @param pathSize     bytes at @p path (the order is buffer, then size).
 * @return 0 when a file was visited; 1 when none is left (and at every
 *         later call); an error.
 */
ZEL_API int32_t ZEL_CALL ZelSelectionBuild(ZelSelection **selection, char *path, uint32_t pathSize);

/**
 * @brief Makes an iterator over the entries that no newer version of their
 *        file replaced, and reads the first.
 * @param selection      the selection.
 * @param[out] iterator  receives the iterator; free it with
 *                       ZelSelectionIterateDone().
 * @param[out] info      receives the first entry.
 * @return 0; 1 when there is no entry (info untouched);
 * @retval ZERR_NO_MEMORY  the iterator cannot be made.
 */
ZEL_API int32_t ZEL_CALL ZelSelectionIterateInit(ZelSelection **selection,
                                                 ZelSelectionIterator **iterator,
                                                 ZelSelectionInfo *info);

/**
 * @brief Reads the next entry.
 * @param iterator   the iterator.
 * @param[out] info  receives the entry.
 * @return 0; 1 when no entry is left (info untouched).
 */
ZEL_API int32_t ZEL_CALL ZelSelectionIterateNext(ZelSelectionIterator **iterator,
                                                 ZelSelectionInfo *info);

/**
 * @brief Frees an iterator and sets *iterator null.
 * @param iterator  the iterator variable, or null (nothing happens).
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelSelectionIterateDone(ZelSelectionIterator **iterator);

/**
 * @brief Reads an entry by its id.
 * @param selection  the selection.
 * @param id         the id; the first current entry at or after it is read.
 * @param[out] info  receives the entry.
 * @return 0;
 * @retval ZERR_BAD_PARAM  there is none.
 */
ZEL_API int32_t ZEL_CALL ZelSelectionGetDriverInfoById(ZelSelection **selection, int32_t id,
                                                       ZelSelectionInfo *info);

/**
 * @brief Runs the configure dialog of an entry's driver (::ZM_CONFIGURE) and
 *        records in its section that it ran (`Setup`=Yes, whatever the
 *        dialog answered).
 * @param selection      the selection.
 * @param info           the entry.
 * @param hwndParent     the parent window (p1 of ::ZM_CONFIGURE).
 * @param onlyFirstTime  not 0: nothing happens (answer 0) when it ran
 *                       before.
 * @return the driver's answer (::ZERR_CANCELLED from the default handler:
 *         this build has no dialogs), or the load's error.
 */
ZEL_API int32_t ZEL_CALL ZelSelectionConfigure(ZelSelection **selection, const ZelSelectionInfo *info,
                                               uintptr_t hwndParent, int32_t onlyFirstTime);

/**
 * @brief Records an entry as the chosen scanner in SETSCAN.INI:
 *        `Scanner`/`Driver`, the driver's `Model`, and an empty `Setup` when
 *        the model changed.
 * @param selection  the selection.
 * @param info       the entry.
 * @return 0;
 * @retval ZERR_CONFIG_WRITE  SETSCAN.INI cannot be written.
 */
ZEL_API int32_t ZEL_CALL ZelSelectionChooseDriver(ZelSelection **selection,
                                                  const ZelSelectionInfo *info);

/**
 * @brief Installs an entry's driver file (from another selection) into the
 *        ZELHOME directory and adds its entry, which replaces older
 *        versions. Nothing is added or changed on failure.
 * @param selection      the selection.
 * @param[in,out] info   the entry to install; on success it names the
 *                       installed file and the new entry.
 * @param replace        not 0: replace an equal or newer version too.
 * @return the new entry's id; the copy's error;
 * @retval ZERR_BAD_PARAM      a selection over a single directory, or a
 *                             path without a directory.
 * @retval ZERR_INVALID_STATE  that model of that file is listed and not
 *                             older.
 * @retval ZERR_FILE_EXISTS    the file is the installed one.
 */
ZEL_API int32_t ZEL_CALL ZelSelectionAddScanner(ZelSelection **selection, ZelSelectionInfo *info,
                                                int32_t replace);

/**
 * @brief Frees a selection and sets *selection null.
 * @param selection  the selection variable, or null (nothing happens).
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelSelectionDone(ZelSelection **selection);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_SELECTION_H */
