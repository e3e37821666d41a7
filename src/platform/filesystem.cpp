/*
 * Turns POSIX file calls into functions that answer with a FileError taken from errno. Open and
 * Create hand over a File, which owns one descriptor and remembers its access, only once all their
 * checks have passed; Read, Write, Seek, Close and the time functions then work on that File and
 * refuse one that is not open. The path functions build on these: ReadWholeFile goes through Open
 * and Read, and Rename falls back on ReadWholeFile and ReplaceFile when source and target lie on
 * different devices. Search lists the directory once in Start, and Next serves from that stored
 * list.
 */
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/filenames.h"

namespace zel::platform::fs {
namespace {

// A file counts as read-only when none of these three bits is set: 0444 is read-only, 0464 is not.
// The mode decides, not the caller's rights, so the answer is the same for root.
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

int OpenFlags(Access access) {
    switch (access) {
    case Access::Read: return O_RDONLY;
    case Access::Write: return O_WRONLY;
    case Access::ReadWrite: return O_RDWR;
    }
    // Reached only by a value outside the cases above; it gets the mode that cannot change a file.
    return O_RDONLY;
}

// Tested before the system call, so that use in the wrong direction gives AccessDenied. The kernel
// would answer EBADF, which ErrorFromErrno turns into InvalidHandle.
bool Readable(Access access) { return access != Access::Write; }
bool Writable(Access access) { return access != Access::Read; }

// Retries a system call that a signal interrupted.
template <typename Call>
auto Retry(Call call) {
    // Has the call's own type, int for open and ssize_t for read, so a large byte count is not cut
    // short. The call must signal failure by a negative result with errno set.
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// Expects the bare entry name, not a path, since its first character decides on hidden. ".cfg"
// with mode 0444 gets archive, read-only and hidden.
uint32_t AttributesOf(const std::string &name, const struct stat &info) {
    uint32_t attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= kAttributeDirectory;
    else
        attributes |= kAttributeArchive;
    if ((info.st_mode & kAnyWriteBit) == 0) attributes |= kAttributeReadOnly;
    if (!name.empty() && name[0] == '.') attributes |= kAttributeHidden;
    return attributes;
}

// Copies a regular file's bytes to a new file beside the target and moves
// that into place: the cross-device half of Rename.
FileError CopyThenRemove(const std::string &from, const std::string &to) {
    struct stat info {};
    if (stat(from.c_str(), &info) != 0) return ErrorFromErrno(errno);
    // Only a regular file can be carried over as bytes; a directory on another device ends here as
    // Other.
    if (!S_ISREG(info.st_mode)) return FileError::Other;
    std::string contents;
    if (FileError error = ReadWholeFile(from, &contents); error != FileError::None) return error;
    // ReplaceFile overwrites a target that exists, so Rename's rule of never replacing has to be
    // kept by this test.
    if (Exists(to)) return FileError::Exists;
    if (FileError error = ReplaceFile(to, contents); error != FileError::None) return error;
    // ReplaceFile gives a new file 0666 less the umask; this carries over the source's own
    // permissions.
    chmod(to.c_str(), info.st_mode & 07777);
    // When the source cannot be removed, the copy goes again, so that a failed move does not leave
    // the file under both names. The first errno is saved because the second unlink may overwrite
    // it.
    if (unlink(from.c_str()) != 0) {
        int saved = errno;
        unlink(to.c_str());
        return ErrorFromErrno(saved);
    }
    return FileError::None;
}

}  // namespace

// Several errno values share one answer. ENOTDIR counts as not found because a path that leads
// through a plain file names nothing, and EISDIR gives the same AccessDenied that Open returns for
// a directory opened for reading.
FileError ErrorFromErrno(int error) {
    switch (error) {
    case 0: return FileError::None;
    case EINVAL: return FileError::InvalidParameter;
    case ENOENT:
    case ENOTDIR: return FileError::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return FileError::AccessDenied;
    case EBADF: return FileError::InvalidHandle;
    case EAGAIN: return FileError::Locked;
    case EMFILE:
    case ENFILE: return FileError::TooManyOpen;
    case ENOMEM: return FileError::NoMemory;
    case ENAMETOOLONG: return FileError::NameTooLong;
    case EPIPE: return FileError::BrokenPipe;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileError::DiskFull;
    case EEXIST:
    case ENOTEMPTY: return FileError::Exists;
    default: return FileError::Other;
    }
}

File::~File() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// The source is left with -1, the mark for "not open", so that only one of the two objects closes
// the descriptor.
File::File(File &&other) noexcept : descriptor_(other.descriptor_), access_(other.access_) {
    other.descriptor_ = -1;
}

File &File::operator=(File &&other) noexcept {
    // Without this test, assigning a File to itself would close its descriptor and then lose it.
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = other.descriptor_;
        access_ = other.access_;
        other.descriptor_ = -1;
    }
    return *this;
}

FileError Open(const std::string &path, Access access, File *file) {
    if (path.empty()) return FileError::NotFound;
    int descriptor = Retry([&] { return ::open(path.c_str(), OpenFlags(access) | O_CLOEXEC); });
    if (descriptor < 0) return ErrorFromErrno(errno);
    struct stat info {};
    // Asks about the descriptor and not the path, so the checks below concern the very file that
    // was opened, even if the name has since been given to another.
    if (fstat(descriptor, &info) != 0) {
        // close may change errno, so the cause is kept first.
        int saved = errno;
        ::close(descriptor);
        return ErrorFromErrno(saved);
    }
    // The kernel lets a directory be opened for reading, and lets root write to a file without
    // write bits; both are refused here.
    if (S_ISDIR(info.st_mode) || (Writable(access) && (info.st_mode & kAnyWriteBit) == 0)) {
        ::close(descriptor);
        return FileError::AccessDenied;
    }
    // The caller's File is assigned only after every check, so a failed Open leaves it as it was;
    // a successful one closes whatever it held before.
    File opened;
    opened.descriptor_ = descriptor;
    opened.access_ = access;
    *file = std::move(opened);
    return FileError::None;
}

FileError Create(const std::string &path, bool readOnly, bool mustNotExist, File *file) {
    if (path.empty()) return FileError::NotFound;
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) {
        if (mustNotExist) return FileError::Exists;
        // A read-only file cannot be replaced, nor can a directory.
        if (S_ISDIR(existing.st_mode) || (existing.st_mode & kAnyWriteBit) == 0)
            return FileError::AccessDenied;
    }
    // O_EXCL repeats the test above inside the kernel, which also catches a file that appears
    // between the stat and this call.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (mustNotExist ? O_EXCL : 0);
    mode_t mode = readOnly ? 0444 : 0666;
    int descriptor = Retry([&] { return ::open(path.c_str(), flags, mode); });
    if (descriptor < 0) return ErrorFromErrno(errno);
    File created;
    if (readOnly) {
        // An existing file keeps its permissions through O_CREAT: take its
        // write bits away so that it is read-only like a new one.
        struct stat now {};
        // The mask 07555 drops the three write bits and keeps the rest: 0644 becomes 0444. The
        // descriptor already open for writing is not affected by the change.
        if (fstat(descriptor, &now) == 0 && (now.st_mode & kAnyWriteBit)) fchmod(descriptor, now.st_mode & 07555);
        // The handle of a read-only file reads only, like the file.
        int reader = Retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
        // Holds the reader's errno, if that open failed, across the close that follows.
        int saved = errno;
        ::close(descriptor);
        if (reader < 0) return ErrorFromErrno(saved);
        created.descriptor_ = reader;
        created.access_ = Access::Read;
    } else {
        // Reopened for reading and writing: a created file reads back what
        // was written to it.
        int both = Retry([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); });
        // The second open can fail where the first did not, for instance when the umask takes the
        // owner's read bit away. The write-only descriptor is then kept, and access_ says so.
        if (both >= 0) {
            ::close(descriptor);
            descriptor = both;
            created.access_ = Access::ReadWrite;
        } else {
            created.access_ = Access::Write;
        }
        created.descriptor_ = descriptor;
    }
    *file = std::move(created);
    return FileError::None;
}

// Loops because one read call may return less than was asked. The end of the file is no error:
// with 30 bytes left, a request for 100 gives None and *got = 30. After an error, *got still
// counts the bytes that arrived before it.
FileError Read(File &file, void *buffer, size_t size, size_t *got) {
    *got = 0;
    if (!file.IsOpen()) return FileError::InvalidHandle;
    if (!Readable(file.access_)) return FileError::AccessDenied;
    auto *bytes = static_cast<unsigned char *>(buffer);
    while (*got < size) {
        // POSIX leaves the result of a larger count to the implementation.
        size_t piece = std::min<size_t>(size - *got, SSIZE_MAX);
        ssize_t n = Retry([&] { return ::read(file.descriptor_, bytes + *got, piece); });
        if (n < 0) return ErrorFromErrno(errno);
        if (n == 0) break;
        *got += static_cast<size_t>(n);
    }
    return FileError::None;
}

FileError Write(File &file, const void *buffer, size_t size, size_t *written) {
    *written = 0;
    if (!file.IsOpen()) return FileError::InvalidHandle;
    if (!Writable(file.access_)) return FileError::AccessDenied;
    auto *bytes = static_cast<const unsigned char *>(buffer);
    while (*written < size) {
        size_t piece = std::min<size_t>(size - *written, SSIZE_MAX);
        ssize_t n = Retry([&] { return ::write(file.descriptor_, bytes + *written, piece); });
        if (n < 0) return ErrorFromErrno(errno);
        // A write that takes nothing and reports no error would keep this loop going forever, so
        // it is answered as a full disk.
        if (n == 0) return FileError::DiskFull;
        *written += static_cast<size_t>(n);
    }
    return FileError::None;
}

// Works out the absolute position itself and then seeks there. In a file of 100 bytes, origin 2
// with offset -30 gives base 100 and position 70.
FileError Seek(File &file, int64_t offset, int origin, int64_t *position) {
    if (!file.IsOpen()) return FileError::InvalidHandle;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return FileError::InvalidParameter;
    off_t base = 0;
    if (whence != SEEK_SET) {
        base = ::lseek(file.descriptor_, 0, whence);
        if (base < 0) return ErrorFromErrno(errno);
    }
    // The kernel answers a negative target with EINVAL, which would become InvalidParameter; the
    // test here gives this case its own code.
    if (offset < 0 && base + offset < 0) return FileError::NegativeSeek;
    off_t at = ::lseek(file.descriptor_, static_cast<off_t>(base + offset), SEEK_SET);
    if (at < 0) return ErrorFromErrno(errno);
    *position = at;
    return FileError::None;
}

FileError Close(File &file) {
    if (!file.IsOpen()) return FileError::InvalidHandle;
    int descriptor = file.descriptor_;
    // Cleared before the close, so that the File counts as closed even when close reports an
    // error, and the destructor does not close the number a second time.
    file.descriptor_ = -1;
    // close() releases the descriptor even when it reports an error; it is
    // never retried, since the number may already belong to another file.
    if (::close(descriptor) != 0 && errno != EINTR) return ErrorFromErrno(errno);
    return FileError::None;
}

FileError ModificationTime(File &file, int64_t *seconds) {
    if (!file.IsOpen()) return FileError::InvalidHandle;
    struct stat info {};
    if (fstat(file.descriptor_, &info) != 0) return ErrorFromErrno(errno);
    *seconds = info.st_mtim.tv_sec;
    return FileError::None;
}

FileError SetModificationTime(File &file, int64_t seconds) {
    if (!file.IsOpen()) return FileError::InvalidHandle;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the modification time is set, to a whole second.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    if (futimens(file.descriptor_, times) != 0) return ErrorFromErrno(errno);
    return FileError::None;
}

FileError Remove(const std::string &path) {
    // Removes a symbolic link itself, not what it points to. Linux answers EISDIR for a directory,
    // which becomes AccessDenied.
    if (::unlink(path.c_str()) != 0) return ErrorFromErrno(errno);
    return FileError::None;
}

FileError Rename(const std::string &from, const std::string &to) {
    struct stat source {};
    // Makes a missing source NotFound even when the target exists, which the fallback below would
    // otherwise report as Exists. lstat lets a link that points nowhere be renamed too.
    if (lstat(from.c_str(), &source) != 0) return ErrorFromErrno(errno);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return FileError::None;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace form: check, then move.
        if (Exists(to)) return FileError::Exists;
        if (::rename(from.c_str(), to.c_str()) == 0) return FileError::None;
        error = errno;
    }
    // The kernel does not rename across file systems, so the bytes are copied instead.
    if (error == EXDEV) return CopyThenRemove(from, to);
    return ErrorFromErrno(error);
}

FileError MakeDirectory(const std::string &path) {
    // Creates the last component only: a missing parent gives NotFound, a name already taken gives
    // Exists.
    if (::mkdir(path.c_str(), 0777) != 0) return ErrorFromErrno(errno);
    return FileError::None;
}

bool Exists(const std::string &path) {
    struct stat info {};
    // lstat does not follow links, so a link that points nowhere exists here, while IsDirectory
    // and IsRegularFile, which follow links, say false for it.
    return !path.empty() && lstat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string &path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string &path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IdentityOf(const std::string &path, FileIdentity *identity) {
    struct stat info {};
    // stat follows links, so a link and its target have the same identity. On failure *identity is
    // left untouched.
    if (path.empty() || stat(path.c_str(), &info) != 0) return false;
    identity->device = info.st_dev;
    identity->inode = info.st_ino;
    identity->size = info.st_size;
    // Seconds and nanoseconds joined in one number: 2 s and 5 ns give 2000000005. The cast comes
    // first so that the product is computed in 64 bits.
    identity->modifiedNanoseconds =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

FileError ReadWholeFile(const std::string &path, std::string *contents, size_t limit) {
    contents->clear();
    File file;
    if (FileError error = Open(path, Access::Read, &file); error != FileError::None) return error;
    char piece[65536];
    for (;;) {
        size_t got = 0;
        if (FileError error = Read(file, piece, sizeof piece, &got); error != FileError::None)
            return error;
        if (got == 0) break;
        // The size never exceeds the limit, so the subtraction cannot wrap, whereas adding got to
        // the size could. With a limit of 100000, the first 65536 bytes fit and at most 34464 more
        // are taken; a file of exactly the limit passes.
        if (got > limit - contents->size()) {
            contents->clear();
            return FileError::TooLarge;
        }
        contents->append(piece, got);
    }
    return Close(file);
}

// Writes the contents to a temporary file and renames it over the target, so that a reader opening
// the name finds either the old contents or the new ones, never a part.
FileError ReplaceFile(const std::string &path, const std::string &contents) {
    if (path.empty()) return FileError::NotFound;
    std::string target = path;
    struct stat link {};
    // A rename onto a link would replace the link, so the file behind it becomes the target. When
    // realpath fails, as for a link that points nowhere, the path stays and the link itself is
    // replaced.
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char *real = realpath(path.c_str(), nullptr);
        if (real) {
            target = real;
            std::free(real);
        }
    }
    struct stat existing {};
    bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return FileError::AccessDenied;

    // The temporary file goes into the target's own directory, since rename works only within one
    // file system. "/a/b.txt" splits into "/a/" and "b.txt".
    size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // The process id tells processes apart and the counter tells calls within one apart, across
    // threads too: ".b.txt.1234.0.tmp", then ".b.txt.1234.1.tmp".
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        temporary = directory + "." + base + "." + std::to_string(getpid()) + "." +
                    std::to_string(counter.fetch_add(1)) + ".tmp";
        // 0666 less the umask, as a new file gets; an existing file's own
        // permissions are put back below.
        descriptor = Retry([&] {
            return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        });
        // Only a name already taken, such as one left behind by an earlier process with the same
        // id, is worth another try with the next number.
        if (descriptor < 0 && errno != EEXIST) return ErrorFromErrno(errno);
    }
    if (descriptor < 0) return FileError::Other;

    FileError error = FileError::None;
    const char *bytes = contents.data();
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = Retry([&] { return ::write(descriptor, bytes + done, contents.size() - done); });
        if (n <= 0) {
            error = n < 0 ? ErrorFromErrno(errno) : FileError::DiskFull;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error == FileError::None && exists && fchmod(descriptor, existing.st_mode & 07777) != 0)
        error = ErrorFromErrno(errno);
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on a file whose contents were never stored.
    if (error == FileError::None && fsync(descriptor) != 0) error = ErrorFromErrno(errno);
    if (::close(descriptor) != 0 && error == FileError::None) error = ErrorFromErrno(errno);
    if (error == FileError::None && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = ErrorFromErrno(errno);
    // Up to here the target is unchanged, so removing the temporary file undoes everything.
    if (error != FileError::None) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The new name lasts once the directory is synced too. The file is in
    // place whatever that answers; a file system that cannot sync a
    // directory (EINVAL) has nothing to do.
    int directoryDescriptor = Retry([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (directoryDescriptor >= 0) {
        if (fsync(directoryDescriptor) != 0 && errno != EINVAL) error = ErrorFromErrno(errno);
        ::close(directoryDescriptor);
    }
    return error;
}

FileError Search::Start(const std::string &pattern, std::unique_ptr<Search> *search,
                        DirectoryEntry *first) {
    std::string_view directoryPart = names::DirectoryPart(pattern);
    // DirectoryPart gives "" both for "/x*" and for "x*"; the leading slash tells the root from
    // the current directory.
    bool inRoot = directoryPart.empty() && !pattern.empty() && pattern[0] == '/';
    std::string directory = inRoot ? std::string(1, '/') : std::string(directoryPart);
    std::string namePattern(names::LastComponent(pattern));
    // A pattern that ends in a separator names no entry. Wildcards count only in the last
    // component; the directory part is opened as written.
    if (namePattern.empty()) return FileError::NotFound;
    // Closed on every way out, a memory failure while listing too.
    struct Closer {
        void operator()(DIR *d) const { closedir(d); }
    };
    std::unique_ptr<DIR, Closer> dir(opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir) return ErrorFromErrno(errno);
    auto found = std::make_unique<Search>();
    while (dirent *entry = readdir(dir.get())) {
        // Copied, because the next readdir may overwrite the entry.
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!names::MatchPattern(namePattern, name)) continue;
        // Directory "" gives "x", "/" gives "/x" and "a" gives "a/x".
        std::string full = directory.empty() ? name : (directory.back() == '/' ? directory : directory + "/") + name;
        struct stat info {};
        // A link that points nowhere fails stat and is then described by itself through lstat; an
        // entry deleted since it was listed fails both and is skipped.
        if (stat(full.c_str(), &info) != 0 && lstat(full.c_str(), &info) != 0) continue;
        DirectoryEntry match;
        match.attributes = AttributesOf(name, info);
        match.modified = info.st_mtim.tv_sec;
        match.size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
        // Moved last, since AttributesOf above still needs the name.
        match.name = std::move(name);
        found->matches_.push_back(std::move(match));
    }
    dir.reset();
    if (found->matches_.empty()) return FileError::NotFound;
    // readdir promises no order, so sorting makes the results repeatable. The comparison goes by
    // character value, so "B" comes before "a".
    std::sort(found->matches_.begin(), found->matches_.end(),
              [](const DirectoryEntry &a, const DirectoryEntry &b) { return a.name < b.name; });
    *first = found->matches_[0];
    // Match 0 has already gone out through *first, so Next goes on with match 1.
    found->next_ = 1;
    *search = std::move(found);
    return FileError::None;
}

FileError Search::Next(DirectoryEntry *entry) {
    // NotFound marks the end of the list, and further calls keep returning it, leaving *entry
    // unchanged.
    if (next_ >= matches_.size()) return FileError::NotFound;
    *entry = matches_[next_++];
    return FileError::None;
}

}  // namespace zel::platform::fs
