// The on-device engine on the tiny test model, in one run:
//  - tokens per second of one streamed reply through Tovin's path (the managed server under the
//    bridge's watch mode, the local assistant engine with its stream reader and reading watch)
//    against the same request to the engine program started directly and read raw; the goal is a
//    managed path that costs under 5 %;
//  - the time from a finished download ("Download and Continue") to the first token: the managed
//    server's start on the model, then a streamed turn up to its first piece.
// Needs the engine built (bash scripts/llama-engine.sh build); without it each benchmark says so.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "Support/TinyModel/TinyEngine.h"
#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/AgentReply.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Managed/LlamaEngine.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tovin::Json;
using tovin::LlamaServer;

constexpr int kReplyTokens = 256;
const char* const kPrompt = "Write a long story about a lighthouse keeper.";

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
    config.threads = 1;  // as the direct run below: a model this small runs best on one
    return config;
}

tovin::LocalAssistantEngine managedEngine(const LlamaServer::Endpoint& endpoint) {
    tovin::LocalAssistantEngine engine(
        tovin::LocalAssistant::make(tovin::LocalAssistant::App::other, endpoint.address,
                                    std::string(LlamaServer::servedModelName)),
        LlamaServer::loopback());
    engine.key = endpoint.key;
    engine.managed = true;
    engine.reasoning = tovin::AssistantSettings::Reasoning::off;
    return engine;
}

// One streamed reply through Tovin's path; its tokens written.
std::int64_t managedReply(tovin::LocalAssistantEngine& engine) {
    tovin::Streaming::Binding sink(
        [](const std::string& piece) { benchmark::DoNotOptimize(piece); });
    const tovin::AgentReply reply =
        engine.respond({tovin::AgentMessage::user(kPrompt)}, {}, false, kReplyTokens, {});
    return reply.usage ? reply.usage->wrote : 0;
}

// The same request to an engine started directly, its stream read as raw lines.
std::int64_t directReply(const std::string& address, const std::string& key) {
    tovin::HttpRequest request;
    request.method = "POST";
    request.url = address + "/v1/chat/completions";
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Authorization", "Bearer " + key);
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
    tovin::LlamaServer::loopback()->stream(
        request, [](const tovin::HttpResponse&) { return true; },
        [&](std::string_view piece) {
            tail.append(piece);
            for (std::size_t end = tail.find('\n'); end != std::string::npos;
                 end = tail.find('\n')) {
                const std::string line = tail.substr(0, end);
                tail.erase(0, end + 1);
                if (line.starts_with("data: {") && line.find("\"usage\"") != std::string::npos) {
                    const Json chunk = tovin::parseJson(line.substr(6));
                    if (chunk.contains("usage") && chunk["usage"].is_object()) {
                        written = chunk["usage"].value("completion_tokens", 0);
                    }
                }
            }
            return true;
        });
    return written;
}

void BM_TokensThroughTheManagedServer(benchmark::State& state) {
    if (const auto why = engineMissing()) {
        state.SkipWithError(why->c_str());
        return;
    }
    LlamaServer server(managedConfig());
    const auto endpoint = server.ensure(tovin::test::TinyEngine::model(), 60s);
    auto engine = managedEngine(endpoint);
    managedReply(engine);  // warm
    std::int64_t tokens = 0;
    for (auto _ : state) {
        tokens += managedReply(engine);
    }
    state.counters["tokens_per_second"] =
        benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TokensThroughTheManagedServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TokensFromTheEngineDirectly(benchmark::State& state) {
    if (const auto why = engineMissing()) {
        state.SkipWithError(why->c_str());
        return;
    }
    const int port = LlamaServer::freePort();
    const std::string key = LlamaServer::newKey();
    tovin::ChildProcess::Options options;
    options.executable = *tovin::test::TinyEngine::program();
    options.arguments = LlamaServer::arguments(
        tovin::test::TinyEngine::model(), LlamaServer::Kind::assistant, port, std::nullopt,
        tovin::ComputerHardware::current().memory, LlamaServer::availableMegabytes(), 1);
    options.environmentMode = tovin::ChildProcess::EnvironmentMode::exact;
    options.environment = LlamaServer::environment(key);
    tovin::ChildProcess engine(std::move(options));
    const LlamaServer::Endpoint endpoint{"http://127.0.0.1:" + std::to_string(port), key};
    for (int i = 0; i < 600 && !LlamaServer::healthy(endpoint, *LlamaServer::loopback()); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    directReply(endpoint.address, key);  // warm
    std::int64_t tokens = 0;
    for (auto _ : state) {
        tokens += directReply(endpoint.address, key);
    }
    state.counters["tokens_per_second"] =
        benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TokensFromTheEngineDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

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
}
BENCHMARK(BM_FirstTokenAfterTheDownload)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
