// Fault injection for whole programs (see fault_injection.h): built as a
// shared library of its own and loaded with LD_PRELOAD, never linked into a
// test program.
//
// Nothing here may allocate through the functions it stands in for, and
// nothing may run before the C library can answer: the real allocators
// are reached by their fixed names (the C library's __libc_* entry points,
// or the sanitizer's __interceptor_* ones when a sanitizer runtime is
// loaded), and the file calls by system call numbers, never through dlsym.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fault_injection.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void __libc_free(void *pointer);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);

// Present when the program runs with AddressSanitizer's runtime.
void *__interceptor_malloc(size_t size) __attribute__((weak));
void *__interceptor_calloc(size_t count, size_t size) __attribute__((weak));
void *__interceptor_realloc(void *pointer, size_t size) __attribute__((weak));
void __interceptor_free(void *pointer) __attribute__((weak));
void *__interceptor_memalign(size_t alignment, size_t size) __attribute__((weak));
int __interceptor_posix_memalign(void **out, size_t alignment, size_t size) __attribute__((weak));
void *__interceptor_aligned_alloc(size_t alignment, size_t size) __attribute__((weak));
void *__interceptor_valloc(size_t size) __attribute__((weak));
void *__interceptor_pvalloc(size_t size) __attribute__((weak));
}

namespace {

// Counting starts with main: what runs before it (the loader, static
// constructors) is not the program's own handling of memory.
std::atomic<bool> counting{false};
// Counts requests made since main started, including those made to fail; failures counts just the
// latter.
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> failures{0};
uint64_t failAt = 0;      // 0: nothing fails
bool failOnward = false;  // every allocation from failAt on fails
bool abortAtFailure = false;
// The path buffers start out empty, which switches their features off. That matters because the
// functions below can be called before ReadSettings has run.
char reportPath[4096];
char fullDirectory[4096];  // with a "/" at the end; empty: no disk is full
char syncLogPath[4096];

// A weak symbol that nothing defines has a null address. The same test picks the allocator and the
// matching free, so a block goes back to the runtime it came from.
bool Sanitized() { return __interceptor_malloc != nullptr; }

// Whether this allocation is to fail.
bool Fails() {
    if (!counting.load(std::memory_order_relaxed)) return false;
    // Numbers start at 1, and the atomic add gives concurrent threads different ones. The count
    // goes on when failAt is 0, so a run without failures still reports how many requests there
    // are to fail.
    const uint64_t n = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    // With failAt 5, request 5 fails and 6 succeeds; with failOnward set, 5, 6 and the later ones
    // fail.
    if (failAt == 0 || n < failAt || (n > failAt && !failOnward)) return false;
    // Stops while the requesting call is still on the stack. It comes before the failure is
    // counted, and abort skips the atexit handlers, so no report is written.
    if (abortAtFailure) std::abort();
    failures.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void *RealMalloc(size_t size) { return Sanitized() ? __interceptor_malloc(size) : __libc_malloc(size); }
void RealFree(void *pointer) {
    if (Sanitized())
        __interceptor_free(pointer);
    else
        __libc_free(pointer);
}
void *RealMemalign(size_t alignment, size_t size) {
    return Sanitized() ? __interceptor_memalign(alignment, size) : __libc_memalign(alignment, size);
}

void *NoMemory() {
    errno = ENOMEM;
    return nullptr;
}

// Decimal digits of value at the end of buffer; returns where they start.
char *Digits(uint64_t value, char *end) {
    // Digits are laid down from the right: 305 writes 5, then 0, then 3. The loop body runs once
    // even for 0, giving "0". No terminator is written, so the caller must have one at end.
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return end;
}

void WriteReport() {
    if (!reportPath[0]) return;
    // The longest line is 12 + 20 + 8 + 20 + 1 = 61 characters, with 20 digits for the largest
    // 64-bit number.
    char line[96];
    char *at = line;
    // Appends without a terminator; the length written out is the distance from line to at.
    auto put = [&at](const char *text) {
        const size_t n = std::strlen(text);
        std::memcpy(at, text, n);
        at += n;
    };
    char digits[24];
    digits[sizeof digits - 1] = '\0';
    put("allocations ");
    put(Digits(allocations.load(), digits + sizeof digits - 1));
    put(" failed ");
    put(Digits(failures.load(), digits + sizeof digits - 1));
    put("\n");
    // An earlier report at this path is truncated, so the file holds the last program to finish.
    const int fd = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // This goes through the write defined below, so a report placed directly in the full directory
    // would be left empty.
    ssize_t ignored = write(fd, line, static_cast<size_t>(at - line));
    (void)ignored;
    close(fd);
}

void CopySetting(const char *name, char *out, size_t size, bool directory) {
    const char *value = getenv(name);
    if (!value || !*value) return;
    const size_t n = std::strlen(value);
    // Room is kept for a slash and the terminator: "/tmp/full" has 9 characters and needs 11. A
    // longer value than fits is ignored, as if it were unset.
    if (n + 2 > size) return;
    std::memcpy(out, value, n + 1);
    // The closing slash keeps the prefix comparison in InFullDirectory from taking "/tmp/fuller/a"
    // for a file in "/tmp/full".
    if (directory && out[n - 1] != '/') {
        out[n] = '/';
        out[n + 1] = '\0';
    }
}

// Reads the settings without allocating: getenv and plain parsing.
void ReadSettings() {
    using namespace zel::test::fault_injection;
    if (const char *which = getenv(kFailAllocVariable)) {
        uint64_t n = 0;
        const char *c = which;
        // "12" fails request 12 alone, and "12+" fails it and those after it. Text without a
        // leading digit gives 0, which fails nothing.
        for (; *c >= '0' && *c <= '9'; ++c) n = n * 10 + static_cast<uint64_t>(*c - '0');
        failAt = n;
        failOnward = *c == '+';
    }
    // Being set is enough, whatever the value, even an empty one.
    abortAtFailure = getenv(kAbortVariable) != nullptr;
    CopySetting(kReportVariable, reportPath, sizeof reportPath, false);
    CopySetting(kFullDirectoryVariable, fullDirectory, sizeof fullDirectory, true);
    CopySetting(kSyncLogVariable, syncLogPath, sizeof syncLogPath, false);
}

// ---- Files -------------------------------------------------------------

// The path of an open descriptor; false when it has none.
bool PathOf(int fd, char *path, size_t size) {
    char link[32] = "/proc/self/fd/";
    char digits[16] = {};
    std::strcat(link, Digits(static_cast<uint64_t>(fd), digits + sizeof digits - 1));
    // readlinkat adds no terminator, so one byte is held back for it. The link gives the resolved
    // path, so a full directory named through a symbolic link would not match; a pipe gives a name
    // that starts with no slash.
    const ssize_t n = syscall(SYS_readlinkat, AT_FDCWD, link, path, size - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return true;
}

// A path as given, made absolute against the current directory.
void Absolute(const char *given, char *path, size_t size) {
    path[0] = '\0';
    if (given[0] != '/') {
        if (syscall(SYS_getcwd, path, size) <= 0) path[0] = '\0';
        const size_t n = std::strlen(path);
        // The slash is added just where it is lacking: "/tmp/w" and "a.ini" give "/tmp/w/a.ini",
        // while the root directory stays "/". Parts such as ".." are not resolved.
        if (n + 1 < size && (n == 0 || path[n - 1] != '/')) std::strcat(path, "/");
    }
    const size_t n = std::strlen(path);
    if (n + std::strlen(given) < size) std::strcat(path, given);
}

bool InFullDirectory(int fd) {
    if (!fullDirectory[0]) return false;
    char path[4096];
    if (!PathOf(fd, path, sizeof path)) return false;
    const size_t n = std::strlen(fullDirectory);
    // Only files directly in the directory count: for "/full/", "/full/a" matches, but
    // "/full/sub/a" has another slash after the prefix and does not.
    return std::strncmp(path, fullDirectory, n) == 0 && std::strchr(path + n, '/') == nullptr;
}

void LogLine(const char *first, const char *second, const char *third) {
    if (!syncLogPath[0]) return;
    // Logging must not show in the caller's errno, so the value is put back at the end.
    const int saved = errno;
    const int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, syncLogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (fd >= 0) {
        // Without a third part the line is "sync path"; with one it is "rename from to".
        const char *parts[] = {first, " ", second, third ? " " : "", third ? third : "", "\n"};
        // The system call goes past the write defined below, so the log can still be written when
        // its own directory is the full one.
        for (const char *part : parts) syscall(SYS_write, fd, part, std::strlen(part));
        syscall(SYS_close, fd);
    }
    errno = saved;
}

// The line is written before the sync is tried, so a sync that fails is logged too. LogRename does
// the same, and the order of lines shows whether a file was synced before it was renamed.
void LogSync(int fd) {
    if (!syncLogPath[0]) return;
    char path[4096];
    if (!PathOf(fd, path, sizeof path)) std::strcpy(path, "?");
    LogLine("sync", path, nullptr);
}

void LogRename(const char *from, const char *to) {
    if (!syncLogPath[0]) return;
    char a[4096], b[4096];
    Absolute(from, a, sizeof a);
    Absolute(to, b, sizeof b);
    LogLine("rename", a, b);
}

long Result(long r) {
    if (r < 0) {
        errno = static_cast<int>(-r);
        return -1;
    }
    return r;
}

using Main = int (*)(int, char **, char **);
// Set in __libc_start_main for CountingMain, whose signature leaves no room to pass it.
Main realMain = nullptr;

int CountingMain(int argc, char **argv, char **envp) {
    // The order matters: the settings must be in place before the first counted request, and
    // counting is switched on last so that the work done here is not counted. As the report
    // handler is registered before main, it runs after handlers that main registers, and their
    // requests are in the totals.
    ReadSettings();
    atexit(WriteReport);
    counting.store(true);
    return realMain(argc, argv, envp);
}

void *NewOrThrow(size_t size, size_t alignment) {
    // operator new must return a non-null pointer even for 0 bytes, so one byte is requested.
    if (size == 0) size = 1;
    // A new handler may free memory, after which the request is tried again under a new number.
    // With failAt 5 alone, attempt 5 fails, the handler runs and attempt 6 can succeed; with
    // failOnward the loop ends when the handler throws, exits or has been removed.
    for (;;) {
        void *p = nullptr;
        if (!Fails()) p = alignment ? RealMemalign(alignment, size) : RealMalloc(size);
        if (p) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void *NewOrNull(size_t size, size_t alignment) noexcept {
    try {
        // Going through the throwing form keeps the new handler in play; whatever it throws
        // becomes null here, since nothing may leave a noexcept function.
        return NewOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" {

// The program's startup code calls this with the address of main. Being preloaded, this definition
// is found first and puts CountingMain in main's place.
__attribute__((visibility("default"))) int __libc_start_main(Main main, int argc, char **argv,
                                                              void (*init)(), void (*fini)(),
                                                              void (*rtldFini)(), void *stackEnd) {
    using Start = int (*)(Main, int, char **, void (*)(), void (*)(), void (*)(), void *);
    // RTLD_NEXT finds the C library's own definition behind this one. Counting is still off, so
    // memory that dlsym asks for passes straight through.
    auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
    // Must come before start, which runs main and does not return here.
    realMain = main;
    return start(CountingMain, argc, argv, init, fini, rtldFini, stackEnd);
}

__attribute__((visibility("default"))) void *malloc(size_t size) {
    return Fails() ? NoMemory() : RealMalloc(size);
}

// Freeing is neither counted nor made to fail.
__attribute__((visibility("default"))) void free(void *pointer) { RealFree(pointer); }

__attribute__((visibility("default"))) void *calloc(size_t count, size_t size) {
    if (Fails()) return NoMemory();
    return Sanitized() ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}

// A failure is returned before the block is touched, so the old pointer stays valid and still
// belongs to the caller.
__attribute__((visibility("default"))) void *realloc(void *pointer, size_t size) {
    // realloc(p, 0) frees; only a request for memory can fail.
    if ((size > 0 || !pointer) && Fails()) return NoMemory();
    return Sanitized() ? __interceptor_realloc(pointer, size) : __libc_realloc(pointer, size);
}

__attribute__((visibility("default"))) void *reallocarray(void *pointer, size_t count, size_t size) {
    size_t bytes = 0;
    // A product that does not fit, such as 2^33 times 2^31, is refused before anything is counted.
    // Otherwise realloc does the counting, so the request takes one number and not two.
    if (__builtin_mul_overflow(count, size, &bytes)) return NoMemory();
    return realloc(pointer, bytes);
}

__attribute__((visibility("default"))) void *memalign(size_t alignment, size_t size) {
    return Fails() ? NoMemory() : RealMemalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void **out, size_t alignment, size_t size) {
    // The error is the return value, not errno, and the caller's out pointer is left as it was.
    if (Fails()) return ENOMEM;
    if (Sanitized()) return __interceptor_posix_memalign(out, alignment, size);
    // 16 passes, as 16 & 15 is 0; 24 is a multiple of 8, but 24 & 23 is 16, so it gives EINVAL.
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void *p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

__attribute__((visibility("default"))) void *aligned_alloc(size_t alignment, size_t size) {
    if (Fails()) return NoMemory();
    // Without the sanitizer this shares __libc_memalign, which takes the same two arguments.
    return Sanitized() ? __interceptor_aligned_alloc(alignment, size) : __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void *valloc(size_t size) {
    if (Fails()) return NoMemory();
    return Sanitized() ? __interceptor_valloc(size) : __libc_valloc(size);
}

__attribute__((visibility("default"))) void *pvalloc(size_t size) {
    if (Fails()) return NoMemory();
    return Sanitized() ? __interceptor_pvalloc(size) : __libc_pvalloc(size);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void *buffer, size_t size) {
    // The whole write is refused, with no part of it stored; reads and opens in that directory are
    // not affected.
    if (InFullDirectory(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return Result(syscall(SYS_write, fd, buffer, size));
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void *buffer, size_t size, off_t at) {
    if (InFullDirectory(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return Result(syscall(SYS_pwrite64, fd, buffer, size, at));
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const struct iovec *pieces, int count) {
    // One refusal covers all the pieces together.
    if (InFullDirectory(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return Result(syscall(SYS_writev, fd, pieces, count));
}

__attribute__((visibility("default"))) int fsync(int fd) {
    LogSync(fd);
    return static_cast<int>(Result(syscall(SYS_fsync, fd)));
}

__attribute__((visibility("default"))) int fdatasync(int fd) {
    LogSync(fd);
    return static_cast<int>(Result(syscall(SYS_fdatasync, fd)));
}

__attribute__((visibility("default"))) int rename(const char *from, const char *to) {
    LogRename(from, to);
    // With flags of 0, renameat2 acts as a plain rename and replaces an existing target.
    return static_cast<int>(Result(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0)));
}

__attribute__((visibility("default"))) int renameat(int fromDir, const char *from, int toDir, const char *to) {
    // Absolute works from the current directory, so a rename relative to another directory
    // descriptor is carried out but not logged.
    if (fromDir == AT_FDCWD && toDir == AT_FDCWD) LogRename(from, to);
    return static_cast<int>(Result(syscall(SYS_renameat2, fromDir, from, toDir, to, 0)));
}

__attribute__((visibility("default"))) int renameat2(int fromDir, const char *from, int toDir, const char *to,
                                                     unsigned flags) {
    // The flags are not in the log line, so an exchange reads there like a plain rename.
    if (fromDir == AT_FDCWD && toDir == AT_FDCWD) LogRename(from, to);
    return static_cast<int>(Result(syscall(SYS_renameat2, fromDir, from, toDir, to, flags)));
}

}  // extern "C"

// Every form of operator new and delete: under the sanitizer its runtime
// has its own, which would not pass through malloc.
#define ZEL_EXPORT __attribute__((visibility("default")))
// An alignment of 0 stands for the plain form and leads to RealMalloc. The real allocator is
// called directly, not through malloc above, so a request is counted once.
ZEL_EXPORT void *operator new(size_t size) { return NewOrThrow(size, 0); }
ZEL_EXPORT void *operator new[](size_t size) { return NewOrThrow(size, 0); }
ZEL_EXPORT void *operator new(size_t size, const std::nothrow_t &) noexcept { return NewOrNull(size, 0); }
ZEL_EXPORT void *operator new[](size_t size, const std::nothrow_t &) noexcept { return NewOrNull(size, 0); }
ZEL_EXPORT void *operator new(size_t size, std::align_val_t a) {
    return NewOrThrow(size, static_cast<size_t>(a));
}
ZEL_EXPORT void *operator new[](size_t size, std::align_val_t a) {
    return NewOrThrow(size, static_cast<size_t>(a));
}
ZEL_EXPORT void *operator new(size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
    return NewOrNull(size, static_cast<size_t>(a));
}
ZEL_EXPORT void *operator new[](size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
    return NewOrNull(size, static_cast<size_t>(a));
}
// The delete forms all end in RealFree, because blocks from RealMalloc and RealMemalign are
// released the same way; the size and alignment arguments are not needed.
ZEL_EXPORT void operator delete(void *p) noexcept { RealFree(p); }
ZEL_EXPORT void operator delete[](void *p) noexcept { RealFree(p); }
ZEL_EXPORT void operator delete(void *p, size_t) noexcept { RealFree(p); }
ZEL_EXPORT void operator delete[](void *p, size_t) noexcept { RealFree(p); }
ZEL_EXPORT void operator delete(void *p, const std::nothrow_t &) noexcept { RealFree(p); }
ZEL_EXPORT void operator delete[](void *p, const std::nothrow_t &) noexcept { RealFree(p); }
ZEL_EXPORT void operator delete(void *p, std::align_val_t) noexcept { RealFree(p); }
ZEL_EXPORT void operator delete[](void *p, std::align_val_t) noexcept { RealFree(p); }
ZEL_EXPORT void operator delete(void *p, size_t, std::align_val_t) noexcept { RealFree(p); }
ZEL_EXPORT void operator delete[](void *p, size_t, std::align_val_t) noexcept { RealFree(p); }
ZEL_EXPORT void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { RealFree(p); }
ZEL_EXPORT void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { RealFree(p); }
