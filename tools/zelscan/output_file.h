// Where a writer's bytes go, and how they reach their name.
//
// A named regular file (new or existing) is written as a temporary file in
// the same directory and renamed over the name by Commit, so that nothing
// appears under the name until the output is complete and an existing file
// is replaced in one step; the file is synced before the rename and the
// directory after it, so that a crash afterwards finds the new file whole.
// The temporary file belongs to the object from the moment it exists:
// whatever fails afterwards, the object's end removes it. Standard output ("-") and names of things that
// are not regular files (a terminal, a pipe, /dev/null) cannot be taken
// back: the bytes stream to them, except for a writer that must seek, whose
// bytes are spooled to an anonymous temporary file and copied out by
// Commit.
#ifndef ZELSCAN_OUTPUT_FILE_H
#define ZELSCAN_OUTPUT_FILE_H

#include <cstdio>
#include <string>

#include "status.h"

namespace zelscan {

class OutputFile {
public:
    // seekable: the writer reads back and seeks (TIFF).
    static Status Open(const std::string &name, bool seekable, OutputFile *file);

    OutputFile() = default;
    OutputFile(OutputFile &&other) noexcept;
    OutputFile &operator=(OutputFile &&other) noexcept;
    ~OutputFile() { Abandon(); }

    // The stream to write (and, when seekable, to read and seek).
    FILE *stream() const { return stream_; }
    // The name as the user gave it, for messages.
    const std::string &name() const { return name_; }
    // The temporary file's path while it exists (empty for streams).
    const std::string &temporaryPath() const { return temporaryPath_; }
    // What the user should hear about how the output is written (a file
    // rewritten in place); empty when nothing.
    const std::string &warning() const { return warning_; }

    // Flushes and puts the bytes in place; the file is closed afterwards.
    Status Commit();
    // Closes and removes the temporary file; a no-op once committed.
    void Abandon();

    // A failure of the stream, named after the output.
    Status StreamFailure(const char *what) const;

    // Starts the bytes afresh in a new temporary file (or spool) of the
    // same kind, for a writer that rewrites what it wrote: *old receives
    // the stream written so far, positioned anywhere, for the caller to
    // read and close (its file is already unlinked). Only for outputs
    // opened seekable.
    Status Restart(FILE **old);

    // Called with the temporary file's new path whenever it changes (for
    // whoever removes it when a signal ends the program).
    void SetPathWatcher(void (*watcher)(const std::string &path)) { watcher_ = watcher; }

private:
    // Replace: a temporary file renamed over the name. Stream: straight to
    // a stream. Spool: to an anonymous file, copied to a stream at the
    // end. InPlace: to a spool, copied into the named file at the end,
    // where no temporary file can be made beside it.
    enum class Kind { None, Replace, Stream, Spool, InPlace };

    void Reset();

    Kind kind_ = Kind::None;
    std::string name_;
    std::string target_;         // what Replace renames onto
    std::string directory_;      // Replace: the directory of both
    std::string temporaryPath_;  // Replace only
    FILE *stream_ = nullptr;     // what the writer writes
    FILE *targetStream_ = nullptr;  // Stream and Spool: where the bytes end
    bool closeTarget_ = false;
    void (*watcher_)(const std::string &) = nullptr;
    std::string warning_;
};

}  // namespace zelscan

#endif
