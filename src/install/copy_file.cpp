/*
 * Copies a file in two phases: the source is first read to its end into memory, and only then does
 * one ReplaceFile call change the target. A read error therefore returns before the target is
 * touched. The same-file test has to come before both phases. The source's time stamp is fetched
 * while its handle is open and put on the target last; if that fails, the copy still counts as a
 * success.
 */
#include "install/copy_file.h"

#include <zel/errors.h>
#include <zel/files.h>
#include <zel/memory.h>

#include <new>
#include <string>

#include "platform/filenames.h"
#include "platform/filesystem.h"
#include "runtime/files_internal.h"
#include "runtime/memory_internal.h"

namespace zel::install {
namespace {

constexpr uint32_t kCopyPiece = 8192;

// Compares device and inode, so two spellings or hard links of one file match. If either identity
// cannot be had, the answer is false and the copy goes ahead.
bool SameFile(const std::string &a, const std::string &b) {
    platform::fs::FileIdentity first, second;
    return platform::fs::IdentityOf(a, &first) && platform::fs::IdentityOf(b, &second) &&
           first.device == second.device && first.inode == second.inode;
}

// The whole source, read piece by piece through the file services.
int32_t ReadSource(const char *source, std::string *contents, uint16_t *date, uint16_t *time, bool *dated) {
    memory::PointerBlock<char> piece(static_cast<char *>(ZelMemAllocPtr(kCopyPiece, ZEL_MEM_ZERO)));
    if (!piece) return ZERR_NO_MEMORY;
    int32_t file = ZelFileOpen(source, 0, 0, nullptr, ZEL_OPEN_READ | ZEL_SHARE_DENY_WRITE);
    if (file < 0) return file;
    // Ends the loop as 0 at end of file or negative on an error; only the 0 case lets the time
    // stamp be taken.
    int32_t r;
    while ((r = ZelFileRead(file, piece.get(), kCopyPiece)) > 0) contents->append(piece.get(), static_cast<size_t>(r));
    *dated = r == 0 && ZelFileGetFTime(file, date, time) == 0;
    ZelFileClose(file);
    return r < 0 ? r : 0;
}

}  // namespace

int32_t DrvCopyFile(const char *destination, const char *source) {
    if (!destination || !source) return ZERR_BAD_PARAM;
    try {
        // Resolved once, so that the identity test, the replacement and the time stamp all use the
        // same name.
        const std::string target = platform::names::ResolveCase(destination);
        const std::string existingSource = files::ExistingFile(source);
        if (!existingSource.empty() && SameFile(existingSource, target)) return ZERR_FILE_EXISTS;

        std::string contents;
        uint16_t date = 0, time = 0;
        bool dated = false;
        if (int32_t r = ReadSource(source, &contents, &date, &time, &dated)) return r;
        platform::fs::FileError error = platform::fs::ReplaceFile(target, contents);
        if (error != platform::fs::FileError::None) return files::MappedError(error, ZERR_CANT_CREATE);
        if (dated) {
            // The copy keeps the source's time stamp, under which the
            // information cache knows it already.
            int32_t file = ZelFileOpen(target.c_str(), 0, 0, nullptr, ZEL_OPEN_READ);
            if (file > 0) {
                ZelFileSetFTime(file, date, time);
                ZelFileClose(file);
            }
        }
        return 0;
    } catch (const std::bad_alloc &) {
        return ZERR_NO_MEMORY;
    }
}

}  // namespace zel::install
