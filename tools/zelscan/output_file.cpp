#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

namespace zelscan {

namespace {

Status Failure(const std::string &what, const std::string &name, int error) {
    return Status::Failure(what + " " + name + ": " + SystemReason(error));
}

// A new file in directory with a name nobody else uses, created with the
// usual permissions (0666 less the umask), opened for reading and writing.
// *path gets the name only once the file exists, and nothing that can fail
// comes after that: the caller owns the file from then on.
int CreateUniqueFile(const std::filesystem::path &directory, const std::string &stem,
                     std::string *path, int *error) {
    std::random_device seed;
    std::mt19937 generator(seed());
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The name must stay within the file system's limit for one name
    // (255 bytes): a long stem is cut, at a character's start.
    std::string kept = stem;
    constexpr size_t kLongestName = 255, kAround = 1 + 1 + 8 + 5;  // ".", ".", suffix, ".part"
    if (kept.size() > kLongestName - kAround) {
        size_t cut = kLongestName - kAround;
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
        kept.resize(cut);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 8; ++i) suffix += digits[generator() % 36];
        std::string candidate = (directory / ("." + kept + "." + suffix + ".part")).string();
        int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *path = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) {
            *error = errno;
            return -1;
        }
    }
    *error = EEXIST;
    return -1;
}

// Makes a rename in directory last: a file system may keep the new entry
// in memory until the directory itself is synced. 0, or the system's
// reason; a file system that cannot sync (EINVAL) has nothing to do.
int SyncDirectory(const std::string &directory) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    close(fd);
    return error;
}

// An anonymous temporary file for spooling: created and unlinked at once,
// so it goes away with the process whatever happens.
FILE *OpenSpool(int *error) {
    std::error_code ignored;
    std::filesystem::path directory = std::filesystem::temp_directory_path(ignored);
    if (directory.empty()) directory = "/tmp";
    std::string path;
    int fd = CreateUniqueFile(directory, "zelscan-spool", &path, error);
    if (fd < 0) return nullptr;
    unlink(path.c_str());
    FILE *stream = fdopen(fd, "w+b");
    if (!stream) {
        *error = errno;
        close(fd);
    }
    return stream;
}

}  // namespace

OutputFile::OutputFile(OutputFile &&other) noexcept { *this = std::move(other); }

OutputFile &OutputFile::operator=(OutputFile &&other) noexcept {
    if (this != &other) {
        Abandon();
        kind_ = other.kind_;
        name_ = std::move(other.name_);
        target_ = std::move(other.target_);
        directory_ = std::move(other.directory_);
        temporaryPath_ = std::move(other.temporaryPath_);
        stream_ = other.stream_;
        targetStream_ = other.targetStream_;
        closeTarget_ = other.closeTarget_;
        watcher_ = other.watcher_;
        warning_ = std::move(other.warning_);
        other.kind_ = Kind::None;
        other.stream_ = nullptr;
        other.targetStream_ = nullptr;
        other.closeTarget_ = false;
        other.temporaryPath_.clear();
    }
    return *this;
}

Status OutputFile::Open(const std::string &name, bool seekable, OutputFile *file) {
    OutputFile result;
    result.name_ = name;
    if (name.empty()) return Status::Failure("no output file name was given");

    FILE *target = nullptr;
    bool closeTarget = false;
    if (name == "-") {
        target = stdout;
    } else {
        struct stat info;
        if (stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            if (S_ISDIR(info.st_mode)) return Failure("cannot write", name, EISDIR);
            // A device or a pipe: the bytes go straight to it.
            target = std::fopen(name.c_str(), "wb");
            if (!target) return Failure("cannot open", name, errno);
            closeTarget = true;
        }
    }

    if (target) {
        // The result owns the target from here, as a stream; a spool
        // comes before it when the writer seeks.
        result.kind_ = Kind::Stream;
        result.targetStream_ = target;
        result.closeTarget_ = closeTarget;
        result.stream_ = target;
        if (seekable) {
            int error = 0;
            FILE *spool = OpenSpool(&error);
            if (!spool) {
                result.Abandon();
                return Failure("cannot create a temporary file for", name, error);
            }
            result.stream_ = spool;
            result.kind_ = Kind::Spool;
        }
        *file = std::move(result);
        return {};
    }

    // A regular file, or a name that does not exist yet. A link to a file
    // is written through: the file it names is replaced, not the link.
    std::error_code error;
    std::filesystem::path targetPath(name);
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(targetPath, error)) &&
        std::filesystem::is_regular_file(std::filesystem::status(targetPath, error))) {
        std::filesystem::path resolved = std::filesystem::canonical(targetPath, error);
        if (!error) targetPath = resolved;
    }
    std::filesystem::path directory = targetPath.parent_path();
    if (directory.empty()) directory = ".";
    const std::string stem = targetPath.filename().string();
    result.target_ = targetPath.string();
    result.directory_ = directory.string();

    // A file the user could not write is not replaced behind their back:
    // one they may not write, or one that nobody may (which root, who may
    // write anything, would otherwise replace without a word).
    struct stat oldInfo;
    const bool exists = stat(result.target_.c_str(), &oldInfo) == 0;
    if (exists && (access(result.target_.c_str(), W_OK) != 0 || (oldInfo.st_mode & 0222) == 0))
        return Status::Failure("cannot replace " + name + ": the file is read-only (" + SystemReason(EACCES) +
                               "); remove it or make it writable first");

    int openError = 0;
    int fd = CreateUniqueFile(directory, stem, &result.temporaryPath_, &openError);
    if (fd < 0 && exists && (openError == EACCES || openError == EPERM || openError == EROFS)) {
        // No new file can be made beside it, but the file itself may be
        // written: the bytes wait in a spool and go into the file once the
        // output is complete, so a failed scan still leaves the old file.
        FILE *inPlace = std::fopen(result.target_.c_str(), "r+b");
        if (!inPlace) return Failure("cannot create", name, openError);
        int spoolError = 0;
        FILE *spool = OpenSpool(&spoolError);
        if (!spool) {
            std::fclose(inPlace);
            return Failure("cannot create a temporary file for", name, spoolError);
        }
        result.kind_ = Kind::InPlace;
        result.targetStream_ = inPlace;
        result.closeTarget_ = true;
        result.stream_ = spool;
        result.warning_ = "cannot make a temporary file beside " + name + " (" + SystemReason(openError) +
                          "); the file is rewritten in place when the output is complete";
        *file = std::move(result);
        return {};
    }
    if (fd < 0) return Failure("cannot create", name, openError);
    // From here the result owns the file: a return of any kind, or an
    // exception, removes it with the result.
    result.kind_ = Kind::Replace;
    if (exists) fchmod(fd, oldInfo.st_mode & 07777);
    result.stream_ = fdopen(fd, seekable ? "w+b" : "wb");
    if (!result.stream_) {
        int saved = errno;
        close(fd);
        result.Abandon();
        return Failure("cannot create", name, saved);
    }
    *file = std::move(result);
    return {};
}

Status OutputFile::Restart(FILE **old) {
    *old = nullptr;
    int error = 0;
    FILE *fresh = nullptr;
    std::string freshPath;
    if (kind_ == Kind::Spool || kind_ == Kind::InPlace) {
        fresh = OpenSpool(&error);
    } else if (kind_ == Kind::Replace) {
        const std::string stem = std::filesystem::path(target_).filename().string();
        const int fd = CreateUniqueFile(directory_, stem, &freshPath, &error);
        if (fd >= 0) {
            struct stat info;
            if (fstat(fileno(stream_), &info) == 0) fchmod(fd, info.st_mode & 07777);
            fresh = fdopen(fd, "w+b");
            if (!fresh) {
                error = errno;
                close(fd);
                unlink(freshPath.c_str());
            }
        }
    } else {
        return Status::Failure("the output " + name_ + " cannot be started afresh");
    }
    if (!fresh) return Failure("cannot create a temporary file for", name_, error ? error : EIO);
    if (kind_ == Kind::Replace) {
        unlink(temporaryPath_.c_str());
        temporaryPath_ = std::move(freshPath);
        if (watcher_) watcher_(temporaryPath_);
    }
    *old = stream_;
    stream_ = fresh;
    return {};
}

Status OutputFile::StreamFailure(const char *what) const {
    int error = errno ? errno : EIO;
    return Failure(what, name_, error);
}

Status OutputFile::Commit() {
    switch (kind_) {
    case Kind::None:
        return Status::Failure("the output " + name_ + " is not open");
    case Kind::Replace: {
        // The bytes reach the disk before the name does: a crash after the
        // rename must not find an empty or partial file under the name.
        errno = 0;
        bool failed = std::fflush(stream_) != 0 || std::ferror(stream_);
        int error = errno ? errno : EIO;
        if (!failed && fsync(fileno(stream_)) != 0 && errno != EINVAL) {
            failed = true;
            error = errno;
        }
        if (std::fclose(stream_) != 0 && !failed) {
            failed = true;
            error = errno ? errno : EIO;
        }
        stream_ = nullptr;
        if (!failed && std::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
            failed = true;
            error = errno;
        }
        if (failed) {
            Abandon();
            return Failure("cannot write", name_, error);
        }
        temporaryPath_.clear();
        const std::string directory = std::move(directory_);
        Reset();
        // The file is in place; a directory that cannot be synced leaves
        // it there, but the user hears that it may not last.
        if (int syncError = SyncDirectory(directory))
            return Failure("cannot sync the directory of", name_, syncError);
        return {};
    }
    case Kind::InPlace:
    case Kind::Spool: {
        errno = 0;
        if (kind_ == Kind::InPlace && (std::fflush(targetStream_) != 0 || ftruncate(fileno(targetStream_), 0) != 0)) {
            Status status = StreamFailure("cannot write");
            Abandon();
            return status;
        }
        if (std::fflush(stream_) != 0 || std::ferror(stream_) || std::fseek(stream_, 0, SEEK_SET)) {
            Status status = StreamFailure("cannot write");
            Abandon();
            return status;
        }
        std::vector<char> buffer(1 << 20);
        size_t got;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), stream_)) > 0) {
            if (std::fwrite(buffer.data(), 1, got, targetStream_) != got) {
                Status status = StreamFailure("cannot write");
                Abandon();
                return status;
            }
        }
        if (std::ferror(stream_)) {
            Status status = StreamFailure("cannot write");
            Abandon();
            return status;
        }
        [[fallthrough]];
    }
    case Kind::Stream: {
        errno = 0;
        FILE *target = targetStream_;
        bool failed = std::fflush(target) != 0 || std::ferror(target);
        int error = errno ? errno : EIO;
        if (!failed && kind_ == Kind::InPlace && fsync(fileno(target)) != 0 && errno != EINVAL) {
            failed = true;
            error = errno;
        }
        if (closeTarget_) {
            if (std::fclose(target) != 0 && !failed) {
                failed = true;
                error = errno ? errno : EIO;
            }
            closeTarget_ = false;
            if (stream_ == target) stream_ = nullptr;
        }
        targetStream_ = nullptr;
        if ((kind_ == Kind::Spool || kind_ == Kind::InPlace) && stream_) std::fclose(stream_);
        stream_ = nullptr;
        Reset();
        if (failed) return Failure("cannot write", name_, error);
        return {};
    }
    }
    return {};
}

void OutputFile::Abandon() {
    switch (kind_) {
    case Kind::None:
        break;
    case Kind::Replace:
        if (stream_) std::fclose(stream_);
        stream_ = nullptr;
        if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        break;
    case Kind::InPlace:
    case Kind::Spool:
        if (stream_) std::fclose(stream_);
        stream_ = nullptr;
        [[fallthrough]];
    case Kind::Stream:
        if (closeTarget_ && targetStream_) std::fclose(targetStream_);
        else if (targetStream_) std::fflush(targetStream_);
        stream_ = nullptr;
        targetStream_ = nullptr;
        closeTarget_ = false;
        break;
    }
    Reset();
}

void OutputFile::Reset() {
    kind_ = Kind::None;
    stream_ = nullptr;
    targetStream_ = nullptr;
    closeTarget_ = false;
    target_.clear();
    directory_.clear();
}

}  // namespace zelscan
