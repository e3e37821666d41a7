// Which backend shows the next dialog, and the GTK plug-in's loading.
//
//   ZEL_UI=gtk       the GTK plug-in, or nothing when it refuses;
//   ZEL_UI=headless  headless: shown only while automation is set;
//   ZEL_UI=none      nothing is ever shown;
//   unset or auto    headless while automation is set, else GTK.
//
// The plug-in (zelui-gtk3.so) lies in $ZEL_UIDIR, else in zel/ui beside
// the library's own file (the build tree has the same layout), else in the
// installed <libdir>/zel/ui. It is loaded once and never unloaded: GTK
// cannot leave a process. Before loading it, the library refuses when GTK
// 2 or GTK 4 is already in the process (two GTK versions in one process
// break each other) and when no display is named.
#ifndef ZEL_UI_BACKENDS_H
#define ZEL_UI_BACKENDS_H

#include <string>

#include "ui/view.h"
#include "ui/window.h"

namespace zel::ui {

struct ChosenBackend {
    Backend *backend = nullptr;  // null: nothing can be shown
    BackendKind kind = BackendKind::None;
    std::string reason;          // why nothing can be shown
};

ChosenBackend ChooseBackend();

// The directory the GTK plug-in is looked for in.
std::string PluginDirectory();

// The headless backend (always there).
Backend &Headless();

}  // namespace zel::ui

#endif
