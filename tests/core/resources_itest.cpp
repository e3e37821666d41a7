// Texts of a loaded driver module through the public interface: the
// module's instance (as it answers ZM_GET_INSTANCE) leads ZelLoadString to
// the module's own entries.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

#include <zel/zel.h>

#include "support/test_env.h"

namespace {

class LoadedFixture {
public:
    explicit LoadedFixture(const std::string &stem) {
        native_ = dlopen(zel::test::FixturePath(stem).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (native_) main_ = reinterpret_cast<ZelDrvProc>(dlsym(native_, ZEL_DRIVER_ENTRY));
    }
    ~LoadedFixture() {
        if (native_) dlclose(native_);
    }
    ZelDrvProc main() const { return main_; }
    const void *Instance() const {
        const void *instance = nullptr;
        main_(nullptr, ZM_GET_INSTANCE, 0, reinterpret_cast<uintptr_t>(&instance));
        return instance;
    }

private:
    void *native_ = nullptr;
    ZelDrvProc main_ = nullptr;
};

std::string Load(const void *instance, int number, uint16_t size, int32_t *count) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    *count = ZelLoadString(instance, static_cast<int16_t>(-number), buffer, size);
    return buffer;
}

TEST(DriverTexts, LoadedFromTheModulesOwnEntries) {
    LoadedFixture fixture("restexts");
    ASSERT_NE(fixture.main(), nullptr);
    const void *instance = fixture.Instance();
    ASSERT_NE(instance, nullptr);
    int32_t n = 0;
    EXPECT_EQ(Load(instance, 129, 132, &n), "Resource Text Fixture");
    EXPECT_EQ(n, 21);
    EXPECT_EQ(Load(instance, 7000, 132, &n), "The fixture's own error text.");
    EXPECT_EQ(Load(instance, 6097, 132, &n), "056000002601093");
    // The procedure's address leads to the same module.
    EXPECT_EQ(Load(reinterpret_cast<const void *>(fixture.main()), 150, 132, &n), "Fixture Model A");
    // Cut to the buffer.
    EXPECT_EQ(Load(instance, 129, 9, &n), "Resource");
    EXPECT_EQ(n, 8);
}

TEST(DriverTexts, EmptyMissingAndReferencedTexts) {
    LoadedFixture fixture("restexts");
    const void *instance = fixture.Instance();
    int32_t n = -1;
    // An empty text is handed out as a single blank.
    EXPECT_EQ(Load(instance, 200, 132, &n), " ");
    EXPECT_EQ(n, 1);
    // A text the module lacks, including one only the library has.
    EXPECT_EQ(Load(instance, 152, 132, &n), "String not found (-152)");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Load(instance, 4500, 132, &n), "String not found (-4500)");
    // A reference into the localization store reads as the stored text
    // in this build, which carries no translations.
    EXPECT_EQ(Load(instance, 201, 132, &n), "@1234@");
    EXPECT_EQ(n, 6);
}

TEST(DriverTexts, ModulesDoNotSeeEachOthersTexts) {
    LoadedFixture c("restexts");
    LoadedFixture cpp("restexts_cpp");
    int32_t n = 0;
    EXPECT_EQ(Load(c.Instance(), 129, 132, &n), "Resource Text Fixture");
    EXPECT_EQ(Load(cpp.Instance(), 129, 132, &n), "C++ Resource Fixture");
    EXPECT_EQ(Load(cpp.Instance(), 151, 132, &n), "String not found (-151)");
}

TEST(DriverTexts, TheLibraryInstanceGivesTheLibrarysTexts) {
    int32_t n = 0;
    EXPECT_EQ(Load(ZelLibraryInstance(), 4522, 132, &n), "End of zone.");
    LoadedFixture fixture("restexts");
    EXPECT_NE(fixture.Instance(), ZelLibraryInstance());
}

}  // namespace
