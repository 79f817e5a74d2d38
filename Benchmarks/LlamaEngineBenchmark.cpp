// The on-device engine on the tiny test model, in one run:
//  - tokens per second of one streamed reply through Tovin's path (the managed server under the
//    bridge's watch mode, the local assistant engine with its stream reader and reading watch)
//    beside the same request sent straight to the same engine process and read raw, so that the
//    figure is the path's and not the cores': the two take turns, one reply each per round; the
//    goal is managed ÷ direct ≥ 0.95 ("managed_over_direct", the median of the rounds' ratios;
//    "managed_over_direct_fastest_tenth", the ratio of the rates each path reaches in its fastest
//    tenth of replies, which a busy machine disturbs least). Run on the machine as it is, and
//    with the benchmark's own busy loops on every processor ("/busy");
//  - on a machine made busy by the benchmark (a busy loop on every processor): tokens per second
//    with the threads the managed server chooses against 1, 2, 4 and every processor (goal: the
//    chosen threads within 2× of the best of them, "chosen_over_best" ≥ 0.5);
//  - the prompt reading of a task's second step against its first, with the app's own system
//    prompt and tools through the built-in assistant: the system prompt and the tools are a start
//    that does not change, so the engine's prompt cache reads the second step's prompt from where
//    the first left off; the goal is ≤ 20 % ("second_over_first");
//  - the time from a finished download ("Download and Continue") to the first token: the managed
//    server's start on the model, then a streamed turn up to its first piece.
// Each benchmark gives the machine's load (/proc/loadavg) as "load_1min" at its end. Every wait
// has a bound of its own (a reply `kReplyBound`; a first piece `kFirstPieceBound`), so a machine
// too busy to answer ends a benchmark with what it had, counted in "replies_cut", never a wait
// without end.
// Needs the engine built (bash scripts/llama-engine.sh build); without it each benchmark says so.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/TinyModel/TinyEngine.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Connectors/ConnectorToolTable.h"
#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/AgentReply.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Memory/MemoryItem.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tovin::Json;
using tovin::LlamaServer;

constexpr int kReplyTokens = 256;
// A model this small runs best on one thread; both paths get the same.
constexpr int kThreads = 1;
const char* const kPrompt = "Write a long story about a lighthouse keeper.";
// How long one reply of the benchmarks may take in all, and the wait for a reply's first piece
// (the prompt read on one thread of a machine every core of which is busy).
constexpr auto kReplyBound = 120s;
constexpr auto kFirstPieceBound = 90s;

std::optional<std::string> engineMissing() {
    return tovin::test::TinyEngine::missing();
}

LlamaServer::Config managedConfig() {
    LlamaServer::Config config;
    config.environment = [](const std::string& name) -> std::optional<std::string> {
        if (name == tovin::LlamaEngine::programVariable) {
            return tovin::test::TinyEngine::program()->string();
        }
        return std::nullopt;
    };
    config.bridge = [] { return fs::path(TOVIN_BRIDGE); };
    config.threads = kThreads;
    return config;
}

tovin::LocalAssistantEngine managedEngine(const LlamaServer::Endpoint& endpoint,
                                          std::chrono::seconds bound = kReplyBound) {
    tovin::LocalAssistantEngine engine(
        tovin::LocalAssistant::make(tovin::LocalAssistant::App::other, endpoint.address,
                                    std::string(LlamaServer::servedModelName)),
        LlamaServer::loopback());
    engine.key = endpoint.key;
    engine.managed = true;
    engine.reasoning = tovin::AssistantSettings::Reasoning::off;
    engine.callLimit = bound;
    return engine;
}

// One streamed reply through Tovin's path; its tokens written (none when it ran past its bound).
std::int64_t managedReply(tovin::LocalAssistantEngine& engine) {
    tovin::Streaming::Binding sink(
        [](const std::string& piece) { benchmark::DoNotOptimize(piece); });
    try {
        const tovin::AgentReply reply =
            engine.respond({tovin::AgentMessage::user(kPrompt)}, {}, false, kReplyTokens, {});
        return reply.usage ? reply.usage->wrote : 0;
    } catch (const tovin::SlowAssistant&) {
        return 0;
    }
}

// The same request as the managed path's, sent straight to the engine and its stream read as raw
// lines: what the engine itself gives, without Tovin's reader, watch and sink.
std::int64_t directReply(const LlamaServer::Endpoint& endpoint) {
    tovin::HttpRequest request;
    request.method = "POST";
    request.url = endpoint.address + "/v1/chat/completions";
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Authorization", "Bearer " + endpoint.key);
    request.totalTimeout = kReplyBound;
    request.body = tovin::dumpJson(Json{
        {"model", "tovin"},
        {"messages", Json::array({{{"role", "user"}, {"content", kPrompt}}})},
        {"max_tokens", kReplyTokens},
        {"stream", true},
        {"stream_options", {{"include_usage", true}}},
        {"reasoning_effort", "none"},
        {"chat_template_kwargs", {{"enable_thinking", false}}},
    });
    std::string tail;
    std::int64_t written = 0;
    try {
        LlamaServer::loopback()->stream(
            request, [](const tovin::HttpResponse&) { return true; },
            [&](std::string_view piece) {
                tail.append(piece);
                for (std::size_t end = tail.find('\n'); end != std::string::npos;
                     end = tail.find('\n')) {
                    const std::string line = tail.substr(0, end);
                    tail.erase(0, end + 1);
                    if (line.starts_with("data: {") &&
                        line.find("\"usage\"") != std::string::npos) {
                        const Json chunk = tovin::parseJson(line.substr(6));
                        if (chunk.contains("usage") && chunk["usage"].is_object()) {
                            written = chunk["usage"].value("completion_tokens", 0);
                        }
                    }
                }
                return true;
            });
    } catch (const tovin::HttpError& error) {
        if (error.kind() != tovin::HttpError::Kind::timedOut) {
            throw;
        }
        return 0;
    }
    return written;
}

// A busy loop on every processor while it lives: a machine as busy as a build makes it.
class BusyProcessors {
  public:
    BusyProcessors() {
        const unsigned count = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            loops_.emplace_back([](std::stop_token stop) {
                volatile std::uint64_t spun = 0;
                while (!stop.stop_requested()) {
                    for (int k = 0; k < 100000; ++k) {
                        spun = spun + 1;
                    }
                }
            });
        }
        // Long enough for the processors' time to show them.
        std::this_thread::sleep_for(500ms);
    }

  private:
    std::vector<std::jthread> loops_;
};

double loadNow() {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) {
            load = 0;
        }
        std::fclose(file);
    }
    return load;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The value `share` of the way up the sorted values (0.9: nine tenths are at most it).
double quantile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[at];
}

void BM_ManagedBesideDirect(benchmark::State& state) {
    if (const auto why = engineMissing()) {
        state.SkipWithError(why->c_str());
        return;
    }
    std::optional<BusyProcessors> busy;
    if (state.range(0) == 1) {
        busy.emplace();
    }
    LlamaServer server(managedConfig());
    const LlamaServer::Endpoint endpoint = server.ensure(tovin::test::TinyEngine::model(), 60s);
    auto engine = managedEngine(endpoint);
    managedReply(engine);  // warm
    directReply(endpoint);
    struct Path {
        std::int64_t tokens = 0;
        double seconds = 0;
    };
    Path managed;
    Path plain;
    std::vector<double> ratios;
    std::vector<double> managedRates;
    std::vector<double> directRates;
    bool managedFirst = true;
    for (auto _ : state) {
        double rates[2] = {0, 0};
        const auto run = [&](bool isManaged) {
            const auto started = std::chrono::steady_clock::now();
            const std::int64_t tokens = isManaged ? managedReply(engine) : directReply(endpoint);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            Path& path = isManaged ? managed : plain;
            path.tokens += tokens;
            path.seconds += seconds;
            rates[isManaged ? 0 : 1] = static_cast<double>(tokens) / seconds;
            (isManaged ? managedRates : directRates).push_back(rates[isManaged ? 0 : 1]);
        };
        // Each goes first in every other round.
        run(managedFirst);
        run(!managedFirst);
        managedFirst = !managedFirst;
        if (rates[1] > 0) {
            ratios.push_back(rates[0] / rates[1]);
        }
    }
    state.counters["managed_tokens_per_second"] =
        static_cast<double>(managed.tokens) / std::max(managed.seconds, 1e-9);
    state.counters["direct_tokens_per_second"] =
        static_cast<double>(plain.tokens) / std::max(plain.seconds, 1e-9);
    state.counters["managed_over_direct"] = median(ratios);
    // On a busy machine the other work only ever slows a reply: the rate each path reaches in its
    // fastest tenth of replies is the one least disturbed, and their ratio is what the path
    // itself costs.
    state.counters["managed_over_direct_fastest_tenth"] =
        quantile(managedRates, 0.9) / std::max(quantile(directRates, 0.9), 1e-9);
    state.counters["lowest_round"] =
        ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["highest_round"] =
        ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    state.counters["load_1min"] = loadNow();
    // Ended here, not by the program's exit, which kills the watching bridge before it has ended
    // the engine.
    server.stopAndWait();
}
BENCHMARK(BM_ManagedBesideDirect)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Tokens per second the engine writes on `endpoint` over `window` of writing: one long reply,
// stopped when the window has passed since its first piece. A reply whose first piece takes
// longer than `kFirstPieceBound` ends there (its rate then none, and `cut` set).
double writingRate(const LlamaServer::Endpoint& endpoint, std::chrono::seconds window, bool& cut) {
    auto engine = managedEngine(endpoint, kFirstPieceBound + window);
    std::optional<std::chrono::steady_clock::time_point> first;
    std::int64_t pieces = 0;
    std::stop_source stop;
    double seconds = 0;
    try {
        tovin::Streaming::Binding sink([&](const std::string& piece) {
            if (tovin::Streaming::statusLine(piece)) {
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (!first) {
                first = now;
                return;
            }
            ++pieces;
            seconds = std::chrono::duration<double>(now - *first).count();
            if (now - *first >= window) {
                stop.request_stop();
            }
        });
        engine.respond({tovin::AgentMessage::user(kPrompt)}, {}, false, 4096, stop.get_token());
    } catch (const tovin::SlowAssistant&) {
        cut = !first;
    } catch (const std::exception&) {
        // The stop at the end of the window ends the turn.
    }
    return seconds > 0 ? static_cast<double>(pieces) / seconds : 0;
}

// The managed server's own choice of threads on a machine the benchmark makes busy, against the
// counts a person could set.
void BM_ThreadsOnABusyMachine(benchmark::State& state) {
    if (const auto why = engineMissing()) {
        state.SkipWithError(why->c_str());
        return;
    }
    const fs::path model = tovin::test::TinyEngine::model();
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int cut = 0;
    for (auto _ : state) {
        const BusyProcessors busy;
        const auto measure = [&](std::optional<int> threads, int* chosen) {
            LlamaServer::Config config = managedConfig();
            config.threads = threads;
            LlamaServer server(std::move(config));
            const LlamaServer::Endpoint endpoint = server.ensure(model, 120s);
            if (chosen != nullptr) {
                *chosen = server.threads().value_or(0);
            }
            bool timedOut = false;
            const double rate = writingRate(endpoint, 6s, timedOut);
            cut += timedOut ? 1 : 0;
            server.stopAndWait();
            return rate;
        };
        int chosen = 0;
        const double atChosen = measure(std::nullopt, &chosen);
        double best = atChosen;
        state.counters["threads_chosen"] = chosen;
        state.counters["tokens_per_second_chosen"] = atChosen;
        const std::vector<std::pair<int, std::string>> counts{
            {1, "1"}, {2, "2"}, {4, "4"}, {processors, "all"}};
        for (const auto& [threads, name] : counts) {
            const double rate = measure(threads, nullptr);
            best = std::max(best, rate);
            state.counters["tokens_per_second_" + name] = rate;
        }
        state.counters["chosen_over_best"] = best > 0 ? atChosen / best : 0;
        state.counters["replies_cut"] = cut;
        state.counters["load_1min"] = loadNow();
    }
}
BENCHMARK(BM_ThreadsOnABusyMachine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A home of its own for the catalogue row of the tiny model, removed at the end.
class TinyModelHome {
  public:
    TinyModelHome() {
        std::string pattern = (fs::temp_directory_path() / "tovin-bench-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        paths_.emplace(tovin::AppPaths::underHome(folder_));
        model_ = tovin::test::TinyEngine::downloadedRow();
    }
    ~TinyModelHome() {
        paths_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const tovin::LocalModel& model() const { return model_; }

  private:
    fs::path folder_;
    std::optional<tovin::AppPaths::Override> paths_;
    tovin::LocalModel model_;
};

void BM_SecondStepReading(benchmark::State& state) {
    if (const auto why = engineMissing()) {
        state.SkipWithError(why->c_str());
        return;
    }
    const TinyModelHome home;
    // The app's own start of every task: its system prompt and tools, then the first turn.
    namespace prompts = tovin::ToolPrompts;
    const std::string system = prompts::system(std::nullopt, {}, {}, false, false);
    const std::vector<tovin::ToolSpec> tools =
        prompts::offered(prompts::Offer{.browse = true, .commands = true});
    tovin::ScreenSnapshot screen;
    screen.title = std::string(prompts::closedTitle);
    const std::string first = prompts::task("Find tomorrow\u2019s weather in Rome", screen, {}, {},
                                            {}, tovin::Date::now(), "Europe/Rome", "en_US");
    const std::vector<tovin::AgentMessage> stepOne = {tovin::AgentMessage::system(system),
                                                      tovin::AgentMessage::user(first)};
    std::vector<tovin::AgentMessage> stepTwo = stepOne;
    stepTwo.push_back(tovin::AgentMessage::assistant(
        std::nullopt,
        {tovin::ToolCall{"call-1", "web_search", R"({"query":"weather Rome tomorrow"})"}}));
    stepTwo.push_back(tovin::AgentMessage::tool(
        "call-1", prompts::result("Searched the web: 3 results. Rome tomorrow: sunny, 24 \u00B0C "
                                  "in the afternoon, light wind from the west.",
                                  std::nullopt, {}, nullptr)));

    std::vector<double> firsts;
    std::vector<double> seconds;
    std::vector<double> shares;
    for (auto _ : state) {
        // A fresh engine each round: its cache is empty for the first step.
        state.PauseTiming();
        LlamaServer server(managedConfig());
        tovin::BuiltInAssistant assistant(home.model(), tovin::AssistantSettings::Reasoning::off,
                                          std::int64_t{16384}, &server);
        assistant.callLimit = kReplyBound;
        server.ensure(home.model().modelFile(), 60s, {}, 16384);
        state.ResumeTiming();
        tovin::Streaming::Binding sink(
            [](const std::string& piece) { benchmark::DoNotOptimize(piece); });
        // The planner's own turns: no length of their own, so each gets the reserve.
        const tovin::AgentReply one = assistant.respond(stepOne, tools, false, 0, {});
        const tovin::AgentReply two = assistant.respond(stepTwo, tools, false, 0, {});
        if (!one.usage || !two.usage || !one.usage->readSeconds || !two.usage->readSeconds) {
            state.SkipWithError("a reply without its reading time");
            return;
        }
        firsts.push_back(*one.usage->readSeconds * 1000);
        seconds.push_back(*two.usage->readSeconds * 1000);
        shares.push_back(static_cast<double>(two.usage->reused.value_or(0)) /
                         static_cast<double>(std::max<std::int64_t>(two.usage->read, 1)));
        state.PauseTiming();
        server.stopAndWait();
        state.ResumeTiming();
    }
    state.counters["first_reading_ms"] = median(firsts);
    state.counters["second_reading_ms"] = median(seconds);
    state.counters["second_over_first"] = median(seconds) / std::max(median(firsts), 1e-9);
    state.counters["second_reused_share"] = median(shares);
    state.counters["load_1min"] = loadNow();
}
BENCHMARK(BM_SecondStepReading)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a model just downloaded, with no server running, to the first streamed piece.
void BM_FirstTokenAfterTheDownload(benchmark::State& state) {
    if (const auto why = engineMissing()) {
        state.SkipWithError(why->c_str());
        return;
    }
    const fs::path model = tovin::test::TinyEngine::model();
    for (auto _ : state) {
        LlamaServer server(managedConfig());
        const auto started = std::chrono::steady_clock::now();
        const auto endpoint = server.ensure(model, 60s);
        auto engine = managedEngine(endpoint);
        std::optional<std::chrono::steady_clock::time_point> first;
        std::stop_source stop;
        try {
            tovin::Streaming::Binding sink([&](const std::string& piece) {
                if (!first && !tovin::Streaming::statusLine(piece)) {
                    first = std::chrono::steady_clock::now();
                    stop.request_stop();
                }
            });
            engine.respond({tovin::AgentMessage::user(kPrompt)}, {}, false, kReplyTokens,
                           stop.get_token());
        } catch (const std::exception&) {
            // The stop after the first piece ends the turn.
        }
        state.SetIterationTime(std::chrono::duration<double>(
                                   first.value_or(std::chrono::steady_clock::now()) - started)
                                   .count());
        state.PauseTiming();
        server.stopAndWait();
        state.ResumeTiming();
    }
    state.counters["load_1min"] = loadNow();
}
BENCHMARK(BM_FirstTokenAfterTheDownload)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
