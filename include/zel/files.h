/*
 * zel/files.h - file services: plain files, URLs and "mem://" files behind
 * one handle type, with the shape of the DOS file calls.
 *
 * A file handle is a positive number; 0 is never a handle. Every function
 * answers a negative status code of <zel/errors.h> on failure.
 *
 * Names are zero-terminated texts of at most ZEL_FILE_NAME_MAX characters.
 * "\" and "/" both separate; a name is found without regard to letter case
 * (an exact match first). "http:", "https:" and "ftp:" names, and names
 * relative to a base URL, are read through a local cache of the resource;
 * "file://" in front of a name is dropped; "mem://" names are in-process
 * memory files of the library.
 */
#ifndef ZEL_FILES_H
#define ZEL_FILES_H

#include "limits.h"
#include "platform.h"

ZEL_EXTERN_C_BEGIN

#define ZEL_FILE_NAME_MAX 1023

/* DOS open mode (ZelFileOpen): access in bits 0-1, sharing in bits 4-7.
 * Sharing is recorded but not enforced: the platform has no share modes. */
#define ZEL_OPEN_READ 0x00u
#define ZEL_OPEN_WRITE 0x01u
#define ZEL_OPEN_READWRITE 0x02u
#define ZEL_OPEN_ACCESS_MASK 0x03u
#define ZEL_SHARE_COMPAT 0x00u
#define ZEL_SHARE_DENY_ALL 0x10u   /* share nothing */
#define ZEL_SHARE_DENY_WRITE 0x20u /* share reading only */
#define ZEL_SHARE_DENY_READ 0x30u  /* share writing only */
#define ZEL_SHARE_DENY_NONE 0x40u
#define ZEL_SHARE_MASK 0xF0u

/* Attributes: ZelFileCreat's last argument and the find block's. A file
 * without write permission is read-only for everybody, root included. */
#define ZEL_ATTR_READONLY 0x01u
#define ZEL_ATTR_HIDDEN 0x02u /* names that begin with "." */
#define ZEL_ATTR_SYSTEM 0x04u
#define ZEL_ATTR_DIRECTORY 0x10u
#define ZEL_ATTR_ARCHIVE 0x20u
/* ZelFileCreat: fail when the file exists. */
#define ZEL_CREAT_NEW 0x8000u

/* Seek origins. */
#define ZEL_SEEK_SET 0
#define ZEL_SEEK_CUR 1
#define ZEL_SEEK_END 2

/* The platform part of a find block: what the search found. A scheme
 * module's find functions fill it. */
typedef struct ZelFindData {
    uint32_t attributes;   /* ZEL_ATTR_* */
    uint32_t reserved;
    int64_t lastWriteTime; /* seconds since 1970-01-01 00:00 UTC */
    uint64_t size;
    char name[ZEL_PATH_SIZE];
} ZelFindData;

/* The find block, provided by the caller. The library fills attrib, time,
 * date, size and name from data; name is the match's full name (this
 * platform has no short names). search is the search's own state: a block
 * must go to ZelFileFindClose after a successful ZelFileFindFirst. */
typedef struct ZelFind {
    const void *scheme; /* the scheme of the search, null for a plain search */
    uint8_t reserved1[16];
    uint8_t attrib;     /* ZEL_ATTR_READONLY ... ZEL_ATTR_ARCHIVE, other bits clear */
    uint8_t reserved2[3];
    uint32_t time;      /* DOS time of the last write in the low 16 bits */
    uint32_t date;      /* DOS date of the last write in the low 16 bits */
    uint32_t size;      /* low 32 bits of the size */
    char name[ZEL_PATH_SIZE];
    ZelFindData data;
    void *search;
} ZelFind;

/* Creates a file (or replaces it by an empty one; not with ZEL_CREAT_NEW),
 * open for reading and writing, for reading only with ZEL_ATTR_READONLY.
 * a, b and c go unchanged to a "mem://" file's module. Returns the handle. */
ZEL_API int32_t ZEL_CALL ZelFileCreat(const char *name, uintptr_t a, uintptr_t b, uintptr_t c,
                                      uint32_t attributes);
/* Opens an existing file with a DOS open mode. base (may be null) is a
 * base URL against which a relative name is resolved. A file opened for
 * writing takes write access at its first write, so a read-only file opens
 * with write access, reads, and answers ZERR_ACCESS to the first write. */
ZEL_API int32_t ZEL_CALL ZelFileOpen(const char *name, uintptr_t a, uintptr_t b, const char *base,
                                     uint32_t mode);
/* 0 is allowed (nothing happens). The handle is gone afterwards, also when
 * the answer is an error. */
ZEL_API int32_t ZEL_CALL ZelFileClose(int32_t file);
/* Returns the bytes read, 0 at the end of the file. */
ZEL_API int32_t ZEL_CALL ZelFileRead(int32_t file, void *buffer, uint32_t count);
/* Returns 0 when all count bytes were written. */
ZEL_API int32_t ZEL_CALL ZelFileWrite(int32_t file, const void *buffer, uint32_t count);
/* Returns the new position. */
ZEL_API int32_t ZEL_CALL ZelFileSeek(int32_t file, int32_t offset, int32_t origin);
ZEL_API int32_t ZEL_CALL ZelFileUnlink(const char *name, uintptr_t a);
/* Moves a plain file (no URL, no scheme); the new name must not exist. */
ZEL_API int32_t ZEL_CALL ZelFileRename(const char *oldName, const char *newName);
ZEL_API int32_t ZEL_CALL ZelFileMkdir(const char *name, uintptr_t a);
/* pattern: a directory and a name pattern of "*" and "?" (letter case
 * ignored). The matches come in byte order of their names. */
ZEL_API int32_t ZEL_CALL ZelFileFindFirst(const char *pattern, uintptr_t a, ZelFind *find);
ZEL_API int32_t ZEL_CALL ZelFileFindNext(ZelFind *find);
ZEL_API int32_t ZEL_CALL ZelFileFindClose(ZelFind *find);
/* The last-write time of a plain file as DOS date and time words (local
 * time, clamped to 1980-2107), and setting it. */
ZEL_API int32_t ZEL_CALL ZelFileGetFTime(int32_t file, uint16_t *date, uint16_t *time);
ZEL_API int32_t ZEL_CALL ZelFileSetFTime(int32_t file, uint16_t date, uint16_t time);

ZEL_EXTERN_C_END

#endif /* ZEL_FILES_H */
