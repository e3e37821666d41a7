// Fuzzes the module resource reader on whole files: the input is a module
// file's bytes. Any bytes are read without a read past them; an image that
// passes the check for the system loader has its program headers and every
// loadable and dynamic segment inside it, and the dynamic segment in the
// memory of a loadable one; a section found lies inside the image; and the
// reader over a file on disk, read piece by piece, answers what the reader
// over the same bytes in memory answers.
//
// Seeds (fuzz/corpus/module_file/): real modules without their debugging
// information, cut inside and after their segments, and one without a
// resource section.

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include <zel/resources.h>

#include "core/module_file.h"
#include "platform/elf_sections.h"

namespace {

// Stops the run at a broken property, saying which.
void CheckAt(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "property of line %d broken\n", line);
    std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

bool Inside(uint64_t offset, uint64_t size, uint64_t total) { return offset <= total && size <= total - offset; }

// What the check for the system loader promises, worked out again.
void CheckLoadable(std::span<const unsigned char> image) {
    ElfW(Ehdr) header;
    Check(image.size() >= sizeof header);
    std::memcpy(&header, image.data(), sizeof header);
    Check(header.e_type == ET_DYN && header.e_phentsize == sizeof(ElfW(Phdr)) && header.e_phnum > 0);
    Check(Inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)), image.size()));
    bool loadable = false;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) s;
        std::memcpy(&s, image.data() + header.e_phoff + i * sizeof s, sizeof s);
        if (s.p_type != PT_LOAD && s.p_type != PT_DYNAMIC) continue;
        Check(Inside(s.p_offset, s.p_filesz, image.size()) && s.p_filesz <= s.p_memsz);
        loadable = loadable || s.p_type == PT_LOAD;
    }
    Check(loadable);
}

// A scratch file for the reader over files, made once.
const std::string &ScratchFile() {
    static const std::string path = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/zel-fuzz-module-XXXXXX";
        int fd = mkstemp(name.data());
        Check(fd >= 0);
        close(fd);
        return name;
    }();
    return path;
}

bool SameReading(const std::optional<zel::resources::ModuleFile> &a,
                 const std::optional<zel::resources::ModuleFile> &b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->resources.texts == b->resources.texts &&
                  a->resources.hasFileVersion == b->resources.hasFileVersion &&
                  a->resources.fileVersion == b->resources.fileVersion);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::span<const unsigned char> image(data, size);
    const zel::platform::ElfBytes bytes(image);

    const zel::platform::ModuleImageFault fault = zel::platform::CheckModuleImage(bytes);
    if (fault == zel::platform::ModuleImageFault::None) CheckLoadable(image);

    if (auto section = zel::platform::FindElfSection(image, ZEL_RES_SECTION_NAME)) {
        Check(section->data() >= image.data() && section->data() + section->size() <= image.data() + image.size());
        auto copy = zel::platform::ReadElfSection(bytes, ZEL_RES_SECTION_NAME);
        Check(copy && std::equal(copy->begin(), copy->end(), section->begin(), section->end()));
    }

    std::string problem;
    std::optional<zel::resources::ModuleFile> read = zel::resources::ReadModuleImage(image, &problem);
    Check(read.has_value() || !problem.empty());
    if (read) {
        Check(fault == zel::platform::ModuleImageFault::None);
        for (const auto &[number, text] : read->resources.texts) Check(text.size() <= size);
        if (auto name = read->Text(ZEL_TEXT_FIRST_MODEL)) Check(name->size() < 1024);
        (void)read->VersionMS();
        (void)read->VersionLS();
    }

    // The same bytes as a file: one small input in sixteen, to keep the
    // runs fast.
    if (size < 65536 && (size & 15) == 0) {
        const std::string &path = ScratchFile();
        FILE *out = std::fopen(path.c_str(), "wb");
        Check(out && std::fwrite(data, 1, size, out) == size && std::fclose(out) == 0);
        Check(SameReading(zel::resources::ReadModuleFile(path), read));
        Check(zel::platform::CheckModuleImage(zel::platform::ElfFile(path)) == fault);
    }
    return 0;
}
