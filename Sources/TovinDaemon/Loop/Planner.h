#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Agent/PlannedStep.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Agent/StepRecord.h"

namespace tovin {

// What the agent loop asks before every step: what to do next. One planner serves one task run;
// the loop calls `next` once per step, one call at a time, in step order (and once more after a
// short wait when a call throws), on the task's thread.
class Planner {
  public:
    virtual ~Planner() = default;

    // `request`: the person's request, the same at every step. `history`: the steps carried out
    // so far in this run, oldest first. `observation`: what the computer shows now. `hint`: a
    // note from the loop for this step only.
    //
    // Every problem the planner can name (the model keeps failing, a limit is reached) comes
    // back as `giveUp` with a sentence for the person. Only engine and transport failures are
    // thrown, and the task's cancellation (when `stop` is requested) as Cancelled.
    virtual PlannedStep next(const std::string& request, const std::vector<StepRecord>& history,
                             const ScreenSnapshot& observation,
                             const std::optional<std::string>& hint, std::stop_token stop) = 0;
};

}  // namespace tovin
