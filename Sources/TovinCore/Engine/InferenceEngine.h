#pragma once

#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Engine/ChatTurn.h"

namespace tovin {

// Plain generation: a chat goes in, one text comes out. Used by the decision-model planner, the
// completion checker, the browsing sub-agent and the back end.
//
// Threads: the back end shares one engine among all the tasks it runs, so every operation may be
// called from several threads at once; implementations guard their own state.
// Cancellation: `stop` is the calling task's; when it is stopped the operation gives up promptly
// and throws Cancelled. Any other failure throws the engine's own error (derived from Error),
// which the caller treats as a failed model call.
class InferenceEngine {
  public:
    virtual ~InferenceEngine() = default;

    // One completion of `turns`. `large` asks for the larger of the engine's models where it keeps
    // two; an engine with one model ignores it. `maxTokens` caps the reply length.
    virtual std::string generate(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                                 std::stop_token stop) = 0;

    // Like generate, but the caller wants a JSON object back; `keys`, when given, names the keys
    // the object must have, for engines that can constrain their output. The result is still text
    // that the caller parses. Engines without a JSON mode need not override this: it answers
    // with generate() for the same turns, `large` and `maxTokens`, and the keys go unused.
    virtual std::string generateJSON(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                                     const std::optional<std::set<std::string>>& keys,
                                     std::stop_token stop) {
        return generate(turns, large, maxTokens, std::move(stop));
    }

    // generateJSON with no keys. An engine that overrides the keyed form should add
    // `using InferenceEngine::generateJSON;` so this one stays visible through the engine's type.
    std::string generateJSON(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                             std::stop_token stop) {
        return generateJSON(turns, large, maxTokens, std::nullopt, std::move(stop));
    }
};

}  // namespace tovin
