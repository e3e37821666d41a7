// Fault injection for whole programs: a library for LD_PRELOAD that makes
// a chosen allocation fail, makes writes into one directory find the disk
// full, and notes the syncs and renames a program makes, so that tests see
// what the real program does when memory or space runs out and whether its
// files would survive a crash.
//
// Settings, in the environment of the program:
//   ZEL_FAIL_ALLOC=N      the Nth allocation fails (1 is the first);
//   ZEL_FAIL_ALLOC=N+     the Nth and every one after it fails;
//   ZEL_FAIL_ALLOC_REPORT=FILE
//                         at exit, FILE gets one line:
//                         "allocations COUNT failed FAILED\n";
//   ZEL_FAIL_ALLOC_ABORT=1
//                         abort() in place of the first failure, for a core
//                         file that shows who asked;
//   ZEL_FULL_DIRECTORY=DIR
//                         write(), pwrite() and writev() on a file in DIR
//                         fail with ENOSPC;
//   ZEL_SYNC_LOG=FILE     every fsync()/fdatasync() appends "sync PATH\n"
//                         and every rename "rename FROM TO\n" to FILE
//                         (absolute paths).
// Without them the library changes nothing (allocations are counted).
//
// Allocations are malloc, calloc, realloc, the aligned allocators and every
// form of operator new, so that allocations inside C libraries (libtiff,
// libpng, the C library's own streams and directory reads, the dynamic
// loader) fail as well as the program's. They are counted from the start
// of main: what the loader and static constructors allocate before that is
// not the program's handling of memory. A failed malloc answers null with
// errno ENOMEM; a failed operator new calls the new-handler if one is set,
// else throws std::bad_alloc (the nothrow forms answer null).
//
// The C library's streams write through its internal entry points, which
// no preloaded library can stand in for: ZEL_FULL_DIRECTORY reaches what a
// program writes with write() itself, not with fwrite().
//
// Under AddressSanitizer the library forwards to the sanitizer's allocator,
// so that its leak check still sees every block; the program then needs
// ASAN_OPTIONS=verify_asan_link_order=0, since the sanitizer's runtime is
// no longer the first library.
#ifndef ZEL_TESTS_SUPPORT_FAULT_INJECTION_H
#define ZEL_TESTS_SUPPORT_FAULT_INJECTION_H

namespace zel::test::fault_injection {

inline constexpr const char *kFailAllocVariable = "ZEL_FAIL_ALLOC";
inline constexpr const char *kReportVariable = "ZEL_FAIL_ALLOC_REPORT";
inline constexpr const char *kAbortVariable = "ZEL_FAIL_ALLOC_ABORT";
inline constexpr const char *kFullDirectoryVariable = "ZEL_FULL_DIRECTORY";
inline constexpr const char *kSyncLogVariable = "ZEL_SYNC_LOG";

}  // namespace zel::test::fault_injection

#endif
