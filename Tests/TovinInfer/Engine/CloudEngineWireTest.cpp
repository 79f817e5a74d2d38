#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TovinCore/Engine/InferenceError.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Engine/LocalServerEngine.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {
namespace {

using nlohmann::json;
using Reasoning = AssistantSettings::Reasoning;

TEST(CloudEngineWireTest, PlainBodyHasExactlyItsKeys) {
    std::vector<ChatTurn> turns{{ChatTurn::Role::system, "Be brief."},
                                {ChatTurn::Role::user, "Hi"}};
    json plain = CloudEngine::body(turns, "m", 64, false);
    EXPECT_EQ(plain, json::parse(R"({"model":"m","max_tokens":64,"temperature":0,
        "messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}]})"));
    EXPECT_TRUE(plain["temperature"].is_number_integer());
    json asJson = CloudEngine::body(turns, "m", 64, true);
    EXPECT_EQ(asJson["response_format"], json::parse(R"({"type":"json_object"})"));
    EXPECT_EQ(asJson.size(), 5u);
}

TEST(CloudEngineWireTest, ToolBodyToolsWebToolsAndLimit) {
    json empty = CloudEngine::toolBody({AgentMessage::user("go")}, {}, false, "m", 0);
    EXPECT_EQ(empty["tools"], json::array());
    EXPECT_EQ(empty["parallel_tool_calls"], true);
    EXPECT_FALSE(empty.contains("max_tokens"));
    EXPECT_FALSE(empty.contains("temperature"));

    json full = CloudEngine::toolBody(
        {AgentMessage::user("go")}, {{"a", "first", R"({"type":"object"})"}, {"b", "second", "{}"}},
        true, "m", 100);
    ASSERT_EQ(full["tools"].size(), 4u);
    EXPECT_EQ(full["tools"][0]["function"]["parameters"], json::parse(R"({"type":"object"})"));
    EXPECT_EQ(full["tools"][1]["function"]["name"], "b");
    EXPECT_EQ(full["tools"][2]["type"], "openrouter:web_search");
    EXPECT_EQ(full["tools"][3]["type"], "openrouter:web_fetch");
    EXPECT_EQ(full["max_tokens"], 100);

    EXPECT_THROW(CloudEngine::toolBody({}, {{"bad", "", "{nope"}}, false, "m", 0), DecodingError);
}

TEST(CloudEngineWireTest, CacheMarkOnlyForAnthropicFirstSystemMessage) {
    std::vector<AgentMessage> messages{AgentMessage::user("u"), AgentMessage::system("one"),
                                       AgentMessage::system("two")};
    json marked = CloudEngine::toolBody(messages, {}, false, "anthropic/claude", 0);
    EXPECT_EQ(marked["messages"][1]["content"], json::parse(R"([{"type":"text","text":"one",
        "cache_control":{"type":"ephemeral"}}])"));
    EXPECT_EQ(marked["messages"][2]["content"], "two");
    for (const char* model : {"openai/gpt", "x/anthropic/claude"}) {
        json plain = CloudEngine::toolBody(messages, {}, false, model, 0);
        EXPECT_EQ(plain["messages"][1]["content"], "one") << model;
    }
    json noSystem = CloudEngine::toolBody({AgentMessage::user("u")}, {}, false, "anthropic/c", 0);
    EXPECT_EQ(noSystem["messages"][0]["content"], "u");
}

TEST(CloudEngineWireTest, WireForms) {
    EXPECT_EQ(CloudEngine::wire(AgentMessage::assistant(std::nullopt, {})),
              json::parse(R"({"role":"assistant","content":""})"));
    EXPECT_EQ(CloudEngine::wire(AgentMessage::assistant("t", {{"c1", "f", R"({"x":1})"}},
                                                        R"([{"type":"reasoning.text"}])")),
              json::parse(R"({"role":"assistant","content":"t",
                  "reasoning_details":[{"type":"reasoning.text"}],
                  "tool_calls":[{"id":"c1","type":"function",
                                 "function":{"name":"f","arguments":"{\"x\":1}"}}]})"));
    EXPECT_FALSE(CloudEngine::wire(AgentMessage::assistant("t", {}, "not json"))
                     .contains("reasoning_details"));
    EXPECT_EQ(CloudEngine::wire(AgentMessage::tool("c1", "done")),
              json::parse(R"({"role":"tool","tool_call_id":"c1","content":"done"})"));
}

TEST(CloudEngineWireTest, ApplyReasoningByLevelAndService) {
    struct Case {
        Reasoning level;
        OnlineService service;
        const char* added;
    };
    const Case cases[] = {
        {Reasoning::automatic, OnlineService::openRouter, "{}"},
        {Reasoning::automatic, OnlineService::openAI, "{}"},
        {Reasoning::off, OnlineService::openRouter, R"({"reasoning":{"enabled":false}})"},
        {Reasoning::off, OnlineService::openAI, "{}"},
        {Reasoning::low, OnlineService::openRouter, R"({"reasoning":{"effort":"low"}})"},
        {Reasoning::medium, OnlineService::groq, R"({"reasoning_effort":"medium"})"},
        {Reasoning::high, OnlineService::custom, R"({"reasoning_effort":"high"})"},
    };
    for (const auto& c : cases) {
        json body = json::object();
        CloudEngine::apply(c.level, body, c.service);
        EXPECT_EQ(body, json::parse(c.added)) << c.added;
    }
}

TEST(CloudEngineWireTest, Adaptations) {
    struct Case {
        const char* body;
        std::optional<const char*> lowest;
        std::optional<const char*> without;
        std::optional<const char*> exa;
    };
    const Case cases[] = {
        {R"({"reasoning":{"effort":"high"}})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"reasoning":{"enabled":true}})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"reasoning":{"enabled":false},"m":1})", R"({"reasoning":{"effort":"low"},"m":1})",
         R"({"m":1})", std::nullopt},
        {R"({"tools":[{"type":"function","function":{}},{"type":"openrouter:web_search"}]})",
         std::nullopt, std::nullopt,
         R"({"tools":[{"type":"function","function":{}},
             {"type":"openrouter:web_search","parameters":{"engine":"exa"}}]})"},
        {R"({"tools":[{"type":"openrouter:web_fetch","parameters":{"engine":"exa","max_uses":6}}]})",
         std::nullopt, std::nullopt, std::nullopt},
        {R"({"tools":[]})", std::nullopt, std::nullopt, std::nullopt},
    };
    auto parsed = [](std::optional<const char*> text) -> std::optional<json> {
        return text ? std::optional<json>(json::parse(*text)) : std::nullopt;
    };
    for (const auto& c : cases) {
        json body = json::parse(c.body);
        EXPECT_EQ(CloudEngine::lowestThinking(body), parsed(c.lowest)) << c.body;
        EXPECT_EQ(CloudEngine::withoutThinkingOff(body), parsed(c.without)) << c.body;
        EXPECT_EQ(CloudEngine::withExa(body), parsed(c.exa)) << c.body;
    }
}

TEST(CloudEngineWireTest, ReplyReadsTextCallsAndCounts) {
    AgentReply reply =
        CloudEngine::reply(R"({"model":"vendor/m","choices":[{"finish_reason":"length",
        "message":{"content":"  Hello \n","tool_calls":[
          {"id":"c1","function":{"name":"open","arguments":""}},
          {"id":"c2","function":{"arguments":"{}"}},
          {"function":{"name":"close","arguments":"{\"a\":1}"}},
          {"id":"c3","function":{"name":"look","arguments":{"app":"Calculator"}}}]}}],
        "usage":{"prompt_tokens":10,"completion_tokens":5,"cost":1,
                 "prompt_tokens_details":{"cached_tokens":0},
                 "server_tool_use_details":{"web_search_requests":2,"web_fetch_requests":1}}})");
    EXPECT_EQ(reply.text, "Hello");
    EXPECT_TRUE(reply.cutOff);
    ASSERT_EQ(reply.calls.size(), 3u);
    // Arguments given as the object itself, as some servers do.
    EXPECT_EQ(reply.calls[2], (ToolCall{"c3", "look", R"({"app":"Calculator"})"}));
    EXPECT_EQ(reply.calls[0], (ToolCall{"c1", "open", "{}"}));
    EXPECT_EQ(reply.calls[1].name, "close");
    auto id = Uuid::parse(reply.calls[1].id);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->string(), reply.calls[1].id);  // upper case
    EXPECT_EQ(reply.webSearches, 2);
    EXPECT_EQ(reply.pagesRead, 1);
    ASSERT_TRUE(reply.usage);
    EXPECT_EQ(reply.usage->assistant, "vendor/m");
    EXPECT_EQ(reply.usage->read, 10);
    EXPECT_EQ(reply.usage->wrote, 5);
    EXPECT_EQ(reply.usage->reused, std::nullopt);
    EXPECT_EQ(reply.usage->cost, 1.0);

    AgentReply bare = CloudEngine::reply(
        R"({"choices":[{"finish_reason":"stop","message":{"content":" \n "}}]})");
    EXPECT_EQ(bare.text, std::nullopt);
    EXPECT_FALSE(bare.cutOff);
    EXPECT_EQ(bare.usage, std::nullopt);
    EXPECT_EQ(bare.webSearches, 0);
}

TEST(CloudEngineWireTest, ThinkingFromReasoningOrDetails) {
    AgentReply reply = CloudEngine::reply(R"({"choices":[{"message":{"reasoning":"  ",
        "reasoning_details":[{"summary":"A"},{"text":"B"},{"summary":5,"text":"C"}]}}]})");
    EXPECT_EQ(reply.thinking, "A\n\nB");
    EXPECT_EQ(reply.reasoningDetails, R"([{"summary":"A"},{"text":"B"},{"summary":5,"text":"C"}])");
    EXPECT_EQ(CloudEngine::thinking(json::parse(R"({"reasoning":" why "})")), "why");
    EXPECT_EQ(CloudEngine::thinking(json::object()), std::nullopt);
}

TEST(CloudEngineWireTest, ReplyErrors) {
    for (const char* bad : {R"({"choices":[]})", R"([1])", R"({"choices":[{"text":"x"}]})"}) {
        EXPECT_THROW(CloudEngine::reply(bad), InferenceError) << bad;
    }
    EXPECT_THROW(CloudEngine::reply("not json"), DecodingError);
    // Details nested 100,000 deep would overflow the stack when written back: not read at all.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_THROW(
        CloudEngine::reply(R"({"choices":[{"message":{"content":"x","reasoning_details":)" + deep +
                           "}}]}"),
        DecodingError);
}

TEST(LocalServerEngineTest, ContentOfAWholeReply) {
    EXPECT_EQ(LocalServerEngine::content(R"({"choices":[{"message":{"content":""}}]})"), "");
    EXPECT_EQ(LocalServerEngine::content(R"({"choices":[{"message":{"content":" x "}}]})"), " x ");
    for (const char* bad : {R"({"choices":[]})", R"({"choices":[{"message":{"content":null}}]})"}) {
        try {
            LocalServerEngine::content(bad);
            ADD_FAILURE() << bad;
        } catch (const InferenceError& error) {
            EXPECT_EQ(error, InferenceError::badReply());
        }
    }
    EXPECT_THROW(LocalServerEngine::content("plain text"), DecodingError);
}

TEST(LocalServerEngineTest, OnlyLoopbackBases) {
    // The preset names a GGUF build, which the servers of this computer run.
    EXPECT_EQ(LocalServerEngine::Models::qwen3VL(),
              (LocalServerEngine::Models{"Qwen/Qwen3-VL-8B-Instruct-GGUF",
                                         "Qwen/Qwen3-VL-8B-Instruct-GGUF"}));
    for (const char* good : {"http://127.0.0.1:8090", "http://localhost:1/"}) {
        EXPECT_NO_THROW(
            LocalServerEngine(*Url::parse(good), LocalServerEngine::Models::qwen3VL(), nullptr))
            << good;
    }
    for (const char* bad : {"http://192.168.1.2:8090", "http://example.com", "http://[::1]:8090"}) {
        try {
            LocalServerEngine(*Url::parse(bad), LocalServerEngine::Models::qwen3VL(), nullptr);
            ADD_FAILURE() << bad;
        } catch (const InferenceError& error) {
            ASSERT_TRUE(error.as<InferenceError::NotLocal>()) << bad;
        }
    }
}

}  // namespace
}  // namespace tovin
