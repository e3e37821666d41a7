// ZELSANE: every SANE device as a scanner of this library.
//
// Its models are the devices that SANE finds, named by their SANE device
// names ("test:0", "genesys:libusb:001:004"); the names are asked from the
// driver each time (string 150 starts with '~'), so a scanner plugged in
// later is there without a new cache entry. Devices of the library's own
// SANE backend ("zel:...") are left out: they would lead back here. The
// module has no text 129: without SANE devices it has no model to list,
// rather than one named after that text.
//
// The device is opened when it is first needed (ZM_INITIALIZE, a tag or a
// stack), not at ZM_SET_MODEL: the driver information code loads the
// driver only to ask for model names, and opening a device for that would
// be slow and could fail for no good reason.
//
// Every SANE call waits at most the "Timeout" of the driver's SETSCAN.INI
// section (seconds, 60 unless set); a backend that hangs makes the call
// answer "Scanner is not responding, check card, power, and cables.".

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "zelsane.h"
#include "worker.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZELSANE Version 1.0");
ZEL_TEXT(150, "~SANE");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace zelsane {
namespace {

constexpr const char *kSection = "ZELSANE";
constexpr const char *kOwnBackend = "zel:";
constexpr int kFirstModelString = 150;
constexpr int kMostModels = 256;
// SANE names longer than this are cut where the model names are kept.
constexpr size_t kModelNameMax = 63;

Milliseconds ConfiguredTimeout() {
    char text[32] = {};
    if (ZelEnvGet(nullptr, kSection, "Timeout", text, sizeof text) != 0) return Milliseconds{60000};
    char *end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || !(seconds > 0) || seconds > 86400) return Milliseconds{60000};
    return Milliseconds{static_cast<int64_t>(seconds * 1000 + 0.5)};
}

bool OwnDevice(const std::string &name) { return name.rfind(kOwnBackend, 0) == 0; }

int32_t UseSane(Scanner &scanner) {
    if (scanner.saneInUse) return 0;
    if (int32_t r = session::Acquire(scanner.timeout)) return r;
    scanner.saneInUse = true;
    return 0;
}

// SANE's device list, kept in the section's KnownDevices each time SANE
// lists its devices, for listings that may answer from it: the time it
// was asked (seconds since 1970), then the names, separated by tabs. One
// value, so one write of SETSCAN.INI.
constexpr const char *kKnownDevices = "KnownDevices";

void KeepDevices(const std::vector<DeviceInfo> &devices) {
    std::string value = std::to_string(static_cast<long long>(std::time(nullptr)));
    for (const DeviceInfo &d : devices)
        if (d.name.find_first_of("\t\r\n") == std::string::npos) value += "\t" + d.name;
    ZelEnvPut(nullptr, kSection, kKnownDevices, value.c_str());
}

// The kept list, when the program asked for it (ZEL_SANE_DEVICE_LIST=kept)
// and there is one.
bool KeptDevices(std::vector<DeviceInfo> *devices) {
    const char *wanted = std::getenv("ZEL_SANE_DEVICE_LIST");
    if (!wanted || std::strcmp(wanted, "kept") != 0) return false;
    std::vector<char> value(0xFFFF, 0);
    if (ZelEnvGet(nullptr, kSection, kKnownDevices, value.data(), static_cast<uint16_t>(value.size())) != 0) return false;
    std::string all(value.data());
    const size_t first = all.find('\t');
    const std::string time = all.substr(0, first);
    if (time.empty() || time.find_first_not_of("0123456789") != std::string::npos) return false;
    devices->clear();
    for (size_t at = first == std::string::npos ? all.size() : first + 1; at < all.size();) {
        const size_t tab = all.find('\t', at);
        const std::string name = all.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
        if (!name.empty()) devices->push_back({name, "", "", ""});
        at = tab == std::string::npos ? all.size() : tab + 1;
    }
    return true;
}

// A list is asked of SANE once in this time: the library asks the model
// names in more than one pass, and SANE's network backends take seconds
// for each.
constexpr std::chrono::seconds kListFresh{5};

int32_t ListDevices(Scanner &scanner) {
    const auto now = std::chrono::steady_clock::now();
    if (scanner.listed && now - scanner.listedAt < kListFresh) return 0;
    std::vector<DeviceInfo> kept;
    if (KeptDevices(&kept)) {
        scanner.devices.clear();
        for (DeviceInfo &d : kept)
            if (!OwnDevice(d.name)) scanner.devices.push_back(std::move(d));
        scanner.listed = true;
        scanner.listedAt = now;
        return 0;
    }
    if (int32_t r = UseSane(scanner)) return r;
    std::vector<DeviceInfo> all;
    if (int32_t r = session::ListDevices(scanner.timeout, &all)) return r;
    scanner.devices.clear();
    for (DeviceInfo &d : all)
        if (!d.name.empty() && !OwnDevice(d.name)) scanner.devices.push_back(std::move(d));
    KeepDevices(scanner.devices);
    scanner.listed = true;
    scanner.listedAt = std::chrono::steady_clock::now();
    return 0;
}

// The device of the model name: the first device when the name is empty,
// and a device whose name the model name begins when the model name was
// cut to the length that the model names are kept at.
int32_t OpenDevice(Scanner &scanner) {
    std::string name = scanner.model;
    if (OwnDevice(name)) return ZERR_WRONG_SCANNER;
    if (name.empty()) {
        if (int32_t r = ListDevices(scanner)) return r;
        if (scanner.devices.empty()) return ZERR_NO_SCANNER;
        name = scanner.devices.front().name;
    }
    int32_t r = Device::Open(name, scanner.timeout, &scanner.device);
    if (r == ZERR_BAD_SCANNER_PARAMS && name.size() >= kModelNameMax) {
        if (int32_t listed = ListDevices(scanner)) return listed;
        const DeviceInfo *match = nullptr;
        for (const DeviceInfo &d : scanner.devices) {
            if (d.name.compare(0, name.size(), name) != 0) continue;
            if (match) return ZERR_WRONG_SCANNER;  // not one device
            match = &d;
        }
        if (match) r = Device::Open(match->name, scanner.timeout, &scanner.device);
    }
    // SANE says "invalid" for a device it does not know.
    return r == ZERR_BAD_SCANNER_PARAMS ? ZERR_WRONG_SCANNER : r;
}

struct Opening {
    explicit Opening(bool &flag) : flag_(flag) { flag_ = true; }
    ~Opening() { flag_ = false; }
    Opening(const Opening &) = delete;
    Opening &operator=(const Opening &) = delete;
    bool &flag_;
};

int32_t EnsureReady(ZelDrvD *driver, Scanner &scanner) {
    if (scanner.ready || scanner.opening) return 0;
    Opening guard(scanner.opening);
    if (int32_t r = UseSane(scanner)) return zel::RecordError(driver, r);
    if (!scanner.device)
        if (int32_t r = OpenDevice(scanner)) return zel::RecordError(driver, r);
    if (int32_t r = SetUpTags(driver, scanner)) return zel::RecordError(driver, r);
    return 0;
}

void Forget(ZelDrvD *driver, Scanner &scanner) {
    scanner.ready = false;
    scanner.device.reset();
    scanner.options.clear();
    scanner.modes.clear();
    scanner.synced = Settings{};
    scanner.hasResolution = scanner.hasBrightness = scanner.hasContrast = scanner.hasSource = false;
    // Straight to the store: through the driver these would open the device.
    ZelDrvDefault2(driver, ZM_CHOICE_DELETE, 0, 0);
    ZelDrvDefault2(driver, ZM_TAG_DELETE, 0, 0);
}

int32_t StartDriver(uint32_t message, uintptr_t p1, uintptr_t p2) {
    int32_t r = ZelDrvDefault2(nullptr, message, p1, p2);
    auto *handle = reinterpret_cast<ZelDrvHandle *>(p2);
    if (r != 0 || !handle || !handle->Self) return r;
    auto scanner = std::make_unique<Scanner>();
    scanner->timeout = ConfiguredTimeout();
    zel::PrivateArea<DriverArea>(handle->Self)->scanner = scanner.release();
    return 0;
}

int32_t EndDriver(ZelDrvD *driver, uint32_t message, uintptr_t p1, uintptr_t p2) {
    // The stacks still open end first and need the device.
    std::unique_ptr<Scanner> scanner(zel::PrivateArea<DriverArea>(driver)->scanner);
    const int32_t r = ZelDrvDefault2(driver, message, p1, p2);
    if (scanner) {
        scanner->device.reset();
        if (scanner->saneInUse) session::Release(scanner->timeout);
    }
    return r;
}

int32_t SetModel(ZelDrvD *driver, Scanner &scanner, uintptr_t p1) {
    const char *text = reinterpret_cast<const char *>(p1);
    std::string model = text ? std::string(text, strnlen(text, ZEL_NAME_SIZE - 1)) : std::string();
    if (OwnDevice(model)) return zel::RecordError(driver, ZERR_WRONG_SCANNER);
    if (model != scanner.model && driver->Child) return zel::RecordError(driver, ZERR_INVALID_STATE);  // a scan is open
    if (model != scanner.model) {
        Forget(driver, scanner);
        scanner.model = std::move(model);
    }
    return 0;
}

// ZM_GET_STRING for the model names: the device names, asked afresh each
// time the first one is asked for.
int32_t ModelName(ZelDrvD *driver, Scanner &scanner, int index, uintptr_t p2) {
    auto *buffer = reinterpret_cast<char *>(p2);
    if (!buffer) return zel::RecordError(driver, ZERR_BAD_PARAM);
    buffer[0] = '\0';
    if (ListDevices(scanner) != 0) return 0;
    if (static_cast<size_t>(index) >= scanner.devices.size()) return 0;
    const std::string &name = scanner.devices[static_cast<size_t>(index)].name;
    const size_t length = std::min(name.size(), size_t{ZEL_TEXT_SIZE - 1});
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return static_cast<int32_t>(length);
}

bool ChangesTags(uint32_t m) {
    switch (m) {
    case ZM_TAG_SET_ASCII: case ZM_TAG_SET_LONG: case ZM_TAG_SET_RATIONAL:
    case ZM_TAG_SET_LENGTH: case ZM_TAG_SET_DEFAULT: case ZM_TAG_RESTORE_VALUE:
    case ZM_TAG_RESTORE_FILE: case ZM_TAG_RESTORE_FILE_EX: case ZM_TAG_SET_LONG_MANY:
    case ZM_TAG_SET_SHORT_MANY: case ZM_TAG_SET_BYTE_MANY:
        return true;
    default:
        return false;
    }
}

bool NeedsDevice(uint32_t m) {
    return (m >= ZM_TAG_CREATE && m <= ZM_CHOICE_SET_NEXT) || m == ZM_START_STACK ||
           m == ZM_INITIALIZE || m == ZM_SET_DIALOG || m == ZM_AREA_DIALOG;
}

// A set of one tag that stands for an option: the new value goes to SANE
// first, and the tag takes what SANE keeps of it.
int32_t SetOneTag(ZelDrvD *driver, Scanner &scanner, uint32_t m, uint16_t tag, uintptr_t p2) {
    Settings wanted = ReadTags(driver, scanner);
    if (m == ZM_TAG_SET_LONG) {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p2));
        switch (tag) {
        case ZEL_TAG_SAMPLES_PER_PIXEL: wanted.samples = v; break;
        case ZEL_TAG_BITS_PER_SAMPLE: wanted.bits = v; break;
        case ZEL_TAG_X_POSITION: wanted.xPosition = v; break;
        case ZEL_TAG_Y_POSITION: wanted.yPosition = v; break;
        case ZEL_TAG_IMAGE_WIDTH: wanted.width = v; break;
        case ZEL_TAG_IMAGE_LENGTH: wanted.length = v; break;
        case ZEL_TAG_BRIGHTNESS: wanted.brightness = v; break;
        case ZEL_TAG_CONTRAST: wanted.contrast = v; break;
        default: return zel::RecordError(driver, ZERR_POOR_MESSAGE);
        }
    } else if (m == ZM_TAG_SET_RATIONAL) {
        const auto *pair = reinterpret_cast<const int32_t *>(p2);
        if (!pair) return zel::RecordError(driver, ZERR_BAD_PARAM);
        if (pair[0] <= 0 || pair[1] <= 0) return zel::RecordError(driver, ZERR_BAD_SCANNER_PARAMS);
        int32_t *target = tag == ZEL_TAG_X_RESOLUTION   ? wanted.xResolution
                          : tag == ZEL_TAG_Y_RESOLUTION ? wanted.yResolution
                                                        : nullptr;
        if (!target) return zel::RecordError(driver, ZERR_POOR_MESSAGE);
        target[0] = pair[0];
        target[1] = pair[1];
    } else {
        const char *text = reinterpret_cast<const char *>(p2);
        if (tag != kTagSource || !text) return zel::RecordError(driver, text ? ZERR_POOR_MESSAGE : ZERR_BAD_PARAM);
        wanted.source.assign(text, strnlen(text, ZEL_TEXT_SIZE - 1));
    }
    const int32_t r = PushTags(driver, scanner, wanted, tag, false);
    return r ? zel::RecordError(driver, r) : 0;
}

bool SingleSet(const Scanner &scanner, uint32_t m, uintptr_t p1) {
    const uint16_t tag = ZEL_LOWORD(p1);
    if (!MapsTag(scanner, tag)) return false;
    switch (m) {
    case ZM_TAG_SET_LONG: return ZEL_HIWORD(p1) == 0 && tag != ZEL_TAG_X_RESOLUTION &&
                                 tag != ZEL_TAG_Y_RESOLUTION && tag != kTagSource;
    case ZM_TAG_SET_RATIONAL: return ZEL_HIWORD(p1) == 0 && (tag == ZEL_TAG_X_RESOLUTION || tag == ZEL_TAG_Y_RESOLUTION);
    case ZM_TAG_SET_ASCII: return tag == kTagSource;
    default: return false;
    }
}

int32_t ChangeTags(ZelDrvD *record, Scanner &scanner, uint32_t message, uintptr_t p1, uintptr_t p2) {
    ZelDrvD *driver = zel::DriverRecord(record);
    const uint32_t m = ZM_MESSAGE(message);
    ++scanner.changing;
    int32_t r;
    if (record == driver && SingleSet(scanner, m, p1)) {
        r = SetOneTag(driver, scanner, m, ZEL_LOWORD(p1), p2);
    } else {
        // Resets, restores and the other forms: the store changes first,
        // then SANE is given what changed.
        r = ZelDrvDefault2(record, message, p1, p2);
        const int32_t pushed = PushTags(driver, scanner, ReadTags(driver, scanner), 0, true);
        if (r >= 0 && pushed != 0) r = zel::RecordError(driver, pushed);
    }
    --scanner.changing;
    return r;
}

int32_t Dispatch(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const uint32_t m = ZM_MESSAGE(message);
    switch (m) {
    case ZM_GET_INSTANCE:
        if (!p2) return zel::RecordError(record, ZERR_BAD_PARAM);
        *reinterpret_cast<const void **>(p2) = ZEL_MODULE_INSTANCE;
        return 0;
    case ZM_DRIVER_EXTRA: return static_cast<int32_t>(sizeof(DriverArea));
    case ZM_STACK_EXTRA: return StackExtra();
    case ZM_PAGE_EXTRA: return PageExtra();
    case ZM_ZONE_EXTRA: return ZoneExtra();
    case ZM_START_DRIVER: return StartDriver(message, p1, p2);
    default: break;
    }
    Scanner *scanner = record ? ScannerOf(record) : nullptr;
    if (!scanner) return ZelDrvDefault2(record, message, p1, p2);
    ZelDrvD *driver = zel::DriverRecord(record);
    if (scanner->opening || scanner->changing > 0) return ZelDrvDefault2(record, message, p1, p2);

    if (m == ZM_GET_STRING) {
        const uint16_t source = ZEL_LOWORD(p1);
        const int number = -static_cast<int16_t>(ZEL_HIWORD(p1));
        if ((source == 0 || source == driver->Error || source == driver->HErrorID) &&
            number >= kFirstModelString && number < kFirstModelString + kMostModels)
            return ModelName(driver, *scanner, number - kFirstModelString, p2);
        return ZelDrvDefault2(record, message, p1, p2);
    }
    if (m == ZM_SET_MODEL) return SetModel(driver, *scanner, p1);
    if (m == ZM_END_DRIVER && record == driver) return EndDriver(driver, message, p1, p2);
    if (NeedsDevice(m))
        if (int32_t r = EnsureReady(driver, *scanner)) return r;
    if (m == ZM_INITIALIZE) return 0;
    if (ChangesTags(m) && scanner->ready) return ChangeTags(record, *scanner, message, p1, p2);

    switch (record->wType) {
    case ZEL_RECORD_STACK:
        if (m == ZM_STACK_STARTED) return StackStarted(record, message, p1, p2);
        if (m == ZM_END_STACK) return EndStack(record, message, p1, p2);
        break;
    case ZEL_RECORD_PAGE:
        if (m == ZM_PAGE_STARTED) return PageStarted(record, message, p1, p2);
        if (m == ZM_END_PAGE) return EndPage(record, message, p1, p2);
        break;
    case ZEL_RECORD_ZONE:
        if (m == ZM_ZONE_STARTED) return ZoneStarted(record, message, p1, p2);
        if (m == ZM_FORWARD) return ForwardZone(record, p1, p2);
        if (m == ZM_PUT_DATA) return PutData(record, p1, p2);
        if (m == ZM_END_ZONE) return EndZone(record, message, p1, p2);
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

}  // namespace
}  // namespace zelsane

ZEL_DRIVER_MAIN(zelsane::Dispatch)
