// Installing the test driver set over an older one while each write of
// zelinstall fails in turn: whatever fails, every file is either as it
// was or as a whole install leaves it, and nothing else is left behind.

#include <zel/zel.h>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <filesystem>
#include <set>

#include "install_env.h"
#include "programs.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(ZEL_TEST_FIXTURE_DIR) + "/install/modules";
const std::string kSources = ZEL_INSTALL_FIXTURE_SOURCE;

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

// Maps a file as a program that loaded it has it mapped, for the
// object's life.
class Mapping {
public:
    explicit Mapping(const std::string &file, bool wanted) {
        if (!wanted) return;
        int fd = open(file.c_str(), O_RDONLY);
        size_ = fs::file_size(file);
        address_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        EXPECT_NE(address_, MAP_FAILED);
    }
    ~Mapping() {
        if (address_ != MAP_FAILED) munmap(address_, size_);
    }
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;

private:
    void *address_ = MAP_FAILED;
    size_t size_ = 0;
};

class FailingWrites : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        for (const auto &[name, major] : {std::pair<std::string, int>{"disk-v1", 1}, {"disk-v2", 2}}) {
            const fs::path support = root.path() / name / "SUPPORT" / "INSTSCAN";
            fs::create_directories(support);
            fs::copy_file(kFixtures + "/v" + std::to_string(major) + "/instscan.zln",
                          root.path() / name / "INSTSCAN.ZLN");
            fs::copy_file(kFixtures + "/instfilt.zln", support / "INSTFILT.ZLN");
            for (const char *file : {"ZELSCAN.INS", "INSTSCAN.DAT", "scantool.txt"})
                fs::copy_file(kSources + "/" + file, support / file);
        }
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
