/*
 * zel/bfiles.h - buffered files: one file of <zel/files.h> read ahead or
 * written behind through a buffer of its own, for drivers that read or
 * write in small pieces.
 *
 * Buffered handles are small numbers from 0 up, not file handles. Every
 * function checks its handle and answers ZERR_INVALID_HANDLE for one that
 * is not open.
 */
#ifndef ZEL_BFILES_H
#define ZEL_BFILES_H

#include "platform.h"

ZEL_EXTERN_C_BEGIN

/* The buffer size of the files opened from now on (4096 at start). 0 is
 * refused with ZERR_BAD_PARAM and changes nothing. */
ZEL_API int32_t ZEL_CALL ZelBFileSize(uint32_t size);
/* The arguments of ZelFileOpen and ZelFileCreat; return the buffered
 * handle. */
ZEL_API int32_t ZEL_CALL ZelBFileOpen(const char *name, uintptr_t a, uintptr_t b, const char *base,
                                      uint32_t mode);
ZEL_API int32_t ZEL_CALL ZelBFileCreat(const char *name, uintptr_t a, uintptr_t b, uintptr_t c,
                                       uint32_t attributes);
/* Returns the bytes delivered, 0 at the end of the file. When reading
 * fails after some bytes were delivered, the answer is their count; a read
 * that delivers nothing answers the failure. */
ZEL_API int32_t ZEL_CALL ZelBFileRead(int32_t file, void *buffer, uint32_t count);
/* Returns 0; bytes that do not fill the buffer are written at the next
 * read, seek or close. */
ZEL_API int32_t ZEL_CALL ZelBFileWrite(int32_t file, const void *buffer, uint32_t count);
/* origin ZEL_SEEK_SET, ZEL_SEEK_CUR (from the position of the next byte
 * read or written) or ZEL_SEEK_END; any other is refused with
 * ZERR_BAD_PARAM. Returns the new position. */
ZEL_API int32_t ZEL_CALL ZelBFileSeek(int32_t file, int32_t offset, int32_t origin);
/* Writes what waits and closes; the handle is gone afterwards. */
ZEL_API int32_t ZEL_CALL ZelBFileClose(int32_t file);

ZEL_EXTERN_C_END

#endif /* ZEL_BFILES_H */
