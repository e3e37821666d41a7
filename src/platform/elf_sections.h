// Platform stand-in for reading module files without loading them: whether
// a file is a shared object that this process can load, and the bytes of
// one named section, both read from the file's headers.
//
// A module file is read piece by piece (pread), never mapped: a file that
// is shorter than its headers say then reads as damaged instead of killing
// the process with SIGBUS when a mapped page beyond its end is touched,
// which is what the system loader does with such a file. That is also why
// every loadable segment is checked before a file is handed to the loader.
#ifndef ZEL_PLATFORM_ELF_SECTIONS_H
#define ZEL_PLATFORM_ELF_SECTIONS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::platform {

// Where the bytes of an ELF image come from.
class ElfImage {
public:
    virtual ~ElfImage() = default;
    // The image's length in bytes.
    virtual uint64_t Size() const = 0;
    // Copies size bytes from offset into out; false when they do not all
    // lie inside the image or cannot be read (out is then undefined).
    virtual bool ReadAt(uint64_t offset, void *out, size_t size) const = 0;
};

// An image held in memory; the bytes must outlive the object.
class ElfBytes final : public ElfImage {
public:
    explicit ElfBytes(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, void *out, size_t size) const override;

private:
    std::span<const unsigned char> bytes_;
};

// A regular file, opened at construction and read with pread. A name that
// is no regular file (a directory, a FIFO, a device), or one that cannot
// be opened, gives an image that is not open: every read fails.
class ElfFile final : public ElfImage {
public:
    explicit ElfFile(const std::string &path);
    ~ElfFile() override;
    ElfFile(const ElfFile &) = delete;
    ElfFile &operator=(const ElfFile &) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void *out, size_t size) const override;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// What keeps an image from being loaded into this process.
enum class ModuleImageFault {
    None,
    Unreadable,       // the file cannot be opened or read
    NotElf,           // no ELF header
    OtherMachine,     // another class, byte order, version or machine than this process's
    NotSharedObject,  // not ET_DYN: an executable, an object file, a core file
    HeadersOutside,   // the program headers do not lie in the file, or have the wrong size
    SegmentOutside,   // a loadable or the dynamic segment runs past the file's end, or
                      // holds more file bytes than memory; or there is no loadable one
};

// Checks the ELF header and every program header of the image: an ELF
// shared object of this process's class, byte order and machine, whose
// program headers and every loadable segment's file bytes (and the dynamic
// segment's) lie inside it. Only then may the system loader map it.
ModuleImageFault CheckModuleImage(const ElfImage &image);

// A short text for a fault, for debug output and messages.
const char *ModuleImageFaultText(ModuleImageFault fault);

// The largest section ReadElfSection reads; a bigger one reads as damaged.
inline constexpr uint64_t kElfSectionMax = 16u << 20;

// The bytes of the named section of a 64-bit little-endian ELF image, or
// nothing when the image is not such a file, has no such section, or the
// section (or the header tables that lead to it) does not lie wholly
// inside the image. Reads only the headers, the section name table and
// the section itself.
std::optional<std::vector<unsigned char>> ReadElfSection(const ElfImage &image, std::string_view name);

// The same over bytes in memory: a view into them.
std::optional<std::span<const unsigned char>> FindElfSection(std::span<const unsigned char> image,
                                                             std::string_view name);

}  // namespace zel::platform

#endif
