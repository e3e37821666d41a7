// Running images through filter modules loaded by the real loader.
//
// A pipe of filters is loaded from its text ("ZFGRAY,1|ZFINVERT") from the
// build's driver directory. In front of it runs either TESTSCAN or a
// memory scanner, a procedure of the test loaded as a driver, that scans
// an image the test gives (any tags, any bytes) in buffers of a chosen
// size; behind it a sink, also a procedure loaded as a driver, keeps every
// byte and the format tags that reached its zone when the data started.
#ifndef ZEL_TESTS_FILTERS_FILTER_PIPE_H
#define ZEL_TESTS_FILTERS_FILTER_PIPE_H

#include <zel/zel.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::test {

// The tags a memory scanner gives, and its bytes.
struct Picture {
    std::map<uint16_t, int32_t> tags;  // long tags: 256, 257, 258, 259, 262, 277 ...
    std::vector<uint16_t> colorMap;    // tag 320, when not empty
    std::optional<std::pair<int32_t, int32_t>> xResolution, yResolution;
    std::vector<uint8_t> bytes;
};

// What reached the sink.
struct Received {
    int32_t status = 0;                // the zone run's answer
    std::map<uint16_t, int32_t> tags;  // the format tags the sink was told
    std::vector<uint16_t> colorMap;
    std::optional<std::pair<int32_t, int32_t>> xResolution, yResolution;
    // Every byte, in the order they came: the zone's, then those a packer
    // sent on the stack record as the stack ended (a file's last bytes).
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> stackBytes;  // those that came on the stack record
    std::vector<size_t> buffers;      // size of each buffer the sink got
    // Step by step (RunOptions::steps): the bytes the sink held when the
    // last pull that brought data returned, before the zone ended.
    size_t bytesBeforeEnd = 0;
    int32_t tag(uint16_t number) const {
        auto at = tags.find(number);
        return at == tags.end() ? kAbsent : at->second;
    }
    static constexpr int32_t kAbsent = -7777;
};

// Options of a run.
struct RunOptions {
    size_t chunk = 4096;      // most bytes per buffer of the memory scanner
    uint16_t pull = 65535;    // the zone runner's buffer
    bool steps = false;       // ZelDrvRunStart/Step/Done instead of ZelRunZone
};

// Loads the filters of pipe, puts the memory scanner in front and the sink
// behind, runs one zone, unloads everything. An empty pipe runs the
// scanner straight into the sink.
Received RunFilters(const std::string &pipe, const Picture &picture, const RunOptions &options = {});

// The same through a pipe loaded before (its elements set up by the test);
// the pipe stays loaded. A null pipe runs the scanner straight into the
// sink.
class FilterPipe;
Received RunThrough(FilterPipe *filters, const Picture &picture, const RunOptions &options = {});

// The same with TESTSCAN in front (its model the flatbed), set up by
// settings (tag sets on its handle) before the zone runs.
Received RunTestscan(const std::string &pipe, const std::function<void(const ZelDrvHandle *)> &settings,
                     uint16_t pull = 65535);

// A stack of a feeder's sheets as the sink received it: the bytes of each
// zone (a zone a page), and the bytes that came on the stack record as it
// ended; status: the first error of the run (0, also at the feeder's
// end).
struct Stack {
    std::vector<std::vector<uint8_t>> zones;
    std::vector<uint8_t> end;
    int32_t status = 0;
    // The zones' bytes and the stack's, one after another: the stack's
    // file when a packer makes one.
    std::vector<uint8_t> File() const;
};
// TESTSCAN's feeder (set up by settings, then given sheets) through pipe,
// every page one zone pulled in buffers of pull bytes, into the sink.
Stack ScanFeeder(const std::string &pipe, int32_t sheets, const std::function<void(const ZelDrvHandle *)> &settings,
                 uint16_t pull = 8000);

// A loaded pipe of filters, for tests that talk to the filters directly;
// from the build's driver directory unless another is given.
class FilterPipe {
public:
    explicit FilterPipe(const std::string &pipe, const char *directory = ZEL_TEST_DRIVER_DIR);
    ~FilterPipe();
    FilterPipe(const FilterPipe &) = delete;
    FilterPipe &operator=(const FilterPipe &) = delete;
    int32_t status() const { return status_; }
    ZelDrvHandle *head() { return &head_; }
    // The handle of the n-th driver of the pipe (0 is the head).
    ZelDrvHandle element(size_t n);

private:
    ZelDrvHandle head_{};
    int32_t status_;
};

// A tag list of the automatic pipe: the count of pairs, then each tag and
// its value.
std::vector<int32_t> TagList(std::initializer_list<std::pair<int32_t, int32_t>> pairs);

// The build's filter modules as the installed ones, the automatic pipe's
// table built afresh, for the life of the object.
class BuildModules {
public:
    BuildModules();
    ~BuildModules();
    BuildModules(const BuildModules &) = delete;
    BuildModules &operator=(const BuildModules &) = delete;
};

// The memory scanner, a pipe of filters (or none) and the sink linked
// into one pipe, for tests that run stacks, pages and zones themselves;
// the sink's findings pile up in received() over every zone. The scanner
// gives the picture once per zone.
class Wired {
public:
    Wired(FilterPipe *filters, const Picture &picture, size_t chunk = 4096);
    ~Wired();  // the sink and the filters are cut off again
    Wired(const Wired &) = delete;
    Wired &operator=(const Wired &) = delete;
    ZelDrvHandle *head();
    Received &received() { return received_; }

private:
    struct Parts;
    Received received_;
    std::unique_ptr<Parts> parts_;
    FilterPipe *filters_;
};

}  // namespace zel::test

#endif
