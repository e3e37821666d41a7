// The driver loader's internals: comparing version stamps, the section
// name of a driver, what a memory shortage at each step leaves, the debug
// lines of a driver load, and the description of module files it is given
// to choose a directory.

#include "core/driver_loader.h"

#include <zel/zel.h>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "core/module_loader.h"
#include "platform/ini.h"
#include "runtime/config.h"
#include "runtime/hooks.h"
#include "runtime/memory_internal.h"
#include "support/driver_sandbox.h"

namespace zel::loader {
namespace {

using test::AllZero;
using test::DriverSandbox;

TEST(VersionStamps, AreComparedAsTheVersionsTheyStandFor) {
    struct Case {
        const char *stamp;
        bool newer;
    } cases[] = {
        {"", false},
        {ZEL_VERSION_STAMP, false},
        {"056000002601094", true},
        {"056000002601092", false},
        {"056000102600000", true},  // minor 1 beats build and revision
        {"055999999999999", false},
        // Eight digits name major and minor: as text "00570000" sorts
        // before "056...", as a version 57.0 is newer than 56.0.
        {"00570000", true},
        {"00560000", false},
        {"00560001", true},
        // Nothing to parse: the text decides, as it always did.
        {"abc", true},
        {"0000000000000000", false},
    };
    for (const Case &c : cases) EXPECT_EQ(NeedsNewerLibrary(c.stamp), c.newer) << c.stamp;
}

TEST(DriverSections, DropTheExtensionAndKeepTheArgument) {
    struct Case {
        const char *name;
        const char *section;
    } cases[] = {
        {"SCANNER", "SCANNER"},
        {"SCANNER.ZLN", "SCANNER"},
        {"SCANNER.ZLN,25E", "SCANNER,25E"},
        {"scanner.v2.zln", "scanner.v2"},
        {"SCAN,arg.with.dots", "SCAN,arg.with.dots"},
        {"dir.d/SCAN.ZLN", "dir.d/SCAN"},
        {"E:\\MY,DRIVERS\\SCAN.ZLN,1", "E:\\MY,DRIVERS\\SCAN,1"},
        {"dir.d/SCAN", "dir.d/SCAN"},
    };
    for (const Case &c : cases) EXPECT_EQ(WithoutExtension(c.name), c.section) << c.name;
}

class Shortage : public ::testing::Test {
protected:
    void TearDown() override { memory::FailAllocationNumber(0); }
    DriverSandbox box;
};

TEST_F(Shortage, OfTheCompanionBlockLeavesNothingLoaded) {
    box.Install("loadcomp", box.drivers);
    box.Install("loadmate", box.drivers);
    ZelDrvHandle handle{};
    memory::FailAllocationNumber(1);
    EXPECT_EQ(ZelDrvLoad(nullptr, "loadcomp", &handle, 0), ZERR_NO_MEMORY);
    memory::FailAllocationNumber(0);
    EXPECT_TRUE(AllZero(handle));
    EXPECT_EQ(box.Log(), (std::vector<std::string>{"loadcomp load", "loadcomp 101", "loadcomp unload"}));
}

TEST_F(Shortage, ForAnInnerHandleOfAPipeUnloadsWhatWasLoaded) {
    box.Install("loadfix", box.drivers);
    box.Install("loadmodels", box.drivers);
    box.Install("loadclass", box.drivers);
    // The pipe's first allocations: the tail's handle, the tail's memory
    // probe, the middle's handle.
    for (long n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        box.ClearLog();
        ZelDrvHandle head{};
        memory::FailAllocationNumber(n);
        EXPECT_EQ(ZelDrvLoadInitPipe(nullptr, "loadfix|loadmodels|loadclass", &head, 0), ZERR_NO_MEMORY);
        memory::FailAllocationNumber(0);
        EXPECT_TRUE(AllZero(head));
        EXPECT_EQ(box.Count("loadclass load"), box.Count("loadclass unload"));
        EXPECT_EQ(box.Count("loadmodels load"), 0u);
    }
}

TEST_F(Shortage, AtInitializeFailsBeforeTheDriverIsAsked) {
    box.Install("loadfix", box.drivers);
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadfix", &handle, 0), 0);
    memory::FailAllocationNumber(1);
    EXPECT_EQ(ZelDrvInitialize(&handle, 0, 0), ZERR_NO_MEMORY);
    memory::FailAllocationNumber(0);
    EXPECT_EQ(box.Count("loadfix 520"), 0u);
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

std::string HandleText(const void *module) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<uintptr_t>(module));
    return text;
}

// The driver loader writes its own load line, once, and the module loader
// stays quiet for that load; the companion's line is the module loader's.
TEST(DriverLoadLines, OneLinePerModuleLoadAndUnload) {
    DriverSandbox box;
    box.Install("loadcomp", box.drivers);
    box.Install("loadmate", box.drivers);
    config::ForgetSharedDirectory();
    DriverSandbox::Setscan("Options", "DebugLoads", "1");
    modules::ForgetDebugLoads();
    ZelDrvHandle handle{};
    ::testing::internal::CaptureStderr();
    int32_t r = ZelDrvLoad(nullptr, "loadcomp", &handle, 0);
    void *module = handle.hModule;
    void *companion = handle.Companion ? handle.Companion->hModule : nullptr;
    ZelDrvUnload(&handle);
    std::string lines = ::testing::internal::GetCapturedStderr();
    modules::ForgetDebugLoads();
    ASSERT_EQ(r, 0);
    EXPECT_EQ(lines, "ZelModuleLoad: " + box.drivers + "/loadcomp.zln  Handle: " + HandleText(module) + "\n" +
                         "ZelModuleLoad: " + box.drivers + "/loadmate.zln  Handle: " + HandleText(companion) + "\n" +
                         "Unloaded Handle: " + HandleText(companion) + "\n" + "Unloaded Handle: " +
                         HandleText(module) + "\n");
}


// ---- The description the directory choice is given -----------------------

// The loader asks the selection layer for versions through a hook; the
// static library must carry the wiring that sets it, or every program that
// links it would choose directories by the module search alone.
TEST(DirectoryChoiceHook, IsWiredInTheStaticLibraryToo) {
    DriverSandbox box;
    box.Install("loadv2/loadscan", box.drivers, "loadscan.zln");
    box.Install("loadv1/loadscan", box.zelhome, "loadscan.zln");
    ASSERT_NE(hooks::moduleVersion.Get(), nullptr);
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadscan", &handle, 0), 0);
    EXPECT_EQ(test::ModuleFileOf(reinterpret_cast<const void *>(handle.lpfnProc)), box.drivers + "/loadscan.zln");
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

// What the hook answers decides, not what the files hold, and each
// candidate file is asked for once.
std::vector<std::string> askedPaths;
std::string newerPath;

int32_t FakeVersions(const char *path, uint32_t *versionMS, uint32_t *versionLS, char *stamp) {
    askedPaths.push_back(path);
    *versionMS = path == newerPath ? 9 : 1;
    *versionLS = 0;
    stamp[0] = '\0';
    return 0;
}

TEST(DirectoryChoiceHook, ItsAnswersChooseTheDirectory) {
    DriverSandbox box;
    box.Install("loadv2/loadscan", box.drivers, "loadscan.zln");
    std::string home = box.Install("loadv1/loadscan", box.zelhome, "loadscan.zln");
    askedPaths.clear();
    newerPath = home;
    {
        hooks::ScopedHook replaced(hooks::moduleVersion, &FakeVersions);
        ZelDrvHandle handle{};
        ASSERT_EQ(ZelDrvLoad(nullptr, "loadscan", &handle, 0), 0);
        EXPECT_EQ(test::ModuleFileOf(reinterpret_cast<const void *>(handle.lpfnProc)), home);
        EXPECT_EQ(ZelDrvUnload(&handle), 0);
    }
    EXPECT_EQ(askedPaths, (std::vector<std::string>{box.drivers + "/loadscan.zln", home}));
    EXPECT_NE(hooks::moduleVersion.Get(), &FakeVersions);
}

}  // namespace
}  // namespace zel::loader
