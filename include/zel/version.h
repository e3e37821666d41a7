/*
 * zel/version.h - compile-time version of the library.
 *
 * The run-time version is asked with ZelDrvGetVersion() (minor number) or
 * with ZelDrvGetError() and the pseudo-code ZEL_VERSION_QUERY (version
 * word major * 256 + minor); compare it with ZEL_VERSION_WORD.
 */
#ifndef ZEL_VERSION_H
#define ZEL_VERSION_H

#define ZEL_VERSION_MAJOR 56
#define ZEL_VERSION_MINOR 4
#define ZEL_VERSION_BUILD 260
#define ZEL_VERSION_REVISION 1889
#define ZEL_VERSION_TEXT "ZELDFLT Version 56.4.260.1889"
#define ZEL_VERSION_WORD ((ZEL_VERSION_MAJOR << 8) | ZEL_VERSION_MINOR)

/* Version stamp of this library: a driver module whose stamp (its text
 * 6097) is greater needs a newer library and is refused. */
#define ZEL_VERSION_STAMP "056000002601093"

#endif /* ZEL_VERSION_H */
