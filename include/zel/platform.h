/*
 * zel/platform.h - export, calling-convention and language-linkage macros.
 *
 * Every exported function of the library is declared
 *     ZEL_API <type> ZEL_CALL Name(...);
 * ZEL_API makes the symbol visible outside the shared object (the library
 * is built with hidden visibility); ZEL_CALL is the calling convention,
 * __stdcall on 32-bit Windows and the platform default everywhere else.
 */
#ifndef ZEL_PLATFORM_H
#define ZEL_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ZEL_CALL __stdcall
#else
#define ZEL_CALL
#endif

#if defined(_WIN32)
#if defined(ZEL_BUILDING_LIBRARY)
#define ZEL_API __declspec(dllexport)
#else
#define ZEL_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define ZEL_API __attribute__((visibility("default")))
#else
#define ZEL_API
#endif

#ifdef __cplusplus
#define ZEL_EXTERN_C_BEGIN extern "C" {
#define ZEL_EXTERN_C_END }
#else
#define ZEL_EXTERN_C_BEGIN
#define ZEL_EXTERN_C_END
#endif

/* Packs two 16-bit quantities into one message word: a in bits 0-15,
 * b in bits 16-31. Message words are pointer-wide; the packing always
 * stays in the low 32 bits. */
#define ZEL_PACK(a, b) \
    ((uintptr_t)(((uint32_t)(uint16_t)(a)) | (((uint32_t)(uint16_t)(b)) << 16)))
/* The two halves of a packed word. */
#define ZEL_LOWORD(w) ((uint16_t)((uintptr_t)(w) & 0xFFFFu))
#define ZEL_HIWORD(w) ((uint16_t)(((uintptr_t)(w) >> 16) & 0xFFFFu))

#endif /* ZEL_PLATFORM_H */
