#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/LoopbackPort.h"
#include "Support/LoopbackServer.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Engine/OpenRouterCatalog.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/HttpError.h"

namespace tovin {
namespace {

using nlohmann::json;
using test::LoopbackReply;
using test::LoopbackServer;

constexpr const char* kChatPath = "/api/chat/completions";
constexpr const char* kOkReply =
    R"({"model":"A","choices":[{"finish_reason":"stop","message":{"content":"OK"}}],
        "usage":{"prompt_tokens":3,"completion_tokens":1}})";

class CloudEngineTest : public ::testing::Test {
  protected:
    void SetUp() override { CloudEngine::clearMustThink(); }

    CloudEngine engine(std::vector<std::string> fallbacks = {},
                       CloudEngine::Reasoning level = CloudEngine::Reasoning::automatic,
                       OnlineService service = OnlineService::openRouter) {
        CloudEngine made(
            "sk-test", [] { return std::string("A"); }, client, [level] { return level; },
            [fallbacks] { return fallbacks; });
        made = made.at(service, Url::parse(server.url("/api/")));
        made.pause = [this](std::chrono::duration<double> wait, std::stop_token) {
            pauses.push_back(wait.count());
        };
        return made;
    }

    std::vector<json> bodies() const {
        std::vector<json> result;
        for (const auto& request : server.requestsFor(kChatPath)) {
            result.push_back(json::parse(request.body));
        }
        return result;
    }

    std::vector<std::string> models() const {
        std::vector<std::string> result;
        for (const auto& body : bodies()) {
            result.push_back(body["model"]);
        }
        return result;
    }

    LoopbackServer server;
    std::shared_ptr<const HttpClient> client = std::make_shared<HttpClient>();
    std::vector<double> pauses;
};

std::string chunk(const json& delta, std::optional<std::string> finish = std::nullopt) {
    json choice = {{"delta", delta}};
    if (finish) {
        choice["finish_reason"] = *finish;
    }
    return "data: " + json({{"choices", {choice}}}).dump() + "\n\n";
}

TEST_F(CloudEngineTest, StreamedRespondPassesPiecesBeforeTheBodyEnds) {
    auto pause = std::chrono::milliseconds(400);
    server.reply("POST", kChatPath,
                 LoopbackReply::events({chunk({{"content", "Hel"}}), chunk({{"content", "lo"}}),
                                        chunk(json::object(), "stop"), "data: [DONE]\n\n"},
                                       pause));
    std::vector<std::string> pieces;
    std::optional<std::chrono::steady_clock::time_point> first;
    AgentReply reply;
    std::chrono::steady_clock::time_point ended;
    {
        Streaming::Binding binding([&](const std::string& piece) {
            if (!first) {
                first = std::chrono::steady_clock::now();
            }
            pieces.push_back(piece);
        });
        reply = engine().respond({AgentMessage::user("hi")}, {}, false, 0, {});
        ended = std::chrono::steady_clock::now();
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"Hel", "lo"}));
    ASSERT_TRUE(first);
    EXPECT_GE(ended - *first, 2 * pause - std::chrono::milliseconds(100));
    EXPECT_EQ(reply.text, "Hello");
    json sent = bodies().at(0);
    EXPECT_EQ(sent["stream"], true);
    EXPECT_EQ(sent["stream_options"], json::parse(R"({"include_usage":true})"));
    EXPECT_EQ(sent["usage"], json::parse(R"({"include":true})"));
    auto request = server.requestsFor(kChatPath).at(0);
    EXPECT_EQ(request.headers.value("Authorization"), "Bearer sk-test");
    EXPECT_EQ(request.headers.value("X-Title"), "Tovin");
}

TEST_F(CloudEngineTest, BusyServiceWaitsAsRetryAfterSays) {
    struct Case {
        const char* retryAfter;
        double pause;
    };
    const Case cases[] = {
        {"30", 10}, {"0", 0.5}, {"Wed, 21 Oct 2026 07:28:00 GMT", 3}, {"nan", 3}, {"1.5", 1.5}};
    for (const auto& c : cases) {
        LoopbackServer busy;
        LoopbackReply reply = LoopbackReply::json(R"({"error":"busy"})", 429);
        reply.headers.set("Retry-After", c.retryAfter);
        busy.reply("POST", kChatPath, reply);
        CloudEngine made = engine().at(OnlineService::openRouter, Url::parse(busy.url("/api/")));
        pauses.clear();
        try {
            made.generate({{ChatTurn::Role::user, "hi"}}, false, 10, {});
            ADD_FAILURE() << c.retryAfter;
        } catch (const InferenceError& error) {
            ASSERT_TRUE(error.as<InferenceError::Http>());
            EXPECT_EQ(error.as<InferenceError::Http>()->status, 429);
        }
        EXPECT_EQ(pauses, std::vector<double>{c.pause}) << c.retryAfter;
        EXPECT_EQ(busy.requestCount(), 2u);
    }
}

TEST_F(CloudEngineTest, ServerErrorThenSuccess) {
    server.reply("POST", kChatPath, LoopbackReply::text("down", 503))
        .reply("POST", kChatPath, LoopbackReply::json(kOkReply));
    EXPECT_EQ(engine().generate({{ChatTurn::Role::user, "hi"}}, false, 10, {}), "OK");
    EXPECT_EQ(pauses, std::vector<double>{1.0});
}

TEST_F(CloudEngineTest, FallbackModelsInOrder) {
    server.reply("POST", kChatPath, LoopbackReply::text("down", 500));
    struct Case {
        std::vector<std::string> fallbacks;
        std::vector<std::string> tried;
    };
    const Case cases[] = {{{"A", "B"}, {"A", "A", "B", "B"}},
                          {{"B", "B"}, {"A", "A", "B", "B", "B", "B"}}};
    std::size_t seen = 0;
    for (const auto& c : cases) {
        EXPECT_THROW(engine(c.fallbacks).generate({{ChatTurn::Role::user, "hi"}}, false, 10, {}),
                     InferenceError);
        auto all = models();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(seen), all.end()),
                  c.tried);
        seen = all.size();
    }
    // A vendor service never falls back.
    EXPECT_THROW(engine({"B"}, CloudEngine::Reasoning::automatic, OnlineService::openAI)
                     .generate({{ChatTurn::Role::user, "hi"}}, false, 10, {}),
                 InferenceError);
    EXPECT_EQ(models().size(), seen + 2);
}

TEST_F(CloudEngineTest, RefusedKeyIsAProblemWithoutFallback) {
    server.reply("POST", kChatPath, LoopbackReply::json(R"({"error":"no"})", 401));
    try {
        engine({"B"}).respond({AgentMessage::user("hi")}, {}, true, 0, {});
        ADD_FAILURE();
    } catch (const AssistantProblem& problem) {
        EXPECT_EQ(problem.message(),
                  "OpenRouter refused the key. Check it in Settings \u203A Assistant.");
    }
    EXPECT_EQ(models(), std::vector<std::string>{"A"});
    EXPECT_TRUE(pauses.empty());
}

TEST_F(CloudEngineTest, RefusalsAdaptTheRequest) {
    // Thinking required: sent again at low effort, and the next request starts there.
    server
        .reply("POST", kChatPath, LoopbackReply::json(R"({"error":"REASONING is mandatory"})", 400))
        .reply("POST", kChatPath, LoopbackReply::json(kOkReply));
    CloudEngine thinkingOff = engine({}, CloudEngine::Reasoning::off);
    EXPECT_EQ(thinkingOff.generate({{ChatTurn::Role::user, "hi"}}, false, 10, {}), "OK");
    EXPECT_EQ(thinkingOff.generate({{ChatTurn::Role::user, "hi"}}, false, 10, {}), "OK");
    auto sent = bodies();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["reasoning"], json::parse(R"({"enabled":false})"));
    EXPECT_EQ(sent[1]["reasoning"], json::parse(R"({"effort":"low"})"));
    EXPECT_EQ(sent[2]["reasoning"], json::parse(R"({"effort":"low"})"));
}

TEST_F(CloudEngineTest, ReasoningAndServerToolRefusals) {
    struct Case {
        CloudEngine::Reasoning level;
        OnlineService service;
        bool webTools;
        const char* refusal;
        int requests;                 // how many went out
        const char* secondReasoning;  // the second body's "reasoning" (or "-" when absent)
        bool exa;
    };
    const Case cases[] = {
        // Options not accepted by a vendor: both keys go.
        {CloudEngine::Reasoning::high, OnlineService::openAI, false, "unknown reasoning_effort", 2,
         "-", false},
        // No options to remove: not adapted.
        {CloudEngine::Reasoning::automatic, OnlineService::openRouter, false, "reasoning?", 1, "-",
         false},
        // Server tools with thinking off: the reasoning key goes.
        {CloudEngine::Reasoning::off, OnlineService::openRouter, true, "Server tool failed", 2, "-",
         false},
        // Server tools with thinking on: the exa engine.
        {CloudEngine::Reasoning::automatic, OnlineService::openRouter, true, "Server tool failed",
         2, "-", true},
        // No server tools to change: not adapted.
        {CloudEngine::Reasoning::automatic, OnlineService::openRouter, false, "Server tool failed",
         1, "-", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        LoopbackServer refusing;
        refusing.reply("POST", kChatPath, LoopbackReply::json(c.refusal, 400))
            .reply("POST", kChatPath, LoopbackReply::json(kOkReply));
        CloudEngine made =
            engine({}, c.level, c.service).at(c.service, Url::parse(refusing.url("/api/")));
        try {
            made.respond({AgentMessage::user("hi")}, {}, c.webTools, 0, {});
            EXPECT_EQ(c.requests, 2);
        } catch (const AssistantProblem& problem) {
            EXPECT_EQ(c.requests, 1) << problem.what();
            EXPECT_NE(std::string(problem.what()).find("error 400"), std::string::npos);
        }
        auto sent = refusing.requestsFor(kChatPath);
        ASSERT_EQ(static_cast<int>(sent.size()), c.requests);
        if (c.requests == 2) {
            json second = json::parse(sent[1].body);
            EXPECT_FALSE(second.contains("reasoning"));
            EXPECT_FALSE(second.contains("reasoning_effort"));
            EXPECT_EQ(second["tools"].dump().find("exa") != std::string::npos, c.exa);
        }
    }
}

TEST_F(CloudEngineTest, BrokenStreamsAreTriedAgain) {
    struct Case {
        const char* name;
        LoopbackReply reply;
        const char* problem;
    };
    const Case cases[] = {
        {"error event",
         LoopbackReply::events({chunk({{"content", "Hi"}}),
                                "data: {\"error\":{\"message\":\"overloaded\"}}\n\n",
                                "data: [DONE]\n\n"}),
         "OpenRouter didn\u2019t answer (error 500). Try again."},
        {"cut stream", LoopbackReply::hangUpAfter(chunk({{"content", "Hi"}})), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer broken;
        broken.reply("POST", kChatPath, c.reply);
        CloudEngine made = engine().at(OnlineService::openRouter, Url::parse(broken.url("/api/")));
        pauses.clear();
        Streaming::Binding binding([](const std::string&) {});
        try {
            made.respond({AgentMessage::user("hi")}, {}, false, 0, {});
            ADD_FAILURE();
        } catch (const AssistantProblem& problem) {
            ASSERT_TRUE(c.problem);
            EXPECT_EQ(problem.message(), c.problem);
        } catch (const HttpError& error) {
            EXPECT_FALSE(c.problem);
            EXPECT_EQ(error.kind(), HttpError::Kind::connectionLost);
        }
        EXPECT_EQ(pauses, std::vector<double>{1.0});
        EXPECT_EQ(broken.requestCount(), 2u);
    }
}

TEST_F(CloudEngineTest, KeyCheck) {
    server.reply("POST", kChatPath, LoopbackReply::json(R"({"choices":[]})"));
    EXPECT_NO_THROW(engine().check());
    EXPECT_EQ(bodies().at(0)["messages"][0]["content"], "Reply with the word OK.");
    EXPECT_EQ(bodies().at(0)["max_tokens"], 256);

    LoopbackServer refusing;
    refusing.reply("POST", kChatPath, LoopbackReply::json(R"({"error":"bad key"})", 401));
    try {
        engine().at(OnlineService::custom, Url::parse(refusing.url("/api/"))).check();
        ADD_FAILURE();
    } catch (const InferenceError& error) {
        EXPECT_EQ(error.as<InferenceError::Http>()->status, 401);
    }
    // Without a usable address the check fails instead of passing.
    for (auto base : {std::optional<Url>(), Url::parse("http://example.com/v1/")}) {
        EXPECT_THROW(engine().at(OnlineService::custom, base).check(), InferenceError);
    }
}

TEST_F(CloudEngineTest, BrowsingEngineTurnsThinkingOff) {
    server.reply("POST", kChatPath, LoopbackReply::json(kOkReply));
    CloudEngine browsing = engine({"B"}, CloudEngine::Reasoning::high).forBrowsing("fast");
    EXPECT_EQ(browsing.generate({{ChatTurn::Role::user, "hi"}}, false, 10, {}), "OK");
    EXPECT_EQ(bodies().at(0)["model"], "fast");
    EXPECT_EQ(bodies().at(0)["reasoning"], json::parse(R"({"enabled":false})"));
}

TEST_F(CloudEngineTest, StopEndsAStalledStreamAtOnce) {
    server.reply("POST", kChatPath, LoopbackReply::stallAfter(chunk({{"content", "Hi"}})));
    std::stop_source stop;
    std::atomic<bool> gotPiece = false;
    std::chrono::steady_clock::time_point stoppedAt;
    std::jthread stopper([&] {
        while (!gotPiece) {
            std::this_thread::yield();
        }
        stoppedAt = std::chrono::steady_clock::now();
        stop.request_stop();
    });
    Streaming::Binding binding([&](const std::string&) { gotPiece = true; });
    EXPECT_THROW(engine().respond({AgentMessage::user("hi")}, {}, false, 0, stop.get_token()),
                 Cancelled);
    // The stalled stream would otherwise wait out its idle limit (minutes); how soon the stop is
    // seen depends on the machine's load, so the bound only tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(10));
    EXPECT_EQ(server.requestsFor(kChatPath).size(), 1u);
}

// A service that never answers, takes the request and says nothing, or writes for ever: each
// turn ends at its own bound (small here) with its reason, and is not tried again nor handed to a
// backup.
TEST_F(CloudEngineTest, AServiceThatDoesNotAnswerOrNeverEndsIsToldByItsBound) {
    std::vector<std::string> forever;
    for (int i = 0; i < 400; ++i) {
        forever.push_back(chunk({{"content", "la "}}));
    }
    const auto silent = test::LoopbackPort::silent();
    LoopbackServer quiet;
    quiet.reply("POST", kChatPath, [] {
        LoopbackReply reply = LoopbackReply::events({": keep-alive\n\n"});
        reply.ending = LoopbackReply::Ending::stall;
        return reply;
    }());
    LoopbackServer endless;
    endless.reply("POST", kChatPath, LoopbackReply::events(forever, std::chrono::milliseconds(20)));
    const struct {
        const char* name;
        std::string base;
        std::string said;
        std::size_t requests;
    } cases[] = {
        {"no answer", silent.url("/api/"),
         "The assistant isn\u2019t answering: nothing came back in 1 second. Try again, or give "
         "it longer to start in Settings \u203a Assistant \u203a Wait for the first word.",
         0},
        {"no first word", quiet.url("/api/"),
         "The assistant isn\u2019t answering: it took the request but sent no word in 1 second. "
         "Try again, or give it longer to start in Settings \u203a Assistant \u203a Wait for "
         "the first word.",
         1},
        {"never ends", endless.url("/api/"),
         "OpenAI didn\u2019t finish its reply in 3 seconds, so the task stopped there. Try again, "
         "or choose another assistant in Settings \u203A Assistant.",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudEngine made = engine({"B"}).at(OnlineService::openAI, Url::parse(c.base));
        made.firstWordLimit = std::chrono::seconds(1);
        made.callLimit = std::chrono::seconds(3);
        Streaming::Binding binding([](const std::string&) {});
        try {
            made.respond({AgentMessage::user("hi")}, {}, false, 0, {});
            ADD_FAILURE();
        } catch (const AssistantProblem& problem) {
            EXPECT_EQ(problem.message(), c.said);
        }
        if (c.requests > 0) {
            const LoopbackServer& asked = c.base == quiet.url("/api/") ? quiet : endless;
            EXPECT_EQ(asked.requestsFor(kChatPath).size(), c.requests);
        }
    }
}

// A server of the person's own that answers 404 on the chat path only: its model list has the
// model, so the path is named with what it said; without the model, the model is.
TEST_F(CloudEngineTest, ACustomServers404IsNamedByWhatWasMissing) {
    LoopbackServer own;
    own.reply("POST", kChatPath, LoopbackReply::json(R"({"error":"Not Found"})", 404));
    own.reply("GET", "/api/models", LoopbackReply::json(R"({"data":[{"id":"A"}]})"));
    const auto said = [&](OnlineService service) {
        try {
            engine()
                .at(service, Url::parse(own.url("/api/")))
                .respond({AgentMessage::user("hi")}, {}, false, 0, {});
        } catch (const AssistantProblem& problem) {
            return problem.message();
        }
        return std::string("answered");
    };
    EXPECT_EQ(said(OnlineService::custom),
              "The server at http://127.0.0.1:" + std::to_string(own.port()) +
                  " has no /api/chat/completions (it answered \u201cNot Found\u201d). Check its "
                  "address in Settings \u203A Assistant.");
    LoopbackServer other;
    other.reply("POST", kChatPath, LoopbackReply::json("{}", 404));
    other.reply("GET", "/api/models", LoopbackReply::json(R"({"data":[{"id":"B"}]})"));
    try {
        engine()
            .at(OnlineService::custom, Url::parse(other.url("/api/")))
            .respond({AgentMessage::user("hi")}, {}, false, 0, {});
        ADD_FAILURE();
    } catch (const AssistantProblem& problem) {
        EXPECT_EQ(problem, CloudEngine::problem(404, OnlineService::custom));
    }
}

TEST(OpenRouterCatalogTest, LoadsTheListAndAnswersContexts) {
    LoopbackServer server;
    server.reply("GET", "/api/v1/models", LoopbackReply::json(R"({"data":[
        {"id":"b/one","name":"beta","context_length":1000,"supported_parameters":["tools","reasoning"],
         "pricing":{"prompt":"0.000003","completion":"0.000015 "},
         "architecture":{"input_modalities":["text","image"]}},
        {"id":"a/two","context_length":2000,"supported_parameters":["tools"],
         "pricing":{"prompt":0.1}},
        {"id":"c/three","name":"Beta","context_length":3000,"supported_parameters":["tools"]},
        {"id":"~x/latest","context_length":10,"supported_parameters":["tools"]},
        {"id":"x/batch:batch","context_length":10,"supported_parameters":["tools"]},
        {"id":"no/tools","context_length":10,"supported_parameters":["reasoning"]},
        {"id":"no/context","context_length":0,"supported_parameters":["tools"]},
        {"id":"nan/price","name":"zeta","context_length":5,"supported_parameters":["tools"],
         "pricing":{"prompt":"nan"}}]})"));
    OpenRouterCatalog catalog(std::make_shared<HttpClient>(), server.url("/api/v1/models"));
    EXPECT_EQ(catalog.context("b/one"), std::nullopt);
    EXPECT_EQ(catalog.context("b/one"), std::nullopt);
    catalog.waitForBackgroundLoad();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(catalog.context("b/one"), 1000);
    EXPECT_EQ(catalog.context("unknown"), std::nullopt);
    catalog.waitForBackgroundLoad();
    EXPECT_EQ(server.requestCount(), 1u);

    auto entries = catalog.load();
    std::vector<std::string> ids;
    for (const auto& entry : entries) {
        ids.push_back(entry.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a/two", "b/one", "c/three", "nan/price"}));
    EXPECT_NEAR(entries[1].priceIn, 3, 1e-9);
    EXPECT_EQ(entries[1].priceOut, 0);
    EXPECT_TRUE(entries[1].seesPictures);
    EXPECT_TRUE(entries[1].reasons);
    EXPECT_EQ(entries[0].name, "a/two");
    EXPECT_EQ(entries[0].priceIn, 0);
    EXPECT_EQ(entries[3].priceIn, 0);

    LoopbackServer failing;
    failing.reply("GET", "/m", LoopbackReply::text("no", 503));
    OpenRouterCatalog broken(std::make_shared<HttpClient>(), failing.url("/m"));
    EXPECT_THROW(broken.load(), InferenceError);
}

}  // namespace
}  // namespace tovin
