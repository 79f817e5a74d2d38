#include "TovinCore/Engine/Engines.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

// An engine with no JSON mode of its own: it records what generate() was asked.
class PlainEngine : public InferenceEngine {
  public:
    std::string generate(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                         std::stop_token) override {
        lastTurns = turns;
        lastLarge = large;
        lastMaxTokens = maxTokens;
        return "{\"answer\": " + std::to_string(++calls) + "}";
    }

    std::vector<ChatTurn> lastTurns;
    bool lastLarge = false;
    int lastMaxTokens = 0;
    int calls = 0;
};

// An engine with its own JSON mode, which records the keys it was given.
class JsonEngine : public PlainEngine {
  public:
    using InferenceEngine::generateJSON;
    std::string generateJSON(const std::vector<ChatTurn>&, bool, int,
                             const std::optional<std::set<std::string>>& keys,
                             std::stop_token) override {
        lastKeys = keys;
        return "{}";
    }
    std::optional<std::set<std::string>> lastKeys = std::set<std::string>{"unset"};
};

TEST(EnginesTest, GenerateJsonFallsBackToGenerateWithTheSameArguments) {
    PlainEngine engine;
    InferenceEngine& asEngine = engine;
    const std::vector<ChatTurn> turns{{ChatTurn::Role::system, "Answer in JSON."},
                                      {ChatTurn::Role::user, "Is it done?"}};

    const std::string answer =
        asEngine.generateJSON(turns, true, 300, std::set<std::string>{"done"}, {});
    EXPECT_EQ(answer, "{\"answer\": 1}");
    EXPECT_EQ(engine.lastTurns, turns);
    EXPECT_TRUE(engine.lastLarge);
    EXPECT_EQ(engine.lastMaxTokens, 300);

    EXPECT_EQ(asEngine.generateJSON(turns, false, 20, {}), "{\"answer\": 2}");
    EXPECT_FALSE(engine.lastLarge);
    EXPECT_EQ(engine.lastMaxTokens, 20);
}

TEST(EnginesTest, GenerateJsonWithoutKeysAsksTheKeyedFormWithNone) {
    JsonEngine engine;
    EXPECT_EQ(engine.generateJSON({{ChatTurn::Role::user, "x"}}, false, 10, {}), "{}");
    EXPECT_FALSE(engine.lastKeys);
    EXPECT_EQ(engine.calls, 0);  // its own JSON mode answered, not generate()
}

// An engine like the built-in assistant: both conversation shapes and two capabilities.
class FullEngine : public InferenceEngine, public ToolCallingEngine, public ContextLimited {
  public:
    std::string generate(const std::vector<ChatTurn>&, bool, int, std::stop_token) override {
        return "";
    }
    AgentReply respond(const std::vector<AgentMessage>&, const std::vector<ToolSpec>&, bool, int,
                       std::stop_token) override {
        return AgentReply(std::nullopt, {}, 0, 0);
    }
    std::optional<std::int64_t> contextLimit() const override { return 32768; }
};

TEST(EnginesTest, CapabilitiesAreFoundOnTheSameEngine) {
    const std::shared_ptr<InferenceEngine> engine = std::make_shared<FullEngine>();
    const auto limited = engineCapability<ContextLimited>(engine);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->contextLimit(), 32768);
    EXPECT_TRUE(engineCapability<ToolCallingEngine>(engine));
    EXPECT_FALSE(engineCapability<SharedStart>(engine));
    EXPECT_FALSE(engineCapability<ContextLimited>(
        std::shared_ptr<InferenceEngine>(std::make_shared<PlainEngine>())));
}

}  // namespace
}  // namespace tovin
