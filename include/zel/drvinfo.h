/*
 * zel/drvinfo.h - describing driver module files, and the scanner chosen
 * in SETSCAN.INI.
 *
 * Every model of a driver module file is described by its name, the
 * module's file version and its version stamp (the library version it
 * needs). The descriptions are kept in the cache file zelcache.ini in the
 * configuration directory, keyed by the file's base name and time stamp,
 * so a module that has not changed is read once. A module whose first
 * model name begins with '~' names its models when it runs: it is loaded
 * and asked every time.
 *
 * The first character of a model name tells its class:
 *     letter or digit      ZEL_CLASS_SCANNER
 *     '<'  '>'  '|'        ZEL_CLASS_MARK_LESS, _GREATER, _BAR
 *     '+'                  ZEL_CLASS_FILTER
 *     '~' letter or digit  ZEL_CLASS_SCANNER (named when it runs)
 * The marks are a prefix, not part of the displayed name.
 */
#ifndef ZEL_DRVINFO_H
#define ZEL_DRVINFO_H

#include "files.h"
#include "platform.h"

ZEL_EXTERN_C_BEGIN

#define ZEL_CLASS_SCANNER 0x1u
#define ZEL_CLASS_MARK_LESS 0x2u
#define ZEL_CLASS_MARK_GREATER 0x4u
#define ZEL_CLASS_MARK_BAR 0x8u
#define ZEL_CLASS_FILTER 0x10u
/* In a list mask: leave out modules that cannot be described. */
#define ZEL_CLASS_SKIP_UNREADY 0x100u

/* Flags of ZelDrvGetInfo. */
/* Do not run the module as a driver, and record nothing (unless
 * ZEL_INFO_ALWAYS_RECORD). */
#define ZEL_INFO_NO_LOAD 0x1u
/* Record the description in the cache even with ZEL_INFO_NO_LOAD. */
#define ZEL_INFO_ALWAYS_RECORD 0x2u

/* A model name or a version stamp, terminator included. */
#define ZEL_MODEL_NAME_SIZE 64
#define ZEL_STAMP_SIZE 64
/* Models a module file can have: the cache numbers them with two
 * hexadecimal digits, the last number marks the end. */
#define ZEL_MODELS_MAX 255

/* ZelDrvGetInfo's answer for model 0 of a file that is no loadable module. */
#define ZEL_INFO_NOT_LOADABLE (-1)

/* Describes model `model` (0, 1, ...) of the driver module file at path.
 * fileDate and fileTime are the file's DOS date and time; when either is
 * 0 both are taken from the file. name (nameSize bytes, at most
 * ZEL_MODEL_NAME_SIZE are written), stamp (ZEL_STAMP_SIZE bytes),
 * versionMS and versionLS receive the model name with its class mark, the
 * version stamp and the file version; each may be null.
 * Returns 0; ZERR_BAD_PARAM when the module has no such model;
 * ZEL_INFO_NOT_LOADABLE when the file cannot be read as a module;
 * ZERR_FILE_NOT_FOUND when the time stamp was to be read from a file that
 * is not there. */
ZEL_API int32_t ZEL_CALL ZelDrvGetInfo(const char *path, uint32_t fileDate, uint32_t fileTime,
                                       char *name, uint32_t nameSize, uint32_t model,
                                       uint32_t *versionMS, uint32_t *versionLS, char *stamp,
                                       uint32_t flags);

/* Describes model `model` of the file that a search of the ZELHOME
 * directory found (its name, date and time), the name with its class mark
 * into name (ZEL_MODEL_NAME_SIZE bytes). Returns 0 for a scanner model,
 * ZERR_BAD_PARAM when there is no such model, ZERR_HARDWARE when the model
 * is no scanner, ZERR_DRIVER_NOT_READY when the file cannot be described. */
ZEL_API int32_t ZEL_CALL ZelDrvGetScanDescrip(const ZelFind *find, uint32_t model, char *name);

/* The chosen scanner driver (SETSCAN.INI Scanner/Driver) into name
 * (ZEL_MODEL_NAME_SIZE bytes). When none is chosen: ZERR_NO_SCANNER with a
 * null window; with a window the scanner selection dialog is run, and the
 * answer is 0 only when a driver is chosen afterwards. */
ZEL_API int32_t ZEL_CALL ZelDrvGetScanName(uintptr_t hwndParent, char *name);

/* The chosen model of the chosen driver (its section's Model) into name
 * (ZEL_MODEL_NAME_SIZE bytes); ZERR_NO_SCANNER when none is chosen. */
ZEL_API int32_t ZEL_CALL ZelDrvGetModelName(char *name);

/* Run the scanner selection dialog (flags bit 0: without its Add button)
 * and return its result. The dialogs are not part of this build: the
 * answer is ZERR_CANCELLED. */
ZEL_API int32_t ZEL_CALL ZelDrvSetScanName(uintptr_t hwndParent);
ZEL_API int32_t ZEL_CALL ZelDrvSetScanNameEx(uintptr_t hwndParent, uint32_t flags);

ZEL_EXTERN_C_END

#endif /* ZEL_DRVINFO_H */
