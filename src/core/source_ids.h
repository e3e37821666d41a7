// Source identifiers: the 16-bit words that say which driver made an error
// code (a record's Error). Every module that holds a driver procedure gets
// its own non-zero identifier, so codes from different drivers can be told
// apart however the modules lie in the address space.
#ifndef ZEL_CORE_SOURCE_IDS_H
#define ZEL_CORE_SOURCE_IDS_H

#include <cstdint>

namespace zel::sources {

// The identifier of the module that holds procedure (the same module always
// gets the same identifier while it stays at its address). Never 0.
uint16_t IdentifierFor(const void *procedure);

}  // namespace zel::sources

#endif
