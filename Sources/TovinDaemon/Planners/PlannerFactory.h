#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Connectors/ConnectorTool.h"
#include "TovinCore/Memory/MemoryItem.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinCore/Specialists/Specialist.h"
#include "TovinDaemon/Loop/Planner.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinDaemon/Web/WebSearch.h"

namespace tovin {

class Clock;
class Database;
class DecisionEngine;
class InferenceEngine;
class ToolCallingEngine;

// The memory search the planner factory asks for remembered facts. The memory service answers it;
// a search that is slow is stopped through `stop` and its late answer dropped. May throw.
class MemorySearch {
  public:
    virtual ~MemorySearch() = default;
    virtual std::vector<MemoryItem> recall(const std::string& request, int limit,
                                           double minimumScore, std::stop_token stop) = 0;
};

// A decision-model planner told that some tool families are off still plans their actions; this
// wrapper keeps such an action from being performed: a file action with files off, or opening,
// browsing or downloading with the browser off, ends the step as a give-up with `reason`.
class PermittedPlanner : public Planner {
  public:
    PermittedPlanner(std::shared_ptr<Planner> inner, Specialist::Permissions permissions,
                     std::string reason);

    PlannedStep next(const std::string& request, const std::vector<StepRecord>& history,
                     const ScreenSnapshot& observation, const std::optional<std::string>& hint,
                     std::stop_token stop) override;

    const std::shared_ptr<Planner>& inner() const { return inner_; }

  private:
    std::shared_ptr<Planner> inner_;
    Specialist::Permissions permissions_;
    std::string reason_;
};

// Makes the planner of one task run: the tool-calling planner when a tool-calling engine is in
// force, else the JSON-line planner (inside the hybrid planner when there is a decision engine).
// Reads the task, its specialist and the settings anew at every call and keeps nothing. Called on
// the task's thread (or outside any task, for the warm-up).
class PlannerFactory {
  public:
    using FollowUps = std::function<std::vector<std::string>()>;

    struct Setup {
        std::shared_ptr<MemorySearch> memory;
        std::function<AssistantSettings()> assistant;
        std::vector<std::string> rules;
        // The app's online engine, if any.
        std::function<std::shared_ptr<ToolCallingEngine>()> online;
        std::shared_ptr<InferenceEngine> engine;
        std::shared_ptr<DecisionEngine> decisions;
        // The connector hub's tools, and the connectors switched off for a task.
        std::function<std::vector<ConnectorTool>()> apps;
        std::function<std::set<std::string>(const Uuid& task)> appsOff;
        // Whether browsing goes to the person's own Chrome.
        std::function<bool()> ownChrome;
        // The skill library's skills for the assistant; the installed library by default.
        std::function<std::vector<SkillGuide>(bool commands)> skills;
        // Where the specialists are stored; the shared database when null.
        std::shared_ptr<Database> database;
        std::shared_ptr<const WebContext> web;
        WebSearch::KeySource key;  // default: the provider's key in the app's keychain
        // Times the memory search; the system clock when null.
        std::shared_ptr<Clock> clock;
        // What the tool planner reads of the computer (tests replace it).
        ToolPlanner::Surroundings surroundings = {};
    };

    explicit PlannerFactory(Setup setup);

    std::shared_ptr<Planner> operator()(const std::string& request, FollowUps followUps) const;

    // The tool-calling engine in force: the app's online engine, else the base engine when it
    // calls tools.
    std::shared_ptr<ToolCallingEngine> online() const;

    // The task's folder rule, word for word.
    static const std::string& foldersRule();
    // The lines a specialist adds to the rules; none for the default specialist.
    static std::vector<std::string> specialistRules(const Specialist& specialist);
    // Remembered facts for the request, waiting at most `limit` of `clock`'s time: the search's
    // items without conversation notes, or none when it is slower, fails or there is no memory.
    // Never waits for a search that ignores its stop: the search finishes on its own.
    static std::vector<MemoryItem> recall(const std::shared_ptr<MemorySearch>& memory,
                                          const std::string& request,
                                          std::chrono::milliseconds limit, Clock& clock);

  private:
    Setup setup_;
};

// The engine when it runs on this computer (an assistant app here), else null.
std::shared_ptr<InferenceEngine> onThisComputer(const std::shared_ptr<ToolCallingEngine>& engine);
std::shared_ptr<InferenceEngine> onThisComputer(const std::shared_ptr<InferenceEngine>& engine);

}  // namespace tovin
