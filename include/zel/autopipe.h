/**
 * @file zel/autopipe.h
 * @brief Automatic conversion pipes: the chain of conversion filters that
 *        turns the format a scanner delivers into the format an
 *        application wants.
 */
#ifndef ZEL_AUTOPIPE_H
#define ZEL_AUTOPIPE_H

#include "driver.h"

/**
 * @defgroup zel_autopipe Automatic conversion pipes
 * @brief Finding the cheapest chain of conversion filters between two image
 * formats, and the scanner settings that make it cheapest.
 *
 * A format is a tag list: an int32_t count n followed by n pairs of
 * int32_t words, tag number then value (so the list occupies 1 + 2n words).
 * A list holds at most ::ZEL_AUTOPIPE_LIST_MAX pairs; a tag listed twice
 * counts with its first value. The tags in use are the TIFF ones (256 image
 * width, 257 image length, 258 bits per sample, 259 compression, 262
 * photometric interpretation, 266 fill order, 274 orientation, 276 flip
 * state, 277 samples per pixel, 282 and 283 resolution, 284 planar
 * configuration, 286 and 287 position) and the private tags named
 * ZEL_AUTOPIPE_TAG_ below. Compression values are TIFF's (1 none, 2
 * modified Huffman, 3 G3, 4 G4, 5 LZW, 6 JPEG, 32771, 32773 PackBits, 34661
 * JBIG) and the private 50000 PCX, 50001 four-byte form, 50002 run
 * lengths, 50005 GIF, 50006 BMP, 50013 deflate, 50014 and 50015 JPEG
 * variants W and P, 50016 JPEG 2000. Photometric values are TIFF's 0 to 3,
 * 120 for colour in reversed byte order (BGR) and 50000 for a PCX palette;
 * planar configuration 5000 is line-planar.
 *
 * The library knows a fixed table of 131 conversions, each done by one
 * filter module (a driver module whose model name starts with "+"; see
 * drivers/filters/README.md for the module of each conversion) or, for a
 * pure relabelling, by no module at all. Only conversions whose modules are
 * installed take part: the "*.zln" files (any letter case) of the ZELHOME
 * directory, the shared directory, the directory of the running program and
 * the driver directory, looked at once, when the table is first built.
 *
 * A chain is written as a pipe text, the form ZelDrvLoadInitPipe() loads:
 * module names in upper case separated by "|", each optionally followed by
 * a comma and its argument, for example "ZFGRAY,8|ZFJBG8,34E". The empty
 * text means that the data needs no conversion.
 *
 * The search is a heuristic best-first search that stops at the first
 * state it makes that satisfies the target, so the chain it returns is
 * usually, but not always, the cheapest the table allows.
 *
 * Threads: every function may be called from any thread, and independent
 * searches may run at the same time. The conversion table, the list of
 * installed modules and the image-processing module are shared by the
 * whole process (built once, under a lock); everything else lives in the
 * call. ZelAutoPipeVorn() changes the scanner's tags while it runs, so one
 * scanner is searched by one thread at a time.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** @name Special values of a tag list
 *  @{ */
/** Value that matches every value of the other list. */
#define ZEL_AUTOPIPE_ANY ((int32_t)0x3173706A)
/** Value that takes the other list's value: in a comparison it matches
 *  whatever the other side holds; as a conversion's output it becomes the
 *  target list's value of that tag (0 when the target lacks it). */
#define ZEL_AUTOPIPE_TARGET ((int32_t)0x3173706B)
/** Value "unknown" of tags 274, 276 and ::ZEL_AUTOPIPE_TAG_SOURCE_ORIGIN. */
#define ZEL_AUTOPIPE_UNKNOWN (-42)
/** @} */

/** @name Private tags of the formats
 *  @{ */
/** Pseudo-tag: 1 once a colour expansion has happened, else 0. */
#define ZEL_AUTOPIPE_TAG_EXPANDED (-999)
/** 1: every line must be doubled (the vertical resolution is half the
 *  horizontal, or 98 dpi against 204); 0: not. */
#define ZEL_AUTOPIPE_TAG_LINES_DOUBLED 1684
/** Run-length form of the data of compression 50002. */
#define ZEL_AUTOPIPE_TAG_RUN_FORM 1685
/** 1: the width is padded to a multiple of 16 pixels; 0: not. */
#define ZEL_AUTOPIPE_TAG_WIDTH_PADDED 1686
/** File packing: the file-format number in bits 16-31 (1 PCX, 2 PDA, 3
 *  TIFF, 4 PICT, 5 DCX, 8 GIF), the compression in bits 0-15; 1: no file. */
#define ZEL_AUTOPIPE_TAG_FILE_PACKING 1687
/** 1: the data has been prepared for the filters. */
#define ZEL_AUTOPIPE_TAG_FILTER_READY 1688
/** First JBIG parameter of compression 34661. */
#define ZEL_AUTOPIPE_TAG_JBIG_FIRST 1824
/** Second JBIG parameter of compression 34661. */
#define ZEL_AUTOPIPE_TAG_JBIG_SECOND 1826
/** The image processor's argument: the conversion that runs the image
 *  processor writes the target's value after its name (",12"). */
#define ZEL_AUTOPIPE_TAG_IP_ARGUMENT 5135
/** Non-zero: ZelAutoPipeVorn() asks the image-processing module for the
 *  first part of the chain. */
#define ZEL_AUTOPIPE_TAG_IP_REQUEST 5138
/** The scanner's preferred compression. */
#define ZEL_AUTOPIPE_TAG_PREFERRED_COMPRESSION 5413
/** The origin of the source data (1: known; ::ZEL_AUTOPIPE_UNKNOWN). */
#define ZEL_AUTOPIPE_TAG_SOURCE_ORIGIN 5416
/** @} */

/** @name Sizes
 *  @{ */
/** Most pairs of a tag list. */
#define ZEL_AUTOPIPE_LIST_MAX 64
/** Bytes of the pipe text area of ZelAutoPipeMake() and ZelAutoPipeVorn(),
 *  terminator included. */
#define ZEL_AUTOPIPE_TEXT_SIZE 512
/** @} */

/** @name The image-processing module
 *  @{ */
/** File name of the image-processing module, searched like a driver module
 *  with ZelModuleLoad(): the driver directory, ZELHOME, the shared
 *  directory, then the system's own library search. */
#define ZEL_AUTOPIPE_IP_MODULE "ZELIP2DL.DLL"
/** Name of the function that the image-processing module exports, of type
 *  ::ZelIP2GetResultProc. */
#define ZEL_AUTOPIPE_IP_FUNCTION "ZelIP2GetResultTagListForFilterList"
/** @} */

/**
 * @brief The function of the image-processing module.
 *
 * Writes the image-processing part of a chain for the scanner and the
 * target into text, and the format the data has after it into result.
 * @param scanner  the scanner handle (or record) that ZelAutoPipeVorn() was
 *                 given; the function may read the scanner's tags.
 * @param target   the target list (a copy, with room for
 *                 ::ZEL_AUTOPIPE_LIST_MAX pairs); the function may change
 *                 it, and the rest of the chain is searched to the list it
 *                 leaves there.
 * @param result   room for a tag list of ::ZEL_AUTOPIPE_LIST_MAX pairs,
 *                 count 0 on entry; receives the format after the
 *                 image-processing part.
 * @param text     ::ZEL_AUTOPIPE_TEXT_SIZE bytes, the empty text on entry;
 *                 receives the image-processing part of the pipe text.
 * @return 0 or more on success, a negative code on failure.
 */
typedef int32_t(ZEL_CALL *ZelIP2GetResultProc)(const void *scanner, int32_t *target,
                                               int32_t *result, char *text);

/**
 * @brief Builds the conversion table, once per process.
 *
 * Reads `Scanner`/`NoCompress` of the SETSCAN.INI of the configuration
 * directory (the bare file name; a non-zero number there makes
 * ZelAutoPipeVorn() set the scanner's compression to 1 and try no other
 * compression), lists the
 * installed modules and keeps the conversions whose modules are among
 * them. The searches call it themselves; a table that exists already is
 * kept (modules installed later take part only after ZelAutoPipeDone()).
 * @return 0, also when the table exists already; ::ZERR_NO_MEMORY when
 *         memory runs out (no table is kept, and the next call builds it
 *         again).
 */
ZEL_API int32_t ZEL_CALL ZelAutoPipeInit(void);

/**
 * @brief Frees the conversion table and the list of installed modules, and
 *        releases the image-processing module.
 *
 * The next search builds them again, from the modules installed then.
 * Searches running on other threads finish with the table they started
 * with.
 * @return 0.
 */
ZEL_API int32_t ZEL_CALL ZelAutoPipeDone(void);

/**
 * @brief Finds the cheapest chain of conversions from one format to
 *        another, writing the pipe text into a buffer of a given size.
 * @param source  the format the data has (a tag list).
 * @param target  the format the data must have (a tag list); values
 *                ::ZEL_AUTOPIPE_ANY match anything. Neither list is
 *                changed.
 * @param text    receives the pipe text, terminated; the empty text when
 *                the source already satisfies the target or on any error.
 * @param size    bytes of text, terminator included.
 * @return the number of filters in the chain (a conversion of two modules
 *         joined by "|" counts once; relabellings count nothing), 0 with
 *         the empty text when no conversion is needed;
 *         ::ZERR_BAD_PARAM (-4501) when no chain exists, and also for a
 *         null argument, a size of 0 or a list whose count is negative or
 *         above ::ZEL_AUTOPIPE_LIST_MAX; ::ZERR_BAD_PATH when the chain's
 *         text does not fit size bytes; ::ZERR_NO_MEMORY.
 */
ZEL_API int32_t ZEL_CALL ZelAutoPipeMakeEx(const int32_t *source, const int32_t *target,
                                           char *text, uint32_t size);

/**
 * @brief ZelAutoPipeMakeEx() with a text area of ::ZEL_AUTOPIPE_TEXT_SIZE
 *        bytes.
 * @param source  the format the data has.
 * @param target  the format the data must have.
 * @param text    ::ZEL_AUTOPIPE_TEXT_SIZE bytes; receives the pipe text.
 * @return as ZelAutoPipeMakeEx(): the number of filters, ::ZERR_BAD_PARAM
 *         (no chain, or bad arguments), ::ZERR_BAD_PATH (the text does not
 *         fit), ::ZERR_NO_MEMORY.
 */
ZEL_API int32_t ZEL_CALL ZelAutoPipeMake(const int32_t *source, const int32_t *target,
                                         char *text);

/**
 * @brief Chooses the scanner's settings and the chain of conversions that
 *        together reach a target format most cheaply, leaves the scanner
 *        set to that choice and writes the chain.
 *
 * The scanner's compression (259), samples per pixel (277), photometric
 * interpretation (262), bits per sample (258), planar configuration (284),
 * orientation (274), flip state (276), fill order (266) and image-processing
 * argument (5135) are tried among their choices where the target names
 * them; the others are read from the scanner. While it tries them the
 * scanner's tags change; they are saved first (ZM_TAG_SAVE_VALUE of tag 0)
 * and restored on every path (ZM_TAG_RESTORE_VALUE of tag 0), before the
 * chosen values are set. A target of samples per pixel 1 and bits per
 * sample 1 (or without them) prefers compressed scanner output: the
 * scanner's preferred compression (tag 5413) when it has one, else the CCITT
 * forms. Where the chosen values leave the resolution as it was, the
 * scanner's position, width and length are brought back to what they were,
 * as near as the scanner's choices allow. With `Scanner`/`NoCompress` set,
 * the scanner's compression is set to 1 first and only its first
 * compression choice is tried.
 *
 * A target with a non-zero ::ZEL_AUTOPIPE_TAG_IP_REQUEST asks the
 * image-processing module (::ZEL_AUTOPIPE_IP_MODULE, loaded at its first use
 * and kept until ZelAutoPipeDone()) for the first part of the chain and
 * searches the rest from the format it reports; the scanner's settings are
 * left as they were.
 * @param scanner  the scanner: a ZelDrvHandle or a driver record.
 * @param target   the format the data must have (a tag list, not changed).
 *                 A target that names a file packing (1687) but no
 *                 compression asks for the packing's compression too.
 * @param text     receives the pipe text, terminated; the empty text when
 *                 the scanner's data needs no conversion or on any error.
 * @param size     bytes of text, terminator included.
 * @return the number of filters in the chain (the image-processing part
 *         counts one); ::ZERR_BAD_PARAM (-4501) when nothing reaches the
 *         target, and also for a null argument, a size of 0, a bad list or
 *         a scanner handle without procedure; ::ZERR_UNKNOWN (-4523) when
 *         the image-processing module or its function is missing or its
 *         function fails; ::ZERR_BAD_PATH when the text does not fit size
 *         bytes (the scanner is then left as it was); ::ZERR_NO_MEMORY; or
 *         the scanner's error from saving its tags.
 */
ZEL_API int32_t ZEL_CALL ZelAutoPipeVornEx(const void *scanner, const int32_t *target,
                                           char *text, uint32_t size);

/**
 * @brief ZelAutoPipeVornEx() with a text area of ::ZEL_AUTOPIPE_TEXT_SIZE
 *        bytes.
 * @param scanner  the scanner: a ZelDrvHandle or a driver record.
 * @param target   the format the data must have.
 * @param text     ::ZEL_AUTOPIPE_TEXT_SIZE bytes; receives the pipe text.
 * @return as ZelAutoPipeVornEx().
 */
ZEL_API int32_t ZEL_CALL ZelAutoPipeVorn(const void *scanner, const int32_t *target, char *text);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_AUTOPIPE_H */
