/**
 * @file zel/messages.h
 * @brief Message numbers of the driver protocol, with what each message
 * carries.
 */
#ifndef ZEL_MESSAGES_H
#define ZEL_MESSAGES_H

/**
 * @defgroup zel_messages Messages
 * @brief Every message of the driver protocol: what p1 and p2 carry, what
 * the answer is, who sends it and what the default handler does with it.
 *
 * A message reaches a driver as `ZelMain(record, message, p1, p2)`
 * (::ZelDrvProc). Bits 0-11 of the message word select the message
 * (ZM_MESSAGE()); bit 12 (::ZM_NO_SPLIT) asks the default handler to leave
 * the split link out when it passes the message on; bits 13-15 are ignored
 * by the dispatch; bits 16-31 travel unchanged when a message is passed on.
 *
 * p1 and p2 are pointer-wide. A number travels zero-extended in their low
 * 32 bits (read it as `(uint32_t)p1`); where an argument carries two 16-bit
 * quantities they are packed a | b << 16 (ZEL_PACK(), ZEL_LOWORD(),
 * ZEL_HIWORD()): for tag messages the tag number in bits 0-15 and the
 * element index (or a count or size) in bits 16-31.
 *
 * A driver answers the messages it has something to say to and passes
 * every other one, unchanged, to ZelDrvDefault2(). "Default" below is what
 * that handler does. Its own answers ("local" answers) are 0, a positive
 * count, or an error packed with the record's `Error` as source (for
 * example "Tag not found." from a record whose `Error` is 0x42 is
 * 0xEE6A0042): compare them through ZelErrorNumber(). "Passed down the
 * pipe" means: sent to the record's split (`Dup`, unless ::ZM_NO_SPLIT) and
 * then to its `Destination`; the first non-zero answer is the answer, else
 * the local one (0).
 *
 * Private areas: the answer to ::ZM_DRIVER_EXTRA, ::ZM_STACK_EXTRA,
 * ::ZM_PAGE_EXTRA and ::ZM_ZONE_EXTRA is a byte count, not a status: it is
 * the size of the private area the library adds to the record it is about
 * to make (at most ::ZEL_PRIVATE_AREA_MAX).
 * @{
 */

/** Bits of the message word that select the message. */
#define ZM_MESSAGE_MASK 0x0FFFu
/** Flag of the message word: the default handler passes the message to the
 *  record's `Destination` only, not to its split (`Dup`). The flag stays
 *  set down the pipe. */
#define ZM_NO_SPLIT 0x1000u
/** The message number of message word @p m (bits 0-11): what a driver's
 *  `switch` looks at. */
#define ZM_MESSAGE(m) ((uint32_t)(m) & ZM_MESSAGE_MASK)

/** @name Loading
 *  Sent by ZelDrvLoad() while it loads a driver; a non-zero answer ends the
 *  load and unloads what was loaded.
 *  @{ */

/** Asks a driver for the name of a companion module to load with it.
 *  - record: null (the driver record does not exist yet).
 *  - p1: 0.
 *  - p2: a `char` buffer of ::ZEL_NAME_SIZE bytes, empty on entry; a driver
 *    with a companion writes the module's name into it (terminated).
 *  - Answer: 0; anything else aborts the load.
 *  - Default: 0, buffer untouched (no companion). */
#define ZM_GET_COMPANION 0x101
/** The driver record exists: the driver creates its tags and choices here.
 *  - p1, p2: 0.
 *  - Answer: 0; anything else aborts the load.
 *  - Default: passed down the pipe (0: a driver being loaded has no links). */
#define ZM_OPEN 0x103
/** Tells the driver the model to be: the `Model` value of its SETSCAN.INI
 *  section. Also sent by applications to choose another model.
 *  - p1: the model text, in a buffer of ::ZEL_NAME_SIZE bytes; empty when
 *    the section has none, and for a driver given as a procedure.
 *  - p2: 0.
 *  - Answer: 0; anything else aborts the load.
 *  - Default: passed down the pipe (0 for a driver being loaded). */
#define ZM_SET_MODEL 0x104
/** @} */

/** @name Pipe links
 *  A pipe is a chain of records linked through their `Destination`; `Dup`
 *  is a second receiver (the split). Clearing a link does not tell the
 *  driver it pointed to.
 *  @{ */

/** Sets or clears the record's `Destination` (the next driver).
 *  - p1: the ::ZelDrvHandle to copy (four words), or 0 to clear the link.
 *  - p2: 0.
 *  - Answer: 0.
 *  - Default: copies the handle, or clears the link's `Self`. */
#define ZM_LINK 0x110
/** Sets or clears the record's split `Dup`.
 *  - p1: the ::ZelDrvHandle to copy, or 0 to clear the link.
 *  - p2: 0.
 *  - Answer: 0.
 *  - Default: copies the handle, or clears the link's `Self`. */
#define ZM_SPLIT 0x111
/** Asks for the record's `Destination`.
 *  - p1: 0.
 *  - p2: a ::ZelDrvHandle that receives the link: a copy, or four zero words
 *    when there is none.
 *  - Answer: 0; ::ZERR_BAD_PARAM (packed) for a null p2. */
#define ZM_GET_LINK 0x112
/** Asks for the record's split `Dup`.
 *  - p1: 0.
 *  - p2: a ::ZelDrvHandle that receives the link, or four zero words.
 *  - Answer: 0; ::ZERR_BAD_PARAM (packed) for a null p2. */
#define ZM_GET_SPLIT 0x113
/** @} */

/** @name Dialogs
 *  The default handler shows the library's standard dialog of each message
 *  and does not pass it on; a dialog the library does not have yet is
 *  answered ::ZERR_CANCELLED, as if the user had cancelled it. A driver
 *  with a dialog of its own answers the message itself.
 *  @{ */

/** Shows the scanner settings dialog.
 *  - p1: the parent window. p2: options, ::ZEL_SETDLG_BW_ONLY ... (<zel/ui.h>).
 *  - Answer: the dialog's outcome (0 for OK).
 *  - Default: the library's settings dialog, built from the driver's tags
 *    and choices (an image filter, whose text 129 begins with "+", gets
 *    its configure dialog instead). It answers 0, unless the options have
 *    ::ZEL_SETDLG_RETURN_RESULT: then 0 after OK, ::ZERR_CANCELLED after
 *    Cancel (every tag is back at its value from when the dialog opened),
 *    and -1 when no dialog can be shown (ZelUiCanShow()). Not passed on. */
#define ZM_SET_DIALOG 0x120
/** Shows the driver's about box.
 *  - p1: the parent window. p2: 0.
 *  - Answer: the dialog's outcome. Default: ::ZERR_CANCELLED. */
#define ZM_ABOUT_BOX 0x121
/** Shows the driver's configure dialog (ZelSelectionConfigure() sends it).
 *  - p1: the parent window. p2: 0.
 *  - Answer: the dialog's outcome. Default: ::ZERR_CANCELLED. */
#define ZM_CONFIGURE 0x122
/** The "More..." button of the settings dialog: the driver's own further
 *  settings.
 *  - p1: the settings dialog's window. p2: 0.
 *  - Answer: the dialog's outcome. Default: passed down the pipe. */
#define ZM_MORE_DIALOG 0x123
/** Shows the scan area dialog: the area tags (::ZEL_TAG_X_POSITION,
 *  ::ZEL_TAG_Y_POSITION, ::ZEL_TAG_IMAGE_WIDTH, ::ZEL_TAG_IMAGE_LENGTH) in
 *  inches, millimetres or pixels, with a preview of the page when the
 *  options have ::ZEL_SETDLG_PREVIEW (see ZelAreaDialogSetCallback()).
 *  - p1: the parent window. p2: the settings dialog's options.
 *  - Answer: 0 once the dialog has run, after OK (the changes stay) and
 *    after Cancel (every tag back as it was); ::ZERR_UNKNOWN when it could
 *    not be shown (ZelUiCanShow()). */
#define ZM_AREA_DIALOG 0x124
/** @} */

/** @name Source identifiers and texts
 *  @{ */

/** Sets the record's source identifier `Error`, the low half of the codes
 *  the default handler answers for it. ZelDrvLoad() sends it.
 *  - p1: the identifier in bits 0-15. p2: 0.
 *  - Answer: 0. Default: stores it. */
#define ZM_SET_ERROR_ID 0x200
/** Sets the record's second source identifier `HErrorID`, the low half of
 *  the codes ZelError() makes. ZelDrvLoad() sends it with 0.
 *  - p1: the identifier in bits 0-15. p2: 0.
 *  - Answer: 0. Default: stores it. */
#define ZM_SET_HERROR_ID 0x210
/** Asks for a numbered text (ZelDrvGetString(), ZelDrvGetError()).
 *  - p1: the code: a source identifier in bits 0-15 and the text's number in
 *    negative form in bits 16-31 (ZEL_STRING_CODE(129) asks for text 129).
 *  - p2: a `char` buffer of at least ::ZEL_TEXT_SIZE bytes.
 *  - Answer: the length of the text written.
 *  - Default: when the source is 0 or the record's own `Error` or
 *    `HErrorID`, the text comes from the driver's own texts (asked with
 *    ::ZM_GET_INSTANCE) or, when the driver has none of that number, from
 *    the library's: at most ::ZEL_TEXT_SIZE bytes, terminator included, and
 *    "String not found (<number>)" with answer 0 when neither has it. A code
 *    from another driver is asked of the split and then the destination (0
 *    when neither has it). */
#define ZM_GET_STRING 0x220
/** Asks a driver for its module instance, so that the library finds its
 *  numbered texts.
 *  - p1: 0.
 *  - p2: a `const void *` that receives the instance; a driver answers
 *    `*(const void **)p2 = ZEL_MODULE_INSTANCE;`.
 *  - Answer: 0.
 *  - Default: passed down the pipe. Every driver should answer it: a driver
 *    that does not gets the texts of whatever driver behind it answers. */
#define ZM_GET_INSTANCE 0x221
/** @} */

/** @name Tags
 *  The tag messages (ZelTagCreate() and the other tag wrappers send them).
 *  t is the tag number in bits 0-15 of p1; where p1 packs a second quantity
 *  it is in bits 16-31. The default handler answers them from the record's
 *  tag store, where a record sees its own tags and, behind them, those of
 *  its parents (a zone record reads its driver's tags). Local answers are
 *  packed with the record's source; the store's errors are
 *  ::ZERR_TAG_NOT_FOUND (no record in the chain holds t), ::ZERR_POOR_MESSAGE
 *  (the wrong type for the message, or an element index at or above the
 *  count), ::ZERR_BAD_PARAM (a null result address) and ::ZERR_NO_MEMORY.
 *  @{ */

/** Creates tag t in the record's own list, replacing a tag of that number
 *  there. The new tag has one element of value 0 (also its default).
 *  - p1: the tag's flags (::ZEL_TAGF_NO_CHECK; other bits are the caller's).
 *  - p2: t | type << 16, type one of ::ZEL_TYPE_BYTE to ::ZEL_TYPE_RATIONAL.
 *  - Answer: 0; ::ZERR_BAD_PARAM for t = 0 or another type;
 *    ::ZERR_NO_MEMORY (a former tag t is then gone). */
#define ZM_TAG_CREATE 0x300
/** Deletes tag t from the record's own list (not its parents').
 *  - p1: t; 0 deletes every tag of the record's own list. p2: 0.
 *  - Answer: 0; ::ZERR_POOR_MESSAGE when the record's own list lacks t. */
#define ZM_TAG_DELETE 0x301
/** Reads one element of a tag's current value as a 32-bit integer.
 *  - p1: t | index << 16. With t = 0: the number of the index-th tag of the
 *    record's own list.
 *  - p2: an `int32_t` that receives the element (byte and short elements
 *    sign-extended).
 *  - Answer: 0, or a store error (a text or rational tag, an index at or
 *    above the count: ::ZERR_POOR_MESSAGE). "Not found" for tag 0x69B on a
 *    record with a destination is passed down the pipe instead. */
#define ZM_TAG_GET_LONG 0x310
/** Reads one element of a rational tag's current value.
 *  - p1: t | index << 16.
 *  - p2: an `int32_t[2]` that receives numerator and denominator.
 *  - Answer: 0, or a store error (not a rational tag: ::ZERR_POOR_MESSAGE). */
#define ZM_TAG_GET_RATIONAL 0x311
/** Copies a text tag's current value into a buffer.
 *  - p1: t | size << 16, size being the buffer's byte count.
 *  - p2: a `char` buffer of size bytes. It receives min(size, length) bytes
 *    of the text, length counting the terminator (::ZM_TAG_GET_LENGTH): the
 *    text is terminated only when the buffer holds all of it, and a shorter
 *    buffer receives an unterminated prefix. Nothing is written for size 0.
 *  - Answer: 0, or a store error (not a text tag: ::ZERR_POOR_MESSAGE). */
#define ZM_TAG_GET_ASCII 0x312
/** Asks for the element count of a tag's current value.
 *  - p1: t; 0 asks for the number of tags in the record's own list.
 *  - p2: a `uint32_t` that receives the count (for a text: its bytes with
 *    the terminator).
 *  - Answer: 0, or a store error. */
#define ZM_TAG_GET_LENGTH 0x314
/** Replaces a text tag's value.
 *  - p1: t. p2: the zero-terminated text (copied).
 *  - Answer: 0, or a store error (not a text tag, or no memory for the copy:
 *    ::ZERR_POOR_MESSAGE, the old text kept).
 *  - Default: as for every tag set: until the tag's default is recorded the
 *    set writes the default too; a set that changed the value has the tags
 *    of t's affect list checked against their choices (the last first); a
 *    set of a tag the record lacks, or that changes nothing, answers 0;
 *    then, unless t is a local tag (::ZEL_TAG_LOCAL_FIRST to
 *    ::ZEL_TAG_LOCAL_LAST), the set is passed down the pipe, whose non-zero
 *    answer wins. */
#define ZM_TAG_SET_ASCII 0x320
/** Sets one element of a byte, short or long tag.
 *  - p1: t | index << 16.
 *  - p2: the value, in the low 32 bits: a byte tag keeps its low 8 bits, a
 *    short tag its low 16 bits.
 *  - Answer: 0, or a store error (::ZERR_POOR_MESSAGE for another type or an
 *    index at or above the count). The rest as for ::ZM_TAG_SET_ASCII; the
 *    default is recorded for good once the last element has been set. */
#define ZM_TAG_SET_LONG 0x321
/** Sets one element of a rational tag.
 *  - p1: t | index << 16.
 *  - p2: the address of an `int32_t[2]`: numerator, denominator.
 *  - Answer: as for ::ZM_TAG_SET_LONG. */
#define ZM_TAG_SET_RATIONAL 0x322
/** Resizes a tag's current value to a new element count. New elements are
 *  0; a value that becomes 4 bytes or smaller starts over from zeros.
 *  - p1: t. p2: the new count.
 *  - Answer: 0, or ::ZERR_NO_MEMORY (nothing changed).
 *  - Default: a tag the record lacks counts as success; on success the
 *    message is passed down the pipe (local tags too). */
#define ZM_TAG_SET_LENGTH 0x323
/** As ::ZM_TAG_GET_LONG, on the tag's default value (no tag 0 form). */
#define ZM_TAG_GET_LONG_DEFAULT 0x330
/** As ::ZM_TAG_GET_RATIONAL, on the tag's default value. */
#define ZM_TAG_GET_RATIONAL_DEFAULT 0x331
/** As ::ZM_TAG_GET_ASCII (p1 = t | size << 16, p2 a buffer of size bytes),
 *  on the tag's default value. */
#define ZM_TAG_GET_ASCII_DEFAULT 0x332
/** As ::ZM_TAG_GET_LENGTH, on the tag's default value (no tag 0 form). */
#define ZM_TAG_GET_LENGTH_DEFAULT 0x333
/** Sets a tag back to its default value, then checks it against its
 *  choices (a value that is not one of them is repaired).
 *  - p1: t; 0 for every tag the record's procedure enumerates. p2: 0.
 *  - Answer: 0, or a store error. Not passed down the pipe; a reset asked
 *    for while one runs does nothing. */
#define ZM_TAG_SET_DEFAULT 0x340
/** Asks for a tag's flags.
 *  - p1: t. p2: a `uint32_t` that receives the flags given at creation, with
 *    ::ZEL_TAGF_DEFAULT_SET once the default is recorded.
 *  - Answer: 0, or a store error. */
#define ZM_TAG_GET_FLAGS 0x341
/** Asks for a tag's field type.
 *  - p1: t. p2: a `uint16_t` that receives ::ZEL_TYPE_BYTE ... ::ZEL_TYPE_RATIONAL.
 *  - Answer: 0, or a store error. */
#define ZM_TAG_GET_TYPE 0x342
/** Pushes a copy of a tag's current value on its stack of saved values.
 *  - p1: t; 0 for every tag the record's procedure enumerates (answer 0).
 *  - p2: 0.
 *  - Answer: 0, or a store error (::ZERR_NO_MEMORY leaves the tag as it
 *    was). */
#define ZM_TAG_SAVE_VALUE 0x343
/** Drops the top saved value of a tag.
 *  - p1: t; 0 for every tag (answer 0). p2: 0.
 *  - Answer: 0; ::ZERR_BAD_PARAM when nothing is saved; a store error. */
#define ZM_TAG_FLUSH_VALUE 0x344
/** Makes a tag's top saved value its current value again, and announces it
 *  (a set of element 0 through the record's own procedure, so the driver
 *  and the pipe behind it see it).
 *  - p1: t; 0 for every tag (answer 0). p2: 0.
 *  - Answer: 0; ::ZERR_BAD_PARAM when nothing is saved; a store error. */
#define ZM_TAG_RESTORE_VALUE 0x345
/** Saves the record's tags to a settings file: fZelTagSaveFile(record, p1,
 *  p2, 0).
 *  - p1: the section (`const char *`, null: the driver's own).
 *  - p2: the file (`const char *`, null: SETSCAN.INI).
 *  - Answer: what fZelTagSaveFile() answers, packed. */
#define ZM_TAG_SAVE_FILE 0x346
/** Restores the record's tags from a settings file:
 *  fZelTagRestoreFile(record, p1, p2, 0).
 *  - p1: the section, p2: the file, as for ::ZM_TAG_SAVE_FILE.
 *  - Answer: what fZelTagRestoreFile() answers, packed. */
#define ZM_TAG_RESTORE_FILE 0x347
/** Saves every tag through a caller's writer:
 *  fZelTagSaveRestoreEx(record, p1, p2, 0, 1).
 *  - p1: a ::ZelTagWriter, or null for SETSCAN.INI (or the file named by p2).
 *  - p2: the writer's context.
 *  - Answer: what fZelTagSaveRestoreEx() answers, packed. */
#define ZM_TAG_SAVE_FILE_EX 0x348
/** Restores every tag through a caller's reader:
 *  fZelTagSaveRestoreEx(record, p1, p2, 0, 0).
 *  - p1: a ::ZelTagReader, or null for SETSCAN.INI (or the file named by p2).
 *  - p2: the reader's context.
 *  - Answer: what fZelTagSaveRestoreEx() answers, packed. */
#define ZM_TAG_RESTORE_FILE_EX 0x349
/** Asks the drivers of a pipe to check their tags (a driver that keeps
 *  tags of its own in step answers it).
 *  - p1: t (0: all). p2: 0.
 *  - Answer: the drivers'. Default: the tag store has no answer of its own;
 *    passed down the pipe. */
#define ZM_TAG_CHECK 0x350
/** Gives a tag a new affect list: the tags checked against their choices
 *  after the tag changes.
 *  - p1: t | count << 16. p2: 0.
 *  - Answer: 0 (count 0 changes nothing); a store error. The new list holds
 *    count zero entries in place of the old; fill it with
 *    ::ZM_TAG_SET_AFFECT. */
#define ZM_TAG_SET_AFFECT_COUNT 0x360
/** Sets one entry of a tag's affect list.
 *  - p1: t | index << 16. p2: the affected tag's number in bits 0-15.
 *  - Answer: 0; ::ZERR_BAD_PARAM for an index at or above the list's count;
 *    a store error. */
#define ZM_TAG_SET_AFFECT 0x361
/** Asks for the number of entries of a tag's affect list.
 *  - p1: t. p2: a `uint16_t` that receives the count.
 *  - Answer: 0, or a store error. */
#define ZM_TAG_GET_AFFECT_COUNT 0x362
/** Reads one entry of a tag's affect list.
 *  - p1: t | index << 16. p2: a `uint16_t` that receives the tag number.
 *  - Answer: 0; ::ZERR_BAD_PARAM for an index at or above the count; a store
 *    error. */
#define ZM_TAG_GET_AFFECT 0x363
/** Sets elements 0 to n-1 of a byte, short or long tag from 32-bit values.
 *  - p1: t | n << 16; n must not exceed the tag's element count.
 *  - p2: the n values themselves when n * 4 <= 4 (one value in the low 32
 *    bits), else the address of n `uint32_t`.
 *  - Answer: 0 (never "unchanged"); ::ZERR_POOR_MESSAGE when n exceeds the
 *    count. Each value is stored in the tag's element size (truncated); a
 *    text or rational tag is left untouched. The rest as for
 *    ::ZM_TAG_SET_ASCII. */
#define ZM_TAG_SET_LONG_MANY 0x370
/** As ::ZM_TAG_SET_LONG_MANY from 16-bit values: p2 holds the n values
 *  packed from its lowest bits when n * 2 <= 4, else the address of n
 *  `uint16_t`. */
#define ZM_TAG_SET_SHORT_MANY 0x371
/** As ::ZM_TAG_SET_LONG_MANY from 8-bit values: p2 holds the n bytes packed
 *  from its lowest byte when n <= 4, else the address of n bytes. */
#define ZM_TAG_SET_BYTE_MANY 0x372
/** Reads a tag's current value word.
 *  - p1: t | n << 16; n must not exceed the element count (no limit for a
 *    text).
 *  - p2: a `uintptr_t` that receives the elements packed from its lowest
 *    byte when the value takes at most 4 bytes, else the address of the
 *    stored elements, valid until the tag's value is next changed or
 *    resized, or the tag is deleted.
 *  - Answer: 0; ::ZERR_POOR_MESSAGE for n above the count; a store error. */
#define ZM_TAG_GET_LONG_MANY 0x380
/** @} */

/** @name Choices
 *  The choice messages (ZelChoiceCreate1() and the other choice wrappers
 *  send them). A tag's choices are found by a walk over the record's choice
 *  items from id 1 (an item's own table, then its parents'); the get
 *  messages name the tag (t in bits 0-15 of p1), the set messages the item
 *  by its choice id (k in bits 0-15 of p1); bits 16-31 hold an index,
 *  which may be ::ZEL_CHOICE_FIRST, ::ZEL_CHOICE_LAST or ::ZEL_CHOICE_STEP
 *  where a message says so. Errors: ::ZERR_TAG_NOT_FOUND (no item gives
 *  t's choices, or k is not placed), ::ZERR_POOR_MESSAGE (a walk that ends
 *  at next id 0 or goes round, a read of the wrong type),
 *  ::ZERR_BAD_PARAM (an index outside the stored values, a null result
 *  address), ::ZERR_NO_MEMORY, or the error of reading a switch item's tag.
 *  For the get messages, a tag that has no choices answers from the tag
 *  itself (its value is its only choice), as each message says.
 *  @{ */

/** Makes a new choice item, not yet placed: the pending item, one per
 *  thread (a second create on the thread before ::ZM_CHOICE_CREATE2
 *  replaces it; other threads have pending items of their own).
 *  - record: may be null.
 *  - p1: flags: ::ZEL_CHOICE_LIST, ::ZEL_CHOICE_RANGE or ::ZEL_CHOICE_SWITCH
 *    (other bits are the creator's).
 *  - p2: type | count << 16: the field type of the values and their number
 *    (3 for a range: minimum, step, maximum).
 *  - Answer: 0; ::ZERR_BAD_PARAM for a type outside 1 to 5 (no item is then
 *    pending); ::ZERR_NO_MEMORY. */
#define ZM_CHOICE_CREATE1 0x400
/** Places the sending thread's pending item at choice id k of the record,
 *  for tag t, replacing an item at k. The record's table grows to k + 5
 *  entries when it is shorter.
 *  - p1: k | t << 16. For a switch item t is the tag it branches on.
 *  - p2: the id the walk visits next, in bits 0-15 (an id not placed ends
 *    the walk with "Tag not found."; 0 ends it with ::ZERR_POOR_MESSAGE).
 *  - Answer: 0; ::ZERR_BAD_PARAM when no item is pending on the
 *    thread; ::ZERR_NO_MEMORY (the pending item is freed). */
#define ZM_CHOICE_CREATE2 0x401
/** Deletes the record's own choice items and table (not its parents').
 *  - p1, p2: 0. Answer: 0. */
#define ZM_CHOICE_DELETE 0x402
/** Asks for the highest choice id in use, so that a driver can place new
 *  items after it.
 *  - p1: 0. p2: a `uint16_t` that receives the id; 0 when no item is placed.
 *  - Answer: 0; ::ZERR_TAG_NOT_FOUND when no item is placed (0 written), so
 *    the next free id is always the written id + 1. */
#define ZM_CHOICE_MAX_ID 0x403
/** Asks for the number of a tag's choices.
 *  - p1: t. p2: a `uint16_t` that receives the count: a list item's values;
 *    for a range, (max - min) / step + 1 (1 for step 0), cut to 16 bits.
 *  - Answer: 0, or a choice error. A tag without choices has 1 (its value);
 *    a tag the record lacks answers ::ZERR_TAG_NOT_FOUND. */
#define ZM_CHOICE_GET_COUNT 0x410
/** Reads choice i of a byte, short or long tag.
 *  - p1: t | i << 16. i may be ::ZEL_CHOICE_FIRST, ::ZEL_CHOICE_LAST or
 *    ::ZEL_CHOICE_STEP (the range's minimum, maximum, step; a list's first,
 *    last, second value); any other i of a range is minimum + i * step.
 *  - p2: an `int32_t` that receives it (byte and short values
 *    sign-extended).
 *  - Answer: 0, or a choice error (::ZERR_BAD_PARAM for a list index at or
 *    above the count). A tag without choices answers its own element 0. */
#define ZM_CHOICE_GET_LONG 0x411
/** Reads choice i of a rational tag.
 *  - p1: t | i << 16, i as for ::ZM_CHOICE_GET_LONG.
 *  - p2: an `int32_t[2]` that receives numerator and denominator.
 *  - Answer: as for ::ZM_CHOICE_GET_LONG. */
#define ZM_CHOICE_GET_RATIONAL 0x412
/** Copies text choice i of a text tag.
 *  - p1: t | i << 16; i may be ::ZEL_CHOICE_FIRST or ::ZEL_CHOICE_LAST.
 *  - p2: a `char` buffer of at least the length that
 *    ::ZM_CHOICE_GET_ASCII_LEN answers for i: the text is copied whole, with
 *    its terminator.
 *  - Answer: 0, or a choice error. A tag without choices copies its own
 *    text instead, at most 1000 bytes (so p2 then needs the tag's length,
 *    ::ZM_TAG_GET_LENGTH, up to 1000 bytes). */
#define ZM_CHOICE_GET_ASCII 0x413
/** Asks for the length of text choice i.
 *  - p1: t | i << 16; i is a plain position (the special indices are not
 *    taken here).
 *  - p2: a `uint16_t` that receives the text's bytes with the terminator.
 *  - Answer: 0, or a choice error. A tag without choices gives its own
 *    length. */
#define ZM_CHOICE_GET_ASCII_LEN 0x414
/** Asks for the flags of the item that gives a tag's choices.
 *  - p1: t. p2: a `uint32_t` that receives them.
 *  - Answer: 0, or a choice error. A tag without choices gives
 *    ::ZEL_CHOICE_LIST. */
#define ZM_CHOICE_GET_FLAGS 0x415
/** Stores value i of item k.
 *  - p1: k | i << 16; ::ZEL_CHOICE_FIRST, ::ZEL_CHOICE_STEP and
 *    ::ZEL_CHOICE_LAST name positions 0, 1 and 2 whatever the item.
 *  - p2: the value in the low 32 bits (a byte item keeps 8 bits, a short
 *    item 16).
 *  - Answer: 0; ::ZERR_BAD_PARAM for a position at or above the item's
 *    count; ::ZERR_POOR_MESSAGE for a text or rational item. No tag is
 *    checked against the changed choices. */
#define ZM_CHOICE_SET_LONG 0x420
/** Stores rational value i of item k.
 *  - p1: k | i << 16, i as for ::ZM_CHOICE_SET_LONG.
 *  - p2: the address of an `int32_t[2]`.
 *  - Answer: as for ::ZM_CHOICE_SET_LONG (::ZERR_POOR_MESSAGE for an item
 *    that is not rational). */
#define ZM_CHOICE_SET_RATIONAL 0x421
/** Stores text value i of item k (a copy).
 *  - p1: k | i << 16, i as for ::ZM_CHOICE_SET_LONG.
 *  - p2: the zero-terminated text.
 *  - Answer: as for ::ZM_CHOICE_SET_LONG (::ZERR_POOR_MESSAGE for an item
 *    that is not text; ::ZERR_NO_MEMORY). */
#define ZM_CHOICE_SET_ASCII 0x422
/** Stores branch id i of switch item k: where the walk goes on when the
 *  switch tag's value equals value i.
 *  - p1: k | i << 16. p2: the branch id in bits 0-15.
 *  - Answer: 0; ::ZERR_BAD_PARAM for an index beyond the item's branch
 *    ids. */
#define ZM_CHOICE_SET_NEXT 0x423
/** @} */

/** @name Records: private-area sizes, starts, ends
 *  A record lives from its start to its end. Starting a stack, page or zone
 *  at the head of a pipe makes one child record per driver, each linked to
 *  the next like the drivers; ending it ends them all.
 *  @{ */

/** Asks the size of the driver record's private area.
 *  - record: null. p1, p2: 0.
 *  - Answer: the size in bytes (0 to ::ZEL_PRIVATE_AREA_MAX); a negative
 *    answer refuses the load. Default: 0. */
#define ZM_DRIVER_EXTRA 0x499
/** Asks the size of a new stack record's private area, sent to the driver
 *  record before the stack is made.
 *  - p1, p2: 0.
 *  - Answer: the size in bytes (0 to ::ZEL_PRIVATE_AREA_MAX; larger refuses
 *    the start with ::ZERR_BAD_PARAM); a negative answer refuses the start
 *    and is its answer. Default: 0. */
#define ZM_STACK_EXTRA 0x500
/** As ::ZM_STACK_EXTRA for a new page record, sent to the stack record. */
#define ZM_PAGE_EXTRA 0x501
/** As ::ZM_STACK_EXTRA for a new zone record, sent to the page record. */
#define ZM_ZONE_EXTRA 0x502
/** Makes the driver record (ZelDrvLoad() sends it).
 *  - record: null. p1: 0.
 *  - p2: the loader's ::ZelDrvHandle; its `Self` receives the new record.
 *  - Answer: 0; ::ZERR_NO_MEMORY; ::ZERR_BAD_PARAM (no handle, or a private
 *    area above ::ZEL_PRIVATE_AREA_MAX); a negative ::ZM_DRIVER_EXTRA
 *    answer. Default: makes the record; a driver passes it on. */
#define ZM_START_DRIVER 0x510
/** Starts a stack on the driver record (ZelDrvStartStack()).
 *  - p1: passed on to the next drivers (0 from the wrappers).
 *  - p2: a ::ZelDrvHandle that receives the new stack record.
 *  - Answer: 0, or a negative error: the child is not made, p2's four words
 *    are cleared, and what started down the pipe is ended again. The child
 *    of a record that hosts a filter chain (`FilterMain` set) gets the
 *    host's procedure, ZelFilterChildMain() (<zel/filterhost.h>).
 *  - Default: asks ::ZM_STACK_EXTRA, makes the record (zero-filled private
 *    area, the driver's procedure), sends it ::ZM_STACK_STARTED, then starts
 *    a stack at the split and at the destination, linked from the new
 *    record's `Dup` and `Destination`. */
#define ZM_START_STACK 0x511
/** As ::ZM_START_STACK for a page, sent to a stack record
 *  (ZelDrvStartPage()). */
#define ZM_START_PAGE 0x512
/** As ::ZM_START_STACK for a zone, sent to a page record
 *  (ZelDrvStartZone()). */
#define ZM_START_ZONE 0x513
/** Initializes a loaded driver (ZelDrvInitialize()).
 *  - p1, p2: the caller's values (ZelDrvLoadInitPipe() passes the driver's
 *    name in p1).
 *  - Answer: 0, or an error that fails the initialization.
 *  - Default: 0, not passed on. */
#define ZM_INITIALIZE 0x520
/** A new stack record exists: sent to it (record is the new child) before
 *  the start goes down the pipe. The driver sets up the record's private
 *  area here.
 *  - p1, p2: 0.
 *  - Answer: 0; a negative answer undoes the start and is its answer.
 *  - Default: 0 (the new record has no links yet). */
#define ZM_STACK_STARTED 0x521
/** As ::ZM_STACK_STARTED for a new page record. */
#define ZM_PAGE_STARTED 0x522
/** As ::ZM_STACK_STARTED for a new zone record. */
#define ZM_ZONE_STARTED 0x523
/** Ends the driver record (ZelDrvUnload() sends it).
 *  - p1, p2: 0.
 *  - Answer: the first negative answer of the ends of its stacks, else the
 *    last one (0 without open stacks).
 *  - Default: ends the record's open stacks (with their pages and zones),
 *    deletes its tags and choices and frees it; not passed down the pipe.
 *    A driver that handles it must pass it on, or the record stays. */
#define ZM_END_DRIVER 0x530
/** Ends a stack record and, with it, its pages and zones and the stacks of
 *  the drivers behind it (ZelDrvEndStack()).
 *  - p1, p2: 0 (passed on).
 *  - Answer: the first negative answer of the ends, else the last answer.
 *  - Default: ends the record's children, then sends the end to the
 *    destination and the split, unlinks the record from its parent and
 *    frees it. A driver that handles it must pass it on.
 *  - The stack's own bytes: a driver whose output spans the stack (a file
 *    packer, whose file only the end of the stack completes) sends them
 *    while it handles this message, after its pages and zones have ended
 *    and before it passes the end on: ::ZM_PUT_DATA on its stack record to
 *    that record's `Destination` (ZelDrvPutDataDest() with the stack
 *    record), in buffers of at most 65535 bytes, bits 16-31 of p1 0. The
 *    drivers behind still hold their stacks then; a sink appends the bytes
 *    to the stack's output, after the bytes of the stack's last zone. */
#define ZM_END_STACK 0x531
/** As ::ZM_END_STACK for a page record (ZelDrvEndPage()). */
#define ZM_END_PAGE 0x532
/** As ::ZM_END_STACK for a zone record (ZelDrvEndZone()). */
#define ZM_END_ZONE 0x533
/** Asks a record's type (ZelDrvGetType()).
 *  - p1: 0. p2: a `uint16_t` that receives ::ZEL_RECORD_DRIVER,
 *    ::ZEL_RECORD_STACK, ::ZEL_RECORD_PAGE or ::ZEL_RECORD_ZONE.
 *  - Answer: 0; ::ZERR_BAD_PARAM (packed) for a null p2. */
#define ZM_GET_TYPE 0x540
/** @} */

/** @name Data
 *  Data moves along the zone records. The zone runner (or an application)
 *  pulls: it sends ::ZM_PUT_DATA to the head's zone with a buffer in p2 and
 *  the buffer's size in bits 0-15 of p1. A scanner driver answers such a
 *  pull by filling at most that many bytes, sending them on through its
 *  zone's `Destination` (ZelDrvPutDataDest()) and answering 0; the pull
 *  after the last bytes sends nothing and answers ::ZERR_END_OF_ZONE
 *  ("End of zone.").
 *
 *  The bytes are the rows of the zone, top row first, `ImageWidth` pixels
 *  each, samples interleaved (`SamplesPerPixel` x `BitsPerSample`), every
 *  row padded to a whole byte; one bit per pixel is packed most significant
 *  bit first with 1 = black, gray samples have 0 = black. A buffer may end
 *  inside a row. Filters and sinks learn the geometry from the tags that
 *  ::ZM_FORWARD copies to their records (they create the tags they want to
 *  receive).
 *  @{ */

/** Starts the data of a zone (the zone runner sends it to the head's zone
 *  after ::ZM_FORWARD).
 *  - p1, p2: passed on.
 *  - Answer: 0, or the first negative answer.
 *  - Default: sent to the destination first (a negative answer is the
 *    answer), then ::ZM_DATA_STARTED to the record itself, then
 *    ::ZM_START_DATA to the split. */
#define ZM_START_DATA 0x600
/** The data of the zone starts: sent by the default handler to the record
 *  itself, after the drivers behind it. A sink reads the forwarded tags
 *  here.
 *  - p1, p2: as received with ::ZM_START_DATA.
 *  - Answer: 0, or a negative error that ends the start. Default: 0. */
#define ZM_DATA_STARTED 0x601
/** Image data: a pull (to the head's zone) or a push (to the next zone).
 *  - p1: the byte count in bits 0-15; bits 16-31 are 0 for image data (the
 *    zone runner sends 0; ZelDrvRunStep() sends what the application
 *    passes).
 *  - p2: the buffer: on a pull, room for the count; on a push, the bytes.
 *  - Answer: 0; ::ZERR_END_OF_ZONE (in any form) on the pull after the last
 *    bytes; any other error ends the zone.
 *  - Default: on a zone record, passed to the split only (0 without one):
 *    the destination gets data from the driver that made it.
 *  - On a stack record: the stack's own bytes, which a driver in front
 *    sent as the stack ends (see ::ZM_END_STACK); they follow the bytes of
 *    the stack's last zone. A sink that writes the stack's output appends
 *    them; a driver that does not take them leaves them to the default,
 *    which passes them down the pipe (to the split, then the destination;
 *    the first non-zero answer is the answer), so they reach the sink. */
#define ZM_PUT_DATA 0x602
/** Copies the settings (tags) of a record and its parents to the next
 *  driver, so that filters and sinks learn the geometry and mode.
 *  - p1: the target ::ZelDrvHandle, or 0 for the record's own
 *    `Destination`, which then forwards to its own in turn.
 *  - p2: passed on.
 *  - Answer: 0, or the first non-zero answer of a tag message.
 *  - Default: every tag of the record's list, then of its parents' (so a
 *    parent's value wins), except local tags, is set at the target with the
 *    same length and values (::ZM_TAG_SET_LENGTH, then the sets). Like any
 *    set, one that the target has no tag for goes on down the target's
 *    pipe. Then the split forwards too. */
#define ZM_FORWARD 0x603
/** A page was loaded into the scanner (ZelDrvPageLoaded()).
 *  - p1, p2: driver-defined. Answer: the driver's. Default: passed down
 *    the pipe. */
#define ZM_PAGE_LOADED 0x604
/** Sends a gamma table to the scanner (ZelDrvSendGamma()).
 *  - p1: a 16-bit value (zero-extended), driver-defined. p2: 0.
 *  - Answer: the driver's. Default: passed down the pipe. */
#define ZM_SEND_GAMMA 0x607
/** Sends a dither pattern to the scanner (ZelDrvSendDither()).
 *  - p1: a 16-bit value (zero-extended), driver-defined. p2: 0.
 *  - Answer: the driver's. Default: passed down the pipe. */
#define ZM_SEND_DITHER 0x608
/** Reads a gamma table file (ZelDrvReadGammaFile()).
 *  - p1: a 16-bit value, p2: a word, both driver-defined.
 *  - Answer: the driver's. Default: passed down the pipe. */
#define ZM_READ_GAMMA_FILE 0x609
/** Reads a dither pattern file (ZelDrvReadDitherFile()).
 *  - p1: a 16-bit value, p2: a word, both driver-defined.
 *  - Answer: the driver's. Default: passed down the pipe. */
#define ZM_READ_DITHER_FILE 0x60A
/** Sends scanner parameters (ZelDrvSendParams()).
 *  - p1: a signed 16-bit value, sign-extended to 32 bits. p2: a word. Both
 *    driver-defined.
 *  - Answer: the driver's. Default: passed down the pipe. */
#define ZM_SEND_PARAMS 0x60B
/** Reads scanner parameters (ZelDrvReadParams()).
 *  - p1: a signed 16-bit value, sign-extended. p2: a word. Both
 *    driver-defined.
 *  - Answer: the driver's. Default: passed down the pipe. */
#define ZM_READ_PARAMS 0x60C
/** @} */

/** @name Scanner interface
 *  Messages that only scanner drivers define; the default handler passes
 *  each of them down the pipe.
 *  @{ */

/** Creates the scanner interface (ZelDrvCreateIF()).
 *  - p1: a word, p2: a 16-bit value, both driver-defined.
 *  - Answer: the driver's. */
#define ZM_CREATE_IF 0x610
/** Closes the scanner interface (ZelDrvCloseIF()). p1, p2: 0. */
#define ZM_CLOSE_IF 0x612
/** Opens the scanner interface (ZelDrvOpenIF()). p1, p2: 0. */
#define ZM_OPEN_IF 0x614
/** Runs the scanner's calibration dialog (ZelDrvCalibrateDlg()).
 *  - p1: the parent window. p2: two 16-bit values a | b << 16,
 *    driver-defined.
 *  - Answer: the driver's. */
#define ZM_CALIBRATE_DLG 0x621
/** Ejects the page from the scanner (ZelDrvEjectPage()). p1, p2: 0. */
#define ZM_EJECT_PAGE 0x622
/** @} */

/** @} */

#endif /* ZEL_MESSAGES_H */
