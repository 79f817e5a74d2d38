#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/RecordedTrace.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Connectors/ConnectorTool.h"
#include "TovinCore/Engine/ContextUsage.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinDaemon/Planners/ToolPlanner/Conversation.h"
#include "TovinOska/Prompts/TaskWeight.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

std::vector<std::string> toolUseNames(const std::vector<ToolSpec>& tools) {
    std::vector<std::string> names;
    for (const ToolSpec& tool : tools) {
        names.push_back(tool.name);
    }
    return names;
}

bool toolUseHas(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ToolUseTest, ToolList) {
    const auto base = toolUseNames(ToolPlanner::tools({}, false, false, false, false, {}, false));
    ASSERT_EQ(base.size(), 26u);
    EXPECT_EQ(std::vector<std::string>(base.begin(), base.begin() + 23),
              toolUseNames(ToolPrompts::tools()));
    EXPECT_EQ(std::vector<std::string>(base.end() - 3, base.end()),
              (std::vector<std::string>{"web_search", "web_fetch", "research"}));

    const auto chrome = toolUseNames(ToolPlanner::tools({}, false, true, true, false, {}, false));
    for (const std::string& name : ToolPrompts::stepBrowserTools()) {
        EXPECT_FALSE(toolUseHas(chrome, name)) << name;
    }
    EXPECT_EQ(chrome.back(), "browse");
    const auto own = toolUseNames(ToolPlanner::tools({}, false, true, false, false, {}, false));
    EXPECT_TRUE(toolUseHas(own, "open_page"));
    EXPECT_FALSE(toolUseHas(own, "type_text"));

    const auto searching =
        toolUseNames(ToolPlanner::tools({}, false, false, false, true, {}, false));
    EXPECT_FALSE(toolUseHas(searching, "web_search") || toolUseHas(searching, "web_fetch"));
    EXPECT_EQ(searching.back(), "research");

    const auto denied = toolUseNames(
        ToolPlanner::tools({}, true, false, false, false, {"research", "give_up"}, false));
    EXPECT_EQ(denied.size(), 25u);
    EXPECT_FALSE(toolUseHas(denied, "research") || toolUseHas(denied, "give_up"));

    ConnectorTool app;
    app.connector = "notes";
    app.name = "add";
    const auto withApps =
        toolUseNames(ToolPlanner::tools({app}, true, false, false, false, {}, true));
    EXPECT_EQ(
        std::vector<std::string>(withApps.end() - 4, withApps.end()),
        (std::vector<std::string>{"run_command", "find_app_tools", "use_app_tool", "connect_app"}));
}

TEST(ToolUseTest, SectionsAndUsage) {
    const std::string heading = "What you know about the person";
    EXPECT_EQ(ToolPlanner::section("Task: x", heading), 0);
    EXPECT_EQ(ToolPlanner::section("Task: x\n\n" + heading, heading), 30);
    EXPECT_EQ(ToolPlanner::section("Task: x\n\n" + heading + "\n\nmore", heading), 30);
    EXPECT_EQ(ToolPlanner::section(heading + ":\n- likes tea\n\nToday", heading), 43);

    const std::string system(100, 's');
    const ContextUsage empty = ToolPlanner::usage({}, {}, system, {}, false, std::nullopt);
    EXPECT_EQ(empty.instructions, 34);
    EXPECT_EQ(empty.skills, 0);
    EXPECT_EQ(empty.apps + empty.memory + empty.conversation + empty.tools, 0);
    EXPECT_EQ(empty.limit, std::nullopt);

    const std::vector<AgentMessage> messages = {
        AgentMessage::system(system),
        AgentMessage::user("Task: x\n\n" + heading + ":\n- likes tea\n\nToday")};
    const ContextUsage turn =
        ToolPlanner::usage(messages, ToolPrompts::webTools(), system,
                           {SkillGuide("trip", "Plan trips", "b", false)}, true, 8192);
    const auto skillsLength = static_cast<std::int64_t>(
        ToolPrompts::skillsPart({SkillGuide("trip", "Plan trips", "b", false)}, true)->size());
    EXPECT_EQ(turn.skills, ContextUsage::units(skillsLength));
    EXPECT_EQ(turn.memory, ContextUsage::units(43));
    EXPECT_EQ(turn.apps, 0);
    EXPECT_GT(turn.tools, 0);
    EXPECT_GT(turn.conversation, 0);
    EXPECT_EQ(turn.limit, 8192);
}

TEST(ToolUseTest, WeighIsGuessedOncePerRequest) {
    test::RecordedTrace trace;
    ToolPlanner::Conversation conversation(false);
    const std::string request = "What time is it in Tokyo?";
    const bool expected = TaskWeight::guess(request).value_or(TaskWeight::shortQuestion(request));
    EXPECT_EQ(ToolPlanner::weigh(request, conversation), expected);
    EXPECT_EQ(ToolPlanner::weigh(request, conversation), expected);
    const auto events = trace.events("reasoning.weight");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["request"], request);
    EXPECT_EQ(events[0]["simple"], expected);
    EXPECT_EQ(events[0]["by"], TaskWeight::guess(request) ? "words" : "short question");
}

TEST(ToolUseTest, PickSkill) {
    test::RecordedTrace trace;
    const std::vector<SkillGuide> skills = {SkillGuide("trip-plan", "Plan a trip", "b", false),
                                            SkillGuide("invoices", "Save invoices", "b", false)};
    std::vector<std::string> narrated;
    {
        Narration::Binding sink([&](const TaskEvent& event) {
            narrated.push_back(event.as<TaskEvent::Step>()->step.text);
        });
        const auto pick = ToolPlanner::pickSkill("/trip-plan save my invoices", skills);
        ASSERT_TRUE(pick);
        EXPECT_EQ(pick->name, "trip-plan");
        EXPECT_EQ(ToolPlanner::pickSkill("hello", {}), std::nullopt);
    }
    EXPECT_EQ(narrated, (std::vector<std::string>{"Using the skill \u201CTrip plan\u201D"}));
    const auto events = trace.events("skill.pick");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["by"], "person");
    EXPECT_EQ(events[0]["skill"], "trip-plan");
    EXPECT_EQ(events[1]["by"], "words");
    EXPECT_TRUE(events[1]["skill"].is_null());
}

}  // namespace
}  // namespace tovin
