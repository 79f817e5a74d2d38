// The tool-calling planner's work on a reply and a long conversation: reading calls written as
// text, telling a call attempt and a repeated sentence in 64 KB of model text, and preparing the
// next request of a conversation long enough to be compacted.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Agent/StepRecord.h"
#include "TovinCore/Engine/ToolCall.h"
#include "TovinCore/Engine/ToolSpec.h"
#include "TovinDaemon/Planners/ToolPlanner/Conversation.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"

namespace {

using tovin::ToolPlanner;

constexpr std::size_t kConversationReply = 64 * 1024;

// Prose of distinct sentences, `size` bytes.
std::string conversationProse(std::size_t size) {
    std::string text;
    for (int sentence = 0; text.size() < size; ++sentence) {
        text += "Sentence number " + std::to_string(sentence) +
                " says what the page shows about the monitor prices today. ";
    }
    text.resize(size);
    return text;
}

const std::vector<tovin::ToolSpec>& conversationTools() {
    static const std::vector<tovin::ToolSpec> tools = {
        {"web_search", "", R"({"type":"object","properties":{"query":{}},"required":["query"]})"},
        {"read_file", "", R"({"type":"object","properties":{"path":{}},"required":["path"]})"},
    };
    return tools;
}

void BM_SalvagedCalls64K(benchmark::State& state) {
    const std::string reply =
        conversationProse(kConversationReply) +
        R"(<tool_call>{"name":"web_search","arguments":{"query":"27 inch 4K monitor"}}</tool_call>)";
    for (auto _ : state) {
        benchmark::DoNotOptimize(ToolPlanner::salvagedCalls(reply, conversationTools()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_SalvagedCalls64K)->Unit(benchmark::kMillisecond);

void BM_LooksLikeToolCall64K(benchmark::State& state) {
    const std::string reply = conversationProse(kConversationReply);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ToolPlanner::looksLikeToolCall(reply));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_LooksLikeToolCall64K)->Unit(benchmark::kMillisecond);

void BM_RepeatsItself64K(benchmark::State& state) {
    const std::string reply = conversationProse(kConversationReply);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ToolPlanner::repeatsItself(reply));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_RepeatsItself64K)->Unit(benchmark::kMillisecond);

// The request after 80 calls, each answered with 4 KB: past the message limit, so it cuts the
// middle and shortens older results.
void BM_PrepareWithCompaction(benchmark::State& state) {
    using Conversation = ToolPlanner::Conversation;
    const Conversation::Place place{[] { return tovin::Date::fromUnix(1'750'000'000); },
                                    "Europe/Rome", "en_US"};
    tovin::ScreenSnapshot screen;
    screen.title = "Shop C";
    const std::vector<tovin::StepRecord> history;
    const auto prepare = [&](Conversation& conversation) {
        return conversation.prepare("SYSTEM", "Compare prices for a 27 inch 4K monitor", history,
                                    screen, std::nullopt, {}, {}, {}, nullptr, {});
    };
    const std::string result(4096, 'r');
    std::size_t messages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Conversation conversation(false, place);
        prepare(conversation);
        for (int n = 0; n < 80; ++n) {
            const tovin::ToolCall call{"call" + std::to_string(n), "web_search",
                                       R"({"query":"q"})"};
            conversation.called(std::nullopt, {call}, false, std::nullopt);
            conversation.dequeue();
            conversation.handled(call, result);
        }
        conversation.remind("Go on.");
        state.ResumeTiming();
        const auto prepared = prepare(conversation);
        messages = prepared.size();
        benchmark::DoNotOptimize(prepared);
    }
    state.counters["sent"] = static_cast<double>(messages);
}
BENCHMARK(BM_PrepareWithCompaction)->Unit(benchmark::kMillisecond);

}  // namespace
