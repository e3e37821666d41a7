/**
 * @file zel/imgproc.h
 * @brief Document image processing: what the image processor filter does
 *        to a page, how an application asks for it, and what it reports.
 */
#ifndef ZEL_IMGPROC_H
#define ZEL_IMGPROC_H

/**
 * @defgroup zel_imgproc Document image processing
 * @brief Deskew, despeckle, dark border removal, blank pages and
 * binarization of scanned pages, as one element of the pipe.
 *
 * The image processor is the filter module ZFIMGPRC. It takes black and
 * white pages (one bit per pixel, uncompressed, either photometric
 * interpretation) and, when asked to binarize, 8-bit gray pages, and
 * gives black and white pages of the same size and photometric
 * interpretation (binarized pages: photometric 0, 1 = black). Its argument
 * (the text after the comma of its pipe element, "ZFIMGPRC,7") is a number
 * made of the ::ZEL_IP_DESKEW ... bits below, in decimal or in hexadecimal
 * after "0x"; without one it does ::ZEL_IP_CLEAN.
 *
 * An application asks for the processing in the target list of
 * ZelAutoPipeVorn(): ::ZEL_AUTOPIPE_TAG_IP_REQUEST (5138) with these bits
 * as its value makes the image-processing module write the chain up to and
 * including the image processor ("ZFGRAY,8|ZFIMGPRC,39" behind a colour
 * scanner) and the automatic pipe adds the rest of the target (a G4 encoder
 * and a TIFF packer, say). ZelAutoPipeMake() with
 * ::ZEL_AUTOPIPE_TAG_IP_ARGUMENT (5135) in the target places the image
 * processor in a chain of black and white data with that argument.
 *
 * What it found is told in tags, created on the image processor's zone
 * record and set through it when the page is done, so that every driver
 * behind (the application's sink too) that holds the tag on its zone
 * receives them before the page's data: ::ZEL_IP_TAG_SKEW,
 * ::ZEL_IP_TAG_BLANK, ::ZEL_IP_TAG_NOTE. The drivers behind the image
 * processor see each page start when the image processor has the page
 * done (after its last row came in), so a page it drops never reaches
 * them; ::ZEL_IP_TAG_DROPPED on the stack counts those pages.
 * @{
 */

/** @name Operations (bits of the argument and of the request)
 *  @{ */
/** Measures the skew of the text lines and turns the page level
 *  (measured up to 10 degrees either way). */
#define ZEL_IP_DESKEW 0x01
/** Removes specks: groups of black pixels no wider and no taller than the
 *  speck size (ZEL_IP_SPECK_SIZE()). */
#define ZEL_IP_DESPECKLE 0x02
/** Removes the dark border: black areas joined to the image's edges that
 *  reach half an inch or more along or into the page. */
#define ZEL_IP_BORDER 0x04
/** Tells whether the page is blank (::ZEL_IP_TAG_BLANK). */
#define ZEL_IP_DETECT_BLANK 0x08
/** Drops blank pages from the stack (detects them as ::ZEL_IP_DETECT_BLANK
 *  does). */
#define ZEL_IP_DROP_BLANK 0x10
/** Accepts 8-bit gray pages and makes them black and white by Sauvola's
 *  adaptive threshold. */
#define ZEL_IP_BINARIZE 0x20
/** Deskew, despeckle and dark border removal: what the image processor
 *  does without an argument. */
#define ZEL_IP_CLEAN (ZEL_IP_DESKEW | ZEL_IP_DESPECKLE | ZEL_IP_BORDER)
/** The largest speck in pixels (1 to 255) in bits 8 to 15; 0 there: a
 *  hundredth of an inch at the page's resolution (3 pixels at 300 dpi). */
#define ZEL_IP_SPECK_SIZE(pixels) (((pixels) & 0xFF) << 8)
/** Every bit the image processor knows; an argument with another is
 *  refused. */
#define ZEL_IP_KNOWN_BITS 0xFF3F
/** @} */

/** @name What the image processor reports
 *  @{ */
/** Long, on the zone: the skew the page had, in hundredths of a degree,
 *  positive when the lines fell to the right (the page turned clockwise);
 *  set when ::ZEL_IP_DESKEW measured it, whether or not the page was
 *  turned (skews below 0.05 degrees are left as they are). */
#define ZEL_IP_TAG_SKEW 0x5E8
/** Long, on the zone: 1 when the page is blank, 0 when not; set when
 *  ::ZEL_IP_DETECT_BLANK or ::ZEL_IP_DROP_BLANK asked. A page is blank when
 *  less than a ten-thousandth of it, leaving out a twentieth of its width
 *  and length at each edge, the dark border and the specks, is black. */
#define ZEL_IP_TAG_BLANK 0x5E9
/** Text, on the zone: set when an operation could not be done and the page
 *  went on as it was for it (a page too small to measure, one mostly
 *  black, no text lines to measure the skew on, a page too large to hold,
 *  too little memory); the page itself is never lost to it. */
#define ZEL_IP_TAG_NOTE 0x5EA
/** Long, on the stack: the blank pages dropped from it so far. */
#define ZEL_IP_TAG_DROPPED 0x5EB
/** @} */

/** @} */

#endif /* ZEL_IMGPROC_H */
