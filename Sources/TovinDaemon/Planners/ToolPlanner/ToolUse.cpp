#include <nlohmann/json.hpp>

#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Connectors/ConnectorTool.h"
#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/ContextFit.h"
#include "TovinCore/Engine/ContextUsage.h"
#include "TovinCore/Engine/ToolFit.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinCore/Skills/SkillMatch.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Planners/ToolPlanner/Conversation.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinOska/Prompts/TaskWeight.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

std::vector<ToolSpec> ToolPlanner::tools(const std::vector<ConnectorTool>& apps, bool commands,
                                         bool browsing, bool ownChrome, bool webSearch,
                                         const std::set<std::string, std::less<>>& denied,
                                         bool connect) {
    const ToolPrompts::NameSet* hidden = nullptr;
    if (ownChrome) {
        hidden = &ToolPrompts::stepBrowserTools();
    } else if (browsing) {
        hidden = &ToolPrompts::slowPageTools();
    }
    std::vector<ToolSpec> list;
    for (const ToolSpec& tool : ToolPrompts::tools()) {
        if (!hidden || !hidden->contains(tool.name)) {
            list.push_back(tool);
        }
    }
    if (!webSearch) {
        list.insert(list.end(), ToolPrompts::webTools().begin(), ToolPrompts::webTools().end());
    }
    list.push_back(ToolPrompts::researchTool());
    if (browsing) {
        list.push_back(ToolPrompts::browseTool());
    }
    if (commands) {
        list.push_back(ToolPrompts::commandTool());
    }
    if (!apps.empty()) {
        list.push_back(ToolPrompts::findAppTools());
        list.push_back(ToolPrompts::useAppTool());
    }
    if (connect) {
        list.push_back(ToolPrompts::connectApp());
    }
    std::erase_if(list, [&](const ToolSpec& tool) { return denied.contains(tool.name); });
    return list;
}

std::int64_t ToolPlanner::section(std::string_view text, std::string_view heading) {
    const std::size_t start = text.find(heading);
    if (start == std::string_view::npos) {
        return 0;
    }
    const std::size_t end = std::min(text.find("\n\n", start + heading.size()), text.size());
    return static_cast<std::int64_t>(text::characterCount(text.substr(start, end - start)));
}

bool ToolPlanner::weigh(const std::string& request, Conversation& conversation) {
    if (const auto known = conversation.weight(request)) {
        return *known;
    }
    const Clock::TimePoint since = Trace::now();
    bool light = false;
    std::string_view by;
    if (const auto guessed = TaskWeight::guess(request)) {
        light = *guessed;
        by = "words";
    } else {
        light = TaskWeight::shortQuestion(request);
        by = "short question";
    }
    Trace::event(
        "reasoning.weight",
        [&] {
            return nlohmann::json{{"request", request},
                                  {"simple", light},
                                  {"by", by},
                                  {"ms", Trace::milliseconds(since)}};
        },
        TaskScope::id());
    conversation.rememberWeight(light, request);
    return light;
}

std::optional<SkillGuide> ToolPlanner::pickSkill(std::string_view request,
                                                 const std::vector<SkillGuide>& skills) {
    const Clock::TimePoint since = Trace::now();
    std::optional<SkillGuide> pick;
    bool named = false;
    if (auto found = SkillMatch::named(request, skills)) {
        pick = std::move(found->skill);
        named = true;
    } else {
        pick = SkillMatch::best(request, skills);
    }
    Trace::event(
        "skill.pick",
        [&] {
            return nlohmann::json{{"request", request},
                                  {"skill", pick ? nlohmann::json(pick->name) : nlohmann::json()},
                                  {"by", named ? "person" : "words"},
                                  {"ms", Trace::milliseconds(since)}};
        },
        TaskScope::id());
    if (pick) {
        if (const Narration::Say say = Narration::sink()) {
            TaskStep step;
            step.id = Uuid::random();
            step.text = "Using the skill \u201C" + pick->title() + "\u201D";
            step.status = TaskStep::Status::done;
            step.date = Date::now();
            step.sender = TaskStep::Sender::assistant;
            step.icon = "wand.and.stars";
            say(TaskEvent::step(std::move(step)));
        }
    }
    return pick;
}

ContextUsage ToolPlanner::usage(const std::vector<AgentMessage>& messages,
                                const std::vector<ToolSpec>& tools, std::string_view system,
                                const std::vector<SkillGuide>& skills, bool onThisComputer,
                                std::optional<std::int64_t> contextLimit) {
    const std::string skillsText = ToolPrompts::skillsPart(skills, onThisComputer).value_or("");
    std::string_view task;
    if (messages.size() >= 2) {
        if (const auto* user = messages[1].as<AgentMessage::User>()) {
            task = user->text;
        }
    }
    const std::int64_t memory = section(task, "What you know about the person");
    const std::int64_t apps = section(task, "Connected app tools that may help");
    const auto systemLength = static_cast<std::int64_t>(text::characterCount(system));
    const auto skillsLength = static_cast<std::int64_t>(text::characterCount(skillsText));
    ContextUsage usage;
    usage.instructions =
        ContextUsage::units(std::max<std::int64_t>(0, systemLength - skillsLength));
    usage.skills = ContextUsage::units(skillsLength);
    usage.tools = ContextUsage::units(ToolFit::size(tools));
    usage.apps = ContextUsage::units(apps);
    usage.memory = ContextUsage::units(memory);
    usage.conversation = ContextUsage::units(
        std::max<std::int64_t>(0, ContextFit::size(messages) - systemLength - memory - apps));
    usage.limit = contextLimit;
    return usage;
}

}  // namespace tovin
