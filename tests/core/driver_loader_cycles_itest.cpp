// Loading, initializing and unloading a driver many times leaves nothing
// behind: neither memory nor open descriptors grow. (How long a cycle
// takes is the benchmark's business.)

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count; its allocator is not malloc's.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

#include "core/driver_loader_env.h"

namespace zel::test {
namespace {

size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

size_t OpenDescriptors() {
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

void Cycle(int times) {
    for (int i = 0; i < times; ++i) {
        ZelDrvHandle handle{};
        ASSERT_EQ(ZelDrvLoad(nullptr, "loadmodels", &handle, 0), 0);
        ASSERT_EQ(ZelDrvInitialize(&handle, 0, 0), 0);
        ASSERT_EQ(ZelDrvUnload(&handle), 0);
    }
}

TEST(LoadCycles, TenThousandCyclesGrowNeitherMemoryNorDescriptors) {
    DriverSandbox box;
    box.Install("loadmodels", box.drivers);
    // The driver's own log would grow a file; it is not what is measured.
    ScopedEnv quiet("ZEL_LOADFIX_LOG", std::nullopt);
    // The information cache and the configuration are read and kept once
    // the first cycles ran; what follows must not add to them.
    Cycle(200);
    const size_t bytes = AllocatedBytes();
    const size_t descriptors = OpenDescriptors();
    Cycle(10000);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    const size_t after = AllocatedBytes();
    EXPECT_LE(after, bytes + 16 * 1024) << "grew by " << (after - bytes) << " bytes";
}

}  // namespace
}  // namespace zel::test
