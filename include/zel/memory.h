/**
 * @file zel/memory.h
 * @brief Memory blocks shared between the library and drivers.
 */
#ifndef ZEL_MEMORY_H
#define ZEL_MEMORY_H

#include "platform.h"

/**
 * @defgroup zel_memory Memory blocks
 * @brief Blocks that the library and drivers allocate and free for each
 * other.
 *
 * Three families: pointer blocks (ZelMemAllocPtr()), shareable blocks
 * (ZelMemAlloc(), with the second names ZelMemAllocReal() and
 * ZelMemFreeReal()) and paragraph blocks (ZelMemDosAlloc(), which this
 * platform cannot make). The library's records, tag values and choice
 * lists are shareable blocks; the texts it hands to callers (for example
 * ZelTagSaveSerialize()) are pointer blocks.
 *
 * A block belongs to whoever allocated it and is freed with the free of its
 * own family: a free or resize of another family's block, or of one freed
 * already, is recognised and ignored (the block is not freed). A pointer
 * that no allocation of these families returned must not be passed.
 *
 * Sizes are byte counts. ::ZEL_MEM_ZERO fills a new block, or the part a
 * resize adds, with zero bytes; without it their contents are undefined.
 * Failures are null answers and change nothing: no function reports an
 * error code (callers of the library report them as ::ZERR_NO_MEMORY).
 *
 * Threads: every function may be called from any thread.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** Flag of the allocations: fill the new bytes with zeros. The only flag;
 *  other bits are ignored. */
#define ZEL_MEM_ZERO 0x1u

/**
 * @brief Allocates a pointer block.
 * @param size   bytes of the block; 0 makes a valid block of no bytes.
 * @param flags  ::ZEL_MEM_ZERO for zero-filled bytes, else 0.
 * @return the block (aligned as malloc() aligns), or null when memory is
 *         short. Free it with ZelMemFreePtr().
 */
ZEL_API void *ZEL_CALL ZelMemAllocPtr(uint32_t size, uint32_t flags);

/**
 * @brief Frees a pointer block.
 * @param block  a block of ZelMemAllocPtr() or ZelMemReallocPtr(), or null
 *               (nothing happens). A block of another family is left alone.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelMemFreePtr(void *block);

/**
 * @brief Resizes a pointer block, keeping its first bytes.
 * @param block  the block, or null to allocate a new one.
 * @param size   the new size in bytes; 0 keeps a valid block of no bytes.
 * @param flags  ::ZEL_MEM_ZERO fills the bytes a growing resize adds with
 *               zeros.
 * @return the resized block, which may have moved (the old pointer is then
 *         invalid), or null when memory is short or block is not a
 *         pointer block: the old block is then unchanged and still the
 *         caller's.
 */
ZEL_API void *ZEL_CALL ZelMemReallocPtr(void *block, uint32_t size, uint32_t flags);

/**
 * @brief Allocates a shareable block.
 * @param size   bytes of the block; 0 makes a valid block of no bytes.
 * @param flags  ::ZEL_MEM_ZERO for zero-filled bytes, else 0.
 * @return the block, or null when memory is short. Free it with
 *         ZelMemFree() (or ZelMemFreeReal()).
 */
ZEL_API void *ZEL_CALL ZelMemAlloc(uint32_t size, uint32_t flags);

/**
 * @brief A second name of ZelMemAlloc().
 * @param size   bytes of the block.
 * @param flags  ::ZEL_MEM_ZERO for zero-filled bytes, else 0.
 * @return what ZelMemAlloc() answers.
 */
ZEL_API void *ZEL_CALL ZelMemAllocReal(uint32_t size, uint32_t flags);

/**
 * @brief Frees a shareable block.
 * @param block  a block of ZelMemAlloc(), ZelMemAllocReal() or
 *               ZelMemRealloc(), or null (nothing happens). A block of
 *               another family is left alone.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelMemFree(void *block);

/**
 * @brief A second name of ZelMemFree().
 * @param block  a shareable block, or null.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelMemFreeReal(void *block);

/**
 * @brief Resizes a shareable block, keeping its first bytes.
 * @param block  the block, or null to allocate a new one.
 * @param size   the new size in bytes; 0 keeps a valid block of no bytes.
 * @param flags  ::ZEL_MEM_ZERO fills the bytes a growing resize adds with
 *               zeros.
 * @return the resized block, which may have moved, or null when memory is
 *         short or block is not a shareable block: the old block is then
 *         unchanged and still the caller's.
 */
ZEL_API void *ZEL_CALL ZelMemRealloc(void *block, uint32_t size, uint32_t flags);

/**
 * @brief Would allocate a block addressed by its 16-byte paragraph number.
 *
 * Paragraph blocks serve real-mode callers: a 16-bit paragraph number
 * cannot reach memory in a flat 64-bit address space, so on this platform
 * no such block is ever made.
 * @param size   ignored.
 * @param flags  ignored.
 * @return 0 (no block), always.
 */
ZEL_API uint32_t ZEL_CALL ZelMemDosAlloc(uint32_t size, uint32_t flags);

/**
 * @brief Frees a paragraph block: nothing to do on this platform.
 * @param block  a value of ZelMemDosAlloc() (always 0 here); any value is
 *               accepted and nothing is freed.
 * @return 0, always.
 */
ZEL_API int32_t ZEL_CALL ZelMemDosFree(uint32_t block);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_MEMORY_H */
