/*
 * zel/tags.h - tags and choices: field types, well-known tag numbers, the
 * tag store's entries, choice items, and the tag and choice message
 * wrappers.
 *
 * A tag is a numbered, typed, possibly multi-valued value held in a driver
 * record. Its choices are the values it may take: a list, a range, or a
 * graph of items that branch on other tags' values.
 */
#ifndef ZEL_TAGS_H
#define ZEL_TAGS_H

#include "driver.h"

ZEL_EXTERN_C_BEGIN

/* Field types (the TIFF field types 1 to 5). */
#define ZEL_TYPE_BYTE 1
#define ZEL_TYPE_ASCII 2
#define ZEL_TYPE_SHORT 3
#define ZEL_TYPE_LONG 4
#define ZEL_TYPE_RATIONAL 5

/* Tag flags. Bit 0 is read by the store, bit 17 is owned by it; all other
 * bits belong to drivers and applications. */
#define ZEL_TAGF_NO_CHECK 0x1u
#define ZEL_TAGF_DEFAULT_SET 0x20000u

/* Choice item kinds (bits of dwFlags). */
#define ZEL_CHOICE_SWITCH 0x10000u
#define ZEL_CHOICE_RANGE 0x20000u
#define ZEL_CHOICE_LIST 0x40000u

/* Special choice indices. */
#define ZEL_CHOICE_FIRST 0xFFFFu
#define ZEL_CHOICE_LAST 0xFFFEu
#define ZEL_CHOICE_STEP 0xFFFDu

/* Well-known tag numbers. */
#define ZEL_TAG_LIST 0x000 /* pseudo-tag: the record's own tags */
#define ZEL_TAG_IMAGE_WIDTH 0x100
#define ZEL_TAG_IMAGE_LENGTH 0x101
#define ZEL_TAG_BITS_PER_SAMPLE 0x102
#define ZEL_TAG_COMPRESSION 0x103
#define ZEL_TAG_SCAN_ORIENTATION 0x113
#define ZEL_TAG_DATA_ORIENTATION 0x114
#define ZEL_TAG_SAMPLES_PER_PIXEL 0x115
#define ZEL_TAG_X_RESOLUTION 0x11A
#define ZEL_TAG_Y_RESOLUTION 0x11B
#define ZEL_TAG_X_POSITION 0x11E
#define ZEL_TAG_Y_POSITION 0x11F
#define ZEL_TAG_GROUP3_OPTIONS 0x124
#define ZEL_TAG_DITHER 0x500
#define ZEL_TAG_CONTRAST 0x501
#define ZEL_TAG_BRIGHTNESS 0x502
#define ZEL_TAG_KFACTOR 0x50C
#define ZEL_TAG_PAGE_SIZE 0x50E
#define ZEL_TAG_EMPHASIS 0x510
#define ZEL_TAG_MIXED_SCAN 0x511
#define ZEL_TAG_SCAN_TYPE 0x514
#define ZEL_TAG_OUTLINE 0x5A6
#define ZEL_TAG_REGION 0x69A
#define ZEL_TAG_REGION_ALT 0x6AD
/* Local tags: their sets are not passed down the pipe and ZM_FORWARD does
 * not copy them. */
#define ZEL_TAG_LOCAL_FIRST 0x700
#define ZEL_TAG_LOCAL_LAST 0x76A

/* One value slot of a tag. A value of at most 4 bytes is held in place in
 * dwValue (elements packed from the lowest byte); a larger value lives in a
 * ZelMemAlloc buffer whose address is dwValue and which the slot owns. */
typedef struct ZelTagValue {
    uint16_t wTag;
    uint16_t wFieldType;
    uint32_t dwCount;
    uintptr_t dwValue;
} ZelTagValue;

/* One tag entry of a record's list. lpValues[0] is the current value,
 * lpValues[1] the default, lpValues[2..] the saved values (last = top). */
typedef struct ZelTagD {
    ZelTagValue *lpValues;
    int32_t nValues;
    int32_t nValuesMax;
    uint32_t dwFlags;
    uint16_t nAffect;
    uint16_t *lpAffect;
    uint16_t wOrder;
    struct ZelTagD *lpNext;
} ZelTagD;

/* One choice item of a record's choice table. */
typedef struct ZelChoiceD {
    uint32_t dwFlags;
    uint16_t wTag;
    uint16_t wFieldType;
    uint16_t wCount;
    void *lpData;
    uint16_t wNext;
} ZelChoiceD;

/* ---- Tag wrappers ----------------------------------------------------- *
 * handle is a ZelDrvHandle or a record. Rationals are two 32-bit words:
 * numerator, then denominator. */

ZEL_API int32_t ZEL_CALL ZelTagCreate(const void *handle, uint32_t flags, uint16_t tag,
                                      uint16_t type);
ZEL_API int32_t ZEL_CALL ZelTagDelete(const void *handle, uint16_t tag);
ZEL_API int32_t ZEL_CALL ZelTagSetDefault(const void *handle, uint16_t tag);
ZEL_API int32_t ZEL_CALL ZelTagCheck(const void *handle, uint16_t tag);
ZEL_API int32_t ZEL_CALL ZelTagSaveValue(const void *handle, uint16_t tag);
ZEL_API int32_t ZEL_CALL ZelTagFlushValue(const void *handle, uint16_t tag);
ZEL_API int32_t ZEL_CALL ZelTagRestoreValue(const void *handle, uint16_t tag);

ZEL_API int32_t ZEL_CALL ZelTagGetLong(const void *handle, uint16_t tag, uint16_t index,
                                       int32_t *value);
ZEL_API int32_t ZEL_CALL ZelTagGetRational(const void *handle, uint16_t tag, uint16_t index,
                                           int32_t *pair);
ZEL_API int32_t ZEL_CALL ZelTagGetAscii(const void *handle, uint16_t tag, uint16_t size,
                                        char *buffer);
ZEL_API int32_t ZEL_CALL ZelTagGetLongDefault(const void *handle, uint16_t tag, uint16_t index,
                                              int32_t *value);
ZEL_API int32_t ZEL_CALL ZelTagGetRationalDefault(const void *handle, uint16_t tag,
                                                  uint16_t index, int32_t *pair);
ZEL_API int32_t ZEL_CALL ZelTagGetAsciiDefault(const void *handle, uint16_t tag, uint16_t size,
                                               char *buffer);
ZEL_API int32_t ZEL_CALL ZelTagSetLong(const void *handle, uint16_t tag, uint16_t index,
                                       int32_t value);
ZEL_API int32_t ZEL_CALL ZelTagSetRational(const void *handle, uint16_t tag, uint16_t index,
                                           const int32_t *pair);
/* values: the n elements packed in place when they fit in 4 bytes, else
 * their address. */
ZEL_API int32_t ZEL_CALL ZelTagSetLongMany(const void *handle, uint16_t tag, uint16_t count,
                                           uintptr_t values);
ZEL_API int32_t ZEL_CALL ZelTagSetShortMany(const void *handle, uint16_t tag, uint16_t count,
                                            uintptr_t values);
ZEL_API int32_t ZEL_CALL ZelTagSetByteMany(const void *handle, uint16_t tag, uint16_t count,
                                           uintptr_t values);
/* *value receives the current value word: the packed elements when they
 * fit in 4 bytes, else the address of the stored elements. */
ZEL_API int32_t ZEL_CALL ZelTagGetLongMany(const void *handle, uint16_t tag, uint16_t count,
                                           uintptr_t *value);
ZEL_API int32_t ZEL_CALL ZelTagGetAffect(const void *handle, uint16_t tag, uint16_t index,
                                         uint16_t *affected);
ZEL_API int32_t ZEL_CALL ZelTagSetAffect(const void *handle, uint16_t tag, uint16_t index,
                                         uint16_t affected);
ZEL_API int32_t ZEL_CALL ZelTagSetAffectCount(const void *handle, uint16_t tag, uint16_t count);

ZEL_API int32_t ZEL_CALL ZelTagGetLength(const void *handle, uint16_t tag, uint32_t *length);
ZEL_API int32_t ZEL_CALL ZelTagGetLengthDefault(const void *handle, uint16_t tag,
                                                uint32_t *length);
ZEL_API int32_t ZEL_CALL ZelTagSetLength(const void *handle, uint16_t tag, uint32_t length);
ZEL_API int32_t ZEL_CALL ZelTagSetAscii(const void *handle, uint16_t tag, const char *text);
ZEL_API int32_t ZEL_CALL ZelTagGetFlags(const void *handle, uint16_t tag, uint32_t *flags);
ZEL_API int32_t ZEL_CALL ZelTagGetType(const void *handle, uint16_t tag, uint16_t *type);
ZEL_API int32_t ZEL_CALL ZelTagGetAffectCount(const void *handle, uint16_t tag,
                                              uint16_t *count);

/* Writer and reader of the callback form of the settings files, shaped
 * like private-profile write and read calls. The writer stores one entry
 * and returns 0 or a negative code that ends the save. The reader copies
 * the value of key (or defaultText when the key is absent) into buffer, at
 * most size - 1 characters and a terminator, and returns the number of
 * characters or a negative code. context is passed through untouched. */
typedef int32_t(ZEL_CALL *ZelTagWriter)(const char *section, const char *key, const char *value,
                                        void *context);
typedef int32_t(ZEL_CALL *ZelTagReader)(const char *section, const char *key,
                                        const char *defaultText, char *buffer, uint32_t size,
                                        void *context);

/* Settings files through the driver (section and file may be null). */
ZEL_API int32_t ZEL_CALL ZelTagSaveFile(const void *handle, const char *section,
                                        const char *file);
ZEL_API int32_t ZEL_CALL ZelTagRestoreFile(const void *handle, const char *section,
                                           const char *file);
ZEL_API int32_t ZEL_CALL ZelTagSaveFileEx(const void *handle, ZelTagWriter writer,
                                          void *context);
ZEL_API int32_t ZEL_CALL ZelTagRestoreFileEx(const void *handle, ZelTagReader reader,
                                             void *context);

/* ---- Choice wrappers -------------------------------------------------- */

ZEL_API int32_t ZEL_CALL ZelChoiceCreate1(const void *handle, uint32_t flags, uint16_t type,
                                          uint16_t count);
ZEL_API int32_t ZEL_CALL ZelChoiceCreate2(const void *handle, uint16_t id, uint16_t tag,
                                          uint16_t next);
ZEL_API int32_t ZEL_CALL ZelChoiceSetNext(const void *handle, uint16_t id, uint16_t index,
                                          uint16_t branch);
ZEL_API int32_t ZEL_CALL ZelChoiceDelete(const void *handle);
ZEL_API int32_t ZEL_CALL ZelChoiceMaxID(const void *handle, uint16_t *id);
ZEL_API int32_t ZEL_CALL ZelChoiceGetCount(const void *handle, uint16_t tag, uint16_t *count);
ZEL_API int32_t ZEL_CALL ZelChoiceGetFlags(const void *handle, uint16_t tag, uint32_t *flags);
ZEL_API int32_t ZEL_CALL ZelChoiceGetLong(const void *handle, uint16_t tag, uint16_t index,
                                          int32_t *value);
ZEL_API int32_t ZEL_CALL ZelChoiceGetRational(const void *handle, uint16_t tag, uint16_t index,
                                              int32_t *pair);
ZEL_API int32_t ZEL_CALL ZelChoiceGetAscii(const void *handle, uint16_t tag, uint16_t index,
                                           char *buffer);
ZEL_API int32_t ZEL_CALL ZelChoiceGetAsciiLen(const void *handle, uint16_t tag, uint16_t index,
                                              uint16_t *length);
ZEL_API int32_t ZEL_CALL ZelChoiceSetLong(const void *handle, uint16_t id, uint16_t index,
                                          int32_t value);
ZEL_API int32_t ZEL_CALL ZelChoiceSetRational(const void *handle, uint16_t id, uint16_t index,
                                              const int32_t *pair);
ZEL_API int32_t ZEL_CALL ZelChoiceSetAscii(const void *handle, uint16_t id, uint16_t index,
                                           const char *text);

ZEL_EXTERN_C_END

#endif /* ZEL_TAGS_H */
