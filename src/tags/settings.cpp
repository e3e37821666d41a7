// Saving and restoring a driver's settings. Every tag is read and set
// through the driver's procedure, never in the tag store directly, so the
// driver (and the pipe behind it) answers and sees every value.
//
// Results of one tag: 0, a negative code, or, when a tag message failed,
// that failure's error number in 16 bits (positive). The loops over all
// tags stop only at a negative result other than "Tag not found.", so a tag
// that the driver lacks or refuses is skipped. The default handler packs a
// local result from its low 16 bits, so such a result turns back into the
// driver's own error when it travels through the messages.

#include "tags/settings.h"

#include <zel/config.h>
#include <zel/errors.h>
#include <zel/limits.h>
#include <zel/memory.h>
#include <zel/messages.h>
#include <zel/numtext.h>
#include <zel/settings.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/common.h"
#include "runtime/c_boundary.h"
#include "runtime/bounded_copy.h"
#include "runtime/config.h"
#include "tags/settings_names.h"
#include "tags/settings_text.h"

namespace zel::settings {
namespace {

namespace ini = platform::ini;

constexpr int32_t kVersionText = ZEL_STRING_CODE(128);
constexpr int32_t kNameText = ZEL_STRING_CODE(129);
// A text tag whose value, when the driver has it, names the driver's
// section more closely (a model, say).
constexpr uint16_t kSectionSuffixTag = 0x50A;
constexpr const char *kCopySection = "Copy";
constexpr const char *kStateVersion = "1.0";
constexpr const char *kNoText = "ERROR";
constexpr std::array<uint16_t, 2> kRegionTags = {ZEL_TAG_REGION, ZEL_TAG_REGION_ALT};

using Value = std::array<char, ZEL_SETTINGS_VALUE_SIZE>;

uintptr_t Word(int32_t value) { return static_cast<uint32_t>(value); }

// A failed tag message's part in a result: its error number in 16 bits.
int32_t Skipped(int32_t answer) { return static_cast<uint16_t>(ZelErrorNumber(answer)); }

// What ends a loop over all tags.
bool EndsLoop(int32_t result) { return result < 0 && result != ZERR_TAG_NOT_FOUND; }

bool IsInteger(uint16_t type) {
    return type == ZEL_TYPE_BYTE || type == ZEL_TYPE_SHORT || type == ZEL_TYPE_LONG;
}

struct RegionTag {
    uint16_t tag;
    int32_t value;
};

// The driver as the settings functions talk to it: through the handle's
// procedure or, for a record that hosts a filter chain, through the chain's
// procedure, which is also put into the record for the call so that what
// the default handler sends to the record itself reaches the chain.
class Driver {
public:
    explicit Driver(const ZelDrvHandle &handle) : via_(handle), record_(handle.Self) {
        if (record_ && record_->FilterMain) {
            ownProcedure_ = record_->lpfnProc;
            record_->lpfnProc = record_->FilterMain;
            via_.lpfnProc = record_->FilterMain;
            swapped_ = true;
        }
    }
    ~Driver() {
        if (swapped_) record_->lpfnProc = ownProcedure_;
    }
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    int32_t Send(uint32_t message, uintptr_t p1, uintptr_t p2) const { return ZelDrvSend(&via_, message, p1, p2); }
    int32_t Send(uint32_t message, uintptr_t p1, const void *p2) const { return Send(message, p1, Address(p2)); }

    // The region tag (the first of the two that the driver can read) and
    // its value now.
    std::optional<RegionTag> Region() const {
        for (uint16_t tag : kRegionTags) {
            int32_t value = 0;
            if (Send(ZM_TAG_GET_LONG, tag, &value) >= 0) return RegionTag{tag, value};
        }
        return std::nullopt;
    }
    // The suffix of the keys: the region now, when there is a region tag.
    std::optional<int16_t> KeyRegion() const {
        if (auto region = Region()) return static_cast<int16_t>(region->value);
        return std::nullopt;
    }

    // The driver's own section: the first word of its version text, and
    // "-" and the text of its tag 0x50A when it has one. 0 or the error
    // number of the text request.
    int32_t OwnSection(std::string *section) const {
        char version[ZEL_TEXT_SIZE] = {};
        int32_t answer = Send(ZM_GET_STRING, Word(kVersionText), version);
        if (answer < 0) return ZelErrorNumber(answer);
        version[sizeof version - 1] = '\0';
        std::string_view word(version);
        word = word.substr(0, word.find_first_of(" \t"));
        Value suffix{};
        bool suffixed = Send(ZM_TAG_GET_ASCII, ZEL_PACK(kSectionSuffixTag, suffix.size()), suffix.data()) >= 0;
        suffix.back() = '\0';
        char name[ZEL_SETTINGS_SECTION_SIZE];
        FormatBounded(name, sizeof name, "%.*s%s%s", static_cast<int>(word.size()), word.data(),
                      suffixed ? "-" : "", suffixed ? suffix.data() : "");
        *section = name;
        return 0;
    }

    // The tags of the record's own list, in its order. 0 or the error
    // number of the enumeration.
    int32_t OwnTags(std::vector<uint16_t> *tags) const {
        uint32_t count = 0;
        if (int32_t answer = Send(ZM_TAG_GET_LENGTH, ZEL_TAG_LIST, &count); answer < 0)
            return ZelErrorNumber(answer);
        // The index travels in 16 bits.
        count = std::min<uint32_t>(count, 0x10000u);
        for (uint32_t k = 0; k < count; ++k) {
            int32_t tag = 0;
            if (int32_t answer = Send(ZM_TAG_GET_LONG, ZEL_PACK(ZEL_TAG_LIST, k), &tag); answer < 0)
                return ZelErrorNumber(answer);
            tags->push_back(static_cast<uint16_t>(tag));
        }
        return 0;
    }

private:
    ZelDrvHandle via_;
    ZelDrvD *record_;
    ZelDrvProc ownProcedure_ = nullptr;
    bool swapped_ = false;
};

// ---- Where entries go and come from -----------------------------------------

class EntryWriter {
public:
    virtual ~EntryWriter() = default;
    // 0, or a negative code that ends the save.
    virtual int32_t Write(const char *section, const char *key, const char *value) = 0;
    // Called once the save is over, whatever its result.
    virtual int32_t Finish() { return 0; }
};

class CallerWriter final : public EntryWriter {
public:
    CallerWriter(ZelTagWriter writer, void *context) : writer_(writer), context_(context) {}
    int32_t Write(const char *section, const char *key, const char *value) override {
        return writer_(section, key, value, context_);
    }

private:
    ZelTagWriter writer_;
    void *context_;
};

// The private-profile write. The entries of one save are kept and the file
// is replaced once at the end, as every single write would replace it:
// what the file holds afterwards is the same, a failed replacement leaves
// the old file whole, and saving many tags costs one write of the file
// instead of one each.
class ProfileWriter final : public EntryWriter {
public:
    explicit ProfileWriter(std::string file) : file_(std::move(file)) {}
    int32_t Write(const char *section, const char *key, const char *value) override {
        std::string stored = AsProfileValue(value);
        if (!ini::Writable(section, key, stored)) return ZERR_CANT_WRITE;
        if (pending_.empty() || pending_.back().section != section) pending_.push_back({section, {}});
        pending_.back().entries.push_back({key, std::move(stored)});
        return 0;
    }
    int32_t Finish() override {
        if (pending_.empty()) return 0;
        bool written = ini::WriteKeys(file_, pending_);
        pending_.clear();
        return written ? 0 : ZERR_CANT_WRITE;
    }

private:
    std::string file_;
    std::vector<ini::SectionKeys> pending_;
};

class EntryReader {
public:
    virtual ~EntryReader() = default;
    // The number of characters read, or a negative code.
    virtual int32_t Read(const char *section, const char *key, const char *defaultText, char *buffer,
                         uint32_t size) = 0;
};

class CallerReader final : public EntryReader {
public:
    CallerReader(ZelTagReader reader, void *context) : reader_(reader), context_(context) {}
    int32_t Read(const char *section, const char *key, const char *defaultText, char *buffer,
                 uint32_t size) override {
        int32_t n = reader_(section, key, defaultText, buffer, size, context_);
        // A reader that does not terminate what it read is no reason to
        // read past the buffer.
        buffer[size - 1] = '\0';
        return n;
    }

private:
    ZelTagReader reader_;
    void *context_;
};

// The private-profile read, from the file as it was when the restore
// began: one restore reads one state of the file.
class ProfileReader final : public EntryReader {
public:
    explicit ProfileReader(std::shared_ptr<const ini::Document> document) : document_(std::move(document)) {}
    int32_t Read(const char *section, const char *key, const char *defaultText, char *buffer,
                 uint32_t size) override {
        auto value = document_->Find(section, key);
        return static_cast<int32_t>(
            CopyBounded(buffer, size, value ? *value : std::string_view(defaultText ? defaultText : "")));
    }

private:
    std::shared_ptr<const ini::Document> document_;
};

// A file the caller names, or SETSCAN.INI.
std::string FileOrSetscan(const char *file) { return file && *file ? std::string(file) : config::SetscanPath(); }

// The file as it is now; an unreadable file reads like an empty one, as the
// private-profile read takes it.
std::shared_ptr<const ini::Document> Snapshot(const std::string &file) {
    auto document = ini::Snapshot(file);
    return document ? document : std::make_shared<const ini::Document>();
}

// ---- One tag -------------------------------------------------------------

int32_t SaveTag(const Driver &driver, uint16_t tag, const std::string &section, EntryWriter &writer) {
    uint16_t type = 0;
    if (int32_t answer = driver.Send(ZM_TAG_GET_TYPE, tag, &type); answer < 0) return Skipped(answer);
    Value value{};
    if (IsInteger(type)) {
        int32_t element = 0;
        if (int32_t answer = driver.Send(ZM_TAG_GET_LONG, tag, &element); answer < 0) return Skipped(answer);
        FormatBounded(value.data(), value.size(), "%ld", static_cast<long>(element));
    } else if (type == ZEL_TYPE_ASCII) {
        if (int32_t answer = driver.Send(ZM_TAG_GET_ASCII, ZEL_PACK(tag, value.size()), value.data()); answer < 0)
            return Skipped(answer);
        // A longer text fills the buffer without its terminator.
        value.back() = '\0';
    } else if (type == ZEL_TYPE_RATIONAL) {
        int32_t pair[2] = {0, 0};
        if (int32_t answer = driver.Send(ZM_TAG_GET_RATIONAL, tag, pair); answer < 0) return Skipped(answer);
        FormatBounded(value.data(), value.size(), "%ld/%ld", static_cast<long>(pair[0]), static_cast<long>(pair[1]));
    } else {
        return 0;
    }
    KeyText key = KeyOf(tag, driver.KeyRegion());
    return writer.Write(section.c_str(), key.data(), value.data());
}

// "numerator/denominator", each an optional "-" and decimal digits; the
// numerator's digits may be missing (0).
bool ParseRational(const char *text, int32_t pair[2]) {
    pair[0] = ZelScanDecimalLong(text, 0);
    const char *at = text + (*text == '-');
    while (*at >= '0' && *at <= '9') ++at;
    if (*at != '/') return false;
    const char *denominator = at + 1;
    const char *digits = denominator + (*denominator == '-');
    if (*digits < '0' || *digits > '9') return false;
    pair[1] = ZelScanDecimalLong(denominator, 0);
    return true;
}

// Sets tag to the value read for it.
int32_t ApplyValue(const Driver &driver, uint16_t tag, const char *value) {
    if (std::strcmp(value, ZEL_SETTINGS_NOT_FOUND) == 0) return ZERR_TAG_NOT_FOUND;
    uint16_t type = 0;
    if (int32_t answer = driver.Send(ZM_TAG_GET_TYPE, tag, &type); answer < 0) return Skipped(answer);
    int32_t answer;
    if (IsInteger(type)) {
        if (!*value) return ZERR_TAG_NOT_FOUND;
        answer = driver.Send(ZM_TAG_SET_LONG, tag, Word(ZelScanDecimalLong(value, 0)));
    } else if (type == ZEL_TYPE_ASCII) {
        answer = driver.Send(ZM_TAG_SET_ASCII, tag, value);
    } else if (type == ZEL_TYPE_RATIONAL) {
        if (!*value) return ZERR_TAG_NOT_FOUND;
        int32_t pair[2];
        if (!ParseRational(value, pair)) return ZERR_CONTROL_SOFTWARE;
        answer = driver.Send(ZM_TAG_SET_RATIONAL, tag, pair);
    } else {
        return 0;
    }
    return answer < 0 ? Skipped(answer) : 0;
}

int32_t RestoreTag(const Driver &driver, uint16_t tag, const std::string &section, EntryReader &reader) {
    Value value{};
    const std::optional<int16_t> region = driver.KeyRegion();
    const KeyText numberKey = NumberKeyOf(tag, region);
    auto read = [&](const KeyText &key) {
        return reader.Read(section.c_str(), key.data(), ZEL_SETTINGS_NOT_FOUND, value.data(),
                           static_cast<uint32_t>(value.size()));
    };
    if (!NameOf(tag).empty()) {
        int32_t n = read(KeyOf(tag, region));
        if (n < 0 || value[0] == '\0') {
            // The entry may be kept under the number instead. An entry
            // under the name that is there but empty stands when there is
            // none under the number: an empty text is a value like any.
            bool emptyByName = n >= 0;
            n = read(numberKey);
            if (n < 0) return n;
            if (emptyByName && std::strcmp(value.data(), ZEL_SETTINGS_NOT_FOUND) == 0) value[0] = '\0';
        }
    } else if (int32_t n = read(numberKey); n < 0) {
        return n;
    }
    return ApplyValue(driver, tag, value.data());
}

// ---- All tags --------------------------------------------------------------

// Calls each for the name table's tags, then for the record's other tags
// that are saved; stops at what ends a loop.
template <typename Each>
int32_t ForSavedTags(const Driver &driver, Each each) {
    for (const NamedTag &named : NameTable())
        if (int32_t result = each(named.tag); EndsLoop(result)) return result;
    std::vector<uint16_t> tags;
    if (int32_t status = driver.OwnTags(&tags)) return status;
    for (uint16_t tag : tags) {
        if (!NameOf(tag).empty() || IsUnsaved(tag)) continue;
        if (int32_t result = each(tag); EndsLoop(result)) return result;
    }
    return 0;
}

int32_t SaveTags(const Driver &driver, uint16_t tag, const std::string &section, EntryWriter &writer) {
    if (tag) return SaveTag(driver, tag, section, writer);
    return ForSavedTags(driver, [&](uint16_t each) { return SaveTag(driver, each, section, writer); });
}

int32_t RestoreTags(const Driver &driver, uint16_t tag, const std::string &section, EntryReader &reader) {
    if (tag) return RestoreTag(driver, tag, section, reader);
    return ForSavedTags(driver, [&](uint16_t each) { return RestoreTag(driver, each, section, reader); });
}

// The save's result once the writer has finished: a failure to finish
// counts when the save itself did not fail.
int32_t Finished(int32_t result, EntryWriter &writer) {
    int32_t finished = writer.Finish();
    return result >= 0 && finished < 0 ? finished : result;
}

int32_t RestoreKeys(const Driver &driver, const ini::Document &document, const std::string &section) {
    const std::optional<RegionTag> region = driver.Region();
    int32_t result = 0;
    for (std::string_view name : document.KeyNames(section)) {
        const std::string key(name);
        const uint16_t tag = TagOfKey(key);
        if (!tag) continue;
        if (region) {
            std::optional<int32_t> wanted = RegionOfKey(key);
            if (!wanted) return ZERR_CONTROL_SOFTWARE;
            int32_t now = 0;
            bool known = driver.Send(ZM_TAG_GET_LONG, region->tag, &now) >= 0;
            // A region the driver refuses to select has no settings of
            // its own: its values would land in the region shown now.
            if ((!known || static_cast<int16_t>(now) != *wanted) &&
                driver.Send(ZM_TAG_SET_LONG, region->tag, Word(*wanted)) < 0)
                continue;
        }
        Value value{};
        CopyBounded(value.data(), value.size(), document.Find(section, key).value_or(std::string_view()));
        if (int32_t restored = ApplyValue(driver, tag, value.data()); EndsLoop(restored)) {
            result = restored;
            break;
        }
    }
    if (region) driver.Send(ZM_TAG_SET_LONG, region->tag, Word(region->value));
    return result;
}

// The handle as the exports take it: ZERR_BAD_PARAM when there is none,
// ZERR_NOT_LOADED when it designates no driver.
int32_t CheckHandle(const void *handle) {
    if (!handle) return ZERR_BAD_PARAM;
    return static_cast<const ZelDrvHandle *>(handle)->lpfnProc ? 0 : ZERR_NOT_LOADED;
}

const ZelDrvHandle &AsHandle(const void *handle) { return *static_cast<const ZelDrvHandle *>(handle); }

// The caller's section, or the driver's own when the caller gives none.
int32_t SectionFor(const Driver &driver, const char *given, std::string *section) {
    if (given && *given) {
        *section = given;
        return 0;
    }
    return driver.OwnSection(section);
}

int32_t SaveFile(const void *handle, const char *givenSection, const char *file, uint16_t tag) {
    if (int32_t status = CheckHandle(handle)) return status;
    Driver driver(AsHandle(handle));
    std::string section;
    if (int32_t status = SectionFor(driver, givenSection, &section)) return status;
    ProfileWriter writer(FileOrSetscan(file));
    int32_t result = SaveTags(driver, tag, section, writer);
    // A full save notes the section it made in the section "Copy".
    if (tag == 0 && result >= 0) result = writer.Write(kCopySection, section.c_str(), "1");
    return Finished(result, writer);
}

int32_t RestoreFile(const void *handle, const char *givenSection, const char *file, uint16_t tag) {
    if (int32_t status = CheckHandle(handle)) return status;
    Driver driver(AsHandle(handle));
    std::string section;
    if (int32_t status = SectionFor(driver, givenSection, &section)) return status;
    auto document = Snapshot(FileOrSetscan(file));
    if (tag == 0) return RestoreKeys(driver, *document, section);
    ProfileReader reader(std::move(document));
    return RestoreTag(driver, tag, section, reader);
}

int32_t SaveRestoreEx(const void *handle, ZelTagCallback callback, void *context, uint16_t tag, bool save) {
    if (int32_t status = CheckHandle(handle)) return status;
    Driver driver(AsHandle(handle));
    std::string section;
    if (int32_t status = driver.OwnSection(&section)) return status;
    if (save) {
        std::unique_ptr<EntryWriter> writer;
        if (callback)
            writer = std::make_unique<CallerWriter>(reinterpret_cast<ZelTagWriter>(callback), context);
        else
            writer = std::make_unique<ProfileWriter>(FileOrSetscan(static_cast<const char *>(context)));
        return Finished(SaveTags(driver, tag, section, *writer), *writer);
    }
    std::unique_ptr<EntryReader> reader;
    if (callback)
        reader = std::make_unique<CallerReader>(reinterpret_cast<ZelTagReader>(callback), context);
    else
        reader = std::make_unique<ProfileReader>(Snapshot(FileOrSetscan(static_cast<const char *>(context))));
    return RestoreTags(driver, tag, section, *reader);
}

// The text of a save that is still being built; freed unless taken.
class TextUnderWay {
public:
    TextUnderWay() = default;
    ~TextUnderWay() { ZelMemFreePtr(text.text); }
    TextUnderWay(const TextUnderWay &) = delete;
    TextUnderWay &operator=(const TextUnderWay &) = delete;
    char *Take() { return std::exchange(text.text, nullptr); }

    SerialText text;
};

void SaveSerialized(const void *handle, char **out) {
    if (CheckHandle(handle) || !out) return;
    TextUnderWay building;
    auto header = [&](const char *key, int32_t code) {
        char value[ZEL_TEXT_SIZE] = {};
        const int32_t answer = ZelDrvSend(handle, ZM_GET_STRING, Word(code), Address(value));
        // A text that memory did not suffice for is no text the driver
        // lacks: the save fails rather than name the driver "ERROR".
        if (ZelErrorNumber(answer) == ZERR_NO_MEMORY) throw std::bad_alloc();
        bool known = answer >= 0;
        value[sizeof value - 1] = '\0';
        return AppendEntry(building.text, key, known ? value : kNoText);
    };
    if (AppendEntry(building.text, "_StateVer", kStateVersion) || header("_DriverName", kNameText) ||
        header("_DriverVersion", kVersionText))
        return;
    int32_t answer = ZelDrvSend(handle, ZM_TAG_SAVE_FILE_EX, reinterpret_cast<uintptr_t>(&SerialWriter),
                                Address(&building.text));
    if (answer >= 0 && building.text.text) *out = building.Take();
}

}  // namespace

int32_t RestoreSection(const void *handle, const ini::Document &document, const std::string &section) {
    if (int32_t status = CheckHandle(handle)) return status;
    Driver driver(AsHandle(handle));
    return RestoreKeys(driver, document, section);
}

std::string AsProfileValue(std::string_view value) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    bool enclosed = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    if (value.empty() || !(blank(value.front()) || blank(value.back()) || enclosed)) return std::string(value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.append(1, '"').append(value).append(1, '"');
    return quoted;
}

}  // namespace zel::settings

using namespace zel;

ZEL_API int32_t ZEL_CALL fZelTagSaveFile(const void *handle, const char *section, const char *file, uint16_t tag) {
    return StatusOf([&] { return settings::SaveFile(handle, section, file, tag); });
}

ZEL_API int32_t ZEL_CALL fZelTagRestoreFile(const void *handle, const char *section, const char *file,
                                            uint16_t tag) {
    return StatusOf([&] { return settings::RestoreFile(handle, section, file, tag); });
}

ZEL_API int32_t ZEL_CALL fZelTagSaveRestoreEx(const void *handle, ZelTagCallback callback, void *context,
                                              uint16_t tag, int32_t save) {
    return StatusOf([&] { return settings::SaveRestoreEx(handle, callback, context, tag, save != 0); });
}

ZEL_API void ZEL_CALL ZelTagSaveSerialize(const void *handle, char **ppText) {
    StatusOf([&] {
        settings::SaveSerialized(handle, ppText);
        return 0;
    });
}

ZEL_API void ZEL_CALL ZelTagRestoreDeserialize(const void *handle, const char *text) {
    if (settings::CheckHandle(handle) || !text) return;
    StatusOf([&] {
        ZelDrvSend(handle, ZM_TAG_RESTORE_FILE_EX, reinterpret_cast<uintptr_t>(&settings::SerialReader),
                   reinterpret_cast<uintptr_t>(text));
        return 0;
    });
}
