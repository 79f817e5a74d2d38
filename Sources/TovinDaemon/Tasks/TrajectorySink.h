#pragma once

#include <memory>
#include <optional>

#include "TovinCore/Agent/LookPicture.h"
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
    // Keeps one step whose look's picture is taken off the step's path: the step now, its picture
    // once it is there. By default the step is kept without its picture.
    virtual void appendLater(TrajectoryEntry entry, bool secureTarget,
                             const std::shared_ptr<LookPicture>& picture) {
        append(std::move(entry), secureTarget, std::nullopt);
    }

  protected:
    TrajectorySink() = default;
};

}  // namespace tovin
