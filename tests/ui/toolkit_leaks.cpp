/*
 * Holds the sanitizer settings as strings and returns them from two hooks that the sanitizer
 * runtimes look up by name, which is why both have C linkage and default visibility.
 */
#include "toolkit_leaks.h"

namespace zel::test {

const char kToolkitLeaks[] =
    "leak:libfontconfig.so.1\nleak:libpango-1.0.so.0\nleak:libpangoft2-1.0.so.0\nleak:libpangocairo-1.0.so.0\n";
const char kToolkitUnwinding[] = "fast_unwind_on_malloc=0:malloc_context_size=30";

}  // namespace zel::test

// Every other leak still fails the tests.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
    return zel::test::kToolkitLeaks;
}

extern "C" __attribute__((visibility("default"))) const char *__asan_default_options() {
    return zel::test::kToolkitUnwinding;
}
