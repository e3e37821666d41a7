/**
 * @file zel/errors.h
 * @brief Status codes and their texts.
 */
#ifndef ZEL_ERRORS_H
#define ZEL_ERRORS_H

#include "driver.h"

/**
 * @defgroup zel_errors Status codes and texts
 * @brief The library's status codes, and turning any code into its text.
 *
 * 0 is success; an error is the negative of the number of its text, and
 * every ZERR_ code below is documented with the text that ZelDrvGetError()
 * writes for it. A code takes one of these forms:
 * - plain: -n (high 16 bits all ones), for example -4500 (::ZERR_NO_MEMORY);
 * - packed: -n in bits 16-31 and a source identifier in bits 0-15, the
 *   `Error` or `HErrorID` word of the record that made it (0xEE6C0042 is
 *   "Not enough memory." from the driver whose `Error` is 0x42). The default
 *   handler packs its own answers this way, and drivers make their own
 *   codes with ZelError();
 * - system: a COM-style result with high half 0x8004, whose low half is a
 *   text number when it is 0x200 or more (0x80041194 is -4500);
 * - version: the pseudo-code ::ZEL_VERSION_QUERY.
 *
 * Compare an answer with a ZERR_ code through ZelErrorNumber(), which turns
 * every form into its number: `ZelErrorNumber(r) == ZERR_END_OF_ZONE`.
 *
 * Codes are never reused or removed. A driver's own codes use numbers of
 * its own texts (declared with ZEL_TEXT()); numbers from 4400 to 4699 are
 * the library's, and the ranges 5000-5999, 13000-14999 and 15000-15999
 * belong to sibling text modules.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** @name Scanner and driver errors
 *  Codes a scanner driver answers for what happens at the scanner.
 *  @{ */
/** "Scanner is not ready. (Power may have been cycled.) Try operation again." */
#define ZERR_NOT_READY (-4400)
/** "No page was found in the feeder." */
#define ZERR_FEEDER_EMPTY (-4401)
/** "Pages were found in the feeder." */
#define ZERR_FEEDER_LOADED (-4402)
/** "Scanner can't determine whether there are pages in the feeder or not." */
#define ZERR_FEEDER_UNKNOWN (-4403)
/** "Scanner setup parameters are incorrect." */
#define ZERR_SETUP_INCORRECT (-4404)
/** "Scanner is not responding, check card, power, and cables." */
#define ZERR_NOT_RESPONDING (-4405)
/** "Driver can't handle this type of scanner." */
#define ZERR_WRONG_SCANNER (-4406)
/** "Scanning of the page has completed." */
#define ZERR_PAGE_DONE (-4407)
/** "Scanner parameters are incorrect." */
#define ZERR_BAD_SCANNER_PARAMS (-4408)
/** "Driver file was not found." */
#define ZERR_DRIVER_FILE_NOT_FOUND (-4411)
/** "Scanner driver out of memory." */
#define ZERR_DRIVER_NO_MEMORY (-4412)
/** "Too many drivers loaded or too many scanners opened." */
#define ZERR_TOO_MANY_DRIVERS (-4414)
/** "Bad driver file or read error when loading." */
#define ZERR_BAD_DRIVER_FILE (-4415)
/** "Bad scanner handle." */
#define ZERR_BAD_SCANNER_HANDLE (-4423)
/** "Driver file is not an executable." */
#define ZERR_NOT_EXECUTABLE (-4425)
/** "Paper jammed in scanner; clear paper and continue." */
#define ZERR_PAPER_JAM (-4426)
/** "Scanner cover is open." */
#define ZERR_COVER_OPEN (-4429)
/** "Bad or fading scanner lamp." */
#define ZERR_LAMP (-4430)
/** "Scanner hardware problem, check scanner and paper feeder." */
#define ZERR_HARDWARE (-4431)
/** "Can't talk to scanner, check cables and power." */
#define ZERR_NO_CONTACT (-4432)
/** "Scanner control software detected error." Also what the zone runner answers for a null
 *  run context, and what zel::GuardedCall() answers for an exception other than
 *  std::bad_alloc. */
#define ZERR_CONTROL_SOFTWARE (-4433)
/** "Scanner is busy, operation can not be completed." */
#define ZERR_SCANNER_BUSY (-4437)
/** "Scanner command invalid in current state." */
#define ZERR_INVALID_STATE (-4438)
/** "The defined zone was too small for this scanner." */
#define ZERR_ZONE_TOO_SMALL (-4440)
/** "File read error." */
#define ZERR_FILE_READ (-4454)
/** "Division by zero detected." */
#define ZERR_DIVISION_BY_ZERO (-4463)

/** @} */

/** @name Library errors
 *  Codes of the library's own operations (drivers may answer them too).
 *  @{ */
/** "Not enough memory." Memory or another resource ran short; what the operation made so
 *  far is released. */
#define ZERR_NO_MEMORY (-4500)
/** "Bad parameter." A null pointer, an index out of range, or a value the operation cannot
 *  take. */
#define ZERR_BAD_PARAM (-4501)
/** "Tag not found." Neither the record nor its ancestors hold the tag (for choices: the
 *  tag has no choice item). */
#define ZERR_TAG_NOT_FOUND (-4502)
/** "Tag value not changed." The tag store's answer to a set that changes nothing; through
 *  the default handler the caller reads 0. */
#define ZERR_TAG_UNCHANGED (-4503)
/** "Invalid access rights." */
#define ZERR_ACCESS (-4505)
/** "Path is bad." */
#define ZERR_BAD_PATH (-4506)
/** "Can't close file." */
#define ZERR_CANT_CLOSE (-4507)
/** "Can't create file." */
#define ZERR_CANT_CREATE (-4508)
/** "Disk is full; erase files and try again." */
#define ZERR_DISK_FULL (-4509)
/** "Invalid file handle." */
#define ZERR_INVALID_HANDLE (-4510)
/** "Too many files open." */
#define ZERR_TOO_MANY_FILES (-4511)
/** "Can't write to file." */
#define ZERR_CANT_WRITE (-4512)
/** "Invalid access rights." */
#define ZERR_ACCESS_RIGHTS (-4513)
/** "File not found." */
#define ZERR_FILE_NOT_FOUND (-4514)
/** "Can't open file." */
#define ZERR_CANT_OPEN (-4515)
/** "Invalid driver or can't load driver." */
#define ZERR_BAD_DRIVER (-4516)
/** "Seek error." */
#define ZERR_SEEK (-4517)
/** "Can't find function within driver." */
#define ZERR_NO_FUNCTION (-4518)
/** "Driver is not loaded." */
#define ZERR_NOT_LOADED (-4519)
/** "End of stack." A stack has no more pages. */
#define ZERR_END_OF_STACK (-4520)
/** "End of page." A page has no more zones. */
#define ZERR_END_OF_PAGE (-4521)
/** "End of zone." The answer to the pull (::ZM_PUT_DATA) after a zone's last bytes: the
 *  normal end of a zone, not a failure. */
#define ZERR_END_OF_ZONE (-4522)
/** "Unknown error." */
#define ZERR_UNKNOWN (-4523)
/** "Can't delete file." */
#define ZERR_CANT_DELETE (-4524)
/** "No scanner is currently selected." */
#define ZERR_NO_SCANNER (-4525)
/** "User cancelled operation." Also the answer of the dialog messages: the dialogs are not
 *  part of this build. */
#define ZERR_CANCELLED (-4526)
/** "Error writing value to configuration file." */
#define ZERR_CONFIG_WRITE (-4532)
/** "Error reading value from configuration file." */
#define ZERR_CONFIG_READ (-4533)
/** "Can't rename file from one disk to another." */
#define ZERR_CROSS_DEVICE (-4534)
/** " - (Not Ready)" Used by the driver information functions for a module that cannot be
 *  described. */
#define ZERR_DRIVER_NOT_READY (-4538)
/** "File sharing violation." */
#define ZERR_SHARING (-4542)
/** "File already exists." */
#define ZERR_FILE_EXISTS (-4545)
/** "File read or write error." */
#define ZERR_READ_WRITE (-4546)
/** "Wrong version of ZELDFLT.  Replace all old versions of ZELDFLT.DLL with updated
 *  library." A driver module needs a newer library; after such a refusal ZelDrvGetError()
 *  names both files and the version needed. */
#define ZERR_WRONG_VERSION (-4547)
/** "File was loaded from non-standard directory." */
#define ZERR_NONSTANDARD_DIR (-4568)
/** "Driver not found in pipe." */
#define ZERR_NOT_IN_PIPE (-4593)
/** "Can't load driver." */
#define ZERR_CANT_LOAD_DRIVER (-4594)
/** "ZELDEBUG Simulated Error." A failure made on purpose by a test driver. */
#define ZERR_SIMULATED (-4598)
/** "Poor error message." The tag store's and the choice lists' answer to a request that
 *  does not fit the tag or item: the wrong type for the message, an element index at or
 *  above the count, or a tag to delete that the record's own list does not hold. */
#define ZERR_POOR_MESSAGE (-4599)
/** "File format is not available." */
#define ZERR_FORMAT_NOT_AVAILABLE (-4601)
/** "Network transfer timed out." */
#define ZERR_TRANSFER_TIMEOUT (-4605)
/** "The filter %s was chosen, but it can't be loaded.  Would you like to remove the
 *  filter?" "%s" stands for the filter's name where the text is shown. */
#define ZERR_FILTER_NOT_LOADED (-4612)
/** "The filter was removed.  Please retry the operation." */
#define ZERR_FILTER_REMOVED (-4613)
/** "Scanner door is open." */
#define ZERR_DOOR_OPEN (-4618)
/** "Scanner has detected that multiple pages have feed into the scanner at the same time." */
#define ZERR_MULTIFEED (-4619)
/** "COM Error" Also the text of every system result (high half 0x8004) that names no text
 *  of its own. */
#define ZERR_COM (-4624)
/** @} */

/** The pseudo-code that asks ZelDrvGetError() for the library version. */
#define ZEL_VERSION_QUERY ((int32_t)0xFF7D0000u)

/** The ::ZM_GET_STRING code of text @p n (a positive number) without a
 *  source: -n in bits 16-31, as string numbers travel (text 129 is
 *  0xFF7F0000). */
#define ZEL_STRING_CODE(n) ((int32_t)((uint32_t)(uint16_t)(int16_t)(-(n)) << 16))

/**
 * @brief The error number of a status code in any of its forms.
 * @param code  a status: plain, packed, system or the version query.
 * @return 0 for success (0 or positive); the code itself for a plain code;
 *         bits 16-31 as a signed number for a packed code; -(low half) for
 *         a system result that names a text (low half 0x200 or more);
 *         ::ZERR_COM for any other system result. Compare the answer with
 *         the ZERR_ codes.
 */
ZEL_API int32_t ZEL_CALL ZelErrorNumber(int32_t code);

/**
 * @brief Copies one numbered text of a module into a caller's buffer.
 *
 * The text is read into a work area of ::ZEL_STRING_WORK_SIZE bytes first,
 * so a text longer than 1023 characters is cut there. An empty text is
 * written as one blank (when @p size is at least 2). A text that refers to
 * the localization store (an "@", four digits and an "@", or five digits
 * and an "@") is loaded from there.
 * @param instance  the module: ZelLibraryInstance() for the library's own
 *                  texts, or any address inside a driver module
 *                  (::ZEL_MODULE_INSTANCE). Null finds no text.
 * @param number    the text's number in negative form (-4500 for text
 *                  4500, as a signed 16-bit value).
 * @param[out] buffer  receives the text, cut to @p size - 1 characters and
 *                  always terminated. When the text does not exist it
 *                  receives "String not found (<number>)", for example
 *                  "String not found (-9000)", cut the same way.
 * @param size      bytes at @p buffer, terminator included. Note the order:
 *                  buffer first, then its size.
 * @return the number of characters written (without the terminator); 0 when
 *         the text does not exist, and 0 with nothing written when @p buffer
 *         is null or @p size is 0.
 */
ZEL_API int32_t ZEL_CALL ZelLoadString(const void *instance, int16_t number, char *buffer,
                                       uint16_t size);

/**
 * @brief Writes the text of any status code into a caller's buffer.
 *
 * Finds the right table for the code: the library's own texts; a driver's
 * texts, asked through @p handle with ::ZM_GET_STRING when the code carries
 * a source identifier; a sibling text module for the numbers it owns.
 * Special cases:
 * - ::ZERR_WRONG_VERSION after the loader refused a driver that needs a
 *   newer library: "<library> is too old.  <driver> requires a.b.c.d or
 *   newer." with both paths and the version the driver needs (the driver
 *   most recently refused, on whichever thread);
 * - a packed code with source 0, when @p handle is given: the driver's own
 *   text of that number, else the library's;
 * - ::ZEL_VERSION_QUERY: when @p size is at least 4, @p buffer receives two
 *   16-bit words, 0 and the library's version word (major * 256 + minor);
 *   the answer is 0;
 * - a system result that names no text: "COM Error 0x<code>".
 * @param reserved  not used; pass null.
 * @param handle    a ZelDrvHandle or a record through which driver texts are
 *                  asked, or null. Without a handle, a code that carries a
 *                  source reads as the library's text of its number.
 * @param code      the status, in any form.
 * @param[out] buffer  receives the text, cut to @p size - 1 characters and
 *                  always terminated (a driver's text is cut to
 *                  ::ZEL_TEXT_SIZE - 1 characters first). A code without a
 *                  text of its own gives "String not found (<number>)".
 * @param size      bytes at @p buffer, terminator included: the order is
 *                  buffer, then size.
 * @return the length of the text written (without the terminator); 0 for
 *         the version query, for an empty text, and with nothing written
 *         when @p buffer is null or @p size is 0. It never fails.
 */
ZEL_API int32_t ZEL_CALL ZelDrvGetError(void *reserved, const void *handle, int32_t code,
                                        char *buffer, uint16_t size);

/**
 * @brief The library's own module instance.
 * @return the instance that ZelLoadString() takes for the library's texts.
 */
ZEL_API void *ZEL_CALL ZelLibraryInstance(void);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_ERRORS_H */
