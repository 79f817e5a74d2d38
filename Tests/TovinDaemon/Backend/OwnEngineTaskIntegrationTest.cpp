#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Support/Deadline.h"
#include "Support/FakeAgentComputer.h"
#include "Support/FakeConnectorHub.h"
#include "Support/FakePersonChrome.h"
#include "Support/LoopbackPort.h"
#include "Support/LoopbackServer.h"
#include "Support/ScriptedInferenceEngine.h"
#include "Support/TempDir.h"
#include "Support/TinyModel/TinyEngine.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Backend/LocalBackend.h"
#include "TovinDaemon/Runner/TaskRunner.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// The agent's computer, which a task answered in words never needs.
class IdleAgentComputerControl final : public AgentComputerControl {
  public:
    std::shared_ptr<LeasableComputer> computer() override { return computer_; }
    std::shared_ptr<BrowserTab> browserTab(std::stop_token) override { return nullptr; }
    void signIn(const std::string&, const std::string&, bool, const std::string&,
                std::stop_token) override {
        throw std::runtime_error("no sign-in here");
    }
    std::optional<Bytes> screenshot() override { return std::nullopt; }
    void close(bool) override {}
    void showBrowser(std::stop_token) override {}
    std::vector<std::string> attach(const std::vector<fs::path>&, const Uuid&, std::int64_t,
                                    std::stop_token) override {
        return {};
    }

  private:
    std::shared_ptr<test::FakeAgentComputer> computer_ =
        std::make_shared<test::FakeAgentComputer>();
};

// The app's back end with Tovin's own assistant behind `engine`: the app's tool planner with its
// own system prompt and tools ("…", "—", curly quotes and all), the agent loop and the runner.
struct OwnEngineBackend {
    explicit OwnEngineBackend(const fs::path& home, std::shared_ptr<ToolCallingEngine> engine) {
        const auto files = std::make_shared<PersonFiles>(PersonFiles::forTasks(
            home / "Tasks", home / "Downloads", OfficeConverter(), home / "Workspaces"));
        LocalBackend::Setup setup;
        setup.engine = std::make_shared<test::ScriptedInferenceEngine>();
        setup.online = [engine] { return engine; };
        setup.computerControl = std::make_shared<IdleAgentComputerControl>();
        setup.files = files;
        setup.apps = std::shared_ptr<ConnectorHub>(&hub.hub(), [](ConnectorHub*) {});
        setup.chrome = std::make_shared<test::FakePersonChrome>(nullptr, false);
        setup.closeChromeTab = [](const Uuid&) {};
        setup.defaults = std::make_shared<MemoryUserDefaults>();
        setup.database = Database::inMemory();
        setup.support = home / "Support";
        setup.quick = [] { return nullptr; };
        setup.installToolkit = false;
        backend = LocalBackend::make(std::move(setup));
    }

    // Runs `request` to its end; `seen` is told of every update of it. None when it did not end.
    std::optional<TovinTask> run(const std::string& request,
                                 const std::function<void(const TovinTask&)>& seen = {}) {
        TaskUpdates::Stream updates = backend->updates();
        const Uuid id = backend->start(request, {}, std::nullopt);
        Deadline deadline(std::chrono::seconds(600));
        std::optional<TovinTask> last;
        while (!last || last->id() != id || !hasEnded(last->state)) {
            std::optional<TovinTask> update = updates.next(deadline.token());
            if (!update) {
                ADD_FAILURE() << "the task did not end";
                break;
            }
            if (update->id() == id && seen) {
                seen(*update);
            }
            last = std::move(update);
        }
        backend->runner()->wait(id, deadline.token());
        if (!last || !hasEnded(last->state)) {
            return std::nullopt;
        }
        return last;
    }

    test::FakeConnectorHub hub{{}};
    std::shared_ptr<LocalBackend> backend;
};

// The engine on the tiny model, started as the app starts it, by a server of the test's own.
LlamaServer::Config tinyServer() {
    LlamaServer::Config config;
    config.environment = [](const std::string& name) -> std::optional<std::string> {
        if (name == LlamaEngine::programVariable) {
            return test::TinyEngine::program()->string();
        }
        return std::nullopt;
    };
    config.bridge = [] { return fs::path("/nonexistent/tovin-bridge"); };
    // A model this small runs best on one thread, and so does not wait on a busy machine's other
    // work.
    config.threads = 1;
    return config;
}

// A task of the back end on Tovin's own engine, end to end: the built-in assistant and the managed
// server, llama-server on the tiny model. What the model writes is nonsense; the task must end,
// clearly, with the prompt read and the reply streamed.
TEST(OwnEngineTaskTest, ATaskOnTheTinyModelEndsClearly) {
    if (const auto why = test::TinyEngine::missing()) {
        GTEST_SKIP() << *why;
    }
    test::TempDir home;
    LlamaServer server(tinyServer());
    const auto assistant = std::make_shared<BuiltInAssistant>(test::TinyEngine::downloadedRow(),
                                                              AssistantSettings::Reasoning::off,
                                                              std::int64_t{16384}, &server);
    OwnEngineBackend app(home.path(), assistant);

    bool streamed = false;
    const std::optional<TovinTask> ended =
        app.run("Write me a short note about the sea \u2014 \u201ccalm\u201d\u2026",
                [&](const TovinTask& update) {
                    // The reply's pieces show as the draft, and the first of them as "Writing".
                    streamed = streamed || (update.draft && !update.draft->empty()) ||
                               update.status == "Writing";
                });
    ASSERT_TRUE(ended.has_value());
    const TovinTask& last = *ended;

    // A clear end: done, or failed with a sentence, and never an engine error the person
    // cannot act on.
    ASSERT_TRUE(last.state == TaskState::done || last.state == TaskState::failed)
        << encodeJsonText(last);
    EXPECT_FALSE(last.status.empty()) << encodeJsonText(last);
    const std::string record = encodeJsonText(last);
    EXPECT_EQ(record.find("error 400"), std::string::npos) << record;
    EXPECT_EQ(record.find("error 500"), std::string::npos) << record;

    // The prompt was read and the reply written by the engine, and the reply's text streamed.
    ASSERT_TRUE(last.usage.has_value()) << record;
    EXPECT_TRUE(last.usage->onThisComputer);
    EXPECT_GT(last.usage->read, 1000) << record;  // the app's system prompt and tools
    EXPECT_GT(last.usage->wrote, 0) << record;
    EXPECT_TRUE(streamed);
    EXPECT_TRUE(server.memoryInUse().has_value());  // the engine this test launched answered
}

// Tovin's own assistant, passed through, counting its turns and reading what it streams slowly
// (as a person's busy computer would write it), with every text piece kept.
class SlowReadAssistant final : public ToolCallingEngine,
                                public ContextLimited,
                                public SharedStart {
  public:
    explicit SlowReadAssistant(std::shared_ptr<BuiltInAssistant> assistant)
        : assistant_(std::move(assistant)) {}

    AgentReply respond(const std::vector<AgentMessage>& messages,
                       const std::vector<ToolSpec>& tools, bool webTools, int maxTokens,
                       std::stop_token stop) override {
        ++turns;
        const auto outer = Streaming::onText();
        Streaming::Binding slowly([this, outer](const std::string& chunk) {
            if (!Streaming::statusLine(chunk)) {
                {
                    std::lock_guard guard(mutex);
                    written += chunk;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (outer) {
                (*outer)(chunk);
            }
        });
        return assistant_->respond(messages, tools, webTools, maxTokens, std::move(stop));
    }
    std::optional<std::int64_t> contextLimit() const override { return assistant_->contextLimit(); }
    void prime(const std::string& system, const std::vector<ToolSpec>& tools,
               std::stop_token stop) override {
        assistant_->prime(system, tools, std::move(stop));
    }

    std::atomic<int> turns{0};
    std::mutex mutex;
    std::string written;

  private:
    std::shared_ptr<BuiltInAssistant> assistant_;
};

// A turn that runs into its time limit ends the task with the reason, how fast the assistant
// wrote, and what it wrote kept; it is not sent again.
TEST(OwnEngineTaskTest, ATurnPastItsTimeLimitEndsTheTaskSayingWhy) {
    if (const auto why = test::TinyEngine::missing()) {
        GTEST_SKIP() << *why;
    }
    test::TempDir home;
    LlamaServer server(tinyServer());
    auto assistant = std::make_shared<BuiltInAssistant>(test::TinyEngine::downloadedRow(),
                                                        AssistantSettings::Reasoning::off,
                                                        std::int64_t{16384}, &server);
    // Long enough to read the app's prompt (after the warm-up's reading of its start) on a busy
    // machine, which takes seconds; far too short for the reply read at this pace, which the
    // tiny model writes to its bound (it never ends one of its own accord).
    assistant->callLimit = std::chrono::seconds(30);
    const auto slow = std::make_shared<SlowReadAssistant>(assistant);
    OwnEngineBackend app(home.path(), slow);

    const std::optional<TovinTask> ended = app.run("Write me a long story about the sea.");
    ASSERT_TRUE(ended.has_value());
    const TovinTask& last = *ended;
    const std::string record = encodeJsonText(last);
    ASSERT_EQ(last.state, TaskState::failed) << record;
    EXPECT_TRUE(last.status.starts_with(
        "The assistant on this computer is slower than this task needs: it wrote "))
        << last.status;
    EXPECT_NE(last.status.find(" tokens a second and didn\u2019t finish its reply in 30 seconds."),
              std::string::npos)
        << last.status;
    EXPECT_EQ(record.find("Check the connection"), std::string::npos) << record;
    EXPECT_EQ(slow->turns.load(), 1) << "the turn was sent again";

    // What it wrote stays, as a message; the step under it says why it ended, and how fast.
    std::string written;
    {
        std::lock_guard guard(slow->mutex);
        written = text::trimWhitespaceAndNewlines(slow->written);
    }
    ASSERT_FALSE(written.empty());
    const auto message = std::find_if(last.steps.begin(), last.steps.end(), [](const TaskStep& s) {
        return s.sender == TaskStep::Sender::message;
    });
    ASSERT_NE(message, last.steps.end()) << record;
    EXPECT_EQ(message->text, written);
    ASSERT_FALSE(last.steps.empty());
    const TaskStep& said = last.steps.back();
    EXPECT_EQ(said.text, SlowAssistant::stepText);
    EXPECT_EQ(said.status, TaskStep::Status::failed);
    EXPECT_TRUE(said.detail && said.detail->find(" tokens a second (") != std::string::npos &&
                said.detail->ends_with(" in 30 seconds)."))
        << said.detail.value_or("none");
}

// A task whose assistant server never answers, takes the request and says nothing, or writes for
// ever, online or on this computer: the task ends failed at its own bounds (small here), saying
// why, after one request; never done, never waiting out the server's idle limit.
TEST(OwnEngineTaskTest, AServerThatDoesNotAnswerOrNeverEndsEndsTheTaskSayingWhy) {
    const auto silent = test::LoopbackPort::silent();
    test::LoopbackServer quiet;
    test::LoopbackReply keepAlive = test::LoopbackReply::events({": keep-alive\n\n"});
    keepAlive.ending = test::LoopbackReply::Ending::stall;
    quiet.reply("POST", "/v1/chat/completions", keepAlive);
    test::LoopbackServer endless;
    endless.reply("POST", "/v1/chat/completions",
                  test::LoopbackReply::events(
                      std::vector<std::string>(
                          400, "data: {\"choices\":[{\"delta\":{\"content\":\"la \"}}]}\n\n"),
                      std::chrono::milliseconds(20)));
    const auto local = [](const std::string& address) -> std::shared_ptr<ToolCallingEngine> {
        auto engine = std::make_shared<LocalAssistantEngine>(*Url::parse(address), "own-7b",
                                                             LocalAssistant::App::other,
                                                             HttpClient::loopback(nullptr));
        engine->starter = [](const LocalAssistant&, std::stop_token) {
            throw std::runtime_error("nothing to start here");
        };
        engine->firstWordLimit = std::chrono::seconds(2);
        engine->callLimit = std::chrono::seconds(4);
        return engine;
    };
    const auto online = [](const std::string& address) -> std::shared_ptr<ToolCallingEngine> {
        auto engine = std::make_shared<CloudEngine>(
            CloudEngine("sk-test", "own-7b", HttpClient::loopback(nullptr))
                .at(OnlineService::custom, Url::parse(address)));
        engine->firstWordLimit = std::chrono::seconds(2);
        engine->callLimit = std::chrono::seconds(4);
        return engine;
    };
    const struct {
        const char* name;
        std::shared_ptr<ToolCallingEngine> engine;
        std::string starts;
        const test::LoopbackServer* server;
    } cases[] = {
        {"no answer, on this computer", local(silent.url("/")),
         "The assistant isn\u2019t answering: nothing came back in 2 seconds.", nullptr},
        {"no first word, on this computer", local(quiet.url("/")),
         "The assistant isn\u2019t answering: it took the request but sent no word in 2 seconds.",
         &quiet},
        {"never ends, on this computer", local(endless.url("/")),
         "The assistant on this computer is slower than this task needs: it wrote ", &endless},
        {"no first word, online", online(quiet.url("/v1/")),
         "The assistant isn\u2019t answering: it took the request but sent no word in 2 seconds.",
         &quiet},
        {"never ends, online", online(endless.url("/v1/")),
         "Other (OpenAI-compatible) didn\u2019t finish its reply in 4 seconds", &endless},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir home;
        OwnEngineBackend app(home.path(), c.engine);
        const std::size_t before = c.server ? c.server->requestCount() : 0;
        const auto started = std::chrono::steady_clock::now();
        const std::optional<TovinTask> ended = app.run("Write me a note about the sea.");
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->state, TaskState::failed) << encodeJsonText(*ended);
        EXPECT_TRUE(ended->status.starts_with(c.starts)) << ended->status;
        EXPECT_GE(took, std::chrono::seconds(2));
        EXPECT_LT(took, std::chrono::seconds(120));  // far from the idle limit's ten minutes
        if (c.server) {
            EXPECT_EQ(c.server->requestCount() - before, 1U) << "the turn was sent again";
        }
    }
}

}  // namespace
}  // namespace tovin
