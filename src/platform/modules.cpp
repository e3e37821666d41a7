#include "platform/modules.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace zel::platform {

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
    void *native = dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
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

}  // namespace zel::platform
