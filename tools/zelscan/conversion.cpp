/*
 * Finds the chain of filter modules that turns a scanner's data into the form an OutputPlan asks
 * for, loads it as a pipe and appends it to the session. The library picks the chain; when it
 * finds none, the installed modules are compared with those the plan needs, so that the error can
 * name what is missing. ListFilters prints a table from the same search. A Conversion that has
 * loaded a pipe detaches it from its session when destroyed, so the session must outlive it.
 */
#include "conversion.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "ascii.h"
#include "tag_names.h"

namespace zelscan {

namespace {

namespace fs = std::filesystem;

// Tags of the automatic pipe's lists.
constexpr int32_t kBits = 258, kCompression = 259, kPhotometric = 262, kFillOrder = 266, kSamples = 277,
                  kPlanar = 284;

// The directories where the automatic pipe finds its modules.
std::vector<std::string> FilterDirectories() {
    // The order counts: InstalledModules keeps the first module of each stem, so ZELHOME comes
    // before the program's own directory, and that before the driver directory.
    std::vector<std::string> directories;
    if (const char *home = GetZelhomeDir(); home && *home) directories.emplace_back(home);
    char exe[ZEL_PATH_SIZE] = {};
    if (ZelGetAppExe(exe, sizeof exe) > 0) directories.push_back(fs::path(exe).parent_path().string());
    char drivers[ZEL_PATH_SIZE] = {};
    if (ZelDrvGetSysDir(drivers) && drivers[0]) directories.emplace_back(drivers);
    return directories;
}

// The stems (upper case) of the *.zln files there, and their paths.
std::vector<std::pair<std::string, std::string>> InstalledModules() {
    std::vector<std::pair<std::string, std::string>> modules;
    std::set<std::string> seen;
    for (const std::string &directory : FilterDirectories()) {
        // With the error code, a directory that is missing or cannot be opened counts as empty
        // instead of throwing.
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(directory, error)) {
            const fs::path &path = entry.path();
            if (LowerAscii(path.extension().string()) != ".zln") continue;
            // Upper case makes "abc.zln" and "ABC.ZLN" the same module.
            const std::string stem = UpperAscii(path.stem().string());
            // A person reads the plain path better than the one through
            // the program's RPATH (bin/../lib).
            std::error_code plain;
            const fs::path shown = fs::weakly_canonical(path, plain);
            // Only the first file of a stem is kept; a file of the same stem in a later directory
            // is passed over. If the path cannot be made plain, it is shown as found.
            if (seen.insert(stem).second) modules.emplace_back(stem, plain ? path.string() : shown.string());
        }
    }
    std::sort(modules.begin(), modules.end());
    return modules;
}

bool Installed(const std::vector<std::pair<std::string, std::string>> &modules, const std::string &stem) {
    return std::any_of(modules.begin(), modules.end(), [&](const auto &m) { return m.first == stem; });
}

// One module can fill several roles, which are joined with commas; a stem without a role gives an
// empty string, which ListFilters tests for.
std::string RoleOf(const std::string &stem) {
    std::string roles;
    for (const FilterRole &role : FilterRoles())
        if (stem == role.stem) roles += (roles.empty() ? "" : ", ") + std::string(role.role);
    return roles;
}

// The scanner's data, as the automatic pipe's source list: what its tags
// say, the pipe's defaults for what they do not.
std::vector<int32_t> ScannerFormat(const ZelDrvHandle *head) {
    // A tag that cannot be read takes the fallback, so the list is always complete.
    auto read = [head](uint16_t tag, int32_t fallback) {
        int32_t value = 0;
        return ZelTagGetLong(head, tag, 0, &value) == 0 ? value : fallback;
    };
    const int32_t samples = read(kSamples, 1), bits = read(kBits, 1);
    // The default depends on the two values read before it: 3 samples give 2, one sample of 1 bit
    // gives 0, and one sample of 8 bits gives 1.
    const int32_t photometric = read(kPhotometric, samples == 3 ? 2 : bits == 1 ? 0 : 1);
    return TagList({{kCompression, read(kCompression, 1)},
                 {kSamples, samples},
                 {kBits, bits},
                 {kPhotometric, photometric},
                 {kPlanar, read(kPlanar, 1)},
                 {kFillOrder, read(kFillOrder, 1)}});
}

}  // namespace

Conversion::~Conversion() {
    // No procedure means no pipe was loaded: Find was not called, needed no filters, or failed to
    // load them.
    if (!head_.lpfnProc) return;
    // Detached before it is unloaded, or the session would still refer to a pipe that is gone.
    if (session_) session_->Detach(&head_);
    ZelDrvUnloadPipe(&head_);
}

Status Conversion::Find(Session &session, const OutputPlan &plan, bool modeFixed) {
    char text[ZEL_AUTOPIPE_TEXT_SIZE] = {};
    int32_t r;
    // With a fixed mode the chain is worked out from a list of the tags' present values; otherwise
    // the library gets the scanner's head itself.
    if (modeFixed) {
        const std::vector<int32_t> source = ScannerFormat(session.head());
        r = ZelAutoPipeMakeEx(source.data(), plan.target.data(), text, sizeof text);
    } else {
        r = ZelAutoPipeVornEx(session.head(), plan.target.data(), text, sizeof text);
    }
    // Lack of memory is thrown, unlike the other failures, which come back as a Status.
    if (ZelErrorNumber(r) == ZERR_NO_MEMORY) throw std::bad_alloc();
    if (r < 0) {
        // Only ZERR_BAD_PARAM is taken to mean that no chain fits; any other error is reported as
        // the library's own.
        if (ZelErrorNumber(r) != ZERR_BAD_PARAM) return session.Failure("cannot find the filters for " + plan.form, r);
        // Which of the modules the form needs at least is not there, by
        // the role it has.
        const auto modules = InstalledModules();
        std::string missing;
        for (const std::string &stem : plan.stems)
            if (!Installed(modules, stem)) missing += (missing.empty() ? "" : ", ") + RoleOf(stem) + " (" + stem + ")";
        if (!missing.empty())
            return Status::Failure("no installed filter chain makes " + plan.form + ": the " + missing +
                                   (missing.find(',') == std::string::npos ? " is" : " are") +
                                   " not installed (zelscan --list-filters shows what is)");
        return Status::Failure("no chain of the installed filters turns what the scanner delivers into " + plan.form +
                               "; try another --mode");
    }
    text_ = text;
    // An empty chain is a success: no filter is needed, head_ stays empty and the destructor has
    // nothing to do.
    if (text_.empty()) return {};
    r = ZelDrvLoadInitPipe(nullptr, text, &head_, 0);
    if (r != 0) {
        // Cleared so that the destructor does not try to unload a pipe that failed to load.
        head_ = {};
        return session.Failure("cannot load the filters " + text_, r);
    }
    Status status = session.Append(&head_);
    if (!status) {
        ZelDrvUnloadPipe(&head_);
        return status;
    }
    // Set only after Append has succeeded, so the destructor detaches only a pipe that was really
    // attached.
    session_ = &session;
    return {};
}

Status ListFilters(FILE *out) {
    const auto modules = InstalledModules();
    // The length of the heading "MODULE"; longer stems widen the column, and the rows are held
    // back until the final width is known.
    size_t width = 6;
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto &[stem, path] : modules) {
        char name[ZEL_MODEL_NAME_SIZE] = {};
        // Only modules whose name begins with '+' are listed as filters; a module that gives no
        // information is left out too. The '+' itself is dropped where the name is shown.
        if (ZelDrvGetInfo(path.c_str(), 0, 0, name, sizeof name, 0, nullptr, nullptr, nullptr, ZEL_INFO_NO_LOAD) != 0 ||
            name[0] != '+')
            continue;
        std::string role = RoleOf(stem);
        if (role.empty()) role = std::string(name + 1) + " (a filter of no role of the automatic pipe)";
        rows.emplace_back(stem, role + "  " + path);
        width = std::max(width, stem.size());
    }
    std::fprintf(out, "%-*s  ROLE  FILE\n", static_cast<int>(width), "MODULE");
    for (const auto &[stem, rest] : rows) std::fprintf(out, "%-*s  %s\n", static_cast<int>(width), stem.c_str(), rest.c_str());
    std::set<std::string> shown;
    std::string missing;
    for (const FilterRole &role : FilterRoles())
        if (!Installed(modules, role.stem) && shown.insert(role.stem).second)
            missing += std::string(missing.empty() ? "" : ", ") + role.role + " (" + role.stem + ")";
    if (!missing.empty()) std::fprintf(out, "\nNot installed: %s.\n", missing.c_str());
    // ferror can report a write that failed earlier while this flush succeeds; errno then stays 0
    // and EIO stands in, rather than a stale reason from some other call.
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out))
        return Status::Failure("cannot write the list of filters: " + SystemReason(errno ? errno : EIO));
    return {};
}

}  // namespace zelscan
