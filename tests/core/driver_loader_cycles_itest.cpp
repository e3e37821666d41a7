// Loading, initializing and unloading a driver many times leaves nothing
// behind: neither memory nor open descriptors grow. (How long a cycle
// takes is the benchmark's business.)

#include <gtest/gtest.h>

#include <zel/zel.h>

#include "support/driver_sandbox.h"
#include "support/process_usage.h"

namespace zel::test {
namespace {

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
