/**
 * @file zel/tags.h
 * @brief Tags and choices: field types, well-known tag numbers, the tag
 * store's entries, choice items, and the tag and choice wrappers.
 */
#ifndef ZEL_TAGS_H
#define ZEL_TAGS_H

#include "driver.h"

/**
 * @defgroup zel_tags Tags and choices
 * @brief A driver's settings (tags) and the values each may take (its
 * choices).
 *
 * A tag is a numbered, typed, possibly multi-valued value held in a record:
 * scan mode, resolution, area, brightness, or anything of the driver's own.
 * It has a current value, a default value and a stack of saved values, and
 * an affect list of tags to check when it changes. Its choices are the
 * values it may take: a list, a range, or a graph of items that branch on
 * other tags' values.
 *
 * Every function here sends one tag or choice message (<zel/messages.h>)
 * through @c handle (a ::ZelDrvHandle or a record) and answers what the
 * driver answers. A driver passes the messages it does not handle to the
 * default handler, whose answers are documented here: 0, or an error packed
 * with the record's source identifier. Compare an answer with the codes
 * through ZelErrorNumber(): `ZelErrorNumber(r) == ZERR_TAG_NOT_FOUND`. A
 * record sees its own tags and, behind them, its parents' (a zone record
 * reads its driver's tags); it sees its parents' choice items the same way.
 *
 * Values: an element of a byte, short or long tag reads as a 32-bit
 * integer (bytes and shorts sign-extended); a rational is two 32-bit words,
 * numerator then denominator; a text's count includes its terminator.
 *
 * Sets: until a tag's default is recorded (::ZEL_TAGF_DEFAULT_SET), every
 * set writes the default too; it is recorded for good once the last
 * element (or the text) has been set. A set that changes the value has the
 * tags of its affect list checked against their choices; a set of a tag
 * the record does not hold, or one that changes nothing, answers 0; then,
 * unless the tag is local (::ZEL_TAG_LOCAL_FIRST to ::ZEL_TAG_LOCAL_LAST),
 * the set goes on down the pipe, and a non-zero answer from there wins.
 *
 * Buffers and sizes: ZelTagGetAscii() and ZelTagGetAsciiDefault() take the
 * size before the buffer (the order is fixed by the interface);
 * ZelChoiceGetAscii() takes no size at all: ask ZelChoiceGetAsciiLen()
 * first.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** @name Field types
 *  The TIFF field types 1 to 5, with their element sizes.
 *  @{ */
/** 8-bit integer, 1 byte. */
#define ZEL_TYPE_BYTE 1
/** Text: one byte per character, the count includes the terminator. */
#define ZEL_TYPE_ASCII 2
/** 16-bit integer, 2 bytes. */
#define ZEL_TYPE_SHORT 3
/** 32-bit integer, 4 bytes. */
#define ZEL_TYPE_LONG 4
/** Numerator and denominator, two 32-bit integers: 8 bytes. */
#define ZEL_TYPE_RATIONAL 5
/** @} */

/** @name Tag flags
 *  The flag word given to ZelTagCreate(). Bit 0 is read by the store, bit
 *  17 is owned by it; all other bits belong to drivers and applications and
 *  are reported unchanged by ZelTagGetFlags().
 *  @{ */
/** The tag is never checked against its choices. */
#define ZEL_TAGF_NO_CHECK 0x1u
/** Set by the store once the tag's default value is recorded. A tag created
 *  with it keeps the default 0 for good. */
#define ZEL_TAGF_DEFAULT_SET 0x20000u
/** @} */

/** @name Choice item kinds
 *  Bits of a choice item's flags (ZelChoiceCreate1()). Other bits are the
 *  creator's and are reported unchanged.
 *  @{ */
/** A switch item: its values are branches on another tag's current value,
 *  each followed by the id the walk goes on with (ZelChoiceSetNext()). */
#define ZEL_CHOICE_SWITCH 0x10000u
/** A range item: three values, minimum, step and maximum. */
#define ZEL_CHOICE_RANGE 0x20000u
/** A list item whose values are the only ones allowed. A byte, short, long
 *  or rational list without it is checked as the range from its first to
 *  its last value in steps of its second. */
#define ZEL_CHOICE_LIST 0x40000u
/** @} */

/** @name Special choice indices
 *  @{ */
/** The first choice: a range's minimum, a list's first value. */
#define ZEL_CHOICE_FIRST 0xFFFFu
/** The last choice: a range's maximum, a list's last value. */
#define ZEL_CHOICE_LAST 0xFFFEu
/** A range's step (a list's second value). */
#define ZEL_CHOICE_STEP 0xFFFDu
/** @} */

/** @name Well-known tag numbers
 *  Tags the library names, orders or uses; drivers may define any other
 *  number. The TIFF numbers keep their TIFF meaning.
 *  @{ */
/** Pseudo-tag: the record's own tag list. Its length (ZelTagGetLength()) is
 *  the number of tags in the record's own list, its element i
 *  (ZelTagGetLong()) the number of the i-th tag. */
#define ZEL_TAG_LIST 0x000
/** `ImageWidth`: pixels per row (long). */
#define ZEL_TAG_IMAGE_WIDTH 0x100
/** `ImageLength`: rows (long). */
#define ZEL_TAG_IMAGE_LENGTH 0x101
/** `BitsPerSample` (long). */
#define ZEL_TAG_BITS_PER_SAMPLE 0x102
/** Compression (long), as TIFF numbers it. */
#define ZEL_TAG_COMPRESSION 0x103
/** `ScanOrientation` (driver-defined). */
#define ZEL_TAG_SCAN_ORIENTATION 0x113
/** `DataOrientation` (driver-defined). */
#define ZEL_TAG_DATA_ORIENTATION 0x114
/** `SamplesPerPixel` (long). */
#define ZEL_TAG_SAMPLES_PER_PIXEL 0x115
/** `XResolution`: pixels per inch across (rational). */
#define ZEL_TAG_X_RESOLUTION 0x11A
/** `YResolution`: pixels per inch down (rational). */
#define ZEL_TAG_Y_RESOLUTION 0x11B
/** `XPosition`: the area's left edge (long). */
#define ZEL_TAG_X_POSITION 0x11E
/** `YPosition`: the area's top edge (long). */
#define ZEL_TAG_Y_POSITION 0x11F
/** `Group3Options` (driver-defined). */
#define ZEL_TAG_GROUP3_OPTIONS 0x124
/** `Dither` (driver-defined). */
#define ZEL_TAG_DITHER 0x500
/** `Contrast` (long). */
#define ZEL_TAG_CONTRAST 0x501
/** `Brightness` (long). */
#define ZEL_TAG_BRIGHTNESS 0x502
/** `KFactor` (driver-defined). */
#define ZEL_TAG_KFACTOR 0x50C
/** `PageSize`: the page size's name (text). */
#define ZEL_TAG_PAGE_SIZE 0x50E
/** `Emphasis` (driver-defined). */
#define ZEL_TAG_EMPHASIS 0x510
/** `MixedScan` (driver-defined). */
#define ZEL_TAG_MIXED_SCAN 0x511
/** `ScanType` (driver-defined). */
#define ZEL_TAG_SCAN_TYPE 0x514
/** `Outline` (driver-defined). */
#define ZEL_TAG_OUTLINE 0x5A6
/** The region tag (long): which region of the page the other tags
 *  describe; settings files add it to every key. */
#define ZEL_TAG_REGION 0x69A
/** The second region tag, used when a driver has no ::ZEL_TAG_REGION. */
#define ZEL_TAG_REGION_ALT 0x6AD
/** First local tag: sets of local tags are not passed down the pipe and
 *  ::ZM_FORWARD does not copy them. A driver's own settings live here. */
#define ZEL_TAG_LOCAL_FIRST 0x700
/** Last local tag. */
#define ZEL_TAG_LOCAL_LAST 0x76A
/** @} */

/** One value slot of a tag. A value of at most 4 bytes is held in place in
 *  `dwValue` (elements packed from the lowest byte); a larger value lives
 *  in a ZelMemAlloc() block whose address is `dwValue` and which the slot
 *  owns. */
typedef struct ZelTagValue {
    uint16_t wTag;       /**< the tag number */
    uint16_t wFieldType; /**< ::ZEL_TYPE_BYTE ... ::ZEL_TYPE_RATIONAL */
    uint32_t dwCount;    /**< elements (a text: bytes with the terminator) */
    uintptr_t dwValue;   /**< the elements in place, or the address of their block */
} ZelTagValue;

/** One tag entry of a record's list (the record's `Tags`). */
typedef struct ZelTagD {
    ZelTagValue *lpValues;  /**< slot 0 the current value, slot 1 the default, slots 2
                                 and up the saved values (the last is the top) */
    int32_t nValues;        /**< slots in use, at least 2 */
    int32_t nValuesMax;     /**< slots allocated */
    uint32_t dwFlags;       /**< the flags given at creation (::ZEL_TAGF_NO_CHECK ...) */
    uint16_t nAffect;       /**< entries of the affect list */
    uint16_t *lpAffect;     /**< the affect list: tag numbers to check after a change */
    uint16_t wOrder;        /**< the tag's place in the order of the list (0 to 19) */
    struct ZelTagD *lpNext; /**< the next entry */
} ZelTagD;

/** One choice item of a record's choice table (the record's
 *  `hChoiceList`, indexed by choice id). */
typedef struct ZelChoiceD {
    uint32_t dwFlags;    /**< ::ZEL_CHOICE_SWITCH, ::ZEL_CHOICE_RANGE, ::ZEL_CHOICE_LIST and the
                              creator's bits */
    uint16_t wTag;       /**< the tag whose choices it gives (a switch: the tag it branches
                              on); 0xFFFF until placed */
    uint16_t wFieldType; /**< the type of the stored values */
    uint16_t wCount;     /**< the number of stored values */
    void *lpData;        /**< the values (a text value: the address of its text), then a
                              switch item's branch ids */
    uint16_t wNext;      /**< the id the walk visits next; 0xFFFF until placed */
} ZelChoiceD;

/** @name Tag wrappers
 *  Each sends one tag message through @c handle, a ::ZelDrvHandle or a
 *  record. The answers are the default handler's: 0, or an error packed
 *  with the record's source (compare through ZelErrorNumber()). Besides the
 *  errors each function names, every one that reads a tag answers
 *  ::ZERR_TAG_NOT_FOUND when neither the record nor its parents hold it.
 *  @{ */

/**
 * @brief Creates a tag in the record's own list (::ZM_TAG_CREATE).
 *
 * A tag of that number in the record's own list is deleted first. The new
 * tag holds one element of value 0, which is also its default (a rational:
 * 0/0); ZelTagSetLength() gives it more elements.
 * @param handle  the driver or record.
 * @param flags   ::ZEL_TAGF_NO_CHECK, or 0; other bits are the caller's.
 * @param tag     the tag number (not 0).
 * @param type    ::ZEL_TYPE_BYTE to ::ZEL_TYPE_RATIONAL.
 * @return 0;
 * @retval ZERR_BAD_PARAM  tag 0, or a type outside 1 to 5.
 * @retval ZERR_NO_MEMORY  nothing is added, and a former tag of that number
 *                         is gone.
 */
ZEL_API int32_t ZEL_CALL ZelTagCreate(const void *handle, uint32_t flags, uint16_t tag,
                                      uint16_t type);

/**
 * @brief Deletes a tag from the record's own list (::ZM_TAG_DELETE).
 * @param handle  the driver or record.
 * @param tag     the tag, or 0 (::ZEL_TAG_LIST) for every tag of the
 *                record's own list. Parents' tags are not touched.
 * @return 0;
 * @retval ZERR_POOR_MESSAGE  the record's own list does not hold the tag.
 */
ZEL_API int32_t ZEL_CALL ZelTagDelete(const void *handle, uint16_t tag);

/**
 * @brief Sets a tag back to its default value, then checks it against its
 *        choices (::ZM_TAG_SET_DEFAULT).
 *
 * A value that is not one of the tag's choices is repaired: it becomes the
 * only choice, the default, or the first choice (a range: its middle). Not
 * passed down the pipe. While a reset runs, the resets it sets off on the
 * same thread (a driver's answer to the check that asks for one) do
 * nothing and answer 0; resets on other threads run as usual.
 * @param handle  the driver or record.
 * @param tag     the tag, or 0 for every tag that the record's procedure
 *                enumerates.
 * @return 0; ::ZERR_TAG_NOT_FOUND; ::ZERR_NO_MEMORY.
 */
ZEL_API int32_t ZEL_CALL ZelTagSetDefault(const void *handle, uint16_t tag);

/**
 * @brief Asks the drivers of the pipe to check their tags (::ZM_TAG_CHECK).
 * @param handle  the driver.
 * @param tag     the tag, or 0 for all.
 * @return the drivers' answer: the default handler has none of its own and
 *         passes the message down the pipe (0 when no driver answers).
 */
ZEL_API int32_t ZEL_CALL ZelTagCheck(const void *handle, uint16_t tag);

/**
 * @brief Pushes a copy of a tag's current value on its stack of saved
 *        values (::ZM_TAG_SAVE_VALUE).
 *
 * With ZelTagFlushValue() and ZelTagRestoreValue() it makes a transaction:
 * save all tags, change them, then flush (keep) or restore (undo).
 * @param handle  the driver or record.
 * @param tag     the tag, or 0 for every tag the record's procedure
 *                enumerates (the answer is then 0).
 * @return 0; ::ZERR_TAG_NOT_FOUND; ::ZERR_NO_MEMORY (the tag is left as it
 *         was).
 */
ZEL_API int32_t ZEL_CALL ZelTagSaveValue(const void *handle, uint16_t tag);

/**
 * @brief Drops a tag's top saved value (::ZM_TAG_FLUSH_VALUE).
 * @param handle  the driver or record.
 * @param tag     the tag, or 0 for every tag (the answer is then 0).
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_BAD_PARAM  no value is saved.
 */
ZEL_API int32_t ZEL_CALL ZelTagFlushValue(const void *handle, uint16_t tag);

/**
 * @brief Makes a tag's top saved value its current value again
 *        (::ZM_TAG_RESTORE_VALUE).
 *
 * The restored element 0 is then set through the record's own procedure,
 * so that the driver and the drivers behind it see it.
 * @param handle  the driver or record.
 * @param tag     the tag, or 0 for every tag (the answer is then 0).
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_BAD_PARAM  no value is saved.
 */
ZEL_API int32_t ZEL_CALL ZelTagRestoreValue(const void *handle, uint16_t tag);

/**
 * @brief Reads one element of a tag's current value as a 32-bit integer
 *        (::ZM_TAG_GET_LONG).
 * @param handle      the driver or record.
 * @param tag         the tag; 0 reads the tag list (the number of the
 *                    index-th tag of the record's own list).
 * @param index       the element.
 * @param[out] value  receives the element (4 bytes); bytes and shorts are
 *                    sign-extended (a byte tag holding 0xFF reads -1).
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_POOR_MESSAGE  a text or rational tag, or an index at or
 *                            above the element count.
 * @retval ZERR_BAD_PARAM     a null @p value.
 */
ZEL_API int32_t ZEL_CALL ZelTagGetLong(const void *handle, uint16_t tag, uint16_t index,
                                       int32_t *value);

/**
 * @brief Reads one element of a rational tag's current value
 *        (::ZM_TAG_GET_RATIONAL).
 * @param handle     the driver or record.
 * @param tag        the tag.
 * @param index      the element.
 * @param[out] pair  two `int32_t` (8 bytes): numerator, then denominator.
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_POOR_MESSAGE  not a rational tag, or an index at or above the
 *                            element count.
 * @retval ZERR_BAD_PARAM     a null @p pair.
 */
ZEL_API int32_t ZEL_CALL ZelTagGetRational(const void *handle, uint16_t tag, uint16_t index,
                                           int32_t *pair);

/**
 * @brief Copies a text tag's current value into a buffer
 *        (::ZM_TAG_GET_ASCII).
 *
 * Note the order: the size comes before the buffer. Ask the length first
 * (ZelTagGetLength(): the text's bytes with the terminator) and pass a
 * buffer of that size.
 * @param handle       the driver or record.
 * @param tag          the tag.
 * @param size         bytes at @p buffer.
 * @param[out] buffer  receives min(@p size, length) bytes of the text: it is
 *                     terminated only when it holds the whole text, and a
 *                     shorter buffer receives an unterminated prefix.
 *                     Nothing is written for size 0 or an empty value.
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_POOR_MESSAGE  not a text tag.
 * @retval ZERR_BAD_PARAM     a null @p buffer with a size.
 */
ZEL_API int32_t ZEL_CALL ZelTagGetAscii(const void *handle, uint16_t tag, uint16_t size,
                                        char *buffer);

/**
 * @brief ZelTagGetLong() on the tag's default value
 *        (::ZM_TAG_GET_LONG_DEFAULT). Tag 0 has no default.
 * @param handle      the driver or record.
 * @param tag         the tag.
 * @param index       the element.
 * @param[out] value  receives the element, as for ZelTagGetLong().
 * @return as ZelTagGetLong(); tag 0 answers ::ZERR_TAG_NOT_FOUND.
 */
ZEL_API int32_t ZEL_CALL ZelTagGetLongDefault(const void *handle, uint16_t tag, uint16_t index,
                                              int32_t *value);

/**
 * @brief ZelTagGetRational() on the tag's default value
 *        (::ZM_TAG_GET_RATIONAL_DEFAULT).
 * @param handle     the driver or record.
 * @param tag        the tag.
 * @param index      the element.
 * @param[out] pair  two `int32_t`: numerator, denominator.
 * @return as ZelTagGetRational().
 */
ZEL_API int32_t ZEL_CALL ZelTagGetRationalDefault(const void *handle, uint16_t tag,
                                                  uint16_t index, int32_t *pair);

/**
 * @brief ZelTagGetAscii() on the tag's default value
 *        (::ZM_TAG_GET_ASCII_DEFAULT). The size comes before the buffer.
 * @param handle       the driver or record.
 * @param tag          the tag.
 * @param size         bytes at @p buffer; ZelTagGetLengthDefault() gives the
 *                     default's length.
 * @param[out] buffer  receives min(@p size, length) bytes, terminated only
 *                     when it holds the whole text.
 * @return as ZelTagGetAscii().
 */
ZEL_API int32_t ZEL_CALL ZelTagGetAsciiDefault(const void *handle, uint16_t tag, uint16_t size,
                                               char *buffer);

/**
 * @brief Sets one element of a byte, short or long tag
 *        (::ZM_TAG_SET_LONG).
 * @param handle  the driver or record.
 * @param tag     the tag.
 * @param index   the element (below the element count).
 * @param value   the value: a byte tag keeps its low 8 bits, a short tag its
 *                low 16 bits.
 * @return 0 (also when the value was already set, or when the record lacks
 *         the tag: the set then goes on down the pipe), or a non-zero
 *         answer from down the pipe;
 * @retval ZERR_POOR_MESSAGE  a text or rational tag, or an index at or
 *                            above the element count.
 * @retval ZERR_NO_MEMORY     the default could not be recorded.
 */
ZEL_API int32_t ZEL_CALL ZelTagSetLong(const void *handle, uint16_t tag, uint16_t index,
                                       int32_t value);

/**
 * @brief Sets one element of a rational tag (::ZM_TAG_SET_RATIONAL).
 * @param handle  the driver or record.
 * @param tag     the tag.
 * @param index   the element (below the element count).
 * @param pair    two `int32_t`: numerator, denominator.
 * @return as ZelTagSetLong();
 * @retval ZERR_POOR_MESSAGE  not a rational tag, or an index at or above the
 *                            element count.
 * @retval ZERR_BAD_PARAM     a null @p pair.
 */
ZEL_API int32_t ZEL_CALL ZelTagSetRational(const void *handle, uint16_t tag, uint16_t index,
                                           const int32_t *pair);

/**
 * @brief Sets elements 0 to count-1 of a byte, short or long tag from
 *        32-bit values (::ZM_TAG_SET_LONG_MANY).
 *
 * Each value is stored in the tag's element size (truncated). The answer is
 * never "unchanged"; a text or rational tag is left untouched (answer 0).
 * @param handle  the driver or record.
 * @param tag     the tag.
 * @param count   the number of values; at most the element count
 *                (ZelTagSetLength() first to grow it).
 * @param values  the one value itself when count is 0 or 1, else the
 *                address of count `uint32_t`.
 * @return 0, or a non-zero answer from down the pipe;
 * @retval ZERR_POOR_MESSAGE  count above the element count.
 * @retval ZERR_BAD_PARAM     a null address for values that do not fit in
 *                            4 bytes.
 */
ZEL_API int32_t ZEL_CALL ZelTagSetLongMany(const void *handle, uint16_t tag, uint16_t count,
                                           uintptr_t values);

/**
 * @brief As ZelTagSetLongMany() from 16-bit values
 *        (::ZM_TAG_SET_SHORT_MANY).
 * @param handle  the driver or record.
 * @param tag     the tag.
 * @param count   the number of values; at most the element count.
 * @param values  up to two values packed from the lowest bits
 *                (ZEL_PACK(first, second)) when count is at most 2, else the
 *                address of count `uint16_t`.
 * @return as ZelTagSetLongMany().
 */
ZEL_API int32_t ZEL_CALL ZelTagSetShortMany(const void *handle, uint16_t tag, uint16_t count,
                                            uintptr_t values);

/**
 * @brief As ZelTagSetLongMany() from 8-bit values
 *        (::ZM_TAG_SET_BYTE_MANY).
 * @param handle  the driver or record.
 * @param tag     the tag.
 * @param count   the number of values; at most the element count.
 * @param values  up to four bytes packed from the lowest byte when count is
 *                at most 4, else the address of count bytes.
 * @return as ZelTagSetLongMany().
 */
ZEL_API int32_t ZEL_CALL ZelTagSetByteMany(const void *handle, uint16_t tag, uint16_t count,
                                           uintptr_t values);

/**
 * @brief Reads a tag's current value word (::ZM_TAG_GET_LONG_MANY).
 * @param handle      the driver or record.
 * @param tag         the tag.
 * @param count       the number of elements wanted; at most the element
 *                    count (no limit for a text).
 * @param[out] value  receives the elements packed from the lowest byte when
 *                    the value takes at most 4 bytes, else the address of
 *                    the stored elements, valid until the tag's value is
 *                    next set, resized or restored, or the tag is deleted.
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_POOR_MESSAGE  count above the element count.
 * @retval ZERR_BAD_PARAM     a null @p value.
 */
ZEL_API int32_t ZEL_CALL ZelTagGetLongMany(const void *handle, uint16_t tag, uint16_t count,
                                           uintptr_t *value);

/**
 * @brief Reads one entry of a tag's affect list (::ZM_TAG_GET_AFFECT).
 * @param handle         the driver or record.
 * @param tag            the tag.
 * @param index          the entry.
 * @param[out] affected  receives the affected tag's number.
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_BAD_PARAM  an index at or above the list's count, or a null
 *                         @p affected.
 */
ZEL_API int32_t ZEL_CALL ZelTagGetAffect(const void *handle, uint16_t tag, uint16_t index,
                                         uint16_t *affected);

/**
 * @brief Sets one entry of a tag's affect list (::ZM_TAG_SET_AFFECT).
 * @param handle    the driver or record.
 * @param tag       the tag.
 * @param index     the entry (below the count of ZelTagSetAffectCount()).
 * @param affected  the tag to check against its choices after @p tag
 *                  changes.
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_BAD_PARAM  an index at or above the list's count.
 */
ZEL_API int32_t ZEL_CALL ZelTagSetAffect(const void *handle, uint16_t tag, uint16_t index,
                                         uint16_t affected);

/**
 * @brief Gives a tag a new affect list of @p count zero entries
 *        (::ZM_TAG_SET_AFFECT_COUNT), in place of the old one.
 * @param handle  the driver or record.
 * @param tag     the tag.
 * @param count   the number of entries; 0 changes nothing.
 * @return 0; ::ZERR_TAG_NOT_FOUND; ::ZERR_NO_MEMORY (the old list is kept).
 */
ZEL_API int32_t ZEL_CALL ZelTagSetAffectCount(const void *handle, uint16_t tag, uint16_t count);

/**
 * @brief Asks for the element count of a tag's current value
 *        (::ZM_TAG_GET_LENGTH).
 * @param handle       the driver or record.
 * @param tag          the tag; 0 asks for the number of tags of the record's
 *                     own list.
 * @param[out] length  receives the count (a text: its bytes with the
 *                     terminator, the buffer size ZelTagGetAscii() needs).
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_BAD_PARAM  a null @p length.
 */
ZEL_API int32_t ZEL_CALL ZelTagGetLength(const void *handle, uint16_t tag, uint32_t *length);

/**
 * @brief ZelTagGetLength() on the tag's default value
 *        (::ZM_TAG_GET_LENGTH_DEFAULT). Tag 0 has no default.
 * @param handle       the driver or record.
 * @param tag          the tag.
 * @param[out] length  receives the default's element count.
 * @return as ZelTagGetLength(); tag 0 answers ::ZERR_TAG_NOT_FOUND.
 */
ZEL_API int32_t ZEL_CALL ZelTagGetLengthDefault(const void *handle, uint16_t tag,
                                                uint32_t *length);

/**
 * @brief Resizes a tag's current value to @p length elements
 *        (::ZM_TAG_SET_LENGTH).
 *
 * The first elements are kept and new ones are 0, except that a value that
 * becomes 4 bytes or smaller starts over from zeros. On success the resize
 * goes on down the pipe (local tags too).
 * @param handle  the driver or record.
 * @param tag     the tag.
 * @param length  the new element count.
 * @return 0 (also when the record lacks the tag), or a non-zero answer from
 *         down the pipe;
 * @retval ZERR_NO_MEMORY  nothing changed.
 */
ZEL_API int32_t ZEL_CALL ZelTagSetLength(const void *handle, uint16_t tag, uint32_t length);

/**
 * @brief Replaces a text tag's value with a copy of @p text
 *        (::ZM_TAG_SET_ASCII).
 * @param handle  the driver or record.
 * @param tag     the tag.
 * @param text    the zero-terminated text.
 * @return 0 (also when the text was already the value, or the record lacks
 *         the tag), or a non-zero answer from down the pipe;
 * @retval ZERR_POOR_MESSAGE  not a text tag, or no memory for the copy (the
 *                            old text stays).
 * @retval ZERR_BAD_PARAM     a null @p text.
 */
ZEL_API int32_t ZEL_CALL ZelTagSetAscii(const void *handle, uint16_t tag, const char *text);

/**
 * @brief Asks for a tag's flags (::ZM_TAG_GET_FLAGS).
 * @param handle      the driver or record.
 * @param tag         the tag.
 * @param[out] flags  receives the flags given at creation, with
 *                    ::ZEL_TAGF_DEFAULT_SET once the default is recorded.
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_BAD_PARAM  a null @p flags.
 */
ZEL_API int32_t ZEL_CALL ZelTagGetFlags(const void *handle, uint16_t tag, uint32_t *flags);

/**
 * @brief Asks for a tag's field type (::ZM_TAG_GET_TYPE); also a test that
 *        the tag exists.
 * @param handle     the driver or record.
 * @param tag        the tag.
 * @param[out] type  receives ::ZEL_TYPE_BYTE ... ::ZEL_TYPE_RATIONAL.
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_BAD_PARAM  a null @p type.
 */
ZEL_API int32_t ZEL_CALL ZelTagGetType(const void *handle, uint16_t tag, uint16_t *type);

/**
 * @brief Asks for the number of entries of a tag's affect list
 *        (::ZM_TAG_GET_AFFECT_COUNT).
 * @param handle      the driver or record.
 * @param tag         the tag.
 * @param[out] count  receives the count.
 * @return 0; ::ZERR_TAG_NOT_FOUND;
 * @retval ZERR_BAD_PARAM  a null @p count.
 */
ZEL_API int32_t ZEL_CALL ZelTagGetAffectCount(const void *handle, uint16_t tag,
                                              uint16_t *count);

/**
 * @brief The writer of the callback form of the settings files, shaped like
 *        a private-profile write.
 * @param section  the section.
 * @param key      the key.
 * @param value    the value text.
 * @param context  the caller's context, passed through untouched.
 * @return 0, or a negative code that ends the save.
 */
typedef int32_t(ZEL_CALL *ZelTagWriter)(const char *section, const char *key, const char *value,
                                        void *context);

/**
 * @brief The reader of the callback form of the settings files, shaped like
 *        a private-profile read.
 * @param section      the section.
 * @param key          the key.
 * @param defaultText  the text to give when the key is absent.
 * @param buffer       receives the value (or @p defaultText): at most
 *                     @p size - 1 characters and a terminator.
 * @param size         bytes at @p buffer (the order is buffer, then size).
 * @param context      the caller's context, passed through untouched.
 * @return the number of characters written, or a negative code.
 */
typedef int32_t(ZEL_CALL *ZelTagReader)(const char *section, const char *key,
                                        const char *defaultText, char *buffer, uint32_t size,
                                        void *context);

/**
 * @brief Saves the driver's tags to a section of a settings file
 *        (::ZM_TAG_SAVE_FILE): fZelTagSaveFile(handle, section, file, 0).
 * @param handle   the driver.
 * @param section  the section, or null (or empty) for the driver's own.
 * @param file     the file, or null (or empty) for SETSCAN.INI.
 * @return as fZelTagSaveFile(), packed.
 */
ZEL_API int32_t ZEL_CALL ZelTagSaveFile(const void *handle, const char *section,
                                        const char *file);

/**
 * @brief Restores the driver's tags from a section of a settings file
 *        (::ZM_TAG_RESTORE_FILE): fZelTagRestoreFile(handle, section, file,
 *        0).
 * @param handle   the driver.
 * @param section  the section, or null (or empty) for the driver's own.
 * @param file     the file, or null (or empty) for SETSCAN.INI.
 * @return as fZelTagRestoreFile(), packed.
 */
ZEL_API int32_t ZEL_CALL ZelTagRestoreFile(const void *handle, const char *section,
                                           const char *file);

/**
 * @brief Saves every tag through a caller's writer (::ZM_TAG_SAVE_FILE_EX):
 *        fZelTagSaveRestoreEx(handle, writer, context, 0, 1).
 * @param handle   the driver.
 * @param writer   the writer, or null for the private-profile write into the
 *                 file named by @p context (SETSCAN.INI when null).
 * @param context  passed to the writer untouched.
 * @return as fZelTagSaveRestoreEx(), packed.
 */
ZEL_API int32_t ZEL_CALL ZelTagSaveFileEx(const void *handle, ZelTagWriter writer,
                                          void *context);

/**
 * @brief Restores every tag through a caller's reader
 *        (::ZM_TAG_RESTORE_FILE_EX): fZelTagSaveRestoreEx(handle, reader,
 *        context, 0, 0).
 * @param handle   the driver.
 * @param reader   the reader, or null for the private-profile read of the
 *                 file named by @p context (SETSCAN.INI when null).
 * @param context  passed to the reader untouched.
 * @return as fZelTagSaveRestoreEx(), packed.
 */
ZEL_API int32_t ZEL_CALL ZelTagRestoreFileEx(const void *handle, ZelTagReader reader,
                                             void *context);

/** @} */

/** @name Choice wrappers
 *  A driver builds a tag's choices in ::ZM_OPEN: ZelChoiceMaxID() for a
 *  free id (the id written + 1), ZelChoiceCreate1() and ZelChoiceCreate2()
 *  to make and place an item, then the set functions to fill its values:
 *
 *      uint16_t id = 0;
 *      ZelChoiceMaxID(record, &id);            // 0 and "not found" when none
 *      id += 1;
 *      ZelChoiceCreate1(record, ZEL_CHOICE_LIST, ZEL_TYPE_LONG, 2);
 *      ZelChoiceCreate2(record, id, ZEL_TAG_BITS_PER_SAMPLE, id + 1);
 *      ZelChoiceSetLong(record, id, 0, 1);
 *      ZelChoiceSetLong(record, id, 1, 8);
 *
 *  Each item names the id the walk visits next; the walk for a tag starts
 *  at id 1 and ends with ::ZERR_TAG_NOT_FOUND at an id that is not placed,
 *  so a chain of items whose last next id is free serves every tag. The
 *  get functions name the tag, the set functions the item's id. A tag
 *  without an item has one choice, its own value: the get functions then
 *  answer from the tag. Besides the errors each function names, a get
 *  answers ::ZERR_TAG_NOT_FOUND for a tag the record lacks,
 *  ::ZERR_POOR_MESSAGE for a walk that ends at next id 0 or goes round, and
 *  the error of reading a switch item's tag.
 *  @{ */

/**
 * @brief Makes a new choice item, pending until ZelChoiceCreate2() places
 *        it (::ZM_CHOICE_CREATE1).
 *
 * The pending item belongs to the calling thread: a second create on the
 * thread before the place replaces it, and ZelChoiceCreate2() on the same
 * thread places it. Drivers on other threads make and place items of their
 * own at the same time. An item that a thread never places is freed when
 * the thread ends.
 * @param handle  the driver or record (it may designate no record).
 * @param flags   ::ZEL_CHOICE_LIST, ::ZEL_CHOICE_RANGE or
 *                ::ZEL_CHOICE_SWITCH; other bits are the caller's.
 * @param type    the field type of the values, ::ZEL_TYPE_BYTE ...
 *                ::ZEL_TYPE_RATIONAL.
 * @param count   the number of values (3 for a range: minimum, step,
 *                maximum; a switch: its branches).
 * @return 0; ::ZERR_NO_MEMORY;
 * @retval ZERR_BAD_PARAM  a type outside 1 to 5 (no item is pending then).
 */
ZEL_API int32_t ZEL_CALL ZelChoiceCreate1(const void *handle, uint32_t flags, uint16_t type,
                                          uint16_t count);

/**
 * @brief Places the calling thread's pending item at choice id @p id of the
 *        record (::ZM_CHOICE_CREATE2), replacing an item there.
 * @param handle  the driver or record.
 * @param id      the choice id (1 or more; the table grows to id + 5
 *                entries).
 * @param tag     the tag whose choices the item gives; for a switch item,
 *                the tag it branches on.
 * @param next    the id the walk visits after this item (for a switch: when
 *                no branch matches).
 * @return 0;
 * @retval ZERR_BAD_PARAM  no item is pending on this thread.
 * @retval ZERR_NO_MEMORY  the pending item is freed.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceCreate2(const void *handle, uint16_t id, uint16_t tag,
                                          uint16_t next);

/**
 * @brief Sets branch id @p index of switch item @p id
 *        (::ZM_CHOICE_SET_NEXT): where the walk goes on when the switch
 *        tag's value equals value @p index.
 * @param handle  the driver or record.
 * @param id      the switch item's choice id.
 * @param index   the branch (below the item's count).
 * @param branch  the id the walk goes on with.
 * @return 0;
 * @retval ZERR_TAG_NOT_FOUND  no item is placed at @p id.
 * @retval ZERR_BAD_PARAM      an index beyond the item's branch ids.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceSetNext(const void *handle, uint16_t id, uint16_t index,
                                          uint16_t branch);

/**
 * @brief Deletes the record's own choice items and table
 *        (::ZM_CHOICE_DELETE); its parents' are not touched.
 * @param handle  the driver or record.
 * @return 0.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceDelete(const void *handle);

/**
 * @brief Asks for the highest choice id in use (::ZM_CHOICE_MAX_ID), the
 *        record's own or its parents'.
 * @param handle   the driver or record.
 * @param[out] id  receives the id; 0 when no item is placed. The next free
 *                 id is always *id + 1.
 * @return 0;
 * @retval ZERR_TAG_NOT_FOUND  no item is placed (0 is written).
 * @retval ZERR_BAD_PARAM      a null @p id.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceMaxID(const void *handle, uint16_t *id);

/**
 * @brief Asks for the number of a tag's choices (::ZM_CHOICE_GET_COUNT).
 * @param handle      the driver or record.
 * @param tag         the tag.
 * @param[out] count  receives the count: a list's values; a range's
 *                    (maximum - minimum) / step + 1 (1 for step 0), cut to
 *                    16 bits; 1 for a tag without choices.
 * @return 0; ::ZERR_TAG_NOT_FOUND (the record lacks the tag);
 * @retval ZERR_BAD_PARAM  a null @p count.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceGetCount(const void *handle, uint16_t tag, uint16_t *count);

/**
 * @brief Asks for the flags of the item that gives a tag's choices
 *        (::ZM_CHOICE_GET_FLAGS).
 * @param handle      the driver or record.
 * @param tag         the tag.
 * @param[out] flags  receives the item's flags; ::ZEL_CHOICE_LIST for a tag
 *                    without choices, and also for a tag the record lacks
 *                    (the default handler does not look for the tag here).
 * @return 0;
 * @retval ZERR_BAD_PARAM  a null @p flags.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceGetFlags(const void *handle, uint16_t tag, uint32_t *flags);

/**
 * @brief Reads choice @p index of a byte, short or long tag
 *        (::ZM_CHOICE_GET_LONG).
 * @param handle      the driver or record.
 * @param tag         the tag.
 * @param index       the choice; ::ZEL_CHOICE_FIRST, ::ZEL_CHOICE_LAST and
 *                    ::ZEL_CHOICE_STEP name a range's minimum, maximum and
 *                    step (a list's first, last and second value); any other
 *                    index of a range is minimum + index * step, without
 *                    limit.
 * @param[out] value  receives the choice (bytes and shorts sign-extended); a
 *                    tag without choices gives its own element 0.
 * @return 0;
 * @retval ZERR_BAD_PARAM     a list index at or above the count, a special
 *                            index outside the values, a null @p value.
 * @retval ZERR_POOR_MESSAGE  a text item.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceGetLong(const void *handle, uint16_t tag, uint16_t index,
                                          int32_t *value);

/**
 * @brief Reads choice @p index of a rational tag (::ZM_CHOICE_GET_RATIONAL).
 * @param handle     the driver or record.
 * @param tag        the tag.
 * @param index      the choice, as for ZelChoiceGetLong().
 * @param[out] pair  two `int32_t`: numerator, denominator; a tag without
 *                   choices gives its own element 0.
 * @return 0;
 * @retval ZERR_BAD_PARAM     a list index at or above the count, a special
 *                            index outside the values, a null @p pair.
 * @retval ZERR_POOR_MESSAGE  an item that is not rational.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceGetRational(const void *handle, uint16_t tag, uint16_t index,
                                              int32_t *pair);

/**
 * @brief Copies text choice @p index of a text tag
 *        (::ZM_CHOICE_GET_ASCII).
 *
 * There is no size argument: ask ZelChoiceGetAsciiLen() for the same index
 * first and pass a buffer of at least that many bytes.
 * @param handle       the driver or record.
 * @param tag          the tag.
 * @param index        the choice; ::ZEL_CHOICE_FIRST and ::ZEL_CHOICE_LAST
 *                     name the first and last.
 * @param[out] buffer  receives the whole text with its terminator. A tag
 *                     without choices copies its own text instead, at most
 *                     1000 bytes (terminated when the text is shorter).
 * @return 0;
 * @retval ZERR_BAD_PARAM     an index at or above the count, a null
 *                            @p buffer.
 * @retval ZERR_POOR_MESSAGE  an item that is not text.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceGetAscii(const void *handle, uint16_t tag, uint16_t index,
                                           char *buffer);

/**
 * @brief Asks for the length of text choice @p index
 *        (::ZM_CHOICE_GET_ASCII_LEN): the buffer size ZelChoiceGetAscii()
 *        needs.
 * @param handle       the driver or record.
 * @param tag          the tag.
 * @param index        the choice, a plain position: the special indices are
 *                     not taken here.
 * @param[out] length  receives the text's bytes with the terminator; for a
 *                     tag without choices, its own length.
 * @return 0;
 * @retval ZERR_BAD_PARAM     an index at or above the count, a null
 *                            @p length.
 * @retval ZERR_POOR_MESSAGE  an item that is not text.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceGetAsciiLen(const void *handle, uint16_t tag, uint16_t index,
                                              uint16_t *length);

/**
 * @brief Stores value @p index of item @p id (::ZM_CHOICE_SET_LONG).
 *
 * No tag is checked against the changed choices.
 * @param handle  the driver or record.
 * @param id      the item's choice id.
 * @param index   the position; ::ZEL_CHOICE_FIRST, ::ZEL_CHOICE_STEP and
 *                ::ZEL_CHOICE_LAST name positions 0, 1 and 2 whatever the
 *                item.
 * @param value   the value: a byte item keeps its low 8 bits, a short item
 *                its low 16 bits.
 * @return 0;
 * @retval ZERR_TAG_NOT_FOUND  no item is placed at @p id.
 * @retval ZERR_BAD_PARAM      a position at or above the item's count.
 * @retval ZERR_POOR_MESSAGE   a text or rational item.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceSetLong(const void *handle, uint16_t id, uint16_t index,
                                          int32_t value);

/**
 * @brief Stores rational value @p index of item @p id
 *        (::ZM_CHOICE_SET_RATIONAL).
 * @param handle  the driver or record.
 * @param id      the item's choice id.
 * @param index   the position, as for ZelChoiceSetLong().
 * @param pair    two `int32_t`: numerator, denominator.
 * @return 0;
 * @retval ZERR_TAG_NOT_FOUND  no item is placed at @p id.
 * @retval ZERR_BAD_PARAM      a position at or above the count, a null
 *                             @p pair.
 * @retval ZERR_POOR_MESSAGE   an item that is not rational.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceSetRational(const void *handle, uint16_t id, uint16_t index,
                                              const int32_t *pair);

/**
 * @brief Stores a copy of text value @p index of item @p id
 *        (::ZM_CHOICE_SET_ASCII).
 * @param handle  the driver or record.
 * @param id      the item's choice id.
 * @param index   the position, as for ZelChoiceSetLong().
 * @param text    the zero-terminated text.
 * @return 0; ::ZERR_NO_MEMORY (the old text stays);
 * @retval ZERR_TAG_NOT_FOUND  no item is placed at @p id.
 * @retval ZERR_BAD_PARAM      a position at or above the count, a null
 *                             @p text.
 * @retval ZERR_POOR_MESSAGE   an item that is not text.
 */
ZEL_API int32_t ZEL_CALL ZelChoiceSetAscii(const void *handle, uint16_t id, uint16_t index,
                                           const char *text);

/** @} */

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_TAGS_H */
