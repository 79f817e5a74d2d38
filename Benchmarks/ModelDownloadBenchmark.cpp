// A 256 MB weights file from a loopback hub: the download must stream to disk at the speed of the
// connection, and its memory must not grow with the file.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "TovinCore/Models/LocalModel.h"
#include "TovinInfer/Models/ModelDownloader.h"

#include "Support/LoopbackServing.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBenchFileBytes = 256u << 20;

void BM_ModelDownload256MB(benchmark::State& state) {
    httplib::Server hub;
    const std::string listing =
        nlohmann::json{
            {"siblings", {{{"rfilename", "model.safetensors"}, {"size", kBenchFileBytes}}}}}
            .dump();
    hub.Get("/api/models/bench/model", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(listing, "application/json");
    });
    const std::string block(1 << 16, 'w');
    hub.Get("/bench/model/resolve/main/model.safetensors", [&](const httplib::Request&,
                                                               httplib::Response& response) {
        tovin::bench::streamRepeated(response, kBenchFileBytes, block, "application/octet-stream");
    });
    const tovin::bench::LoopbackServing serving(hub);

    const fs::path folder = fs::temp_directory_path() / "tovin-model-download-bench";
    tovin::ModelDownloader::Options options;
    options.hub = serving.base();
    options.folder = folder;
    options.freeSpace = [] { return 1000.0; };
    const tovin::LocalModel model{.id = "bench", .name = "Bench", .repo = "bench/model"};

    long growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        tovin::bench::resetResidentPeak();
        const long before = tovin::bench::residentKilobytes("VmRSS");
        state.ResumeTiming();
        tovin::ModelDownloader::download(
            model, [](std::int64_t, std::int64_t) {}, options);
        state.PauseTiming();
        growth = std::max(growth, tovin::bench::residentKilobytes("VmHWM") - before);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBenchFileBytes));
    state.counters["peakRSSGrowthMB"] = static_cast<double>(growth) / 1024.0;
    fs::remove_all(folder);
}
BENCHMARK(BM_ModelDownload256MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
