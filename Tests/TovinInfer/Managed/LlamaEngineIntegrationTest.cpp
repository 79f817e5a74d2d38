#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Support/ProcFile.h"
#include "Support/RecordedTrace.h"
#include "Support/TinyModel/TinyEngine.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinInfer/Decisions/ManagedDecisionEngine.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Local/ReadingWatch.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real engine (llama-server from the engine cache) on the tiny test model, started through
// the managed server and the bridge's watch mode as the app starts it.
class LlamaEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto why = test::TinyEngine::missing()) {
            GTEST_SKIP() << *why;
        }
        folder = test::TinyEngine::model();
    }

    static LlamaServer::Config config(LlamaServer::Kind kind = LlamaServer::Kind::assistant) {
        LlamaServer::Config settings;
        settings.kind = kind;
        settings.environment = [](const std::string& name) -> std::optional<std::string> {
            if (name == LlamaEngine::programVariable) {
                return test::TinyEngine::program()->string();
            }
            return std::nullopt;
        };
        settings.bridge = [] { return fs::path(TOVIN_BRIDGE); };
        // A model this small runs best on one thread, and the tests' machine is busy.
        settings.threads = 1;
        return settings;
    }

    static LocalAssistantEngine engineFor(const LlamaServer::Endpoint& endpoint) {
        LocalAssistantEngine engine(
            LocalAssistant::make(LocalAssistant::App::other, endpoint.address,
                                 std::string(LlamaServer::servedModelName)),
            LlamaServer::loopback());
        engine.key = endpoint.key;
        engine.managed = true;
        engine.reasoning = AssistantSettings::Reasoning::off;
        return engine;
    }

    static HttpResponse get(const LlamaServer::Endpoint& endpoint, const std::string& path,
                            const std::string& key) {
        HttpRequest request;
        request.url = endpoint.address + path;
        request.headers.set("Authorization", "Bearer " + key);
        request.totalTimeout = 5s;
        return LlamaServer::loopback()->send(request);
    }

    // The engine's own process (not the bridge's) serving `endpoint`, found by its arguments.
    static std::optional<pid_t> enginePid(const LlamaServer::Endpoint& endpoint) {
        const std::string port = endpoint.address.substr(endpoint.address.rfind(':') + 1);
        const std::string program = test::TinyEngine::program()->string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string line = test::procFile(entry.path() / "cmdline");
            if (line.starts_with(program + '\0') &&
                line.find(std::string("--port") + '\0' + port + '\0') != std::string::npos) {
                return static_cast<pid_t>(std::stol(entry.path().filename().string()));
            }
        }
        return std::nullopt;
    }

    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }

    fs::path folder;
    const std::vector<ChatTurn> hello{ChatTurn{ChatTurn::Role::user, "Say hello to me."}};
};

TEST_F(LlamaEngineTest, AStreamedTurnAndTheKeyThatGuardsIt) {
    LlamaServer server(config());
    const LlamaServer::Endpoint endpoint = server.ensure(folder, 60s);
    EXPECT_TRUE(LlamaServer::healthy(endpoint, *LlamaServer::loopback()));
    EXPECT_GT(server.memoryInUse().value_or(0), 1u << 20);

    // Another key is refused; the launch's key is let in.
    EXPECT_EQ(get(endpoint, "/slots", "not-the-key").status, 401);
    EXPECT_EQ(get(endpoint, "/slots", endpoint.key).status, 200);
    LocalAssistantEngine stranger = engineFor(endpoint);
    stranger.key = "not-the-key";
    EXPECT_THROW(stranger.generate(hello, false, 8, {}), AssistantProblem);

    std::vector<std::string> pieces;
    std::string text;
    {
        Streaming::Binding sink([&](const std::string& chunk) {
            if (!Streaming::statusLine(chunk)) {
                pieces.push_back(chunk);
            }
        });
        text = engineFor(endpoint).generate(hello, false, 24, {});
    }
    EXPECT_FALSE(text.empty());
    EXPECT_GT(pieces.size(), 1u) << "the reply came whole, not streamed";
    // The stream ended: the engine is free for the next request.
    EXPECT_EQ(ReadingWatch::request(parseJson(get(endpoint, "/slots", endpoint.key).body)),
              std::nullopt);
}

TEST_F(LlamaEngineTest, AStopMidStreamEndsTheRequestInTheEngine) {
    LlamaServer server(config());
    const LlamaServer::Endpoint endpoint = server.ensure(folder, 60s);
    std::stop_source stopping;
    std::promise<void> firstPiece;
    std::once_flag once;
    auto turn = std::async(std::launch::async, [&] {
        Streaming::Binding sink([&](const std::string& chunk) {
            if (!Streaming::statusLine(chunk)) {
                std::call_once(once, [&] { firstPiece.set_value(); });
            }
        });
        return engineFor(endpoint).generate(hello, false, 3500, stopping.get_token());
    });
    ASSERT_EQ(firstPiece.get_future().wait_for(60s), std::future_status::ready);

    // While it writes, the engine's slot reads as the running request, writing.
    std::optional<Json> running;
    ASSERT_TRUE(eventually([&] {
        running = ReadingWatch::request(parseJson(get(endpoint, "/slots", endpoint.key).body));
        return running && running->value("completion_tokens", 0) > 0;
    }));
    EXPECT_EQ(running->value("phase", ""), "generation");
    EXPECT_TRUE(running->contains("request_id"));

    stopping.request_stop();
    EXPECT_THROW(turn.get(), Cancelled);
    EXPECT_TRUE(eventually([&] {
        return !ReadingWatch::request(parseJson(get(endpoint, "/slots", endpoint.key).body));
    })) << "the engine went on writing for nobody";
    EXPECT_FALSE(engineFor(endpoint).generate(hello, false, 4, {}).empty());
}

TEST_F(LlamaEngineTest, ADecisionIsAnsweredInItsSchema) {
    LlamaServer decisions(config(LlamaServer::Kind::devareRuv));
    ManagedDecisionEngine engine(
        folder, "",
        [&](const fs::path& model, std::chrono::seconds wait, std::stop_token stop) {
            return decisions.ensure(model, wait, std::move(stop));
        },
        LlamaServer::loopback(), ManagedDecisionEngine::Wire::schema);
    const DecisionQuestions questions{
        {"signed_in", DecisionQuestion::YesNo{"Is the person signed in?"}},
        {"next",
         DecisionQuestion::Choice{"Which button comes next?",
                                  {{"send", "Send the message"}, {"save", "Keep it as a draft"}}}},
    };
    const DecisionAnswers answers =
        engine.decide({{"title", "Inbox"}, {"state", "A message is half written."}}, questions, {});
    ASSERT_EQ(answers.size(), 2u);
    const auto* yes = answers.at("signed_in").as<DecisionAnswer::YesNo>();
    ASSERT_NE(yes, nullptr);
    EXPECT_GE(yes->probability, 0.0);
    EXPECT_LE(yes->probability, 1.0);
    EXPECT_NEAR(yes->probability * 10, std::round(yes->probability * 10), 1e-9);
    const auto* choice = answers.at("next").as<DecisionAnswer::Choice>();
    ASSERT_NE(choice, nullptr);
    EXPECT_THAT(choice->label, ::testing::AnyOf("send", "save"));
}

TEST_F(LlamaEngineTest, AnEngineKilledMidTurnIsRestartedOnce) {
    test::RecordedTrace trace;
    const LocalModel model = test::TinyEngine::downloadedRow();

    LlamaServer server(config());
    BuiltInAssistant assistant(model, AssistantSettings::Reasoning::off, 4096, &server);
    const LlamaServer::Endpoint first = server.ensure(model.modelFile(), 60s, {}, 4096);
    std::mutex lock;
    std::vector<std::string> statuses;
    std::atomic<bool> killed = false;
    auto turn = std::async(std::launch::async, [&] {
        Streaming::Binding sink([&](const std::string& chunk) {
            if (const auto line = Streaming::statusLine(chunk)) {
                std::lock_guard guard(lock);
                statuses.push_back(*line);
            } else if (!killed.exchange(true)) {
                // Mid-turn, as a memory-starved system would.
                if (const auto pid = enginePid(first)) {
                    ::kill(*pid, SIGKILL);
                }
            }
        });
        return assistant.respond(
            {AgentMessage::system("You are Tovin."), AgentMessage::user("Tidy my desktop")}, {},
            false, 3000, {});
    });
    const AgentReply reply = turn.get();
    EXPECT_TRUE(killed.load());
    EXPECT_TRUE(reply.text.has_value());
    EXPECT_THAT(statuses, ::testing::Contains("Restarting the assistant"));
    // Whether the end was seen as a kill for memory depends on how soon the bridge reports it,
    // which a busy machine may delay past the server's one-second look: not asked here.
    EXPECT_EQ(trace.events("llama.recover").size(), 1u);
    // The turn ran again on a new launch, which now serves.
    const LlamaServer::Endpoint now = server.ensure(model.modelFile(), 60s, {}, 4096);
    EXPECT_NE(now, first);
    EXPECT_TRUE(enginePid(now).has_value());
}

TEST_F(LlamaEngineTest, TheIdleStopEndsTheEngineAfterItsTime) {
    ManualClock clock;
    LlamaServer::Config settings = config();
    settings.clock = &clock;
    LlamaServer server(std::move(settings));
    // The start polls on the clock too: it is moved on while the start sleeps.
    auto started = std::async(std::launch::async, [&] { return server.ensure(folder, 24h); });
    while (started.wait_for(1ms) != std::future_status::ready) {
        if (clock.sleepers() > 0) {
            clock.advance(500ms);
        }
    }
    const LlamaServer::Endpoint endpoint = started.get();
    const auto pid = enginePid(endpoint);
    ASSERT_TRUE(pid.has_value());
    server.begin();
    EXPECT_FALSE(engineFor(endpoint).generate(hello, false, 4, {}).empty());
    server.end();
    clock.advance(299s);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(server.memoryInUse().has_value());
    clock.advance(1s);
    EXPECT_TRUE(eventually([&] { return ::kill(*pid, 0) != 0; })) << "the engine still runs";
    EXPECT_EQ(server.memoryInUse(), std::nullopt);
}

}  // namespace
}  // namespace tovin
