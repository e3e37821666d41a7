// ZelAutoPipeMake for a fixed set of source and target formats with 0, 10,
// 25 and all 44 filter roles installed (the stand-in modules of the tests):
// time per call, and the nodes the search made and expanded. Goal: under
// 1 ms per call with all roles installed.

#include <benchmark/benchmark.h>

#include <zel/zel.h>

#include <string>
#include <vector>

#include "autopipe_bench.h"
#include "filters/autopipe_internal.h"

namespace {

using zel::bench::TagWords;

struct Pair {
    const char *name;
    std::vector<int32_t> source;
    std::vector<int32_t> target;
};

const std::vector<int32_t> kBilevel = TagWords({{259, 1}, {277, 1}, {258, 1}, {262, 0}});
const std::vector<int32_t> kGray = TagWords({{259, 1}, {277, 1}, {258, 8}, {262, 1}});
const std::vector<int32_t> kColour = TagWords({{259, 1}, {277, 3}, {258, 8}, {262, 2}, {284, 1}});

const std::vector<Pair> kPairs = {
    {"bilevel_g4", kBilevel, TagWords({{259, 4}})},
    {"gray_1bit", kGray, TagWords({{258, 1}, {259, 1}})},
    {"colour_gray", kColour, TagWords({{277, 1}, {258, 8}, {262, 1}})},
    {"colour_palette4", kColour, TagWords({{277, 1}, {258, 4}, {262, 3}})},
    {"colour_bgr", kColour, TagWords({{262, 120}})},
    {"gray_jpeg", kGray, TagWords({{259, 6}})},
    {"colour_bilevel_g4", kColour, TagWords({{277, 1}, {258, 1}, {259, 4}})},
    {"colour_jpeg2000", kColour, TagWords({{259, 50016}})},
    // No chain at all: the search goes through every state it can reach.
    {"colour_g4_none", kColour, TagWords({{277, 3}, {259, 4}})},
};

const std::vector<size_t> kRoleCounts = {0, 10, 25, zel::bench::kRoleOrder.size()};

zel::bench::RoleSandbox &Sandbox() {
    static zel::bench::RoleSandbox sandbox;
    return sandbox;
}

void BM_AutoPipeMake(benchmark::State &state) {
    size_t roles = kRoleCounts[static_cast<size_t>(state.range(0))];
    const Pair &pair = kPairs[static_cast<size_t>(state.range(1))];
    Sandbox().Install(roles);
    char text[ZEL_AUTOPIPE_TEXT_SIZE];
    int32_t answer = 0;
    for (auto _ : state) {
        answer = ZelAutoPipeMake(pair.source.data(), pair.target.data(), text);
        benchmark::DoNotOptimize(answer);
    }
    // What the search did, from the same search run once more inside.
    auto source = zel::autopipe::ReadList(pair.source.data());
    auto target = zel::autopipe::ReadList(pair.target.data());
    zel::autopipe::SearchOutcome outcome;
    zel::autopipe::Search(*source, *target, zel::autopipe::kNoLimit, &outcome);
    state.counters["filters"] = answer;
    state.counters["nodes_made"] = static_cast<double>(outcome.nodesMade);
    state.counters["nodes_expanded"] = static_cast<double>(outcome.nodesExpanded);
    state.SetLabel(std::to_string(roles) + " roles, " + pair.name + (answer >= 0 ? ": " + std::string(text) : ": none"));
}

void Arguments(benchmark::internal::Benchmark *benchmark) {
    for (int64_t roles = 0; roles < static_cast<int64_t>(kRoleCounts.size()); ++roles)
        for (int64_t pair = 0; pair < static_cast<int64_t>(kPairs.size()); ++pair) benchmark->Args({roles, pair});
}
BENCHMARK(BM_AutoPipeMake)->Apply(Arguments)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    const int64_t all = static_cast<int64_t>(kRoleCounts.size()) - 1;
    std::vector<zel::bench::GoalReporter::Ratio> ratios;
    for (size_t pair = 0; pair < kPairs.size(); ++pair)
        ratios.push_back({"BM_AutoPipeMake/" + std::to_string(all) + "/" + std::to_string(pair),
                          "BM_AutoPipeMake/0/" + std::to_string(pair)});
    return zel::bench::RunWithGoals(argc, argv, {{"BM_AutoPipeMake/" + std::to_string(all) + "/", 1e-3}}, ratios);
}
