// The driver's reading of a page made into the planners' snapshot, 10,000 to 80,000 controls: the
// outline's lines are matched to the references by role and name, and where the two readings
// disagree on every name (controls with no name of their own, which the outline names by their
// text) each line still finds its reference without a pass over all of them.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "ScaleSupport.h"
#include "TovinComputer/Browser/BrowserMapper.h"

namespace {

enum class SnapshotNames { agree, disagree };

tovin::Json snapshotReply(SnapshotNames names, std::int64_t controls) {
    tovin::Json refs = tovin::Json::array();
    std::string outline = "- RootWebArea \"Controls\"\n";
    for (std::int64_t i = 0; i < controls; ++i) {
        const std::string ref = "e" + std::to_string(i);
        const std::string name = "Item " + std::to_string(i);
        refs.push_back({{"ref", ref},
                        {"role", "button"},
                        {"name", names == SnapshotNames::agree ? name : ""},
                        {"states", tovin::Json::object()}});
        outline += "  - button \"" + name + "\" [ref=" + ref + "]\n";
    }
    return {{"page", {{"url", "https://shop.example.com/"}, {"title", "Controls"}}},
            {"outline", outline},
            {"refs", refs}};
}

void PageSnapshot(benchmark::State& state, SnapshotNames names) {
    const tovin::Json reply = snapshotReply(names, state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::BrowserMapper::snapshot(reply, std::nullopt));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define TOVIN_SNAPSHOT_SIZES ->Apply(tovin::scale::sizes<10'000, 20'000, 40'000, 80'000>)
BENCHMARK_CAPTURE(PageSnapshot, NamesAgree, SnapshotNames::agree) TOVIN_SNAPSHOT_SIZES;
BENCHMARK_CAPTURE(PageSnapshot, NamesDisagree, SnapshotNames::disagree) TOVIN_SNAPSHOT_SIZES;

}  // namespace
