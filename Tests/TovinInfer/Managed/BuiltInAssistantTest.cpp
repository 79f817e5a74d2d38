#include <gtest/gtest.h>

#include <algorithm>

#include "TovinCore/Engine/ContextFit.h"
#include "TovinCore/Engine/ToolFit.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"

namespace tovin {
namespace {

std::vector<ToolSpec> manyTools(int count) {
    std::vector<ToolSpec> tools;
    for (int i = 0; i < count; ++i) {
        tools.push_back({"app" + std::to_string(i) + "__act", std::string(400, 'd'),
                         R"({"type":"object","properties":{}})"});
    }
    return tools;
}

// A task whose tool outputs are far too long for a small window, so that fitting cuts it.
std::vector<AgentMessage> longTask(const std::string& request) {
    std::vector<AgentMessage> messages{AgentMessage::system("rules"), AgentMessage::user(request)};
    for (int step = 0; step < 20; ++step) {
        const std::string id = "c" + std::to_string(step);
        messages.push_back(AgentMessage::assistant(std::nullopt, {{id, "read", "{}"}}));
        messages.push_back(AgentMessage::tool(id, std::string(5000, 'x')));
    }
    return messages;
}

TEST(BuiltInAssistantTest, BudgetsAndTheToolsShare) {
    struct Case {
        std::int64_t context;
        int maxTokens;
        std::int64_t reserve;
        std::int64_t characters;
    };
    for (const Case& c : std::vector<Case>{
             {16384, 0, 4096, 36864},
             {16384, -5, 4096, 36864},
             {1000, 4096, 250, 2250},
             {32768, 1024, 1024, 95232},
             {0, 100, 0, 0},
         }) {
        const auto budget = BuiltInAssistant::budget(c.context, c.maxTokens);
        EXPECT_EQ(budget.reserve, c.reserve) << c.context << "/" << c.maxTokens;
        EXPECT_EQ(budget.characters, c.characters) << c.context << "/" << c.maxTokens;
    }
    const auto fitted =
        BuiltInAssistant::fit({AgentMessage::user("hello")}, manyTools(200), 16384, 0);
    EXPECT_LT(fitted.tools.size(), 200U);
    EXPECT_LE(ToolFit::size(fitted.tools), 18432);
    EXPECT_EQ(fitted.messages, (std::vector<AgentMessage>{AgentMessage::user("hello")}));
}

// A later turn that names an app (a tool's result, say) leaves the tools of the task as they were:
// a change would make the engine read the whole conversation again.
TEST(BuiltInAssistantTest, TheToolsOfATaskStayTheSameFromStepToStep) {
    std::vector<AgentMessage> messages{AgentMessage::system("rules"),
                                       AgentMessage::user("write with app3 please")};
    const auto first = BuiltInAssistant::fit(messages, manyTools(200), 16384, 0);
    ASSERT_LT(first.tools.size(), 200U);
    messages.push_back(AgentMessage::assistant(std::nullopt, {{"c1", "read", "{}"}}));
    messages.push_back(AgentMessage::user("app150 and app199 answered"));
    const auto second = BuiltInAssistant::fit(messages, manyTools(200), 16384, 0);
    EXPECT_EQ(second.tools, first.tools);
}

TEST(BuiltInAssistantTest, TheCutPointsOfAtMost33ConversationsAreKept) {
    std::vector<std::size_t> counts;
    for (int task = 0; task < 40; ++task) {
        const auto messages = longTask("task " + std::to_string(task));
        const auto fitted = BuiltInAssistant::fit(messages, {}, 20000, 1000);
        ASSERT_LT(ContextFit::size(fitted.messages), ContextFit::size(messages));
        counts.push_back(BuiltInAssistant::rememberedCuts());
    }
    // Growing one by one up to 33, then emptied before the next is stored.
    const auto full = std::find(counts.begin(), counts.end(), 33U);
    ASSERT_NE(full, counts.end());
    ASSERT_NE(full + 1, counts.end());
    EXPECT_EQ(*(full + 1), 1U);
    EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 33U);
}

TEST(BuiltInAssistantTest, EveryTaskOpensTheSameWay) {
    const auto system = AgentMessage::system("rules");
    const auto user = AgentMessage::user("book a table");
    const auto opening = AgentMessage::user("A new task for Tovin follows.");
    using Messages = std::vector<AgentMessage>;
    EXPECT_EQ(BuiltInAssistant::opened({system, user}), (Messages{system, opening, user}));
    EXPECT_EQ(BuiltInAssistant::opened({system}), (Messages{system, opening}));
    EXPECT_EQ(BuiltInAssistant::opened({user, system}), (Messages{user, system}));
    EXPECT_EQ(BuiltInAssistant::opened({}), Messages{});
}

}  // namespace
}  // namespace tovin
