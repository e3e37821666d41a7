/**
 * @file zel/filterhost.h
 * @brief Filter hosting: a chain of image filters behind a driver, reached
 *        through the driver's own handle.
 */
#ifndef ZEL_FILTERHOST_H
#define ZEL_FILTERHOST_H

#include "driver.h"

/**
 * @defgroup zel_filterhost Filter hosting
 * @brief Image filters that run behind a scanner driver with no change to
 * the application: the application keeps addressing the driver's handle.
 *
 * The `Filter` key of a driver's section in SETSCAN.INI names filters by
 * driver name, separated by "|" (each may carry its argument after a comma,
 * "ZFGRAY,8"). ZelDrvLoad() loads them right after the driver with
 * ZelDrvFilterAdd(); an application may also call it itself after a load
 * with ::ZEL_LOAD_NO_FILTERS. From then on:
 *
 * - The caller's handle holds ZelFilterMain(), and the driver record's
 *   `FilterMain` names it; the record keeps the driver's own procedure.
 *   Stack, page and zone records of the driver get ZelFilterChildMain().
 * - ZelDrvInitialize() builds the chain: driver, then each filter, then
 *   the library's compression adapter (CompressionZelMain(), always the
 *   last element). Each element is initialized with its name from the list
 *   as p1 (so a filter learns its argument) and asked for the input forms
 *   it accepts (its tag 0x5F0, ::ZEL_TAG_FILTER_ACCEPTED): the first form
 *   that the data reaching it can be brought to is chosen (written back to
 *   its tag 0x5F0), and the conversion filters that bring it there (an
 *   automatic pipe, <zel/autopipe.h>) are loaded in front of it. The first
 *   element's search may choose the driver's own settings (mode,
 *   compression) as ZelAutoPipeVorn() does; a later element's search starts
 *   from the format that the chain delivers at that point, which the host
 *   learns by forwarding the driver's format through the elements linked
 *   so far.
 * - Tag and choice messages through the handle reach the element that owns
 *   the tag: the tags an element lists in its tag 0x5F1
 *   (::ZEL_TAG_FILTER_OWNED; the last element that lists a tag owns it),
 *   else the driver. Tag 0 through the handle lists the driver's tags and
 *   the owned ones; pseudo-tag 0x5F2 (::ZEL_TAG_FILTER_ELEMENTS) gives the
 *   elements. Settings files saved and restored through the handle keep
 *   every one of these tags, under the section "DRIVER|FILTER|..." (the
 *   settings names of the driver and the filters) when the caller names
 *   none.
 * - Push mode: ZelDrvLink() (or ZelDrvAppend()) of the application's sink
 *   through the handle links the chain's end to it, and the data arrives
 *   there as from any pipe. Pull mode (the state after initialization, and
 *   after ZelDrvLink() with null): the application pulls the zone's data
 *   with ::ZM_PUT_DATA on the zone handle (ZelRunZone(), ZelDrvRunStep()),
 *   in buffers of any size up to 65535 bytes, and gets it after the chain
 *   converted it. The bytes that a file packer sends as a stack ends are
 *   pulled with ::ZM_PUT_DATA on the stack handle after its last zone
 *   ended, until "End of zone.".
 * - ZelDrvUnload() takes it all down again (ZelDrvFilterRemove()).
 *
 * Element contract: every filter defines tag 0x5F0, a text tag whose
 * choices are the accepted input forms, each a form text (see
 * ZelFilterParseForm(); a tag without choices counts as one choice, its
 * value; the empty text takes any input), and tag 0x5F1, a short tag of the
 * tag numbers it answers for the whole chain, ended by 0xFFFF. Filters
 * written on the filter kit (drivers/filters/kit) answer both.
 *
 * Threads: everything lives in the hosting driver's record and its
 * children; separate pipes may run on separate threads, one pipe on one
 * thread at a time.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** Tag of an element's accepted input forms (a text tag with text
 *  choices). */
#define ZEL_TAG_FILTER_ACCEPTED 0x5F0
/** Tag of the tag numbers an element answers for the chain (short values,
 *  the last one 0xFFFF). */
#define ZEL_TAG_FILTER_OWNED 0x5F1
/** Pseudo-tag of the hosted elements, answered by ZelFilterMain(). */
#define ZEL_TAG_FILTER_ELEMENTS 0x5F2

/**
 * @brief Reads a form text into a tag-value list of <zel/autopipe.h>.
 *
 * A form text is "tag=value" pairs separated by blanks, in the order of the
 * list: a tag is a decimal number from 0 to 65535 or the pseudo-tag -999
 * (::ZEL_AUTOPIPE_TAG_EXPANDED), a value a signed decimal number or "any"
 * (::ZEL_AUTOPIPE_ANY), for example "259=1 262=2 258=8 277=3 1688=any". The
 * empty text (or blanks only) is the empty list, which every format meets.
 * @param text      the text, terminated.
 * @param[out] list receives the count, then that many pairs; room for
 *                  1 + 2 * @p maxPairs words. On failure it holds the
 *                  count 0.
 * @param maxPairs  the most pairs the list has room for.
 * @return the number of pairs;
 * @retval ZERR_BAD_PARAM  a null argument, a text that is no form text, or
 *                         more pairs than @p maxPairs (nothing is cut).
 */
ZEL_API int32_t ZEL_CALL ZelFilterParseForm(const char *text, int32_t *list, uint32_t maxPairs);

/**
 * @brief Puts a procedure in front of a driver in its handle.
 * @param handle         the caller's handle (not null).
 * @param[out] saveSlot  receives the handle's procedure before the splice;
 *                       may be null.
 * @param procedure      the procedure that takes its place.
 * @param unused         not used.
 * @return 0; ::ZERR_BAD_PARAM for a null handle or procedure (nothing
 *         changes).
 */
ZEL_API int32_t ZEL_CALL ZelDrvSplice(ZelDrvHandle *handle, ZelDrvProc *saveSlot, ZelDrvProc procedure,
                                      uintptr_t unused);

/**
 * @brief Undoes a splice: the procedure goes into the handle and into the
 *        record the handle designates.
 * @param handle     the handle (not null); its record (`Self`) may be null,
 *                   then only the handle changes.
 * @param procedure  the procedure to put back.
 * @return 0; ::ZERR_BAD_PARAM for a null handle.
 */
ZEL_API int32_t ZEL_CALL ZelDrvUnsplice(ZelDrvHandle *handle, ZelDrvProc procedure);

/**
 * @brief Hosts a chain of filters behind a loaded driver.
 *
 * Loads each filter of @p filterList by its driver name (ZelDrvLoad(),
 * flags 0; the name before a comma, the whole element reaching the filter
 * at its initialization) and then the compression adapter, splices ZelFilterMain() into
 * @p handle and links the driver to the host's callback driver (pull
 * mode). The chain itself is built by the next ZelDrvInitialize() through
 * the handle. ZelDrvLoad() calls it for the `Filter` key of the driver's
 * section; a failure there unloads the driver.
 *
 * A filter whose module is not found ("File not found.") is asked about:
 * "Filter Error", "The filter NAME was chosen, but it can't be loaded.
 * Would you like to remove the filter?", Yes or No, through ZelUiPrompt()
 * (an application's prompt procedure answers it; with no dialog it is
 * answered No).
 * @param handle      the handle ZelDrvLoad() filled in (its record set);
 *                    it must stay in place until the driver is unloaded.
 * @param filterList  driver names separated by "|"; empty names between
 *                    bars are passed over.
 * @return 0, or the first failure, after which everything this call loaded
 *         is unloaded again and the handle is as it was:
 * @retval ZERR_FILTER_REMOVED    a filter was not found and the user agreed
 *                                to remove the filter setting (ZelDrvLoad()
 *                                then empties the driver's `Filter` key).
 * @retval ZERR_FILE_NOT_FOUND    a filter was not found and the user kept
 *                                the setting (No).
 * @retval ZERR_BAD_PARAM         a null handle or list, or a list that
 *                                names no filter.
 * @retval ZERR_NOT_LOADED        a handle without procedure or record.
 * @retval ZERR_INVALID_STATE     the driver hosts filters already.
 * @retval ZERR_NO_MEMORY         no memory for the host's state.
 * @retval other                  the failed load's status (of a filter,
 *                                the callback driver or the adapter).
 */
ZEL_API int32_t ZEL_CALL ZelDrvFilterAdd(ZelDrvHandle *handle, const char *filterList);

/**
 * @brief Takes the hosted chain down: ends the driver's open stacks, unlinks
 *        and unloads the filters, the conversion pipes, the adapter and the
 *        callback driver, frees the host's state, and puts the driver's own
 *        procedure back into @p handle and its record.
 *
 * ZelDrvUnload() calls it before it ends the driver. Safe after a chain
 * that was added but never built, or built only in part.
 * @param handle  the driver's handle, or null.
 * @return 0, always (also for a handle without record or filters, which
 *         changes nothing).
 */
ZEL_API int32_t ZEL_CALL ZelDrvFilterRemove(ZelDrvHandle *handle);

/**
 * @brief The host's procedure for the hosting driver's record: the
 *        procedure of its handle after ZelDrvFilterAdd().
 *
 * Every message not named here goes to the driver's own procedure
 * unchanged.
 * - ::ZM_INITIALIZE: the driver first; then, the first time, the chain is
 *   built (see above). 0, or the first failure of the driver, an element's
 *   initialization, its form query or its form search (when none of its
 *   forms can be reached), a pipe's load or a link; a chain that failed is
 *   taken apart again and the next initialization tries anew.
 * - ::ZM_LINK: with a handle, push mode, the chain's end is linked to it;
 *   with null, pull mode. ::ZM_GET_LINK answers the chain end's
 *   destination: the application's sink in push mode, four zero words in
 *   pull mode.
 * - The tag messages ::ZM_TAG_GET_LONG, ::ZM_TAG_GET_RATIONAL,
 *   ::ZM_TAG_GET_ASCII, ::ZM_TAG_GET_LENGTH, ::ZM_TAG_SET_ASCII,
 *   ::ZM_TAG_SET_LONG, ::ZM_TAG_SET_RATIONAL, ::ZM_TAG_SET_LENGTH, the
 *   `*_MANY` sets and ::ZM_TAG_GET_LONG_MANY, ::ZM_TAG_GET_FLAGS,
 *   ::ZM_TAG_GET_TYPE and the choice reads (::ZM_CHOICE_GET_COUNT to
 *   ::ZM_CHOICE_GET_FLAGS) go to the owner of the tag (bits 0-15 of p1).
 * - Tag 0: ::ZM_TAG_GET_LENGTH answers the number of routed tags (the
 *   driver's and the owned ones, each once), ::ZM_TAG_GET_LONG with index
 *   i in bits 16-31 of p1 the i-th tag number.
 * - Pseudo-tag 0x5F2: ::ZM_TAG_GET_LENGTH answers the number of elements
 *   (the filters, then the adapter), ::ZM_TAG_GET_LONG with index i in
 *   bits 16-31 of p1 copies element i's ::ZelDrvHandle to p2
 *   (sizeof(ZelDrvHandle) bytes; the int32_t pointer of ZelTagGetLong()
 *   must point to a ZelDrvHandle).
 * - The default-value and saved-value messages (::ZM_TAG_GET_LONG_DEFAULT
 *   to ::ZM_TAG_GET_LENGTH_DEFAULT, ::ZM_TAG_SET_DEFAULT,
 *   ::ZM_TAG_SAVE_VALUE, ::ZM_TAG_FLUSH_VALUE, ::ZM_TAG_RESTORE_VALUE) go
 *   to the driver with the record's procedure set to this one for the
 *   call, so that what the default handler asks of the record is routed.
 * - ::ZM_TAG_SAVE_FILE and ::ZM_TAG_RESTORE_FILE with no section (null or
 *   empty p1) use the names list "DRIVER|FILTER|...": each the first word
 *   of the module's text 128, and "-" and its tag 0x50A when that can be
 *   read (the adapter adds nothing).
 * - ::ZM_START_DATA in pull mode makes a new memory store;
 *   ::ZM_END_ZONE frees it.
 * - ::ZM_END_DRIVER answers 0 and is not passed on: the driver ends when
 *   ZelDrvFilterRemove() has given it its own procedure back.
 * @param record   the hosting driver's record.
 * @param message  the message word.
 * @param p1       its first argument.
 * @param p2       its second argument.
 * @return as described, or the answer of the procedure the message went to.
 * @retval ZERR_BAD_PARAM   (packed with the record's `Error`) an index of
 *                          tag 0 or 0x5F2 beyond the table, or a null p2.
 * @retval ZERR_NOT_LOADED  a record whose host state is gone.
 */
ZEL_API int32_t ZEL_CALL ZelFilterMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2);

/**
 * @brief The host's procedure for the stack, page and zone records of a
 *        hosting driver.
 *
 * Every message not named here goes to the driver's own procedure.
 * - Starts: a zone whose stack, page and zone were started and whose data
 *   starts (::ZM_START_DATA) with no ::ZM_FORWARD in between is forwarded
 *   first (its answer, when not 0, is the answer).
 * - ::ZM_PUT_DATA on a zone record in pull mode: the pull. The count is
 *   bits 0-15 of p1, the buffer p2. The bytes the chain delivered come
 *   first; when there are none the driver is asked for more, as many bytes
 *   as the count and at least 16300 (a block of the store), which run
 *   through the chain into the store. After the driver's "End of
 *   zone." the chain's zone is ended (every element delivers what it still
 *   holds) and the rest is handed out.
 *   Answer: the number of bytes written to the buffer (a positive count,
 *   or 0 for a count of 0); "End of zone." (0xEE56EE56) once everything
 *   has been handed out; the driver's or the chain's error, after the
 *   bytes that came before it were handed out.
 * - ::ZM_PUT_DATA on a stack record in pull mode: the stack's own bytes
 *   (a file packer's last ones): the first such pull ends the chain's
 *   stack, so that its elements deliver them; then as for a zone.
 * - ::ZM_END_ZONE frees the memory store.
 * @param record   a stack, page or zone record of the hosting driver.
 * @param message  the message word.
 * @param p1       its first argument.
 * @param p2       its second argument.
 * @return as described, or the driver's answer.
 */
ZEL_API int32_t ZEL_CALL ZelFilterChildMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2);

/**
 * @brief The procedure of the host's callback driver, the chain's end in
 *        pull mode: data that reaches its records is kept in the memory
 *        store for the application's pulls (and dropped while no store is
 *        open, that is outside a pull mode zone); everything else is the
 *        default handler's.
 * @param record   a record of the callback driver.
 * @param message  the message word.
 * @param p1       its first argument.
 * @param p2       its second argument.
 * @return 0 for data; ::ZERR_NO_MEMORY (packed) when the store cannot
 *         grow; else the default handler's answer.
 */
ZEL_API int32_t ZEL_CALL ZelFilterCallback(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_FILTERHOST_H */
