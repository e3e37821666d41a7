// The SANE side of the bridge: sane_init and sane_exit for the process,
// the device list, and one open device with its options and its data.
//
// Every call goes through the SANE thread (worker.h) with the deadline the
// caller gives; the answers are copied into plain values here, so nothing
// that SANE owns outlives the call that returned it. The functions run on
// the driver's thread and answer the library's error numbers (0 for
// success); a deadline missed gives ZERR_NOT_RESPONDING.
#ifndef ZELSANE_SESSION_H
#define ZELSANE_SESSION_H

#include <sane/sane.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelsane {

using Milliseconds = std::chrono::milliseconds;

// The library's error number for a SANE status (0 for SANE_STATUS_GOOD).
int32_t ErrorNumberFor(SANE_Status status);

struct DeviceInfo {
    std::string name, vendor, model, type;
};

// A copy of one option descriptor.
struct OptionInfo {
    int index = 0;
    std::string name, title;
    SANE_Value_Type type = SANE_TYPE_INT;
    SANE_Unit unit = SANE_UNIT_NONE;
    SANE_Int size = 0;
    SANE_Int cap = 0;
    SANE_Constraint_Type constraint = SANE_CONSTRAINT_NONE;
    SANE_Range range{0, 0, 0};
    std::vector<SANE_Word> words;      // the word list, without its count
    std::vector<std::string> strings;  // the string list

    bool Active() const { return SANE_OPTION_IS_ACTIVE(cap); }
    bool Settable() const { return Active() && SANE_OPTION_IS_SETTABLE(cap); }
    bool Numeric() const {
        return type == SANE_TYPE_INT || type == SANE_TYPE_FIXED || type == SANE_TYPE_BOOL;
    }
};

// One option's value: words for the numeric types, text for strings.
struct OptionValue {
    std::vector<SANE_Word> words;
    std::string text;
};

namespace session {

// Counts the users of SANE in this process; the first initialises it, the
// last ends it. Inside a SANE front end that reached this driver through
// the library's own SANE backend, SANE is already in the middle of a call
// and must not be entered again: the answer is then ZERR_NO_SCANNER.
// Handles on different threads may acquire and release at once: the count
// is locked, and a thread that comes while SANE starts or ends waits for it.
int32_t Acquire(Milliseconds timeout);
void Release(Milliseconds timeout);

int32_t ListDevices(Milliseconds timeout, std::vector<DeviceInfo> *devices);

}  // namespace session

// Parameters of a started frame and how its data can be waited for.
struct FrameInfo {
    SANE_Parameters parameters{};
    bool nonBlocking = false;
    int selectFd = -1;
};

// An open SANE device. Owned by one driver record; closed when destroyed
// (later, on the SANE thread, when a call still holds it).
class Device {
public:
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
    ~Device();

    static int32_t Open(const std::string &name, Milliseconds timeout,
                        std::unique_ptr<Device> *device);

    const std::string &name() const { return name_; }
    Milliseconds timeout() const { return timeout_; }

    int32_t ReadOptions(std::vector<OptionInfo> *options);
    // Reads the values of the options at the given indices (inactive ones
    // come back empty).
    int32_t GetValues(const std::vector<OptionInfo> &options, const std::vector<int> &indices,
                      std::vector<OptionValue> *values);
    // *info receives SANE's notices (SANE_INFO_INEXACT, _RELOAD_OPTIONS ...).
    int32_t SetValue(const OptionInfo &option, const OptionValue &value, SANE_Int *info);
    int32_t Parameters(SANE_Parameters *parameters);

    int32_t Start(FrameInfo *frame);
    // Reads at most room bytes of the frame into out (replacing its
    // contents); *end is set at the end of the frame.
    int32_t Read(size_t room, std::vector<uint8_t> *out, bool *end);
    // Ends the scan in progress, if any; never waits past the deadline.
    void Cancel();

private:
    Device(std::string name, SANE_Handle handle, Milliseconds timeout)
        : name_(std::move(name)), handle_(handle), timeout_(timeout) {}

    struct ReadState;
    std::string name_;
    SANE_Handle handle_;
    Milliseconds timeout_;
    FrameInfo frame_;
    bool scanning_ = false;
    std::shared_ptr<ReadState> read_;
};

}  // namespace zelsane

#endif
