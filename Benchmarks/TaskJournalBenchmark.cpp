// What one journal save costs when the runner hands over a full table in which one task changed:
// every other task is one in-memory comparison, and only the changed one is encoded and written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Tasks/TaskJournal.h"

namespace {

using namespace tovin;

TovinTask benchTask(int index) {
    std::vector<TaskStep> steps;
    for (int i = 0; i < 40; ++i) {
        TaskStep step;
        step.id = Uuid::random();
        step.text = "Step " + std::to_string(i) + " of the work";
        step.status = TaskStep::Status::done;
        step.date = Date(700000000 + i);
        steps.push_back(std::move(step));
    }
    TovinTask task(Uuid::random(), "Request " + std::to_string(index), "Title", TaskState::done,
                   "Finished", std::move(steps), std::nullopt, {}, Date(700000000 + index),
                   std::nullopt);
    for (int i = 0; i < 300; ++i) {
        task.note("Log line " + std::to_string(i) + " with some words in it", Date(700000000 + i));
    }
    return task;
}

void SaveWithOneChangedTask(benchmark::State& state) {
    TaskJournal journal(Database::inMemory());
    std::vector<TovinTask> tasks;
    for (int i = 0; i < 500; ++i) {
        tasks.push_back(benchTask(i));
    }
    std::int64_t version = 0;
    journal.save(tasks, ++version);
    for (auto _ : state) {
        tasks[250].status = "Status " + std::to_string(version);
        journal.save(tasks, ++version);
    }
}
BENCHMARK(SaveWithOneChangedTask)->Unit(benchmark::kMillisecond);

}  // namespace
