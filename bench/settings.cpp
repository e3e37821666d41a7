// Saving and restoring the settings of a driver with 200 tags (longs,
// shorts, rationals and texts): to a section of a file and back, and as
// the serialized text and back. Each restore brings values that differ
// from the current ones, so every tag is really set.
//
// Run: scripts/bench.sh settings. The goal is under 1 ms for each.

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include <string>

#include "support/test_env.h"

namespace {

constexpr int kTags = 200;
constexpr uint16_t kFirstTag = 0x1000;

class Driver {
public:
    Driver() {
        handle_.lpfnProc = ZelDrvDefault2;
        handle_.hModule = ZEL_HMODULE_PROC;
        ZelDrvSend(&handle_, ZM_START_DRIVER, 0, reinterpret_cast<uintptr_t>(&handle_));
        for (int i = 0; i < kTags; ++i) {
            static constexpr uint16_t kTypes[] = {ZEL_TYPE_LONG, ZEL_TYPE_RATIONAL, ZEL_TYPE_ASCII, ZEL_TYPE_SHORT};
            ZelTagCreate(&handle_, 0, Tag(i), kTypes[i % 4]);
        }
        Set(0);
    }
    ~Driver() { ZelDrvSend(&handle_, ZM_END_DRIVER, 0, 0); }

    // Gives every tag a value of the given generation.
    void Set(int generation) {
        for (int i = 0; i < kTags; ++i) {
            int32_t v = i * 10 + generation;
            switch (i % 4) {
            case 1: {
                const int32_t pair[2] = {v, 1};
                ZelTagSetRational(&handle_, Tag(i), 0, pair);
                break;
            }
            case 2:
                ZelTagSetAscii(&handle_, Tag(i), ("Setting text " + std::to_string(v)).c_str());
                break;
            default:
                ZelTagSetLong(&handle_, Tag(i), 0, v);
                break;
            }
        }
    }
    const ZelDrvHandle &handle() const { return handle_; }

private:
    static uint16_t Tag(int i) { return static_cast<uint16_t>(kFirstTag + i); }
    ZelDrvHandle handle_{};
};

struct Files {
    zel::test::TempDir directory;
    std::string path = directory.file("settings.ini");
};

void SaveFile(benchmark::State &state) {
    Driver driver;
    Files files;
    for (auto _ : state)
        if (fZelTagSaveFile(&driver.handle(), "Bench", files.path.c_str(), 0) != 0) state.SkipWithError("no save");
}
BENCHMARK(SaveFile)->Unit(benchmark::kMicrosecond);

void RestoreFile(benchmark::State &state) {
    Driver driver;
    Files files;
    fZelTagSaveFile(&driver.handle(), "Even", files.path.c_str(), 0);
    driver.Set(1);
    fZelTagSaveFile(&driver.handle(), "Odd", files.path.c_str(), 0);
    bool even = true;
    for (auto _ : state) {
        if (fZelTagRestoreFile(&driver.handle(), even ? "Even" : "Odd", files.path.c_str(), 0) != 0)
            state.SkipWithError("no restore");
        even = !even;
    }
}
BENCHMARK(RestoreFile)->Unit(benchmark::kMicrosecond);

void Serialize(benchmark::State &state) {
    Driver driver;
    for (auto _ : state) {
        char *text = nullptr;
        ZelTagSaveSerialize(&driver.handle(), &text);
        if (!text) state.SkipWithError("no text");
        ZelMemFreePtr(text);
    }
}
BENCHMARK(Serialize)->Unit(benchmark::kMicrosecond);

void Deserialize(benchmark::State &state) {
    Driver driver;
    char *texts[2] = {nullptr, nullptr};
    ZelTagSaveSerialize(&driver.handle(), &texts[0]);
    driver.Set(1);
    ZelTagSaveSerialize(&driver.handle(), &texts[1]);
    int which = 0;
    for (auto _ : state) {
        ZelTagRestoreDeserialize(&driver.handle(), texts[which]);
        which ^= 1;
    }
    ZelMemFreePtr(texts[0]);
    ZelMemFreePtr(texts[1]);
}
BENCHMARK(Deserialize)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
