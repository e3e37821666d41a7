/*
 * Runs SANE calls as jobs on the worker's thread, bounds each wait by a timeout and turns the
 * result into a ZERR number. Handles are counted by Acquire and Release: the first starts SANE,
 * the last ends it. A device is opened once SANE is running, and its reads need a successful Start
 * first. A job can outlast the caller that gave up on it, so jobs capture copies and write into
 * shared results, which are handed to the caller only after success.
 */
#include "session.h"

#include <dlfcn.h>
#include <link.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include <zel/errors.h>

#include "worker.h"

namespace zelsane {
namespace {

// Statuses of later SANE versions, which some backends already answer.
constexpr int kStatusWarmingUp = 12, kStatusLocked = 13;

// A read of a non-blocking backend without a select fd polls at these
// intervals, doubling from the first to the last.
constexpr Milliseconds kFirstPoll{1}, kLastPoll{20};
// How much longer than its own deadline the driver's thread waits for a
// job that bounds its wait itself (a non-blocking read).
constexpr Milliseconds kGrace{500};

// The library's own SANE backend, and what it answers while one of its
// entry points runs.
constexpr const char *kOwnBackendFile = "libsane-zel.so";
// Looked up by name with dlsym, so it has to match the symbol the backend exports; when the lookup
// fails, the backend counts as not busy.
constexpr const char *kOwnBackendBusy = "zel_sane_backend_busy";

// Touched only on the SANE thread, by one job at a time.
bool g_initialised = false;
// The handles that use SANE, on whatever threads they run. The lock is
// held while SANE starts and ends, so that a second handle neither enters
// a SANE that is not initialised yet nor one that is being ended. No SANE
// call made under it reaches back into this driver: the library's SANE
// backend keeps out of everything while this module is loaded.
std::mutex g_usersLock;
// Guarded by g_usersLock. Going from 0 to 1 starts SANE and from 1 to 0 ends it; other changes
// only move the count.
int g_users = 0;

// The SANE status counts only if the job finished; a call that timed out or could not be made
// gives ZERR_NOT_RESPONDING whatever the status holds.
int32_t Outcome(CallResult call, SANE_Status status) {
    return call == CallResult::Done ? ErrorNumberFor(status) : ZERR_NOT_RESPONDING;
}

// Deep copy, because the descriptor and its strings and lists belong to the backend and may change
// after a later call. A constraint whose data is missing is turned into SANE_CONSTRAINT_NONE, so
// readers of the copy need not check for it.
OptionInfo CopyOption(int index, const SANE_Option_Descriptor &d) {
    OptionInfo o;
    o.index = index;
    if (d.name) o.name = d.name;
    if (d.title) o.title = d.title;
    o.type = d.type;
    o.unit = d.unit;
    o.size = d.size;
    o.cap = d.cap;
    o.constraint = d.constraint_type;
    switch (d.constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        if (d.constraint.range) o.range = *d.constraint.range;
        else o.constraint = SANE_CONSTRAINT_NONE;
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        // The first word is the number of values after it: {3, 75, 150, 300} gives the words 75,
        // 150 and 300. A count of zero leaves the option unconstrained.
        if (d.constraint.word_list && d.constraint.word_list[0] > 0)
            o.words.assign(d.constraint.word_list + 1, d.constraint.word_list + 1 + d.constraint.word_list[0]);
        else
            o.constraint = SANE_CONSTRAINT_NONE;
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        // The list ends at a null pointer and carries no count.
        if (d.constraint.string_list)
            for (const SANE_String_Const *s = d.constraint.string_list; *s; ++s) o.strings.emplace_back(*s);
        else
            o.constraint = SANE_CONSTRAINT_NONE;
        break;
    default:
        o.constraint = SANE_CONSTRAINT_NONE;
        break;
    }
    return o;
}

}  // namespace

int32_t ErrorNumberFor(SANE_Status status) {
    // The cast to int lets the two later statuses, which the SANE_Status enum may not have, stand
    // as cases beside the enum's own.
    switch (static_cast<int>(status)) {
    case SANE_STATUS_GOOD: return 0;
    case SANE_STATUS_UNSUPPORTED: return ZERR_INVALID_STATE;
    case SANE_STATUS_CANCELLED: return ZERR_CANCELLED;
    case SANE_STATUS_DEVICE_BUSY: return ZERR_SCANNER_BUSY;
    case SANE_STATUS_INVAL: return ZERR_BAD_SCANNER_PARAMS;
    case SANE_STATUS_EOF: return ZERR_END_OF_ZONE;
    case SANE_STATUS_JAMMED: return ZERR_PAPER_JAM;
    case SANE_STATUS_NO_DOCS: return ZERR_FEEDER_EMPTY;
    case SANE_STATUS_COVER_OPEN: return ZERR_COVER_OPEN;
    case SANE_STATUS_IO_ERROR: return ZERR_NO_CONTACT;
    case SANE_STATUS_NO_MEM: return ZERR_NO_MEMORY;
    case SANE_STATUS_ACCESS_DENIED: return ZERR_ACCESS_RIGHTS;
    case kStatusWarmingUp: return ZERR_NOT_READY;
    case kStatusLocked: return ZERR_HARDWARE;
    // Statuses not listed still become an error, so 0 is returned for SANE_STATUS_GOOD alone.
    default: return ZERR_CONTROL_SOFTWARE;
    }
}

namespace {

// Whether this thread is inside the library's SANE backend: a front end
// called it, and it reached this driver while describing the installed
// drivers.
bool InsideOwnBackend() {
    std::string path;
    // Walks the loaded objects and stops at the first match, since a nonzero return ends the walk.
    // Only the start of the file name is compared, so a name with a version suffix such as ".so.1"
    // matches too.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const char *name = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            if (!name || std::strncmp(name + 1, kOwnBackendFile, std::strlen(kOwnBackendFile)) != 0) return 0;
            *static_cast<std::string *>(data) = info->dlpi_name;
            return 1;
        },
        &path);
    if (path.empty()) return false;
    // RTLD_NOLOAD gives a handle only if the backend is still loaded, so asking the question never
    // loads it.
    void *backend = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!backend) return false;
    auto busy = reinterpret_cast<int (*)()>(dlsym(backend, kOwnBackendBusy));
    const bool inside = busy && busy() != 0;
    // Gives back the reference that the dlopen above took.
    dlclose(backend);
    return inside;
}

}  // namespace

namespace session {

namespace {

// The caller holds g_usersLock. With no users this does nothing; with two, the count drops to one
// and SANE stays up; only the last user goes on to end it.
void ReleaseLocked(Milliseconds timeout) {
    if (g_users == 0 || --g_users > 0) return;
    // Captures nothing and works on globals alone, so it can also run long after this function has
    // returned. The flag test matters because a failed sane_init comes through here too and must
    // not be followed by sane_exit.
    auto exit = [] {
        if (g_initialised) sane_exit();
        g_initialised = false;
    };
    if (worker::Held()) {
        // The backend still holds the thread: end SANE when it lets go.
        worker::Post(exit);
        // Posted before the stop, the exit job is already queued; the zero timeout keeps the
        // caller from waiting for a thread that is stuck in a backend.
        worker::Stop(Milliseconds{0});
        return;
    }
    worker::Call(exit, timeout);
    worker::Stop(timeout);
}

}  // namespace

// Takes one use of SANE, to be paired with one Release if it returns 0. On failure the count has
// already been put back, so the caller must not release. The lock is held during sane_init, so a
// second caller waits for the outcome instead of running ahead of it.
int32_t Acquire(Milliseconds timeout) {
    std::lock_guard lock(g_usersLock);
    if (g_users > 0) {
        ++g_users;
        return 0;
    }
    // Refused before the count rises, so there is nothing to undo. Users that come while SANE is
    // already up are not asked.
    if (InsideOwnBackend()) return ZERR_NO_SCANNER;
    ++g_users;
    auto status = std::make_shared<SANE_Status>(SANE_STATUS_GOOD);
    const CallResult call = worker::Call(
        [status] {
            // The status still has its initial SANE_STATUS_GOOD here, so an already running SANE
            // counts as success.
            if (g_initialised) return;
            // SANE keeps what its first initialization reads (the
            // configuration directories) for as long as libsane is loaded
            // and never frees it: unloaded with this driver, it would be
            // lost, and read and lost again at every load.
            dlopen("libsane.so.1", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            SANE_Int version = 0;
            *status = sane_init(&version, nullptr);
            // Set only on success, as the exit job reads it to decide whether sane_exit is due.
            g_initialised = *status == SANE_STATUS_GOOD;
        },
        timeout);
    const int32_t r = Outcome(call, *status);
    // Takes back the count raised above. If sane_init is still hanging, the exit job queued behind
    // it ends SANE should the start succeed after all.
    if (r != 0) ReleaseLocked(timeout);
    return r;
}

void Release(Milliseconds timeout) {
    std::lock_guard lock(g_usersLock);
    ReleaseLocked(timeout);
}

int32_t ListDevices(Milliseconds timeout, std::vector<DeviceInfo> *devices) {
    struct Result {
        SANE_Status status = SANE_STATUS_GOOD;
        std::vector<DeviceInfo> devices;
    };
    auto result = std::make_shared<Result>();
    const CallResult call = worker::Call(
        [result] {
            const SANE_Device **list = nullptr;
            // SANE_FALSE asks for network devices as well as local ones. The list belongs to SANE
            // and lasts only until the next such call, so it is copied within the job.
            result->status = sane_get_devices(&list, SANE_FALSE);
            // A good status without a list is a success with no devices.
            if (result->status != SANE_STATUS_GOOD || !list) return;
            for (; *list; ++list) {
                const SANE_Device &d = **list;
                result->devices.push_back({d.name ? d.name : "", d.vendor ? d.vendor : "",
                                           d.model ? d.model : "", d.type ? d.type : ""});
            }
        },
        timeout);
    const int32_t r = Outcome(call, result->status);
    if (r == 0) *devices = std::move(result->devices);
    return r;
}

}  // namespace session

// ---- Device -----------------------------------------------------------

struct Device::ReadState {
    // Shared by Read and its job, and reused from one read to the next until a job fails to finish
    // in time.
    SANE_Status status = SANE_STATUS_GOOD;
    // Set when the job reached its own deadline and returned in order, unlike a job that the
    // worker gave up waiting for.
    bool timedOut = false;
    std::vector<uint8_t> bytes;
};

int32_t Device::Open(const std::string &name, Milliseconds timeout, std::unique_ptr<Device> *device) {
    struct Result {
        SANE_Status status = SANE_STATUS_GOOD;
        SANE_Handle handle = nullptr;
    };
    auto result = std::make_shared<Result>();
    const CallResult call = worker::Call(
        [result, name] { result->status = sane_open(name.c_str(), &result->handle); }, timeout);
    if (call == CallResult::TimedOut) {
        // Whatever the open gives in the end is closed behind it.
        worker::Post([result] {
            if (result->status == SANE_STATUS_GOOD && result->handle) sane_close(result->handle);
        });
    }
    const int32_t r = Outcome(call, result->status);
    if (r != 0) return r;
    // A good status without a handle is an error, so a Device is only ever built around a real
    // handle.
    if (!result->handle) return ZERR_CONTROL_SOFTWARE;
    // The timeout given here also bounds the later calls on this device.
    device->reset(new Device(name, result->handle, timeout));
    return 0;
}

Device::~Device() {
    // Copied out of the object, because the job may run after the Device is gone.
    SANE_Handle handle = handle_;
    const bool scanning = scanning_;
    auto close = [handle, scanning] {
        // A scan that was started and not cancelled is ended before its handle is closed.
        if (scanning) sane_cancel(handle);
        sane_close(handle);
    };
    // Only a call that was not taken is posted for later. One that timed out is already with the
    // worker, and posting it again would close the handle twice.
    if (worker::Call(close, timeout_) == CallResult::Unavailable) worker::Post(close);
}

// Option 0 holds the number of options, itself included: a count of 5 means options 1 to 4 are
// read. If that count cannot be read, the result is an empty list and still 0; only a call that
// does not finish is an error.
int32_t Device::ReadOptions(std::vector<OptionInfo> *options) {
    struct Result {
        std::vector<OptionInfo> options;
    };
    auto result = std::make_shared<Result>();
    SANE_Handle handle = handle_;
    const CallResult call = worker::Call(
        [result, handle] {
            const SANE_Option_Descriptor *first = sane_get_option_descriptor(handle, 0);
            SANE_Int count = 0;
            if (!first || first->type != SANE_TYPE_INT ||
                sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
                return;
            for (SANE_Int i = 1; i < count; ++i) {
                const SANE_Option_Descriptor *d = sane_get_option_descriptor(handle, i);
                // Options without a descriptor are left out, so a position in the list need not
                // equal the option's index; use OptionInfo::index to find one.
                if (d) result->options.push_back(CopyOption(i, *d));
            }
        },
        timeout_);
    const int32_t r = Outcome(call, SANE_STATUS_GOOD);
    if (r == 0) *options = std::move(result->options);
    return r;
}

// Gives one value for each index asked for, in the same order. The first option that fails to read
// fails the whole call and leaves the caller's values as they were.
int32_t Device::GetValues(const std::vector<OptionInfo> &options, const std::vector<int> &indices,
                          std::vector<OptionValue> *values) {
    struct Result {
        SANE_Status status = SANE_STATUS_GOOD;
        std::vector<OptionInfo> options;  // those asked for
        std::vector<OptionValue> values;
    };
    auto result = std::make_shared<Result>();
    for (int index : indices) {
        auto it = std::find_if(options.begin(), options.end(),
                               [index](const OptionInfo &o) { return o.index == index; });
        // An index that is not found gets a default entry, which keeps the later positions in step
        // with the indices.
        result->options.push_back(it != options.end() ? *it : OptionInfo{});
    }
    SANE_Handle handle = handle_;
    const CallResult call = worker::Call(
        [result, handle] {
            for (const OptionInfo &o : result->options) {
                OptionValue value;
                // Options that are inactive, unreadable, without a size, or buttons and groups are
                // not asked of the backend; they get an empty value in their place.
                if (o.index > 0 && o.Active() && (o.cap & SANE_CAP_SOFT_DETECT) && o.size > 0 &&
                    o.type != SANE_TYPE_BUTTON && o.type != SANE_TYPE_GROUP) {
                    // The extra zero byte ends a string even when the backend fills all of the
                    // option's size.
                    std::vector<uint8_t> raw(static_cast<size_t>(o.size) + 1, 0);
                    const SANE_Status s = sane_control_option(handle, o.index, SANE_ACTION_GET_VALUE,
                                                              raw.data(), nullptr);
                    if (s != SANE_STATUS_GOOD) {
                        result->status = s;
                        return;
                    }
                    if (o.type == SANE_TYPE_STRING) {
                        value.text.assign(reinterpret_cast<const char *>(raw.data()));
                    } else {
                        // The size is in bytes, so an option of 16 bytes gives 4 words.
                        value.words.resize(static_cast<size_t>(o.size) / sizeof(SANE_Word));
                        std::memcpy(value.words.data(), raw.data(), value.words.size() * sizeof(SANE_Word));
                    }
                }
                result->values.push_back(std::move(value));
            }
        },
        timeout_);
    const int32_t r = Outcome(call, result->status);
    if (r == 0) *values = std::move(result->values);
    return r;
}

int32_t Device::SetValue(const OptionInfo &option, const OptionValue &value, SANE_Int *info) {
    struct Result {
        SANE_Status status = SANE_STATUS_GOOD;
        SANE_Int info = 0;
        // Kept with the result because the backend may write the value it really set back into
        // this buffer.
        std::vector<uint8_t> raw;
    };
    auto result = std::make_shared<Result>();
    const size_t size = static_cast<size_t>(std::max<SANE_Int>(option.size, 0));
    result->raw.assign(size + 1, 0);
    if (option.type == SANE_TYPE_STRING) {
        // The terminating zero must fit as well: an option of size 8 takes at most 7 bytes of
        // text.
        if (value.text.size() + 1 > size) return ZERR_BAD_PARAM;
        std::memcpy(result->raw.data(), value.text.c_str(), value.text.size() + 1);
    } else {
        // Extra words are dropped and absent ones stay zero: with a size of 8, three words are cut
        // to two, and one word is followed by a zero.
        const size_t bytes = std::min(size, value.words.size() * sizeof(SANE_Word));
        std::memcpy(result->raw.data(), value.words.data(), bytes);
    }
    SANE_Handle handle = handle_;
    const int index = option.index;
    const CallResult call = worker::Call(
        [result, handle, index] {
            result->status = sane_control_option(handle, index, SANE_ACTION_SET_VALUE,
                                                 result->raw.data(), &result->info);
        },
        timeout_);
    const int32_t r = Outcome(call, result->status);
    // The SANE_INFO flags tell the caller, for example, to reload the options or parameters after
    // this change.
    if (info) *info = r == 0 ? result->info : 0;
    return r;
}

int32_t Device::Parameters(SANE_Parameters *parameters) {
    struct Result {
        SANE_Status status = SANE_STATUS_GOOD;
        SANE_Parameters parameters{};
    };
    auto result = std::make_shared<Result>();
    SANE_Handle handle = handle_;
    const CallResult call = worker::Call(
        [result, handle] { result->status = sane_get_parameters(handle, &result->parameters); }, timeout_);
    const int32_t r = Outcome(call, result->status);
    if (r == 0) *parameters = result->parameters;
    return r;
}

int32_t Device::Start(FrameInfo *frame) {
    struct Result {
        SANE_Status status = SANE_STATUS_GOOD;
        FrameInfo frame;
    };
    auto result = std::make_shared<Result>();
    SANE_Handle handle = handle_;
    scanning_ = true;  // a start that fails or hangs is still cancelled
    const CallResult call = worker::Call(
        [result, handle] {
            result->status = sane_start(handle);
            if (result->status != SANE_STATUS_GOOD) return;
            // Asked after sane_start, since before it the parameters are only an estimate.
            result->status = sane_get_parameters(handle, &result->frame.parameters);
            if (result->status != SANE_STATUS_GOOD) return;
            // Waits for data are bounded wherever the backend lets us.
            result->frame.nonBlocking = sane_set_io_mode(handle, SANE_TRUE) == SANE_STATUS_GOOD;
            SANE_Int fd = -1;
            // Without a descriptor selectFd keeps its default, and Read falls back to sleeping
            // between tries.
            if (sane_get_select_fd(handle, &fd) == SANE_STATUS_GOOD && fd >= 0) result->frame.selectFd = fd;
        },
        timeout_);
    const int32_t r = Outcome(call, result->status);
    if (r != 0) return r;
    // Kept because Read takes the I/O mode and the descriptor from here.
    frame_ = result->frame;
    *frame = frame_;
    // Having this state is what allows Read to run; it is made anew if an earlier read had to
    // abandon its own.
    if (!read_) read_ = std::make_shared<ReadState>();
    return 0;
}

// Reads at most room bytes, or one if room is 0. The end of the frame is a success with *end set
// and no bytes. A blocking backend may also return 0 bytes without the end being reached, so an
// empty result alone does not mean the end.
int32_t Device::Read(size_t room, std::vector<uint8_t> *out, bool *end) {
    *end = false;
    out->clear();
    if (!read_) return ZERR_INVALID_STATE;
    // A job that outlives this call keeps its own state; the next read
    // gets a fresh one.
    std::shared_ptr<ReadState> state = read_;
    state->status = SANE_STATUS_GOOD;
    state->timedOut = false;
    state->bytes.resize(std::max<size_t>(room, 1));
    SANE_Handle handle = handle_;
    const FrameInfo frame = frame_;
    const Milliseconds timeout = timeout_;
    const CallResult call = worker::Call(
        [state, handle, frame, timeout] {
            // Counted from when the job starts. With a timeout of 30000 ms the caller of a
            // non-blocking read waits 30500 ms, so the job normally reports the timeout itself and
            // read_ stays usable for another try.
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            Milliseconds pause = kFirstPoll;
            for (;;) {
                SANE_Int length = 0;
                // The length is capped at 1 << 30 so that a larger size_t still fits the SANE_Int.
                state->status = sane_read(handle, state->bytes.data(),
                                          static_cast<SANE_Int>(std::min<size_t>(state->bytes.size(), 1u << 30)),
                                          &length);
                // The end of the frame comes this way too, so it never carries bytes.
                if (state->status != SANE_STATUS_GOOD) {
                    state->bytes.clear();
                    return;
                }
                // A blocking backend has done its own waiting, so even an empty read is handed
                // back; only a non-blocking one is tried again.
                if (length > 0 || !frame.nonBlocking) {
                    state->bytes.resize(static_cast<size_t>(std::max<SANE_Int>(length, 0)));
                    return;
                }
                const auto now = std::chrono::steady_clock::now();
                if (now >= deadline) {
                    state->timedOut = true;
                    state->bytes.clear();
                    return;
                }
                // The cast rounds down, so 0.4 ms left would become 0 and the loop would spin; the
                // added millisecond makes each wait at least 1 ms.
                const auto left = std::chrono::duration_cast<Milliseconds>(deadline - now) + Milliseconds{1};
                if (frame.selectFd >= 0) {
                    pollfd wait{frame.selectFd, POLLIN, 0};
                    // The result is not needed: on data, timeout or an interrupting signal alike,
                    // the loop reads again and then checks the deadline.
                    poll(&wait, 1, static_cast<int>(std::min<Milliseconds::rep>(left.count(), 1 << 30)));
                } else {
                    // The pauses run 1, 2, 4, 8, 16, 20, 20 ms and so on, cut to the time left.
                    std::this_thread::sleep_for(std::min(pause, left));
                    pause = std::min(pause * 2, kLastPoll);
                }
            }
        },
        frame.nonBlocking ? timeout + kGrace : timeout);
    if (call != CallResult::Done) {
        // The unfinished job may still write into the old state, so it is given up. Until a
        // successful Start makes a new one, Read returns ZERR_INVALID_STATE.
        read_.reset();
        return ZERR_NOT_RESPONDING;
    }
    if (state->timedOut) return ZERR_NOT_RESPONDING;
    // Tested before ErrorNumberFor, which would turn the normal end into ZERR_END_OF_ZONE.
    if (state->status == SANE_STATUS_EOF) {
        *end = true;
        return 0;
    }
    if (const int32_t r = ErrorNumberFor(state->status)) return r;
    // Hands the bytes over without copying and takes the caller's emptied buffer for the next
    // read.
    out->swap(state->bytes);
    return 0;
}

// Does nothing unless Start was called since the last Cancel. A failed Start counts as well,
// because it sets scanning_ before its job runs.
void Device::Cancel() {
    if (!scanning_) return;
    // Cleared first, so neither a second Cancel nor the destructor cancels the same scan again.
    scanning_ = false;
    SANE_Handle handle = handle_;
    auto cancel = [handle] { sane_cancel(handle); };
    // As in the destructor, only a call that was not taken is queued for later.
    if (worker::Call(cancel, timeout_) == CallResult::Unavailable) worker::Post(cancel);
}

}  // namespace zelsane
