#pragma once

#include <optional>

#include "TovinDaemon/Tasks/TrajectoryEntry.h"
#include "TovinPlatform/Core/Bytes.h"

namespace tovin {

// Where the agent loop hands each step it acted on: the task's trajectory log in the app, a
// recorder in tests.
class TrajectorySink {
  public:
    virtual ~TrajectorySink() = default;

    // Keeps one step. `secureTarget`: the step typed into a field the loop judged secret, so
    // whatever it typed must not be kept as written. May throw; the loop ignores its errors.
    virtual void append(TrajectoryEntry entry, bool secureTarget,
                        const std::optional<Bytes>& screenshot) = 0;

  protected:
    TrajectorySink() = default;
};

}  // namespace tovin
