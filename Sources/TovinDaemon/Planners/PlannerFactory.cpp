#include "TovinDaemon/Planners/PlannerFactory.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Settings/WebSearchProvider.h"
#include "TovinCore/Skills/SkillLibrary.h"
#include "TovinCore/Specialists/SpecialistList.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Planners/HybridPlanner.h"
#include "TovinDaemon/Planners/OskaPlanner.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinOska/Prompts/SpecialistPrompts.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Concurrency/TaskContext.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {

namespace {

// The switched-off permission kinds, as the rules name them.
std::vector<std::string> factoryOff(const Specialist::Permissions& permissions) {
    std::vector<std::string> off;
    for (const auto kind :
         {Specialist::Permissions::Kind::browser, Specialist::Permissions::Kind::files,
          Specialist::Permissions::Kind::commands, Specialist::Permissions::Kind::memory}) {
        if (!permissions[kind]) {
            off.push_back(text::lowercased(Specialist::Permissions::label(kind)));
        }
    }
    return off;
}

// What one recall race shares between the caller and the search, which may outlive the caller.
struct FactoryRecallRace {
    std::mutex mutex;
    std::optional<std::vector<MemoryItem>> found;
    std::stop_source searchStop;
    std::stop_source answered;  // wakes the caller's timer
};

}  // namespace

// ---- Permitted actions ------------------------------------------------------------------------

PermittedPlanner::PermittedPlanner(std::shared_ptr<Planner> inner,
                                   Specialist::Permissions permissions, std::string reason)
    : inner_(std::move(inner)), permissions_(permissions), reason_(std::move(reason)) {}

PlannedStep PermittedPlanner::next(const std::string& request,
                                   const std::vector<StepRecord>& history,
                                   const ScreenSnapshot& observation,
                                   const std::optional<std::string>& hint, std::stop_token stop) {
    PlannedStep step = inner_->next(request, history, observation, hint, stop);
    if (const auto* act = step.as<PlannedStep::Act>()) {
        const std::string_view kind = act->action.caseName();
        const bool fileAction = kind == "file";
        const bool webAction = kind == "open" || kind == "browse" || kind == "download";
        if ((fileAction && !permissions_.files) || (webAction && !permissions_.browser)) {
            return PlannedStep::giveUp(reason_);
        }
    }
    return step;
}

// ---- The factory ------------------------------------------------------------------------------

std::shared_ptr<InferenceEngine> onThisComputer(const std::shared_ptr<ToolCallingEngine>& engine) {
    if (auto builtIn = std::dynamic_pointer_cast<BuiltInAssistant>(engine)) {
        return builtIn;
    }
    return std::dynamic_pointer_cast<LocalAssistantEngine>(engine);
}

std::shared_ptr<InferenceEngine> onThisComputer(const std::shared_ptr<InferenceEngine>& engine) {
    if (auto builtIn = std::dynamic_pointer_cast<BuiltInAssistant>(engine)) {
        return builtIn;
    }
    return std::dynamic_pointer_cast<LocalAssistantEngine>(engine);
}

PlannerFactory::PlannerFactory(Setup setup) : setup_(std::move(setup)) {
    if (!setup_.clock) {
        setup_.clock = std::shared_ptr<Clock>(&SystemClock::shared(), [](Clock*) {});
    }
    if (!setup_.skills) {
        setup_.skills = [](bool commands) { return SkillLibrary::forAssistant(commands); };
    }
    if (!setup_.key) {
        setup_.key = [](WebSearchProvider provider) {
            return WebSearchKey::load(provider, Keychain::standard());
        };
    }
}

const std::string& PlannerFactory::foldersRule() {
    static const std::string rule =
        "Your folder is ~/Shared/Task: made for this task, empty unless the person attached "
        "files. Make files there (commands start there too); they are the task's results. When a "
        "note gives a project folder, read its files only when the request is about them, and "
        "change one there only when asked (the person approves). When you finish, the person "
        "chooses where to save your results. Don't look for other folders; if the task needs "
        "one, ask the person to choose a project that works in it (\u201CWork in a project\u201D).";
    return rule;
}

std::vector<std::string> PlannerFactory::specialistRules(const Specialist& specialist) {
    if (specialist.isTovin()) {
        return {};
    }
    return SpecialistPrompts::rules(specialist.name, specialist.role, specialist.rules(),
                                    factoryOff(specialist.permissions));
}

std::vector<MemoryItem> PlannerFactory::recall(const std::shared_ptr<MemorySearch>& memory,
                                               const std::string& request,
                                               std::chrono::milliseconds limit, Clock& clock) {
    if (!memory) {
        return {};
    }
    auto race = std::make_shared<FactoryRecallRace>();
    const Clock::TimePoint deadline = clock.now() + limit;
    // The search runs on its own thread, which the caller never joins: a search that ignores
    // its stop finishes alone and its answer goes nowhere.
    std::thread(TaskContext::current().bind([race, memory, request] {
        std::vector<MemoryItem> kept;
        try {
            for (MemoryItem& item : memory->recall(request, 5, 0.3, race->searchStop.get_token())) {
                if (!item.isConversation()) {
                    kept.push_back(std::move(item));
                }
            }
        } catch (...) {
            kept.clear();
        }
        {
            const std::lock_guard lock(race->mutex);
            race->found = std::move(kept);
        }
        race->answered.request_stop();
    })).detach();

    clock.sleepUntil(deadline, race->answered.get_token());
    const std::lock_guard lock(race->mutex);
    race->searchStop.request_stop();
    if (race->found) {
        return *race->found;
    }
    return {};
}

std::shared_ptr<ToolCallingEngine> PlannerFactory::online() const {
    if (setup_.online) {
        if (auto engine = setup_.online()) {
            return engine;
        }
    }
    return std::dynamic_pointer_cast<ToolCallingEngine>(setup_.engine);
}

std::shared_ptr<Planner> PlannerFactory::operator()(const std::string& request,
                                                    FollowUps followUps) const {
    const Uuid key = TaskScope::key();
    const Specialist specialist =
        SpecialistList::load(setup_.database ? setup_.database : Database::shared())
            .specialistOf(key);
    const Specialist::Permissions permissions = specialist.permissions;
    std::vector<MemoryItem> memories;
    if (permissions.memory && setup_.memory) {
        memories = recall(setup_.memory, request, std::chrono::seconds(1), *setup_.clock);
    }
    const AssistantSettings settings = setup_.assistant ? setup_.assistant() : AssistantSettings();
    std::vector<std::string> rules = setup_.rules;
    rules.push_back(foldersRule());
    for (std::string& rule : specialistRules(specialist)) {
        rules.push_back(std::move(rule));
    }
    for (std::string& rule : settings.rules()) {
        rules.push_back(std::move(rule));
    }
    std::optional<std::string> style;
    if (!settings.workingStyle.empty()) {
        style = settings.workingStyle;
    }

    if (const std::shared_ptr<ToolCallingEngine> engine = online()) {
        ToolPlanner::Options options;
        options.style = style;
        options.rules = rules;
        options.memories = std::move(memories);
        options.followUps = std::move(followUps);
        options.commands = settings.commands && permissions.commands;
        for (SkillGuide& skill : setup_.skills(options.commands)) {
            if (specialist.uses(skill.name)) {
                options.skills.push_back(std::move(skill));
            }
        }
        const bool here = onThisComputer(engine) != nullptr;
        options.browsing =
            permissions.browser && (std::dynamic_pointer_cast<CloudEngine>(engine) || here);
        options.ownChrome = permissions.browser && setup_.ownChrome && setup_.ownChrome();
        options.webSearch = false;
        options.search =
            std::make_shared<WebSearch>(setup_.web ? setup_.web : std::make_shared<WebContext>(),
                                        settings.webSearch, Uuid::random().string(), setup_.key);
        for (const std::string& name :
             SpecialistPrompts::hidden(permissions.browser, permissions.files)) {
            options.denied.insert(name);
        }
        auto apps = setup_.apps;
        auto appsOff = setup_.appsOff;
        ToolPlanner::Apps live = [apps, appsOff] {
            const std::set<std::string> off =
                appsOff ? appsOff(TaskScope::key()) : std::set<std::string>{};
            std::vector<ConnectorTool> kept;
            for (ConnectorTool& tool : apps ? apps() : std::vector<ConnectorTool>{}) {
                if (!off.contains(tool.connector)) {
                    kept.push_back(std::move(tool));
                }
            }
            return kept;
        };
        return std::make_shared<ToolPlanner>(engine, std::move(options), std::move(live), here,
                                             setup_.surroundings);
    }

    std::shared_ptr<Planner> planner = std::make_shared<OskaPlanner>(
        Oska{.budget = 3000, .recentSteps = 6, .style = style}, setup_.engine, rules,
        std::move(memories), std::move(followUps), setup_.decisions, true);
    if (setup_.decisions) {
        planner = std::make_shared<HybridPlanner>(setup_.decisions, planner, 0.55, 12);
    }
    if (!permissions.browser || !permissions.files) {
        // The JSON-line planner is only told in its rules; what it plans is held to them here.
        const std::vector<std::string> lines = specialistRules(specialist);
        std::string reason = lines.empty() ? std::string() : lines.back();
        planner = std::make_shared<PermittedPlanner>(planner, permissions, std::move(reason));
    }
    return planner;
}

}  // namespace tovin
