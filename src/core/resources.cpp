/*
 * Turns a module's run of resource entries into numbered texts and a file version. Walk checks the
 * layout and hands each entry to a visitor; ParseEntries and LoadedModuleText supply the visitors
 * that decide what to keep. For a loaded module, DescriptorOf finds the run and also passes back
 * an open module handle, which its callers close only after the wanted data has been copied out.
 * Nothing is cached, so each call walks the run afresh.
 */
#include "core/resources.h"

#include <zel/resources.h>

#include <cstring>

#include "platform/common.h"
#include "platform/modules.h"

namespace zel::resources {
namespace {

// Rounds up to a multiple of four: 21 becomes 24, while 24 stays as it is.
size_t AlignUp4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Walks the entries, calling visit(head, payload) for each; false when the
// run is malformed.
template <typename Visit>
bool Walk(std::span<const unsigned char> bytes, Visit visit) {
    size_t at = 0;
    while (at + sizeof(uint32_t) <= bytes.size()) {
        uint32_t word = 0;
        ReadAt(bytes, at, &word);
        if (word == 0) {  // padding the compiler or linker put between entries
            at += sizeof(uint32_t);
            continue;
        }
        ZelResourceEntry head{};
        if (word != ZEL_RES_MAGIC || !ReadAt(bytes, at, &head)) return false;
        size_t payloadAt = at + sizeof head;
        // The size is compared with the bytes left instead of being added to the offset, so a huge
        // size cannot wrap round. With 40 bytes and a payload at 16, a size of 24 passes and 25 is
        // refused.
        if (head.size > bytes.size() - payloadAt) return false;
        if (!visit(head, bytes.subspan(payloadAt, head.size))) return false;
        // Rounding may carry the offset past the end when the last entry has no padding; the loop
        // condition then simply ends the walk.
        at = AlignUp4(payloadAt + head.size);
    }
    return true;
}

// On success *native holds an open handle that the caller must close; on failure it is null and
// nothing is left open.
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

// The subtraction cannot go negative, because DescriptorOf refuses a block whose end lies before
// its begin.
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
            if (!ReadAt(payload, 0, &format) || format != ZEL_RES_FORMAT) return false;
            sawModule = true;
            return true;
        }
        case ZEL_RES_KIND_TEXT: {
            // The payload is the text with its terminator; stop at the first
            // zero in case a text was declared with an embedded one.
            size_t n = 0;
            while (n < payload.size() && payload[n] != 0) ++n;
            // A repeated id overwrites the earlier text, so the last one stands.
            result.texts[head.id].assign(reinterpret_cast<const char *>(payload.data()), n);
            return true;
        }
        case ZEL_RES_KIND_FILE_VERSION:
            // Four 16-bit parts need eight bytes; a shorter payload invalidates the whole run, a
            // longer one has its tail ignored.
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
        // The walk goes on after a match, since a malformed entry or an absent module entry
        // further along must still void the answer.
        return true;
    });
    platform::CloseModule(native);
    if (!ok || !sawModule) return std::nullopt;
    return text;
}

}  // namespace zel::resources
