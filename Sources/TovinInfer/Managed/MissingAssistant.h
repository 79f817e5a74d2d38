#pragma once

#include <optional>
#include <string>

#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Models/AssistantProblem.h"

namespace tovin {

struct AssistantSettings;
class OnlineAssistantKey;

// The engine used while no assistant is set up: every call throws its problem unchanged, so the
// task shows the person what to set up. An immutable value; any thread.
class MissingAssistant final : public ToolCallingEngine, public InferenceEngine {
  public:
    explicit MissingAssistant(AssistantProblem problem) : problem_(std::move(problem)) {}

    const AssistantProblem& problem() const { return problem_; }

    AgentReply respond(const std::vector<AgentMessage>& messages,
                       const std::vector<ToolSpec>& tools, bool webTools, int maxTokens,
                       std::stop_token stop) override;
    std::string generate(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                         std::stop_token stop) override;

  private:
    AssistantProblem problem_;
};

// The chosen assistant's name for the interface: the catalogue name of Tovin's own model, the
// online suggestion's name (or the model part of its id), or "<model> in <app>".
std::string displayName(const AssistantSettings& settings);
// What a task meets when the online service has no key.
AssistantProblem missingKey(const AssistantSettings& settings);
// What still blocks the chosen assistant; none when nothing does. `keys` tells whether the
// service's key is stored.
std::optional<std::string> setupProblem(const AssistantSettings& settings,
                                        OnlineAssistantKey& keys);
std::optional<std::string> setupProblem(const AssistantSettings& settings);

}  // namespace tovin
