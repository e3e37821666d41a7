/**
 * @file zel/bfiles.h
 * @brief Buffered files: one file of <zel/files.h> read ahead or written
 * behind through a buffer of its own.
 */
#ifndef ZEL_BFILES_H
#define ZEL_BFILES_H

#include "platform.h"

/**
 * @defgroup zel_bfiles Buffered files
 * @brief For drivers that read or write files in small pieces.
 *
 * Buffered handles are small numbers from 0 up (the lowest free one), not
 * file handles. Every function checks its handle and answers
 * ::ZERR_INVALID_HANDLE for one that is not open; errors of the file
 * underneath (<zel/files.h>) come back unchanged. The position is the
 * buffered file's own: where the next byte is read or written, whatever
 * has been read ahead.
 *
 * Threads: the handle table is shared and locked, so threads open, use and
 * close buffered files of their own at once; one buffered file is used by
 * one thread at a time. The buffer size that ZelBFileSize() sets holds for
 * the files opened afterwards on every thread.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/**
 * @brief Sets the buffer size of the files opened from now on (4096 at
 *        start); files open already keep theirs.
 * @param size  the size in bytes, at least 1.
 * @return 0;
 * @retval ZERR_BAD_PARAM  size 0 (nothing changes).
 */
ZEL_API int32_t ZEL_CALL ZelBFileSize(uint32_t size);

/**
 * @brief Opens an existing file, buffered: ZelFileOpen() with the same
 *        arguments.
 * @param name        the file's name.
 * @param schemeArg1  passed to a scheme's module; pass 0.
 * @param schemeArg2  as @p schemeArg1.
 * @param base        a base URL, or null.
 * @param mode        the DOS open mode.
 * @return the buffered handle (0 or more); an error of ZelFileOpen();
 * @retval ZERR_NO_MEMORY  no buffer (the file is closed again).
 */
ZEL_API int32_t ZEL_CALL ZelBFileOpen(const char *name, uintptr_t schemeArg1, uintptr_t schemeArg2,
                                      const char *base, uint32_t mode);

/**
 * @brief Creates a file, buffered: ZelFileCreat() with the same arguments.
 * @param name        the file's name.
 * @param schemeArg1  passed to a scheme's module; pass 0.
 * @param schemeArg2  as @p schemeArg1.
 * @param schemeArg3  as @p schemeArg1.
 * @param attributes  as for ZelFileCreat().
 * @return the buffered handle (0 or more); an error of ZelFileCreat();
 * @retval ZERR_NO_MEMORY  no buffer (the file is closed again).
 */
ZEL_API int32_t ZEL_CALL ZelBFileCreat(const char *name, uintptr_t schemeArg1, uintptr_t schemeArg2,
                                       uintptr_t schemeArg3, uint32_t attributes);

/**
 * @brief Reads at the buffered file's position. Bytes waiting to be written
 *        are written first.
 * @param file         the buffered handle.
 * @param[out] buffer  receives at most @p count bytes.
 * @param count        bytes wanted, at most the buffer's size (the order is
 *                     buffer, then count).
 * @return the bytes delivered, 0 at the end of the file. When reading fails
 *         after some bytes were delivered, the answer is their count (the
 *         failure comes back with the next read); a read that delivers
 *         nothing answers the failure;
 * @retval ZERR_BAD_PARAM  a null @p buffer with a count.
 */
ZEL_API int32_t ZEL_CALL ZelBFileRead(int32_t file, void *buffer, uint32_t count);

/**
 * @brief Writes at the buffered file's position (read-ahead is dropped and
 *        the file moved back to the position first).
 * @param file    the buffered handle.
 * @param buffer  @p count bytes.
 * @param count   the number of bytes.
 * @return 0: bytes that do not fill the buffer are written at the next read,
 *         seek or close, which then answer a failure to write them;
 *         an error of the file underneath for a full buffer that failed;
 * @retval ZERR_BAD_PARAM  a null @p buffer with a count.
 */
ZEL_API int32_t ZEL_CALL ZelBFileWrite(int32_t file, const void *buffer, uint32_t count);

/**
 * @brief Moves the buffered file's position; waiting bytes are written and
 *        the buffer emptied.
 * @param file    the buffered handle.
 * @param offset  the distance, negative backwards.
 * @param origin  ::ZEL_SEEK_SET, ::ZEL_SEEK_CUR (from the position of the
 *                next byte read or written) or ::ZEL_SEEK_END.
 * @return the new position; an error of the file underneath;
 * @retval ZERR_BAD_PARAM  another origin.
 * @retval ZERR_SEEK       a position before the start or past 2^31 - 1.
 */
ZEL_API int32_t ZEL_CALL ZelBFileSeek(int32_t file, int32_t offset, int32_t origin);

/**
 * @brief Writes what waits and closes the file; the handle is gone
 *        afterwards, also on failure.
 * @param file  the buffered handle.
 * @return 0; the failure to write the waiting bytes, else the close's
 *         answer (ZelFileClose()).
 */
ZEL_API int32_t ZEL_CALL ZelBFileClose(int32_t file);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_BFILES_H */
