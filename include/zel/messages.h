/*
 * zel/messages.h - message numbers of the driver protocol.
 *
 * Bits 0-11 of a message word select the message; bit 12 (ZM_NO_SPLIT)
 * asks the default handler to leave the split link out when it passes the
 * message on; bits 13-15 are ignored by the dispatch; bits 16-31 travel
 * unchanged when a message is passed on.
 *
 * Where a message carries two 16-bit quantities in one argument they are
 * packed a | b << 16 (ZEL_PACK): for tag messages the tag number in bits
 * 0-15 and the element or choice index in bits 16-31.
 */
#ifndef ZEL_MESSAGES_H
#define ZEL_MESSAGES_H

#define ZM_MESSAGE_MASK 0x0FFFu
#define ZM_NO_SPLIT 0x1000u
#define ZM_MESSAGE(m) ((uint32_t)(m) & ZM_MESSAGE_MASK)

/* Loading */
#define ZM_GET_COMPANION 0x101
#define ZM_OPEN 0x103
#define ZM_SET_MODEL 0x104

/* Pipe links */
#define ZM_LINK 0x110
#define ZM_SPLIT 0x111
#define ZM_GET_LINK 0x112
#define ZM_GET_SPLIT 0x113

/* Dialogs */
#define ZM_SET_DIALOG 0x120
#define ZM_ABOUT_BOX 0x121
#define ZM_CONFIGURE 0x122
#define ZM_MORE_DIALOG 0x123
#define ZM_AREA_DIALOG 0x124

/* Source identifiers and texts */
#define ZM_SET_ERROR_ID 0x200
#define ZM_SET_HERROR_ID 0x210
#define ZM_GET_STRING 0x220
#define ZM_GET_INSTANCE 0x221

/* Tags */
#define ZM_TAG_CREATE 0x300
#define ZM_TAG_DELETE 0x301
#define ZM_TAG_GET_LONG 0x310
#define ZM_TAG_GET_RATIONAL 0x311
#define ZM_TAG_GET_ASCII 0x312
#define ZM_TAG_GET_LENGTH 0x314
#define ZM_TAG_SET_ASCII 0x320
#define ZM_TAG_SET_LONG 0x321
#define ZM_TAG_SET_RATIONAL 0x322
#define ZM_TAG_SET_LENGTH 0x323
#define ZM_TAG_GET_LONG_DEFAULT 0x330
#define ZM_TAG_GET_RATIONAL_DEFAULT 0x331
#define ZM_TAG_GET_ASCII_DEFAULT 0x332
#define ZM_TAG_GET_LENGTH_DEFAULT 0x333
#define ZM_TAG_SET_DEFAULT 0x340
#define ZM_TAG_GET_FLAGS 0x341
#define ZM_TAG_GET_TYPE 0x342
#define ZM_TAG_SAVE_VALUE 0x343
#define ZM_TAG_FLUSH_VALUE 0x344
#define ZM_TAG_RESTORE_VALUE 0x345
#define ZM_TAG_SAVE_FILE 0x346
#define ZM_TAG_RESTORE_FILE 0x347
#define ZM_TAG_SAVE_FILE_EX 0x348
#define ZM_TAG_RESTORE_FILE_EX 0x349
/* Asks the drivers of a pipe to check their tags; the tag store has no
 * answer of its own, so the default handler passes it down the pipe. */
#define ZM_TAG_CHECK 0x350
#define ZM_TAG_SET_AFFECT_COUNT 0x360
#define ZM_TAG_SET_AFFECT 0x361
#define ZM_TAG_GET_AFFECT_COUNT 0x362
#define ZM_TAG_GET_AFFECT 0x363
#define ZM_TAG_SET_LONG_MANY 0x370
#define ZM_TAG_SET_SHORT_MANY 0x371
#define ZM_TAG_SET_BYTE_MANY 0x372
#define ZM_TAG_GET_LONG_MANY 0x380

/* Choices */
#define ZM_CHOICE_CREATE1 0x400
#define ZM_CHOICE_CREATE2 0x401
#define ZM_CHOICE_DELETE 0x402
#define ZM_CHOICE_MAX_ID 0x403
#define ZM_CHOICE_GET_COUNT 0x410
#define ZM_CHOICE_GET_LONG 0x411
#define ZM_CHOICE_GET_RATIONAL 0x412
#define ZM_CHOICE_GET_ASCII 0x413
#define ZM_CHOICE_GET_ASCII_LEN 0x414
#define ZM_CHOICE_GET_FLAGS 0x415
#define ZM_CHOICE_SET_LONG 0x420
#define ZM_CHOICE_SET_RATIONAL 0x421
#define ZM_CHOICE_SET_ASCII 0x422
#define ZM_CHOICE_SET_NEXT 0x423

/* Records: private-area sizes, starts, ends */
#define ZM_DRIVER_EXTRA 0x499
#define ZM_STACK_EXTRA 0x500
#define ZM_PAGE_EXTRA 0x501
#define ZM_ZONE_EXTRA 0x502
#define ZM_START_DRIVER 0x510
#define ZM_START_STACK 0x511
#define ZM_START_PAGE 0x512
#define ZM_START_ZONE 0x513
#define ZM_INITIALIZE 0x520
#define ZM_STACK_STARTED 0x521
#define ZM_PAGE_STARTED 0x522
#define ZM_ZONE_STARTED 0x523
#define ZM_END_DRIVER 0x530
#define ZM_END_STACK 0x531
#define ZM_END_PAGE 0x532
#define ZM_END_ZONE 0x533
#define ZM_GET_TYPE 0x540

/* Data.
 *
 * Data moves along the zone records. The zone runner (or an application)
 * pulls: it sends ZM_PUT_DATA to the head's zone with a buffer in p2 and the
 * buffer's size in bits 0-15 of p1. A scanner driver answers such a pull by
 * filling at most that many bytes, sending them on through its zone's
 * Destination (ZelDrvPutDataDest) and answering 0; the pull after the last
 * bytes sends nothing and answers ZERR_END_OF_ZONE ("End of zone.").
 *
 * A ZM_PUT_DATA that a driver sends on carries image bytes in p2 and their
 * count in bits 0-15 of p1 (bits 16-31 are 0). The bytes are the rows of the
 * zone, top row first, ImageWidth pixels each, samples interleaved
 * (SamplesPerPixel x BitsPerSample), every row padded to a whole byte; one
 * bit per pixel is packed most significant bit first with 1 = black, gray
 * samples have 0 = black. A buffer may end inside a row. Filters and sinks
 * learn the geometry from the tags that ZM_FORWARD copies to their records
 * (they create the tags they want to receive). */
#define ZM_START_DATA 0x600
#define ZM_DATA_STARTED 0x601
#define ZM_PUT_DATA 0x602
#define ZM_FORWARD 0x603
#define ZM_PAGE_LOADED 0x604
#define ZM_SEND_GAMMA 0x607
#define ZM_SEND_DITHER 0x608
#define ZM_READ_GAMMA_FILE 0x609
#define ZM_READ_DITHER_FILE 0x60A
#define ZM_SEND_PARAMS 0x60B
#define ZM_READ_PARAMS 0x60C

/* Scanner interface */
#define ZM_CREATE_IF 0x610
#define ZM_CLOSE_IF 0x612
#define ZM_OPEN_IF 0x614
#define ZM_CALIBRATE_DLG 0x621
#define ZM_EJECT_PAGE 0x622

#endif /* ZEL_MESSAGES_H */
