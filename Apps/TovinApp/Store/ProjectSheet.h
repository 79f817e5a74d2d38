#pragma once

#include <functional>
#include <optional>

#include "TovinCore/Projects/Project.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// A request to show the New Project sheet: each request is a new value (its own id), may name a
// task to move into the new project, and may want to hear of the project made.
struct ProjectSheet {
    Uuid id = Uuid::random();
    std::optional<Uuid> moving;
    std::function<void(const Project&)> created;
};

}  // namespace tovin
