// Driver information: the helpers that the selection interface and the
// selection dialogs share, and the form of the information cache.
#ifndef ZEL_SELECT_DRVINFO_H
#define ZEL_SELECT_DRVINFO_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::select {

// The text after the last "\", "/" or ":" of path, cut at its first ".".
std::string DrvBaseName(std::string_view path);

// The class bit of a model name (see <zel/drvinfo.h>) ANDed with mask;
// *prefixLength (when given) receives the length of its class mark. A null
// or empty name has no class and no mark.
uint32_t DrvNameClass(const char *name, uint32_t mask, size_t *prefixLength);

// Whether model `model` of the module at path goes into a list of the
// classes in mask, and under which text (written to text, textSize bytes
// with the terminator). A module that cannot be described is listed as
// its base name and " - (Not Ready)", unless mask holds
// ZEL_CLASS_SKIP_UNREADY.
bool DrvListName(const char *path, char *text, size_t textSize, uint32_t model, uint32_t mask);

// ---- The information cache, zelcache.ini ------------------------------------

inline constexpr const char *kCacheFile = "zelcache.ini";
inline constexpr const char *kCacheSection = "CachedModuleInfo";
inline constexpr int kCacheFormat = 3;
// The value that marks the first model number a module does not have.
inline constexpr std::string_view kEndOfModels = "4501";

// The key of one model record: base name, DOS date and time as four
// lower-case hexadecimal digits each, the model as two.
std::string CacheKey(std::string_view baseName, uint16_t date, uint16_t time, uint32_t model);

struct CacheRecord {
    uint32_t versionMS = 0;
    uint32_t versionLS = 0;
    std::string stamp;
    std::string name;
    // What identifies the file described (FileIdentityText); empty in a
    // record that an older writer made, or in the end-of-models marker.
    std::string file;

    // Modules with dynamic names have only their model 0 recorded, named "~".
    bool DynamicNames() const { return !name.empty() && name.front() == '~'; }
};

// "versionMS:versionLS:stamp:name", and ":file" when the record has it.
// The first four fields are the record's fixed form, which every reader
// reads (into a value area of 270 bytes: the added field follows them, so
// a reader that knows only those four never sees it). The stamp and the
// name are written up to their first ":", as they would read back anyway,
// so that the added field is found after the fourth ":".
//
// Reading keeps what a damaged value still has: a missing number reads 0,
// a missing text empty, each of the four fields ends at the next ":" and
// is read from the first 269 characters of the value only; the file field
// is the whole rest of the value after the fourth ":".
std::string FormatCacheRecord(const CacheRecord &record);
CacheRecord ParseCacheRecord(std::string_view value);

// The file field of a module file's records: its size, its modification
// time in nanoseconds and its directory (the real path, as the system
// resolves it), "size,nanoseconds,directory". '%', spaces, control
// characters and DEL in the directory are written as %XX, so that the
// field survives the profile file's trimming and lines.
std::string FileIdentityText(std::string_view directory, int64_t size, int64_t modifiedNanoseconds);

}  // namespace zel::select

#endif
