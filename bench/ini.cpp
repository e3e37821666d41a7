// The INI engine on a 5,000-line file: 10,000 reads of keys through the
// parse cache and without it, beside reading the file once, and 1,000
// writes.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/ini.h"
#include "support/test_env.h"

namespace {

using namespace zel::platform;

// Times INI reads and writes against one generated file that the benchmarks share. The first
// benchmark to run builds it in a temporary directory, and fixed-seed picks choose the keys to
// look up. The write benchmark changes that file, so it is registered last and the others measure
// the text as generated.
constexpr int kSections = 500;
constexpr int kKeysPerSection = 9;  // with the headers: 5,000 lines
constexpr int kReads = 10000;
constexpr int kWrites = 1000;

// Member order matters: path is initialized from directory, so directory must be declared first.
struct Fixture {
    zel::test::TempDir directory;
    std::string path = directory.file("large.ini");
    std::vector<std::pair<std::string, std::string>> names;

    Fixture() {
        std::string text;
        for (int s = 0; s < kSections; ++s) {
            text += "[Driver" + std::to_string(s) + "]\n";
            for (int k = 0; k < kKeysPerSection; ++k) {
                std::string key = "Key" + std::to_string(k);
                text += key + "=value of key " + std::to_string(k) + " in section " + std::to_string(s) + "\n";
                // Entry s * 9 + k holds section s, key k: entry 10 is DRIVER1, Key1. The file
                // spells the section "Driver1", so finding it depends on section names matching
                // regardless of case.
                names.emplace_back("DRIVER" + std::to_string(s), key);
            }
        }
        fs::ReplaceFile(path, text);
    }
};

Fixture &TheFixture() {
    static Fixture fixture;
    return fixture;
}

// The fixed seed gives the cached and uncached runs the same key sequence, in which keys may
// repeat. range must be at least 1, as range - 1 would wrap around at 0.
std::vector<size_t> Picks(size_t count, size_t range) {
    std::mt19937 random(42);
    std::uniform_int_distribution<size_t> pick(0, range - 1);
    std::vector<size_t> picks(count);
    for (size_t &p : picks) p = pick(random);
    return picks;
}

void Reads(benchmark::State &state, bool cached) {
    Fixture &fixture = TheFixture();
    std::vector<size_t> picks = Picks(kReads, fixture.names.size());
    // Entries left by an earlier benchmark must not carry over into this run.
    ini::ClearCache();
    ini::SetCacheEnabled(cached);
    char buffer[128];
    for (auto _ : state) {
        for (size_t pick : picks) {
            const auto &[section, key] = fixture.names[pick];
            benchmark::DoNotOptimize(ini::Read(fixture.path, section.c_str(), key.c_str(), "", buffer, sizeof buffer));
        }
    }
    // The switch outlives this function, so it is turned back on for the benchmarks that follow.
    ini::SetCacheEnabled(true);
    state.SetItemsProcessed(state.iterations() * kReads);
}

void BM_TenThousandReadsCached(benchmark::State &state) { Reads(state, true); }
void BM_TenThousandReadsUncached(benchmark::State &state) { Reads(state, false); }

void BM_ReadTheFileOnce(benchmark::State &state) {
    Fixture &fixture = TheFixture();
    for (auto _ : state) {
        std::string contents;
        fs::ReadWholeFile(fixture.path, &contents);
        benchmark::DoNotOptimize(contents.data());
    }
}

void BM_ParseTheFileOnce(benchmark::State &state) {
    Fixture &fixture = TheFixture();
    std::string contents;
    // Loaded before the loop, so disk access stays out of the parse time.
    fs::ReadWholeFile(fixture.path, &contents);
    for (auto _ : state) {
        ini::Document document{contents};
        benchmark::DoNotOptimize(document.HasSection("Driver1"));
    }
}

void BM_ThousandWrites(benchmark::State &state) {
    Fixture &fixture = TheFixture();
    std::vector<size_t> picks = Picks(kWrites, fixture.names.size());
    // Counts on across passes, so a key picked twice still gets a new value: the first pass writes
    // "written 0" to "written 999".
    int round = 0;
    for (auto _ : state) {
        for (size_t pick : picks) {
            const auto &[section, key] = fixture.names[pick];
            std::string value = "written " + std::to_string(round++);
            benchmark::DoNotOptimize(ini::Write(fixture.path, section.c_str(), key.c_str(), value.c_str()));
        }
    }
    state.SetItemsProcessed(state.iterations() * kWrites);
}

}  // namespace

BENCHMARK(BM_TenThousandReadsCached)->Unit(benchmark::kMillisecond);
// One pass is already 10,000 uncached reads, so the library is kept from repeating it.
BENCHMARK(BM_TenThousandReadsUncached)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadTheFileOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseTheFileOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThousandWrites)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
