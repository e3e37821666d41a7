// Texts of the sibling module ranges come from the modules of those names
// when they are installed, and from the library's table otherwise.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include <zel/zel.h>

#include "support/error_text.h"
#include "support/test_env.h"

namespace {

using zel::test::ErrorText;

int32_t Packed(int number, uint16_t source) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(-number)) << 16) | source);
}

TEST(SiblingTexts, EachRangeAsksItsOwnModule) {
    zel::test::ScopedEnv env("ZEL_SYSDIR", std::string(ZEL_TEST_FIXTURE_DIR) + "/siblings");
    EXPECT_EQ(ErrorText(Packed(5001, 0x42)), "zelmdln text 5001");
    EXPECT_EQ(ErrorText(-13002), "zelnoten text 13002");
    EXPECT_EQ(ErrorText(Packed(14003, 0)), "zelannot text 14003");
    // The module is there but lacks the text: its answer stands.
    EXPECT_EQ(ErrorText(-5002), "String not found (-5002)");
}

TEST(SiblingTexts, MissingModulesFallBackToTheLibrary) {
    zel::test::TempDir empty;
    zel::test::ScopedEnv env("ZEL_SYSDIR", empty.str());
    EXPECT_EQ(ErrorText(Packed(5001, 0x42)), "String not found (-5001)");
    EXPECT_EQ(ErrorText(-13002), "String not found (-13002)");
}

TEST(SiblingTexts, ImageFileTextsOnlyWhileThatLibraryIsLoaded) {
    EXPECT_EQ(ErrorText(-15005), "String not found (-15005)");
    std::string path = std::string(ZEL_TEST_FIXTURE_DIR) + "/siblings/ZELTIFFN.dll";
    void *native = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(native, nullptr) << dlerror();
    EXPECT_EQ(ErrorText(-15005), "ZELTIFFN image-file text 15005");
    // A number it has no text for (answer 0) reads from the library's table.
    EXPECT_EQ(ErrorText(-15006), "String not found (-15006)");
    dlclose(native);
    EXPECT_EQ(ErrorText(-15005), "String not found (-15005)");
}

}  // namespace
