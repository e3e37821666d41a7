/*
 * zel/memory.h - memory blocks shared between the library and drivers.
 *
 * Three families: pointer blocks (ZelMemAllocPtr), shareable blocks
 * (ZelMemAlloc, second names ZelMemAllocReal / ZelMemFreeReal) and
 * paragraph blocks (ZelMemDosAlloc). A block is freed with the free of its
 * own family. Flag ZEL_MEM_ZERO fills a new block, or the part a resize
 * adds, with zero bytes. Failures are null results; a failed resize leaves
 * the old block as it was.
 */
#ifndef ZEL_MEMORY_H
#define ZEL_MEMORY_H

#include "platform.h"

ZEL_EXTERN_C_BEGIN

#define ZEL_MEM_ZERO 0x1u

ZEL_API void *ZEL_CALL ZelMemAllocPtr(uint32_t size, uint32_t flags);
ZEL_API int32_t ZEL_CALL ZelMemFreePtr(void *block);
ZEL_API void *ZEL_CALL ZelMemReallocPtr(void *block, uint32_t size, uint32_t flags);

ZEL_API void *ZEL_CALL ZelMemAlloc(uint32_t size, uint32_t flags);
ZEL_API void *ZEL_CALL ZelMemAllocReal(uint32_t size, uint32_t flags);
ZEL_API int32_t ZEL_CALL ZelMemFree(void *block);
ZEL_API int32_t ZEL_CALL ZelMemFreeReal(void *block);
ZEL_API void *ZEL_CALL ZelMemRealloc(void *block, uint32_t size, uint32_t flags);

/* Paragraph-addressed blocks serve real-mode callers: a 16-bit paragraph
 * number cannot reach memory in a flat 64-bit address space, so on this
 * platform ZelMemDosAlloc always answers 0 (no block) and ZelMemDosFree
 * accepts only that. */
ZEL_API uint32_t ZEL_CALL ZelMemDosAlloc(uint32_t size, uint32_t flags);
ZEL_API int32_t ZEL_CALL ZelMemDosFree(uint32_t block);

ZEL_EXTERN_C_END

#endif /* ZEL_MEMORY_H */
