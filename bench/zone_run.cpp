// A zone of 100 MB through a scanner, three pass-through filters and a
// sink, pulled in buffers of 65,535 bytes (the most a 16-bit count holds),
// in one call (ZelRunZone) and step by step (ZelDrvRunStep), beside a bare
// loop that does the same work without the pipe: the scanner's copy into
// the buffer and the sink's reading of it, with the same buffer.
//
// Run: scripts/bench.sh zone_run (BENCHMARK_REPETITIONS=5 for medians). The
// ratios printed after the table are times, pipe over bare loop: at most
// 1.25 is a throughput of at least 0.8 of the bare loop's.

#include <zel/driver.hpp>
#include <zel/zel.h>

#include <array>
#include <cstring>
#include <vector>

#include "pipe_bench_support.h"

namespace {

constexpr uint64_t kZoneBytes = 100ull << 20;
constexpr uint16_t kBuffer = 0xFFFF;
// The scanner's work for one buffer: the next bytes of the zone
// (zel::bench::CopyZoneSource, not inlined, as the sink's work is not).
size_t Fill(uint8_t *buffer, size_t room, uint64_t offset) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(room, kZoneBytes - offset));
    zel::bench::CopyZoneSource(buffer, n, offset);
    return n;
}

// The sink's work for one buffer: it reads every byte.
uint64_t checksum = 0;
void Consume(const uint8_t *bytes, size_t n) { checksum += zel::bench::SumBytes(bytes, n); }

struct ScannerZone {
    uint64_t sent;
};

int32_t ZEL_CALL ScannerMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_ZONE_EXTRA:
        return sizeof(ScannerZone);
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE) {
            auto *zone = zel::PrivateArea<ScannerZone>(record);
            if (zone->sent == kZoneBytes) return ZelError(record, static_cast<int16_t>(ZERR_END_OF_ZONE));
            auto *buffer = reinterpret_cast<uint8_t *>(p2);
            size_t n = Fill(buffer, ZEL_LOWORD(p1), zone->sent);
            zone->sent += n;
            int32_t r = ZelDrvPutDataDest(record, buffer, static_cast<uint16_t>(n), 0);
            return r < 0 ? r : 0;
        }
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

int32_t ZEL_CALL FilterMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) == ZM_PUT_DATA && record->wType == ZEL_RECORD_ZONE)
        return ZelDrvPutDataDest(record, reinterpret_cast<void *>(p2), ZEL_LOWORD(p1), ZEL_HIWORD(p1));
    return ZelDrvDefault2(record, message, p1, p2);
}

int32_t ZEL_CALL SinkMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) == ZM_PUT_DATA && record->wType == ZEL_RECORD_ZONE) {
        Consume(reinterpret_cast<const uint8_t *>(p2), ZEL_LOWORD(p1));
        return 0;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// Scanner, three filters and the sink, started as the loader starts
// drivers and linked with ZelDrvAppend.
class Pipe {
public:
    Pipe() {
        ZelDrvProc procedures[5] = {ScannerMain, FilterMain, FilterMain, FilterMain, SinkMain};
        for (size_t k = 0; k < handles_.size(); ++k) {
            handles_[k].lpfnProc = procedures[k];
            handles_[k].hModule = ZEL_HMODULE_PROC;
            ZelDrvSend(&handles_[k], ZM_START_DRIVER, 0, reinterpret_cast<uintptr_t>(&handles_[k]));
            if (k > 0) ZelDrvAppend(&handles_[0], &handles_[k]);
        }
    }
    ~Pipe() {
        for (auto &handle : handles_) {
            ZelDrvSend(&handle, ZM_LINK, 0, 0);
            ZelDrvSend(&handle, ZM_END_DRIVER, 0, 0);
        }
    }
    const ZelDrvHandle &head() const { return handles_[0]; }

private:
    std::array<ZelDrvHandle, 5> handles_{};
};

void Finish(benchmark::State &state) {
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kZoneBytes));
}

void BareLoop(benchmark::State &state) {
    std::vector<uint8_t> buffer(kBuffer);
    for (auto _ : state) {
        for (uint64_t offset = 0; offset < kZoneBytes;) {
            size_t n = Fill(buffer.data(), buffer.size(), offset);
            Consume(buffer.data(), n);
            offset += n;
        }
    }
    Finish(state);
}
BENCHMARK(BareLoop)->Unit(benchmark::kMillisecond);

void RunZone(benchmark::State &state) {
    Pipe pipe;
    std::vector<uint8_t> buffer(kBuffer);
    for (auto _ : state) {
        if (ZelRunZone(&pipe.head(), buffer.data(), kBuffer) != 0) state.SkipWithError("the zone failed");
    }
    Finish(state);
}
BENCHMARK(RunZone)->Unit(benchmark::kMillisecond);

void RunSteps(benchmark::State &state) {
    Pipe pipe;
    std::vector<uint8_t> buffer(kBuffer);
    for (auto _ : state) {
        ZelDrvRunContext *context = nullptr;
        if (ZelDrvRunStart(&pipe.head(), &context) != 0) {
            state.SkipWithError("no zone");
            break;
        }
        int32_t answer;
        while ((answer = ZelDrvRunStep(context, buffer.data(), kBuffer, 0)) == 0) {
        }
        if (ZelErrorNumber(answer) != ZERR_END_OF_ZONE) state.SkipWithError("the zone failed");
        ZelDrvRunDone(context);
    }
    Finish(state);
}
BENCHMARK(RunSteps)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return zel::bench::RunComparisons(argc, argv, {{"RunZone", "BareLoop", 1.25}, {"RunSteps", "BareLoop", 1.25}});
}
