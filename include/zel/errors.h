/*
 * zel/errors.h - status codes and their texts.
 *
 * 0 is success; an error is the negative of the number of its text. A code
 * takes one of these forms:
 *   plain       -n (high 16 bits all ones), for example -4500;
 *   packed      -n in bits 16-31 and a source identifier in bits 0-15 (the
 *               Error or HErrorID word of the record that made it);
 *   system      a COM-style result with high half 0x8004, whose low half is
 *               a text number when it is 0x200 or more;
 *   version     the pseudo-code ZEL_VERSION_QUERY.
 * ZelErrorNumber() turns any of them into its error number -n.
 *
 * Codes are never reused or removed.
 */
#ifndef ZEL_ERRORS_H
#define ZEL_ERRORS_H

#include "driver.h"

ZEL_EXTERN_C_BEGIN

/* Scanner and driver errors */
#define ZERR_NOT_READY (-4400)
#define ZERR_FEEDER_EMPTY (-4401)
#define ZERR_FEEDER_LOADED (-4402)
#define ZERR_FEEDER_UNKNOWN (-4403)
#define ZERR_SETUP_INCORRECT (-4404)
#define ZERR_NOT_RESPONDING (-4405)
#define ZERR_WRONG_SCANNER (-4406)
#define ZERR_PAGE_DONE (-4407)
#define ZERR_BAD_SCANNER_PARAMS (-4408)
#define ZERR_DRIVER_FILE_NOT_FOUND (-4411)
#define ZERR_DRIVER_NO_MEMORY (-4412)
#define ZERR_TOO_MANY_DRIVERS (-4414)
#define ZERR_BAD_DRIVER_FILE (-4415)
#define ZERR_BAD_SCANNER_HANDLE (-4423)
#define ZERR_NOT_EXECUTABLE (-4425)
#define ZERR_PAPER_JAM (-4426)
#define ZERR_COVER_OPEN (-4429)
#define ZERR_LAMP (-4430)
#define ZERR_HARDWARE (-4431)
#define ZERR_NO_CONTACT (-4432)
#define ZERR_CONTROL_SOFTWARE (-4433)
#define ZERR_SCANNER_BUSY (-4437)
#define ZERR_INVALID_STATE (-4438)
#define ZERR_ZONE_TOO_SMALL (-4440)
#define ZERR_FILE_READ (-4454)
#define ZERR_DIVISION_BY_ZERO (-4463)

/* Library errors */
#define ZERR_NO_MEMORY (-4500)
#define ZERR_BAD_PARAM (-4501)
#define ZERR_TAG_NOT_FOUND (-4502)
#define ZERR_TAG_UNCHANGED (-4503)
#define ZERR_ACCESS (-4505)
#define ZERR_BAD_PATH (-4506)
#define ZERR_CANT_CLOSE (-4507)
#define ZERR_CANT_CREATE (-4508)
#define ZERR_DISK_FULL (-4509)
#define ZERR_INVALID_HANDLE (-4510)
#define ZERR_TOO_MANY_FILES (-4511)
#define ZERR_CANT_WRITE (-4512)
#define ZERR_ACCESS_RIGHTS (-4513)
#define ZERR_FILE_NOT_FOUND (-4514)
#define ZERR_CANT_OPEN (-4515)
#define ZERR_BAD_DRIVER (-4516)
#define ZERR_SEEK (-4517)
#define ZERR_NO_FUNCTION (-4518)
#define ZERR_NOT_LOADED (-4519)
#define ZERR_END_OF_STACK (-4520)
#define ZERR_END_OF_PAGE (-4521)
#define ZERR_END_OF_ZONE (-4522)
#define ZERR_UNKNOWN (-4523)
#define ZERR_CANT_DELETE (-4524)
#define ZERR_NO_SCANNER (-4525)
#define ZERR_CANCELLED (-4526)
#define ZERR_CONFIG_WRITE (-4532)
#define ZERR_CONFIG_READ (-4533)
#define ZERR_CROSS_DEVICE (-4534)
#define ZERR_DRIVER_NOT_READY (-4538)
#define ZERR_SHARING (-4542)
#define ZERR_FILE_EXISTS (-4545)
#define ZERR_READ_WRITE (-4546)
#define ZERR_WRONG_VERSION (-4547)
#define ZERR_NONSTANDARD_DIR (-4568)
#define ZERR_NOT_IN_PIPE (-4593)
#define ZERR_CANT_LOAD_DRIVER (-4594)
#define ZERR_SIMULATED (-4598)
#define ZERR_POOR_MESSAGE (-4599)
#define ZERR_FORMAT_NOT_AVAILABLE (-4601)
#define ZERR_TRANSFER_TIMEOUT (-4605)
#define ZERR_FILTER_NOT_LOADED (-4612)
#define ZERR_FILTER_REMOVED (-4613)
#define ZERR_DOOR_OPEN (-4618)
#define ZERR_MULTIFEED (-4619)
#define ZERR_COM (-4624)

/* The pseudo-code that asks ZelDrvGetError for the library version. */
#define ZEL_VERSION_QUERY ((int32_t)0xFF7D0000u)

/* String numbers travel in negative form as signed 16-bit values: the
 * ZM_GET_STRING code for text n without source is ZEL_STRING_CODE(n). */
#define ZEL_STRING_CODE(n) ((int32_t)((uint32_t)(uint16_t)(int16_t)(-(n)) << 16))

/* The error number -n of any form of code: 0 for success (0 or positive),
 * the code itself for a plain code, bits 16-31 as a signed number for a
 * packed code, -low half for a system result that names a text, and
 * ZERR_COM for any other system result. */
ZEL_API int32_t ZEL_CALL ZelErrorNumber(int32_t code);

/* Loads text -number (number is the negative form) of a module's numbered
 * texts into buffer (size bytes, terminator included). instance is the
 * library's or a driver module's instance (any address inside the module
 * will do). Returns the number of characters written, 0 when the text does
 * not exist (buffer then holds "String not found (<number>)"). */
ZEL_API int32_t ZEL_CALL ZelLoadString(const void *instance, int16_t number, char *buffer,
                                       uint16_t size);

/* Writes the text of code into buffer (size bytes, terminator included)
 * and returns its length. handle (a ZelDrvHandle, a record, or null) is
 * asked for the texts of codes that carry a driver's source identifier.
 * reserved is not used. */
ZEL_API int32_t ZEL_CALL ZelDrvGetError(void *reserved, const void *handle, int32_t code,
                                        char *buffer, uint16_t size);

/* The library's own module instance (what ZelLoadString takes for the
 * library's texts). */
ZEL_API void *ZEL_CALL ZelLibraryInstance(void);

ZEL_EXTERN_C_END

#endif /* ZEL_ERRORS_H */
