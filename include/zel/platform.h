/**
 * @file zel/platform.h
 * @brief Export, calling-convention and language-linkage macros, and the
 * packing of two 16-bit quantities into one message word.
 */
#ifndef ZEL_PLATFORM_H
#define ZEL_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

/**
 * @defgroup zel_platform Platform macros
 * @brief How every export is declared, and how message words pack two
 * 16-bit quantities.
 *
 * Every exported function of the library is declared
 * `ZEL_API <type> ZEL_CALL Name(...)`. A driver module declares its
 * `ZelMain` the same way.
 * @{
 */

#if defined(_WIN32) && !defined(_WIN64)
#define ZEL_CALL __stdcall
#else
/** The calling convention of every export and of every driver procedure:
 *  `__stdcall` on 32-bit Windows, the platform default everywhere else. */
#define ZEL_CALL
#endif

#if defined(_WIN32)
#if defined(ZEL_BUILDING_LIBRARY)
#define ZEL_API __declspec(dllexport)
#else
#define ZEL_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
/** Makes a symbol visible outside its shared object: the library (and a
 *  driver module, for its `ZelMain`) is built with hidden visibility. */
#define ZEL_API __attribute__((visibility("default")))
#else
#define ZEL_API
#endif

#ifdef __cplusplus
/** Opens the C linkage block of a header (nothing in C). */
#define ZEL_EXTERN_C_BEGIN extern "C" {
/** Closes the C linkage block of a header (nothing in C). */
#define ZEL_EXTERN_C_END }
#else
#define ZEL_EXTERN_C_BEGIN
#define ZEL_EXTERN_C_END
#endif

/** Packs two 16-bit quantities into one message word: @p a in bits 0-15,
 *  @p b in bits 16-31. Message words are pointer-wide; the packing always
 *  stays in the low 32 bits. */
#define ZEL_PACK(a, b) \
    ((uintptr_t)(((uint32_t)(uint16_t)(a)) | (((uint32_t)(uint16_t)(b)) << 16)))
/** Bits 0-15 of a message word @p w (the first quantity of ZEL_PACK()). */
#define ZEL_LOWORD(w) ((uint16_t)((uintptr_t)(w) & 0xFFFFu))
/** Bits 16-31 of a message word @p w (the second quantity of ZEL_PACK()). */
#define ZEL_HIWORD(w) ((uint16_t)(((uintptr_t)(w) >> 16) & 0xFFFFu))

/** @} */

#endif /* ZEL_PLATFORM_H */
