#include "sane_harness.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

namespace zel::test {

namespace {

std::string Lines(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    return text;
}

}  // namespace

const TempDir &SaneConfig::dir() const {
    static const TempDir directory;
    return directory;
}

SaneConfig::SaneConfig(const std::vector<std::string> &backends, const std::vector<std::string> &testOptions) {
    for (const auto &entry : std::filesystem::directory_iterator(dir().path())) std::filesystem::remove_all(entry);
    WriteFile(dir().path() / "dll.conf", Lines(backends));
    SetTestOptions(testOptions);
    // Without a trailing colon SANE reads no other configuration directory.
    env_.set("SANE_CONFIG_DIR", dir().str());
#ifdef ZEL_TEST_SANE_ZEL_DIR
    env_.set("LD_LIBRARY_PATH", std::string(ZEL_TEST_SANE_BACKEND_DIR) + ":" + ZEL_TEST_SANE_ZEL_DIR);
#else
    env_.set("LD_LIBRARY_PATH", std::string(ZEL_TEST_SANE_BACKEND_DIR));
#endif
    env_.set("SANE_DEBUG_DLL", std::nullopt);
}

void SaneConfig::SetBackends(const std::vector<std::string> &backends) {
    WriteFile(dir().path() / "dll.conf", Lines(backends));
}

void SaneConfig::SetTestOptions(const std::vector<std::string> &lines) {
    // The test backend keeps a resolution of 50 dpi only when told so: its
    // own default without a configuration is a fraction of a dot per inch.
    WriteFile(dir().path() / "test.conf", "resolution 50.0\n" + Lines(lines));
}

Pnm ParsePnm(const std::string &bytes) {
    Pnm image;
    size_t at = 0;
    auto token = [&]() {
        std::string word;
        while (at < bytes.size()) {
            const char c = bytes[at];
            if (c == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                if (!word.empty()) break;
                ++at;
            } else {
                word += c;
                ++at;
            }
        }
        return word;
    };
    const std::string magic = token();
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '4' || magic[1] > '6') return {};
    const int kind = magic[1] - '0';
    const std::string w = token(), h = token();
    if (w.empty() || h.empty()) return {};
    if (kind != 4 && token().empty()) return {};  // the maximum
    ++at;                                         // the one blank before the pixels
    if (at > bytes.size()) return {};
    image.kind = kind;
    image.width = static_cast<uint32_t>(std::stoul(w));
    image.height = static_cast<uint32_t>(std::stoul(h));
    image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return image;
}

Command Run(const std::string &line, const TempDir &scratch) {
    Command result;
    const std::string out = scratch.file("command.out"), err = scratch.file("command.err");
    const std::string full = line + " >'" + out + "' 2>'" + err + "' </dev/null";
    const int status = std::system(full.c_str());
    result.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

Command Scanimage(const std::string &arguments, const TempDir &scratch) {
#ifdef ZEL_TEST_SANITIZER_PRELOAD
    // The backend and the library are built with the sanitizers, scanimage
    // is not: their runtime must come first. scanimage's own leaks are not
    // this project's to report.
    const std::string line =
        "env LD_PRELOAD='" ZEL_TEST_SANITIZER_PRELOAD "' ASAN_OPTIONS=detect_leaks=0 scanimage " + arguments;
#else
    const std::string line = "scanimage " + arguments;
#endif
    // Now and then SANE's own test backend hangs scanimage as one of its
    // reader threads ends (a lock of the C library's allocator, with none of
    // this project's code in the process): such a run is stopped after two
    // minutes and made once more. timeout answers 124, or 137 after its kill.
    Command command;
    for (int attempt = 0; attempt < 2; ++attempt) {
        command = Run("timeout -k 10 120 " + line, scratch);
        if (command.status != 124 && command.status != 137) break;
    }
    return command;
}

}  // namespace zel::test

// SANE leaks: the dll backend's device names, and the buffers of the test
// backend's reader threads that sane_cancel cancels before they free them.
// Keeping libsane loaded lets the leak checker name its frames; the test
// backend cannot stay loaded (it reads its configuration only when it is
// loaded), so its threads are known by their start alone.
namespace {

const struct KeepSaneLoaded {
    KeepSaneLoaded() { dlopen("libsane.so.1", RTLD_NOW | RTLD_NODELETE | RTLD_LOCAL); }
} g_keepSaneLoaded;

}  // namespace

extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
    return "leak:libsane.so.1\nleak:start_thread\n";
}

// SANE's libraries are built without frame pointers: only the slow unwinder
// sees through them to the frames that the list above names.
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options() {
    return "fast_unwind_on_malloc=0:malloc_context_size=30";
}
