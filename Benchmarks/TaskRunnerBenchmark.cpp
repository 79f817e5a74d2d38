// What folding one streamed event costs the runner: a `draft` applied to a task with a full
// timeline (40 steps, 300 log lines) and its whole record published to two listeners that read
// every copy. Each iteration emits 100 events and waits until both listeners have the last one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TovinDaemon/Runner/TaskRunner.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"

namespace {

using namespace tovin;

constexpr int kEventsPerIteration = 100;

using BenchEmit = std::function<void(TaskEvent)>;

// A loop that hands its emit hook to the benchmark and holds until stopped.
struct BenchLoop {
    std::mutex mutex;
    std::condition_variable_any changed;
    const BenchEmit* emit = nullptr;

    TaskEvent run(const BenchEmit& hook, std::stop_token stop) {
        std::unique_lock lock(mutex);
        emit = &hook;
        changed.notify_all();
        changed.wait(lock, stop, [] { return false; });
        emit = nullptr;
        return TaskEvent::stopped();
    }
};

struct BenchTaskLoop : TaskLoop {
    explicit BenchTaskLoop(BenchLoop& loop) : loop(loop) {}
    TaskEvent run(const std::string&, TrajectoryLog*, const Hooks& hooks,
                  std::stop_token stop) override {
        return loop.run(hooks.emit, stop);
    }
    BenchLoop& loop;
};

void ApplyAndPublishDraft(benchmark::State& state) {
    BenchLoop loop;
    TaskRunner::Setup parts;
    parts.onlineAssistant = [] { return false; };
    parts.makeLoop = [&loop](TaskLoop::Setup) -> std::unique_ptr<TaskLoop> {
        return std::make_unique<BenchTaskLoop>(loop);
    };
    auto runner = TaskRunner::create(std::move(parts), SystemClock::shared());

    std::atomic<long> seen[2] = {0, 0};
    std::vector<std::jthread> listeners;
    for (int i = 0; i < 2; ++i) {
        listeners.emplace_back(
            [&seen, i, copies = runner->updates()](std::stop_token stop) mutable {
                try {
                    while (auto copy = copies.next(stop)) {
                        if (copy->draft) {
                            seen[i].store(std::stol(*copy->draft));
                        }
                    }
                } catch (const Cancelled&) {
                }
            });
    }

    const Uuid id = Uuid::random();
    runner->start("benchmark", {}, std::nullopt, std::nullopt, id);
    const BenchEmit* emit = nullptr;
    {
        std::unique_lock lock(loop.mutex);
        loop.changed.wait(lock, [&] { return loop.emit != nullptr; });
        emit = loop.emit;
    }
    for (int i = 0; i < 40; ++i) {
        TaskStep step;
        step.id = Uuid::random();
        step.text = "Step " + std::to_string(i) + " of the work";
        (*emit)(TaskEvent::step(step));
    }
    for (int i = 0; i < 300; ++i) {
        (*emit)(TaskEvent::log("Log line " + std::to_string(i) + " with some words in it"));
    }

    long next = 1;
    for (auto _ : state) {
        for (int i = 0; i < kEventsPerIteration; ++i) {
            (*emit)(TaskEvent::draft(std::to_string(next++)));
        }
        const long last = next - 1;
        while (seen[0].load() < last || seen[1].load() < last) {
            std::this_thread::yield();
        }
    }
    state.counters["us_per_event"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kEventsPerIteration),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    runner->stop(id);
    listeners.clear();
}
BENCHMARK(ApplyAndPublishDraft)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
