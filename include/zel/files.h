/**
 * @file zel/files.h
 * @brief File services: plain files, URLs and "mem://" files behind one
 * handle type, with the shape of the DOS file calls.
 */
#ifndef ZEL_FILES_H
#define ZEL_FILES_H

#include "limits.h"
#include "platform.h"

/**
 * @defgroup zel_files Files
 * @brief Plain files, URLs and in-memory files behind one handle type.
 *
 * A file handle is a positive number; 0 is never a handle. Every function
 * answers a negative status code of <zel/errors.h> on failure; where the
 * system gives a reason the answer says it (::ZERR_FILE_NOT_FOUND,
 * ::ZERR_ACCESS_RIGHTS, ::ZERR_INVALID_HANDLE, ::ZERR_SHARING,
 * ::ZERR_BAD_PARAM, and ::ZERR_UNKNOWN for running out of descriptors,
 * memory or name length), else the operation's own code named with it.
 * Every function checks its handle (::ZERR_INVALID_HANDLE for one that is
 * not open) and answers ::ZERR_NO_MEMORY when memory runs out.
 *
 * Names are zero-terminated texts of at most ::ZEL_FILE_NAME_MAX
 * characters: a null name is ::ZERR_BAD_PARAM, a longer one ::ZERR_BAD_PATH.
 * A backslash and "/" both separate; a name is found without regard to letter case
 * (an exact match first). "http:", "https:" and "ftp:" names, and names
 * relative to a base URL, are read through a local cache copy of the
 * resource (fetched once); "file://" in front of a name is dropped;
 * "mem://" names (the prefix in small letters) are in-process memory files
 * of the library, which live until the process ends.
 *
 * Threads: the functions may be called from any thread, one handle at a
 * time.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** Longest file name, without terminator. */
#define ZEL_FILE_NAME_MAX 1023

/** @name Open modes
 *  The DOS open mode of ZelFileOpen(): access in bits 0-1, sharing in bits
 *  4-7. Sharing is recorded but not enforced: the platform has no share
 *  modes.
 *  @{ */
/** Open for reading. */
#define ZEL_OPEN_READ 0x00u
/** Open for writing (the file is read-only until the first write, see
 *  ZelFileOpen()). */
#define ZEL_OPEN_WRITE 0x01u
/** Open for reading and writing. */
#define ZEL_OPEN_READWRITE 0x02u
/** The access bits of a mode. */
#define ZEL_OPEN_ACCESS_MASK 0x03u
/** Share reading and writing. */
#define ZEL_SHARE_COMPAT 0x00u
/** Share nothing. */
#define ZEL_SHARE_DENY_ALL 0x10u
/** Share reading only. */
#define ZEL_SHARE_DENY_WRITE 0x20u
/** Share writing only. */
#define ZEL_SHARE_DENY_READ 0x30u
/** Share reading and writing. */
#define ZEL_SHARE_DENY_NONE 0x40u
/** The sharing bits of a mode. */
#define ZEL_SHARE_MASK 0xF0u
/** @} */

/** @name Attributes
 *  ZelFileCreat()'s last argument and the find block's `attrib`. A file
 *  without write permission is read-only for everybody, root included.
 *  @{ */
/** Read-only. */
#define ZEL_ATTR_READONLY 0x01u
/** Hidden: names that begin with ".". */
#define ZEL_ATTR_HIDDEN 0x02u
/** System file. */
#define ZEL_ATTR_SYSTEM 0x04u
/** A directory (find block only). */
#define ZEL_ATTR_DIRECTORY 0x10u
/** Archive: a plain file (find block only). */
#define ZEL_ATTR_ARCHIVE 0x20u
/** ZelFileCreat(): fail when the file exists. */
#define ZEL_CREAT_NEW 0x8000u
/** @} */

/** @name Seek origins
 *  @{ */
/** From the start of the file. */
#define ZEL_SEEK_SET 0
/** From the current position. */
#define ZEL_SEEK_CUR 1
/** From the end of the file. */
#define ZEL_SEEK_END 2
/** @} */

/** The platform part of a find block: what the search found. A scheme
 *  module's find functions fill it. */
typedef struct ZelFindData {
    uint32_t attributes;     /**< ::ZEL_ATTR_READONLY ... ::ZEL_ATTR_ARCHIVE */
    uint32_t reserved;       /**< not used */
    int64_t lastWriteTime;   /**< seconds since 1970-01-01 00:00 UTC */
    uint64_t size;           /**< bytes; 0 for a directory */
    char name[ZEL_PATH_SIZE]; /**< the match's name, terminated */
} ZelFindData;

/** The find block, provided by the caller. The library fills `attrib`,
 *  `time`, `date`, `size` and `name` from `data`; `name` is the match's
 *  full name (this platform has no short names). A block must go to
 *  ZelFileFindClose() after a successful ZelFileFindFirst(). */
typedef struct ZelFind {
    const void *scheme;        /**< the scheme of the search; null for a plain search */
    uint8_t reserved1[16];     /**< not used */
    uint8_t attrib;            /**< ::ZEL_ATTR_READONLY ... ::ZEL_ATTR_ARCHIVE, other bits clear */
    uint8_t reserved2[3];      /**< not used */
    uint32_t time;             /**< DOS time of the last write, in the low 16 bits */
    uint32_t date;             /**< DOS date of the last write, in the low 16 bits */
    uint32_t size;             /**< the low 32 bits of the size */
    char name[ZEL_PATH_SIZE];  /**< the match's name, terminated */
    ZelFindData data;          /**< the platform part */
    void *search;              /**< the search's own state: do not touch */
} ZelFind;

/**
 * @brief Creates a file, or replaces an existing one by an empty one, and
 *        opens it.
 * @param name        the file's name.
 * @param schemeArg1  passed unchanged to the module that serves a scheme
 *                    name ("mem://"); the library's own module ignores it.
 *                    Pass 0.
 * @param schemeArg2  as @p schemeArg1.
 * @param schemeArg3  as @p schemeArg1.
 * @param attributes  ::ZEL_ATTR_READONLY makes a read-only file whose handle
 *                    can only read; ::ZEL_CREAT_NEW refuses an existing
 *                    file; other attribute bits are not kept.
 * @return the new handle, open for reading and writing (for reading only
 *         with ::ZEL_ATTR_READONLY);
 * @retval ZERR_CANT_CREATE     the file cannot be created (it exists, with
 *                              ::ZEL_CREAT_NEW), or the scheme's module is
 *                              not there or refuses.
 * @retval ZERR_FILE_NOT_FOUND  its directory does not exist.
 * @retval ZERR_ACCESS_RIGHTS   no permission.
 * @retval ZERR_TOO_MANY_FILES  no handle is left.
 */
ZEL_API int32_t ZEL_CALL ZelFileCreat(const char *name, uintptr_t schemeArg1, uintptr_t schemeArg2,
                                      uintptr_t schemeArg3, uint32_t attributes);

/**
 * @brief Opens an existing file.
 *
 * A file opened for writing takes write access at its first write, so a
 * read-only file opens with write access, reads, and answers ::ZERR_ACCESS
 * to the first write.
 * @param name        the file's name, a URL, or a name relative to @p base.
 * @param schemeArg1  passed unchanged to a scheme's module; pass 0.
 * @param schemeArg2  as @p schemeArg1.
 * @param base        a base URL against which a relative name is resolved,
 *                    or null (or empty).
 * @param mode        the DOS open mode: ::ZEL_OPEN_READ, ::ZEL_OPEN_WRITE or
 *                    ::ZEL_OPEN_READWRITE, with a sharing mode (recorded
 *                    only).
 * @return the handle;
 * @retval ZERR_CANT_OPEN       no such file (the reason is not given), a
 *                              URL that cannot be fetched, or a scheme whose
 *                              module is not there or refuses.
 * @retval ZERR_TOO_MANY_FILES  no handle is left.
 */
ZEL_API int32_t ZEL_CALL ZelFileOpen(const char *name, uintptr_t schemeArg1, uintptr_t schemeArg2,
                                     const char *base, uint32_t mode);

/**
 * @brief Closes a file. The handle is gone afterwards, also when the answer
 *        is an error.
 * @param file  the handle; 0 is allowed (nothing happens, answer 0).
 * @return 0;
 * @retval ZERR_INVALID_HANDLE  not an open handle.
 * @retval ZERR_CANT_CLOSE      the system reported a failure (written data
 *                              may be lost).
 * @retval ZERR_NO_FUNCTION     a scheme file whose module cannot close;
 *                              otherwise a scheme file answers its module's
 *                              close.
 */
ZEL_API int32_t ZEL_CALL ZelFileClose(int32_t file);

/**
 * @brief Reads from a file at its position.
 * @param file         the handle.
 * @param[out] buffer  receives at most @p count bytes.
 * @param count        bytes wanted, at most the buffer's size (the order is
 *                     buffer, then count); at most 2^31 - 1 are read.
 * @return the number of bytes read, 0 at the end of the file;
 * @retval ZERR_BAD_PARAM       a null @p buffer with a count.
 * @retval ZERR_READ_WRITE      the system failed to read a plain file.
 * @retval -1                   reading a URL's cache copy failed.
 */
ZEL_API int32_t ZEL_CALL ZelFileRead(int32_t file, void *buffer, uint32_t count);

/**
 * @brief Writes to a file at its position.
 * @param file    the handle.
 * @param buffer  @p count bytes.
 * @param count   the number of bytes.
 * @return 0 when all @p count bytes were written (not the count);
 * @retval ZERR_ACCESS          the file may not be written (opened
 *                              read-only, or write access refused at the
 *                              first write).
 * @retval ZERR_ACCESS_RIGHTS   a URL, which is never written.
 * @retval ZERR_DISK_FULL       no room (also when fewer bytes were written).
 * @retval ZERR_SEEK            the position could not be kept while write
 *                              access was taken.
 * @retval ZERR_BAD_PARAM       a null @p buffer with a count.
 */
ZEL_API int32_t ZEL_CALL ZelFileWrite(int32_t file, const void *buffer, uint32_t count);

/**
 * @brief Moves a file's position.
 * @param file    the handle.
 * @param offset  the distance, negative backwards.
 * @param origin  ::ZEL_SEEK_SET, ::ZEL_SEEK_CUR or ::ZEL_SEEK_END.
 * @return the new position from the start (ZelFileSeek(f, 0, ZEL_SEEK_END)
 *         is the file's size);
 * @retval ZERR_SEEK       a position before the start or past 2^31 - 1 (the
 *                         position stays where it was).
 * @retval ZERR_BAD_PARAM  another origin.
 * @retval -1              a URL that cannot be moved there.
 */
ZEL_API int32_t ZEL_CALL ZelFileSeek(int32_t file, int32_t offset, int32_t origin);

/**
 * @brief Deletes a file.
 * @param name       the file's name.
 * @param schemeArg  passed unchanged to a scheme's module; pass 0.
 * @return 0;
 * @retval ZERR_CANT_DELETE     the file cannot be deleted.
 * @retval ZERR_FILE_NOT_FOUND  no such file.
 * @retval ZERR_NO_FUNCTION     a scheme whose module is not there; otherwise
 *                              a scheme name answers its module's delete.
 */
ZEL_API int32_t ZEL_CALL ZelFileUnlink(const char *name, uintptr_t schemeArg);

/**
 * @brief Moves a plain file (no URL, no scheme) to a new name, also to
 *        another file system (then by copying).
 * @param oldName  the file.
 * @param newName  its new name, which must not exist.
 * @return 0;
 * @retval ZERR_FILE_NOT_FOUND  no such file, or no such target directory.
 * @retval ZERR_UNKNOWN         the new name exists, or another failure.
 */
ZEL_API int32_t ZEL_CALL ZelFileRename(const char *oldName, const char *newName);

/**
 * @brief Creates a directory.
 * @param name       the directory's name; its parent must exist.
 * @param schemeArg  passed unchanged to a scheme's module; pass 0.
 * @return 0;
 * @retval ZERR_UNKNOWN         it exists already, or another failure.
 * @retval ZERR_FILE_NOT_FOUND  the parent does not exist.
 * @retval ZERR_NO_FUNCTION     a scheme whose module is not there.
 */
ZEL_API int32_t ZEL_CALL ZelFileMkdir(const char *name, uintptr_t schemeArg);

/**
 * @brief Starts a search for files and fills the find block with the first
 *        match.
 *
 * The matches are collected when the search starts and come in byte order
 * of their names.
 * @param pattern    a directory, a separator and a name pattern of "*" and
 *                   "?", matched without regard to letter case (the
 *                   directory "drivers" and the pattern "*.zln"); a pattern
 *                   without directory searches the current directory.
 * @param schemeArg  passed unchanged to a scheme's module; pass 0.
 * @param[out] find  the caller's find block: receives the first match. Its
 *                   `scheme` and `search` are cleared first; after a
 *                   successful start it must go to ZelFileFindClose().
 * @return 0;
 * @retval ZERR_FILE_NOT_FOUND  no match, or no such directory.
 * @retval ZERR_BAD_PARAM       a null @p find or @p pattern.
 * @retval ZERR_UNKNOWN         the directory cannot be read.
 * @retval ZERR_NO_FUNCTION     a scheme whose module cannot search.
 */
ZEL_API int32_t ZEL_CALL ZelFileFindFirst(const char *pattern, uintptr_t schemeArg, ZelFind *find);

/**
 * @brief Fills the find block with the next match.
 * @param[in,out] find  a block of a started search.
 * @return 0;
 * @retval ZERR_FILE_NOT_FOUND  no more matches.
 * @retval ZERR_INVALID_HANDLE  the block holds no open search.
 * @retval ZERR_BAD_PARAM       a null @p find.
 */
ZEL_API int32_t ZEL_CALL ZelFileFindNext(ZelFind *find);

/**
 * @brief Ends a search and frees its state.
 * @param[in,out] find  a block of a started search; its `search` is
 *                      cleared.
 * @return 0;
 * @retval ZERR_INVALID_HANDLE  the block holds no open search (closed
 *                              already, or never started).
 * @retval ZERR_BAD_PARAM       a null @p find.
 */
ZEL_API int32_t ZEL_CALL ZelFileFindClose(ZelFind *find);

/**
 * @brief The last-write time of a plain file, as DOS date and time words
 *        (local time, clamped to 1980-2107).
 * @param file       the handle of a plain file.
 * @param[out] date  receives the DOS date: day in bits 0-4, month 5-8, year
 *                   - 1980 in 9-15.
 * @param[out] time  receives the DOS time: seconds / 2 in bits 0-4, minutes
 *                   5-10, hours 11-15.
 * @return 0;
 * @retval ZERR_INVALID_HANDLE  not open, or a URL or scheme file.
 * @retval ZERR_BAD_PARAM       a null @p date or @p time.
 */
ZEL_API int32_t ZEL_CALL ZelFileGetFTime(int32_t file, uint16_t *date, uint16_t *time);

/**
 * @brief Sets the last-write time of a plain file from DOS date and time
 *        words (local time).
 * @param file  the handle of a plain file.
 * @param date  the DOS date, as ZelFileGetFTime() gives it.
 * @param time  the DOS time.
 * @return 0;
 * @retval ZERR_INVALID_HANDLE  not open, or a URL or scheme file.
 * @retval ZERR_BAD_PARAM       a date or time that names no moment.
 */
ZEL_API int32_t ZEL_CALL ZelFileSetFTime(int32_t file, uint16_t date, uint16_t time);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_FILES_H */
