// The pure readers of outside replies on their widest shape (n items of their kind) and deepest
// (nesting to the JSON bound, or one long text), at n, 2n and 4n: the time per byte stays the
// same as the reply grows.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "Browser/PageOutline.h"
#include "McpServer.h"
#include "ScaleSupport.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinCore/Engine/ToolCall.h"
#include "TovinCore/Engine/ToolSpec.h"
#include "TovinDaemon/Connectors/Calendar/EarliestEvents.h"
#include "TovinDaemon/Connectors/MCPImport.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinDaemon/Web/ParallelMcp.h"
#include "TovinDaemon/Web/WebLookup.h"
#include "TovinDaemon/Web/WebSearch.h"
#include "TovinInfer/Decisions/OskaDecisionClient.h"
#include "TovinInfer/Engine/LocalServerEngine.h"
#include "TovinInfer/Engine/OpenRouterCatalog.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Models/ModelDownloader.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;
using Json = nlohmann::json;

// A JSON array of n copies of `item` (with "{i}" in it numbered), inside `before` and `after`.
std::string replyWide(std::int64_t n, const std::string& before, const std::string& item,
                      const std::string& after) {
    std::string text = before;
    for (std::int64_t i = 0; i < n; ++i) {
        std::string one = item;
        for (std::size_t at; (at = one.find("{i}")) != std::string::npos;) {
            one.replace(at, 3, std::to_string(i));
        }
        text += (i == 0 ? "" : ",") + one;
    }
    return text + after;
}

// A reply whose one value nests to the JSON bound.
std::string replyDeep(const std::string& before, const std::string& after) {
    return before + std::string(500, '[') + std::string(500, ']') + after;
}

template <class Read>
void replyRun(benchmark::State& state, const std::string& text, Read read) {
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(read(text));
        } catch (const std::exception&) {
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

#define TOVIN_SCALE ->Apply(tovin::scale::sizes<1000, 2000, 4000>)

void ChatReplyWide(benchmark::State& state) {
    const std::string text = replyWide(state.range(0), R"({"choices":[{"message":{"content":")",
                                       R"(word {i} )", R"("}}]})");
    replyRun(state, text, [](const std::string& t) { return LocalServerEngine::content(t); });
}
BENCHMARK(ChatReplyWide) TOVIN_SCALE;

void DecisionAnswersWide(benchmark::State& state) {
    const std::string text =
        replyWide(state.range(0), R"({"answers":{)", R"("q{i}":{"noul":"yes"})", "}}");
    replyRun(state, text, [](const std::string& t) { return OskaDecisionClient::decode(t); });
}
BENCHMARK(DecisionAnswersWide) TOVIN_SCALE;

void ModelListWide(benchmark::State& state) {
    const std::string text =
        replyWide(state.range(0), R"({"data":[)", R"({"id":"model-{i}","object":"model"})", "]}");
    replyRun(state, text, [](const std::string& t) { return LocalAssistantEngine::names(t); });
}
BENCHMARK(ModelListWide) TOVIN_SCALE;

void RouterCatalogueWide(benchmark::State& state) {
    const std::string text = replyWide(
        state.range(0), R"({"data":[)",
        R"({"id":"maker/model-{i}","name":"Model {i}","context_length":131072,"pricing":{"prompt":"0.000001","completion":"0.000002"},"architecture":{"input_modalities":["text","image"]}})",
        "]}");
    replyRun(state, text, [](const std::string& t) { return OpenRouterCatalog::entries(t); });
}
BENCHMARK(RouterCatalogueWide) TOVIN_SCALE;

void HubListingWide(benchmark::State& state) {
    const std::string text = replyWide(state.range(0), R"({"siblings":[)",
                                       R"({"rfilename":"part-{i}.safetensors","size":{i}})", "]}");
    replyRun(state, text,
             [](const std::string& t) { return ModelDownloader::filesIn(t, std::nullopt); });
}
BENCHMARK(HubListingWide) TOVIN_SCALE;

void SearchProviderWide(benchmark::State& state) {
    static const WebContext web;
    const std::string text = replyWide(
        state.range(0), R"({"web":{"results":[)",
        R"({"title":"Result {i}","url":"https://example.com/{i}","description":"About <b>{i}</b>."})",
        "]}}");
    replyRun(state, text, [](const std::string& t) {
        return WebSearch::parse(web, WebSearchProvider::brave, t);
    });
}
BENCHMARK(SearchProviderWide) TOVIN_SCALE;

void ParallelAnswerWide(benchmark::State& state) {
    const std::string text = replyWide(
        state.range(0), R"({"results":[)",
        R"({"url":"https://example.com/{i}","title":"Page {i}","excerpts":["One {i}.","Two."]})",
        "]}");
    replyRun(state, text, [](const std::string& t) { return ParallelMcp::items(t); });
}
BENCHMARK(ParallelAnswerWide) TOVIN_SCALE;

void ResultsPageWide(benchmark::State& state) {
    static const WebContext web;
    const std::string text = replyWide(
        state.range(0), "<html><body><div id=links>",
        R"(<div class="result results_links web-result"><h2 class="result__title"><a rel="nofollow" class="result__a" href="//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.com%2F{i}&amp;rut=abc">Result {i}</a></h2><a class="result__snippet" href="//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.com%2F{i}">Snippet {i}</a></div>)",
        "</div></body></html>");
    replyRun(state, text, [](const std::string& t) { return WebLookup::parseResults(web, t); });
}
BENCHMARK(ResultsPageWide) TOVIN_SCALE;

void McpConfigWide(benchmark::State& state) {
    const std::string text = replyWide(
        state.range(0), R"({"mcpServers":{)",
        R"("server {i}":{"command":"npx","args":["-y","pkg-{i}"],"env":{"TOKEN_{i}":"x"}})", "}}");
    replyRun(state, text, [](const std::string& t) { return MCPImport::parse(t, "Claude"); });
}
BENCHMARK(McpConfigWide) TOVIN_SCALE;

const std::vector<ToolSpec>& scaleTools() {
    static const std::vector<ToolSpec> tools{
        {"web_search", "", R"({"type":"object","properties":{"query":{}},"required":["query"]})"},
        {"read_file", "", R"({"type":"object","properties":{"path":{}},"required":["path"]})"}};
    return tools;
}

void ToolCallsWrittenWide(benchmark::State& state) {
    std::string text;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        text += R"(<tool_call>{"name":"web_search","arguments":{"query":"q)" + std::to_string(i) +
                R"("}}</tool_call>)"
                "\n";
    }
    replyRun(state, text,
             [](const std::string& t) { return ToolPlanner::salvagedCalls(t, scaleTools()); });
}
BENCHMARK(ToolCallsWrittenWide) TOVIN_SCALE;

void ToolCallsUnclosedBraces(benchmark::State& state) {
    // Braces that never close, the shape a search for an object could go over again and again.
    std::string text = "web_search(";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        text += R"({"query":"a",)";
    }
    replyRun(state, text,
             [](const std::string& t) { return ToolPlanner::salvagedCalls(t, scaleTools()); });
}
BENCHMARK(ToolCallsUnclosedBraces) TOVIN_SCALE;

void DriverRequestWide(benchmark::State& state) {
    static const driver::ToolTable table = [] {
        driver::ToolTable tools;
        tools.add({"echo", "", {{"type", "object"}}, true, [](const Json& arguments) {
                       driver::ToolResult result;
                       result.structured = arguments;
                       return result;
                   }});
        return tools;
    }();
    const std::string text = replyWide(
        state.range(0),
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{)",
        R"("key{i}":"value {i}")", "}}}");
    driver::McpServer server(table);
    replyRun(state, text, [&](const std::string& t) { return server.handle(t); });
}
BENCHMARK(DriverRequestWide) TOVIN_SCALE;

void DriverRequestDeep(benchmark::State& state) {
    static const driver::ToolTable table;
    driver::McpServer server(table);
    std::string text;
    for (std::int64_t i = 0; i < state.range(0) / 100; ++i) {
        text += replyDeep(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":)", "}}");
    }
    replyRun(state, text, [&](const std::string& t) { return server.handle(t); });
}
BENCHMARK(DriverRequestDeep) TOVIN_SCALE;

void PageOutlineWide(benchmark::State& state) {
    const Json reading = Json::parse(replyWide(
        state.range(0), R"({"url":"https://example.com/","title":"T","token":"d1","lines":[)",
        R"([1,"button","Button {i}",{i},"",0])", "]}"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(driver::outlinePage(reading));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PageOutlineWide) TOVIN_SCALE;

void PageReadingWide(benchmark::State& state) {
    const Json reading = Json::parse(replyWide(
        state.range(0), R"({"url":"https://example.com/","title":"T","text":"Hi","controls":[)",
        R"({"id":"c{i}","kind":"click","node":{i},"role":"button","label":"Button {i}"})",
        R"(],"fields":[],"marker":"m"})"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(FastBrowser::page(reading));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PageReadingWide) TOVIN_SCALE;

void CalendarEarliestWide(benchmark::State& state) {
    std::vector<CalendarEvent> events(static_cast<std::size_t>(state.range(0)) * 100);
    for (std::size_t i = 0; i < events.size(); ++i) {
        events[i].title = "Event";
        events[i].start = CalendarTime(std::chrono::seconds((i * 7919) % 1'000'003));
        events[i].end = events[i].start + std::chrono::minutes(30);
    }
    for (auto _ : state) {
        EarliestEvents earliest(CalendarStore::listLimit);
        for (const CalendarEvent& event : events) {
            earliest.add(event);
        }
        benchmark::DoNotOptimize(std::move(earliest).take());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}
BENCHMARK(CalendarEarliestWide) TOVIN_SCALE;

}  // namespace
