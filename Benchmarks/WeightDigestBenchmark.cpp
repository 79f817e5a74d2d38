// The decision model's weights are hashed before their first use: a 512 MB file must go through
// at the disk's and SHA-256's speed, read a chunk at a time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TovinInfer/Decisions/ManagedDecisionEngine.h"

namespace {

constexpr std::size_t kDigestBenchBytes = 512u << 20;

void BM_WeightDigest512MB(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tovin-digest-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "model.safetensors";
    {
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1u << 20);
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(i * 31 + 7);
        }
        for (std::size_t written = 0; written < kDigestBenchBytes; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::ManagedDecisionEngine::sha256(file));
    }
    // Reported as bytes per second; the console shows it in MB/s (MiB/s).
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kDigestBenchBytes));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WeightDigest512MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
