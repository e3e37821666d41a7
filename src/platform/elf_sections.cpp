/*
 * Reads ELF images without loading them, to judge whether one can be loaded as a module and to
 * find a section by name. Both jobs go through ElfImage, whose bytes come from memory with
 * ElfBytes or from an open file with ElfFile. CheckModuleImage goes from the identity bytes to the
 * header and then the program headers, and returns the first fault it meets. LocateSection serves
 * both section functions. Sizes and offsets from the image are tested with Inside before they are
 * used to allocate or read.
 */
#include "platform/elf_sections.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/common.h"

namespace zel::platform {
namespace {

// The ELF identity of this process: what the system loader accepts.
constexpr unsigned char kClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t kMachine = EM_PPC64;
#elif defined(__powerpc__)
constexpr uint16_t kMachine = EM_PPC;
#elif defined(__s390__)
constexpr uint16_t kMachine = EM_S390;
#elif defined(__mips__)
constexpr uint16_t kMachine = EM_MIPS;
#elif defined(__loongarch__)
constexpr uint16_t kMachine = 258;  // EM_LOONGARCH
#else
#error "the ELF machine number of this processor is missing here"
#endif

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

// Whether [offset, offset + size) lies inside a whole of total bytes,
// without overflow.
bool Inside(uint64_t offset, uint64_t size, uint64_t total) { return offset <= total && size <= total - offset; }

// Where a section's bytes lie in an image.
struct Place {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The 64-bit little-endian section header fields used here.
constexpr size_t kSectionHeaderSize = 64;
constexpr uint32_t kNoBits = 8;  // SHT_NOBITS

// name is an offset into the section name table, not the text itself.
struct Section {
    uint32_t name = 0;
    uint32_t type = 0;
    Place place;
};

// The results of ReadAt are not looked at: LocateSection passes an index below the count the table
// was sized for. A field that could not be read would stay 0.
Section SectionAt(std::span<const unsigned char> table, size_t index) {
    const size_t at = index * kSectionHeaderSize;
    Section s;
    ReadAt(table, at + 0x00, &s.name);
    ReadAt(table, at + 0x04, &s.type);
    ReadAt(table, at + 0x18, &s.place.offset);
    ReadAt(table, at + 0x20, &s.place.size);
    return s;
}

// A SHT_NOBITS section takes no room in the file, so its offset and size describe no bytes there.
// The size limit keeps a header from asking for a huge buffer.
bool Readable(const ElfImage &image, const Section &s) {
    return s.type != kNoBits && s.place.size <= kElfSectionMax && Inside(s.place.offset, s.place.size, image.Size());
}

std::optional<Place> LocateSection(const ElfImage &image, std::string_view name) {
    static constexpr unsigned char kMagic[4] = {0x7F, 'E', 'L', 'F'};
    unsigned char header[64];
    if (!image.ReadAt(0, header, sizeof header) || std::memcmp(header, kMagic, 4) != 0) return std::nullopt;
    // The fixed offsets below belong to the 64-bit layout, so other classes and byte orders are
    // turned away first, whatever this process is itself.
    if (header[EI_CLASS] != ELFCLASS64 || header[EI_DATA] != ELFDATA2LSB) return std::nullopt;
    const std::span<const unsigned char> head(header, sizeof header);
    uint64_t tableOffset = 0;
    uint16_t entrySize = 0, count = 0, namesIndex = 0;
    ReadAt(head, 0x28, &tableOffset);
    ReadAt(head, 0x3A, &entrySize);
    ReadAt(head, 0x3C, &count);
    ReadAt(head, 0x3E, &namesIndex);
    if (entrySize != kSectionHeaderSize || count == 0 || namesIndex >= count) return std::nullopt;
    // count has 16 bits, so the table is at most 65535 * 64 = 4194240 bytes, and it is allocated
    // only once it is known to lie inside the image.
    const uint64_t tableSize = uint64_t{count} * kSectionHeaderSize;
    if (!Inside(tableOffset, tableSize, image.Size())) return std::nullopt;
    std::vector<unsigned char> table(tableSize);
    if (!image.ReadAt(tableOffset, table.data(), table.size())) return std::nullopt;

    const Section names = SectionAt(table, namesIndex);
    if (!Readable(image, names)) return std::nullopt;
    std::vector<unsigned char> nameTable(names.place.size);
    if (!image.ReadAt(names.place.offset, nameTable.data(), nameTable.size())) return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
        const Section s = SectionAt(table, i);
        // A name offset outside the table skips this one section instead of ending the search.
        if (s.name >= nameTable.size()) continue;
        const size_t limit = nameTable.size() - s.name;
        const auto *text = reinterpret_cast<const char *>(nameTable.data() + s.name);
        // The search is bounded by the rest of the table, so a last name without a terminating
        // zero is skipped and not read past the end.
        const auto *end = static_cast<const char *>(std::memchr(text, '\0', limit));
        if (!end || std::string_view(text, static_cast<size_t>(end - text)) != name) continue;
        // The first section with the name decides: if its bytes cannot be used, a later one of the
        // same name is not tried.
        if (!Readable(image, s)) return std::nullopt;
        return s.place;
    }
    return std::nullopt;
}

}  // namespace

bool ElfBytes::ReadAt(uint64_t offset, void *out, size_t size) const {
    if (!Inside(offset, size, bytes_.size())) return false;
    // An empty view may have a null data pointer, which memcpy does not accept even for zero
    // bytes.
    if (size > 0) std::memcpy(out, bytes_.data() + offset, size);
    return true;
}

ElfFile::ElfFile(const std::string &path) {
    // Non-blocking, so that a FIFO under a module's name cannot hold the
    // caller at the open; it is refused just after.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    struct stat info {};
    // The test is made on the open descriptor, so it concerns the very file that will be read,
    // even if the path is replaced meanwhile. size_ is taken at this moment and bounds later
    // reads.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        close(fd);
        return;
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(info.st_size);
}

ElfFile::~ElfFile() {
    if (fd_ >= 0) close(fd_);
}

bool ElfFile::ReadAt(uint64_t offset, void *out, size_t size) const {
    if (fd_ < 0 || !Inside(offset, size, size_)) return false;
    auto *to = static_cast<unsigned char *>(out);
    while (size > 0) {
        // pread may deliver less than asked, so the loop goes on from where it stopped, and a
        // signal just repeats the call. The file position is not used. After a failure, out may be
        // partly filled.
        ssize_t got = pread(fd_, to, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Nothing read: the file got shorter since it was opened.
        if (got <= 0) return false;
        to += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

ModuleImageFault CheckModuleImage(const ElfImage &image) {
    Header header{};
    // Size is tested apart from reading, so a file that is too short counts as NotElf and a failed
    // read as Unreadable.
    if (image.Size() < EI_NIDENT) return ModuleImageFault::NotElf;
    unsigned char ident[EI_NIDENT];
    if (!image.ReadAt(0, ident, sizeof ident)) return ModuleImageFault::Unreadable;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return ModuleImageFault::NotElf;
    // The identity bytes have the same layout in every ELF file, while the rest of the header
    // depends on the class. They must match this process before Header can be laid over the image.
    if (ident[EI_CLASS] != kClass || ident[EI_DATA] != kData || ident[EI_VERSION] != EV_CURRENT)
        return ModuleImageFault::OtherMachine;
    if (image.Size() < sizeof header) return ModuleImageFault::HeadersOutside;
    if (!image.ReadAt(0, &header, sizeof header)) return ModuleImageFault::Unreadable;
    if (header.e_machine != kMachine || header.e_version != EV_CURRENT) return ModuleImageFault::OtherMachine;
    if (header.e_type != ET_DYN) return ModuleImageFault::NotSharedObject;

    const uint64_t size = image.Size();
    // The entry size must equal ProgramHeader because the table is read straight into an array of
    // them. PN_XNUM means that the real count is stored elsewhere; such files are refused.
    if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0 || header.e_phnum == PN_XNUM ||
        !Inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(ProgramHeader), size))
        return ModuleImageFault::HeadersOutside;
    std::vector<ProgramHeader> segments(header.e_phnum);
    if (!image.ReadAt(header.e_phoff, segments.data(), segments.size() * sizeof(ProgramHeader)))
        return ModuleImageFault::Unreadable;

    size_t loadable = 0;
    const ProgramHeader *dynamic = nullptr;
    for (const ProgramHeader &s : segments) {
        if (s.p_type != PT_LOAD && s.p_type != PT_DYNAMIC) continue;
        // More memory than file bytes is normal, as for zero-filled data; the reverse is not.
        // Segments of other types were skipped above and are not checked.
        if (!Inside(s.p_offset, s.p_filesz, size) || s.p_filesz > s.p_memsz) return ModuleImageFault::SegmentOutside;
        if (s.p_type == PT_LOAD)
            ++loadable;
        else
            dynamic = &s;
    }
    if (loadable == 0) return ModuleImageFault::SegmentOutside;
    // The loader reads the dynamic segment where it was mapped: it must lie
    // in the memory of a loadable segment.
    if (dynamic) {
        bool mapped = false;
        for (const ProgramHeader &s : segments) {
            // Leaving out segments that start above the dynamic one keeps the unsigned subtraction
            // below from wrapping. With a segment at 0x1000 of 0x500 bytes, a dynamic part of
            // 0x100 bytes fits at 0x1400 but not at 0x1410, where 0xF0 bytes are left.
            if (s.p_type != PT_LOAD || dynamic->p_vaddr < s.p_vaddr) continue;
            mapped = mapped || Inside(dynamic->p_vaddr - s.p_vaddr, dynamic->p_memsz, s.p_memsz);
        }
        if (!mapped) return ModuleImageFault::SegmentOutside;
    }
    return ModuleImageFault::None;
}

const char *ModuleImageFaultText(ModuleImageFault fault) {
    switch (fault) {
    case ModuleImageFault::None: return "a loadable module";
    case ModuleImageFault::Unreadable: return "the file cannot be read";
    case ModuleImageFault::NotElf: return "not an ELF file";
    case ModuleImageFault::OtherMachine: return "an ELF file for another machine";
    case ModuleImageFault::NotSharedObject: return "not a shared object";
    case ModuleImageFault::HeadersOutside: return "its program headers lie outside the file";
    case ModuleImageFault::SegmentOutside: return "a segment runs past the end of the file";
    }
    return "damaged";
}

// Returns a copy, which stays valid after the image is gone. A missing section and a failed read
// both give nothing, while an empty section gives an empty vector.
std::optional<std::vector<unsigned char>> ReadElfSection(const ElfImage &image, std::string_view name) {
    std::optional<Place> place = LocateSection(image, name);
    if (!place) return std::nullopt;
    std::vector<unsigned char> bytes(place->size);
    if (!image.ReadAt(place->offset, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

// Returns a view into the caller's image without copying, so that memory must outlive the result.
// The temporary ElfBytes is needed just for the search, which yields an offset and a size.
std::optional<std::span<const unsigned char>> FindElfSection(std::span<const unsigned char> image,
                                                             std::string_view name) {
    std::optional<Place> place = LocateSection(ElfBytes(image), name);
    if (!place) return std::nullopt;
    return image.subspan(place->offset, place->size);
}

}  // namespace zel::platform
