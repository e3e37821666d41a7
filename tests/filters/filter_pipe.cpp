/*
 * Runs images through loaded filter drivers between two procedures of the test itself, one that
 * scans a picture from memory and one that records what arrives. Both are loaded as drivers and
 * find their state through a pointer in the driver's private area, which the owning class sets
 * right after loading. The pieces are linked into one pipe, the head is pulled for data, each
 * buffer travels down to the sink, and the results pile up there. Afterwards the pipe is cut apart
 * again, so that each owner unloads only its own drivers.
 */
#include "filter_pipe.h"

#include <gtest/gtest.h>

#include "support/sink_driver.h"
#include "support/test_env.h"

#include <algorithm>
#include <cstring>

namespace zel::test {
namespace {

// Format tags the sink asks for (long ones; 282, 283 and 320 apart).
constexpr uint16_t kSinkTags[] = {256, 257, 258, 259, 262, 266, 276, 277, 284, 292, 1684, 1685, 1686, 1687, 1688, 1824, 1826};

// ---- The memory scanner ------------------------------------------------

struct SourceState {
    const Picture *picture;
    size_t chunk;
    // Next byte to send. It moves on with each buffer, goes back to 0 as a zone starts, and marks
    // the end of the zone once it reaches the picture's size.
    size_t offset;
};

// Only a pointer sits in the private area; the state itself stays a member of Source.
struct SourceArea {
    SourceState *state;
};

int32_t ZEL_CALL SourceMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_DRIVER_EXTRA:
        return sizeof(SourceArea);
    case ZM_ZONE_STARTED:
        // Without this rewind a second zone would find the offset at the end and get no bytes.
        static_cast<SourceArea *>(ZelDrvDPrivate(ZelDrvDDriver(record)))->state->offset = 0;
        break;
    case ZM_FORWARD:
        if (record->wType == ZEL_RECORD_ZONE) {
            // Tags of the local range (JBIG's 1824 and 1826) are not copied
            // by a forward: a driver that makes such data tells them to the
            // next one itself, as the filter kit does, before the forward
            // goes on to it.
            int32_t r = 0;
            // p1 may name an explicit target; when it is 0 the record's own destination is meant.
            const auto *target = p1 ? reinterpret_cast<const ZelDrvHandle *>(p1) : &record->Destination;
            const Picture *picture = static_cast<SourceArea *>(ZelDrvDPrivate(ZelDrvDDriver(record)))->state->picture;
            for (const auto &[tag, value] : picture->tags) {
                // After a first failure the remaining tags are skipped, and the error is returned
                // below in place of the default forward.
                if (r < 0 || !target->Self || tag < ZEL_TAG_LOCAL_FIRST || tag > ZEL_TAG_LOCAL_LAST) continue;
                r = ZelTagSetLength(target, tag, 1);
                if (r == 0) r = ZelTagSetLong(target, tag, 0, value);
            }
            return r < 0 ? r : ZelDrvDefault2(record, message, p1, p2);
        }
        break;
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE) {
            SourceState *state = static_cast<SourceArea *>(ZelDrvDPrivate(ZelDrvDDriver(record)))->state;
            const std::vector<uint8_t> &bytes = state->picture->bytes;
            if (state->offset >= bytes.size()) return ZERR_END_OF_ZONE;
            // The smallest of the caller's buffer, the chunk and what is left. With 10 bytes, a
            // chunk of 4 and a large buffer the pulls send 4, 4 and 2, and the fourth answers end
            // of zone. The chunk must be above 0, or the offset would never move.
            const size_t n = std::min({size_t{ZEL_LOWORD(p1)}, state->chunk, bytes.size() - state->offset});
            auto *buffer = reinterpret_cast<uint8_t *>(p2);
            std::memcpy(buffer, bytes.data() + state->offset, n);
            state->offset += n;
            // The data goes on to the destination from here; the caller's buffer only lends the
            // space.
            const int32_t r = ZelDrvPutDataDest(record, buffer, static_cast<uint16_t>(n), 0);
            // Positive answers become 0, because a stepping caller goes on only while it gets 0.
            return r < 0 ? r : 0;
        }
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

class Source {
public:
    Source(const Picture &picture, size_t chunk) : state_{&picture, chunk, 0} {
        EXPECT_EQ(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(SourceMain), &handle_, ZEL_LOAD_PROCEDURE), 0);
        // Has to come before any zone runs, as the zone messages follow this pointer unchecked.
        static_cast<SourceArea *>(ZelDrvDPrivate(handle_.Self))->state = &state_;
        for (const auto &[tag, value] : picture.tags) {
            EXPECT_EQ(ZelTagCreate(&handle_, 0, tag, ZEL_TYPE_LONG), 0);
            EXPECT_EQ(ZelTagSetLong(&handle_, tag, 0, value), 0);
        }
        const std::pair<uint16_t, const std::optional<std::pair<int32_t, int32_t>> *> resolutions[] = {
            {ZEL_TAG_X_RESOLUTION, &picture.xResolution}, {ZEL_TAG_Y_RESOLUTION, &picture.yResolution}};
        for (const auto &[tag, value] : resolutions) {
            // A resolution that was not given creates no tag at all, so filters can be tested
            // without one.
            if (!*value) continue;
            const int32_t pair[2] = {(*value)->first, (*value)->second};
            EXPECT_EQ(ZelTagCreate(&handle_, 0, tag, ZEL_TYPE_RATIONAL), 0);
            EXPECT_EQ(ZelTagSetRational(&handle_, tag, 0, pair), 0);
        }
        if (!picture.colorMap.empty()) {
            // The count is a 16-bit number, so a map must stay below 65536 entries.
            const auto n = static_cast<uint16_t>(picture.colorMap.size());
            EXPECT_EQ(ZelTagCreate(&handle_, 0, 320, ZEL_TYPE_SHORT), 0);
            EXPECT_EQ(ZelTagSetLength(&handle_, 320, n), 0);
            EXPECT_EQ(ZelTagSetShortMany(&handle_, 320, n, reinterpret_cast<uintptr_t>(picture.colorMap.data())), 0);
        }
    }
    ~Source() { ZelDrvUnload(&handle_); }
    ZelDrvHandle *handle() { return &handle_; }

private:
    // The driver's private area holds this member's address, so a Source has to stay where it was
    // built.
    SourceState state_;
    ZelDrvHandle handle_{};
};

// ---- The sink -----------------------------------------------------------

struct SinkArea {
    Received *received;
};

Received *ReceivedOf(ZelDrvD *record) {
    return static_cast<SinkArea *>(ZelDrvDPrivate(ZelDrvDDriver(record)))->received;
}

// Copies the zone's format into the result. A long tag is left out when it has no length, cannot
// be read or still holds the sink's kAbsent mark, so Received::tag() answers kAbsent for it.
void ReadFormat(ZelDrvD *zone, Received &into) {
    for (uint16_t tag : kSinkTags) {
        int32_t value = Received::kAbsent;
        uint32_t length = 0;
        if (ZelTagGetLength(zone, tag, &length) == 0 && length > 0 && ZelTagGetLong(zone, tag, 0, &value) == 0 &&
            value != Received::kAbsent)
            into.tags[tag] = value;
    }
    for (uint16_t tag : {ZEL_TAG_X_RESOLUTION, ZEL_TAG_Y_RESOLUTION}) {
        int32_t pair[2] = {0, 0};
        // A denominator of 0 counts as no resolution.
        if (ZelTagGetRational(zone, tag, 0, pair) == 0 && pair[1] != 0)
            (tag == ZEL_TAG_X_RESOLUTION ? into.xResolution : into.yResolution) = std::make_pair(pair[0], pair[1]);
    }
    uint32_t length = 0;
    if (ZelTagGetLength(zone, 320, &length) == 0 && length > 1) {
        for (uint16_t i = 0; i < length; ++i) {
            int32_t value = 0;
            ZelTagGetLong(zone, 320, i, &value);
            // Entries are appended while tags are overwritten: several zones into one Received
            // leave their maps one after another.
            into.colorMap.push_back(static_cast<uint16_t>(value));
        }
    }
}

int32_t ZEL_CALL SinkMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_DRIVER_EXTRA:
        return sizeof(SinkArea);
    case ZM_DATA_STARTED:
        if (record->wType == ZEL_RECORD_ZONE) ReadFormat(record, *ReceivedOf(record));
        return 0;
    case ZM_PUT_DATA:
        // Bytes on either record join the common list, but only zone buffers have their sizes
        // noted. Zone buffers of 100 and 50 and then 8 bytes on the stack give 158 in bytes, 8 in
        // stackBytes and {100, 50} in buffers.
        if (record->wType == ZEL_RECORD_ZONE || record->wType == ZEL_RECORD_STACK) {
            Received *received = ReceivedOf(record);
            const auto *bytes = reinterpret_cast<const uint8_t *>(p2);
            received->bytes.insert(received->bytes.end(), bytes, bytes + ZEL_LOWORD(p1));
            if (record->wType == ZEL_RECORD_STACK)
                received->stackBytes.insert(received->stackBytes.end(), bytes, bytes + ZEL_LOWORD(p1));
            else
                received->buffers.push_back(ZEL_LOWORD(p1));
            return 0;
        }
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// Loads SinkMain and points it at the caller's Received, which must outlive every run through this
// sink.
class Sink {
public:
    explicit Sink(Received *received) {
        EXPECT_EQ(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(SinkMain), &handle_, ZEL_LOAD_PROCEDURE), 0);
        static_cast<SinkArea *>(ZelDrvDPrivate(handle_.Self))->received = received;
        // The sink's own records do not pass their tag sets on: it is the
        // end of the pipe. Each tag starts as "absent".
        for (uint16_t tag : kSinkTags) {
            ZelTagCreate(&handle_, 0, tag, ZEL_TYPE_LONG);
            ZelTagSetLong(&handle_, tag, 0, Received::kAbsent);
        }
        // These three get no kAbsent mark; ReadFormat judges them by denominator and by length.
        ZelTagCreate(&handle_, 0, ZEL_TAG_X_RESOLUTION, ZEL_TYPE_RATIONAL);
        ZelTagCreate(&handle_, 0, ZEL_TAG_Y_RESOLUTION, ZEL_TYPE_RATIONAL);
        ZelTagCreate(&handle_, 0, 320, ZEL_TYPE_SHORT);
    }
    ~Sink() { ZelDrvUnload(&handle_); }
    ZelDrvHandle *handle() { return &handle_; }

private:
    ZelDrvHandle handle_{};
};

}  // namespace

// A failed load is kept in status_ and not asserted, so callers can test for it. head_ is declared
// before status_ and is therefore initialised before the load fills it.
FilterPipe::FilterPipe(const std::string &pipe, const char *directory)
    : status_(ZelDrvLoadInitPipe(directory, pipe.c_str(), &head_, ZEL_LOAD_ONLY_DIRECTORY)) {}

FilterPipe::~FilterPipe() {
    if (head_.lpfnProc) ZelDrvUnloadPipe(&head_);
}

// Follows n links from the head and returns a copy of the handle found. In "ZFGRAY,1|ZFINVERT"
// element(1) is ZFINVERT; past the end the handle is empty.
ZelDrvHandle FilterPipe::element(size_t n) {
    ZelDrvHandle at = head_;
    for (size_t k = 0; k < n && at.Self; ++k) {
        ZelDrvHandle next{};
        if (ZelDrvGetLink(&at, &next) != 0) return ZelDrvHandle{};
        at = next;
    }
    return at;
}

// Member order matters: source keeps the address of the picture copy, so the copy is built first
// and destroyed last.
struct Wired::Parts {
    Parts(const Picture &given, size_t chunk, Received *received)
        : picture(given), source(picture, chunk), sink(received) {}
    const Picture picture;  // the scanner's, for as long as it is loaded
    Source source;
    Sink sink;
};

Wired::Wired(FilterPipe *filters, const Picture &picture, size_t chunk)
    : parts_(std::make_unique<Parts>(picture, chunk, &received_)), filters_(filters) {
    if (filters_) {
        EXPECT_EQ(ZelDrvAppend(head(), filters_->head()), 0);
    }
    EXPECT_EQ(ZelDrvAppend(head(), parts_->sink.handle()), 0);
}

// Cuts from the tail forward, which leaves the filters a pipe of their own, still loaded, and the
// source alone. Only then does parts_ unload the sink and the source.
Wired::~Wired() {
    EXPECT_EQ(ZelDrvChopBeforeDriver(head(), parts_->sink.handle()), 0);
    if (filters_) {
        EXPECT_EQ(ZelDrvChopBeforeDriver(head(), filters_->head()), 0);
    }
}

ZelDrvHandle *Wired::head() { return parts_->source.handle(); }

Received RunThrough(FilterPipe *filters, const Picture &picture, const RunOptions &options) {
    Wired wired(filters, picture, options.chunk);
    Received &result = wired.received();
    std::vector<uint8_t> buffer(options.pull);
    if (options.steps) {
        ZelDrvRunContext *context = nullptr;
        result.status = ZelDrvRunStart(wired.head(), &context);
        while (result.status == 0) {
            result.status = ZelDrvRunStep(context, buffer.data(), options.pull, 0);
            // Counted only after a step that succeeded. If steps bring the sink to 40 and 80 bytes
            // and the ending step adds 5, this stays 80.
            if (result.status == 0) result.bytesBeforeEnd = result.bytes.size();
        }
        if (ZelErrorNumber(result.status) == ZERR_END_OF_ZONE) result.status = 0;
        // A started run is closed even after an error, but its answer counts only when nothing
        // failed earlier.
        const int32_t done = context ? ZelDrvRunDone(context) : 0;
        if (result.status == 0) result.status = done;
    } else {
        result.status = ZelRunZone(wired.head(), buffer.data(), options.pull);
    }
    // result refers into wired, so the return copies it before wired is destroyed.
    return result;
}

Received RunFilters(const std::string &pipe, const Picture &picture, const RunOptions &options) {
    if (pipe.empty()) return RunThrough(nullptr, picture, options);
    FilterPipe filters(pipe);
    if (filters.status() != 0) {
        Received result;
        result.status = filters.status();
        return result;
    }
    return RunThrough(&filters, picture, options);
}

std::vector<uint8_t> Stack::File() const {
    std::vector<uint8_t> file;
    for (const std::vector<uint8_t> &zone : zones) file.insert(file.end(), zone.begin(), zone.end());
    file.insert(file.end(), end.begin(), end.end());
    return file;
}

Stack ScanFeeder(const std::string &pipe, int32_t sheets, const std::function<void(const ZelDrvHandle *)> &settings,
                 uint16_t pull) {
    Stack stack;
    TempDir configuration;
    ZelDrvSetIniDir(configuration.str().c_str());
    EXPECT_EQ(ZelEnvPut(nullptr, "TESTSCAN", "Model", "Test Feeder"), 0);
    // The case for an empty pipe avoids a trailing bar: "ZFGRAY" gives "TESTSCAN|ZFGRAY", an empty
    // text just "TESTSCAN".
    FilterPipe scanner(pipe.empty() ? std::string("TESTSCAN") : "TESTSCAN|" + pipe);
    ZelDrvSetIniDir(nullptr);
    if (scanner.status() != 0) {
        stack.status = scanner.status();
        return stack;
    }
    SinkDriver sink;
    EXPECT_EQ(sink.loadStatus(), 0);
    settings(scanner.head());
    // Set after settings ran, so the sheets argument wins over a value given there.
    EXPECT_EQ(ZelTagSetLong(scanner.head(), 0x705, 0, sheets), 0);  // the feeder's sheets
    EXPECT_EQ(ZelDrvAppend(scanner.head(), sink.handle()), 0);
    ZelDrvHandle stackRecord{}, page{}, zone{};
    std::vector<uint8_t> buffer(pull);
    // Keeps the first error; later ones, often its consequences, do not replace it.
    auto note = [&](int32_t r) {
        if (stack.status == 0 && r != 0) stack.status = r;
    };
    note(ZelDrvStartStack(scanner.head(), &stackRecord));
    while (stack.status == 0) {
        // A page that does not start ends the loop without being noted, which lets a feeder that
        // has run out of sheets leave status at 0.
        if (ZelDrvStartPage(&stackRecord, &page) != 0) break;
        int32_t r = ZelDrvStartZone(&page, &zone);
        if (r == 0) r = ZelDrvForward(&zone, nullptr);
        if (r == 0) r = ZelDrvStartData(&zone);
        while (r == 0) r = ZelDrvPutData(&zone, buffer.data(), pull, 0);
        if (ZelErrorNumber(r) != ZERR_END_OF_ZONE) note(r);
        // Zone and page are ended whatever r was, so the records are closed after an error too.
        note(ZelDrvEndZone(&zone));
        note(ZelDrvEndPage(&page));
    }
    // Must come before the sink's findings are read, since a packer may send its last bytes as the
    // stack ends.
    if (stackRecord.Self) note(ZelDrvEndStack(&stackRecord));
    EXPECT_EQ(ZelDrvChopTail(scanner.head()), 0);
    for (const SinkZone &z : sink.zones) stack.zones.push_back(z.bytes);
    for (const SinkStack &s : sink.stacks) stack.end.insert(stack.end.end(), s.bytes.begin(), s.bytes.end());
    return stack;
}

Received RunTestscan(const std::string &pipe, const std::function<void(const ZelDrvHandle *)> &settings,
                     uint16_t pull) {
    Received result;
    Sink sink(&result);
    FilterPipe scanner(pipe.empty() ? std::string("TESTSCAN") : "TESTSCAN|" + pipe);
    if (scanner.status() != 0) {
        result.status = scanner.status();
        return result;
    }
    settings(scanner.head());
    EXPECT_EQ(ZelDrvAppend(scanner.head(), sink.handle()), 0);
    std::vector<uint8_t> buffer(pull);
    result.status = ZelRunZone(scanner.head(), buffer.data(), pull);
    // Takes the sink off before scanner unloads its pipe, because sink unloads its own driver.
    EXPECT_EQ(ZelDrvChopTail(scanner.head()), 0);
    return result;
}

// The pairs {256, 100} and {257, 50} become 2, 256, 100, 257, 50. The braces around the count make
// it the first element, where parentheses would make it the vector's length.
std::vector<int32_t> TagList(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
    std::vector<int32_t> words{static_cast<int32_t>(pairs.size())};
    for (auto [tag, value] : pairs) {
        words.push_back(tag);
        words.push_back(value);
    }
    return words;
}

BuildModules::BuildModules() {
    ZelAutoPipeDone();
    EXPECT_EQ(ZelDrvSetSysDir(ZEL_TEST_DRIVER_DIR), 0);
}

// The directory is put back first and the table dropped after it, so no table made from the
// build's modules outlives the object.
BuildModules::~BuildModules() {
    ZelDrvSetSysDir(nullptr);
    ZelAutoPipeDone();
}

}  // namespace zel::test
