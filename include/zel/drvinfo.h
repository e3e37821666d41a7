/**
 * @file zel/drvinfo.h
 * @brief Describing driver module files, and the scanner chosen in
 * SETSCAN.INI.
 */
#ifndef ZEL_DRVINFO_H
#define ZEL_DRVINFO_H

#include "files.h"
#include "platform.h"

/**
 * @defgroup zel_drvinfo Driver information
 * @brief What a driver module file offers, read without running it, and the
 * scanner the user chose.
 *
 * Every model of a driver module file is described by its name, the
 * module's file version and its version stamp (the library version it
 * needs), read from the module's resource section in the file: describing
 * runs none of the module's code. A file that cannot be read that way - no
 * resource section, cut short, damaged, or a module of another machine -
 * is not ready; it is never loaded to be described instead. A module whose
 * first model name begins with '~' names its models when it runs: it is
 * loaded and asked every time (unless ::ZEL_INFO_NO_LOAD).
 *
 * The descriptions are kept in the cache file zelcache.ini in the
 * configuration directory, keyed by the file's base name and DOS time
 * stamp, so a module that has not changed is read once. Each record also
 * names the file it describes (its directory, size and modification time
 * to the nanosecond, in a field after the four of the record's fixed form,
 * which readers of that form do not read): a record of another file under
 * the same key - a copy of the driver in another directory, or a file
 * replaced within the same two seconds - is not used, and the file is
 * described again.
 *
 * The first character of a model name tells its class:
 * - letter or digit: ::ZEL_CLASS_SCANNER
 * - '<', '>', '|': ::ZEL_CLASS_MARK_LESS, ::ZEL_CLASS_MARK_GREATER,
 *   ::ZEL_CLASS_MARK_BAR
 * - '+': ::ZEL_CLASS_FILTER
 * - '~' and a letter or digit: ::ZEL_CLASS_SCANNER (named when it runs)
 *
 * The marks are a prefix, not part of the displayed name.
 *
 * Threads: the cache is process-wide and locked.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** @name Model classes
 *  @{ */
/** A scanner: the model name begins with a letter or digit. */
#define ZEL_CLASS_SCANNER 0x1u
/** The name begins with '<'. */
#define ZEL_CLASS_MARK_LESS 0x2u
/** The name begins with '>'. */
#define ZEL_CLASS_MARK_GREATER 0x4u
/** The name begins with '|'. */
#define ZEL_CLASS_MARK_BAR 0x8u
/** An image filter: the name begins with '+'. */
#define ZEL_CLASS_FILTER 0x10u
/** In a list mask: leave out modules that cannot be described. */
#define ZEL_CLASS_SKIP_UNREADY 0x100u
/** @} */

/** @name Flags of ZelDrvGetInfo()
 *  @{ */
/** Do not run the module as a driver, and record nothing (unless
 *  ::ZEL_INFO_ALWAYS_RECORD). */
#define ZEL_INFO_NO_LOAD 0x1u
/** Record the description in the cache even with ::ZEL_INFO_NO_LOAD. */
#define ZEL_INFO_ALWAYS_RECORD 0x2u
/** @} */

/** A model name, terminator included. */
#define ZEL_MODEL_NAME_SIZE 64
/** A version stamp, terminator included. */
#define ZEL_STAMP_SIZE 64
/** Models a module file can have: the cache numbers them with two
 *  hexadecimal digits, the last number marks the end. */
#define ZEL_MODELS_MAX 255

/** ZelDrvGetInfo()'s answer for model 0 of a file that is no loadable
 *  module. */
#define ZEL_INFO_NOT_LOADABLE (-1)

/**
 * @brief Describes one model of a driver module file.
 * @param path            the file's path (found without regard to letter
 *                        case).
 * @param fileDate        the file's DOS date; 0 (or a 0 @p fileTime) takes
 *                        both from the file.
 * @param fileTime        the file's DOS time.
 * @param[out] name       receives the model name with its class mark, at
 *                        most min(@p nameSize, ::ZEL_MODEL_NAME_SIZE) bytes,
 *                        terminated; may be null.
 * @param nameSize        bytes at @p name (the order is buffer, then size).
 * @param model           the model: 0, 1, ... below ::ZEL_MODELS_MAX.
 * @param[out] versionMS  receives the high word of the file version (major
 *                        << 16 | minor); may be null.
 * @param[out] versionLS  receives the low word (build << 16 | revision); may
 *                        be null.
 * @param[out] stamp      a buffer of ::ZEL_STAMP_SIZE bytes (there is no
 *                        size argument) that receives the version stamp;
 *                        may be null.
 * @param flags           ::ZEL_INFO_NO_LOAD, ::ZEL_INFO_ALWAYS_RECORD, or 0.
 * @return 0;
 * @retval ZERR_BAD_PARAM         the module has no such model, or a null
 *                                @p path.
 * @retval ZEL_INFO_NOT_LOADABLE  model 0 of a file that cannot be read as a
 *                                module: no regular file, not an ELF shared
 *                                object of this machine, a loadable segment
 *                                past the file's end, or no well-formed
 *                                resource section. Such a file is never
 *                                loaded.
 * @retval ZERR_FILE_NOT_FOUND    the time stamp was to be read from a file
 *                                that is not there.
 */
ZEL_API int32_t ZEL_CALL ZelDrvGetInfo(const char *path, uint32_t fileDate, uint32_t fileTime,
                                       char *name, uint32_t nameSize, uint32_t model,
                                       uint32_t *versionMS, uint32_t *versionLS, char *stamp,
                                       uint32_t flags);

/**
 * @brief Describes one model of a file that a search of the ZELHOME
 *        directory found.
 * @param find        the find block of the search (its name, date and
 *                    time).
 * @param model       the model.
 * @param[out] name   a buffer of ::ZEL_MODEL_NAME_SIZE bytes (there is no
 *                    size argument) that receives the name with its class
 *                    mark; may be null.
 * @return 0 for a scanner model;
 * @retval ZERR_BAD_PARAM         no such model, or a null @p find.
 * @retval ZERR_HARDWARE          the model is no scanner (the name is
 *                                written all the same).
 * @retval ZERR_DRIVER_NOT_READY  the file cannot be described.
 */
ZEL_API int32_t ZEL_CALL ZelDrvGetScanDescrip(const ZelFind *find, uint32_t model, char *name);

/**
 * @brief The chosen scanner driver: SETSCAN.INI `Scanner`/`Driver`.
 * @param hwndParent  0, or a parent window for the scanner selection dialog
 *                    (ZelDrvSetScanName()), which is run when none is
 *                    chosen; the answer is then 0 when the user chose a
 *                    scanner there, ::ZERR_NO_SCANNER otherwise (Cancel,
 *                    or no dialog can be shown). With 0 nothing is shown.
 * @param[out] name   a buffer of ::ZEL_MODEL_NAME_SIZE bytes (there is no
 *                    size argument): the driver's name, cut to 63
 *                    characters; the empty text when none is chosen.
 *
 * The value is a driver's name, as ZelSelectionChooseDriver() writes it.
 * Other programs write SETSCAN.INI too: a value with a directory part ("/"
 * or "\" anywhere) is no driver name, and is refused rather than handed
 * on to be loaded.
 * @return 0;
 * @retval ZERR_NO_SCANNER   no driver is chosen.
 * @retval ZERR_BAD_PATH     the value has a directory part (@p name is
 *                           then the empty text).
 * @retval ZERR_BAD_PARAM    a null @p name.
 * @retval ZERR_CONFIG_READ  SETSCAN.INI cannot be read.
 */
ZEL_API int32_t ZEL_CALL ZelDrvGetScanName(uintptr_t hwndParent, char *name);

/**
 * @brief The chosen model of the chosen driver: the `Model` value of its
 *        section.
 * @param[out] name  a buffer of ::ZEL_MODEL_NAME_SIZE bytes (there is no
 *                   size argument): the model, cut to 63 characters; the
 *                   empty text when none is chosen.
 * @return 0;
 * @retval ZERR_NO_SCANNER   no driver, or no model, is chosen.
 * @retval ZERR_BAD_PARAM    a null @p name.
 * @retval ZERR_CONFIG_READ  SETSCAN.INI cannot be read.
 */
ZEL_API int32_t ZEL_CALL ZelDrvGetModelName(char *name);

/**
 * @brief Runs the scanner selection dialog ("Scanner Selection"): the user
 *        chooses the scanner and its model, may set up the driver, install
 *        drivers from another directory ("Add...") and choose the driver's
 *        filters ("Filters...").
 *
 * The dialog lists every scanner model of every driver module ("*.zln") in
 * the driver directory, the ZELHOME directory and the shared directory; a
 * module that cannot be described is listed under its file's base name
 * followed by " - (Not Ready)". While the modules are read a progress
 * window ("Loading Driver Names") shows each file, and its Stop button
 * ends the listing with what is listed so far. The recorded choice is
 * selected when it is still there.
 *
 * OK writes to SETSCAN.INI: `Scanner`/`Driver` = the chosen driver's base
 * name; in the driver's section `Filter` = its filter chain (base names
 * joined by "|", empty for none), `Model` = the chosen model, and `Setup`
 * emptied when the model changed. Unless `Setup` begins with 'y' or 'Y'
 * the driver is then loaded, its configure dialog (::ZM_CONFIGURE) shown
 * when its tag 0x600 has choices, and `Setup` = "Yes" written; a driver
 * that cannot be loaded is reported in a message box, and its choice is
 * kept without `Setup`. Cancel writes nothing.
 *
 * "Add..." asks for a directory, lists its scanner models and copies the
 * chosen model's module into ZELHOME (asking first when that would
 * replace a newer version); the directory must not be ZELHOME itself.
 * The copy stays even when the selection dialog is cancelled.
 *
 * The dialog runs modally on the calling thread (see <zel/ui.h> for where
 * dialogs appear and for automation).
 * @param hwndParent  the parent window: 0, a library dialog, or an X11
 *                    window id.
 * @return 0 after OK;
 * @retval ZERR_CANCELLED   Cancel, or no dialog can be shown (ZelUiCanShow()).
 * @retval ZERR_NO_SCANNER  OK with nothing chosen.
 * @retval ZERR_NO_MEMORY   the list could not be filled (the user was told).
 */
ZEL_API int32_t ZEL_CALL ZelDrvSetScanName(uintptr_t hwndParent);

/**
 * @brief Runs the scanner selection dialog (ZelDrvSetScanName()) with
 *        options.
 * @param hwndParent  the parent window.
 * @param flags       bit 0: without its "Add..." button; the other bits are
 *                    ignored.
 * @return as ZelDrvSetScanName().
 */
ZEL_API int32_t ZEL_CALL ZelDrvSetScanNameEx(uintptr_t hwndParent, uint32_t flags);

/** The largest `Filter` value ZelDrvSelectFilters() writes, terminator
 *  included. */
#define ZEL_FILTER_VALUE_SIZE 1024

/**
 * @brief Runs the filter selection dialog ("Filter Selection") for a
 *        driver: the user builds the chain of image filters that run
 *        behind it, and OK writes it to the `Filter` value of the driver's
 *        section of SETSCAN.INI.
 *
 * The dialog offers every image filter (a module whose model 0 is named
 * "+...") of the driver, ZELHOME and shared directories, under its name
 * without the '+', and shows the chain as the `Filter` value names it
 * (base names joined by "|"); a filter the value names that is installed
 * nowhere is not shown, and is dropped by OK. A filter may be in the chain
 * more than once. "Set Defaults..." loads the selected filter and shows
 * its configure dialog, and writes `Setup` = "Yes" in the filter's own
 * section. This is the dialog that the "Filters..." button of the scanner
 * selection dialog (ZelDrvSetScanName()) opens, on its own.
 * @param hwndParent  the parent window: 0, a library dialog, or an X11
 *                    window id.
 * @param driver      the driver's name; null or "" for the chosen one
 *                    (ZelDrvGetScanName()).
 * @return 0 after OK (the value written);
 * @retval ZERR_CANCELLED     Cancel, or no dialog can be shown (nothing is
 *                            written).
 * @retval ZERR_NO_SCANNER    no @p driver, and none is chosen.
 * @retval ZERR_BAD_PATH      @p driver has a directory part ("/" or "\"),
 *                            or is longer than ::ZEL_MODEL_NAME_SIZE - 1.
 * @retval ZERR_BAD_PARAM     the chain's value would not fit
 *                            ::ZEL_FILTER_VALUE_SIZE bytes (nothing is
 *                            written).
 * @retval ZERR_CONFIG_WRITE  SETSCAN.INI cannot be written.
 */
ZEL_API int32_t ZEL_CALL ZelDrvSelectFilters(uintptr_t hwndParent, const char *driver);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_DRVINFO_H */
