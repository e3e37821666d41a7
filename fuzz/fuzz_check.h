// The check of every fuzz target's properties.
#ifndef ZEL_FUZZ_FUZZ_CHECK_H
#define ZEL_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

namespace zel::fuzz {

// Aborts, naming the line of the check, when condition does not hold.
inline void Check(bool condition, int line = __builtin_LINE(), const char *file = __builtin_FILE()) {
    if (condition) return;
    std::fprintf(stderr, "check failed at %s:%d\n", file, line);
    std::abort();
}

}  // namespace zel::fuzz

#endif
