// Describing driver module files: the model names, file version and
// version stamp of every model, kept in the information cache so that a
// module file that has not changed is read once.
//
// A description comes from the module's resource block, read straight from
// the file; a file that cannot be read that way (no resource section, cut
// short, damaged, for another machine) cannot be described and is never
// loaded instead. Only a module with dynamic names (its first model name
// begins with '~') is loaded as a driver, to be asked for its names, and
// not under ZEL_INFO_NO_LOAD; it is loaded every time, since its names may
// change while its file does not.
//
// A record's key names the file by base name and DOS time, which two files
// share when they are copies of one driver in two directories, changed
// within the same two seconds. Each record therefore also holds what
// identifies its file (directory, size, modification time to the
// nanosecond), and a record of another file is not used: the file is
// described again, and its records replace the other file's.

#include "select/drvinfo.h"

#include <zel/config.h>
#include <zel/drvinfo.h>
#include <zel/errors.h>
#include <zel/limits.h>
#include <zel/loader.h>
#include <zel/messages.h>
#include <zel/resources.h>

#include <charconv>
#include <filesystem>
#include <cstdio>
#include <new>

#include "platform/dostime.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"
#include "platform/ini.h"
#include "runtime/bounded_copy.h"
#include "runtime/c_boundary.h"
#include "runtime/files_internal.h"
#include "runtime/localization.h"
#include "runtime/startup.h"
#include "core/module_file.h"

namespace zel::select {
namespace {

namespace ini = platform::ini;

constexpr size_t kFieldMax = ZEL_MODEL_NAME_SIZE - 1;
// A record is read into a value area of this size.
constexpr size_t kValueSize = 270;
constexpr uint32_t kDescribingLoad = ZEL_LOAD_ONLY_DIRECTORY | ZEL_LOAD_DESCRIBING | ZEL_LOAD_NO_FILTERS;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsLetterOrDigit(char c) { return IsLetter(c) || (c >= '0' && c <= '9'); }

uint32_t LeadingNumber(std::string_view field) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

// The information cache as one call reads it. A cache written in an older
// format is emptied first: its records could mean something else now.
class CacheView {
public:
    CacheView() {
        document_ = ini::Snapshot(kCacheFile);
        std::optional<std::string> version = Read("Version");
        int found = 0;
        if (version) std::from_chars(version->data(), version->data() + version->size(), found);
        if (found >= kCacheFormat) return;
        // Emptying the section at once leaves what deleting its keys one by
        // one would, in one replacement of the file instead of one per key.
        ini::Write(kCacheFile, kCacheSection, nullptr, nullptr);
        ini::Write(kCacheFile, kCacheSection, "Version", std::to_string(kCacheFormat).c_str());
        document_ = ini::Snapshot(kCacheFile);
    }

    // A record's whole value (ParseCacheRecord reads its fixed fields from
    // the part a value area holds).
    std::optional<std::string> Read(const std::string &key) const {
        if (!document_) return std::nullopt;  // there, but unreadable: no records
        std::optional<std::string_view> value = document_->Find(kCacheSection, key);
        if (!value) return std::nullopt;
        return std::string(*value);
    }

private:
    std::shared_ptr<const ini::Document> document_;
};

// Results of cache writes do not matter: a cache that cannot be written
// only means that the module is described again next time.
void WriteRecords(const ini::SectionKeys &records) { ini::WriteKeys(kCacheFile, {records}); }

// What one description produces for the caller.
struct Description {
    uint32_t versionMS = 0;
    uint32_t versionLS = 0;
    std::string stamp;
    std::string name;
};

std::string Cut(std::string text, size_t max) {
    if (text.size() > max) text.resize(max);
    return text;
}

// The module being described, and the driver asked for dynamic names.
struct Subject {
    const resources::ModuleFile &file;
    bool dynamicNames = false;
    const ZelDrvHandle *driver = nullptr;  // null: nobody to ask
};

// Describes model i; ZERR_BAD_PARAM when the module has no such model.
int32_t DescribeModel(const Subject &subject, uint32_t i, Description *out) {
    const int number = ZEL_TEXT_FIRST_MODEL + static_cast<int>(i);
    std::string name = subject.file.Text(number).value_or("");
    if (subject.dynamicNames && subject.driver) {
        char buffer[ZEL_STRING_WORK_SIZE] = {};
        int32_t answer = ZelDrvSend(subject.driver, ZM_GET_STRING, static_cast<uint32_t>(ZEL_STRING_CODE(number)),
                                    reinterpret_cast<uintptr_t>(buffer));
        buffer[sizeof buffer - 1] = '\0';
        name = answer > 0 ? std::string(buffer) : std::string();
    }
    if (name.empty()) {
        if (i > 0) return ZERR_BAD_PARAM;
        name = subject.file.Text(ZEL_TEXT_DISPLAY_NAME).value_or("");
    }
    char translated[ZEL_STRING_WORK_SIZE];
    loc::TranslateText(nullptr, name.c_str(), translated, sizeof translated);
    out->name = Cut(translated, kFieldMax);
    out->stamp = Cut(subject.file.Text(ZEL_TEXT_VERSION_STAMP).value_or(""), kFieldMax);
    out->versionMS = subject.file.VersionMS();
    out->versionLS = subject.file.VersionLS();
    return 0;
}

// Describes models 0, 1, ... until one is missing and records each (and
// the end of the models). With dynamic names only model 0 is recorded,
// named "~": its names are asked afresh every time. The records of a
// module are written in one replacement of the file: a reader on another
// thread or in another process that finds the model-0 record finds every
// other model's record and the end marker with it, never a model 0 alone
// that would make the module's other models look missing.
void RecordModels(const Subject &subject, std::string_view base, uint16_t date, uint16_t time,
                  const std::string &file) {
    ini::SectionKeys records{kCacheSection, {}};
    auto add = [&](uint32_t model, std::string value) {
        records.entries.push_back({CacheKey(base, date, time, model), std::move(value)});
    };
    for (uint32_t i = 0;; ++i) {
        Description description;
        if (i == ZEL_MODELS_MAX || DescribeModel(subject, i, &description) != 0) {
            if (!subject.dynamicNames) add(i, std::string(kEndOfModels));
            break;
        }
        CacheRecord record{description.versionMS, description.versionLS, description.stamp,
                           subject.dynamicNames ? "~" : description.name, file};
        add(i, FormatCacheRecord(record));
        if (subject.dynamicNames) break;
    }
    WriteRecords(records);
}

// The real path of the directory that holds file (a name of an existing
// file), or the directory as written when it cannot be resolved.
std::string RealDirectoryOf(const std::string &file) {
    std::string directory(platform::names::DirectoryPart(file));
    // push_back rather than assigning ".": GCC 12 at -O3 warns of an
    // overlapping copy in the inlined assignment (a false -Wrestrict).
    if (directory.empty()) directory.push_back('.');
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(directory, error);
    return error ? directory : real.string();
}

// The part of path before its last separator (or ":"): the directory the
// module is loaded from as a driver. Empty when path has none.
std::string DirectoryOf(std::string_view path) {
    size_t at = path.find_last_of("/\\:");
    if (at == std::string_view::npos) return {};
    return std::string(path.substr(0, at));
}

// A driver loaded to be asked for its names, unloaded with the object.
class AskedDriver {
public:
    AskedDriver() = default;
    ~AskedDriver() { ZelDrvUnload(&handle_); }
    AskedDriver(const AskedDriver &) = delete;
    AskedDriver &operator=(const AskedDriver &) = delete;

    // Loads the driver of the module file at path from the file's own
    // directory, without the filters of its configuration.
    const ZelDrvHandle *Load(std::string_view path, const std::string &base) {
        std::string directory = DirectoryOf(path);
        if (directory.size() >= ZEL_PATH_SIZE) return nullptr;
        if (ZelDrvLoad(directory.empty() ? nullptr : directory.c_str(), base.c_str(), &handle_, kDescribingLoad) != 0)
            return nullptr;
        return &handle_;
    }

private:
    ZelDrvHandle handle_{};
};

int32_t GetInfo(const char *path, uint32_t fileDate, uint32_t fileTime, char *name, uint32_t nameSize,
                uint32_t model, uint32_t *versionMS, uint32_t *versionLS, char *stamp, uint32_t flags) {
    if (!path) return ZERR_BAD_PARAM;
    const CacheView cache;
    // The name as given first (it nearly always is the file's own), then
    // the file it designates without regard to case.
    std::string file = path;
    platform::fs::FileIdentity identity;
    bool found = platform::fs::IdentityOf(file, &identity);
    if (!found) {
        file = files::ExistingFile(path);
        found = !file.empty() && platform::fs::IdentityOf(file, &identity);
        if (!found) file.clear();
    }
    uint16_t date = static_cast<uint16_t>(fileDate), time = static_cast<uint16_t>(fileTime);
    if (date == 0 || time == 0) {
        if (!found) return ZERR_FILE_NOT_FOUND;
        int64_t seconds = identity.modifiedNanoseconds / 1000000000;
        if (identity.modifiedNanoseconds < 0 && identity.modifiedNanoseconds % 1000000000 != 0) --seconds;
        platform::DosDateTime words = platform::ToDosDateTime(seconds);
        date = words.date;
        time = words.time;
    }
    // Record keys number the models with two hexadecimal digits.
    if (model >= ZEL_MODELS_MAX) return ZERR_BAD_PARAM;

    const std::string base = DrvBaseName(path);
    // Records of another file under the same key are no records of this
    // one. Without the file there is nothing to compare or to describe
    // again: the records answer as they are.
    const std::string identityText =
        found ? FileIdentityText(RealDirectoryOf(file), identity.size, identity.modifiedNanoseconds) : std::string();
    auto read = [&](uint32_t index) {
        std::optional<std::string> v = cache.Read(CacheKey(base, date, time, index));
        if (v && found && *v != kEndOfModels && ParseCacheRecord(*v).file != identityText) v.reset();
        return v;
    };
    std::optional<std::string> value = read(model);
    bool fellBack = false;
    if (model > 0 && (!value || *value == kEndOfModels)) {
        // A model-0 record of this file was written with every other model
        // of it and the end-of-models marker: when it is there, a model
        // without its own record is one the file does not have.
        value = read(0);
        fellBack = true;
    }
    std::optional<CacheRecord> record;
    if (value) record = ParseCacheRecord(*value);
    bool recordedDynamic = record && record->DynamicNames();

    Description result;
    int32_t status = 0;
    if (record && !recordedDynamic) {
        // Model 0 was recorded with all the others: a model that has no
        // record is one the module does not have.
        if (fellBack) return ZERR_BAD_PARAM;
        result = {record->versionMS, record->versionLS, record->stamp, record->name};
    } else {
        const int32_t unreadable = model == 0 ? ZEL_INFO_NOT_LOADABLE : ZERR_BAD_PARAM;
        if (file.empty()) return unreadable;
        // A file that cannot be read is not ready: it is never loaded to be
        // described instead, so describing runs none of its code.
        std::optional<resources::ModuleFile> module = resources::ReadModuleFile(file);
        if (!module) return unreadable;
        Subject subject{*module, recordedDynamic};
        std::optional<std::string> first = module->Text(ZEL_TEXT_FIRST_MODEL);
        subject.dynamicNames = subject.dynamicNames || (first && !first->empty() && first->front() == '~');

        // A driver that does not load leaves the names as the file has
        // them, '~' and all, which still reads as a scanner.
        AskedDriver driver;
        if (subject.dynamicNames && !(flags & ZEL_INFO_NO_LOAD)) subject.driver = driver.Load(path, base);
        bool recording = !(flags & ZEL_INFO_NO_LOAD) || (flags & ZEL_INFO_ALWAYS_RECORD);
        // A model above 0 that fell back to a missing model 0 is described
        // like a module never seen: the whole module is recorded when it can
        // be, and the model answered either way.
        if (recording && (model == 0 || (fellBack && !record))) RecordModels(subject, base, date, time, identityText);
        status = DescribeModel(subject, model, &result);
    }
    if (status != 0) return status;
    if (name && nameSize > 0) CopyBounded(name, std::min<uint32_t>(nameSize, ZEL_MODEL_NAME_SIZE), result.name);
    if (stamp) CopyBounded(stamp, ZEL_STAMP_SIZE, result.stamp);
    if (versionMS) *versionMS = result.versionMS;
    if (versionLS) *versionLS = result.versionLS;
    return 0;
}

std::string NotReadyText() {
    char text[ZEL_TEXT_SIZE];
    ZelLoadString(startup::LibraryInstance(), static_cast<int16_t>(ZERR_DRIVER_NOT_READY), text, sizeof text);
    return text;
}

}  // namespace

std::string DrvBaseName(std::string_view path) {
    size_t at = path.find_last_of("/\\:");
    std::string_view name = at == std::string_view::npos ? path : path.substr(at + 1);
    return std::string(name.substr(0, name.find('.')));
}

uint32_t DrvNameClass(const char *name, uint32_t mask, size_t *prefixLength) {
    uint32_t cls = 0;
    size_t prefix = 1;
    if (!name || !*name) {
        prefix = 0;
    } else if (IsLetterOrDigit(name[0])) {
        cls = ZEL_CLASS_SCANNER;
        prefix = 0;
    } else {
        switch (name[0]) {
        case '<': cls = ZEL_CLASS_MARK_LESS; break;
        case '>': cls = ZEL_CLASS_MARK_GREATER; break;
        case '|': cls = ZEL_CLASS_MARK_BAR; break;
        case '+': cls = ZEL_CLASS_FILTER; break;
        case '~': cls = IsLetterOrDigit(name[1]) ? ZEL_CLASS_SCANNER : 0; break;
        default: break;
        }
    }
    if (prefixLength) *prefixLength = prefix;
    return cls & mask;
}

bool DrvListName(const char *path, char *text, size_t textSize, uint32_t model, uint32_t mask) {
    if (!path) return false;
    char name[ZEL_MODEL_NAME_SIZE + 1] = {};
    int32_t r = ZelDrvGetInfo(path, 0, 0, name, sizeof name, model, nullptr, nullptr, nullptr, 0);
    if (r == 0) {
        size_t prefix = 0;
        if (DrvNameClass(name, mask, &prefix) == 0) return false;
        CopyBounded(text, textSize, name + prefix);
        return true;
    }
    if (r == ZERR_BAD_PARAM) return false;
    CopyBounded(text, textSize, DrvBaseName(path) + NotReadyText());
    return !(mask & ZEL_CLASS_SKIP_UNREADY);
}

std::string CacheKey(std::string_view baseName, uint16_t date, uint16_t time, uint32_t model) {
    char numbers[16];
    std::snprintf(numbers, sizeof numbers, "%04x%04x%02x", date, time, static_cast<unsigned>(model & 0xFF));
    return std::string(baseName) + numbers;
}

std::string FormatCacheRecord(const CacheRecord &record) {
    auto field = [](const std::string &text) {
        std::string f = Cut(text, kFieldMax);
        return f.substr(0, f.find(':'));
    };
    std::string value = std::to_string(record.versionMS) + ":" + std::to_string(record.versionLS) + ":" +
                        field(record.stamp) + ":" + field(record.name);
    if (!record.file.empty()) value += ":" + record.file;
    return value;
}

std::string FileIdentityText(std::string_view directory, int64_t size, int64_t modifiedNanoseconds) {
    std::string text = std::to_string(size) + "," + std::to_string(modifiedNanoseconds) + ",";
    for (char c : directory) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

CacheRecord ParseCacheRecord(std::string_view whole) {
    std::string_view value = whole.substr(0, kValueSize - 1);
    auto field = [&value]() {
        size_t colon = value.find(':');
        std::string_view f = value.substr(0, colon);
        value = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
        return f;
    };
    CacheRecord record;
    record.versionMS = LeadingNumber(field());
    record.versionLS = LeadingNumber(field());
    record.stamp = Cut(std::string(field()), kFieldMax);
    record.name = Cut(std::string(field()), kFieldMax);
    size_t at = 0;
    for (int colons = 0; colons < 4 && at != std::string_view::npos; ++colons) {
        at = whole.find(':', at);
        if (at != std::string_view::npos) ++at;
    }
    if (at != std::string_view::npos) record.file = std::string(whole.substr(at));
    return record;
}

}  // namespace zel::select

using namespace zel;

ZEL_API int32_t ZEL_CALL ZelDrvGetInfo(const char *path, uint32_t fileDate, uint32_t fileTime, char *name,
                                       uint32_t nameSize, uint32_t model, uint32_t *versionMS,
                                       uint32_t *versionLS, char *stamp, uint32_t flags) {
    return StatusOf(
        [&] { return select::GetInfo(path, fileDate, fileTime, name, nameSize, model, versionMS, versionLS, stamp, flags); });
}

ZEL_API int32_t ZEL_CALL ZelDrvGetScanDescrip(const ZelFind *find, uint32_t model, char *name) {
    if (!find) return ZERR_BAD_PARAM;
    try {
        std::string path = std::string(GetZelhomeDir()) + find->name;
        char described[ZEL_MODEL_NAME_SIZE] = {};
        int32_t r = ZelDrvGetInfo(path.c_str(), find->date, find->time, described, ZEL_PATH_SIZE + 1, model,
                                  nullptr, nullptr, nullptr, 0);
        if (r == ZERR_BAD_PARAM) return r;
        if (r != 0) return ZERR_DRIVER_NOT_READY;
        if (name) CopyBounded(name, ZEL_MODEL_NAME_SIZE, described);
        return select::DrvNameClass(described, ZEL_CLASS_SCANNER, nullptr) ? 0 : ZERR_HARDWARE;
    } catch (...) {
        return ZERR_DRIVER_NOT_READY;
    }
}
