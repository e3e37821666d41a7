// Module resources read straight from a module file (no code of it runs)
// and the robustness of the entry reader against damaged input.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <zel/resources.h>

#include "core/resources.h"
#include "platform/elf_sections.h"
#include "support/test_env.h"

namespace {

using zel::platform::FindElfSection;
using zel::resources::ParseEntries;

// The bytes are copied into unsigned char, the element type that Builder's runs use as well, so
// both kinds of test hand the reader the same sort of input.
std::vector<unsigned char> FileBytes(const std::string &path) {
    std::string s = zel::test::ReadFile(path);
    return {s.begin(), s.end()};
}

// An empty result has two possible causes: the image has no section of that name, or ParseEntries
// rejected what it holds. The image is local and gone on return, so the result has to own its
// texts.
std::optional<zel::resources::ModuleResources> FromFile(const std::string &path) {
    auto image = FileBytes(path);
    auto section = FindElfSection(image, ZEL_RES_SECTION_NAME);
    if (!section) return std::nullopt;
    return ParseEntries(*section);
}

TEST(ModuleResourcesFromFile, CModuleTextsAndVersion) {
    auto res = FromFile(zel::test::FixturePath("restexts"));
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->texts.at(128), "RESTEXTS Version 3.1");
    EXPECT_EQ(res->texts.at(129), "Resource Text Fixture");
    EXPECT_EQ(res->texts.at(150), "Fixture Model A");
    EXPECT_EQ(res->texts.at(151), "Fixture Model B");
    // An empty text is still an entry: 200 is present and reads as "", while 152 below is absent.
    // That one is asked for with count, because at would throw.
    EXPECT_EQ(res->texts.at(200), "");
    EXPECT_EQ(res->texts.at(6097), "056000002601093");
    EXPECT_EQ(res->texts.count(152), 0u);
    ASSERT_TRUE(res->hasFileVersion);
    EXPECT_EQ(res->fileVersion, (std::array<uint16_t, 4>{3, 1, 4, 15}));
}

TEST(ModuleResourcesFromFile, CppModuleWithoutVersion) {
    auto res = FromFile(zel::test::FixturePath("restexts_cpp"));
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->texts.at(129), "C++ Resource Fixture");
    EXPECT_EQ(res->texts.at(150), "C++ Model");
    EXPECT_FALSE(res->hasFileVersion);
}

// Builds a run of entries byte by byte and checks nothing, so a test can damage the run at a known
// offset.
struct Builder {
    std::vector<unsigned char> bytes;
    // Appends header, payload and zeros up to the next multiple of four. The size in the header
    // leaves the padding out: "abc" with size 3 takes four payload bytes but still says 3.
    void Entry(uint16_t kind, uint16_t id, const void *payload, uint32_t size, uint32_t magic = ZEL_RES_MAGIC) {
        ZelResourceEntry head{magic, kind, id, size};
        auto *h = reinterpret_cast<const unsigned char *>(&head);
        bytes.insert(bytes.end(), h, h + sizeof head);
        auto *p = static_cast<const unsigned char *>(payload);
        bytes.insert(bytes.end(), p, p + size);
        while (bytes.size() % 4) bytes.push_back(0);
    }
    void Module() {
        uint32_t format = ZEL_RES_FORMAT;
        Entry(ZEL_RES_KIND_MODULE, 0, &format, 4);
    }
    // The terminator counts as payload, so "Name" has size 5 and is followed by three padding
    // bytes.
    void Text(uint16_t id, const char *text) { Entry(ZEL_RES_KIND_TEXT, id, text, std::strlen(text) + 1); }
};

TEST(ResourceEntries, PaddingBetweenEntriesAndUnknownKindsAreSkipped) {
    Builder b;
    b.Module();
    for (int i = 0; i < 3; ++i) b.bytes.insert(b.bytes.end(), {0, 0, 0, 0});
    b.Text(129, "Name");
    b.Entry(99, 1, "abc", 3);  // a kind from a later format
    b.Text(150, "Model");
    auto res = ParseEntries(b.bytes);
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->texts.size(), 2u);
    EXPECT_EQ(res->texts.at(150), "Model");
}

TEST(ResourceEntries, DamagedRunsAreRejected) {
    {
        Builder b;  // no module entry
        b.Text(129, "Name");
        EXPECT_FALSE(ParseEntries(b.bytes).has_value());
    }
    {
        Builder b;  // an entry that runs past the end
        b.Module();
        b.Text(129, "Name");
        // The last four bytes are three of padding and the terminator of "Name". Cutting three
        // would remove padding only; the fourth makes the size of 5 reach one byte past the end.
        b.bytes.resize(b.bytes.size() - 4);
        EXPECT_FALSE(ParseEntries(b.bytes).has_value());
    }
    {
        Builder b;  // a size that would wrap
        b.Module();
        b.Entry(ZEL_RES_KIND_TEXT, 1, "x", 1);
        uint32_t huge = 0xFFFFFFF0u;
        // The payload "x" and its padding fill the last four bytes and the size field lies just
        // before them, hence the offset of eight from the end.
        std::memcpy(b.bytes.data() + b.bytes.size() - 8, &huge, 4);  // its size field
        EXPECT_FALSE(ParseEntries(b.bytes).has_value());
    }
    {
        Builder b;  // garbage where an entry should start
        b.Module();
        // Zero bytes would pass as padding between entries; these are nonzero.
        b.bytes.insert(b.bytes.end(), {1, 2, 3, 4});
        EXPECT_FALSE(ParseEntries(b.bytes).has_value());
    }
    {
        Builder b;  // a module entry of another format
        uint32_t format = ZEL_RES_FORMAT + 1;
        b.Entry(ZEL_RES_KIND_MODULE, 0, &format, 4);
        EXPECT_FALSE(ParseEntries(b.bytes).has_value());
    }
    {
        Builder b;  // a file version entry too short for four numbers
        b.Module();
        // Four 16-bit numbers need eight bytes, and this payload has four.
        b.Entry(ZEL_RES_KIND_FILE_VERSION, 0, "abcd", 4);
        EXPECT_FALSE(ParseEntries(b.bytes).has_value());
    }
}

TEST(ResourceEntries, ATextWithoutTerminatorStopsAtItsPayload) {
    Builder b;
    b.Module();
    // Entry is called directly because Text would add the terminator.
    b.Entry(ZEL_RES_KIND_TEXT, 5, "abc", 3);
    auto res = ParseEntries(b.bytes);
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->texts.at(5), "abc");
}

}  // namespace
