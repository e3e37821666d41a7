// The scanner settings dialog's window on the headless backend, for tests
// that fill its lists (src/dialogs/settings_lists.h) without running the
// dialog; and a driver module loaded with its model chosen in a SETSCAN.INI
// of its own, for filling them from a real driver.
#ifndef ZEL_TESTS_SUPPORT_SETTINGS_WINDOW_H
#define ZEL_TESTS_SUPPORT_SETTINGS_WINDOW_H

#include <zel/zel.h>

#include <string>
#include <vector>

#include "support/test_env.h"
#include "ui/backends.h"
#include "ui/window.h"

namespace zel::test {

class SettingsWindow {
public:
    SettingsWindow()
        : window_(*ui::FindTemplate("SETSCANPARAM"), logic_, ui::BackendKind::Headless, true, nullptr) {
        window_.Attach(ui::Headless().CreateView(window_, nullptr, 0));
    }
    SettingsWindow(const SettingsWindow &) = delete;
    SettingsWindow &operator=(const SettingsWindow &) = delete;
    ui::Window &dialog() { return window_; }
    std::vector<std::string> Items(int id) const {
        std::vector<std::string> items;
        for (int i = 0; i < window_.ItemCount(id); ++i) items.push_back(window_.ItemText(id, i));
        return items;
    }

private:
    ui::DialogLogic logic_;
    ui::Window window_;
};

class LoadedDriver {
public:
    // flags: those of ZelDrvLoad() (ZEL_LOAD_PAGE_SIZE ...).
    LoadedDriver(const char *driver, const char *model, uint32_t flags = 0) {
        ZelDrvSetIniDir(ini_.str().c_str());
        ZelEnvPut(nullptr, driver, "Model", model);
        load_ = ZelDrvLoad(nullptr, driver, &handle_, flags);
        if (load_ == 0) load_ = ZelDrvInitialize(&handle_, 0, 0);
    }
    ~LoadedDriver() {
        ZelDrvUnload(&handle_);
        ZelDrvSetIniDir(nullptr);
    }
    LoadedDriver(const LoadedDriver &) = delete;
    LoadedDriver &operator=(const LoadedDriver &) = delete;
    bool ok() const { return load_ == 0; }
    const ZelDrvHandle &handle() const { return handle_; }
    int32_t Long(uint16_t tag) const {
        int32_t v = -1;
        ZelTagGetLong(&handle_, tag, 0, &v);
        return v;
    }

private:
    TempDir ini_;
    ZelDrvHandle handle_{};
    int32_t load_ = -1;
};

}  // namespace zel::test

#endif
