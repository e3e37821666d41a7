/**
 * @file zel/filters.h
 * @brief The drivers built into the library: the page-size driver and the
 *        compression adapter.
 */
#ifndef ZEL_FILTERS_H
#define ZEL_FILTERS_H

#include "driver.h"

/**
 * @defgroup zel_builtin Built-in drivers
 * @brief Two driver procedures of the library itself, which stand in a pipe
 * like any driver module: the page-size driver, which gives a scanner that
 * knows only its largest image the standard page sizes, and the compression
 * adapter, which offers compressions that a scanner cannot deliver itself
 * by converting its data on the way.
 *
 * Page sizes. Load the scanner with ::ZEL_LOAD_PAGE_SIZE and initialize it
 * with ZelDrvInitialize(): when the scanner has no choices for `PageSize`
 * (::ZEL_TAG_PAGE_SIZE), PagesizeZelMain() takes the place of the scanner's
 * procedure in the caller's handle and the scanner's record gains a
 * `PageSize` text tag whose choices are the pages of the table below that
 * fit the scanner's largest image. Every message still reaches the
 * scanner; the page-size driver only adds to the answers:
 *
 *     ZelDrvHandle scanner = {0};
 *     ZelDrvLoad(NULL, "TESTSCAN", &scanner, ZEL_LOAD_PAGE_SIZE);
 *     ZelDrvInitialize(&scanner, 0, 0);
 *     ZelTagSetAscii(&scanner, ZEL_TAG_PAGE_SIZE, "A4 Size - 210 x 297 mm");
 *     // ImageWidth and ImageLength are now those of an A4 page
 *
 * Compressions. The adapter is loaded from its procedure, linked behind the
 * driver whose compression it extends and initialized with that driver's
 * handle; its own tag 259 (::ZEL_TAG_COMPRESSION) then offers the
 * driver's compressions and those it can reach through the installed
 * conversion filters:
 *
 *     ZelDrvHandle adapter = {0};
 *     ZelDrvLoad(NULL, ZEL_LOAD_PROCEDURE_NAME(CompressionZelMain), &adapter,
 *                ZEL_LOAD_PROCEDURE);
 *     ZelDrvLink(&scanner, &adapter);
 *     ZelDrvInitialize(&adapter, 0, (uintptr_t)&scanner);
 *     ZelTagSetLong(&adapter, ZEL_TAG_COMPRESSION, 0, 4);   // CCITT G4
 *     ZelDrvAppend(&scanner, &sink);   // behind the adapter
 *     ...                             // zones run at the scanner, as always
 *     ZelDrvUnload(&scanner);          // the source first, then the adapter
 *     ZelDrvUnload(&adapter);
 *
 * Threads: both keep everything in the records of the pipe they stand in;
 * separate pipes may run on separate threads, one pipe on one thread at a
 * time.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** @name Page sizes
 *  The library's texts of the page names (ZelLoadString() with
 *  ZelLibraryInstance()), which are the choices of `PageSize`, and the
 *  sizes of the pages, in this order:
 *
 *  | text | name | width x length (1/1200 inch) |
 *  |---|---|---|
 *  | 6019 | "Scanner Default" | the scanner's largest image |
 *  | 6000 | "Letter Size - 8.5 x 11 in" | 10200 x 13200 |
 *  | 6001 | "Legal Size - 8.5 x 14 in" | 10200 x 16800 |
 *  | 6002 | "A Size - 216 x 279 mm" | 10204 x 13181 |
 *  | 6003 | "B Size - 279 x 432 mm" | 13181 x 20409 |
 *  | 6004 | "C Size - 432 x 559 mm" | 20409 x 26409 |
 *  | 6005 | "D Size - 559 x 864 mm" | 26409 x 40818 |
 *  | 6006 | "E Size - 864 x 1118 mm" | 40818 x 52818 |
 *  | 6007 | "A0 Size - 841 x 1189 mm" | 39732 x 56173 |
 *  | 6008 | "A1 Size - 594 x 841 mm" | 28062 x 39732 |
 *  | 6009 | "A2 Size - 429 x 594 mm" | 20267 x 28062 |
 *  | 6010 | "A3 Size - 297 x 429 mm" | 14031 x 20267 |
 *  | 6011 | "A4 Size - 210 x 297 mm" | 9921 x 14031 |
 *  | 6012 | "A5 Size - 148 x 210 mm" | 6992 x 9921 |
 *  | 6013 | "B0 Size - 1000 x 1414 mm" | 47244 x 66803 |
 *  | 6014 | "B1 Size - 707 x 1000 mm" | 33401 x 47244 |
 *  | 6015 | "B2 Size - 500 x 707 mm" | 23622 x 33401 |
 *  | 6016 | "B3 Size - 353 x 500 mm" | 16677 x 23622 |
 *  | 6017 | "B4 Size - 250 x 353 mm" | 11811 x 16677 |
 *  | 6018 | "B5 Size - 176 x 250 mm" | 8314 x 11811 |
 *  @{ */
/** Text of the first page name, "Letter Size - 8.5 x 11 in"; the others
 *  follow up to 6018. */
#define ZEL_TEXT_PAGE_FIRST 6000
/** Text of "Scanner Default", the page that is the scanner's largest
 *  image. */
#define ZEL_TEXT_PAGE_SCANNER_DEFAULT 6019
/** @} */

/**
 * @brief The page-size driver's procedure.
 *
 * ZelDrvInitialize() puts it into the caller's handle in front of a driver
 * loaded with ::ZEL_LOAD_PAGE_SIZE whose `PageSize` has no choices; the
 * driver's record keeps the driver's own procedure (`lpfnProc`) and the one
 * it replaced in the handle (`lpfnOld`), and `InsertedMain` names this
 * procedure. ZelDrvUnload() puts the replaced procedure back. An
 * application does not call it itself; it meets it as the procedure of the
 * handle.
 *
 * What it answers (every other message, and these for other tags, goes on
 * to the replaced procedure unchanged):
 * - ::ZM_INITIALIZE (sent by ZelDrvInitialize() right after the splice,
 *   not passed on): creates the `PageSize` text tag on the record with a
 *   list of the table's pages whose width and length are at most a tenth
 *   of an inch above the driver's largest `ImageWidth` and `ImageLength`
 *   at the current resolution ("Scanner Default" always), placed at the
 *   record's highest choice id + 1, and chooses "Scanner Default". A later
 *   ::ZM_INITIALIZE (the application initializing the driver again) goes
 *   to the driver, and the page sizes are set up again only when the
 *   driver's answer left `PageSize` without its choices.
 * - ::ZM_CHOICE_GET_COUNT and ::ZM_CHOICE_GET_LONG with ::ZEL_CHOICE_LAST
 *   of `ImageWidth`, `ImageLength`, `XPosition` and `YPosition`: the
 *   choices are the driver's, up to the chosen page: a width at most the
 *   page's width less `XPosition` (a length likewise with `YPosition`), a
 *   position at most the page's width (length). The count is that of the
 *   driver's choices up to the largest one that fits (a range: its values
 *   on the step up to the limit), and ::ZEL_CHOICE_LAST is that largest
 *   one. A page name that is none of the table's leaves the driver's own
 *   choices.
 * - ::ZM_TAG_SET_ASCII of `PageSize`: after the driver, `XPosition` and
 *   `YPosition` are set to 0, which brings `ImageWidth` and `ImageLength`
 *   to the page's size.
 * - ::ZM_TAG_SET_LONG of `XPosition` (`YPosition`): after the driver,
 *   `ImageWidth` (`ImageLength`) is set to the largest value that fits;
 *   of `BitsPerSample` or `SamplesPerPixel`: both sizes are.
 * - ::ZM_TAG_SET_RATIONAL of `XResolution` (`YResolution`): after the
 *   driver, `XPosition` (`YPosition`) is set to 0, and the size follows.
 *
 * Pixels and 1/1200 inch are converted with the resolution n/d in dots per
 * inch: pixels = units * n / 1200 / d, truncating.
 * @param record   the driver record (the handle's `Self`); null answers -1.
 * @param message  the message word.
 * @param p1       its first argument.
 * @param p2       its second argument.
 * @return the driver's answer; for a set that the driver refuses, its
 *         refusal (what would have followed it is not done); else the first
 *         failure of what follows it. Errors of its own, packed with the
 *         record's source identifier:
 * @retval ZERR_DIVISION_BY_ZERO  a resolution with a numerator or a
 *                                denominator of 0 (or below), or a range of
 *                                choices with a step of 0, where a page
 *                                must be measured.
 * @retval ZERR_BAD_PARAM         a range with a negative step; a null result
 *                                address; no free choice id.
 * @retval -1                     the record has no replaced procedure to
 *                                pass the message to.
 */
ZEL_API int32_t ZEL_CALL PagesizeZelMain(ZelDrvD *record, uint32_t message, uintptr_t p1,
                                         uintptr_t p2);

/**
 * @brief The compression adapter's procedure: a driver that offers the
 *        compressions of the driver in front of it together with those it
 *        makes itself through a conversion pipe.
 *
 * Load it with ZelDrvLoad() and ::ZEL_LOAD_PROCEDURE (the library's filter
 * hosting places it at the end of a filter chain), link the source (the
 * driver whose tag 259 it takes over) to it, and initialize it:
 * - ::ZM_INITIALIZE, p2 the address of the source's ::ZelDrvHandle (copied;
 *   the source must stay loaded while the adapter is). The adapter reads
 *   the source's choices of tag 259. For each of the compressions 1
 *   (none), 4 (CCITT G4) and 3 (CCITT G3) that is not among them it
 *   searches the conversion pipe from the source (ZelAutoPipeVorn(), which
 *   leaves the source's compression as it was) and loads it with
 *   ZelDrvLoadInitPipe(); a compression that no installed filters reach is
 *   not offered. It creates its tags: 259, a long whose choices are the
 *   source's compressions in their order, then the ones it converts to,
 *   and whose value is the source's current compression (1 when the
 *   source has no tag 259); 0x5F0, a text "" (it takes any input); and
 *   0x5F1, the short list 259, 0xFFFF (it answers tag 259 for the chain).
 *   A second initialization unloads the pipes of the first.
 * - ::ZM_TAG_SET_LONG of 259 on the adapter's driver record chooses the
 *   compression of the data that leaves the adapter: the source is set to
 *   the compression the chosen conversion pipe needs (or to the chosen one
 *   when no pipe is needed) and the adapter sends its data through that
 *   pipe (or straight on). The adapter's tag 259 then holds the chosen
 *   compression. The same value again changes nothing. While the adapter
 *   changes the source's tag 259, that change coming back down the pipe is
 *   not taken for a new choice.
 * - ::ZM_LINK and ::ZM_GET_LINK on the driver record set and answer the
 *   destination the pipe gave the adapter (all four words cleared for a
 *   null link), never the pipe it sends its data through.
 * - Stack, page and zone records start with a copy of their parent's
 *   private area and follow the links their parent had when they started;
 *   a stack runs to its end with the compression it started with.
 *   ::ZM_FORWARD hands down what reached the adapter (the source's
 *   settings) and adds nothing of its own: the data that enters a
 *   conversion pipe carries the source's compression, and the pipe's last
 *   filter tells the destination what it made.
 * - ::ZM_END_DRIVER ends the open stacks first, then unloads the
 *   conversion pipes.
 * Every other message goes to ZelDrvDefault2(). The private area of every
 * record is as large as the adapter answers to ::ZM_DRIVER_EXTRA and the
 * other `*_EXTRA` messages.
 * @param record   the record addressed.
 * @param message  the message word.
 * @param p1       its first argument.
 * @param p2       its second argument.
 * @return what ZelDrvDefault2() answers, and for the messages above:
 *         ::ZM_INITIALIZE: 0, or the first failure (a source's choice
 *         query, a pipe search other than "no chain", a pipe's load, making
 *         the tags; the pipes loaded so far are unloaded again);
 *         ::ZM_TAG_SET_LONG of 259: 0, or the source's refusal of the
 *         compression the choice needs (nothing is changed then). Errors of
 *         its own, packed with the record's source identifier:
 * @retval ZERR_BAD_PARAM      ::ZM_INITIALIZE without a source handle, or
 *                             one without procedure; a compression that is
 *                             not among the adapter's choices; a null
 *                             address for ::ZM_GET_LINK or
 *                             ::ZM_GET_INSTANCE.
 * @retval ZERR_INVALID_STATE  a compression chosen while a stack of the
 *                             adapter is open.
 */
ZEL_API int32_t ZEL_CALL CompressionZelMain(ZelDrvD *record, uint32_t message, uintptr_t p1,
                                            uintptr_t p2);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_FILTERS_H */
