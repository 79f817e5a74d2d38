#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/LoopbackPort.h"
#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Engine/SilentAssistant.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Local/LocalAppStarter.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Local/ReadingWatch.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Concurrency/TaskContext.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/HttpError.h"

namespace tovin {
namespace {

using nlohmann::json;
using test::LoopbackPort;
using test::LoopbackReply;
using test::LoopbackServer;
using App = LocalAssistant::App;
using Reasoning = AssistantSettings::Reasoning;

constexpr const char* kLocalChatPath = "/v1/chat/completions";

std::string localChatReply(const std::string& content, const std::string& usage = "") {
    json reply = {{"choices", {{{"finish_reason", "stop"}, {"message", {{"content", content}}}}}}};
    if (!usage.empty()) {
        reply["usage"] = json::parse(usage);
    }
    return reply.dump();
}

class LocalAssistantEngineTest : public ::testing::Test {
  protected:
    LocalAssistantEngine engine(App app, std::string name = "qwen3") {
        LocalAssistantEngine made(*Url::parse(server.url("/")), std::move(name), app, session);
        made.starter = [this](const LocalAssistant& assistant, std::stop_token) {
            starts.push_back(assistant);
        };
        return made;
    }

    std::vector<json> bodies() const {
        std::vector<json> result;
        for (const auto& request : server.requestsFor(kLocalChatPath)) {
            result.push_back(json::parse(request.body));
        }
        return result;
    }

    std::string askFailing(LocalAssistantEngine made) {
        try {
            (void)made.generate({{ChatTurn::Role::user, "hi"}}, false, 0, {});
        } catch (const AssistantProblem& problem) {
            return problem.message();
        }
        return "no problem";
    }

    LoopbackServer server;
    std::shared_ptr<const HttpClient> session = [] {
        HttpClient::Options direct;
        direct.noProxy = true;
        return std::make_shared<HttpClient>(direct);
    }();
    std::vector<LocalAssistant> starts;
};

TEST_F(LocalAssistantEngineTest, ThinkingSwitchFollowsTheAppAndTheTaskOverride) {
    server.reply("POST", kLocalChatPath, LoopbackReply::json(localChatReply("<think>x</think>ok")));
    const json ollamaOff = json::parse(R"({"think":false})");
    const json ollamaOn = json::parse(R"({"think":true})");
    const json otherOff = json::parse(
        R"({"reasoning_effort":"none","chat_template_kwargs":{"enable_thinking":false}})");
    struct Case {
        App app;
        Reasoning level;
        std::optional<Reasoning> override;
        json expected;
    };
    const std::vector<Case> cases{
        {App::ollama, Reasoning::automatic, std::nullopt, ollamaOff},
        {App::ollama, Reasoning::low, std::nullopt, ollamaOn},
        {App::ollama, Reasoning::off, Reasoning::high, ollamaOn},
        {App::lmStudio, Reasoning::automatic, std::nullopt, otherOff},
        {App::llamaCpp, Reasoning::medium, std::nullopt, json::object()},
        {App::vllm, Reasoning::off, std::nullopt,
         json{{"chat_template_kwargs", {{"enable_thinking", false}}}}},
        {App::other, Reasoning::high, Reasoning::off, otherOff},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        auto made = engine(c.app);
        made.reasoning = c.level;
        std::optional<TaskContext::Scope> bound;
        if (c.override) {
            bound.emplace(TaskContext::current().with(ReasoningOverride{*c.override}));
        }
        EXPECT_EQ(made.generate({{ChatTurn::Role::user, "hi"}}, true, 5, {}), "ok");
        json sent = bodies().back();
        EXPECT_EQ(sent["model"], "qwen3");
        json switches = json::object();
        for (const char* key : {"think", "reasoning_effort", "chat_template_kwargs"}) {
            if (sent.contains(key)) {
                switches[key] = sent[key];
            }
        }
        EXPECT_EQ(switches, c.expected);
        EXPECT_FALSE(sent.contains("stream"));
    }
}

TEST_F(LocalAssistantEngineTest, AModelThatCannotThinkIsAskedOnceMoreWithoutThinking) {
    server.reply("POST", kLocalChatPath,
                 LoopbackReply::json(R"({"error":"\"qwen3\" does not support THINKING"})", 400));
    server.reply("POST", kLocalChatPath, LoopbackReply::json(R"({"error":"model gone"})", 404));
    auto made = engine(App::ollama);
    made.reasoning = Reasoning::high;
    EXPECT_EQ(askFailing(made),
              "Ollama doesn’t have qwen3. Pick one it has in Settings › Assistant or in a "
              "terminal: ollama pull qwen3.");
    auto sent = bodies();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0]["think"], true);
    EXPECT_EQ(sent[1]["think"], false);

    // A 400 that says nothing of thinking, or a body without "think", is not retried.
    LoopbackServer plain;
    plain.reply("POST", kLocalChatPath, LoopbackReply::json(R"({"error":"bad think"})", 400));
    LocalAssistantEngine studio(*Url::parse(plain.url("/")), "m", App::lmStudio, session);
    studio.reasoning = Reasoning::high;
    EXPECT_THROW((void)studio.generate({{ChatTurn::Role::user, "hi"}}, false, 0, {}),
                 AssistantProblem);
    EXPECT_EQ(plain.requestsFor(kLocalChatPath).size(), 1U);
}

TEST_F(LocalAssistantEngineTest, ContextOverflowNamesTheModelWhateverTheStatus) {
    for (int status : {400, 500, 413}) {
        SCOPED_TRACE(status);
        LoopbackServer full;
        full.reply(
            "POST", kLocalChatPath,
            LoopbackReply::json(R"({"error":{"type":"exceed_context_size_error"}})", status));
        LocalAssistantEngine named(*Url::parse(full.url("/")), "gemma", App::lmStudio, session);
        EXPECT_EQ(
            askFailing(named),
            "This task needs more room than gemma has on this computer. Raise its conversation "
            "length in Settings › Assistant › Advanced, or turn off apps you don’t need in "
            "Plugins.");
        LocalAssistantEngine own(*Url::parse(full.url("/")), "tovin", App::other, session);
        own.managed = true;
        EXPECT_TRUE(askFailing(own).starts_with("This task needs more room than the assistant "));
    }
}

// Any other refusal of Tovin's own engine names it and its log, not an app to check in Settings.
TEST_F(LocalAssistantEngineTest, TheOwnEnginesRefusalNamesItAndItsLog) {
    for (int status : {400, 404, 500}) {
        SCOPED_TRACE(status);
        LoopbackServer refusing;
        refusing.reply("POST", kLocalChatPath,
                       LoopbackReply::json(R"({"error":{"message":"unordered_map::at"}})", status));
        LocalAssistantEngine own(*Url::parse(refusing.url("/")), "tovin", App::other, session);
        own.managed = true;
        EXPECT_EQ(askFailing(own),
                  LocalAssistantEngine::engineProblem(status, LlamaEngine::logFile()).message());
    }
}

TEST_F(LocalAssistantEngineTest, RespondCutsTheThinkBlockAndMarksUsageAsLocal) {
    server.reply("POST", kLocalChatPath,
                 LoopbackReply::json(localChatReply("<think> weigh it </think>\nThe answer")));
    server.reply(
        "POST", kLocalChatPath,
        LoopbackReply::json(localChatReply(
            "<think>only thoughts", R"({"prompt_tokens":12,"completion_tokens":3,"cost":0.5})")));
    auto made = engine(App::llamaCpp);
    made.key = "secret";
    AgentReply first = made.respond({AgentMessage::user("hi")}, {}, true, 0, {});
    EXPECT_EQ(first.text, "The answer");
    EXPECT_EQ(first.thinking, "weigh it");
    ASSERT_TRUE(first.usage);
    EXPECT_EQ(first.usage->assistant, "qwen3");
    EXPECT_TRUE(first.usage->onThisComputer);
    EXPECT_EQ(first.usage->read, 0);
    EXPECT_GT(first.usage->seconds, 0.0);
    EXPECT_EQ(bodies().at(0).value("tools", json::array()), json::array());  // no server tools
    EXPECT_EQ(server.requestsFor(kLocalChatPath).at(0).headers.value("Authorization"),
              "Bearer secret");

    AgentReply second = made.respond({AgentMessage::user("hi")}, {}, false, 0, {});
    EXPECT_EQ(second.text, std::nullopt);
    ASSERT_TRUE(second.usage);
    EXPECT_EQ(second.usage->read, 12);
    EXPECT_EQ(second.usage->cost, std::nullopt);
}

TEST_F(LocalAssistantEngineTest, ASilentServerIsStartedOnceUnlessItIsTheManagedOne) {
    // Started, then the model is missing: the second reply's error is passed on as it is.
    server.reply("POST", kLocalChatPath, LoopbackReply::hangUpAfter("{"));
    server.reply("POST", kLocalChatPath, LoopbackReply::json(R"({"error":"no model"})", 404));
    auto made = engine(App::ollama);
    try {
        (void)made.generate({{ChatTurn::Role::user, "hi"}}, false, 0, {});
        ADD_FAILURE() << "answered";
    } catch (const InferenceError& error) {
        EXPECT_EQ(error, InferenceError::http(404, R"({"error":"no model"})"));
    }
    ASSERT_EQ(starts.size(), 1U);
    EXPECT_EQ(starts[0], LocalAssistant::make(App::ollama, made.base().string(), "qwen3"));

    auto refusing = LoopbackPort::refusing();
    LocalAssistantEngine managed(*Url::parse(refusing.url("/")), "tovin", App::other, session);
    managed.managed = true;
    managed.starter = [this](const LocalAssistant& assistant, std::stop_token) {
        starts.push_back(assistant);
    };
    EXPECT_THROW((void)managed.generate({{ChatTurn::Role::user, "hi"}}, false, 0, {}), HttpError);
    EXPECT_EQ(starts.size(), 1U);

    struct Case {
        App app;
        LocalAppStarter::Failure failure;
        std::string message;
    };
    const std::vector<Case> cases{
        {App::ollama,
         {LocalAppStarter::Failure::Kind::notInstalled, "Ollama"},
         "Ollama isn’t running and Tovin couldn’t find it to start it. Open it, or let Tovin run "
         "the assistant in Settings › Assistant."},
        // A server of the person's own has no app to start: its address is what to check.
        {App::other,
         {LocalAppStarter::Failure::Kind::notInstalled, "Other"},
         "Nothing answers at " + refusing.url("/") +
             ". Start the server there, or check its address in Settings › Assistant."},
        {App::lmStudio,
         {LocalAppStarter::Failure::Kind::didNotStart, "LM Studio"},
         "LM Studio didn’t start in time. Open it, then try again."},
    };
    for (const auto& c : cases) {
        LocalAssistantEngine silent(*Url::parse(refusing.url("/")), "m", c.app, session);
        silent.starter = [&c](const LocalAssistant&, std::stop_token) { throw c.failure; };
        EXPECT_EQ(askFailing(silent), c.message);
    }
}

// A server that never answers, takes the request and says nothing, or writes for ever: a
// streamed turn ends at its own bound (small here) with what happened, and nothing is started.
TEST_F(LocalAssistantEngineTest, AServerThatDoesNotAnswerOrNeverEndsIsToldByItsBound) {
    std::vector<std::string> forever;
    for (int i = 0; i < 400; ++i) {
        forever.push_back(R"(data: {"choices":[{"delta":{"content":"la "}}]})"
                          "\n\n");
    }
    const auto silent = LoopbackPort::silent();
    LoopbackServer quiet;
    LoopbackReply keepAlive = LoopbackReply::events({": keep-alive\n\n"});
    keepAlive.ending = LoopbackReply::Ending::stall;
    quiet.reply("POST", kLocalChatPath, keepAlive);
    LoopbackServer endless;
    endless.reply("POST", kLocalChatPath,
                  LoopbackReply::events(forever, std::chrono::milliseconds(20)));
    const struct {
        const char* name;
        std::string base;
        std::optional<bool> answered;  // none: the reply never ended
    } cases[] = {
        {"no answer", silent.url("/"), false},
        {"no first word", quiet.url("/"), true},
        {"never ends", endless.url("/"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalAssistantEngine made(*Url::parse(c.base), "qwen3", App::other, session);
        made.starter = [this](const LocalAssistant& assistant, std::stop_token) {
            starts.push_back(assistant);
        };
        made.firstWordLimit = std::chrono::seconds(1);
        made.callLimit = std::chrono::seconds(3);
        Streaming::Binding binding([](const std::string&) {});
        try {
            (void)made.respond({AgentMessage::user("hi")}, {}, false, 0, {});
            ADD_FAILURE() << "answered";
        } catch (const SilentAssistant& problem) {
            EXPECT_EQ(std::optional(problem.answered()), c.answered);
            EXPECT_EQ(problem.limit(), std::chrono::seconds(1));
            EXPECT_TRUE(problem.message().starts_with("The assistant isn\u2019t answering: "))
                << problem.message();
        } catch (const SlowAssistant& problem) {
            EXPECT_FALSE(c.answered);
            EXPECT_GT(problem.tokens().value_or(0), 0);
            EXPECT_EQ(problem.limit(), std::chrono::seconds(3));
        }
    }
    EXPECT_TRUE(starts.empty());
}

// A server that answers 404 on the chat path only: its model list says whether the model or the
// path is missing, and the task's sentence names that one.
// A streamed reply the server breaks off after some words: said as broken off, with nothing
// started (the server did answer).
TEST_F(LocalAssistantEngineTest, AReplyBrokenOffMidwayIsSaidSoAndStartsNothing) {
    LoopbackReply cut = LoopbackReply::events({R"(data: {"choices":[{"delta":{"content":"la "}}]})"
                                               "\n\n",
                                               R"(data: {"choices":[{"delta":{"content":"mer"}}]})"
                                               "\n\n"});
    cut.ending = LoopbackReply::Ending::hangUp;
    server.reply("POST", kLocalChatPath, cut);
    auto made = engine(App::other);
    Streaming::Binding binding([](const std::string&) {});
    try {
        (void)made.respond({AgentMessage::user("hi")}, {}, false, 0, {});
        ADD_FAILURE() << "answered";
    } catch (const AssistantProblem& problem) {
        EXPECT_EQ(problem.message(),
                  "The server stopped in the middle of its reply: the connection was lost. Try "
                  "again, or check it in Settings \u203a Assistant.");
    }
    EXPECT_TRUE(starts.empty());
}

TEST_F(LocalAssistantEngineTest, A404IsNamedByWhatTheModelListSays) {
    server.reply("POST", kLocalChatPath, LoopbackReply::json("{}", 404));
    server.reply("GET", "/v1/models", LoopbackReply::json(R"({"data":[{"id":"scripted"}]})"));
    const std::string root = "http://127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(askFailing(engine(App::other, "scripted")),
              "The server at " + root +
                  " has no /v1/chat/completions (it answered 404 with no words). Check the "
                  "server\u2019s address in Settings \u203a Assistant.");
    EXPECT_EQ(askFailing(engine(App::other, "other-7b")),
              "The server doesn\u2019t have other-7b. Pick one it has in Settings \u203a "
              "Assistant.");
    EXPECT_TRUE(starts.empty());
}

TEST_F(LocalAssistantEngineTest, StreamsToTheManagedServerWhileItsWatchPolls) {
    server.reply("POST", kLocalChatPath,
                 LoopbackReply::events({R"(data: {"choices":[],"prompt_progress":{"total":900,)"
                                        R"("cache":0,"processed":0,"time_ms":0}})"
                                        "\n\n",
                                        R"(data: {"choices":[{"delta":{"content":"Hi"}}]})"
                                        "\n\n",
                                        R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})"
                                        "\n\n",
                                        "data: [DONE]\n\n"},
                                       std::chrono::milliseconds(700)));
    server.reply("GET", "/slots", LoopbackReply::json("[]"));
    LocalAssistantEngine own(*Url::parse(server.url("/")), "tovin", App::other, session);
    own.managed = true;
    own.key = "k";
    std::vector<std::string> pieces;
    std::mutex piecesLock;
    AgentReply reply;
    {
        Streaming::Binding binding([&](const std::string& piece) {
            std::lock_guard lock(piecesLock);
            pieces.push_back(piece);
        });
        reply = own.respond({AgentMessage::user("hi")}, {}, false, 0, {});
    }
    EXPECT_EQ(reply.text, "Hi");
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.back(), "Hi");
    EXPECT_EQ(bodies().at(0)["stream"], true);
    EXPECT_EQ(bodies().at(0)["return_progress"], true);
    ASSERT_TRUE(reply.usage);
    // The reading took until the reply's first piece, not until the line of its own progress.
    ASSERT_TRUE(reply.usage->readSeconds);
    EXPECT_GE(*reply.usage->readSeconds, 0.6);
    EXPECT_FALSE(server.requestsFor("/slots").empty());
}

TEST_F(LocalAssistantEngineTest, AManagedStreamShowsItsReadingAndEndsOnAStop) {
    server.reply("POST", kLocalChatPath,
                 LoopbackReply::stallAfter(
                     R"(data: {"choices":[],"prompt_progress":{"total":12000,"cache":0,)"
                     R"("processed":0,"time_ms":0}})"
                     "\n\n"));
    server.reply("GET", "/slots", LoopbackReply::json("[]"));
    LocalAssistantEngine own(*Url::parse(server.url("/")), "tovin", App::other, session);
    own.managed = true;
    std::stop_source stopper;
    std::vector<std::string> lines;
    std::mutex linesLock;
    {
        Streaming::Binding binding([&](const std::string& piece) {
            std::lock_guard lock(linesLock);
            if (auto line = Streaming::statusLine(piece)) {
                lines.push_back(*line);
            }
            stopper.request_stop();
        });
        EXPECT_THROW(
            (void)own.respond({AgentMessage::user("hi")}, {}, false, 0, stopper.get_token()),
            Cancelled);
    }
    EXPECT_EQ(lines, std::vector<std::string>{"Reading 12K tokens \u00b7 0%"});
}

TEST_F(LocalAssistantEngineTest, ListsTheServersModels) {
    server.reply("GET", "/v1/models",
                 LoopbackReply::json(R"({"data":[{"id":"zeta"},{"id":"alpha"}]})"));
    EXPECT_EQ(LocalAssistantEngine::installed(server.url("/"), *session),
              (std::vector<std::string>{"alpha", "zeta"}));
    LoopbackServer broken;
    broken.reply("GET", "/v1/models", LoopbackReply::text(std::string(500, 'e'), 503));
    try {
        (void)LocalAssistantEngine::installed(broken.url("/"), *session);
        ADD_FAILURE() << "listed";
    } catch (const InferenceError& error) {
        EXPECT_EQ(error, InferenceError::http(503, std::string(200, 'e')));
    }
}

// A stand-in `ollama serve`: a small Python server on `port` that lists one model, answers every
// chat request with "up", and notes SIGTERM.
void writeStandInOllama(const std::filesystem::path& path, int port,
                        const std::filesystem::path& notes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path)
        << "#!/bin/sh\nexec python3 -c '\n"
        << "import http.server, signal, sys\n"
        << "def term(*a):\n    open(\"" << (notes / "ollama.term").string()
        << "\", \"w\").write(\"term\")\n    sys.exit(0)\n"
        << "signal.signal(signal.SIGTERM, term)\n"
        << "class H(http.server.BaseHTTPRequestHandler):\n"
        << "    def answer(self, body):\n"
        << "        self.send_response(200)\n"
        << "        self.send_header(\"Content-Type\", \"application/json\")\n"
        << "        self.send_header(\"Content-Length\", str(len(body)))\n"
        << "        self.end_headers()\n"
        << "        self.wfile.write(body)\n"
        << "    def do_GET(self):\n"
        << "        self.answer(b\"{\\\"data\\\":[{\\\"id\\\":\\\"qwen3\\\"}]}\")\n"
        << "    def do_POST(self):\n"
        << "        self.rfile.read(int(self.headers[\"Content-Length\"]))\n"
        << "        "
           "self.answer(b\"{\\\"choices\\\":[{\\\"message\\\":{\\\"content\\\":\\\"up\\\"}}]}\")\n"
        << "    def log_message(self, *a):\n"
        << "        pass\n"
        << "http.server.HTTPServer((\"127.0.0.1\", " << port << "), H).serve_forever()\n"
        << "'\n";
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

TEST_F(LocalAssistantEngineTest, StartsTheStandInOllamaAndAsksItAgain) {
    test::TempDir home;
    int port = 0;
    {
        auto free = LoopbackPort::refusing();
        port = free.port();
    }
    writeStandInOllama(home / ".local/bin/ollama", port, home.path());
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    LocalAssistantEngine made(LocalAssistant::make(App::ollama, address, "qwen3"), session);
    made.starter = [&](const LocalAssistant& assistant, std::stop_token stop) {
        LocalAppStarter::start(
            assistant, std::chrono::seconds(90),
            [&](std::stop_token probeStop) {
                (void)LocalAssistantEngine::installed(assistant.address, *session, probeStop);
            },
            SystemClock::shared(), home.path(), stop);
    };
    EXPECT_EQ(made.generate({{ChatTurn::Role::user, "hi"}}, false, 0, {}), "up");
    LocalAppStarter::stopAll();
    for (int i = 0; i < 500 && !std::filesystem::exists(home / "ollama.term"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(std::filesystem::exists(home / "ollama.term"));
}

}  // namespace
}  // namespace tovin
