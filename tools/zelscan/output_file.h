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

    // Flushes and puts the bytes in place; the file is closed afterwards.
    Status Commit();
    // Closes and removes the temporary file; a no-op once committed.
    void Abandon();

    // A failure of the stream, named after the output.
    Status StreamFailure(const char *what) const;

private:
    enum class Kind { None, Replace, Stream, Spool };

    void Reset();

    Kind kind_ = Kind::None;
    std::string name_;
    std::string target_;         // what Replace renames onto
    std::string directory_;      // Replace: the directory of both
    std::string temporaryPath_;  // Replace only
    FILE *stream_ = nullptr;     // what the writer writes
    FILE *targetStream_ = nullptr;  // Stream and Spool: where the bytes end
    bool closeTarget_ = false;
};

}  // namespace zelscan

#endif
