// The C boundary of the exports: nothing thrown inside leaves through it.
#ifndef ZEL_RUNTIME_C_BOUNDARY_H
#define ZEL_RUNTIME_C_BOUNDARY_H

#include <zel/errors.h>

#include <cstdint>
#include <new>

namespace zel {

// Runs an export's body and returns its status; memory that ran out reads
// ZERR_NO_MEMORY, anything else thrown reads otherwise.
template <typename Operation>
int32_t StatusOf(Operation operation, int32_t otherwise = ZERR_UNKNOWN) {
    try {
        return operation();
    } catch (const std::bad_alloc &) {
        return ZERR_NO_MEMORY;
    } catch (...) {
        return otherwise;
    }
}

}  // namespace zel

#endif
