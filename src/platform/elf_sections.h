// Platform stand-in for reading a module file's own sections: the bytes of
// one named section of an ELF image, found without loading the file.
#ifndef ZEL_PLATFORM_ELF_SECTIONS_H
#define ZEL_PLATFORM_ELF_SECTIONS_H

#include <optional>
#include <span>
#include <string_view>

namespace zel::platform {

// The bytes of the named section of a 64-bit little-endian ELF image, or
// nothing when the image is not such a file or has no such section. Every
// offset and size read from the image is checked against its length.
std::optional<std::span<const unsigned char>> FindElfSection(std::span<const unsigned char> image,
                                                             std::string_view name);

}  // namespace zel::platform

#endif
