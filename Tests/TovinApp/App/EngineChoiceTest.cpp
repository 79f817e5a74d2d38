#include "TovinApp/App/EngineChoice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "Support/FakeSecretStore.h"
#include "Support/LoopbackServer.h"
#include "Support/ProxyVariable.h"
#include "Support/TempDir.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinInfer/Decisions/OskaDecisionClient.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Engine/LocalServerEngine.h"
#include "TovinInfer/Engine/MockEngine.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinInfer/Managed/MissingAssistant.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

using Provider = AssistantSettings::Provider;
using App = LocalAssistant::App;

// One line naming the engine and what decides its requests, so a table can say what it expects.
std::string engineLine(const std::shared_ptr<ToolCallingEngine>& engine) {
    if (!engine) {
        return "none";
    }
    if (const auto* builtIn = dynamic_cast<const BuiltInAssistant*>(engine.get())) {
        return "built-in " + builtIn->model().id + (builtIn->thinking() ? " thinking" : "");
    }
    if (const auto* local = dynamic_cast<const LocalAssistantEngine*>(engine.get())) {
        return "local " + local->base().string() + " " + local->name() + " " +
               std::string(caseName(local->reasoning));
    }
    if (const auto* missing = dynamic_cast<const MissingAssistant*>(engine.get())) {
        return "missing: " + missing->problem().message();
    }
    if (const auto* cloud = dynamic_cast<const CloudEngine*>(engine.get())) {
        return "cloud " + std::string(caseName(cloud->service)) + " " +
               (cloud->base ? cloud->base->string() : "-") + " " + cloud->key() + " " +
               cloud->model();
    }
    return "another engine";
}

class EngineChoiceTest : public testing::Test {
  protected:
    EngineChoiceTest() {
        HttpClient::Options options;
        options.noProxy = true;
        inputs.defaults = defaults;
        inputs.keys = &keys;
        inputs.http = std::make_shared<const HttpClient>(options);
    }

    void storeAssistant(const AssistantSettings& assistant) {
        TovinSettings settings = TovinSettings::defaults();
        settings.assistant = assistant;
        TovinSettingsStore::save(settings, *defaults);
    }

    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    Keychain keychain{std::make_shared<test::FakeSecretStore>()};
    OnlineAssistantKey keys{keychain};
    TovinApp::EngineInputs inputs;
};

AssistantSettings localAssistant(App app, std::string name, std::string address,
                                 AssistantSettings::Reasoning reasoning) {
    AssistantSettings assistant = AssistantSettings::defaults();
    assistant.provider = Provider::local;
    assistant.local.app = app;
    assistant.local.name = std::move(name);
    assistant.local.address = std::move(address);
    assistant.reasoning = reasoning;
    return assistant;
}

AssistantSettings onlineAssistant(OnlineService service, std::string customURL, std::string model) {
    AssistantSettings assistant = AssistantSettings::defaults();
    assistant.provider = Provider::online;
    assistant.service = service;
    assistant.customURL = std::move(customURL);
    assistant.model = std::move(model);
    return assistant;
}

TEST_F(EngineChoiceTest, TheBuilderFollowsTheAssistantSettingsOfEachCall) {
    using enum AssistantSettings::Reasoning;
    const std::string catalogued = LocalModels::all().front().id;
    const std::string noAddress =
        "missing: Add the server\u2019s address (https://\u2026) in Settings \u203a Assistant.";
    const struct {
        const char* name;
        AssistantSettings assistant;
        bool keyStored;
        bool mockSet;
        std::string expected;
    } cases[] = {
        {"scripted replies at launch", onlineAssistant(OnlineService::openRouter, "", ""), true,
         true, "none"},
        {"own engine, model in the catalogue", localAssistant(App::tovin, catalogued, "", high),
         false, false, "built-in " + catalogued + " thinking"},
        // The own engine has no address of its own, so the local chat engine cannot be made.
        {"own engine, model gone", localAssistant(App::tovin, "gone-model", "", high), false, false,
         "none"},
        {"another app on this computer",
         localAssistant(App::ollama, "qwen3:8b", "http://127.0.0.1:11434", medium), true, false,
         "local http://127.0.0.1:11434/ qwen3:8b medium"},
        {"another app off this computer",
         localAssistant(App::other, "big", "http://192.168.1.5:8000", off), false, false, "none"},
        {"online without a key", onlineAssistant(OnlineService::openAI, "", "gpt-5"), false, false,
         "missing: Tovin needs an assistant to think with. Add your OpenAI key in Settings "
         "\u203a Assistant, or choose one that runs on this computer."},
        {"custom server without an address", onlineAssistant(OnlineService::custom, "", "m"), true,
         false, noAddress},
        {"custom server over plain http elsewhere",
         onlineAssistant(OnlineService::custom, "http://llm.example.com/v1", "m"), true, false,
         noAddress},
        {"the router with its key", onlineAssistant(OnlineService::openRouter, "", ""), true, false,
         "cloud openRouter https://openrouter.ai/api/v1 sk-1 anthropic/claude-sonnet-5.5"},
        {"a custom server with a key",
         onlineAssistant(OnlineService::custom, "https://llm.example.com/v1/", "my-model"), true,
         false, "cloud custom https://llm.example.com/v1 sk-1 my-model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys.remove(c.assistant.service);
        if (c.keyStored) {
            ASSERT_TRUE(keys.save("sk-1", c.assistant.service));
        }
        storeAssistant(c.assistant);
        const auto build = TovinApp::toolEngineBuilder(inputs, c.mockSet);
        const auto first = build();
        EXPECT_EQ(engineLine(first), c.expected);
        if (first) {
            EXPECT_NE(build(), first) << "every call makes a new engine";
        }
    }
}

TEST_F(EngineChoiceTest, TheDecisionClientOnlyWithoutScriptsOnlineKeyOrLocalAssistant) {
    const struct {
        const char* name;
        bool mock;
        std::optional<OnlineService> key;
        Provider provider;
        bool expected;
    } cases[] = {
        {"scripted replies", true, std::nullopt, Provider::online, false},
        {"a router key", false, OnlineService::openRouter, Provider::online, false},
        {"a local assistant", false, std::nullopt, Provider::local, false},
        {"otherwise", false, std::nullopt, Provider::online, true},
        {"a key of another service only", false, OnlineService::openAI, Provider::online, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const OnlineService service : {OnlineService::openRouter, OnlineService::openAI}) {
            keys.remove(service);
        }
        if (c.key) {
            ASSERT_TRUE(keys.save("sk-1", *c.key));
        }
        if (c.mock) {
            defaults->set("mock", "/nowhere");
        } else {
            defaults->remove("mock");
        }
        AssistantSettings assistant = AssistantSettings::defaults();
        assistant.provider = c.provider;
        storeAssistant(assistant);
        const auto decisions = TovinApp::makeDecisions(inputs);
        ASSERT_EQ(decisions != nullptr, c.expected);
        if (decisions) {
            const auto* client = dynamic_cast<const OskaDecisionClient*>(decisions.get());
            ASSERT_NE(client, nullptr);
            EXPECT_EQ(client->base().string(), "http://127.0.0.1:8092");
        }
    }
}

TEST_F(EngineChoiceTest, TheBaseEngineReplaysScriptsThatLoadElseAsksTheLocalServer) {
    test::TempDir scripts;
    std::ofstream(scripts / "bill.json")
        << R"({"match": "bill", "plan": ["Open the portal"], "steps": ["{\"done\": true}"]})";
    test::TempDir broken;
    std::ofstream(broken / "bad.json") << "{ not json";
    const struct {
        const char* name;
        std::optional<std::string> mock;
        bool scripted;
    } cases[] = {
        {"no scripts", std::nullopt, false},
        {"a folder of scripts", scripts.path().string(), true},
        {"a missing folder", (scripts / "missing").string(), false},
        {"a script that does not read", broken.path().string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mock) {
            defaults->set("mock", *c.mock);
        } else {
            defaults->remove("mock");
        }
        const auto engine = TovinApp::makeEngine(inputs);
        ASSERT_NE(engine, nullptr);
        if (c.scripted) {
            const auto* mock = dynamic_cast<const MockEngine*>(engine.get());
            ASSERT_NE(mock, nullptr);
            EXPECT_EQ(mock->scripts().size(), 1u);
        } else {
            const auto* local = dynamic_cast<const LocalServerEngine*>(engine.get());
            ASSERT_NE(local, nullptr);
            EXPECT_EQ(local->base().string(), "http://127.0.0.1:8090");
        }
    }
}

TEST_F(EngineChoiceTest, ABuiltOnlineEngineSendsTheModelInForceAtEachRequest) {
    test::LoopbackServer server;
    server.reply("POST", "/v1/chat/completions",
                 test::LoopbackReply::json(R"({"choices":[{"message":{"content":"ok"}}]})"));
    AssistantSettings assistant =
        onlineAssistant(OnlineService::custom, server.url("/v1"), "first-model");
    ASSERT_TRUE(keys.save("sk-1", OnlineService::custom));
    storeAssistant(assistant);
    const auto engine = TovinApp::toolEngineBuilder(inputs, false)();
    auto* online = dynamic_cast<CloudEngine*>(engine.get());
    ASSERT_NE(online, nullptr);

    EXPECT_EQ(online->generate({{ChatTurn::Role::user, "Hello"}}, false, 50, {}), "ok");
    assistant.model = "second-model";
    storeAssistant(assistant);
    EXPECT_EQ(online->generate({{ChatTurn::Role::user, "Hello again"}}, false, 50, {}), "ok");

    const auto requests = server.requestsFor("/v1/chat/completions");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(requests[0].body).at("model"), "first-model");
    EXPECT_EQ(nlohmann::json::parse(requests[1].body).at("model"), "second-model");
    EXPECT_EQ(requests[1].headers.value("Authorization"),
              std::optional<std::string>("Bearer sk-1"));
}

// With a proxy set, what goes to a server on this computer (the base engine, the decision
// service, a local model server) never reaches the proxy; the online service's requests do.
TEST_F(EngineChoiceTest, ServersOnThisComputerAreReachedWithoutTheProxy) {
    test::LoopbackServer proxy;  // records whatever reaches it
    test::LoopbackServer server;
    server.reply("POST", "/v1/chat/completions",
                 test::LoopbackReply::json(R"({"choices":[{"message":{"content":"ok"}}]})"));
    const test::ProxyVariable variable(proxy.url(""));
    inputs.http = nullptr;  // the app's own sessions

    // The base engine and the decision service have fixed ports: whatever answers there (most
    // likely nothing), the proxy must not be asked.
    try {
        TovinApp::makeEngine(inputs)->generate({{ChatTurn::Role::user, "Hi"}}, false, 5, {});
    } catch (const std::exception&) {
    }
    const auto decisions = TovinApp::makeDecisions(inputs);
    ASSERT_NE(decisions, nullptr);
    try {
        decisions->decide("a page", DecisionQuestions{}, {});
    } catch (const std::exception&) {
    }

    storeAssistant(localAssistant(App::other, "gemma", server.url(""),
                                  AssistantSettings::Reasoning::automatic));
    const auto built = TovinApp::toolEngineBuilder(inputs, false)();
    auto* local = dynamic_cast<LocalAssistantEngine*>(built.get());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->generate({{ChatTurn::Role::user, "Hello"}}, false, 50, {}), "ok");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(proxy.requestCount(), 0u) << proxy.requests().front().target;

    ASSERT_TRUE(keys.save("sk-1", OnlineService::custom));
    storeAssistant(onlineAssistant(OnlineService::custom, server.url("/v1"), "m"));
    const auto builtOnline = TovinApp::toolEngineBuilder(inputs, false)();
    auto* online = dynamic_cast<CloudEngine*>(builtOnline.get());
    ASSERT_NE(online, nullptr);
    try {
        online->generate({{ChatTurn::Role::user, "Hello"}}, false, 50, {});
    } catch (const std::exception&) {
        // The recording proxy answers no chat.
    }
    EXPECT_GE(proxy.requestCount(), 1u);
}

}  // namespace
}  // namespace tovin
