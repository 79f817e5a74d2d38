// The finish rule over a long run, on the shapes that make it look furthest: every other step a
// failed click that the next one makes good, failed clicks on links whose pages a later step
// reached by their words, and refusals that a later yes of their kind ends. At n, 2n, 4n and 8n
// steps the time per step stays the same as the run grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ScaleSupport.h"
#include "TovinDaemon/Loop/FinishCheck.h"

namespace {

using namespace tovin;
using FinishCheck::Acted;

ComputerAction finishScaleClick(const std::string& label) {
    return ComputerAction::click(ActionTarget{.label = label});
}

void finishScaleRun(benchmark::State& state, const std::vector<Acted>& steps) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FinishCheck::judge(steps, {Approval::Kind::send}));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps.size()));
}

#define TOVIN_SCALE ->Apply(tovin::scale::sizes<1000, 2000, 4000, 8000>)

// "Item i" failed, then clicked again: each failure made good by the very next step.
void FinishRuleClicksMadeGood(benchmark::State& state) {
    std::vector<Acted> steps;
    for (std::int64_t i = 0; i < state.range(0) / 2; ++i) {
        const ComputerAction click = finishScaleClick("Item " + std::to_string(i));
        steps.push_back(Acted{.action = click, .title = "Picking", .outcome = StepOutcome::failed});
        steps.push_back(Acted{.action = click, .title = "Picking again", .changed = true});
    }
    finishScaleRun(state, steps);
}
BENCHMARK(FinishRuleClicksMadeGood) TOVIN_SCALE;

// Links to "Lamp i" that failed, every page reached later by its address: all pages share the
// word "lamp", so only the rarer word leads to the page.
void FinishRuleLinksReachedByWords(benchmark::State& state) {
    std::vector<Acted> steps;
    const std::int64_t half = state.range(0) / 2;
    for (std::int64_t i = 0; i < half; ++i) {
        steps.push_back(Acted{.action = finishScaleClick("Lamp " + std::to_string(i)),
                              .title = "Opening a lamp",
                              .outcome = StepOutcome::failed,
                              .role = "link"});
    }
    for (std::int64_t i = 0; i < half; ++i) {
        const std::string address =
            "https://lamps.example/Catalogue.html?item=Lamp%20" + std::to_string(i);
        steps.push_back(Acted{.action = ComputerAction::open(*Url::parse(address)),
                              .title = "Opening it by its address",
                              .changed = true,
                              .reached = Url::parse(address),
                              .reachedTitle = "Lamp " + std::to_string(i)});
    }
    finishScaleRun(state, steps);
}
BENCHMARK(FinishRuleLinksReachedByWords) TOVIN_SCALE;

// A no to sending, then a yes to it on another message, over and over.
void FinishRuleRefusalsEndedByAYes(benchmark::State& state) {
    std::vector<Acted> steps;
    for (std::int64_t i = 0; i < state.range(0) / 2; ++i) {
        steps.push_back(Acted{.action = finishScaleClick("Send " + std::to_string(i)),
                              .title = "Sending",
                              .outcome = StepOutcome::declined,
                              .declined = Approval::Kind::send,
                              .approvedBefore = true});
        steps.push_back(Acted{.action = finishScaleClick("Send again " + std::to_string(i)),
                              .title = "Sending",
                              .changed = true,
                              .approved = Approval::Kind::send});
    }
    finishScaleRun(state, steps);
}
BENCHMARK(FinishRuleRefusalsEndedByAYes) TOVIN_SCALE;

}  // namespace
