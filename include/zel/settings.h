/**
 * @file zel/settings.h
 * @brief Saving a driver's settings (its tags) and restoring them.
 */
#ifndef ZEL_SETTINGS_H
#define ZEL_SETTINGS_H

#include "tags.h"

/**
 * @defgroup zel_settings Settings files
 * @brief A driver's tags to a section of a settings file, through a
 * caller's writer and reader, or as one serialized text; and back.
 *
 * Entries are key=value. Twenty well-known tags are saved under their names
 * (SamplesPerPixel, BitsPerSample, Dither, ..., ScanType), every other tag
 * as "Tag <number>" in decimal; a driver with a region tag (0x69A, else
 * 0x6AD) adds "(<region>)" to each key. Values: the tag's first element in
 * signed decimal, "numerator/denominator" for a rational, the text itself
 * (at most ::ZEL_SETTINGS_VALUE_SIZE - 1 characters) for a text tag.
 *
 * The section is the caller's or, when none is given (and always in the
 * callback and serialized forms), the driver's own: the first word of its
 * version text (string 128), followed by "-" and the text of its tag 0x50A
 * when it has one. The file is the caller's or SETSCAN.INI.
 *
 * Restoring sets each tag through the driver's procedure, so the driver
 * and the pipe behind it see the value as if an application had set it.
 * Keys that are not tags and tags the driver lacks are skipped, so a
 * section written by another driver restores the tags the two share.
 *
 * Results: 0, or a negative code (::ZERR_NO_MEMORY, ::ZERR_TAG_NOT_FOUND,
 * ::ZERR_CANT_WRITE, ::ZERR_CONTROL_SOFTWARE, ::ZERR_BAD_PARAM for a null
 * handle, ::ZERR_NOT_LOADED for a handle without procedure). When a tag
 * message to the driver fails while one tag is saved or restored, the result
 * is that failure's error number as an unsigned 16-bit value (bits 16-31 of
 * the packed status moved to bits 0-15); the functions for all tags skip
 * such a tag and go on.
 *
 * @c handle is a ::ZelDrvHandle or a record. A record that hosts a filter
 * chain (`FilterMain` set) is asked through `FilterMain` for the whole call.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** A section name, terminator included. */
#define ZEL_SETTINGS_SECTION_SIZE 260
/** A saved or restored value, terminator included: a text tag keeps at most
 *  255 characters, and a restore reads back as much as a save wrote. */
#define ZEL_SETTINGS_VALUE_SIZE 256
/** The default text a restore asks a reader for: a value equal to it means
 *  that the key is absent. */
#define ZEL_SETTINGS_NOT_FOUND "ZELTAGNOTFOUND"

/**
 * @brief Saves one tag, or all, to a section of a settings file.
 * @param handle   the driver.
 * @param section  the section; null or empty: the driver's own.
 * @param file     the file; null or empty: SETSCAN.INI.
 * @param tag      the tag; 0 saves all tags but those never saved, and the
 *                 entry section = "1" in the section "Copy".
 * @return 0, or a code as the group says (::ZERR_CANT_WRITE when the file
 *         cannot be written).
 */
ZEL_API int32_t ZEL_CALL fZelTagSaveFile(const void *handle, const char *section, const char *file,
                                         uint16_t tag);

/**
 * @brief Restores one tag, or all, from a section of a settings file.
 * @param handle   the driver.
 * @param section  the section; null or empty: the driver's own.
 * @param file     the file; null or empty: SETSCAN.INI.
 * @param tag      the tag; 0 restores every key of the section that names a
 *                 tag, in file order. With a region tag, each key's region is
 *                 selected before its value is set and the region the driver
 *                 had is selected again at the end.
 * @return 0, or a code as the group says.
 */
ZEL_API int32_t ZEL_CALL fZelTagRestoreFile(const void *handle, const char *section, const char *file,
                                            uint16_t tag);

/** Either callback shape (::ZelTagWriter, ::ZelTagReader), cast to pass
 *  through one argument. */
typedef void(ZEL_CALL *ZelTagCallback)(void);

/**
 * @brief Saves or restores through a caller's writer or reader, in the
 *        driver's own section.
 *
 * The reader is given a buffer of ::ZEL_SETTINGS_VALUE_SIZE bytes and the
 * default text ::ZEL_SETTINGS_NOT_FOUND.
 * @param handle    the driver.
 * @param callback  save: a ::ZelTagWriter; restore: a ::ZelTagReader. Null:
 *                  the private-profile write or read of the file named by
 *                  @p context (SETSCAN.INI when context is null).
 * @param context   passed to a caller's callback untouched; with a null
 *                  callback, the file's name or null.
 * @param tag       the tag; 0: save all tags, or restore every saved tag
 *                  that the reader knows a value for, in the current
 *                  region.
 * @param save      not 0 to save, 0 to restore.
 * @return 0, or a code as the group says (a writer's negative answer ends
 *         the save and is the answer).
 */
ZEL_API int32_t ZEL_CALL fZelTagSaveRestoreEx(const void *handle, ZelTagCallback callback,
                                              void *context, uint16_t tag, int32_t save);

/**
 * @brief Saves all tags as one text.
 *
 * The text holds the entries key=value separated by ",", with a backslash
 * before every "," and every backslash inside keys and values, beginning with _StateVer=1.0,
 * _DriverName=<string 129> and _DriverVersion=<string 128> ("ERROR" for a
 * text the driver cannot give).
 * @param handle       the driver; a null handle or one without procedure
 *                     does nothing.
 * @param[out] ppText  on success receives the text, a pointer block that the
 *                     caller frees with ZelMemFreePtr(); on failure it is
 *                     left as it was. Null does nothing.
 */
ZEL_API void ZEL_CALL ZelTagSaveSerialize(const void *handle, char **ppText);

/**
 * @brief Restores all tags from a text made by ZelTagSaveSerialize().
 *
 * A key that the text lacks is looked up again with "(0)" and then "(1)"
 * added, so that a driver without region tag reads a text saved with one.
 * Failures are not reported.
 * @param handle  the driver; a null handle or one without procedure does
 *                nothing.
 * @param text    the text; null does nothing.
 */
ZEL_API void ZEL_CALL ZelTagRestoreDeserialize(const void *handle, const char *text);

/**
 * @brief The name under which settings files keep a tag.
 * @param tag  the tag.
 * @return the name ("XResolution" for 0x11A), a static text; null for a tag
 *         they keep by number ("Tag 282").
 */
ZEL_API const char *ZEL_CALL ZelTagSettingsName(uint16_t tag);

/**
 * @brief The tag that a settings-file name stands for, the name compared
 *        without regard to letter case.
 * @param name  the name, or null.
 * @return the tag; 0 when no tag has that name.
 */
ZEL_API uint16_t ZEL_CALL ZelTagFromSettingsName(const char *name);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_SETTINGS_H */
