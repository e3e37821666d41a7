// Hooks: how a lower layer reaches a service of a higher one.
//
// The layers of src/ depend one way, lowest first: platform <- runtime <-
// tags <- core <- select <- filters, ui <- dialogs, install. A file includes
// headers of its own layer and lower ones only, and calls no export of a
// higher one (scripts/check-layers.py fails the tests otherwise). Where a
// layer needs something that only a higher layer can give (the tag store
// asks the default handler for a record that has no procedure, the loader
// needs the selection layer's description of a module file, the default
// handler will need the dialogs), the need is declared here as a hook:
//
//   - its function type and what the function must do, in the comment of
//     the hook;
//   - the caller takes the function with Get() and says what it does while
//     no function is set (a program without that layer);
//   - the function is set once, by src/wiring.cpp, the one file of the
//     library that stands above every layer, while the library is loaded
//     (before main, before any thread of the program runs). Nothing else
//     sets a hook, but a test that replaces one for its own length
//     (ScopedHook) and puts the old one back.
//
// Adding a hook: declare it below, in the section of the layer that calls
// it (lowest first), call it through Get() from that layer, and set it in
// src/wiring.cpp. It lives here, in runtime/, so that every layer from
// runtime up can have hooks; platform/ takes what it needs as an argument.
#ifndef ZEL_RUNTIME_HOOKS_H
#define ZEL_RUNTIME_HOOKS_H

#include <zel/driver.h>
#include <zel/ui.h>

#include <atomic>
#include <cstdint>

namespace zel::hooks {

// One replaceable function. Constant-initialized, so that it reads null,
// not garbage, to code that runs before the wiring has set it; the atomic
// makes a read on one thread safe against the set of a test on another.
template <typename Function>
class Hook {
public:
    constexpr Hook() noexcept = default;
    Hook(const Hook &) = delete;
    Hook &operator=(const Hook &) = delete;

    void Set(Function function) noexcept { function_.store(function, std::memory_order_release); }
    // The function set, or null.
    Function Get() const noexcept { return function_.load(std::memory_order_acquire); }

private:
    std::atomic<Function> function_{nullptr};
};

// Replaces a hook's function for the life of the object, for tests.
template <typename Function>
class ScopedHook {
public:
    ScopedHook(Hook<Function> &hook, Function function) noexcept : hook_(hook), saved_(hook.Get()) {
        hook_.Set(function);
    }
    ~ScopedHook() { hook_.Set(saved_); }
    ScopedHook(const ScopedHook &) = delete;
    ScopedHook &operator=(const ScopedHook &) = delete;

private:
    Hook<Function> &hook_;
    Function saved_;
};

// ---- The tag store (tags/) ---------------------------------------------------

// The default handler's procedure (ZelDrvDefault2), which answers the tag
// messages that the tag store sends to a record without a procedure of its
// own. While it is not set, such a record answers every message with
// ZERR_NO_FUNCTION.
inline constinit Hook<ZelDrvProc> defaultHandler;

// ---- The driver loader (core/driver_loader.cpp) -----------------------------

// The file version and the version stamp of the driver module file at path,
// without running any of the module's code: 0 with *versionMS, *versionLS
// and stamp (ZEL_STAMP_SIZE bytes, terminated) filled, or the error that
// says the file cannot be described. Set to the selection layer's
// description (ZelDrvGetInfo, which answers from the information cache
// when the file has not changed). The loader uses it to choose the
// directory with the newest usable copy of a driver; while it is not set,
// no directory is chosen by version and the module search decides.
using ModuleVersionFunction = int32_t (*)(const char *path, uint32_t *versionMS, uint32_t *versionLS,
                                          char *stamp);
inline constinit Hook<ModuleVersionFunction> moduleVersion;

// The page-size driver's procedure (PagesizeZelMain), which
// ZelDrvInitialize splices in front of a driver that was loaded with
// ZEL_LOAD_PAGE_SIZE and has no page sizes of its own. Set to the filters
// layer's procedure. While it is not set, such an initialization answers
// ZERR_NO_FUNCTION and the driver stays as it was loaded.
inline constinit Hook<ZelDrvProc> pageSizeDriver;

// ---- The default handler (core/default_handler.cpp) -------------------------

// Runs the standard dialog of a dialog message for record: ZM_SET_DIALOG,
// ZM_ABOUT_BOX, ZM_CONFIGURE or ZM_AREA_DIALOG (bits 0-11 of message), with
// p1 the parent window and p2 the options word, and answers the dialog
// entry's status. Set by the dialogs layer. While it is not set (no dialogs
// in the program) there is nothing to show, and the message answers
// ZERR_CANCELLED, as a dialog the user cancelled.
using DialogFunction = int32_t (*)(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2);
inline constinit Hook<DialogFunction> dialog;

// ---- The selection interface (select/) ---------------------------------------

// Runs the scanner selection dialog owned by the window owner with the flag
// word (bit 0: no Add button) and answers how it ended: 0 after OK with a
// scanner chosen, ZERR_CANCELLED after Cancel, or its failure. Set by the
// dialogs layer. While it is not set (no dialogs in the program) there is
// nothing to show, and choosing a scanner ends as a cancelled dialog does:
// ZERR_CANCELLED, and nothing is chosen.
using ScannerSetupFunction = int32_t (*)(uintptr_t owner, uint32_t flags);
inline constinit Hook<ScannerSetupFunction> scannerSetup;

// Installs the driver file source (any name the file services open) as
// destination (a plain file): copies it with its date and time, replacing
// destination in one step, so that a failure leaves the file that was
// there. Answers 0, the file services' error, ZERR_NO_MEMORY, or
// ZERR_FILE_EXISTS when both names designate the same file. Set to the
// install layer's copy. ZelSelectionAddScanner installs the driver it adds
// with it; while it is not set, adding fails with ZERR_NO_FUNCTION and the
// selection is left as it was.
using InstallFileFunction = int32_t (*)(const char *destination, const char *source);
inline constinit Hook<InstallFileFunction> installFile;

// ---- The filter host (filters/host*.cpp) -----------------------------------

// Hosts the filters of a driver's Filter key behind it (ZelDrvFilterAdd),
// and takes them down again (ZelDrvFilterRemove). The loader calls them
// right after a driver is loaded and before it is ended. While they are
// not set, a driver whose Filter key names filters fails to load with
// ZERR_NO_FUNCTION rather than run without them, and nothing is removed.
using FilterAddFunction = int32_t (*)(ZelDrvHandle *handle, const char *filterList);
inline constinit Hook<FilterAddFunction> filterAdd;
using FilterRemoveFunction = int32_t (*)(ZelDrvHandle *handle);
inline constinit Hook<FilterRemoveFunction> filterRemove;

// The procedure of the stack, page and zone records of a record that hosts
// a chain (its FilterMain set): ZelFilterChildMain. While it is not set,
// such a child start answers ZERR_NO_FUNCTION.
inline constinit Hook<ZelDrvProc> filterChildMain;

// The record whose tags answer tag for a record that hosts a chain while
// the host's procedure is in place (its lpfnProc is its FilterMain): the
// element that owns the tag in the routing table, or record itself. The
// tag store starts its lookups there. Never sends a message.
using FilterTagOwnerFunction = ZelDrvD *(*)(ZelDrvD *record, uint16_t tag);
inline constinit Hook<FilterTagOwnerFunction> filterTagOwner;

// ---- Questions to the user (filters/, install/) -------------------------------

// Asks prompt as ZelUiPrompt does (include/zel/ui.h): the application's
// prompt procedure, else the library's own message box or input dialog.
// Set by the UI layer. While it is not set (no UI in the program) the
// caller takes the answer that commits to nothing: ZEL_UI_OK for a
// message, ZEL_UI_NO for a Yes/No question, the default for a text.
using PromptFunction = int32_t (*)(const ZelUiPromptInfo *prompt, char *answer, uint32_t size);
inline constinit Hook<PromptFunction> prompt;

}  // namespace zel::hooks

#endif
