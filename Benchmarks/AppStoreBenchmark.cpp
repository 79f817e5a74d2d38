// The app store on the main thread: a live-text snapshot of a long task (applied at once, many
// times a second while a model writes), and the flush of a batch of gathered tasks.

#include <benchmark/benchmark.h>

#include <deque>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

// Runs delayed closures when asked, so a flush is measured without waiting for its 40 ms.
class BenchExecutor final : public MainExecutor {
  public:
    void post(Closure closure) override { ready_.push_back(std::move(closure)); }
    Delayed postAfter(Clock::Duration, Closure closure) override {
        ready_.push_back(std::move(closure));
        return {};
    }
    void runAll() {
        while (!ready_.empty()) {
            Closure next = std::move(ready_.front());
            ready_.pop_front();
            next();
        }
    }

  private:
    std::deque<Closure> ready_;
};

TovinTask benchTask(int steps) {
    TovinTask task(Uuid::random(), "Tidy the downloads folder", "Downloads", TaskState::running,
                   "Working", {}, std::nullopt, {}, Date(900'000'000), std::nullopt);
    for (int i = 0; i < steps; ++i) {
        TaskStep step;
        step.id = Uuid::random();
        step.text = "Moved file " + std::to_string(i) + " into its folder by month";
        step.status = TaskStep::Status::done;
        step.date = Date(900'000'000 + i);
        step.detail = "~/Downloads/file-" + std::to_string(i) + ".pdf";
        task.steps.push_back(std::move(step));
    }
    return task;
}

PrototypeStore::Services benchServices(const std::shared_ptr<BenchExecutor>& main) {
    PrototypeStore::Services services;
    services.main = main;
    services.now = [] { return Date(900'000'000); };
    services.defaults = std::make_shared<MemoryUserDefaults>();
    return services;
}

void BM_LiveTextOfA300StepTask(benchmark::State& state) {
    auto main = std::make_shared<BenchExecutor>();
    const TovinTask task = benchTask(300);
    PrototypeStore store({task}, {}, benchServices(main));
    TovinTask snapshot = task;
    std::size_t words = 0;
    for (auto _ : state) {
        snapshot.draft = "Here is what I moved so far " + std::to_string(++words);
        store.receive(snapshot);
        benchmark::DoNotOptimize(store.live());
    }
    if (!store.pending().empty()) {
        state.SkipWithError("live text was gathered instead of applied");
    }
}
BENCHMARK(BM_LiveTextOfA300StepTask);

void BM_FlushOf100GatheredTasks(benchmark::State& state) {
    auto main = std::make_shared<BenchExecutor>();
    std::vector<TovinTask> tasks;
    for (int i = 0; i < 100; ++i) {
        tasks.push_back(benchTask(20));
    }
    PrototypeStore store(tasks, {}, benchServices(main));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (TovinTask& task : tasks) {
            task.status = "Working, round " + std::to_string(round);
            store.receive(task);
        }
        state.ResumeTiming();
        main->runAll();
    }
    if (store.storedTask(tasks.front().id())->status != tasks.front().status) {
        state.SkipWithError("the flush did not apply the batch");
    }
}
BENCHMARK(BM_FlushOf100GatheredTasks);

}  // namespace
}  // namespace tovin

#include "TovinApp/Window/SidebarContent.h"
#include "TovinApp/Window/SidebarEntries.h"
#include "TovinPlatform/Text/DateText.h"

namespace tovin {
namespace {

// The sidebar's lists and day sections over a large store, as each refresh works them out.
void BM_SidebarContentOf10000Tasks(benchmark::State& state) {
    auto main = std::make_shared<BenchExecutor>();
    std::vector<TovinTask> tasks;
    const TaskState states[] = {TaskState::done, TaskState::running, TaskState::needsYou,
                                TaskState::failed};
    for (int i = 0; i < 10'000; ++i) {
        TovinTask task = benchTask(2);
        task.title = "Task number " + std::to_string(i);
        task.state = states[i % 4];
        task.created = Date(900'000'000 - i * 600.0);
        tasks.push_back(std::move(task));
    }
    PrototypeStore store(tasks, {}, benchServices(main));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SidebarContent::make(store, "", Date(900'000'000), "Europe/Rome"));
    }
}
BENCHMARK(BM_SidebarContentOf10000Tasks)->Unit(benchmark::kMillisecond);

// A whole refresh of the sidebar's list: the sections and then every line's value (relative
// times included), which is what the window does on each change of the store.
void BM_SidebarRefreshOf10000Tasks(benchmark::State& state) {
    auto main = std::make_shared<BenchExecutor>();
    std::vector<TovinTask> tasks;
    for (int i = 0; i < 10'000; ++i) {
        TovinTask task = benchTask(2);
        task.title = "Task number " + std::to_string(i);
        task.state = i % 3 == 0 ? TaskState::running : TaskState::done;
        task.created = Date(900'000'000 - i * 600.0);
        tasks.push_back(std::move(task));
    }
    PrototypeStore store(tasks, {}, benchServices(main));
    const text::DateText dates = text::DateText::current();
    for (auto _ : state) {
        const SidebarContent content =
            SidebarContent::make(store, "", Date(900'000'000), "Europe/Rome");
        benchmark::DoNotOptimize(SidebarEntry::make(content, store, SidebarOpen{}, std::nullopt,
                                                    Date(900'000'000), dates, "Europe/Rome"));
    }
}
BENCHMARK(BM_SidebarRefreshOf10000Tasks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovin
