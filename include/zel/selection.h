/*
 * zel/selection.h - the installed scanner models, for an application's
 * own selection interface.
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
 * Every function takes the address of the caller's handle variable.
 * Directories come back ending in "/".
 */
#ifndef ZEL_SELECTION_H
#define ZEL_SELECTION_H

#include "limits.h"
#include "platform.h"

ZEL_EXTERN_C_BEGIN

#define ZEL_SELECTION_MODEL_SIZE 128
#define ZEL_SELECTION_DRIVER_SIZE 131

typedef struct ZelSelection ZelSelection;
typedef struct ZelSelectionIterator ZelSelectionIterator;

/* One entry, as the caller sees it. */
typedef struct ZelSelectionInfo {
    char szPath[ZEL_PATH_SIZE];               /* the driver file's full path */
    char szModel[ZEL_SELECTION_MODEL_SIZE];   /* the model name */
    char szDriver[ZEL_SELECTION_DRIVER_SIZE]; /* the file's base name: the name the driver
                                                 loads under and its SETSCAN.INI section */
    uint32_t dwVersionMS;
    uint32_t dwVersionLS;
    int32_t nId; /* the entry's id, stable while the selection lives */
} ZelSelectionInfo;

/* Makes the selection: over directory alone when singleDirectory is not 0,
 * else over the driver, ZELHOME and shared directories. Returns the
 * number of driver files it will visit (for a progress display), or
 * ZERR_NO_MEMORY, ZERR_BAD_PARAM (no directory given for a single one) or
 * ZERR_BAD_PATH (a directory that does not fit a path), *selection null. */
ZEL_API int32_t ZEL_CALL ZelSelectionInit(ZelSelection **selection, int32_t singleDirectory,
                                          const char *directory);
/* Visits the next driver file and adds its scanner models. Returns 0 when
 * a file was visited, 1 when none is left (and at every later call), or
 * an error. path (pathSize bytes), when both are given, receives the
 * visited file's path. */
ZEL_API int32_t ZEL_CALL ZelSelectionBuild(ZelSelection **selection, char *path, uint32_t pathSize);

/* Iterates the entries that no newer version of their file replaced. Init
 * makes the iterator and fills info from the first entry; Next fills the
 * next one. Both answer 0, or 1 when no entry is left (info untouched);
 * Init ZERR_NO_MEMORY when it cannot make the iterator. */
ZEL_API int32_t ZEL_CALL ZelSelectionIterateInit(ZelSelection **selection,
                                                 ZelSelectionIterator **iterator,
                                                 ZelSelectionInfo *info);
ZEL_API int32_t ZEL_CALL ZelSelectionIterateNext(ZelSelectionIterator **iterator,
                                                 ZelSelectionInfo *info);
/* Frees the iterator and sets *iterator null. */
ZEL_API int32_t ZEL_CALL ZelSelectionIterateDone(ZelSelectionIterator **iterator);

/* Fills info from the first current entry at or after id; ZERR_BAD_PARAM
 * when there is none. */
ZEL_API int32_t ZEL_CALL ZelSelectionGetDriverInfoById(ZelSelection **selection, int32_t id,
                                                       ZelSelectionInfo *info);

/* Runs the configure dialog of info's driver (ZM_CONFIGURE, p1 hwndParent)
 * and records in its section that it ran (Setup=Yes). With onlyFirstTime,
 * nothing happens (answer 0) when it ran before. Returns the driver's
 * answer, or the load's error. */
ZEL_API int32_t ZEL_CALL ZelSelectionConfigure(ZelSelection **selection, const ZelSelectionInfo *info,
                                               uintptr_t hwndParent, int32_t onlyFirstTime);

/* Records info as the chosen scanner in SETSCAN.INI: Scanner/Driver, the
 * driver's Model, and an empty Setup when the model changed. Returns 0 or
 * ZERR_CONFIG_WRITE. */
ZEL_API int32_t ZEL_CALL ZelSelectionChooseDriver(ZelSelection **selection,
                                                  const ZelSelectionInfo *info);

/* Installs info's driver file (from another selection) into the ZELHOME
 * directory and adds its entry, which replaces older versions; with
 * replace, also an equal or newer one. Returns the new entry's id, or
 * ZERR_BAD_PARAM (a selection over a single directory, or a path without
 * a directory), ZERR_INVALID_STATE (that model of that file is listed and
 * not older), ZERR_FILE_EXISTS (the file is the installed one) or the
 * copy's error; nothing is added or changed on failure. On success info
 * names the installed file and the new entry. */
ZEL_API int32_t ZEL_CALL ZelSelectionAddScanner(ZelSelection **selection, ZelSelectionInfo *info,
                                                int32_t replace);

/* Frees the selection and sets *selection null. */
ZEL_API int32_t ZEL_CALL ZelSelectionDone(ZelSelection **selection);

ZEL_EXTERN_C_END

#endif /* ZEL_SELECTION_H */
