// Finding a section in an ELF image: the resource section of a real module
// file, and nothing (and no read past the image) for damaged images.

#include "platform/elf_sections.h"

#include <gtest/gtest.h>

#include <zel/resources.h>

#include <cstring>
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
    ASSERT_TRUE(FindElfSection(image, ZEL_RES_SECTION_NAME).has_value());
    EXPECT_FALSE(FindElfSection(image, "nosuchsection").has_value());

    // Cut anywhere: never a read past the image (ASan watches), and a
    // section that no longer fits is not reported.
    for (size_t cut : {0ul, 16ul, 63ul, 64ul, image.size() / 2, image.size() - 1}) {
        std::vector<unsigned char> truncated(image.begin(), image.begin() + cut);
        auto section = FindElfSection(truncated, ZEL_RES_SECTION_NAME);
        if (section) {
            EXPECT_LE(section->data() + section->size(), truncated.data() + truncated.size());
        }
    }
    // Section headers pointing outside the image.
    std::vector<unsigned char> bad = image;
    uint64_t offset = bad.size() + 1000;
    std::memcpy(bad.data() + 0x28, &offset, sizeof offset);
    EXPECT_FALSE(FindElfSection(bad, ZEL_RES_SECTION_NAME).has_value());
    bad = image;
    uint16_t index = 0xFFFF;
    std::memcpy(bad.data() + 0x3E, &index, sizeof index);
    EXPECT_FALSE(FindElfSection(bad, ZEL_RES_SECTION_NAME).has_value());
    // Not an ELF file, or a 32-bit one.
    std::vector<unsigned char> text(100, 'a');
    EXPECT_FALSE(FindElfSection(text, ZEL_RES_SECTION_NAME).has_value());
    bad = image;
    bad[4] = 1;
    EXPECT_FALSE(FindElfSection(bad, ZEL_RES_SECTION_NAME).has_value());
}

}  // namespace
}  // namespace zel::platform
