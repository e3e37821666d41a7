// Platform stand-in for plain files and directory searches.
//
// Failures come back as a FileError, the portable reasons the file
// services turn into status codes. Names reach these functions already
// resolved (see filenames.h); they are used as given.
#ifndef ZEL_PLATFORM_FILESYSTEM_H
#define ZEL_PLATFORM_FILESYSTEM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::platform::fs {

enum class FileError {
    None,
    InvalidParameter,  // a bad argument, an unknown origin
    NotFound,          // no such file or directory, or no (more) matches
    AccessDenied,      // permissions, a read-only file, a directory opened as a file
    InvalidHandle,     // the file is not open
    Locked,            // a lock held elsewhere
    TooManyOpen,       // out of descriptors
    NoMemory,
    NameTooLong,
    BrokenPipe,
    DiskFull,          // no space or quota left
    Exists,            // the target exists and must not
    NegativeSeek,      // a position before the start of the file
    TooLarge,          // more bytes than the reader takes
    Other,
};

enum class Access { Read, Write, ReadWrite };

// File attribute bits, as the find block reports them.
inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeHidden = 0x02;
inline constexpr uint32_t kAttributeSystem = 0x04;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;

// An open plain file. Closing it is explicit (Close) so that its error can
// be reported; an object that goes away still open closes quietly.
class File {
public:
    File() = default;
    ~File();
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    bool IsOpen() const { return descriptor_ >= 0; }
    Access access() const { return access_; }

private:
    friend FileError Open(const std::string &, Access, File *);
    friend FileError Create(const std::string &, bool, bool, File *);
    friend FileError Read(File &, void *, size_t, size_t *);
    friend FileError Write(File &, const void *, size_t, size_t *);
    friend FileError Seek(File &, int64_t, int, int64_t *);
    friend FileError Close(File &);
    friend FileError ModificationTime(File &, int64_t *);
    friend FileError SetModificationTime(File &, int64_t);

    int descriptor_ = -1;
    Access access_ = Access::Read;
};

// Opens an existing file. A file without any write permission bit is
// read-only for everybody, the owner and root included, as a read-only
// file is on the platform the interface comes from: asking it for write
// access answers AccessDenied.
FileError Open(const std::string &path, Access access, File *file);

// Creates a file, or replaces an existing one by an empty one unless
// mustNotExist. A readOnly file gets no write permission bits and its
// handle can only be read.
FileError Create(const std::string &path, bool readOnly, bool mustNotExist, File *file);

// Reads up to size bytes (fewer only at the end of the file).
FileError Read(File &file, void *buffer, size_t size, size_t *got);

// Writes all size bytes, however many calls that takes; *written says how
// many made it when it fails.
FileError Write(File &file, const void *buffer, size_t size, size_t *written);

// origin 0: from the start, 1: from the current position, 2: from the end.
FileError Seek(File &file, int64_t offset, int origin, int64_t *position);

// Closes the file. The descriptor is released even when the system reports
// a failure, so the file is never left open.
FileError Close(File &file);

// Modification time in seconds since the Unix epoch.
FileError ModificationTime(File &file, int64_t *seconds);
FileError SetModificationTime(File &file, int64_t seconds);

FileError Remove(const std::string &path);
// Moves a file or directory. The target must not exist yet; a file moves
// across file systems too.
FileError Rename(const std::string &from, const std::string &to);
FileError MakeDirectory(const std::string &path);

bool Exists(const std::string &path);
bool IsDirectory(const std::string &path);
bool IsRegularFile(const std::string &path);

// Identity of a file's current contents: a replaced or rewritten file
// never keeps all four.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileIdentity &) const = default;
};
bool IdentityOf(const std::string &path, FileIdentity *identity);

// Reads a whole file; one that holds more than limit bytes (a device that
// never ends among them) is TooLarge, and reading stops within 64 KiB of
// the limit.
FileError ReadWholeFile(const std::string &path, std::string *contents, size_t limit = SIZE_MAX);

// Replaces path by contents atomically: a temporary file in the same
// directory is written and synced, then renamed over path, so readers see
// the old file or the new one and never a part; the directory is synced
// after the rename, so that the new file is the one a crash leaves. A
// failure of that last sync is answered, with the new file in place. An existing file keeps its
// permissions; a symbolic link keeps pointing where it did and its target
// is replaced.
FileError ReplaceFile(const std::string &path, const std::string &contents);

// One match of a directory search.
struct DirectoryEntry {
    std::string name;
    uint32_t attributes = 0;
    int64_t modified = 0;  // seconds since the Unix epoch
    uint64_t size = 0;
};

// A directory search: the names of one directory that match a pattern
// (see names::MatchPattern), in byte order of their names.
class Search {
public:
    // Starts the search for pattern (directory part, then the pattern of
    // names); NotFound when nothing matches.
    static FileError Start(const std::string &pattern, std::unique_ptr<Search> *search,
                           DirectoryEntry *first);
    // The next match; NotFound after the last.
    FileError Next(DirectoryEntry *entry);

private:
    std::vector<DirectoryEntry> matches_;
    size_t next_ = 0;
};

// The portable reason for an errno value.
FileError ErrorFromErrno(int error);

}  // namespace zel::platform::fs

#endif
