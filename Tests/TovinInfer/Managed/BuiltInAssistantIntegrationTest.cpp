#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Support/RecordedTrace.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpError.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The built-in assistant on a managed server that runs the stand-in engine, steered by files in
// the engine's HOME.
class BuiltInAssistantTurnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv(std::string(LlamaEngine::programVariable).c_str(), TOVIN_STAND_IN_ENGINE, 1);
        fs::remove_all(home());
        fs::create_directories(home());
        model.id = "alpha";
        model.name = "Alpha 4B";
        model.repo = "tovin-tests/Alpha-4B-GGUF";
        model.format = LocalModel::Format::gguf;
        model.file = "Alpha-4B-Q4_K_M.gguf";
        fs::create_directories(model.location());
        std::ofstream(model.location() / *model.file) << "GGUF";
    }
    void TearDown() override { unsetenv(std::string(LlamaEngine::programVariable).c_str()); }

    static fs::path home() { return LlamaEngine::home(); }
    void behave(const std::string& lines) { std::ofstream(home() / "behaviour") << lines; }

    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> list;
        std::ifstream in(home() / "requests");
        for (std::string line; std::getline(in, line);) {
            list.push_back(nlohmann::json::parse(line));
        }
        return list;
    }
    std::size_t launchCount() const {
        std::ifstream in(home() / "launches");
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);) {
            ++count;
        }
        return count;
    }

    LlamaServer::Config config() const {
        LlamaServer::Config settings;
        settings.kind = LlamaServer::Kind::assistant;
        settings.bridge = [] { return fs::path("/nonexistent/tovin-bridge"); };
        return settings;
    }

    LocalModel model;
    const std::vector<AgentMessage> conversation{AgentMessage::system("You are Tovin."),
                                                 AgentMessage::user("Tidy my desktop")};
};

std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const AssistantProblem& problem) {
        return problem.message();
    } catch (const HttpError& error) {
        return "http " + std::to_string(static_cast<int>(error.kind()));
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "no error";
}

TEST_F(BuiltInAssistantTurnTest, ATurnGoesToTheManagedServerWithTheSharedOpening) {
    LlamaServer server(config());
    BuiltInAssistant assistant(model, AssistantSettings::Reasoning::automatic, 16384, &server);
    EXPECT_FALSE(assistant.thinking());
    EXPECT_EQ(assistant.contextLimit(), 16384);
    const AgentReply reply = assistant.respond(conversation, {}, true, 512, {});
    EXPECT_EQ(reply.text, "stand-in answer");
    ASSERT_TRUE(reply.usage);
    EXPECT_EQ(reply.usage->assistant, "Alpha 4B");

    EXPECT_EQ(assistant.generate({ChatTurn{ChatTurn::Role::user, "Hi"}}, true, 8, {}),
              "stand-in answer");
    assistant.prime("You are Tovin.", {}, {});
    // A turn that names no length gets the reserve it was fitted with: a quarter of the window,
    // at most 4096 tokens.
    assistant.respond(conversation, {}, false, 0, {});
    assistant.generate({ChatTurn{ChatTurn::Role::user, "Hi"}}, false, 0, {});
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 5u);
    const auto turn = nlohmann::json::parse(sent[0]["body"].get<std::string>());
    EXPECT_EQ(turn["model"], "tovin");
    EXPECT_EQ(turn["max_tokens"], 512);
    ASSERT_EQ(turn["messages"].size(), 3u);
    EXPECT_EQ(turn["messages"][1]["content"], "A new task for Tovin follows.");
    EXPECT_EQ(nlohmann::json::parse(sent[1]["body"].get<std::string>())["max_tokens"], 8);
    const auto primed = nlohmann::json::parse(sent[2]["body"].get<std::string>());
    EXPECT_EQ(primed["messages"].size(), 2u);
    EXPECT_EQ(primed["max_tokens"], 1);
    EXPECT_EQ(nlohmann::json::parse(sent[3]["body"].get<std::string>())["max_tokens"], 4096);
    EXPECT_EQ(nlohmann::json::parse(sent[4]["body"].get<std::string>())["max_tokens"], 4096);
    EXPECT_EQ(launchCount(), 1u);
}

TEST_F(BuiltInAssistantTurnTest, AServerThatDiesMidTurnIsRestartedOnce) {
    test::RecordedTrace trace;
    behave("1 kill-at-request 1\n");
    LlamaServer server(config());
    BuiltInAssistant assistant(model, AssistantSettings::Reasoning::off, 16384, &server);
    std::vector<std::string> statuses;
    std::mutex statusLock;
    {
        Streaming::Binding sink([&](const std::string& chunk) {
            std::lock_guard guard(statusLock);
            if (const auto line = Streaming::statusLine(chunk)) {
                statuses.push_back(*line);
            }
        });
        EXPECT_EQ(assistant.respond(conversation, {}, false, 512, {}).text, "stand-in answer");
    }
    EXPECT_THAT(statuses, ::testing::Contains("Restarting the assistant"));
    const auto recovered = trace.events("llama.recover");
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0]["memory"], true);
    EXPECT_EQ(launchCount(), 2u);
}

TEST_F(BuiltInAssistantTurnTest, DyingAgainIsOutOfMemoryAndOtherErrorsAreNotRetried) {
    behave("* kill-at-request 1\n");
    LlamaServer server(config());
    BuiltInAssistant assistant(model, AssistantSettings::Reasoning::high, 16384, &server);
    EXPECT_EQ(failureOf([&] { assistant.respond(conversation, {}, false, 512, {}); }),
              "The assistant ran out of memory. Close some apps, choose a shorter conversation "
              "length, or pick a smaller assistant.");
    EXPECT_EQ(launchCount(), 2u);  // one restart, never a third attempt

    // Plain generation is never restarted, and the engine that went away is said to be Tovin's
    // own, never a connection to check. The killed server is put away first: whether the
    // server has yet seen its end is a matter of timing, and this counts launches from none.
    server.stopAndWait();
    fs::remove(home() / "launches");
    EXPECT_THAT(failureOf([&] {
                    assistant.generate({ChatTurn{ChatTurn::Role::user, "Hi"}}, false, 8, {});
                }),
                ::testing::StartsWith("Tovin\u2019s assistant engine stopped answering. Try again, "
                                      "or see what the engine wrote in "));
    EXPECT_EQ(launchCount(), 1u);

    // A status error is the engine's sentence, with no restart.
    fs::remove(home() / "launches");
    fs::remove(home() / "requests");
    behave("* status 500\n");
    EXPECT_NE(failureOf([&] { assistant.respond(conversation, {}, false, 512, {}); }), "no error");
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(launchCount(), 1u);
}

TEST_F(BuiltInAssistantTurnTest, ModelsThatCannotRunSayWhy) {
    LlamaServer server(config());
    LocalModel mlx = model;
    mlx.format.reset();
    EXPECT_EQ(failureOf([&] {
                  BuiltInAssistant(mlx, AssistantSettings::Reasoning::off, 4096, &server)
                      .respond(conversation, {}, false, 64, {});
              }),
              "Alpha 4B isn\u2019t one Tovin runs any more. Choose an assistant in Settings "
              "\u203a Assistant.");
    LocalModel absent = model;
    absent.repo = "tovin-tests/Missing-1B";
    EXPECT_EQ(failureOf([&] {
                  BuiltInAssistant(absent, AssistantSettings::Reasoning::off, 4096, &server)
                      .generate({ChatTurn{ChatTurn::Role::user, "Hi"}}, false, 8, {});
              }),
              "Alpha 4B isn\u2019t downloaded yet. Download it in Settings \u203a Assistant, or "
              "pick another.");
    // Priming never throws.
    BuiltInAssistant(absent, AssistantSettings::Reasoning::off, 4096, &server)
        .prime("system", {}, {});
    EXPECT_EQ(launchCount(), 0u);
}

// Two turns lose the same server at once: one restart serves both.
TEST_F(BuiltInAssistantTurnTest, TwoTurnsThatLoseOneServerShareTheRestart) {
    behave("1 hold-ms 600\n1 kill-at-request 2\n2 hold-ms 400\n");
    LlamaServer server(config());
    BuiltInAssistant assistant(model, AssistantSettings::Reasoning::off, 16384, &server);
    server.ensure(model.location(), 30s, {}, 16384);
    auto first = std::async(std::launch::async,
                            [&] { return assistant.respond(conversation, {}, false, 64, {}); });
    for (int i = 0; i < 2000 && requests().empty(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    auto second = std::async(std::launch::async,
                             [&] { return assistant.respond(conversation, {}, false, 64, {}); });
    EXPECT_EQ(first.get().text, "stand-in answer");
    EXPECT_EQ(second.get().text, "stand-in answer");
    EXPECT_EQ(launchCount(), 2u);
}

}  // namespace
}  // namespace tovin
