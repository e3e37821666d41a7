// What the automatic pipe tests share: tag lists written as the C
// interface takes them, and a driver sandbox (support/driver_sandbox.h)
// with chosen conversion stand-ins (tests/fixtures/autopipe/filter.c, one
// module per role stem) installed in its driver directory, and the
// process's conversion table forgotten before and after.
#ifndef ZEL_TESTS_FILTERS_AUTOPIPE_SANDBOX_H
#define ZEL_TESTS_FILTERS_AUTOPIPE_SANDBOX_H

#include <zel/zel.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/driver_sandbox.h"

namespace zel::test {

// A tag list: count, then the pairs.
inline std::vector<int32_t> Tags(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
    std::vector<int32_t> words{static_cast<int32_t>(pairs.size())};
    for (auto [tag, value] : pairs) {
        words.push_back(tag);
        words.push_back(value);
    }
    return words;
}

inline std::string AutopipeFixture(const std::string &name) {
    return std::string(ZEL_TEST_FIXTURE_DIR) + "/autopipe/" + name;
}

class AutopipeSandbox : public DriverSandbox {
public:
    AutopipeSandbox() { ZelAutoPipeDone(); }
    ~AutopipeSandbox() { ZelAutoPipeDone(); }

    // Installs the stand-ins of these role stems in the driver directory.
    void InstallRoles(std::initializer_list<const char *> stems) const {
        for (const char *stem : stems) InstallFile(AutopipeFixture("filters/") + stem + ".zln", drivers);
    }
    // Every stand-in there is.
    void InstallAllRoles() const {
        for (const auto &entry : std::filesystem::directory_iterator(AutopipeFixture("filters")))
            InstallFile(entry.path().string(), drivers);
    }
    static void InstallFile(const std::string &from, const std::string &directory,
                            const std::string &name = "") {
        std::filesystem::create_directories(directory);
        std::filesystem::path to = std::filesystem::path(directory) /
                                   (name.empty() ? std::filesystem::path(from).filename().string() : name);
        // A new file, not the old one rewritten: a module loaded from it
        // before may still be mapped.
        std::filesystem::remove(to);
        std::filesystem::copy_file(from, to);
    }

    const std::string shared = file("shared") + "/ZELHOME";
};

}  // namespace zel::test

#endif
