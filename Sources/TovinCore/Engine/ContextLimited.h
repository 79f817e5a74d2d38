#pragma once

#include <cstdint>
#include <optional>

namespace tovin {

// An engine that knows its context window. The tool-calling planner copies the limit into the
// task's context use.
class ContextLimited {
  public:
    virtual ~ContextLimited() = default;

    // The window in tokens, or none when the engine cannot tell. Cheap; any thread.
    virtual std::optional<std::int64_t> contextLimit() const = 0;
};

}  // namespace tovin
