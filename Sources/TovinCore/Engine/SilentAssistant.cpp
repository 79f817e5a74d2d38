#include "TovinCore/Engine/SilentAssistant.h"

#include <string>

#include "TovinCore/Engine/SlowAssistant.h"

namespace tovin {

namespace {

std::string silentAssistantSentence(bool answered, std::chrono::milliseconds limit) {
    return std::string(SilentAssistant::stepText) + ": " +
           (answered ? "it took the request but sent no word in " : "nothing came back in ") +
           SlowAssistant::duration(limit) +
           ". Try again, or give it longer to start in Settings \u203a Assistant \u203a "
           "Wait for the first word.";
}

}  // namespace

SilentAssistant::SilentAssistant(bool answered, std::chrono::milliseconds limit)
    : AssistantProblem(silentAssistantSentence(answered, limit)),
      answered_(answered),
      limit_(limit) {}

}  // namespace tovin
