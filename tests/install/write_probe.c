/*
 * write_probe.so - preloaded into the programs the install tests run. It
 * sees every call that writes to the file system (opening for writing,
 * write, rename, mkdir, unlink, setting times and modes, fsync):
 *   - ZEL_PROBE_LOG=FILE: the path of every such call (resolved against
 *     the current directory) is appended to FILE, one per line, so a test
 *     can check that nothing was written outside its root;
 *   - ZEL_PROBE_FAIL=N: the N-th such call (counted from 1, standard
 *     input, output and error not counted) fails with EIO, so a test can
 *     fail each write in turn.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long calls;

/* The probe's own output is no write of the program's. */
static void RealWrite(int fd, const char *text, size_t size) {
    static ssize_t (*realWrite)(int, const void *, size_t);
    if (!realWrite) realWrite = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (realWrite(fd, text, size) < 0) {
    }
}

static long FailAt(void) {
    const char *text = getenv("ZEL_PROBE_FAIL");
    return text ? atol(text) : 0;
}

static void Log(const char *what, int dirfd, const char *path) {
    static int (*realOpen)(const char *, int, ...);
    const char *log = getenv("ZEL_PROBE_LOG");
    char full[PATH_MAX * 2];
    char line[PATH_MAX * 2 + 32];
    int fd, n;
    if (!log || !path) return;
    if (!realOpen) realOpen = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    if (path[0] == '/' || dirfd != AT_FDCWD) {
        snprintf(full, sizeof full, "%s", path);
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
        snprintf(full, sizeof full, "%s/%s", cwd, path);
    }
    n = snprintf(line, sizeof line, "%s %s\n", what, full);
    fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    RealWrite(fd, line, (size_t)n);
    close(fd);
}

/* Counts one write; nonzero when this one is to fail. */
static int Fails(void) {
    long at = FailAt();
    ++calls;
    if (at > 0 && calls == at) {
        errno = EIO;
        return 1;
    }
    return 0;
}

/* An open that writes is logged and counted; nonzero when it is to fail. */
static int OpenFails(int dirfd, const char *path, int flags) {
    if (!(flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC))) return 0;
    Log("open", dirfd, path);
    return Fails();
}

/* The mode argument an open has only when it may create the file. */
#define MODE_OF(flags, last, mode)            \
    do {                                      \
        if ((flags) & (O_CREAT | O_TMPFILE)) { \
            va_list args;                     \
            va_start(args, last);             \
            mode = va_arg(args, mode_t);      \
            va_end(args);                     \
        }                                     \
    } while (0)

#define REAL(name)                        \
    static __typeof__(&name) real_##name; \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

int open(const char *path, int flags, ...) {
    mode_t mode = 0;
    REAL(open);
    MODE_OF(flags, flags, mode);
    if (OpenFails(AT_FDCWD, path, flags)) return -1;
    return real_open(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
    mode_t mode = 0;
    REAL(openat);
    MODE_OF(flags, flags, mode);
    if (OpenFails(dirfd, path, flags)) return -1;
    return real_openat(dirfd, path, flags, mode);
}

ssize_t write(int fd, const void *buffer, size_t size) {
    REAL(write);
    if (fd > 2 && Fails()) return -1;
    return real_write(fd, buffer, size);
}

ssize_t pwrite(int fd, const void *buffer, size_t size, off_t offset) {
    REAL(pwrite);
    if (fd > 2 && Fails()) return -1;
    return real_pwrite(fd, buffer, size, offset);
}

int fsync(int fd) {
    REAL(fsync);
    if (Fails()) return -1;
    return real_fsync(fd);
}

int fchmod(int fd, mode_t mode) {
    REAL(fchmod);
    if (Fails()) return -1;
    return real_fchmod(fd, mode);
}

int futimens(int fd, const struct timespec times[2]) {
    REAL(futimens);
    if (Fails()) return -1;
    return real_futimens(fd, times);
}

int rename(const char *from, const char *to) {
    REAL(rename);
    Log("rename-from", AT_FDCWD, from);
    Log("rename-to", AT_FDCWD, to);
    if (Fails()) return -1;
    return real_rename(from, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
    REAL(renameat2);
    Log("rename-from", fromDir, from);
    Log("rename-to", toDir, to);
    if (Fails()) return -1;
    return real_renameat2(fromDir, from, toDir, to, flags);
}

int mkdir(const char *path, mode_t mode) {
    REAL(mkdir);
    Log("mkdir", AT_FDCWD, path);
    if (Fails()) return -1;
    return real_mkdir(path, mode);
}

int unlink(const char *path) {
    REAL(unlink);
    Log("unlink", AT_FDCWD, path);
    if (Fails()) return -1;
    return real_unlink(path);
}

int chmod(const char *path, mode_t mode) {
    REAL(chmod);
    Log("chmod", AT_FDCWD, path);
    if (Fails()) return -1;
    return real_chmod(path, mode);
}

int utimensat(int dirfd, const char *path, const struct timespec times[2], int flags) {
    REAL(utimensat);
    Log("utimensat", dirfd, path);
    if (Fails()) return -1;
    return real_utimensat(dirfd, path, times, flags);
}

/* How many writes the program made, for the test that fails each in turn. */
__attribute__((destructor)) static void Count(void) {
    const char *file = getenv("ZEL_PROBE_COUNT");
    static int (*realOpen)(const char *, int, ...);
    char text[32];
    int fd, n;
    if (!file) return;
    if (!realOpen) realOpen = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    fd = realOpen(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    n = snprintf(text, sizeof text, "%ld\n", calls);
    RealWrite(fd, text, (size_t)n);
    close(fd);
}
