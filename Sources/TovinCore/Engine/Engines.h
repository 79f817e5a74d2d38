#pragma once

// The engine interfaces. An engine value implements one or both of the two conversation shapes
// (InferenceEngine, ToolCallingEngine) plus any of the capabilities (SharedStart, ContextLimited,
// Embedder); callers hold the engine by shared_ptr and find a capability by asking whether the
// same object also has that interface:
//
//   if (auto limited = engineCapability<ContextLimited>(engine)) {
//       usage.limit = limited->contextLimit();
//   }

#include <memory>

#include "TovinCore/Engine/ContextLimited.h"
#include "TovinCore/Engine/Embedder.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Engine/SharedStart.h"
#include "TovinCore/Engine/ToolCallingEngine.h"

namespace tovin {

// The same engine seen through another of its interfaces, sharing ownership; null when the engine
// does not have it.
template <class Capability, class Engine>
std::shared_ptr<Capability> engineCapability(const std::shared_ptr<Engine>& engine) {
    return std::dynamic_pointer_cast<Capability>(engine);
}

}  // namespace tovin
