/**
 * @file zel/version.h
 * @brief The compile-time version of the library.
 */
#ifndef ZEL_VERSION_H
#define ZEL_VERSION_H

/**
 * @defgroup zel_version Version
 * @brief The version these headers belong to.
 *
 * The run-time version is asked with ZelDrvGetVersion() (the minor number)
 * or with ZelDrvGetError() and the pseudo-code ::ZEL_VERSION_QUERY (the
 * version word major * 256 + minor); compare it with ::ZEL_VERSION_WORD.
 * @{
 */

/** Major version number. */
#define ZEL_VERSION_MAJOR 56
/** Minor version number. */
#define ZEL_VERSION_MINOR 4
/** Build number. */
#define ZEL_VERSION_BUILD 260
/** Revision number. */
#define ZEL_VERSION_REVISION 1889
/** The library's version text (its text 128). */
#define ZEL_VERSION_TEXT "ZELDFLT Version 56.4.260.1889"
/** The version word: major * 256 + minor, as the version query answers it. */
#define ZEL_VERSION_WORD ((ZEL_VERSION_MAJOR << 8) | ZEL_VERSION_MINOR)

/** Version stamp of this library: 15 decimal digits (3 + 4 + 4 + 4). A
 *  driver module declares the stamp of the library it was built for as its
 *  text 6097 (::ZEL_TEXT_VERSION_STAMP); a module whose stamp compares
 *  greater (as text) needs a newer library and is refused with
 *  ::ZERR_WRONG_VERSION. */
#define ZEL_VERSION_STAMP "056000002601093"

/** @} */

#endif /* ZEL_VERSION_H */
