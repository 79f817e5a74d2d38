// What recall costs on the database store: one request embedded and one scan of every fact,
// limit 5, over 10,000 and 100,000 facts (goals: p95 under 10 ms and under 50 ms); a fresh store
// over 100,000 facts: opening it, then its first recall, which fills the cache from the file of
// points kept beside the database (goal: under a second), and the second and third, which answer
// from the cache (goal: under 100 ms each); the first recall of the first opening is taken apart
// ("first_recall_without_file_ms"): the file is removed before it, so it reads the table, as a
// store made before the file does once; and what filling a new store's cache with 100,000 rows
// costs (the memory window's first list). The machine's load (/proc/loadavg) comes with the figures
// as "load_1min". The fresh store's recalls run on the machine as it is ("/busy:0") and with the
// benchmark's own busy loop on every processor ("/busy:1", each loop a process of its own), started
// before the store is opened and stopped after.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/BusyProcessors.h"
#include "TovinCore/Storage/Database.h"
#include "TovinInfer/Embed/WordEmbedder.h"
#include "TovinMemory/Service/MemoryService.h"
#include "TovinMemory/Store/CompactVectorFile.h"
#include "TovinMemory/Store/DatabaseVectorStore.h"

namespace {

using namespace tovin;

const std::vector<std::string> memoryBenchWords{
    "coffee",  "tea",     "Lyon",      "Berlin",   "dentist", "flights", "window",  "vegetarian",
    "peanuts", "Spanish", "manager",   "daughter", "running", "bicycle", "garden",  "piano",
    "office",  "Toyota",  "insurance", "bakery",   "museum",  "podcast", "invoice", "newsletter",
    "yoga",    "cinema",  "train",     "hotel",    "laptop",  "printer", "recipe",  "birthday"};

std::string memoryBenchFact(std::size_t index) {
    std::string text = "Fact " + std::to_string(index) + ":";
    for (std::size_t k = 0; k < 6; ++k) {
        text += " " + memoryBenchWords[(index * 7 + k * 13 + k * k) % memoryBenchWords.size()];
    }
    return text;
}

// A database file holding `count` facts, made once per size and shared by the runs.
std::filesystem::path memoryBenchDatabase(std::size_t count) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("tovin-memory-bench-" + std::to_string(count) + ".sqlite");
    if (std::filesystem::exists(file)) {
        return file;
    }
    auto database = std::make_shared<Database>(file);
    DatabaseVectorStore store(database);
    WordEmbedder embedder;
    constexpr std::size_t batch = 5000;
    for (std::size_t start = 0; start < count; start += batch) {
        std::vector<std::string> texts;
        for (std::size_t i = start; i < std::min(count, start + batch); ++i) {
            texts.push_back(memoryBenchFact(i));
        }
        auto vectors = embedder.embed(texts, {});
        std::vector<VectorPoint> points;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            points.push_back({Uuid::random(), std::move(vectors[i]), MemoryScope::person(),
                              texts[i], Date(double(start + i))});
        }
        store.upsert(points, Collection::memories, {});
    }
    return file;
}

void RecallOverFacts(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    auto database = std::make_shared<Database>(memoryBenchDatabase(count));
    MemoryService service(std::make_shared<DatabaseVectorStore>(database),
                          std::make_shared<WordEmbedder>());
    service.recall("warm up", 5, 0.3f, {});
    (void)service.facts({});  // the cache filled
    std::vector<double> times;
    std::size_t request = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto found = service.recall("Book a table near the museum in Lyon for my daughter's " +
                                        std::to_string(request++) + " birthday",
                                    5, 0.3f, {});
        benchmark::DoNotOptimize(found);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
    }
    std::sort(times.begin(), times.end());
    state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
}
BENCHMARK(RecallOverFacts)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

double memoryBenchLoad() {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) {
            load = 0;
        }
        std::fclose(file);
    }
    return load;
}

// Milliseconds of processor time this process has used, all its threads together: on a busy
// machine the wall-clock figures wait for a processor, and this says what the work itself cost.
double memoryBenchProcessorMs() {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    const auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_usec) / 1000;
    };
    return ms(used.ru_utime) + ms(used.ru_stime);
}

using bench::BusyProcessors;

// A fresh store, as the app has at its first task: the database opened, the store and the
// service made over it, then three recalls one after the other. Each phase in wall-clock
// milliseconds, and in processor milliseconds ("..._cpu_ms").
void RecallsOfAFreshStoreOf100000Facts(benchmark::State& state) {
    const auto file = memoryBenchDatabase(100'000);
    struct Mark {
        std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
        double processor = memoryBenchProcessorMs();
    };
    // Wall and processor times of the opening and of each recall, in that order.
    std::vector<std::vector<double>> wall(4), processor(4);
    const auto since = [&](const Mark& started, std::size_t phase) {
        wall[phase].push_back(std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - started.wall)
                                  .count());
        processor[phase].push_back(memoryBenchProcessorMs() - started.processor);
    };
    const std::vector<std::string> requests{"Which museum in Lyon?", "Book a train to Berlin",
                                            "Find a vegetarian bakery near the office"};
    std::optional<BusyProcessors> busy;
    if (state.range(0) == 1) {
        busy.emplace();
    }
    std::filesystem::remove(CompactVectorFile::beside(file));
    std::optional<double> withoutFile;
    for (auto _ : state) {
        Mark started;
        auto service = std::make_unique<MemoryService>(
            std::make_shared<DatabaseVectorStore>(std::make_shared<Database>(file)),
            std::make_shared<WordEmbedder>());
        since(started, 0);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            started = Mark();
            benchmark::DoNotOptimize(service->recall(requests[i], 5, 0.3f, {}));
            since(started, i + 1);
            if (i == 0 && !withoutFile) {
                withoutFile = wall[1].back();
                wall[1].pop_back();
                processor[1].pop_back();
            }
        }
        state.PauseTiming();
        service.reset();
        state.ResumeTiming();
    }
    const auto middle = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["first_recall_without_file_ms"] = withoutFile.value_or(0);
    const char* const names[] = {"open", "first_recall", "second_recall", "third_recall"};
    for (std::size_t phase = 0; phase < 4; ++phase) {
        state.counters[std::string(names[phase]) + "_ms"] = middle(wall[phase]);
        state.counters[std::string(names[phase]) + "_cpu_ms"] = middle(processor[phase]);
    }
    state.counters["load_1min"] = memoryBenchLoad();
}
BENCHMARK(RecallsOfAFreshStoreOf100000Facts)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6)
    ->UseRealTime();

void FirstListOf100000Rows(benchmark::State& state) {
    const auto file = memoryBenchDatabase(100'000);
    for (auto _ : state) {
        state.PauseTiming();
        auto database = std::make_shared<Database>(file);
        DatabaseVectorStore store(database);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.list(Collection::memories, MemoryScope::person(), {}));
    }
}
BENCHMARK(FirstListOf100000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
