// Installing the test driver set over an older one while each write of
// zelinstall fails in turn: whatever fails, every file is either as it
// was or as a whole install leaves it, and nothing else is left behind.

#include <zel/zel.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "install_env.h"
#include "programs.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// Puts a snapshot back in place under root (the parts it covers).
void Restore(const fs::path &root, const Tree &tree) {
    for (const char *part : {"home", "sys", "shared"}) fs::remove_all(root / part);
    for (const auto &[name, entry] : tree) {
        if (entry.directory)
            fs::create_directories(root / name);
        else {
            fs::create_directories((root / name).parent_path());
            WriteFile(root / name, entry.contents);
        }
    }
}

Tree InstallArea(const fs::path &root) {
    Tree tree;
    for (const char *part : {"home", "sys", "shared"})
        for (auto &[name, entry] : Snapshot(root / part)) tree[std::string(part) + "/" + name] = entry;
    for (const char *part : {"home", "sys", "shared"}) tree[part] = TreeEntry{true, {}};
    return tree;
}

class FailingWrites : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        LayOutDriverSet(root.path(), "disk-v1", 1);
        LayOutDriverSet(root.path(), "disk-v2", 2);
        for (const char *sub : {"home/.config", "sys", "shared"}) fs::create_directories(root.path() / sub);
        env = RootEnvironment(root.str());
    }

    ProgramResult Install(const std::string &disk, const std::map<std::string, std::string> &extra = {}) {
        std::map<std::string, std::string> runEnv = env;
        for (const auto &[name, value] : extra) runEnv[name] = value;
        return RunProgram(ZELINSTALL_PROGRAM, {"--defaults", "--quiet", root.file(disk + "/INSTSCAN.ZLN")}, runEnv,
                          root.str());
    }

    TempDir root;
    TempDir scratch;
    std::map<std::string, std::string> env;
};

TEST_P(FailingWrites, LeaveEveryFileWholeAndNothingBehind) {
    const bool inUse = GetParam();
    ASSERT_EQ(Install("disk-v1").status, 0);
    // Files the second install rewrites rather than leaves: the search-path
    // file with a line of the user's, the INI files without their entries.
    const std::string config = root.file("home/.config");
    WriteFile(config + "/environment.d/60-zel-path.conf", "# mine\nEDITOR=vi\n");
    WriteFile(config + "/zel/instscan.ini", "[Installed]\nOther=1\n");
    WriteFile(config + "/zel/SETSCAN.INI", "[INSTSCAN]\nWidth=10\n");
    const Tree before = InstallArea(root.path());
    const std::string module = root.file("home/.config/zel/ZELHOME/INSTSCAN.ZLN");

    // The whole install, and how many writes it makes.
    const std::string count = scratch.file("count");
    ProgramResult whole;
    {
        // With inUse, a program has the installed module loaded: its
        // replacement waits.
        Mapping loaded(module, inUse);
        whole = Install("disk-v2", {{"ZEL_PROBE_COUNT", count}});
    }
    ASSERT_EQ(whole.status, 0) << whole.err;
    const Tree after = InstallArea(root.path());
    const long writes = std::stol(ReadFile(count));
    ASSERT_GT(writes, 10);
    EXPECT_NE(before, after);

    for (long n = 1; n <= writes; ++n) {
        Restore(root.path(), before);
        ASSERT_EQ(InstallArea(root.path()), before);
        ProgramResult failed;
        {
            Mapping loaded(module, inUse);
            failed = Install("disk-v2", {{"ZEL_PROBE_FAIL", std::to_string(n)}});
        }
        ASSERT_TRUE(failed.status == 0 || failed.status == 1) << "write " << n << ": " << failed.status << failed.err;
        const Tree now = InstallArea(root.path());
        for (const auto &[name, entry] : now) {
            auto old = before.find(name), whole = after.find(name);
            const bool asBefore = old != before.end() && old->second == entry;
            const bool asAfter = whole != after.end() && whole->second == entry;
            EXPECT_TRUE(asBefore || asAfter) << "write " << n << " failed, and " << name << " is neither";
        }
        for (const auto &[name, entry] : before)
            EXPECT_TRUE(now.count(name)) << "write " << n << " failed, and " << name << " is lost";
        if (inUse) {
            // A new module waiting beside the old one is recorded, and a
            // record names a module that waits.
            const std::string record = ReadFile(root.file("home/.config/zel/WININIT.INI"));
            const bool waiting = fs::exists(root.file("home/.config/zel/ZELHOME/INSTSCAN.1"));
            EXPECT_EQ(waiting, record.find("INSTSCAN.1") != std::string::npos) << "write " << n << "\n" << record;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Install, FailingWrites, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("ModuleInUse") : std::string("ModuleFree");
                         });

}  // namespace
}  // namespace zel::test
