// The contract between the file services and a module that serves the
// names under a scheme prefix ("mem://"): the module's table of file
// functions, which its entry RIOGetIOFuncs answers.
//
// Any function may be null; the file services then answer the failure of
// the operation. Handles are 16-bit: positive on success. A find function
// fills the platform part (data) of the find block and may keep its own
// state in the block's search word; the file services fill the rest.
#ifndef ZEL_PLATFORM_SCHEME_MODULE_H
#define ZEL_PLATFORM_SCHEME_MODULE_H

#include <zel/files.h>

#include <cstdint>

namespace zel::platform {

// Oldest table layout the file services accept.
inline constexpr uint16_t kIOFuncsMinimumVersion = 3;

struct ZelIOFuncs {
    uintptr_t version;  // low 16 bits
    int32_t(ZEL_CALL *create)(const char *name, uintptr_t a, uintptr_t b, uintptr_t c, uint32_t attributes);
    int32_t(ZEL_CALL *remove)(const char *name, uintptr_t a);
    int32_t(ZEL_CALL *open)(const char *name, uintptr_t a, uintptr_t b, const char *base, uint32_t mode);
    int32_t(ZEL_CALL *close)(int32_t handle);
    int32_t(ZEL_CALL *write)(int32_t handle, const void *buffer, uint32_t count);
    int32_t(ZEL_CALL *read)(int32_t handle, void *buffer, uint32_t count);
    int32_t(ZEL_CALL *seek)(int32_t handle, int32_t offset, int32_t origin);
    void *unused;
    int32_t(ZEL_CALL *makeDirectory)(const char *name, uintptr_t a);
    int32_t(ZEL_CALL *findFirst)(const char *pattern, uintptr_t a, ZelFind *find);
    int32_t(ZEL_CALL *findNext)(ZelFind *find);
    int32_t(ZEL_CALL *findClose)(ZelFind *find);
};

// The entry a scheme module exports.
using IOFuncsEntry = const ZelIOFuncs *(ZEL_CALL *)(void);
inline constexpr const char *kIOFuncsEntryName = "RIOGetIOFuncs";

}  // namespace zel::platform

#endif
