/**
 * @file zel/resources.h
 * @brief Numbered texts and the file version of a driver module.
 */
#ifndef ZEL_RESOURCES_H
#define ZEL_RESOURCES_H

#include "platform.h"

/**
 * @defgroup zel_resources Module texts and version
 * @brief The numbered texts and file version a driver module declares, which
 * the library reads with or without running the module.
 *
 * A driver module declares its texts and version once, at file scope:
 *
 *     ZEL_MODULE_RESOURCES();
 *     ZEL_FILE_VERSION(1, 0, 0, 3);
 *     ZEL_TEXT(128, "MYSCAN Version 1.0");   // version text
 *     ZEL_TEXT(129, "My Scanner");           // display name
 *     ZEL_TEXT(150, "My Flatbed");           // first model name
 *     ZEL_TEXT(6097, ZEL_VERSION_STAMP);     // library version it needs
 *
 * ZEL_MODULE_RESOURCES() appears once per module; ZEL_TEXT() may appear in
 * any of its source files. The entries are read-only data in the ELF
 * section "zelres", each self-describing (::ZelResourceEntry followed by its
 * payload, padded to 4 bytes), so the library can read them from a loaded
 * module through the exported `ZelModuleResources` descriptor or straight
 * from the file without running the module's code.
 *
 * The texts the library reads: 128 the version text (its first word names
 * the driver's section in settings files), 129 the display name, 130 the
 * copyright, 149 "1" for a 16-bit driver, 150 and up the model names (the
 * first character gives the class: a letter or digit for a scanner, "+" for
 * an image filter; see <zel/drvinfo.h>), 6097 the version stamp. Any other
 * number is the driver's own: its error texts (ZelError()), for example.
 * Use numbers below 4400 for them: 4400 to 4699 are the library's.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** The ELF section that holds a module's entries. */
#define ZEL_RES_SECTION_NAME "zelres"
/** The exported symbol of a module's ::ZelResourceBlock. */
#define ZEL_RES_DESCRIPTOR "ZelModuleResources"
/** The first word of every entry and of the descriptor: "ZERS". */
#define ZEL_RES_MAGIC 0x5352455Au
/** The layout version of the entries. */
#define ZEL_RES_FORMAT 1u

/** Entry kind: the module entry of ZEL_MODULE_RESOURCES(). */
#define ZEL_RES_KIND_MODULE 1
/** Entry kind: a numbered text (ZEL_TEXT()). */
#define ZEL_RES_KIND_TEXT 2
/** Entry kind: the file version (ZEL_FILE_VERSION()). */
#define ZEL_RES_KIND_FILE_VERSION 3

/** Text number of the version text; its first word names the driver's
 *  section in settings files. */
#define ZEL_TEXT_VERSION 128
/** Text number of the display name. */
#define ZEL_TEXT_DISPLAY_NAME 129
/** Text number of the copyright text. */
#define ZEL_TEXT_COPYRIGHT 130
/** Text number of the 16-bit mark ("1" for a 16-bit driver; not used on
 *  Linux). */
#define ZEL_TEXT_16BIT 149
/** Text number of the first model name; the next models follow (151,
 *  ...), up to the first number without a text. */
#define ZEL_TEXT_FIRST_MODEL 150
/** Text number of the version stamp: the library version the module
 *  needs, ::ZEL_VERSION_STAMP of the headers it was built with. */
#define ZEL_TEXT_VERSION_STAMP 6097

/** The head of one entry; @c size bytes of payload follow, padded to 4
 *  bytes. */
typedef struct ZelResourceEntry {
    uint32_t magic; /**< ::ZEL_RES_MAGIC */
    uint16_t kind;  /**< ::ZEL_RES_KIND_MODULE, ::ZEL_RES_KIND_TEXT or ::ZEL_RES_KIND_FILE_VERSION */
    uint16_t id;    /**< a text's number; 0 for the other kinds */
    uint32_t size;  /**< bytes of payload: a text with its terminator, 8 for the version */
} ZelResourceEntry;

/** The exported descriptor of a module's entries (`ZelModuleResources`). */
typedef struct ZelResourceBlock {
    uint32_t magic;    /**< ::ZEL_RES_MAGIC */
    uint32_t format;   /**< ::ZEL_RES_FORMAT */
    const void *begin; /**< the first entry of the module's "zelres" section */
    const void *end;   /**< the end of the section */
} ZelResourceBlock;

/** @cond ZEL_INTERNAL */
#if defined(__GNUC__) || defined(__clang__)
/* Start of the module's own entries; the linker defines it in every module
 * that has a "zelres" section. */
extern const char __start_zelres[] __attribute__((visibility("hidden")));
#endif
/** @endcond */

/** The module's instance, as a driver answers ::ZM_GET_INSTANCE with it:
 *
 *     case ZM_GET_INSTANCE: *(const void **)p2 = ZEL_MODULE_INSTANCE; return 0;
 *
 * It is an address inside the module, which is all the library needs to
 * find the module's texts. Needs ZEL_MODULE_RESOURCES() in the module. */
#define ZEL_MODULE_INSTANCE ((const void *)__start_zelres)

ZEL_EXTERN_C_END

/** @cond ZEL_INTERNAL */
#define ZEL_RES_CAT2_(a, b) a##b
#define ZEL_RES_CAT_(a, b) ZEL_RES_CAT2_(a, b)
#define ZEL_RES_UNIQUE_(prefix) ZEL_RES_CAT_(prefix, __COUNTER__)

#if defined(__GNUC__) || defined(__clang__)
#define ZEL_RES_PLACE_ __attribute__((section("zelres"), used, aligned(4)))
#define ZEL_RES_HIDDEN_ __attribute__((visibility("hidden")))
#else
#error "module resources need a compiler that places data in named sections"
#endif

#define ZEL_RES_TEXT_ENTRY_(name, number, text)                                          \
    static const struct {                                                                \
        ZelResourceEntry head;                                                           \
        char data[sizeof(text)];                                                         \
    } name ZEL_RES_PLACE_ = {{ZEL_RES_MAGIC, ZEL_RES_KIND_TEXT, (uint16_t)(number),      \
                              (uint32_t)sizeof(text)},                                   \
                             text}
/** @endcond */

/** Declares numbered text @p number of the module: @p number from 1 to
 *  32767, @p text a string literal (stored with its terminator). Use it at
 *  file scope, once per number. */
#define ZEL_TEXT(number, text) ZEL_RES_TEXT_ENTRY_(ZEL_RES_UNIQUE_(zel_res_text_), number, text)

/** Declares the module's file version, four 16-bit numbers: @p major,
 *  @p minor, @p build, @p revision. Once per module, at file scope. The
 *  library loads the newest version of a driver it finds in several
 *  directories. */
#define ZEL_FILE_VERSION(major, minor, build, revision)                                  \
    static const struct {                                                                \
        ZelResourceEntry head;                                                           \
        uint16_t parts[4];                                                               \
    } zel_res_file_version ZEL_RES_PLACE_ = {                                            \
        {ZEL_RES_MAGIC, ZEL_RES_KIND_FILE_VERSION, 0, 8},                                \
        {(uint16_t)(major), (uint16_t)(minor), (uint16_t)(build), (uint16_t)(revision)}}

/** Declares the module's entry and exports its descriptor
 *  (`ZelModuleResources`). Once per module, at file scope; without it the
 *  library finds none of the module's texts. */
#define ZEL_MODULE_RESOURCES()                                                           \
    static const struct {                                                                \
        ZelResourceEntry head;                                                           \
        uint32_t format;                                                                 \
    } zel_res_module ZEL_RES_PLACE_ = {{ZEL_RES_MAGIC, ZEL_RES_KIND_MODULE, 0, 4},       \
                                       ZEL_RES_FORMAT};                                  \
    ZEL_EXTERN_C_BEGIN                                                                   \
    extern const char __stop_zelres[] ZEL_RES_HIDDEN_;                                   \
    ZEL_API extern const ZelResourceBlock ZelModuleResources;                            \
    const ZelResourceBlock ZelModuleResources = {ZEL_RES_MAGIC, ZEL_RES_FORMAT,          \
                                                 __start_zelres, __stop_zelres};         \
    ZEL_EXTERN_C_END                                                                     \
    typedef int zel_res_module_declared_once_

/** @} */

#endif /* ZEL_RESOURCES_H */
