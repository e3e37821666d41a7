// What the fuzz targets that scan share: a private set of directories
// with copies of TESTSCAN and a few fixture modules as the only drivers,
// the application's sink, and a zone run that pulls a bounded number of
// buffers, so that every input finishes quickly.
#ifndef ZEL_FUZZ_ZONE_FUZZ_H
#define ZEL_FUZZ_ZONE_FUZZ_H

#include <zel/zel.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace zel::fuzz {

inline bool Empty(const ZelDrvHandle &handle) {
    return !handle.lpfnProc && !handle.hModule && !handle.Self && !handle.Companion;
}

// The driver directory, the configuration directory and the home of one
// fuzzing process, under the system's temporary directory, with the
// modules that ZEL_FUZZ_MODULES lists (":" between paths) copied into the
// driver directory. SETSCAN.INI names the driver directory and gives
// sections for the models: "TESTSCAN,F" is the feeder, "TESTSCAN,X" a
// model that TESTSCAN refuses, "ZONE_FILTER,S" a driver with filters.
// The directories go when the process exits; a run that crashes leaves
// them behind.
class PrivateDirectories {
public:
    PrivateDirectories() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelfuzz-XXXXXX").string();
        Check(mkdtemp(pattern.data()) != nullptr);
        root_ = pattern;
        const std::filesystem::path drivers = root_ / "drivers", windows = root_ / "windows";
        for (const auto &dir : {drivers, windows, windows / "ZELHOME", root_ / "shared", root_ / "home"})
            std::filesystem::create_directories(dir);
        std::string_view modules = ZEL_FUZZ_MODULES;
        while (!modules.empty()) {
            const size_t end = modules.find(':');
            const std::filesystem::path module(std::string(modules.substr(0, end)));
            const std::filesystem::path copy = drivers / module.filename();
            std::filesystem::copy_file(module, copy, std::filesystem::copy_options::overwrite_existing);
            // Loaded once for good: libFuzzer reads the coverage counters of
            // every instrumented module after each input, and a module that
            // the library's unload unmapped would take its counters along.
            // The loader's own loads and unloads of it still run in full.
            Check(dlopen(copy.c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr);
            modules.remove_prefix(end == std::string_view::npos ? modules.size() : end + 1);
        }
        std::ofstream(windows / "SETSCAN.INI") << "[Scanner]\nDriver=TESTSCAN\nDirectory=" << drivers.string()
                                               << "\n\n[TESTSCAN,F]\nModel=Test Feeder\n\n[TESTSCAN,X]\n"
                                                  "Model=No Such Model\n\n[ZONE_FILTER,S]\nFilter=ZONE_FILTER\n";
        Set("ZEL_SYSDIR", drivers);
        Set("ZEL_WINDIR", windows);
        Set("ZEL_SHARED_WINDIR", root_ / "shared");
        Set("HOME", root_ / "home");
        Set("XDG_CONFIG_HOME", root_ / "home" / ".config");
        Set("XDG_CACHE_HOME", root_ / "home" / ".cache");
    }

    ~PrivateDirectories() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    PrivateDirectories(const PrivateDirectories &) = delete;
    PrivateDirectories &operator=(const PrivateDirectories &) = delete;

    const std::filesystem::path &root() const { return root_; }
    std::string drivers() const { return (root_ / "drivers").string(); }

private:
    static void Set(const char *name, const std::filesystem::path &value) { setenv(name, value.c_str(), 1); }

    std::filesystem::path root_;
};

// The process's private directories, made at the first call (from
// LLVMFuzzerInitialize, before any input runs).
inline const PrivateDirectories &Private() {
    static const PrivateDirectories directories;
    return directories;
}

// What reached the sink during one run.
struct SinkSeen {
    uint64_t bytes = 0;
    uint32_t buffers = 0;
    uint32_t dataStarts = 0;
    int32_t width = -1, length = -1, samples = -1, bits = -1;  // told by ZM_FORWARD
};
inline SinkSeen g_sink;

inline int32_t ZEL_CALL SinkMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_START_DRIVER: {
        int32_t r = ZelDrvDefault2(record, message, p1, p2);
        if (r != 0) return r;
        ZelDrvD *driver = reinterpret_cast<ZelDrvHandle *>(p2)->Self;
        for (uint16_t tag : {ZEL_TAG_IMAGE_WIDTH, ZEL_TAG_IMAGE_LENGTH, ZEL_TAG_SAMPLES_PER_PIXEL,
                             ZEL_TAG_BITS_PER_SAMPLE})
            if ((r = ZelTagCreate(driver, 0, tag, ZEL_TYPE_LONG)) != 0) break;
        if (r != 0) {
            ZelDrvDefault2(driver, ZM_END_DRIVER, 0, 0);
            reinterpret_cast<ZelDrvHandle *>(p2)->Self = nullptr;
        }
        return r;
    }
    case ZM_DATA_STARTED:
        if (record->wType == ZEL_RECORD_ZONE) {
            ++g_sink.dataStarts;
            ZelTagGetLong(record, ZEL_TAG_IMAGE_WIDTH, 0, &g_sink.width);
            ZelTagGetLong(record, ZEL_TAG_IMAGE_LENGTH, 0, &g_sink.length);
            ZelTagGetLong(record, ZEL_TAG_SAMPLES_PER_PIXEL, 0, &g_sink.samples);
            ZelTagGetLong(record, ZEL_TAG_BITS_PER_SAMPLE, 0, &g_sink.bits);
        }
        return 0;
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE) {
            g_sink.bytes += ZEL_LOWORD(p1);
            ++g_sink.buffers;
            return 0;
        }
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// The sink, loaded as the application's own driver and appended behind a
// pipe; cut off again and unloaded when the object goes, before the pipe
// itself is unloaded.
class AppendedSink {
public:
    explicit AppendedSink(ZelDrvHandle *head) : head_(head) {
        g_sink = SinkSeen{};
        if (ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(SinkMain), &sink_, ZEL_LOAD_PROCEDURE) != 0) return;
        appended_ = ZelDrvAppend(head_, &sink_) == 0;
    }
    ~AppendedSink() {
        if (appended_) Check(ZelDrvChopBeforeDriver(head_, &sink_) == 0);
        ZelDrvUnload(&sink_);
        Check(Empty(sink_));
    }
    AppendedSink(const AppendedSink &) = delete;
    AppendedSink &operator=(const AppendedSink &) = delete;

    bool appended() const { return appended_; }

private:
    ZelDrvHandle *head_;
    ZelDrvHandle sink_{};
    bool appended_ = false;
};

// Gives the head a small area at a low resolution, so that a run stays
// short; a driver that refuses any of it keeps what it had.
inline void MakeSmall(const ZelDrvHandle *head) {
    const int32_t resolution[2] = {50, 1};
    ZelTagSetRational(head, ZEL_TAG_X_RESOLUTION, 0, resolution);
    ZelTagSetRational(head, ZEL_TAG_Y_RESOLUTION, 0, resolution);
    ZelTagSetLong(head, ZEL_TAG_IMAGE_WIDTH, 0, 61);
    ZelTagSetLong(head, ZEL_TAG_IMAGE_LENGTH, 0, 37);
}

struct RunResult {
    int32_t start = 0;  // ZelDrvRunStart's answer
    int32_t last = 0;   // the last pull's answer
    bool ended = false; // the zone answered "End of zone." within the pulls allowed
    int32_t done = 0;   // ZelDrvRunDone's answer
};

// Runs one zone at head, pulling at most pulls buffers of size bytes; a
// zone that has not ended by then is ended early, as an application that
// stops a scan ends it.
inline RunResult RunZone(const ZelDrvHandle *head, uint16_t size, int pulls) {
    RunResult result;
    ZelDrvRunContext *context = nullptr;
    result.start = ZelDrvRunStart(head, &context);
    if (result.start != 0) {
        Check(context == nullptr);
        return result;
    }
    Check(context != nullptr);
    static uint8_t buffer[65535];
    for (int i = 0; i < pulls; ++i) {
        result.last = ZelDrvRunStep(context, buffer, size, 0);
        if (ZelErrorNumber(result.last) == ZERR_END_OF_ZONE) {
            result.ended = true;
            break;
        }
        if (result.last < 0) break;
    }
    result.done = ZelDrvRunDone(context);
    return result;
}

}  // namespace zel::fuzz

#endif
