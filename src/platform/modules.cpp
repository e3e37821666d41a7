#include "platform/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

namespace zel::platform {
namespace {

// What LoadModule handed out: base address -> native handle and the number
// of loads not yet freed.
struct LoadedModule {
    void *native = nullptr;
    unsigned loads = 0;
};

struct ModuleTable {
    std::mutex mutex;
    std::map<void *, LoadedModule> modules;
};

ModuleTable &Table() {
    static ModuleTable table;
    return table;
}

void *BaseOfNative(void *native) {
    struct link_map *map = nullptr;
    if (dlinfo(native, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    // The dynamic section lies inside the module, wherever its segments
    // were put.
    return ModuleBaseOf(map->l_ld);
}

bool IsFile(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

void *ModuleBaseOf(const void *address) {
    if (!address) return nullptr;
    Dl_info info{};
    if (dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

std::string ModulePathOf(const void *address) {
    if (!address) return {};
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    // The main program is reported by the name it was started with (or an
    // empty name): ask the kernel for its real path instead.
    if (path.empty() || path.find('/') == std::string::npos) {
        char exe[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) path.assign(exe, static_cast<size_t>(n));
    }
    return path;
}

void *OpenModule(const std::string &pathOrName, std::string *error) {
    dlerror();
    errno = 0;
    void *native = dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The loader ran out of memory: no fault of the module, and no reason
    // to try it as anything else.
    if (!native && errno == ENOMEM) throw std::bad_alloc();
    if (!native && error) {
        const char *message = dlerror();
        *error = message ? message : "unknown loader error";
    }
    return native;
}

void *OpenLoadedModule(const std::string &path) {
    if (path.empty()) return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

void *ModuleSymbol(void *native, const char *name) {
    if (!native || !name) return nullptr;
    dlerror();
    return dlsym(native, name);
}

int CloseModule(void *native) {
    if (!native) return 0;
    return dlclose(native) == 0 ? 0 : -1;
}

void *LoadModule(const std::string &pathOrName, std::string *error) {
    void *native = OpenModule(pathOrName, error);
    if (!native) return nullptr;
    void *base = BaseOfNative(native);
    if (!base) {
        if (error) *error = "the loaded module has no base address";
        CloseModule(native);
        return nullptr;
    }
    ModuleTable &table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    LoadedModule &entry = table.modules[base];
    // dlopen counts every open of the same file and answers the same
    // handle: one dlclose per FreeModule balances it.
    entry.native = native;
    ++entry.loads;
    return base;
}

bool FreeModule(void *base) {
    if (!base) return false;
    ModuleTable &table = Table();
    void *native = nullptr;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.modules.find(base);
        if (it == table.modules.end()) return false;
        native = it->second.native;
        if (--it->second.loads == 0) table.modules.erase(it);
    }
    CloseModule(native);
    return true;
}

void *ExportedSymbol(void *base, const char *name) {
    if (!base || !name) return nullptr;
    void *native = nullptr;
    bool borrowed = false;
    {
        ModuleTable &table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.modules.find(base);
        if (it != table.modules.end()) native = it->second.native;
    }
    if (!native) {
        if (ModuleBaseOf(base) != base) return nullptr;
        native = OpenLoadedModule(ModulePathOf(base));
        if (!native) return nullptr;
        borrowed = true;
    }
    void *symbol = ModuleSymbol(native, name);
    if (borrowed) CloseModule(native);
    // dlsym also finds what the module's dependencies export.
    if (symbol && ModuleBaseOf(symbol) != base) return nullptr;
    return symbol;
}

std::string LibrarySearchPathFile(const std::string &bareName) {
    if (bareName.empty() || bareName.find('/') != std::string::npos) return {};
    std::string directories;
    if (const char *fromEnvironment = std::getenv("LD_LIBRARY_PATH")) directories = fromEnvironment;
    directories += ":/lib:/usr/lib:/lib64:/usr/lib64:/usr/local/lib";
#if defined(__x86_64__)
    directories += ":/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu";
#elif defined(__aarch64__)
    directories += ":/lib/aarch64-linux-gnu:/usr/lib/aarch64-linux-gnu";
#endif
    size_t at = 0;
    while (at <= directories.size()) {
        size_t colon = directories.find(':', at);
        std::string directory = directories.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (!directory.empty() && IsFile(directory + "/" + bareName)) return directory + "/" + bareName;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return {};
}

}  // namespace zel::platform
