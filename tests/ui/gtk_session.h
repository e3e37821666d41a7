// What the GTK tests share: one X server for the whole test program (GTK
// stays on the display it opened first), and the environment of a quiet
// desktop session on it.
#ifndef ZEL_TESTS_UI_GTK_SESSION_H
#define ZEL_TESTS_UI_GTK_SESSION_H

#include <string>
#include <utility>
#include <vector>

#include "support/test_env.h"
#include "support/xvfb.h"

namespace zel::test {

inline Xvfb &SharedServer() {
    static Xvfb server;
    return server;
}

// NAME, value: the display, X11 for GTK, and no accessibility bus or
// settings daemon to look for.
inline std::vector<std::pair<std::string, std::string>> SessionEnvironment(const Xvfb &server) {
    return {{"DISPLAY", server.display()},
            {"GDK_BACKEND", "x11"},
            {"NO_AT_BRIDGE", "1"},
            {"GSETTINGS_BACKEND", "memory"}};
}

// Sets env up for dialogs of this process on server: its session, X11
// alone, the GTK backend and the build's plug-in.
inline void UseGtkDialogs(ScopedEnv &env, const Xvfb &server) {
    for (auto &[name, value] : SessionEnvironment(server)) env.set(name, value);
    env.set("WAYLAND_DISPLAY", std::nullopt);
    env.set("ZEL_UI", "gtk");
    env.set("ZEL_UIDIR", ZEL_TEST_UI_PLUGIN_DIR);
}

}  // namespace zel::test

// In a test's SetUp: skips when Xvfb is not installed (the only reason to
// skip), fails when it is but does not start.
#define ZEL_REQUIRE_X_SERVER(server)                                   \
    do {                                                               \
        if (!(server).running()) {                                     \
            if ((server).missing()) GTEST_SKIP() << (server).error(); \
            FAIL() << (server).error();                                \
        }                                                              \
    } while (0)

#endif
