/**
 * @file zel/config.h
 * @brief The configuration file SETSCAN.INI and the well-known
 * directories.
 */
#ifndef ZEL_CONFIG_H
#define ZEL_CONFIG_H

#include "limits.h"
#include "platform.h"

/**
 * @defgroup zel_config Configuration and directories
 * @brief SETSCAN.INI, the driver directory and the other places the library
 * looks in.
 *
 * SETSCAN.INI is found in the ini directory when one is set
 * (ZelDrvSetIniDir()), else beside the library's file when one is there,
 * else in the configuration directory ($ZEL_WINDIR, else
 * $XDG_CONFIG_HOME/zel, else ~/.config/zel, made at the first write).
 * Section and key names are found without regard to letter case. Paths come
 * back with "/" separators.
 *
 * Threads: every function may be called from any thread. The settings
 * (ZelDrvSetIniDir(), ZelDrvSetSysDir()) are the process's: a set on one
 * thread holds for loads on every thread from then on. The texts that
 * ZelDrvGetIniDir() and GetZelhomeDir() answer stay valid and unchanged for
 * the life of the process, whatever any thread sets or asks for
 * afterwards: the library keeps one copy of each distinct directory it has
 * handed out.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** Longest ini directory that ZelDrvSetIniDir() takes: the directory, a
 *  separator and "SETSCAN.INI" fit a path area. */
#define ZEL_INI_DIR_MAX (ZEL_PATH_SIZE - 1 - 12)

/**
 * @brief Reads a value of SETSCAN.INI, or the names of its keys or sections.
 * @param reserved     not used; pass null.
 * @param section      the section; null reads the section names.
 * @param key          the key; null reads the section's key names.
 * @param[out] buffer  receives the value, at most @p size - 1 characters and
 *                     a terminator; the empty text when there is none. A
 *                     list of names is written as each name zero-terminated,
 *                     then one more zero, cut to fit.
 * @param size         bytes at @p buffer (the order is buffer, then size).
 * @return 0 when the value has at least one character;
 * @retval ZERR_CONFIG_READ  no such value, or an empty one (the buffer holds
 *                           the empty text); also for a null @p buffer or
 *                           size 0.
 */
ZEL_API int32_t ZEL_CALL ZelEnvGet(void *reserved, const char *section, const char *key, char *buffer,
                                   uint16_t size);

/**
 * @brief Writes a value of SETSCAN.INI; the file is replaced atomically (a
 *        failed write leaves the old file).
 *
 * Writers take turns: each write holds an advisory lock (flock(2) of the
 * directory that holds the file; where a directory cannot be locked, as on
 * NFS, of ".<file name>.lock" beside it, there only during the write) while
 * it reads, changes and replaces the file, so threads and processes that
 * write different keys at once lose none of them. Readers take no lock and
 * see the old file or the new one, whole.
 * @param reserved  not used; pass null.
 * @param section   the section.
 * @param key       the key; null deletes the whole section.
 * @param value     the value; null deletes the key.
 * @return 0;
 * @retval ZERR_CONFIG_WRITE  the file cannot be written, or a name or value
 *                            holds a line break.
 */
ZEL_API int32_t ZEL_CALL ZelEnvPut(void *reserved, const char *section, const char *key,
                                   const char *value);

/**
 * @brief Sets the directory of SETSCAN.INI for the process.
 * @param directory  the directory (copied), or null (or empty) to clear it.
 * @return 0;
 * @retval ZERR_BAD_PATH   longer than ::ZEL_INI_DIR_MAX (nothing changes).
 * @retval ZERR_NO_MEMORY  no memory for the copy (nothing changes).
 */
ZEL_API int32_t ZEL_CALL ZelDrvSetIniDir(const char *directory);

/**
 * @brief The ini directory that ZelDrvSetIniDir() set.
 * @return the directory, or null while none is set. The text belongs to the
 *         library and stays valid and unchanged for the life of the process,
 *         also after another directory is set (on any thread): it is the
 *         directory as it was when the call answered.
 */
ZEL_API const char *ZEL_CALL ZelDrvGetIniDir(void);

/**
 * @brief Sets the driver directory for the process.
 * @param directory  the directory (copied), or null (or empty) to clear it.
 * @return 0;
 * @retval ZERR_BAD_PATH   longer than ::ZEL_PATH_SIZE - 1 (nothing changes).
 * @retval ZERR_NO_MEMORY  no memory for the copy (nothing changes).
 */
ZEL_API int32_t ZEL_CALL ZelDrvSetSysDir(const char *directory);

/**
 * @brief The driver directory: where ZelDrvLoad() and the selection look for
 *        driver modules first.
 *
 * The one set with ZelDrvSetSysDir(), else SETSCAN.INI's
 * `Scanner`/`Directory` (without a last separator), else - only when the
 * environment variable `ZEL_DRIVERS_FROM_CWD` is "1" - the current
 * directory when it holds a "*.zln" file, else the installed driver
 * directory beside the library ($ZEL_SYSDIR overrides it).
 *
 * The current-directory rule is off unless a program's environment turns
 * it on: it would load driver code from wherever a program was started (a
 * download folder, the directory a daemon such as saned was started in).
 * Turn it on for one run to try drivers of the directory you are in:
 * `ZEL_DRIVERS_FROM_CWD=1 zelscan --list`.
 * @param[out] buffer  a buffer of ::ZEL_PATH_SIZE bytes (there is no size
 *                     argument); receives the directory, or the empty text
 *                     when it does not fit. Null writes nothing.
 * @return @p buffer.
 */
ZEL_API char *ZEL_CALL ZelDrvGetSysDir(char *buffer);

/**
 * @brief The product home directory, ZELHOME: the configuration directory +
 *        "/ZELHOME/".
 * @return the directory, always ending in "/"; the empty text when it does
 *         not fit a path area or memory runs out. The text belongs to the
 *         library and stays valid and unchanged for the life of the
 *         process: a later call (on any thread) that finds another
 *         directory, because the environment changed, answers another text
 *         and leaves this one as it is.
 */
ZEL_API const char *ZEL_CALL GetZelhomeDir(void);

/**
 * @brief The full path of the running program.
 * @param[out] buffer  receives the path and a terminator; the empty text on
 *                     failure.
 * @param size         bytes at @p buffer (the order is buffer, then size).
 * @return the path's length; 0 (and the empty text) when the path cannot be
 *         read or does not fit whole, and for a null @p buffer or size 0
 *         (nothing written).
 */
ZEL_API int32_t ZEL_CALL ZelGetAppExe(char *buffer, uint32_t size);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_CONFIG_H */
