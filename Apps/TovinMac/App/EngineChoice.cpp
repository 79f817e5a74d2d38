#include "TovinMac/App/EngineChoice.h"

#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Engine/ToolCallingEngine.h"

namespace tovin::TovinMacApp {

// The choices are filled in by the engine-choice work; until then the app runs on sample data.
std::shared_ptr<InferenceEngine> makeEngine(const EngineInputs&) { return nullptr; }

std::shared_ptr<DecisionEngine> makeDecisions(const EngineInputs&) { return nullptr; }

std::function<std::shared_ptr<ToolCallingEngine>()> toolEngineBuilder(EngineInputs, bool) {
    return [] { return std::shared_ptr<ToolCallingEngine>(); };
}

}  // namespace tovin::TovinMacApp
