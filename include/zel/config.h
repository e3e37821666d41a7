/*
 * zel/config.h - the configuration file SETSCAN.INI and the well-known
 * directories.
 *
 * SETSCAN.INI is found in the ini directory when one is set, else beside
 * the library's file when one is there, else in the configuration
 * directory ($ZEL_WINDIR, else $XDG_CONFIG_HOME/zel, else ~/.config/zel).
 * Paths come back with "/" separators.
 */
#ifndef ZEL_CONFIG_H
#define ZEL_CONFIG_H

#include "limits.h"
#include "platform.h"

ZEL_EXTERN_C_BEGIN

/* Longest ini directory that ZelDrvSetIniDir takes: the directory, a
 * separator and "SETSCAN.INI" fit a path area. */
#define ZEL_INI_DIR_MAX (ZEL_PATH_SIZE - 1 - 12)

/* Reads section/key of SETSCAN.INI into buffer (size bytes, terminator
 * included). Returns 0 when the value has at least one character, else
 * ZERR_CONFIG_READ with the empty text in buffer. A null key reads the
 * section's key names, a null section the section names (each
 * zero-terminated, then one more zero). reserved is not used. */
ZEL_API int32_t ZEL_CALL ZelEnvGet(void *reserved, const char *section, const char *key, char *buffer,
                                   uint16_t size);
/* Writes section/key; a null value deletes the key, a null key the section.
 * Returns 0 or ZERR_CONFIG_WRITE (also for a name or value holding a line
 * break). The file is replaced atomically. Writers take turns: each write
 * holds an advisory lock (flock of ".<file name>.lock" beside the file,
 * there only during the write) while it reads, changes and replaces the
 * file, so threads and processes that write different keys at once lose
 * none of them; readers take no lock and see the old file or the new one,
 * whole. */
ZEL_API int32_t ZEL_CALL ZelEnvPut(void *reserved, const char *section, const char *key,
                                   const char *value);

/* The directory of SETSCAN.INI; null clears it. A directory longer than
 * ZEL_INI_DIR_MAX is refused with ZERR_BAD_PATH and changes nothing. */
ZEL_API int32_t ZEL_CALL ZelDrvSetIniDir(const char *directory);
/* The ini directory, or null while none is set. */
ZEL_API const char *ZEL_CALL ZelDrvGetIniDir(void);

/* The driver directory; null clears it. One longer than ZEL_PATH_SIZE - 1
 * is refused with ZERR_BAD_PATH and changes nothing. */
ZEL_API int32_t ZEL_CALL ZelDrvSetSysDir(const char *directory);
/* Writes the driver directory into buffer (ZEL_PATH_SIZE bytes) and
 * returns buffer: the one set, else SETSCAN.INI's Scanner/Directory, else
 * the current directory when it holds a "*.zln" file, else the installed
 * driver directory ($ZEL_SYSDIR overrides it). A directory that does not
 * fit gives the empty text. */
ZEL_API char *ZEL_CALL ZelDrvGetSysDir(char *buffer);

/* The product home directory: the configuration directory + "/ZELHOME/"
 * (always ending in "/"); the empty text when that does not fit a path
 * area. */
ZEL_API const char *ZEL_CALL GetZelhomeDir(void);

/* Writes the full path of the running program into buffer (size bytes,
 * terminator included) and returns its length; 0 and the empty text when
 * it cannot be read or does not fit. */
ZEL_API int32_t ZEL_CALL ZelGetAppExe(char *buffer, uint32_t size);

ZEL_EXTERN_C_END

#endif /* ZEL_CONFIG_H */
