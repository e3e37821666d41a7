// What the toolkit keeps for the life of a process (fontconfig's and
// Pango's font caches, made with the first text drawn and never freed),
// as the leak checker's suppressions: for this program, and for the
// programs it starts.
#ifndef ZEL_TESTS_UI_TOOLKIT_LEAKS_H
#define ZEL_TESTS_UI_TOOLKIT_LEAKS_H

namespace zel::test {

// One "leak:<module>" line per library.
extern const char kToolkitLeaks[];
// ASAN_OPTIONS under which those libraries' frames are seen (they are
// built without frame pointers).
extern const char kToolkitUnwinding[];

}  // namespace zel::test

#endif
