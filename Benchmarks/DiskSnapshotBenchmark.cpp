// The local models' disk snapshot over 40 downloaded models of 500 files each: which are complete,
// the gigabytes they take and the room left. It runs off the main thread, but every change of the
// downloads asks for a new one, so it must stay well under a second.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TovinApp/LocalModels/LiveAssistantDownloads.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSnapshotModels = 40;
constexpr int kSnapshotFiles = 500;

// Runs nothing: the snapshot is computed here, on the benchmark's thread.
class IdleExecutor final : public tovin::MainExecutor {
  public:
    void post(Closure) override {}
    Delayed postAfter(tovin::Clock::Duration, Closure) override { return {}; }
};

void BM_DiskSnapshot40Models(benchmark::State& state) {
    const fs::path root =
        fs::temp_directory_path() / ("tovin-disk-snapshot-" + std::to_string(::getpid()));
    // The models folder follows the data folder; set before anything asks for it.
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    std::vector<tovin::LocalModel> catalogue;
    for (int m = 0; m < kSnapshotModels; ++m) {
        tovin::LocalModel model;
        model.id = "bench-" + std::to_string(m);
        model.name = "Bench " + std::to_string(m);
        model.repo = "bench/model-" + std::to_string(m);
        model.size = 1.5;
        model.rank = m % 5 == 0 ? std::optional<std::int64_t>(m) : std::nullopt;
        const fs::path place = model.location();
        fs::create_directories(place);
        std::ofstream(place / "config.json") << "{}";
        for (int f = 0; f < kSnapshotFiles; ++f) {
            std::ofstream(place / ("part-" + std::to_string(f) + ".bin")) << std::string(64, 'x');
        }
        catalogue.push_back(std::move(model));
    }
    tovin::LiveAssistantDownloads::Services services;
    services.main = std::make_shared<IdleExecutor>();
    services.catalogue = [&catalogue] { return catalogue; };
    services = tovin::LiveAssistantDownloads::withDefaults(std::move(services));

    std::size_t onDisk = 0;
    for (auto _ : state) {
        const auto disk = tovin::LiveAssistantDownloads::snapshot(services, "bench-0", 1);
        onDisk = disk.onDisk.size();
        benchmark::DoNotOptimize(disk.used);
    }
    state.counters["models"] = static_cast<double>(onDisk);
    fs::remove_all(root);
}
BENCHMARK(BM_DiskSnapshot40Models)->Unit(benchmark::kMillisecond);

}  // namespace
