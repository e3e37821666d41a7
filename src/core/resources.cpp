#include "core/resources.h"

#include <zel/resources.h>

#include <cstring>

#include "platform/modules.h"
#include "runtime/bounded_copy.h"

namespace zel::resources {
namespace {

template <typename T>
bool Read(std::span<const unsigned char> bytes, size_t offset, T *out) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(out, bytes.data() + offset, sizeof(T));
    return true;
}

size_t AlignUp4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Walks the entries, calling visit(head, payload) for each; false when the
// run is malformed.
template <typename Visit>
bool Walk(std::span<const unsigned char> bytes, Visit visit) {
    size_t at = 0;
    while (at + sizeof(uint32_t) <= bytes.size()) {
        uint32_t word = 0;
        Read(bytes, at, &word);
        if (word == 0) {  // padding the compiler or linker put between entries
            at += sizeof(uint32_t);
            continue;
        }
        ZelResourceEntry head{};
        if (word != ZEL_RES_MAGIC || !Read(bytes, at, &head)) return false;
        size_t payloadAt = at + sizeof head;
        if (head.size > bytes.size() - payloadAt) return false;
        if (!visit(head, bytes.subspan(payloadAt, head.size))) return false;
        at = AlignUp4(payloadAt + head.size);
    }
    return true;
}

const ZelResourceBlock *DescriptorOf(const void *instance, void **native) {
    *native = nullptr;
    void *base = platform::ModuleBaseOf(instance);
    if (!base) return nullptr;
    std::string path = platform::ModulePathOf(base);
    void *handle = platform::OpenLoadedModule(path);
    if (!handle) return nullptr;
    auto *block =
        static_cast<const ZelResourceBlock *>(platform::ModuleSymbol(handle, ZEL_RES_DESCRIPTOR));
    // dlsym also searches the module's dependencies: only a descriptor that
    // lies in this very module describes it.
    if (!block || platform::ModuleBaseOf(block) != base || block->magic != ZEL_RES_MAGIC ||
        block->format != ZEL_RES_FORMAT || !block->begin || !block->end ||
        block->end < block->begin) {
        platform::CloseModule(handle);
        return nullptr;
    }
    *native = handle;
    return block;
}

std::span<const unsigned char> BytesOf(const ZelResourceBlock *block) {
    auto *begin = static_cast<const unsigned char *>(block->begin);
    auto *end = static_cast<const unsigned char *>(block->end);
    return {begin, static_cast<size_t>(end - begin)};
}

}  // namespace

std::optional<ModuleResources> ParseEntries(std::span<const unsigned char> bytes) {
    ModuleResources result;
    bool sawModule = false;
    bool ok = Walk(bytes, [&](const ZelResourceEntry &head, std::span<const unsigned char> payload) {
        switch (head.kind) {
        case ZEL_RES_KIND_MODULE: {
            uint32_t format = 0;
            if (!Read(payload, 0, &format) || format != ZEL_RES_FORMAT) return false;
            sawModule = true;
            return true;
        }
        case ZEL_RES_KIND_TEXT: {
            // The payload is the text with its terminator; stop at the first
            // zero in case a text was declared with an embedded one.
            size_t n = 0;
            while (n < payload.size() && payload[n] != 0) ++n;
            result.texts[head.id].assign(reinterpret_cast<const char *>(payload.data()), n);
            return true;
        }
        case ZEL_RES_KIND_FILE_VERSION:
            if (payload.size() < sizeof result.fileVersion) return false;
            std::memcpy(result.fileVersion.data(), payload.data(), sizeof result.fileVersion);
            result.hasFileVersion = true;
            return true;
        default:
            return true;  // a later kind of entry: skip it
        }
    });
    if (!ok || !sawModule) return std::nullopt;
    return result;
}

std::optional<std::span<const unsigned char>> FindElfSection(std::span<const unsigned char> image,
                                                             std::string_view name) {
    // ELF64 header fields used here, by offset.
    static constexpr unsigned char kMagic[4] = {0x7F, 'E', 'L', 'F'};
    if (image.size() < 64 || std::memcmp(image.data(), kMagic, 4) != 0) return std::nullopt;
    if (image[4] != 2 /* ELFCLASS64 */ || image[5] != 1 /* little-endian */) return std::nullopt;
    uint64_t shoff = 0;
    uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
    Read(image, 0x28, &shoff);
    Read(image, 0x3A, &shentsize);
    Read(image, 0x3C, &shnum);
    Read(image, 0x3E, &shstrndx);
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
        Read(image, at + 0x00, &s.name);
        Read(image, at + 0x04, &s.type);
        Read(image, at + 0x18, &s.offset);
        Read(image, at + 0x20, &s.size);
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
        size_t length = BoundedLength(text, limit);
        if (length == limit || std::string_view(text, length) != name) continue;
        if (s.type == 8 /* SHT_NOBITS */ || !inImage(s)) return std::nullopt;
        return image.subspan(s.offset, s.size);
    }
    return std::nullopt;
}

std::optional<ModuleResources> OfLoadedModule(const void *instance) {
    void *native = nullptr;
    const ZelResourceBlock *block = DescriptorOf(instance, &native);
    if (!block) return std::nullopt;
    auto parsed = ParseEntries(BytesOf(block));
    platform::CloseModule(native);
    return parsed;
}

std::optional<std::string> LoadedModuleText(const void *instance, int number) {
    void *native = nullptr;
    const ZelResourceBlock *block = DescriptorOf(instance, &native);
    if (!block) return std::nullopt;
    std::optional<std::string> text;
    bool sawModule = false;
    bool ok = Walk(BytesOf(block), [&](const ZelResourceEntry &head,
                                       std::span<const unsigned char> payload) {
        if (head.kind == ZEL_RES_KIND_MODULE) sawModule = true;
        if (head.kind == ZEL_RES_KIND_TEXT && head.id == number && !text) {
            size_t n = 0;
            while (n < payload.size() && payload[n] != 0) ++n;
            text.emplace(reinterpret_cast<const char *>(payload.data()), n);
        }
        return true;
    });
    platform::CloseModule(native);
    if (!ok || !sawModule) return std::nullopt;
    return text;
}

}  // namespace zel::resources
