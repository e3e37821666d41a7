// Fuzzes the driver information cache's records: the record reader on its
// own, and ZelDrvGetInfo over a zelcache.ini made of the input.
//
// Input: a byte (1: record the descriptions), then the lines of the
// section [CachedModuleInfo]
// ("Version=3" is put in front), in which "@K0@" to "@K3@" stand for the
// keys of models 0 to 3 of a real module file and "@ID@" for that file's
// file field, so that records can match it.
//
// Every value of the section reads, and formats to a value that reads the
// same (the round trip every rewrite of a record makes); a formatted
// value survives the profile file; and the description of each model is
// bounded, is either the file's own or what a record of that very file
// says, and never claims a model that neither has.

#include <fuzzer/FuzzedDataProvider.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <zel/drvinfo.h>
#include <zel/errors.h>
#include <zel/files.h>

#include "platform/ini.h"
#include "select/drvinfo.h"

namespace fs = std::filesystem;
namespace info = zel::select;

namespace {

// Stops the run at a broken property, saying which.
void CheckAt(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "property of line %d broken\n", line);
    std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

// The scratch configuration directory and the module file described, made
// once: a copy of a real module (ZEL_FUZZ_CACHE_MODULE), or of this
// program when there is none (a file that is no driver module: then every
// description is the cache's or a failure).
struct Scratch {
    std::string windows, module, cache, previous, fresh;
    std::string keys[4];
    std::string identity;
};

const Scratch &TheScratch() {
    static const Scratch scratch = [] {
        Scratch s;
        const char *tmp = std::getenv("TMPDIR");
        std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/zel-fuzz-cache-XXXXXX";
        Check(mkdtemp(root.data()) != nullptr);
        // The scratch directory goes when the process exits.
        struct RemovedAtExit {
            std::string path;
            ~RemovedAtExit() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        };
        static const RemovedAtExit removed{root};
        s.windows = root + "/windir";
        fs::create_directories(s.windows);
        Check(setenv("ZEL_WINDIR", s.windows.c_str(), 1) == 0);
        const char *source = std::getenv("ZEL_FUZZ_CACHE_MODULE");
#ifdef ZEL_FUZZ_CACHE_MODULE_DEFAULT
        if (!source || !*source) source = ZEL_FUZZ_CACHE_MODULE_DEFAULT;
#endif
        s.module = root + "/drivers/scan.zln";
        fs::create_directories(root + "/drivers");
        fs::copy_file(source && *source ? fs::path(source) : fs::read_symlink("/proc/self/exe"), s.module);
        ZelFind find{};
        Check(ZelFileFindFirst(s.module.c_str(), 0, &find) == 0);
        ZelFileFindClose(&find);
        for (uint32_t m = 0; m < 4; ++m)
            s.keys[m] = info::CacheKey("scan", static_cast<uint16_t>(find.date), static_cast<uint16_t>(find.time), m);
        struct stat info {};
        Check(stat(s.module.c_str(), &info) == 0);
        s.identity = info::FileIdentityText(fs::canonical(root + "/drivers").string(), info.st_size,
                                              int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec);
        s.cache = s.windows + "/zelcache.ini";
        s.previous = s.windows + "/previous.ini";
        s.fresh = s.windows + "/fresh.ini";
        return s;
    }();
    return scratch;
}

void ReplaceAll(std::string &text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool SameRecord(const info::CacheRecord &a, const info::CacheRecord &b) {
    return a.versionMS == b.versionMS && a.versionLS == b.versionLS && a.stamp == b.stamp && a.name == b.name &&
           a.file == b.file;
}

// Writes the cache as a new file each time: the profile reader knows a
// file by its identity, and a new inode (the old one still held by
// previous.ini) is a new file even within one tick of the clock.
void WriteCache(const Scratch &s, const std::string &text) {
    FILE *out = std::fopen(s.fresh.c_str(), "wb");
    Check(out && std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fclose(out) == 0);
    std::error_code ignored;
    fs::rename(s.cache, s.previous, ignored);
    fs::rename(s.fresh, s.cache);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Scratch &s = TheScratch();
    FuzzedDataProvider input(data, size);
    const uint8_t choice = input.ConsumeIntegral<uint8_t>();
    std::string lines = input.ConsumeRemainingBytesAsString();
    for (uint32_t m = 0; m < 4; ++m) ReplaceAll(lines, "@K" + std::to_string(m) + "@", s.keys[m]);
    ReplaceAll(lines, "@ID@", s.identity);
    const std::string text = "[CachedModuleInfo]\nVersion=3\n" + lines + "\n";

    // The reader on its own, over every value.
    const zel::platform::ini::Document document(text);
    for (std::string_view key : document.KeyNames(info::kCacheSection)) {
        const std::string value(document.Find(info::kCacheSection, key).value_or(""));
        const info::CacheRecord record = info::ParseCacheRecord(value);
        Check(record.stamp.size() < ZEL_STAMP_SIZE && record.name.size() < ZEL_MODEL_NAME_SIZE);
        const std::string formatted = info::FormatCacheRecord(record);
        Check(SameRecord(info::ParseCacheRecord(formatted), record));
        // A record as this library writes it - the file field made from a
        // directory (here the fuzzed field's text) - reads back from the
        // profile file as written, and reads as the record it was made from.
        info::CacheRecord written = record;
        written.file = info::FileIdentityText(record.file, 7, -1);
        const std::string asWritten = info::FormatCacheRecord(written);
        Check(SameRecord(info::ParseCacheRecord(asWritten), written));
        if (zel::platform::ini::Writable(info::kCacheSection, "k", asWritten)) {
            const zel::platform::ini::Document back("[CachedModuleInfo]\nk=" + asWritten + "\n");
            Check(back.Find(info::kCacheSection, "k") == std::optional<std::string_view>(asWritten));
        }
    }

    // Through the library: recording only when the flags byte asks (each
    // record written is a synced file), and never running the module (a
    // record of dynamic names would load it as a driver).
    WriteCache(s, text);
    const uint32_t flags = ZEL_INFO_NO_LOAD | (choice == 1 ? ZEL_INFO_ALWAYS_RECORD : 0);
    for (uint32_t model = 0; model < 4; ++model) {
        char name[ZEL_MODEL_NAME_SIZE + 16];
        char stamp[ZEL_STAMP_SIZE + 16];
        std::memset(name, '#', sizeof name);
        std::memset(stamp, '#', sizeof stamp);
        uint32_t ms = 0, ls = 0;
        // The record as the call will find it (an earlier call may have
        // written records).
        const std::optional<std::string> value =
            zel::platform::ini::Value(s.cache, info::kCacheSection, s.keys[model]);
        const int32_t r =
            ZelDrvGetInfo(s.module.c_str(), 0, 0, name, sizeof name, model, &ms, &ls, stamp, flags);
        Check(name[ZEL_MODEL_NAME_SIZE] == '#' && stamp[ZEL_STAMP_SIZE] == '#');
        if (r != 0) {
            Check(r == ZERR_BAD_PARAM || r == ZEL_INFO_NOT_LOADABLE);
            continue;
        }
        Check(std::memchr(name, '\0', ZEL_MODEL_NAME_SIZE) && std::memchr(stamp, '\0', ZEL_STAMP_SIZE));
        // A record of this very file answers for its model.
        if (value && *value != info::kEndOfModels) {
            const info::CacheRecord record = info::ParseCacheRecord(*value);
            // The outputs are C texts: a record's text ends at a zero byte.
            if (record.file == s.identity && !record.DynamicNames())
                Check(record.versionMS == ms && record.versionLS == ls &&
                      std::strcmp(record.name.c_str(), name) == 0 && std::strcmp(record.stamp.c_str(), stamp) == 0);
        }
    }
    return 0;
}
