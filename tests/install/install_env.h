// What the installer's tests share: a temporary root that every directory
// an install reaches points into, disks laid out with a script, and
// snapshots of whole trees to compare before and after.
#ifndef ZEL_TESTS_INSTALL_INSTALL_ENV_H
#define ZEL_TESTS_INSTALL_INSTALL_ENV_H

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace zel::test {

// A temporary root holding:
//   home/                HOME; home/.config is XDG_CONFIG_HOME
//   home/.config/zel/    the configuration directory ($win, ZEL_WINDIR)
//   sys/                 the driver directory ($sys, ZEL_SYSDIR)
//   shared/              the shared directory (ZEL_SHARED_WINDIR)
//   disk/                where disks are laid out
class InstallRoot {
public:
    InstallRoot() {
        namespace fs = std::filesystem;
        for (const char *sub : {"home/.config/zel", "sys", "shared", "disk"}) fs::create_directories(dir_.path() / sub);
        env_.set("HOME", file("home"));
        env_.set("XDG_CONFIG_HOME", file("home/.config"));
        env_.set("ZEL_WINDIR", windows());
        env_.set("ZEL_SYSDIR", file("sys"));
        env_.set("ZEL_SHARED_WINDIR", file("shared"));
    }

    std::string file(const std::string &relative) const { return dir_.file(relative); }
    const std::filesystem::path &path() const { return dir_.path(); }
    std::string windows() const { return file("home/.config/zel"); }
    std::string zelhome() const { return windows() + "/ZELHOME"; }
    std::string searchPathFile() const { return file("home/.config/environment.d/60-zel-path.conf"); }

    // Lays out a disk: disk/<name>/DRIVER.ZLN (a copy of module, or a
    // small file when module is empty) and its script
    // SUPPORT/DRIVER/ZELSCAN.INS. Returns the driver file's path.
    std::string Disk(const std::string &name, const std::string &script, const std::string &module = {},
                     const std::string &driver = "DRIVER") const {
        namespace fs = std::filesystem;
        fs::path disk = dir_.path() / "disk" / name;
        fs::create_directories(disk / "SUPPORT" / driver);
        const fs::path driverFile = disk / (driver + ".ZLN");
        if (module.empty())
            WriteFile(driverFile, "driver " + name);
        else
            fs::copy_file(module, driverFile, fs::copy_options::overwrite_existing);
        if (!script.empty()) WriteFile(disk / "SUPPORT" / driver / "ZELSCAN.INS", script);
        return driverFile.string();
    }
    // A file of a disk's support folder.
    std::string Support(const std::string &disk, const std::string &name, const std::string &driver = "DRIVER") const {
        return (dir_.path() / "disk" / disk / "SUPPORT" / driver / name).string();
    }

private:
    TempDir dir_;
    ScopedEnv env_;
};

// Maps a file, as a program that loaded it has it mapped, for the
// object's life (with wanted false, nothing).
class Mapping {
public:
    explicit Mapping(const std::string &file, bool wanted = true) {
        if (!wanted) return;
        int fd = open(file.c_str(), O_RDONLY);
        if (fd < 0) return;
        size_ = std::filesystem::file_size(file);
        address_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
    }
    ~Mapping() {
        if (address_ != MAP_FAILED) munmap(address_, size_);
    }
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    bool ok() const { return address_ != MAP_FAILED; }

private:
    void *address_ = MAP_FAILED;
    size_t size_ = 0;
};

// The install tests' driver set (tests/fixtures/install.cmake) laid out as
// on its disk under root/name: INSTSCAN.ZLN of the major version, and
// SUPPORT/INSTSCAN with the script, the filter, the support file and the
// tool.
inline void LayOutDriverSet(const std::filesystem::path &root, const std::string &name, int major) {
    namespace fs = std::filesystem;
    const std::string modules = std::string(ZEL_TEST_FIXTURE_DIR) + "/install/modules";
    const std::string sources = std::string(ZEL_TEST_SOURCE_DIR) + "/fixtures/install";
    const fs::path support = root / name / "SUPPORT" / "INSTSCAN";
    fs::create_directories(support);
    fs::copy_file(modules + "/v" + std::to_string(major) + "/instscan.zln", root / name / "INSTSCAN.ZLN");
    fs::copy_file(modules + "/instfilt.zln", support / "INSTFILT.ZLN");
    for (const char *file : {"ZELSCAN.INS", "INSTSCAN.DAT", "scantool.txt"}) fs::copy_file(sources + "/" + file, support / file);
}

// One entry of a tree: its kind and, for files, their contents.
struct TreeEntry {
    bool directory = false;
    std::string contents;
    bool operator==(const TreeEntry &) const = default;
};
using Tree = std::map<std::string, TreeEntry>;

// Every file and directory below root, by path relative to it.
inline Tree Snapshot(const std::filesystem::path &root) {
    namespace fs = std::filesystem;
    Tree tree;
    std::error_code error;
    if (!fs::exists(root, error)) return tree;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string relative = fs::relative(it->path(), root).string();
        TreeEntry entry;
        entry.directory = it->is_directory();
        if (!entry.directory) entry.contents = ReadFile(it->path());
        tree[relative] = entry;
    }
    return tree;
}

// The names that differ between two snapshots (added, removed or changed).
inline std::vector<std::string> Changes(const Tree &before, const Tree &after) {
    std::vector<std::string> changed;
    for (const auto &[name, entry] : after) {
        auto it = before.find(name);
        if (it == before.end() || !(it->second == entry)) changed.push_back(name);
    }
    for (const auto &[name, entry] : before)
        if (!after.count(name)) changed.push_back(name + " (removed)");
    return changed;
}

}  // namespace zel::test

#endif
