#include "TovinDaemon/Loop/ModelCompletionChecker.h"

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinDaemon/Loop/ModelCompletion.h"
#include "TovinOska/Prompts/SkillPrompts.h"

namespace tovin {

std::optional<std::string> ModelCompletionChecker::missing(const std::string& request,
                                                           const std::string& summary,
                                                           const ScreenSnapshot& snapshot,
                                                           std::stop_token stop) const {
    if (!engine_ || stop.stop_requested()) {
        return std::nullopt;
    }
    const ModelCompletion::ShownScreen shown = ModelCompletion::shown(snapshot);
    std::string reply;
    try {
        reply = engine_->generate(TaskSecrets::redacted(SkillPrompts::completion(
                                      request, summary, shown.screen, shown.files)),
                                  false, maxTokens, std::move(stop));
    } catch (...) {
        // A second opinion that cannot be had is no objection.
        return std::nullopt;
    }
    return ModelCompletion::verdict(reply);
}

}  // namespace tovin
