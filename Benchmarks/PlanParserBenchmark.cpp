// Finding the object in a model's reply is outside text of any shape: a reply full of braces that
// never close must cost one pass, not one scan per brace, and prose before the object little more
// than reading it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "TovinOska/Plan/PlanParser.h"

namespace {

constexpr std::size_t kReplySize = 64 * 1024;

void OpeningBracesThatNeverClose(benchmark::State& state) {
    const std::string reply(kReplySize, '{');
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::PlanParser::firstJSONObject(reply));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(OpeningBracesThatNeverClose)->Unit(benchmark::kMillisecond);

void ProseThenOneObject(benchmark::State& state) {
    const std::string object = R"({"status":"Opening the invoice","click":12})";
    std::string reply;
    const std::string sentence = "I looked at the screen and the invoice list is there. ";
    while (reply.size() + sentence.size() + object.size() <= kReplySize) {
        reply += sentence;
    }
    reply += object;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::PlanParser::firstJSONObject(reply));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(ProseThenOneObject)->Unit(benchmark::kMillisecond);

// Broken objects nested in one another ({"a":{"a":…x}}): every candidate's parse reads on to the
// break, so trying them all would cost the square of the length.
void NestedBrokenObjects(benchmark::State& state) {
    std::string reply;
    while (reply.size() < kReplySize / 2) {
        reply += R"({"a":)";
    }
    const std::size_t opened = reply.size() / 5;
    reply += "x" + std::string(opened, '}');
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::PlanParser::firstJSONObject(reply));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(NestedBrokenObjects)->Unit(benchmark::kMillisecond);

}  // namespace
