// Reading module files without loading them: whether an image is a shared
// object this process could load (every loadable segment inside the file),
// and finding a section in it - on real module files, cut and damaged.

#include "platform/elf_sections.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <zel/resources.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace zel::platform {
namespace {

std::vector<unsigned char> FileBytes(const std::string &path) {
    std::string s = test::ReadFile(path);
    return {s.begin(), s.end()};
}

TEST(ElfSection, DamagedImagesGiveNothing) {
    auto image = FileBytes(test::FixturePath("restexts"));
    // The undamaged image has to work first, or the refusals below would prove nothing.
    ASSERT_TRUE(FindElfSection(image, ZEL_RES_SECTION_NAME).has_value());
    EXPECT_FALSE(FindElfSection(image, "nosuchsection").has_value());

    // Cut anywhere: never a read past the image (ASan watches), and a
    // section that no longer fits is not reported.
    for (size_t cut : {0ul, 16ul, 63ul, 64ul, image.size() / 2, image.size() - 1}) {
        // The cut bytes get a buffer of their own, so that a read past the cut leaves the
        // allocation and is noticed. The sizes 63 and 64 lie on either side of a complete 64-bit
        // ELF header.
        std::vector<unsigned char> truncated(image.begin(), image.begin() + cut);
        auto section = FindElfSection(truncated, ZEL_RES_SECTION_NAME);
        // Finding the section is allowed when its bytes survived the cut; what counts is that the
        // returned range ends inside the buffer.
        if (section) {
            EXPECT_LE(section->data() + section->size(), truncated.data() + truncated.size());
        }
    }
    // Section headers pointing outside the image.
    std::vector<unsigned char> bad = image;
    uint64_t offset = bad.size() + 1000;
    // In a 64-bit ELF header these eight bytes are the file offset of the section header table.
    std::memcpy(bad.data() + 0x28, &offset, sizeof offset);
    EXPECT_FALSE(FindElfSection(bad, ZEL_RES_SECTION_NAME).has_value());
    // Starts again from the good image, so that each kind of damage is tested alone.
    bad = image;
    uint16_t index = 0xFFFF;
    // This is the index of the section that holds the section names, without which no section can
    // be found by name.
    std::memcpy(bad.data() + 0x3E, &index, sizeof index);
    EXPECT_FALSE(FindElfSection(bad, ZEL_RES_SECTION_NAME).has_value());
    // Not an ELF file, or a 32-bit one.
    std::vector<unsigned char> text(100, 'a');
    EXPECT_FALSE(FindElfSection(text, ZEL_RES_SECTION_NAME).has_value());
    bad = image;
    bad[4] = 1;
    EXPECT_FALSE(FindElfSection(bad, ZEL_RES_SECTION_NAME).has_value());
}

// ---- Whether an image may be loaded -----------------------------------------

using Image = std::vector<unsigned char>;

// Refers into the image's own bytes, so writing through it damages the image, and resizing the
// image makes the reference invalid. The size is not checked: the image must hold a full header.
ElfW(Ehdr) &HeaderOf(Image &image) { return *reinterpret_cast<ElfW(Ehdr) *>(image.data()); }

// The program headers of an image, to change in place.
ElfW(Phdr) *SegmentsOf(Image &image) {
    // Follows e_phoff as it is now, so segments have to be changed before that field is damaged.
    return reinterpret_cast<ElfW(Phdr) *>(image.data() + HeaderOf(image).e_phoff);
}

// If there is no such segment the test is marked as failed, and the first one is returned because
// a reference must refer to something.
ElfW(Phdr) &First(Image &image, uint32_t type) {
    ElfW(Phdr) *segments = SegmentsOf(image);
    for (size_t i = 0; i < HeaderOf(image).e_phnum; ++i)
        if (segments[i].p_type == type) return segments[i];
    ADD_FAILURE() << "no segment of type " << type;
    return segments[0];
}

// Where the file bytes of the loadable (and dynamic) segments end.
uint64_t SegmentsEnd(Image image) {
    uint64_t end = 0;
    for (size_t i = 0; i < HeaderOf(image).e_phnum; ++i) {
        const ElfW(Phdr) &s = SegmentsOf(image)[i];
        // Uses the size in the file, not the size in memory: a segment may be larger in memory,
        // and that extra part has no bytes in the file.
        if (s.p_type == PT_LOAD || s.p_type == PT_DYNAMIC) end = std::max<uint64_t>(end, s.p_offset + s.p_filesz);
    }
    return end;
}

ModuleImageFault CheckBytes(const Image &image) { return CheckModuleImage(ElfBytes(image)); }

TEST(ModuleImages, DamagedHeadersAreFoundBeforeTheLoaderMapsTheFile) {
    const Image whole = FileBytes(test::FixturePath("restexts"));
    ASSERT_EQ(CheckBytes(whole), ModuleImageFault::None);
    const uint64_t end = SegmentsEnd(whole);
    // Without bytes after the last segment, the case that cuts the file there would remove
    // nothing.
    ASSERT_LT(end, whole.size()) << "the section headers follow the segments";

    using F = ModuleImageFault;
    // Close enough to the top of the range that adding a size wraps round: one program header of
    // 56 bytes would seem to end at offset 39, well inside the file. A check that only compared
    // the sum with the file size would accept it.
    constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max() - 16;
    // Each case spoils a copy of the good module and names the fault expected for it. The last one
    // is the counterpart: losing only what follows the segments is no fault.
    struct Case {
        const char *what;
        std::function<void(Image &)> damage;
        ModuleImageFault fault;
    } cases[] = {
        {"not an ELF file", [](Image &i) { i.assign(200, 'x'); }, F::NotElf},
        {"empty", [](Image &i) { i.clear(); }, F::NotElf},
        {"the identification only", [](Image &i) { i.resize(EI_NIDENT); }, F::HeadersOutside},
        {"another class", [](Image &i) { i[EI_CLASS] = ELFCLASS32; }, F::OtherMachine},
        {"another byte order", [](Image &i) { i[EI_DATA] = ELFDATA2MSB; }, F::OtherMachine},
        {"another version", [](Image &i) { i[EI_VERSION] = 0; }, F::OtherMachine},
        {"another machine", [](Image &i) { HeaderOf(i).e_machine = EM_SPARC; }, F::OtherMachine},
        {"an executable", [](Image &i) { HeaderOf(i).e_type = ET_EXEC; }, F::NotSharedObject},
        {"an object file", [](Image &i) { HeaderOf(i).e_type = ET_REL; }, F::NotSharedObject},
        {"program headers past the end", [](Image &i) { HeaderOf(i).e_phoff = i.size() - 8; }, F::HeadersOutside},
        {"program headers at an offset that wraps", [=](Image &i) { HeaderOf(i).e_phoff = kHuge; },
         F::HeadersOutside},
        {"program headers of another size", [](Image &i) { HeaderOf(i).e_phentsize = 32; }, F::HeadersOutside},
        {"no program headers", [](Image &i) { HeaderOf(i).e_phnum = 0; }, F::HeadersOutside},
        {"extended program header numbering", [](Image &i) { HeaderOf(i).e_phnum = PN_XNUM; }, F::HeadersOutside},
        {"a segment longer than the file", [](Image &i) { First(i, PT_LOAD).p_filesz = i.size(); },
         F::SegmentOutside},
        {"a segment at an offset that wraps", [=](Image &i) { First(i, PT_LOAD).p_offset = kHuge; },
         F::SegmentOutside},
        {"more file bytes than memory", [](Image &i) {
             // Lowering the memory size leaves the range in the file as it was, so only the rule
             // that memory must hold all the file bytes is broken.
             ElfW(Phdr) &s = First(i, PT_LOAD);
             s.p_memsz = s.p_filesz - 1;
         }, F::SegmentOutside},
        {"the dynamic segment past the end", [](Image &i) { First(i, PT_DYNAMIC).p_offset = i.size(); },
         F::SegmentOutside},
        {"the dynamic segment outside the mapped memory", [](Image &i) { First(i, PT_DYNAMIC).p_vaddr += 1u << 30; },
         F::SegmentOutside},
        {"no loadable segment", [](Image &i) {
             // The entries stay in the table as unused ones, so the program headers themselves
             // remain valid and only the lack of loadable segments can be the fault.
             for (size_t k = 0; k < HeaderOf(i).e_phnum; ++k)
                 if (SegmentsOf(i)[k].p_type == PT_LOAD) SegmentsOf(i)[k].p_type = PT_NULL;
         }, F::SegmentOutside},
        {"cut one byte inside its segments", [=](Image &i) { i.resize(end - 1); }, F::SegmentOutside},
        {"cut after its segments (no section headers)", [=](Image &i) { i.resize(end); }, F::None},
    };
    test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image image = whole;
        c.damage(image);
        EXPECT_EQ(CheckBytes(image), c.fault);
        // The same read from a file on disk.
        const std::string path = dir.file("damaged.zln");
        test::WriteFile(path, std::string(image.begin(), image.end()));
        ElfFile file(path);
        // Opening does not judge the contents: even the empty file and the one full of text open,
        // and the check that follows names the fault.
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(CheckModuleImage(file), c.fault);
        // The last case makes this cover None too, so that value also needs a text.
        EXPECT_NE(std::string(ModuleImageFaultText(c.fault)), "");
    }
}

// Every cut of a real module: loadable only when it still holds every
// byte of its segments.
TEST(ModuleImages, ACutFileIsLoadableOnlyWithItsSegmentsWhole) {
    const Image whole = FileBytes(test::FixturePath("restexts"));
    const uint64_t end = SegmentsEnd(whole);
    // Runs up to and including the full size, so the uncut module is tested as well. The result
    // may change only once, at the end of the last segment.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        const bool loadable =
            CheckModuleImage(ElfBytes(std::span<const unsigned char>(whole).first(cut))) == ModuleImageFault::None;
        ASSERT_EQ(loadable, cut >= end) << "cut at " << cut << " of " << whole.size();
    }
}

TEST(ModuleImages, OnlyRegularFilesAreOpened) {
    test::TempDir dir;
    const std::string fifo = dir.file("fifo.zln");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Neither blocks waiting for a writer nor reads as a module.
    EXPECT_FALSE(ElfFile(fifo).IsOpen());
    // A file that did not open is reported as not being ELF; there is no separate fault for it
    // here.
    EXPECT_EQ(CheckModuleImage(ElfFile(fifo)), ModuleImageFault::NotElf);
    EXPECT_FALSE(ElfFile(dir.str()).IsOpen());
    EXPECT_FALSE(ElfFile(dir.file("missing.zln")).IsOpen());
    EXPECT_FALSE(ReadElfSection(ElfFile(fifo), ZEL_RES_SECTION_NAME));
    // A real module, read piece by piece.
    ElfFile module(test::FixturePath("restexts"));
    ASSERT_TRUE(module.IsOpen());
    auto section = ReadElfSection(module, ZEL_RES_SECTION_NAME);
    ASSERT_TRUE(section);
    // These bytes must outlive inMemory, which points into them.
    auto bytes = FileBytes(test::FixturePath("restexts"));
    auto inMemory = FindElfSection(bytes, ZEL_RES_SECTION_NAME);
    ASSERT_TRUE(inMemory);
    // Given both ends of each range, std::equal compares the lengths as well, so a section read
    // short does not pass.
    EXPECT_TRUE(std::equal(section->begin(), section->end(), inMemory->begin(), inMemory->end()));
}

}  // namespace
}  // namespace zel::platform
