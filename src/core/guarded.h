// The C boundary of an export: nothing thrown inside leaves through it.
#ifndef ZEL_CORE_GUARDED_H
#define ZEL_CORE_GUARDED_H

#include <zel/errors.h>

#include <cstdint>
#include <new>

namespace zel {

// Runs an export's body and answers its status; memory running out on the
// way answers outOfMemory, anything else thrown ZERR_UNKNOWN.
template <typename Body>
int32_t Guarded(Body body, int32_t outOfMemory = ZERR_NO_MEMORY) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return outOfMemory;
    } catch (...) {
        return ZERR_UNKNOWN;
    }
}

}  // namespace zel

#endif
