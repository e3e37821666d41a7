// What ThreadSanitizer is not to report in the test programs (it asks for
// this itself in a -DZEL_TSAN=ON build; other builds never call it).
//
// The dynamic loader's own record of a module (its link map, with the
// module's name) is written by dlopen on one thread, under the loader's
// lock, and read on another through the handle or the address of a module
// that thread has loaded too: the dynamic section's address (BaseOfNative)
// and the name dladdr gives (ModulePathOf). The sanitizer does not see the
// loader's lock, so each such read looks like a race with the record's
// making. Nothing else is left out: the library's own tables around the
// loads are still watched.

extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions() {
    return "race:BaseOfNative\n"
           "race:zel::platform::ModulePathOf\n";
}
