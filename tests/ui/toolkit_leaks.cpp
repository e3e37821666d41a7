// What the toolkit keeps for the life of the process: fontconfig's and
// Pango's font caches are made on the first text drawn and never freed.
// The leak checker is told so; every other leak still fails the tests.

extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so.1\nleak:libpango-1.0.so.0\nleak:libpangoft2-1.0.so.0\n"
           "leak:libpangocairo-1.0.so.0\n";
}

// The toolkit's libraries are built without frame pointers: only the slow
// unwinder sees the frames that the list above names.
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options() {
    return "fast_unwind_on_malloc=0:malloc_context_size=30";
}
