// Reading and writing a long tag through the default handler on a record
// that holds 30 tags, beside a hash map of the same 30 keys. The keys are
// visited in turn, so every handler lookup misses the one-entry cache and
// walks the list; the cached case is measured too. The "Chained" pair
// makes each key depend on the value read before, so that lookups cannot
// overlap and what is compared is the time a caller waits for a value.
//
// Run: scripts/bench.sh tags_handler (BENCHMARK_REPETITIONS=5 for medians); the
// ratios of the comparisons follow the table.

#include <zel/zel.h>

#include <unordered_map>

#include "pipe_bench_support.h"

namespace {

constexpr int kTags = 30;
constexpr uint16_t kFirstTag = 0x600;

class RecordWithTags {
public:
    RecordWithTags() {
        handle_.lpfnProc = ZelDrvDefault2;
        ZelDrvSend(&handle_, ZM_START_DRIVER, 0, reinterpret_cast<uintptr_t>(&handle_));
        for (int k = 0; k < kTags; ++k) {
            ZelTagCreate(handle_.Self, 0, Key(k), ZEL_TYPE_LONG);
            ZelTagSetLong(handle_.Self, Key(k), 0, k);
        }
    }
    ~RecordWithTags() { ZelDrvSend(&handle_, ZM_END_DRIVER, 0, 0); }
    ZelDrvD *record() const { return handle_.Self; }
    static uint16_t Key(int k) { return static_cast<uint16_t>(kFirstTag + k); }

private:
    ZelDrvHandle handle_{};
};

std::unordered_map<uint16_t, int32_t> MapWithTags() {
    std::unordered_map<uint16_t, int32_t> map;
    for (int k = 0; k < kTags; ++k) map[RecordWithTags::Key(k)] = k;
    return map;
}

void TagGetLong(benchmark::State &state) {
    RecordWithTags tags;
    int32_t value = 0;
    int k = 0;
    for (auto _ : state) {
        ZelDrvDefault2(tags.record(), ZM_TAG_GET_LONG, RecordWithTags::Key(k), reinterpret_cast<uintptr_t>(&value));
        benchmark::DoNotOptimize(value);
        if (++k == kTags) k = 0;
    }
}
BENCHMARK(TagGetLong);

void TagGetLongCached(benchmark::State &state) {
    RecordWithTags tags;
    int32_t value = 0;
    for (auto _ : state) {
        ZelDrvDefault2(tags.record(), ZM_TAG_GET_LONG, RecordWithTags::Key(17), reinterpret_cast<uintptr_t>(&value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(TagGetLongCached);

// Tag k holds the number of tag k + 1 (the last the first's), so each
// read names the next key with nothing computed in between.
void TagGetLongChained(benchmark::State &state) {
    RecordWithTags tags;
    for (int k = 0; k < kTags; ++k)
        ZelTagSetLong(tags.record(), RecordWithTags::Key(k), 0, RecordWithTags::Key((k + 1) % kTags));
    int32_t key = RecordWithTags::Key(0);
    for (auto _ : state)
        ZelDrvDefault2(tags.record(), ZM_TAG_GET_LONG, static_cast<uint16_t>(key), reinterpret_cast<uintptr_t>(&key));
    benchmark::DoNotOptimize(key);
}
BENCHMARK(TagGetLongChained);

void HashMapFindChained(benchmark::State &state) {
    auto map = MapWithTags();
    for (int k = 0; k < kTags; ++k) map[RecordWithTags::Key(k)] = RecordWithTags::Key((k + 1) % kTags);
    int32_t key = RecordWithTags::Key(0);
    for (auto _ : state) key = map.find(static_cast<uint16_t>(key))->second;
    benchmark::DoNotOptimize(key);
}
BENCHMARK(HashMapFindChained);

void TagSetLong(benchmark::State &state) {
    RecordWithTags tags;
    int k = 0;
    uint32_t value = 100;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZelDrvDefault2(tags.record(), ZM_TAG_SET_LONG, RecordWithTags::Key(k), value));
        if (++k == kTags) {
            k = 0;
            ++value;
        }
    }
}
BENCHMARK(TagSetLong);

void HashMapFind(benchmark::State &state) {
    auto map = MapWithTags();
    int k = 0;
    for (auto _ : state) {
        int32_t value = map.find(RecordWithTags::Key(k))->second;
        benchmark::DoNotOptimize(value);
        if (++k == kTags) k = 0;
    }
}
BENCHMARK(HashMapFind);

void HashMapStore(benchmark::State &state) {
    auto map = MapWithTags();
    int k = 0;
    int32_t value = 100;
    for (auto _ : state) {
        map.find(RecordWithTags::Key(k))->second = value;
        benchmark::ClobberMemory();
        if (++k == kTags) {
            k = 0;
            ++value;
        }
    }
}
BENCHMARK(HashMapStore);

}  // namespace

int main(int argc, char **argv) {
    return zel::bench::RunComparisons(argc, argv,
                                      {{"TagGetLong", "HashMapFind", 3},
                                       {"TagGetLongCached", "HashMapFind", 3},
                                       {"TagGetLongChained", "HashMapFindChained", 3},
                                       {"TagSetLong", "HashMapStore", 3}});
}
