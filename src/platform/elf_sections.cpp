#include "platform/elf_sections.h"

#include <cstdint>
#include <cstring>

#include "platform/common.h"

namespace zel::platform {

std::optional<std::span<const unsigned char>> FindElfSection(std::span<const unsigned char> image,
                                                             std::string_view name) {
    // ELF64 header fields used here, by offset.
    static constexpr unsigned char kMagic[4] = {0x7F, 'E', 'L', 'F'};
    if (image.size() < 64 || std::memcmp(image.data(), kMagic, 4) != 0) return std::nullopt;
    if (image[4] != 2 /* ELFCLASS64 */ || image[5] != 1 /* little-endian */) return std::nullopt;
    uint64_t shoff = 0;
    uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
    ReadAt(image, 0x28, &shoff);
    ReadAt(image, 0x3A, &shentsize);
    ReadAt(image, 0x3C, &shnum);
    ReadAt(image, 0x3E, &shstrndx);
    if (shentsize < 64 || shnum == 0 || shstrndx >= shnum) return std::nullopt;
    if (shoff > image.size() || (image.size() - shoff) / shentsize < shnum) return std::nullopt;

    struct Section {
        uint32_t name;
        uint32_t type;
        uint64_t offset;
        uint64_t size;
    };
    auto section = [&](uint16_t index) {
        size_t at = shoff + static_cast<size_t>(index) * shentsize;
        Section s{};
        ReadAt(image, at + 0x00, &s.name);
        ReadAt(image, at + 0x04, &s.type);
        ReadAt(image, at + 0x18, &s.offset);
        ReadAt(image, at + 0x20, &s.size);
        return s;
    };
    auto inImage = [&](const Section &s) {
        return s.offset <= image.size() && s.size <= image.size() - s.offset;
    };
    Section names = section(shstrndx);
    if (!inImage(names)) return std::nullopt;
    auto nameTable = image.subspan(names.offset, names.size);
    for (uint16_t i = 0; i < shnum; ++i) {
        Section s = section(i);
        if (s.name >= nameTable.size()) continue;
        size_t limit = nameTable.size() - s.name;
        auto *text = reinterpret_cast<const char *>(nameTable.data() + s.name);
        auto *end = static_cast<const char *>(std::memchr(text, '\0', limit));
        size_t length = end ? static_cast<size_t>(end - text) : limit;
        if (length == limit || std::string_view(text, length) != name) continue;
        if (s.type == 8 /* SHT_NOBITS */ || !inImage(s)) return std::nullopt;
        return image.subspan(s.offset, s.size);
    }
    return std::nullopt;
}

}  // namespace zel::platform
