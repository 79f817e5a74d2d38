// What ranking one batch of mention candidates costs: the mention search calls `rank` with every
// new batch for the term being typed, on the main thread. Reported in microseconds per ranking of
// 10,000 candidates (a few excluded, a few repeated, names of several kinds, some with accents).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "TovinUI/Input/FileMention.h"

namespace {

std::vector<tovin::FileMention::Candidate> mentionCandidates() {
    const char* folders[] = {"/home/ann/Documents/", "/home/ann/Downloads/",
                             "/home/ann/Projects/site/src/", "/home/ann/.cache/thumbnails/",
                             "/home/ann/Projects/app/node_modules/left-pad/"};
    const char* names[] = {
        "Report", "quarterly report",    "prepared notes",   "Café menu", "budget_2030",
        "IMG",    "Repair shop invoice", "slides for Monday"};
    const char* extensions[] = {".pdf", ".txt", ".md", ".ods", ".jpg", ""};
    std::vector<tovin::FileMention::Candidate> candidates;
    candidates.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        std::string path = folders[i % 5];
        path += names[(i / 5) % 8];
        path += " " + std::to_string(i % 2500);
        path += extensions[i % 6];
        candidates.push_back(
            {std::move(path), tovin::Date(static_cast<double>((i * 7919) % 10007))});
    }
    return candidates;
}

void RankTenThousandCandidates(benchmark::State& state, const char* term) {
    const auto candidates = mentionCandidates();
    for (auto _ : state) {
        auto ranked = tovin::FileMention::rank(candidates, term);
        benchmark::DoNotOptimize(ranked);
    }
}

BENCHMARK_CAPTURE(RankTenThousandCandidates, term_rep, "rep")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RankTenThousandCandidates, term_cafe, "Café")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RankTenThousandCandidates, recent_files, "")->Unit(benchmark::kMicrosecond);

}  // namespace
