// libsane-zel: this library's installed scanner drivers as SANE devices.
//
// The devices are the scanner models of the selection interface, named
// "<DRIVER>:<model>" (the dll backend puts "zel:" in front). sane_open opens
// only a device of that list, so a device name - from any front end, or
// from saned's network clients - never names a module file to load. ZELSANE, the
// driver over SANE, is left out, and so is everything when SANE calls in
// from inside ZELSANE: either would lead SANE back into itself.
//
// A device is its driver loaded with ZelDrvLoad, told the model and
// initialized, with a sink driver of this backend linked behind it. A scan
// is a stack at the driver: sane_start begins a page and its zone, and
// sane_read pulls the zone's data through the zone runner step by step,
// each step's bytes arriving at the sink. The next sane_start begins the
// next page of the same stack; when the stack has none ("No page was found
// in the feeder." or "End of stack.") it answers SANE_STATUS_NO_DOCS.
// sane_cancel ends the stack.

#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include <zel/driver.hpp>

#include "backend.h"

#define SANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace zelback {
namespace {

constexpr const char *kBridgeDriver = "zelsane";
constexpr const char *kBridgeFile = "zelsane.zln";
constexpr uint16_t kPull = 65535;

// The backend's state between sane_init and sane_exit: the list that
// sane_get_devices answered last and the devices that are open. A front end
// may use its handles on different threads: g_lock guards the pointer, the
// list and the table of open devices (a device itself is used by the one
// thread that has its handle at a time). It is never held while a driver
// runs.
struct Backend {
    std::vector<std::unique_ptr<SANE_Device>> devices;
    std::vector<std::unique_ptr<std::string[]>> texts;  // name, vendor, model, type of each
    std::vector<const SANE_Device *> list;
    std::vector<std::unique_ptr<Device>> open;
};
std::mutex g_lock;
Backend *g_backend = nullptr;
// Entry points running on this thread that may load drivers; ZELSANE, loaded
// by them on the same thread, asks for it (below). Counted per thread: a
// call on another thread is no reason for a ZELSANE of this one to keep
// out of SANE.
thread_local int g_busy = 0;

struct Busy {
    Busy() { ++g_busy; }
    ~Busy() { --g_busy; }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
};

// Whether SANE called this backend from inside ZELSANE, the driver over
// SANE: on the thread on which ZELSANE makes its SANE calls. Listing or
// opening there would describe and load drivers that lead back into
// ZELSANE, which waits for itself. ZELSANE loaded for another reason (a
// program that uses it, a driver description on another thread) is no
// such call. A ZELSANE that cannot say counts as one.
bool InsideBridge() {
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const char *name = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            if (!name || std::strcmp(name + 1, kBridgeFile) != 0) return 0;
            *static_cast<std::string *>(data) = info->dlpi_name;
            return 1;
        },
        &path);
    if (path.empty()) return false;
    void *bridge = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!bridge) return false;  // unloaded meanwhile
    auto onSaneThread = reinterpret_cast<int (*)()>(dlsym(bridge, "zelsane_on_sane_thread"));
    const bool inside = !onSaneThread || onSaneThread() != 0;
    dlclose(bridge);
    return inside;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

struct Entry {
    std::string driver;  // as the device name shows it: upper case
    std::string model;
    std::string file;    // the driver's name as its file has it, which loads it
};

// The scanner models of the installed drivers, ZELSANE's left out.
SANE_Status ListModels(std::vector<Entry> *entries) {
    entries->clear();
    if (InsideBridge()) return SANE_STATUS_GOOD;
    ZelSelection *selection = nullptr;
    if (ZelSelectionInit(&selection, 0, nullptr) < 0) return SANE_STATUS_NO_MEM;
    int32_t r = 0;
    while ((r = ZelSelectionBuild(&selection, nullptr, 0)) == 0) {
    }
    ZelSelectionIterator *iterator = nullptr;
    ZelSelectionInfo info{};
    for (int32_t more = r < 0 ? 1 : ZelSelectionIterateInit(&selection, &iterator, &info); more == 0;
         more = ZelSelectionIterateNext(&iterator, &info)) {
        if (strcasecmp(info.szDriver, kBridgeDriver) == 0) continue;
        entries->push_back({Upper(info.szDriver), info.szModel, info.szDriver});
    }
    if (iterator) ZelSelectionIterateDone(&iterator);
    ZelSelectionDone(&selection);
    return r < 0 ? StatusFor(r) : SANE_STATUS_GOOD;
}

// ---- The sink: where each step's bytes arrive ------------------------------

struct SinkArea {
    Device *device;
};

Device *DeviceOf(ZelDrvD *record) { return zel::DriverArea<SinkArea>(record)->device; }

int32_t ZEL_CALL SinkMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_DRIVER_EXTRA:
        return sizeof(SinkArea);
    case ZM_DATA_STARTED: {
        // The geometry as the pipe forwarded it to the sink.
        Device *device = DeviceOf(record);
        int32_t width = 0, length = 0, samples = 1, bits = 8;
        ZelTagGetLong(record, ZEL_TAG_IMAGE_WIDTH, 0, &width);
        ZelTagGetLong(record, ZEL_TAG_IMAGE_LENGTH, 0, &length);
        ZelTagGetLong(record, ZEL_TAG_SAMPLES_PER_PIXEL, 0, &samples);
        ZelTagGetLong(record, ZEL_TAG_BITS_PER_SAMPLE, 0, &bits);
        int32_t compression = 1;
        ZelTagGetLong(record, ZEL_TAG_COMPRESSION, 0, &compression);
        SANE_Parameters &p = device->geometry;
        p.format = samples == 3 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
        p.last_frame = SANE_TRUE;
        p.depth = bits;
        p.pixels_per_line = width;
        // Coded data is no number of rows: read it to its end.
        p.lines = compression == 1 ? length : -1;
        p.bytes_per_line = static_cast<SANE_Int>((int64_t{width} * samples * bits + 7) / 8);
        device->haveGeometry = true;
        break;
    }
    case ZM_PUT_DATA: {
        // A frame is a page's rows: bytes a filter sends for a whole stack
        // as it ends have no frame to go into.
        if (record->wType != ZEL_RECORD_ZONE) return 0;
        Device *device = DeviceOf(record);
        const auto *bytes = reinterpret_cast<const uint8_t *>(p2);
        if (bytes) device->data.insert(device->data.end(), bytes, bytes + ZEL_LOWORD(p1));
        if (bytes) device->pageBytes += ZEL_LOWORD(p1);
        return 0;
    }
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// ---- Devices -----------------------------------------------------------------

void EndScan(Device &device) {
    if (device.run) ZelDrvRunDone(device.run);
    device.run = nullptr;
    device.pageDone = false;
    device.haveGeometry = false;
    device.data.clear();
    device.dataRead = 0;
    device.pageBytes = 0;
}

void CloseDevice(Device &device) {
    EndScan(device);
    if (device.driver.lpfnProc) ZelDrvUnload(&device.driver);
    if (device.adapter.lpfnProc) ZelDrvUnload(&device.adapter);
    if (device.sink.lpfnProc) ZelDrvUnload(&device.sink);
}

// The compression adapter between the driver and the sink. Without it (no
// memory for it, a driver it cannot serve) the sink follows the driver
// directly, and the device offers the driver's own compressions only.
int32_t LinkThroughAdapter(Device &device) {
    if (ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(CompressionZelMain), &device.adapter, ZEL_LOAD_PROCEDURE) == 0 &&
        ZelDrvLink(&device.driver, &device.adapter) == 0 && ZelDrvLink(&device.adapter, &device.sink) == 0 &&
        SetUpCompression(device) == 0)
        return 0;
    if (device.adapter.lpfnProc) ZelDrvUnload(&device.adapter);
    return ZelDrvLink(&device.driver, &device.sink);
}

// The device list's entry that a device name names: "DRIVER:model" with
// the driver (in any letter case) and the model (exactly) of one listed
// device. Nothing for any other name. A device name comes from any SANE
// front end, and through saned from the network: only what the list holds
// may be loaded, never a module that a name points to with a path.
std::optional<Entry> ListedDevice(const std::string &name) {
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string driver = name.substr(0, colon), model = name.substr(colon + 1);
    std::vector<Entry> entries;
    if (ListModels(&entries) != SANE_STATUS_GOOD) return std::nullopt;
    for (const Entry &e : entries)
        if (strcasecmp(e.driver.c_str(), driver.c_str()) == 0 && e.model == model) return e;
    return std::nullopt;
}

SANE_Status OpenDevice(const Entry &entry, std::unique_ptr<Device> *out) {
    const std::string &model = entry.model;
    // The list holds bare driver names only; its own rule, kept here too.
    if (entry.file.empty() || entry.file.find_first_of("/\\") != std::string::npos ||
        strcasecmp(entry.file.c_str(), kBridgeDriver) == 0 || model.size() >= ZEL_NAME_SIZE)
        return SANE_STATUS_INVAL;
    auto device = std::make_unique<Device>();
    device->name = entry.driver + ":" + entry.model;
    device->pull.resize(kPull);
    if (ZelDrvLoad(nullptr, entry.file.c_str(), &device->driver, 0) != 0) return SANE_STATUS_INVAL;
    char text[ZEL_NAME_SIZE] = {};
    std::memcpy(text, model.c_str(), model.size());
    int32_t r = ZelDrvSend(&device->driver, ZM_SET_MODEL, reinterpret_cast<uintptr_t>(text), 0);
    if (r == 0) r = ZelDrvInitialize(&device->driver, 0, 0);
    if (r == 0)
        r = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(SinkMain), &device->sink, ZEL_LOAD_PROCEDURE);
    if (r == 0) {
        zel::PrivateArea<SinkArea>(device->sink.Self)->device = device.get();
        for (uint16_t tag : {ZEL_TAG_IMAGE_WIDTH, ZEL_TAG_IMAGE_LENGTH, ZEL_TAG_SAMPLES_PER_PIXEL,
                             ZEL_TAG_BITS_PER_SAMPLE, ZEL_TAG_COMPRESSION})
            if (r == 0) r = ZelTagCreate(&device->sink, 0, tag, ZEL_TYPE_LONG);
        if (r == 0) r = ZelTagSetLong(&device->sink, ZEL_TAG_COMPRESSION, 0, 1);
    }
    if (r == 0) r = LinkThroughAdapter(*device);
    if (r == 0) r = LearnModes(*device);
    if (r != 0) {
        CloseDevice(*device);
        return ZelErrorNumber(r) == ZERR_WRONG_SCANNER ? SANE_STATUS_INVAL : StatusFor(r);
    }
    device->options = BuildOptions(*device);
    *out = std::move(device);
    return SANE_STATUS_GOOD;
}

Device *Find(SANE_Handle handle) {
    std::lock_guard lock(g_lock);
    if (!g_backend) return nullptr;
    for (auto &d : g_backend->open)
        if (d.get() == handle) return d.get();
    return nullptr;
}

// Pulls in a row that bring no bytes before a driver is given up on, as
// zelscan does: few once the whole page is there (the next pull should
// end the zone), many before (a driver may answer while its device works).
constexpr int kIdlePullsAfterPage = 64;
constexpr int kIdlePullsInPage = 100000;

uint64_t PageBytes(const Device &device) {
    const SANE_Parameters &p = device.geometry;
    return device.haveGeometry && p.lines > 0 && p.bytes_per_line > 0
               ? uint64_t{static_cast<uint32_t>(p.lines)} * static_cast<uint32_t>(p.bytes_per_line)
               : 0;
}

// Pulls until some data has arrived or the zone has ended. A driver that
// answers pulls without ever sending data, or without ending its zone once
// the page is there, is an I/O error, not a wait without end.
SANE_Status Pull(Device &device) {
    int idle = 0;
    while (device.dataRead == device.data.size() && !device.pageDone) {
        device.data.clear();
        device.dataRead = 0;
        const int32_t r = ZelDrvRunStep(device.run, device.pull.data(), kPull, 0);
        if (ZelErrorNumber(r) == ZERR_END_OF_ZONE) {
            device.pageDone = true;
            // Coded data ends in whole lines of the frame, so that a front
            // end that keeps whole lines keeps all of it: zero bytes after
            // a CCITT stream are fill that decoders pass over.
            const SANE_Parameters &p = device.geometry;
            if (device.haveGeometry && p.lines < 0 && p.bytes_per_line > 0)
                device.data.resize(device.data.size() +
                                   (p.bytes_per_line - device.pageBytes % p.bytes_per_line) % p.bytes_per_line);
        }
        else if (r < 0) return StatusFor(r);
        if (!device.data.empty()) break;
        const uint64_t page = PageBytes(device);
        const bool whole = page > 0 && device.pageBytes >= page;
        if (!device.pageDone && ++idle > (whole ? kIdlePullsAfterPage : kIdlePullsInPage)) return SANE_STATUS_IO_ERROR;
    }
    return SANE_STATUS_GOOD;
}

// A step of a scan; whatever escapes it ends the scan.
template <typename Step>
SANE_Status Scanning(Device &device, Step step) {
    try {
        return step();
    } catch (const std::bad_alloc &) {
        EndScan(device);
        return SANE_STATUS_NO_MEM;
    } catch (...) {
        EndScan(device);
        return SANE_STATUS_IO_ERROR;
    }
}

// The next page of the stack, or its first. A flatbed's stack holds one
// page ("End of stack." at the next): the next start scans it again, in a
// new stack, as a flatbed does; a feeder's stack ends with its sheets.
SANE_Status StartPage(Device &device) {
    int32_t r = 0;
    if (!device.run) {
        r = ZelDrvRunStart(&device.driver, &device.run);
    } else {
        ZelDrvRunContext &run = *device.run;
        if (run.Zone.lpfnProc) ZelDrvEndZone(&run.Zone);
        run.Zone = {};
        if (run.Page.lpfnProc) ZelDrvEndPage(&run.Page);
        run.Page = {};
        run.DataStarted = 0;
        r = ZelDrvStartPage(&run.Stack, &run.Page);
        if (r == 0) {
            r = ZelDrvStartZone(&run.Page, &run.Zone);
            if (r != 0) run.Zone = {};
        } else {
            run.Page = {};
        }
        if (ZelErrorNumber(r) == ZERR_END_OF_STACK) {
            EndScan(device);
            r = ZelDrvRunStart(&device.driver, &device.run);
        }
    }
    if (r != 0) {
        EndScan(device);
        const int32_t number = ZelErrorNumber(r);
        return number == ZERR_FEEDER_EMPTY ? SANE_STATUS_NO_DOCS : StatusFor(r);
    }
    device.pageDone = false;
    device.haveGeometry = false;
    device.data.clear();
    device.dataRead = 0;
    device.pageBytes = 0;
    // The first step forwards the settings, so the geometry is known when
    // sane_start returns.
    const SANE_Status status = Pull(device);
    if (status != SANE_STATUS_GOOD) EndScan(device);
    return status;
}

}  // namespace

SANE_Status StatusFor(int32_t code) {
    switch (ZelErrorNumber(code)) {
    case 0: return SANE_STATUS_GOOD;
    case ZERR_FEEDER_EMPTY: return SANE_STATUS_NO_DOCS;
    case ZERR_PAPER_JAM: case ZERR_MULTIFEED: return SANE_STATUS_JAMMED;
    case ZERR_COVER_OPEN: case ZERR_DOOR_OPEN: return SANE_STATUS_COVER_OPEN;
    case ZERR_NO_MEMORY: case ZERR_DRIVER_NO_MEMORY: return SANE_STATUS_NO_MEM;
    case ZERR_SCANNER_BUSY: return SANE_STATUS_DEVICE_BUSY;
    case ZERR_CANCELLED: return SANE_STATUS_CANCELLED;
    case ZERR_ACCESS: case ZERR_ACCESS_RIGHTS: return SANE_STATUS_ACCESS_DENIED;
    case ZERR_BAD_PARAM: case ZERR_BAD_SCANNER_PARAMS: case ZERR_WRONG_SCANNER: return SANE_STATUS_INVAL;
    case ZERR_INVALID_STATE: case ZERR_NO_FUNCTION: return SANE_STATUS_UNSUPPORTED;
    default: return SANE_STATUS_IO_ERROR;
    }
}

}  // namespace zelback

using zelback::Device;
using zelback::g_backend;

SANE_EXPORT SANE_Status sane_zel_init(SANE_Int *version, SANE_Auth_Callback) {
    if (version) *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, 1);
    try {
        std::lock_guard lock(zelback::g_lock);
        if (!g_backend) {
            if (ZeldfltInit() != 0) return SANE_STATUS_IO_ERROR;
            g_backend = new zelback::Backend;
        }
        return SANE_STATUS_GOOD;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

SANE_EXPORT void sane_zel_exit(void) {
    zelback::Backend *backend = nullptr;
    {
        std::lock_guard lock(zelback::g_lock);
        std::swap(backend, g_backend);
    }
    if (!backend) return;
    for (auto &device : backend->open) zelback::CloseDevice(*device);
    delete backend;
    ZeldfltDone();
}

SANE_EXPORT SANE_Status sane_zel_get_devices(const SANE_Device ***list, SANE_Bool) {
    if (!list) return SANE_STATUS_INVAL;
    {
        std::lock_guard lock(zelback::g_lock);
        if (!g_backend) return SANE_STATUS_INVAL;
    }
    const zelback::Busy busy;
    try {
        std::vector<zelback::Entry> entries;
        const SANE_Status status = zelback::ListModels(&entries);
        std::lock_guard lock(zelback::g_lock);
        if (!g_backend) return SANE_STATUS_INVAL;
        auto &b = *g_backend;
        b.devices.clear();
        b.texts.clear();
        b.list.clear();
        for (const auto &e : entries) {
            auto texts = std::make_unique<std::string[]>(4);
            texts[0] = e.driver + ":" + e.model;
            texts[1] = "ZEL";
            texts[2] = e.model;
            texts[3] = "scanner driver " + e.driver;
            auto device = std::make_unique<SANE_Device>();
            device->name = texts[0].c_str();
            device->vendor = texts[1].c_str();
            device->model = texts[2].c_str();
            device->type = texts[3].c_str();
            b.list.push_back(device.get());
            b.devices.push_back(std::move(device));
            b.texts.push_back(std::move(texts));
        }
        b.list.push_back(nullptr);
        *list = b.list.data();
        return status;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

SANE_EXPORT SANE_Status sane_zel_open(SANE_String_Const name, SANE_Handle *handle) {
    if (!handle) return SANE_STATUS_INVAL;
    {
        std::lock_guard lock(zelback::g_lock);
        if (!g_backend) return SANE_STATUS_INVAL;
    }
    const zelback::Busy busy;
    try {
        const std::string wanted = name ? name : "";
        std::optional<zelback::Entry> entry;
        if (wanted.empty()) {
            // The first device.
            std::vector<zelback::Entry> entries;
            if (zelback::ListModels(&entries) != SANE_STATUS_GOOD || entries.empty()) return SANE_STATUS_INVAL;
            entry = entries.front();
        } else {
            entry = zelback::ListedDevice(wanted);
        }
        if (!entry || zelback::InsideBridge()) return SANE_STATUS_INVAL;
        std::unique_ptr<Device> device;
        const SANE_Status status = zelback::OpenDevice(*entry, &device);
        if (status != SANE_STATUS_GOOD) return status;
        std::lock_guard lock(zelback::g_lock);
        if (!g_backend) {
            // Ended by sane_exit on another thread meanwhile.
            zelback::CloseDevice(*device);
            return SANE_STATUS_INVAL;
        }
        g_backend->open.push_back(std::move(device));
        *handle = g_backend->open.back().get();
        return SANE_STATUS_GOOD;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

SANE_EXPORT void sane_zel_close(SANE_Handle handle) {
    std::unique_ptr<Device> device;
    {
        std::lock_guard lock(zelback::g_lock);
        if (!g_backend) return;
        auto &open = g_backend->open;
        const auto found = std::find_if(open.begin(), open.end(), [handle](const auto &d) { return d.get() == handle; });
        if (found == open.end()) return;
        device = std::move(*found);
        open.erase(found);
    }
    zelback::CloseDevice(*device);
}

SANE_EXPORT const SANE_Option_Descriptor *sane_zel_get_option_descriptor(SANE_Handle handle, SANE_Int option) {
    Device *device = zelback::Find(handle);
    if (!device || option < 0 || static_cast<size_t>(option) >= device->options.size()) return nullptr;
    return &device->options[static_cast<size_t>(option)]->descriptor;
}

SANE_EXPORT SANE_Status sane_zel_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                void *value, SANE_Int *info) {
    Device *device = zelback::Find(handle);
    if (info) *info = 0;
    if (!device || option < 0 || static_cast<size_t>(option) >= device->options.size()) return SANE_STATUS_INVAL;
    const zelback::Option &o = *device->options[static_cast<size_t>(option)];
    if (o.kind == zelback::Option::Kind::Group) return SANE_STATUS_INVAL;
    try {
        switch (action) {
        case SANE_ACTION_GET_VALUE:
            return value ? zelback::GetOption(*device, o, value) : SANE_STATUS_INVAL;
        case SANE_ACTION_SET_VALUE:
            if (!value || !SANE_OPTION_IS_SETTABLE(o.descriptor.cap) || !SANE_OPTION_IS_ACTIVE(o.descriptor.cap))
                return SANE_STATUS_INVAL;
            if (device->run) return SANE_STATUS_DEVICE_BUSY;
            return zelback::SetOption(*device, o, value, info);
        default:
            return SANE_STATUS_INVAL;  // no option here sets itself
        }
    } catch (const std::bad_alloc &) {
        return SANE_STATUS_NO_MEM;
    } catch (...) {
        return SANE_STATUS_IO_ERROR;
    }
}

SANE_EXPORT SANE_Status sane_zel_get_parameters(SANE_Handle handle, SANE_Parameters *parameters) {
    Device *device = zelback::Find(handle);
    if (!device || !parameters) return SANE_STATUS_INVAL;
    *parameters = device->run && device->haveGeometry ? device->geometry : zelback::ParametersFromTags(*device);
    return SANE_STATUS_GOOD;
}

SANE_EXPORT SANE_Status sane_zel_start(SANE_Handle handle) {
    Device *device = zelback::Find(handle);
    if (!device) return SANE_STATUS_INVAL;
    return zelback::Scanning(*device, [device] { return zelback::StartPage(*device); });
}

SANE_EXPORT SANE_Status sane_zel_read(SANE_Handle handle, SANE_Byte *data, SANE_Int maxLength, SANE_Int *length) {
    Device *device = zelback::Find(handle);
    if (length) *length = 0;
    if (!device || !data || !length || maxLength < 0) return SANE_STATUS_INVAL;
    if (!device->run) return SANE_STATUS_CANCELLED;
    return zelback::Scanning(*device, [=] {
        const SANE_Status status = zelback::Pull(*device);
        if (status != SANE_STATUS_GOOD) {
            zelback::EndScan(*device);
            return status;
        }
        const size_t available = device->data.size() - device->dataRead;
        if (available == 0) {
            // A zone that ended before the rows it announced is a failed
            // scan, not a short image.
            const uint64_t page = zelback::PageBytes(*device);
            if (page > 0 && device->pageBytes < page) {
                zelback::EndScan(*device);
                return SANE_STATUS_IO_ERROR;
            }
            return SANE_STATUS_EOF;
        }
        const size_t n = std::min(available, static_cast<size_t>(maxLength));
        std::memcpy(data, device->data.data() + device->dataRead, n);
        device->dataRead += n;
        *length = static_cast<SANE_Int>(n);
        return SANE_STATUS_GOOD;
    });
}

SANE_EXPORT void sane_zel_cancel(SANE_Handle handle) {
    if (Device *device = zelback::Find(handle)) zelback::EndScan(*device);
}

SANE_EXPORT SANE_Status sane_zel_set_io_mode(SANE_Handle handle, SANE_Bool nonBlocking) {
    if (!zelback::Find(handle)) return SANE_STATUS_INVAL;
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SANE_EXPORT SANE_Status sane_zel_get_select_fd(SANE_Handle handle, SANE_Int *) {
    return zelback::Find(handle) ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_INVAL;
}

// Whether a call that may load drivers is running. ZELSANE, loaded by the
// driver descriptions of such a call, finds this through dlsym and then
// keeps out of SANE, which is in the middle of that call.
SANE_EXPORT int zel_sane_backend_busy(void) { return zelback::g_busy; }
