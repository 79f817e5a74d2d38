// Fitting a conversation whose tool output is one megabyte on one line (a CSV export): the fact
// patterns must not grow with the square of the line, and sizing must not recount the whole
// conversation for every message it cuts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "TovinCore/Engine/ContextFit.h"

namespace {

using namespace tovin;

std::string csvLine(std::size_t bytes) {
    std::string csv = "date,amount,total\n";
    while (csv.size() < bytes) {
        csv += "20240101,1234.50,98765,";
    }
    return csv;
}

std::vector<AgentMessage> conversation(const std::string& output) {
    std::vector<AgentMessage> messages = {
        AgentMessage::system("rules"), AgentMessage::user("make a chart of my bank export"),
        AgentMessage::assistant(std::nullopt,
                                {ToolCall{"c1", "read_file", "{\"path\":\"x.csv\"}"}}),
        AgentMessage::tool("c1", output)};
    for (int i = 0; i < 6; ++i) {
        messages.push_back(AgentMessage::user("next " + std::to_string(i)));
    }
    return messages;
}

void FactsOfOneMegabyteLine(benchmark::State& state) {
    const std::string csv = csvLine(1'000'000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ContextFit::kept(csv));
    }
}
BENCHMARK(FactsOfOneMegabyteLine)->Unit(benchmark::kMillisecond);

void ShortenOneMegabyteToolOutput(benchmark::State& state) {
    const auto messages = conversation(csvLine(1'000'000));
    const std::int64_t budget = ContextFit::characters(8192);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ContextFit::shorten(messages, budget, std::nullopt));
    }
}
BENCHMARK(ShortenOneMegabyteToolOutput)->Unit(benchmark::kMillisecond);

}  // namespace
