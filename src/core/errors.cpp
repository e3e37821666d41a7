// Error texts: the numbered texts of the library and of driver modules, and
// turning any code into its text (the forms of a code are in
// runtime/error_codes.h).

#include <zel/errors.h>
#include <zel/limits.h>
#include <zel/messages.h>
#include <zel/modules.h>
#include <zel/version.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "core/error_texts.h"
#include "core/errors_internal.h"
#include "core/resources.h"
#include "core/string_table.h"
#include "runtime/bounded_copy.h"
#include "runtime/error_codes.h"
#include "runtime/localization.h"
#include "runtime/startup.h"
#include "platform/modules.h"

namespace zel {
namespace {

// The driver most recently refused for needing a newer library, which the
// text of ZERR_WRONG_VERSION names. One for the process: a load on one
// thread may be refused and the text shown on another. Locked, and read
// as a copy.
struct TooNewDriver {
    bool recorded = false;
    std::string path;
    std::string stamp;
};
std::mutex tooNewMutex;
TooNewDriver tooNewDriver;

TooNewDriver LastTooNewDriver() {
    std::lock_guard<std::mutex> lock(tooNewMutex);
    return tooNewDriver;
}

using errors::HighHalf;
using errors::kSystemResultHigh;
using errors::LowHalf;
constexpr uint16_t kVersionQueryHigh = 0xFF7D;

int32_t PackedWithoutSource(int32_t number) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(number)) << 16);
}

// The driver at hand (a handle or a record) with a procedure to ask.
bool HasDriver(const void *handle) {
    return handle && static_cast<const ZelDrvHandle *>(handle)->lpfnProc;
}

// The sibling text modules: separate modules that hold the texts of their
// own number ranges, loaded for one text and released again. Nothing when
// the module is not there.
std::optional<int32_t> SiblingModuleText(const char *name, int16_t number, char *buffer,
                                         uint16_t size) {
    void *module = nullptr;
    if (ZelModuleLoad(nullptr, name, "ZLN", &module, nullptr) != 0 || !module) return std::nullopt;
    int32_t n = ZelLoadString(module, number, buffer, size);
    ZelModuleFree(module);
    return n;
}

// The image-file library's own texts, asked only when some part of the
// program has it loaded already.
std::optional<int32_t> ImageFileLibraryText(int16_t number, char *buffer, uint16_t size) {
    using GetString = int32_t(ZEL_CALL *)(int16_t, char *, uint16_t);
    void *native = platform::OpenLoadedModule("ZELTIFFN.DLL");
    if (!native) return std::nullopt;
    auto get = reinterpret_cast<GetString>(platform::ModuleSymbol(native, "ZelIFGetString"));
    std::optional<int32_t> n;
    if (get) n = get(number, buffer, size);
    platform::CloseModule(native);
    if (n && *n == 0) n.reset();
    return n;
}

// Step "driver text": ask the driver's pipe for the text of code.
int32_t DriverText(const void *handle, int32_t code, char *buffer, uint16_t size) {
    char work[ZEL_TEXT_SIZE] = {};
    ZelDrvSend(handle, ZM_GET_STRING, static_cast<uint32_t>(code), reinterpret_cast<uintptr_t>(work));
    work[sizeof work - 1] = '\0';
    return static_cast<int32_t>(CopyBounded(buffer, size, work));
}

}  // namespace

namespace errors {

bool SplitVersionStamp(const std::string &stamp, int parts[4]) {
    for (char c : stamp)
        if (c < '0' || c > '9') return false;
    auto number = [&](size_t at, size_t n) { return std::stoi(stamp.substr(at, n)); };
    if (stamp.size() == 8) {
        parts[0] = number(0, 4);
        parts[1] = number(4, 4);
        parts[2] = parts[3] = 0;
        return true;
    }
    if (stamp.size() == 15) {
        parts[0] = number(0, 3);
        parts[1] = number(3, 4);
        parts[2] = number(7, 4);
        parts[3] = number(11, 4);
        return true;
    }
    return false;
}

void RecordTooNewDriver(const std::string &driverPath, const std::string &stamp) {
    TooNewDriver refused{true, driverPath, stamp};
    std::lock_guard<std::mutex> lock(tooNewMutex);
    std::swap(tooNewDriver, refused);
}

void ForgetTooNewDriver() {
    TooNewDriver none;
    std::lock_guard<std::mutex> lock(tooNewMutex);
    std::swap(tooNewDriver, none);
}

}  // namespace errors

namespace strings {

std::optional<std::string> RawText(const void *instance, int number) {
    if (!instance || number <= 0) return std::nullopt;
    std::optional<std::string> text;
    void *library = startup::LibraryInstance();
    if (instance == library || platform::ModuleBaseOf(instance) == library) {
        if (auto stored = texts::LibraryText(number)) text.emplace(*stored);
    } else {
        text = resources::LoadedModuleText(instance, number);
    }
    if (text && text->size() > ZEL_STRING_WORK_SIZE - 1) text->resize(ZEL_STRING_WORK_SIZE - 1);
    return text;
}

bool IsLocalizationReference(std::string_view text) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.size() <= 5 || text[0] != '@') return false;
    for (size_t i = 1; i <= 4; ++i)
        if (!digit(text[i])) return false;
    if (text[5] == '@') return true;
    return digit(text[5]) && text.size() > 6 && text[6] == '@';
}

}  // namespace strings
}  // namespace zel

using namespace zel;

int32_t zel::strings::LoadString(const void *instance, int16_t number, char *buffer, uint16_t size) {
    auto text = strings::RawText(instance, -static_cast<int>(number));
    if (!text) {
        const char *missing = "String not found";
        uint32_t length = 0;
        const char *converted = loc::ConvertText(missing, &length);
        FormatBounded(buffer, size, "%s (%ld)", converted ? converted : missing,
                      static_cast<long>(number));
        return 0;
    }
    if (strings::IsLocalizationReference(*text)) return loc::LoadString(instance, number, *text, buffer, size);
    uint32_t length = 0;
    const char *converted = loc::ConvertText(text->c_str(), &length);
    std::string_view shown = converted ? std::string_view(converted) : std::string_view(*text);
    size_t n = CopyBounded(buffer, size, shown);
    if (n == 0 && size >= 2) {
        buffer[0] = ' ';
        buffer[1] = '\0';
        n = 1;
    }
    return static_cast<int32_t>(n);
}

namespace {

int32_t GetErrorUnguarded(const void *handle, int32_t code, char *buffer, uint16_t size) {

    // The library is older than a driver that was refused for it.
    if (code == ZERR_WRONG_VERSION) {
        const TooNewDriver refused = LastTooNewDriver();
        int parts[4];
        if (refused.recorded && ZEL_VERSION_MAJOR != 0 && errors::SplitVersionStamp(refused.stamp, parts) &&
            parts[0] != 0) {
            std::string library = startup::LibraryPath();
            return static_cast<int32_t>(FormatBounded(
                buffer, size, "%s is too old.  %s requires %d.%d.%d.%d or newer.", library.c_str(),
                refused.path.c_str(), parts[0], parts[1], parts[2], parts[3]));
        }
    }

    // Version query: two 16-bit words, 0 and the version word.
    if (HighHalf(code) == kVersionQueryHigh) {
        if (size >= 4) {
            uint16_t words[2] = {0, ZEL_VERSION_WORD};
            std::memcpy(buffer, words, sizeof words);
        }
        return 0;
    }

    if (LowHalf(code) == 0 && HasDriver(handle)) return DriverText(handle, code, buffer, size);

    if (HighHalf(code) == kSystemResultHigh) {
        uint16_t low = LowHalf(code);
        if (low < 0x200) {
            // There is no system message table here: every such result reads
            // "COM Error" with its code.
            size_t n = static_cast<size_t>(
                ZelLoadString(startup::LibraryInstance(), static_cast<int16_t>(ZERR_COM), buffer, size));
            if (size - n >= 12) n += FormatBounded(buffer + n, size - n, " 0x%lx", static_cast<unsigned long>(static_cast<uint32_t>(code)));
            return static_cast<int32_t>(n);
        }
        code = PackedWithoutSource(-static_cast<int32_t>(low));
    }

    if (HighHalf(code) == 0xFFFF) code = PackedWithoutSource(code);

    int16_t h = static_cast<int16_t>(HighHalf(code));
    uint16_t s = LowHalf(code);
    auto within = [h](int low, int high) { return h >= low && h <= high; };
    bool siblingRange = within(-5999, -5000) || within(-13999, -13000) || within(-14999, -14000) ||
                        within(-15999, -15000);
    // A driver's code: its driver has the text. Without a driver to ask,
    // the library's own text of the number answers (the numbering is
    // shared: memory, files and tags read the same from every driver), and
    // a number the library has no text for reads as its "String not found"
    // text and 0, never as an empty text.
    if (s != 0 && !siblingRange && HasDriver(handle)) return DriverText(handle, code, buffer, size);
    const char *sibling = within(-5999, -5000)     ? "zelmdln.dll"
                          : within(-13999, -13000) ? "zelnoten.dll"
                          : within(-14999, -14000) ? "zelannot.dll"
                                                   : nullptr;
    if (sibling) {
        if (auto n = SiblingModuleText(sibling, h, buffer, size)) return *n;
    } else if (within(-15999, -15000)) {
        if (auto n = ImageFileLibraryText(h, buffer, size)) return *n;
    }
    return ZelLoadString(startup::LibraryInstance(), h, buffer, size);
}

}  // namespace

// Neither function fails: when memory runs out on the way, the caller gets
// an empty text and 0.
ZEL_API int32_t ZEL_CALL ZelLoadString(const void *instance, int16_t number, char *buffer,
                                       uint16_t size) {
    if (!buffer || size == 0) return 0;
    try {
        return strings::LoadString(instance, number, buffer, size);
    } catch (...) {
        buffer[0] = '\0';
        return 0;
    }
}

ZEL_API int32_t ZEL_CALL ZelDrvGetError(void *, const void *handle, int32_t code, char *buffer,
                                        uint16_t size) {
    if (!buffer || size == 0) return 0;
    try {
        return GetErrorUnguarded(handle, code, buffer, size);
    } catch (...) {
        buffer[0] = '\0';
        return 0;
    }
}
