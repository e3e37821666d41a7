// Filter hosting: a zone of 256 MB from a scanner through 1, 4 and 16
// hosted pass-through filters (HOSTPASS, a filter module on the kit, from
// the test fixtures) and the compression adapter, beside the same scanner
// run straight into the sink by the zone runner (0 filters). Push mode
// links the sink through the scanner's handle; pull mode pulls the zone
// through the handle in buffers of 1, 4096, 8192, 16300, 16301 and 65535
// bytes (the one-byte pulls move 16 MB, not 256). Besides MB/s each run
// counts the allocations per MB (every malloc, calloc and realloc of the
// process) and the pull store's peak (its blocks alive at once).
//
// The same 16 filters linked by the application as a plain pipe show what
// the host adds to what the filters themselves cost.
//
// A tag read through the hosted handle (routed to the filter that owns
// the tag) is compared with the same read on the filter's own handle.
//
// The scanner copies its bytes from memory and the sink (or the puller)
// reads every byte, in every run alike.
//
// Run: scripts/bench.sh filter_host (BENCHMARK_REPETITIONS=5 for medians).
// The ratios after the table are times: push with 16 filters over the bare
// zone runner at most 1.25 (a throughput of at least 0.8); pull over push
// at most 2 (0.5); the routed tag read over the direct one at most 2.

#include <zel/driver.hpp>
#include <zel/zel.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "pipe_bench_support.h"

// ---- Counting allocations ------------------------------------------------------

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

namespace {

std::atomic<uint64_t> allocations{0};

// The store's blocks: allocations of exactly a block's size (a link and
// 16300 bytes), tracked while alive.
constexpr size_t kStoreBlockAllocation = (sizeof(void *) + 16300 + alignof(void *) - 1) / alignof(void *) * alignof(void *);
constexpr size_t kTracked = 256;
std::atomic<void *> liveBlocks[kTracked];
std::atomic<size_t> blocksAlive{0}, blocksPeak{0};

void Track(void *p) {
    for (auto &slot : liveBlocks) {
        void *empty = nullptr;
        if (slot.compare_exchange_strong(empty, p)) {
            const size_t now = ++blocksAlive;
            size_t peak = blocksPeak.load();
            while (now > peak && !blocksPeak.compare_exchange_weak(peak, now)) {
            }
            return;
        }
    }
}

void Untrack(void *p) {
    if (!p || blocksAlive.load() == 0) return;
    for (auto &slot : liveBlocks) {
        void *expected = p;
        if (slot.compare_exchange_strong(expected, nullptr)) {
            --blocksAlive;
            return;
        }
    }
}

}  // namespace

extern "C" void *malloc(size_t n) {
    ++allocations;
    void *p = __libc_malloc(n);
    if (p && n == kStoreBlockAllocation) Track(p);
    return p;
}
extern "C" void *calloc(size_t count, size_t n) {
    ++allocations;
    return __libc_calloc(count, n);
}
extern "C" void *realloc(void *p, size_t n) {
    ++allocations;
    Untrack(p);
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) {
    Untrack(p);
    __libc_free(p);
}

namespace {

constexpr uint64_t kZoneBytes = 256ull << 20;
constexpr uint64_t kSmallZoneBytes = 16ull << 20;
constexpr uint16_t kPushBuffer = 0xFFFF;
constexpr uint16_t kSideTag = 0x5E8;

// ---- The scanner ------------------------------------------------------------------

uint64_t zoneBytes = kZoneBytes;

// The scanner's and the sink's work per buffer, shared with
// bench/zone_run.cpp (pipe_bench_support.h): the scanner copies the next
// bytes of a megabyte of varied bytes, the sink reads every byte.
void Fill(uint8_t *buffer, size_t n, uint64_t offset) { zel::bench::CopyZoneSource(buffer, n, offset); }

uint64_t checksum = 0;
uint64_t sunk = 0;
void Consume(const uint8_t *bytes, size_t n) {
    checksum += zel::bench::SumBytes(bytes, n);
    sunk += n;
}

int32_t ZEL_CALL SinkMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) == ZM_PUT_DATA && record->wType == ZEL_RECORD_ZONE) {
        Consume(reinterpret_cast<const uint8_t *>(p2), ZEL_LOWORD(p1));
        return 0;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

struct ScannerZone {
    uint64_t sent;
};

// The scanner fills each buffer with a byte pattern and sends it on.
int32_t ZEL_CALL ScannerMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_ZONE_EXTRA:
        return sizeof(ScannerZone);
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE) {
            auto *zone = zel::PrivateArea<ScannerZone>(record);
            if (zone->sent >= zoneBytes) return ZelError(record, static_cast<int16_t>(ZERR_END_OF_ZONE));
            auto *buffer = reinterpret_cast<uint8_t *>(p2);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(ZEL_LOWORD(p1), zoneBytes - zone->sent));
            Fill(buffer, n, zone->sent);
            zone->sent += n;
            const int32_t r = ZelDrvPutDataDest(record, buffer, static_cast<uint16_t>(n), 0);
            return r < 0 ? r : 0;
        }
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

std::string Filters(int64_t n) {
    std::string list;
    for (int64_t i = 0; i < n; ++i) list += i ? "|HOSTPASS" : "HOSTPASS";
    return list;
}

// The scanner, hosting n pass-through filters (none: not hosted).
class Scanner {
public:
    explicit Scanner(int64_t filters) {
        ZelDrvSetSysDir(ZEL_TEST_FIXTURE_DIR "/hosting");
        status_ = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(ScannerMain), &handle_, ZEL_LOAD_PROCEDURE);
        if (status_ == 0 && filters > 0) status_ = ZelDrvFilterAdd(&handle_, Filters(filters).c_str());
        if (status_ == 0) status_ = ZelDrvInitialize(&handle_, 0, 0);
    }
    ~Scanner() {
        ZelDrvUnload(&handle_);
        ZelDrvSetSysDir(nullptr);
    }
    int32_t status() const { return status_; }
    ZelDrvHandle *handle() { return &handle_; }

private:
    ZelDrvHandle handle_{};
    int32_t status_;
};

void Report(benchmark::State &state, uint64_t bytes, uint64_t allocationsBefore) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    const double megabytes = static_cast<double>(state.iterations() * bytes) / (1 << 20);
    state.counters["allocs/MB"] = static_cast<double>(allocations.load() - allocationsBefore) / megabytes;
}

void Push(benchmark::State &state) {
    zoneBytes = kZoneBytes;
    Scanner scanner(state.range(0));
    ZelDrvHandle sink{};
    if (scanner.status() != 0 ||
        ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(SinkMain), &sink, ZEL_LOAD_PROCEDURE) != 0 ||
        ZelDrvLink(scanner.handle(), &sink) != 0) {
        state.SkipWithError("the scanner did not load");
        return;
    }
    std::vector<uint8_t> buffer(kPushBuffer);
    const uint64_t before = allocations.load();
    sunk = 0;
    for (auto _ : state) {
        if (ZelRunZone(scanner.handle(), buffer.data(), kPushBuffer) != 0) state.SkipWithError("the zone failed");
    }
    Report(state, kZoneBytes, before);
    if (sunk != state.iterations() * kZoneBytes) state.SkipWithError("bytes went missing");
    benchmark::DoNotOptimize(checksum);
    ZelDrvLink(scanner.handle(), nullptr);
    ZelDrvUnload(&sink);
}
BENCHMARK(Push)->ArgName("filters")->Arg(0)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The same filters as a plain pipe the application links itself (scanner,
// n filters, sink), without the host: what the host itself costs.
void PlainPipe(benchmark::State &state) {
    zoneBytes = kZoneBytes;
    Scanner scanner(0);
    std::vector<ZelDrvHandle> filters(static_cast<size_t>(state.range(0)));
    ZelDrvSetSysDir(ZEL_TEST_FIXTURE_DIR "/hosting");
    bool ok = scanner.status() == 0;
    for (ZelDrvHandle &filter : filters) {
        ok = ok && ZelDrvLoad(nullptr, "HOSTPASS", &filter, ZEL_LOAD_NO_FILTERS) == 0 &&
             ZelDrvInitialize(&filter, 0, 0) == 0 && ZelDrvAppend(scanner.handle(), &filter) == 0;
    }
    ZelDrvHandle sink{};
    ok = ok && ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(SinkMain), &sink, ZEL_LOAD_PROCEDURE) == 0 &&
         ZelDrvAppend(scanner.handle(), &sink) == 0;
    std::vector<uint8_t> buffer(kPushBuffer);
    const uint64_t before = allocations.load();
    sunk = 0;
    for (auto _ : state) {
        if (!ok || ZelRunZone(scanner.handle(), buffer.data(), kPushBuffer) != 0) state.SkipWithError("the zone failed");
    }
    Report(state, kZoneBytes, before);
    if (sunk != state.iterations() * kZoneBytes) state.SkipWithError("bytes went missing");
    ZelDrvLink(scanner.handle(), nullptr);
    for (ZelDrvHandle &filter : filters) ZelDrvLink(&filter, nullptr);
    for (ZelDrvHandle &filter : filters) ZelDrvUnload(&filter);
    ZelDrvUnload(&sink);
}
BENCHMARK(PlainPipe)->ArgName("filters")->Arg(16)->Unit(benchmark::kMillisecond);

void Pull(benchmark::State &state) {
    const auto size = static_cast<uint16_t>(state.range(1));
    zoneBytes = size == 1 ? kSmallZoneBytes : kZoneBytes;
    Scanner scanner(state.range(0));
    if (scanner.status() != 0 || ZelDrvLink(scanner.handle(), nullptr) != 0) {
        state.SkipWithError("the scanner did not load");
        return;
    }
    std::vector<uint8_t> buffer(size);
    const uint64_t before = allocations.load();
    blocksPeak = blocksAlive.load();
    uint64_t pulled = 0;
    for (auto _ : state) {
        ZelDrvRunContext *run = nullptr;
        if (ZelDrvRunStart(scanner.handle(), &run) != 0) {
            state.SkipWithError("no zone");
            break;
        }
        int32_t r;
        while ((r = ZelDrvRunStep(run, buffer.data(), size, 0)) > 0) {
            Consume(buffer.data(), static_cast<size_t>(r));
            pulled += static_cast<uint64_t>(r);
        }
        if (ZelErrorNumber(r) != ZERR_END_OF_ZONE) state.SkipWithError("the zone failed");
        ZelDrvRunDone(run);
    }
    Report(state, zoneBytes, before);
    state.counters["store peak KB"] = static_cast<double>(blocksPeak.load() * 16300) / 1024;
    if (pulled != state.iterations() * zoneBytes) state.SkipWithError("bytes went missing");
}
BENCHMARK(Pull)
    ->ArgNames({"filters", "pull"})
    ->ArgsProduct({{1, 4, 16}, {1, 4096, 8192, 16300, 16301, 65535}})
    ->Unit(benchmark::kMillisecond);

// ---- A routed tag read ---------------------------------------------------------------

void TagRead(benchmark::State &state) {
    Scanner scanner(1);
    ZelDrvHandle element{};
    if (scanner.status() != 0 ||
        ZelTagGetLong(scanner.handle(), ZEL_TAG_FILTER_ELEMENTS, 0, reinterpret_cast<int32_t *>(&element)) != 0) {
        state.SkipWithError("the scanner did not load");
        return;
    }
    const ZelDrvHandle *through = state.range(0) ? scanner.handle() : &element;
    char text[64];
    for (auto _ : state) {
        if (ZelTagGetAscii(through, kSideTag, sizeof text, text) < 0) state.SkipWithError("no tag");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(TagRead)->ArgName("routed")->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char **argv) {
    std::vector<zel::bench::Comparison> comparisons = {
        {"Push/filters:16", "Push/filters:0", 1.25},
        {"Push/filters:16", "PlainPipe/filters:16", 0},
        {"Push/filters:1", "Push/filters:0", 0},
        {"Push/filters:4", "Push/filters:0", 0},
        {"TagRead/routed:1", "TagRead/routed:0", 2.0},
    };
    for (const char *filters : {"1", "4", "16"})
        for (const char *pull : {"4096", "8192", "16300", "16301", "65535"})
            comparisons.push_back({std::string("Pull/filters:") + filters + "/pull:" + pull,
                                   std::string("Push/filters:") + filters, 2.0});
    return zel::bench::RunComparisons(argc, argv, std::move(comparisons));
}
