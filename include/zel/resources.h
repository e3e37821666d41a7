/*
 * zel/resources.h - numbered texts and the file version of a driver module.
 *
 * A driver module declares its texts and version once, at file scope:
 *
 *     ZEL_MODULE_RESOURCES();
 *     ZEL_FILE_VERSION(1, 0, 0, 3);
 *     ZEL_TEXT(128, "MYSCAN Version 1.0");   // version text
 *     ZEL_TEXT(129, "My Scanner");           // display name
 *     ZEL_TEXT(150, "My Flatbed");           // first model name
 *     ZEL_TEXT(6097, "056000002601093");     // library version it needs
 *
 * ZEL_MODULE_RESOURCES() appears once per module; ZEL_TEXT may appear in
 * any of its source files. The entries are read-only data in the ELF
 * section "zelres", each self-describing (ZelResourceEntry followed by its
 * payload, padded to 4 bytes), so the library can read them from a loaded
 * module through the exported ZelModuleResources descriptor or straight
 * from the file without running the module's code.
 *
 * Well-known numbers: 128 version text, 129 display name, 130 copyright,
 * 149 "1" for a 16-bit driver, 150 and up model names, 6097 version stamp;
 * any other number is the driver's own (its error texts, for example).
 */
#ifndef ZEL_RESOURCES_H
#define ZEL_RESOURCES_H

#include "platform.h"

ZEL_EXTERN_C_BEGIN

#define ZEL_RES_SECTION_NAME "zelres"
#define ZEL_RES_DESCRIPTOR "ZelModuleResources"
#define ZEL_RES_MAGIC 0x5352455Au /* "ZERS" */
#define ZEL_RES_FORMAT 1u

#define ZEL_RES_KIND_MODULE 1
#define ZEL_RES_KIND_TEXT 2
#define ZEL_RES_KIND_FILE_VERSION 3

#define ZEL_TEXT_VERSION 128
#define ZEL_TEXT_DISPLAY_NAME 129
#define ZEL_TEXT_COPYRIGHT 130
#define ZEL_TEXT_16BIT 149
#define ZEL_TEXT_FIRST_MODEL 150
#define ZEL_TEXT_VERSION_STAMP 6097

/* Head of one entry; size bytes of payload follow. */
typedef struct ZelResourceEntry {
    uint32_t magic;
    uint16_t kind;
    uint16_t id;
    uint32_t size;
} ZelResourceEntry;

/* The exported descriptor of a module's entries. */
typedef struct ZelResourceBlock {
    uint32_t magic;
    uint32_t format;
    const void *begin;
    const void *end;
} ZelResourceBlock;

#if defined(__GNUC__) || defined(__clang__)
/* Start of the module's own entries; the linker defines it in every module
 * that has a "zelres" section. */
extern const char __start_zelres[] __attribute__((visibility("hidden")));
#endif

/* The module's instance, as a driver answers ZM_GET_INSTANCE with it:
 *     *(const void **)p2 = ZEL_MODULE_INSTANCE; return 0;
 * It is an address inside the module, which is all the library needs to
 * find the module's texts. Needs ZEL_MODULE_RESOURCES() in the module. */
#define ZEL_MODULE_INSTANCE ((const void *)__start_zelres)

ZEL_EXTERN_C_END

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

/* Numbered text of the module. number: 1 to 32767; text: a string literal. */
#define ZEL_TEXT(number, text) ZEL_RES_TEXT_ENTRY_(ZEL_RES_UNIQUE_(zel_res_text_), number, text)

/* The module's file version, four 16-bit numbers. */
#define ZEL_FILE_VERSION(major, minor, build, revision)                                  \
    static const struct {                                                                \
        ZelResourceEntry head;                                                           \
        uint16_t parts[4];                                                               \
    } zel_res_file_version ZEL_RES_PLACE_ = {                                            \
        {ZEL_RES_MAGIC, ZEL_RES_KIND_FILE_VERSION, 0, 8},                                \
        {(uint16_t)(major), (uint16_t)(minor), (uint16_t)(build), (uint16_t)(revision)}}

/* Once per module: the module entry and the exported descriptor. */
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

#endif /* ZEL_RESOURCES_H */
