// The task page recomputes its conversation entries from all the steps on every snapshot, so that
// must stay one cheap pass however long a task runs; and a long task's snapshot applied to the
// page must keep the kept views and add only what is new.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/TaskDetailView/TaskDetailView.h"
#include "TovinApp/TaskDetailView/TaskPage.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace {

using tovin::TaskStep;

// A long task: browsing, commands and plain steps, the person's words every 40 steps, a message
// every 97 and a decision every 250.
std::vector<TaskStep> longTaskSteps(std::size_t count) {
    const char* icons[] = {"safari", "cursorarrow.click", "terminal", "doc.text", "macwindow",
                           "magnifyingglass"};
    std::vector<TaskStep> steps;
    steps.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        TaskStep step;
        step.id = tovin::Uuid::random();
        step.date = tovin::Date(800000000 + static_cast<double>(i));
        step.status = TaskStep::Status::done;
        step.text = "Step " + std::to_string(i);
        if (i % 40 == 39) {
            step.sender = TaskStep::Sender::person;
        } else if (i % 97 == 96) {
            step.sender = TaskStep::Sender::message;
        } else {
            step.icon = icons[(i * 5 / 3) % std::size(icons)];
            if (i % 250 == 249) {
                step.decision =
                    TaskStep::Decision(true, tovin::Approval::Kind::buy, "Order", std::nullopt);
            }
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

void BM_ItemsOfTenThousandSteps(benchmark::State& state) {
    const std::vector<TaskStep> steps = longTaskSteps(10000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::TaskDetailView::items(steps));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ItemsOfTenThousandSteps)->Unit(benchmark::kMicrosecond);

QApplication& benchmarkApp() {
    static int argc = 1;
    static char name[] = "tovin-benchmark";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

tovin::TovinTask longTask(std::size_t steps) {
    return tovin::TovinTask(tovin::Uuid::random(), "Compare the prices", "Compare the prices",
                            tovin::TaskState::running, "Reading", longTaskSteps(steps),
                            std::nullopt, {}, tovin::Date(800000000), std::nullopt);
}

// A 300-step task shown, then one snapshot with one more step applied: the entries recomputed,
// the kept views updated in place, the new step added.
void BM_PageAppliesA300StepSnapshot(benchmark::State& state) {
    benchmarkApp();
    tovin::PrototypeStore::Services services;
    services.defaults = std::make_shared<tovin::MemoryUserDefaults>();
    tovin::TovinTask task = longTask(300);
    tovin::PrototypeStore store({task}, {}, std::move(services));
    tovin::TaskPage page(store, tovin::TaskPage::Services{});
    page.resize(900, 700);
    page.setTask(task);
    tovin::TovinTask grown = task;
    grown.steps.push_back(longTaskSteps(1).front());
    bool odd = false;
    for (auto _ : state) {
        // Alternating between the two snapshots: each one adds or drops the newest step.
        page.setTask(odd ? task : grown);
        odd = !odd;
    }
}
BENCHMARK(BM_PageAppliesA300StepSnapshot)->Unit(benchmark::kMicrosecond);

// The first display of a 300-step task: every entry's view made.
void BM_PageShowsA300StepTask(benchmark::State& state) {
    benchmarkApp();
    tovin::PrototypeStore::Services services;
    services.defaults = std::make_shared<tovin::MemoryUserDefaults>();
    const tovin::TovinTask first = longTask(300);
    const tovin::TovinTask second = longTask(300);
    tovin::PrototypeStore store({first, second}, {}, std::move(services));
    tovin::TaskPage page(store, tovin::TaskPage::Services{});
    page.resize(900, 700);
    bool odd = false;
    for (auto _ : state) {
        page.setTask(odd ? first : second);
        odd = !odd;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_PageShowsA300StepTask)->Unit(benchmark::kMillisecond);

}  // namespace
