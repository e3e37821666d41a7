/*
 * Answers who shows the next dialog, or why nobody can. ChooseBackend reads ZEL_UI and the
 * automation state afresh on each call, hands out the headless backend itself, and otherwise asks
 * the one GtkPlugin object, which loads the plug-in on first use. A refusal is a null backend with
 * a reason, not an exception. The plug-in's backend, the thread it is bound to and a lasting
 * refusal are shared by all callers under one mutex.
 */
#include "ui/backends.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/modules.h"
#include "ui/automation.h"

#ifndef ZEL_INSTALL_UIDIR
#define ZEL_INSTALL_UIDIR "/usr/local/lib/zel/ui"
#endif

namespace zel::ui {
namespace {

constexpr const char *kPluginFile = "zelui-gtk3.so";

// An unset variable and one set to nothing both read as empty, so callers treat them alike.
std::string Environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool IsDirectory(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Another major version of GTK in the process: its symbols and ours would
// resolve into each other.
std::string OtherGtkInProcess() {
    struct Known {
        const char *soname;
        const char *name;
    };
    for (Known known : {Known{"libgtk-4.so.1", "GTK 4"}, Known{"libgtk-x11-2.0.so.0", "GTK 2"}}) {
        // The handle only proves that the library is present, so it is closed again at once.
        if (void *loaded = platform::OpenLoadedModule(known.soname)) {
            platform::CloseModule(loaded);
            return std::string(known.name) + " is already loaded in this process";
        }
    }
    return {};
}

// The GTK plug-in, loaded at most once per process. A refusal that depends
// on the process's state (no display yet, another GTK) is not kept: the
// next dialog asks again.
class GtkPlugin {
public:
    // The order matters: a backend already held is answered before the environment is looked at,
    // so a DISPLAY unset later does not take it away. The mutex is held through loading, so two
    // threads asking at once cannot both start GTK.
    ChosenBackend Get() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (backend_) {
            if (std::this_thread::get_id() != thread_)
                return {nullptr, BackendKind::None,
                        "the window system runs on the thread that showed the first dialog"};
            return {backend_, BackendKind::Gtk, {}};
        }
        if (!permanent_.empty()) return {nullptr, BackendKind::None, permanent_};
        std::string other = OtherGtkInProcess();
        if (!other.empty()) return {nullptr, BackendKind::None, other};
        if (Environment("DISPLAY").empty() && Environment("WAYLAND_DISPLAY").empty())
            return {nullptr, BackendKind::None, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"};
        std::string path = PluginDirectory() + "/" + kPluginFile;
        std::string error;
        void *module = platform::OpenModule(path, &error);
        if (!module) return {nullptr, BackendKind::None, "cannot load the GTK dialogs (" + error + ")"};
        auto entry = reinterpret_cast<PluginEntry>(platform::ModuleSymbol(module, kPluginEntryName));
        if (!entry) {
            platform::CloseModule(module);
            // A file without the entry point is the one refusal kept for the life of the process;
            // a failed OpenModule is tried again.
            permanent_ = path + " has no " + kPluginEntryName;
            return {nullptr, BackendKind::None, permanent_};
        }
        char reason[256] = {};
        Backend *backend = entry(kViewAbiVersion, reason, sizeof reason);
        if (!backend) {
            // GTK stays in the process once it was loaded, whatever the
            // outcome: the module is kept, and asked again next time.
            return {nullptr, BackendKind::None, reason[0] ? reason : "the GTK dialogs refused to start"};
        }
        backend_ = backend;
        // The thread whose call succeeds becomes the window thread; other threads are refused from
        // then on.
        thread_ = std::this_thread::get_id();
        return {backend_, BackendKind::Gtk, {}};
    }

private:
    std::mutex mutex_;
    Backend *backend_ = nullptr;
    std::thread::id thread_;
    std::string permanent_;
};

GtkPlugin &Plugin() {
    static GtkPlugin plugin;
    return plugin;
}

}  // namespace

std::string PluginDirectory() {
    std::string explicitDirectory = Environment("ZEL_UIDIR");
    if (!explicitDirectory.empty()) return explicitDirectory;
    // The address of a function in this library tells which file it was loaded from, so a moved
    // installation still finds its plug-in.
    std::string library = platform::ModulePathOf(reinterpret_cast<const void *>(&PluginDirectory));
    size_t slash = library.rfind('/');
    if (slash != std::string::npos) {
        std::string beside = library.substr(0, slash) + "/zel/ui";
        if (IsDirectory(beside)) return beside;
    }
    return ZEL_INSTALL_UIDIR;
}

ChosenBackend ChooseBackend() {
    std::string which = Environment("ZEL_UI");
    // Read once, so both tests below agree. With ZEL_UI unset and a procedure set the answer is
    // Headless(); with "gtk" the procedure does not change the choice.
    bool automated = CurrentAutomation().proc != nullptr;
    if (which == "none") return {nullptr, BackendKind::None, "ZEL_UI is \"none\""};
    if (which == "headless" || ((which.empty() || which == "auto") && automated)) {
        if (!automated)
            return {nullptr, BackendKind::None, "headless dialogs run only under automation (ZelUiSetAutomation)"};
        return {&Headless(), BackendKind::Headless, {}};
    }
    if (!which.empty() && which != "auto" && which != "gtk")
        return {nullptr, BackendKind::None, "ZEL_UI names no backend: \"" + which + "\""};
    return Plugin().Get();
}

}  // namespace zel::ui
