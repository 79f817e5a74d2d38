// A skill guide's SKILL.md, 1 to 8 MB, with line feeds and with the carriage returns and line feeds
// a file written on another system has: reading it costs its length once either way.
#include <benchmark/benchmark.h>

#include <string>

#include "ScaleSupport.h"
#include "TovinCore/Skills/SkillGuide.h"

namespace {

std::string skillGuideText(std::string_view lineEnd, std::size_t bytes) {
    std::string text;
    for (const std::string_view line :
         {"---", "name: long-guide", "description: A guide with a long body", "---", ""}) {
        text.append(line).append(lineEnd);
    }
    while (text.size() < bytes) {
        text.append("- Open the page, read the table and write its rows down.").append(lineEnd);
    }
    return text;
}

void SkillGuideRead(benchmark::State& state, std::string_view lineEnd) {
    const std::string text =
        skillGuideText(lineEnd, static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::SkillGuide::read(text, false));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

#define TOVIN_GUIDE_SIZES ->Apply(tovin::scale::sizes<1, 2, 4, 8>)
BENCHMARK_CAPTURE(SkillGuideRead, LineFeeds, std::string_view("\n")) TOVIN_GUIDE_SIZES;
BENCHMARK_CAPTURE(SkillGuideRead, CarriageReturns, std::string_view("\r\n")) TOVIN_GUIDE_SIZES;

}  // namespace
