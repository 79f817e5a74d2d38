#include <nlohmann/json.hpp>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Actions/FileOperation.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Connectors/AppToolIndex.h"
#include "TovinCore/Connectors/ConnectorToolTable.h"
#include "TovinCore/Engine/ToolCall.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Planners/OskaChecks.h"
#include "TovinDaemon/Planners/OskaPlanner.h"
#include "TovinDaemon/Planners/ToolPlanner/Conversation.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinDaemon/Planners/ToolPlanner/TurnState.h"
#include "TovinOska/Plan/PlanParseError.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinOska/Prompts/SpecialistPrompts.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

constexpr std::string_view kDispatchSameThing =
    "Tovin kept trying the same thing. Try asking in other words.";

// The arguments as an object; anything else reads as an empty one.
nlohmann::json dispatchArguments(const ToolCall& call) {
    nlohmann::json parsed = tryParseJson(call.arguments).value_or(nlohmann::json());
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

std::optional<std::string> dispatchText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::string dispatchFileName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

const std::set<std::string, std::less<>>& ToolPlanner::batchableTools() {
    static const std::set<std::string, std::less<>> names{
        "research",  "web_search",     "web_fetch",   "read_file",  "list_folder", "find_files",
        "use_skill", "find_app_tools", "update_plan", "write_file", "make_folder", "make_file"};
    return names;
}

bool ToolPlanner::batchable(const std::vector<ToolCall>& calls) {
    return std::all_of(calls.begin(), calls.end(),
                       [](const ToolCall& call) { return batchableTools().contains(call.name); });
}

std::optional<PlannedStep> ToolPlanner::dispatch(Step& step, const ToolCall& given,
                                                 const std::vector<ConnectorTool>& apps,
                                                 bool connect, std::stop_token stop) {
    const auto answer = [&](const ToolCall& call, const std::string& result, bool free = false) {
        conversation_->handled(call, result);
        return goOn(step, TurnNote::cleared, {}, free);
    };

    switch (conversation_->guardCheck(given)) {
        case LoopGuard::Verdict::warn:
            return answer(given, ToolPrompts::repeated(given.name));
        case LoopGuard::Verdict::stop: {
            Trace::event(
                "loop.guard",
                [&] {
                    return nlohmann::json{{"call", given.name}, {"arguments", given.arguments}};
                },
                TaskScope::id());
            if (step.sentAnswerOnly) {
                return PlannedStep::giveUp(std::string(kDispatchSameThing));
            }
            conversation_->handled(given, ToolPrompts::repeated(given.name));
            ++step.pass;
            if (step.answerOnly) {
                return PlannedStep::giveUp(std::string(kCouldntDecide));
            }
            step.answerOnly = true;
            step.note = std::string(ToolPrompts::answerNow);
            return std::nullopt;
        }
        case LoopGuard::Verdict::proceed:
            break;
    }

    if (denied_.contains(given.name)) {
        return answer(given, SpecialistPrompts::notAllowed(given.name));
    }

    const std::vector<ToolSpec> offer = offered(apps, connect);
    const ToolCall call = repaired(given, offer);
    // The app tools by the names the model was shown (a tool whose plain name another's takes
    // is shown with a suffix), and by their plain and earlier names.
    const ConnectorToolTable appTable(apps);
    const ConnectorTool* connectorTool = appTable.tool(call.name);
    if (connectorTool == nullptr) {
        const auto plain = std::find_if(apps.begin(), apps.end(), [&](const ConnectorTool& t) {
            return t.isCalled(call.name);
        });
        connectorTool = plain == apps.end() ? nullptr : &*plain;
    }
    if (connectorTool == nullptr) {
        if (const auto problem = argumentProblem(call, offer)) {
            return answer(call, *problem);
        }
    } else {
        return ToolPrompts::step(call, *connectorTool);
    }

    if (call.name == "find_app_tools") {
        const std::string query = dispatchText(dispatchArguments(call), "query").value_or("");
        std::vector<ConnectorTool> ranked = AppToolIndex::rank(apps, query);
        if (ranked.size() > AppToolIndex::offered) {
            ranked.resize(AppToolIndex::offered);
        }
        return answer(call, ToolPrompts::foundAppTools(appTable.subset(ranked)));
    }
    if (call.name == "use_app_tool") {
        const nlohmann::json arguments = dispatchArguments(call);
        const std::string wanted = dispatchText(arguments, "tool").value_or("");
        const ConnectorTool* tool = appTable.called(wanted);
        if (tool == nullptr) {
            return answer(call, "No connected app tool is called " + wanted +
                                    ". Use find_app_tools to find the right one.");
        }
        std::string inner = "{}";
        if (const auto value = arguments.find("arguments");
            value != arguments.end() && (value->is_object() || value->is_array())) {
            try {
                inner = value->dump();
            } catch (const nlohmann::json::exception&) {
                inner = "{}";
            }
        }
        return ToolPrompts::step(ToolCall{call.id, tool->toolName(), inner}, *tool);
    }
    if (viewsLocalPage(call, step.current, conversation_->savedPage())) {
        return answer(call, std::string(ToolPrompts::inPreview));
    }
    if (call.name == "research") {
        return answer(call, lookInto(call, step.current, stop), true);
    }
    if (!webSearch_ && (call.name == "web_search" || call.name == "web_fetch")) {
        return answer(call,
                      lookUp(call, contextLimit(), pages_.get(), step.current, search_.get(), stop),
                      true);
    }
    if (call.name == "use_skill") {
        const std::optional<std::string> name = dispatchText(dispatchArguments(call), "name");
        const SkillGuide* skill = nullptr;
        if (name) {
            for (const SkillGuide& guide : skills_) {
                if (guide.name == *name) {
                    skill = &guide;
                    break;
                }
            }
        }
        if (skill) {
            TaskStep used;
            used.id = Uuid::random();
            used.text = "Using the skill \u201C" + skill->title() + "\u201D";
            used.status = TaskStep::Status::done;
            used.date = Date::now();
            used.sender = TaskStep::Sender::assistant;
            used.icon = "wand.and.stars";
            Narration::say(TaskEvent::step(std::move(used)));
        }
        return answer(call, ToolPrompts::skill(skill));
    }
    if (call.name == "update_plan") {
        std::vector<PlanItem> items = plan(call);
        Narration::say(TaskEvent::plan(items));
        std::size_t proven = 0;
        std::size_t unproven = 0;
        for (const PlanItem& item : items) {
            if (item.proven()) {
                ++proven;
            } else if (item.done) {
                ++unproven;
            }
        }
        std::string result = "Plan saved: " + std::to_string(proven) + " of " +
                             std::to_string(items.size()) + " done.";
        if (unproven > 0) {
            result +=
                " " + std::to_string(unproven) + " marked done without evidence count as open.";
        }
        result += " Continue.";
        conversation_->keep(std::move(items));
        return answer(call, result);
    }

    std::optional<PlannedStep> planned;
    try {
        planned = ToolPrompts::step(call, *step.observation);
    } catch (const PlanParseError& error) {
        if (error.kind() == PlanParseError::Case::staleLook) {
            const auto* current = std::get_if<std::optional<std::string>>(&error.payload());
            return answer(call, staleLook(current ? *current : std::nullopt));
        }
        const std::string said = "Couldn\u2019t use that: " + reason(error) + " Try again.";
        if (error.kind() == PlanParseError::Case::badLabel ||
            error.kind() == PlanParseError::Case::notAControl) {
            if (std::optional<PlannedStep::Act> meant = PlanParser::unseen(
                    [&call](const ScreenSnapshot& on) { return ToolPrompts::step(call, on); },
                    *step.observation)) {
                step.refused.push_back({std::move(meant->action), meant->status, said});
            }
        }
        return answer(call, said);
    } catch (const std::exception& error) {
        return answer(call, "Couldn\u2019t use that: " + reason(error) + " Try again.");
    }
    if (const auto* act = planned->as<PlannedStep::Act>()) {
        if (OskaChecks::typesCredentials(act->action, *step.observation)) {
            return PlannedStep::askForHelp(
                HelpRequest::login(OskaPlanner::signInSite(*step.observation)),
                "Waiting for you to sign in");
        }
        if (const auto source = OskaChecks::unreadSource(act->action, *step.history)) {
            return PlannedStep::act(ComputerAction::file(FileOperation::read(*source)),
                                    "Reading " + dispatchFileName(*source));
        }
    }
    return planned;
}

}  // namespace tovin
