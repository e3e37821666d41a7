// The sink of a pipe in tests and benchmarks: a driver procedure of the
// program, loaded by the real loader as an application loads its own, that
// keeps what reaches its zones. It creates the tags it wants the pipe to
// fill (image width and length, samples per pixel and bits per sample as
// longs, the x resolution as a rational); each zone records them as the
// pipe forwarded them when its data started, and keeps every byte. Bytes
// that come on a stack record (a file packer's last bytes, sent as the
// stack ends) are the stack's own and follow its last zone's.
#ifndef ZEL_TESTS_SUPPORT_SINK_DRIVER_H
#define ZEL_TESTS_SUPPORT_SINK_DRIVER_H

#include <zel/zel.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::test {

// One zone as the sink received it; -1 for a tag it could not read.
struct SinkZone {
    std::vector<uint8_t> bytes;
    int32_t width = -1, length = -1, samples = -1, bits = -1;
    int32_t xResolution = -1;  // whole dots per inch
    bool dataStarted = false;
};

// One stack: the bytes that came on its record, and where they stand
// among the zones (they follow zones [0, zonesBefore)).
struct SinkStack {
    std::vector<uint8_t> bytes;
    size_t zonesBefore = 0;  // zones started before the stack ended (or so far)
    bool ended = false;
};

class SinkDriver {
public:
    SinkDriver();
    ~SinkDriver();
    SinkDriver(const SinkDriver &) = delete;
    SinkDriver &operator=(const SinkDriver &) = delete;

    // 0 when the load and the tags succeeded, the failing answer otherwise.
    int32_t loadStatus() const { return status_; }
    const ZelDrvHandle *handle() const { return &handle_; }
    ZelDrvHandle *handle() { return &handle_; }
    ZelDrvD *record() const { return handle_.Self; }

    // Unloads the sink now (the destructor does otherwise); ZelDrvUnload's
    // answer.
    int32_t Unload() { return ZelDrvUnload(&handle_); }

    // Every byte in the order it came: the zones' bytes, and each stack's
    // own after the zones before its end.
    std::vector<uint8_t> AllBytes() const;
    // Forgets what arrived so far.
    void Clear() {
        zones.clear();
        stacks.clear();
        buffers.clear();
        byteCount = 0;
    }

    std::vector<SinkZone> zones;    // one per zone started (or whose data started)
    std::vector<SinkStack> stacks;  // one per stack started
    std::vector<size_t> buffers;    // the size of every ZM_PUT_DATA of a zone
    size_t byteCount = 0;           // all bytes received, the stacks' too
    bool keepBytes = true;        // false: count the bytes only
    int32_t answer = 0;           // what ZM_PUT_DATA answers

private:
    static int32_t ZEL_CALL Main(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2);
    static int32_t StackMessage(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2);
    SinkZone &Current();

    ZelDrvHandle handle_{};
    int32_t status_ = 0;
};

}  // namespace zel::test

#endif
