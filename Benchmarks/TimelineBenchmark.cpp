// A task's step groups fold their steps afresh on every update, so the fold must stay one linear
// pass however long a task runs, and one step joining a long stretch must cost little more than
// the fold itself.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include "TovinUI/Conversation/StepGroup.h"

namespace {

// A research task's steps: searches, pages read, commands and other steps, mixed so that runs of
// every length occur.
std::vector<tovin::TaskStep> researchSteps(std::size_t count) {
    const char* icons[] = {"magnifyingglass", "magnifyingglass", "doc.text.magnifyingglass",
                           "terminal",        "terminal",        "terminal",
                           "safari",          "doc.text",        "tablecells"};
    std::vector<tovin::TaskStep> steps;
    steps.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        tovin::TaskStep step;
        step.id = tovin::Uuid::random();
        step.date = tovin::Date(800000000 + static_cast<double>(i));
        step.status = tovin::TaskStep::Status::done;
        step.icon = icons[(i * 7 / 3) % std::size(icons)];
        step.text = *step.icon == "terminal" ? "Ran a command" : "Searched the web 2 times";
        step.detail = *step.icon == "terminal"
                          ? "$ grep -c price page-" + std::to_string(i) + ".html\n12"
                          : "https://www.example.com/result/" + std::to_string(i);
        steps.push_back(std::move(step));
    }
    return steps;
}

QApplication& benchmarkApp() {
    static int argc = 1;
    static char name[] = "tovin-benchmark";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void BM_MergedTenThousandSteps(benchmark::State& state) {
    const std::vector<tovin::TaskStep> steps = researchSteps(10000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::StepGroup::merged(steps));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MergedTenThousandSteps)->Unit(benchmark::kMicrosecond);

// One step joins a 500-step stretch shown in a group of 3 visible lines: the fold, the kept
// views updated in place, the new line made.
void BM_GroupUpdateOneStepJoins(benchmark::State& state) {
    benchmarkApp();
    const std::vector<tovin::TaskStep> all = researchSteps(501);
    const std::vector<tovin::TaskStep> before(all.begin(), all.end() - 1);
    tovin::StepGroup group(before, 3);
    group.resize(600, 400);
    for (auto _ : state) {
        group.setSteps(all);
        state.PauseTiming();
        group.setSteps(before);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GroupUpdateOneStepJoins)->Unit(benchmark::kMicrosecond);

}  // namespace
